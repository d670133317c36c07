/*
 * Tests the frame code within one process: the size of each kind, the key table the three kinds of
 * party build, slot stepping and clamping, the token made from sender and key, the layout
 * BuildFrame writes, and the order in which CheckFrameBytes rejects bad input. The tests rely on a
 * 4-byte kind at offset 0, the token from offset 4, zeros up to a 4-byte slot at offset 260, and
 * the payload from offset 264.
 */
#include "common/frames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace zavtor {
namespace {

// Sender value mixed into every token; a check must be given the same value to accept the frame.
constexpr uint32_t kSender = 0x1a2b;

// memcpy rather than a cast, so a frame buffer of any alignment can be read.
FrameHeader HeaderOf(const std::vector<uint8_t>& frame) {
  FrameHeader header;
  std::memcpy(&header, frame.data(), sizeof(header));
  return header;
}

TEST(FrameKinds, SizesOfEveryKind) {
  const struct {
    uint32_t kind;
    size_t size;
  } cases[] = {{kFrameReRegister, 264}, {kFrameDeviceList, 1468}, {kFrameDeviceChange, 288},
               {kFrameRegister, 556},   {kFrameListRequest, 264}, {kFrameMove, 272},
               {kFrameControl, 272},    {0, 0}, {1, 0}, {8, 0}, {10, 0}, {0xFFFFFFFFu, 0}};
  // Size 0 marks a kind the code does not know; the smallest known frame, 264 bytes, is the header
  // alone.
  for (const auto& c : cases) EXPECT_EQ(c.size, FrameSizeOfKind(c.kind)) << "kind " << c.kind;
}

TEST(FrameKeyTable, EveryPartyHoldsTheSamePermutationOfSlots) {
  FrameKeyTable manager, worker, client;
  BuildFrameKeyTable(manager, FramePartyKind::kManager);
  BuildFrameKeyTable(worker, FramePartyKind::kDeviceWorker);
  BuildFrameKeyTable(client, FramePartyKind::kClient);
  // The entries are identical for every party, so any party's table can check another's frames;
  // only the start index differs.
  EXPECT_EQ(0, std::memcmp(manager.entries, worker.entries, sizeof(manager.entries)));
  EXPECT_EQ(0, std::memcmp(manager.entries, client.entries, sizeof(manager.entries)));
  // Every value 0..1023 once: no slot of the table repeats a key.
  std::set<uint32_t> values(std::begin(manager.entries), std::end(manager.entries));
  // A set as large as the table means no value repeats.
  EXPECT_EQ(kFrameKeyTableSize, values.size());
  EXPECT_LT(*values.rbegin(), kFrameKeyM);
  // The kinds of party start their indexes apart.
  std::set<int32_t> starts = {manager.index, worker.index, client.index};
  EXPECT_EQ(3u, starts.size());
}

TEST(FrameKeyTable, SlotsStayInTheTableAndVisitEverySlot) {
  FrameKeyTable keys;
  BuildFrameKeyTable(keys, FramePartyKind::kClient);
  std::set<int32_t> seen;
  // Twice the table length, so stepping that cycled through only a subset would show as too few
  // distinct slots.
  for (size_t i = 0; i < 2 * kFrameKeyTableSize; ++i) {
    int32_t slot = NextFrameSlot(keys);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, int32_t(kFrameKeyTableSize));
    // NextFrameSlot stores the new slot in keys.index as well as returning it.
    EXPECT_EQ(keys.index, slot);
    seen.insert(slot);
  }
  EXPECT_EQ(kFrameKeyTableSize, seen.size());
  // A damaged index never leads outside the table.
  for (int32_t bad : {-7, INT32_MIN, INT32_MAX, 5000}) {
    keys.index = bad;
    int32_t slot = NextFrameSlot(keys);
    EXPECT_GE(slot, 0) << bad;
    EXPECT_LT(slot, int32_t(kFrameKeyTableSize)) << bad;
  }
}

TEST(FrameKeyTable, ClampsSlots) {
  // Negative values clamp to 0 and anything above 1023 clamps to 1023; values in range pass
  // through unchanged.
  const int32_t cases[][2] = {{-7, 0},      {INT32_MIN, 0},      {0, 0},   {512, 512},
                              {1023, 1023}, {1024, 1023}, {5000, 1023}, {INT32_MAX, 1023}};
  for (const auto& c : cases) EXPECT_EQ(c[1], ClampFrameSlot(c[0])) << c[0];
}

TEST(FrameToken, KeyTextIsBothNumbersInHexRunTogether) {
  const struct {
    uint32_t sender, value;
    const char* text;
  } cases[] = {{0x1a2b, 0x3f, "1a2b3f"},
               {0, 0, "00"},
               {0x10, 0, "100"},
               {0xFFFFFFFFu, 0xFFFFFFFFu, "ffffffffffffffff"}};
  // Each number is written in lowercase hex without leading zeros, so 0x10 and 0 give "10"
  // followed by "0".
  for (const auto& c : cases) {
    char text[kFrameKeyTextSize];
    // The returned length counts the terminating zero, so "1a2b3f" gives 7.
    EXPECT_EQ(std::strlen(c.text) + 1, FrameKeyText(c.sender, c.value, text)) << c.text;
    EXPECT_STREQ(c.text, text);
  }
}

TEST(FrameToken, MixesTagAndKeyTextBytes) {
  // Key text "1a2b5" and its zero: 6 bytes, repeated along the 39 tag bytes.
  uint8_t token[kFrameTokenSize];
  ComputeFrameToken(0x1a2b, 5, token);
  EXPECT_EQ(0xF6, token[0]);  // '{' 0x7B, '1' 0x31: (0x7B^0x31) + 0x7B + 0x31
  EXPECT_EQ(0x6C, token[5]);  // '6' 0x36 against the key's zero byte: 2 * 0x36
  EXPECT_EQ(0x72, token[6]);  // '8' 0x38 and '1' again: 0x09 + 0x38 + 0x31
  EXPECT_EQ(0x64, token[38]);  // the tag's zero and '2' 0x32 (38 mod 6 = 2): 2 * 0x32
  uint8_t other[kFrameTokenSize];
  // A sender that differs by one gives different key text, and so a different token.
  ComputeFrameToken(0x1a2c, 5, other);
  EXPECT_NE(0, std::memcmp(token, other, kFrameTokenSize));
}

TEST(BuildFrame, LaysOutKindSlotTokenAndPayload) {
  FrameKeyTable keys;
  BuildFrameKeyTable(keys, FramePartyKind::kClient);
  // An 8-byte payload, so the move frame is 264 + 8 = 272 bytes.
  const CommandPayload move = {1, 0xDEADBEEFu};
  // Filled with 0xCC so that bytes BuildFrame leaves unwritten stay visible.
  std::vector<uint8_t> frame(kFrameMaxSize, 0xCC);
  ASSERT_EQ(272u, BuildFrame(keys, kSender, kFrameMove, &move, sizeof(move), frame.data()));
  FrameHeader header = HeaderOf(frame);
  EXPECT_EQ(kFrameMove, header.kind);
  // The header slot equals the index after the build, so BuildFrame advances the index before
  // using the slot.
  EXPECT_EQ(keys.index, header.slot);
  uint8_t token[kFrameTokenSize];
  ComputeFrameToken(kSender, keys.entries[header.slot], token);
  EXPECT_EQ(0, std::memcmp(token, header.token, kFrameTokenSize));
  // The gap from the end of the token to the slot field at 260 is zeroed.
  for (size_t i = 4 + kFrameTokenSize; i < 260; ++i) ASSERT_EQ(0, frame[i]) << "byte " << i;
  EXPECT_EQ(0, std::memcmp(&move, frame.data() + 264, sizeof(move)));
  EXPECT_EQ(0xCC, frame[272]) << "wrote past the frame";

  // The next frame takes the next slot.
  int32_t before = keys.index;
  ASSERT_EQ(264u, BuildFrame(keys, kSender, kFrameListRequest, nullptr, 0, frame.data()));
  EXPECT_NE(before, HeaderOf(frame).slot);
}

TEST(BuildFrame, ShortPayloadLeavesTheRestZero) {
  FrameKeyTable keys;
  BuildFrameKeyTable(keys, FramePartyKind::kClient);
  std::vector<uint8_t> frame(kFrameMaxSize, 0xCC);
  const int32_t requested = kRequestUnregister;
  // Only the 4-byte requestedDevice is given; the remaining 288 bytes up to 556 must come out
  // zero.
  ASSERT_EQ(556u, BuildFrame(keys, kSender, kFrameRegister, &requested, sizeof(requested),
                             frame.data()));
  RegisterPayload payload;
  std::memcpy(&payload, frame.data() + kFramePayloadOffset, sizeof(payload));
  EXPECT_EQ(kRequestUnregister, payload.requestedDevice);
  EXPECT_STREQ("", payload.appName);
  for (size_t i = 268; i < 556; ++i) ASSERT_EQ(0, frame[i]) << "byte " << i;
}

TEST(BuildFrame, RefusesUnknownKindsAndOversizedPayloads) {
  FrameKeyTable keys;
  BuildFrameKeyTable(keys, FramePartyKind::kManager);
  const int32_t start = keys.index;
  std::vector<uint8_t> frame(kFrameMaxSize, 0xCC);
  uint8_t payload[kFrameMaxSize] = {};
  // Kind 8 has no size. A 9-byte payload is too big for a move frame, a list request takes no
  // payload bytes, and a nonzero size with a null payload is refused.
  EXPECT_EQ(0u, BuildFrame(keys, kSender, 8, nullptr, 0, frame.data()));
  EXPECT_EQ(0u, BuildFrame(keys, kSender, kFrameMove, payload, 9, frame.data()));
  EXPECT_EQ(0u, BuildFrame(keys, kSender, kFrameListRequest, payload, 1, frame.data()));
  EXPECT_EQ(0u, BuildFrame(keys, kSender, kFrameMove, nullptr, 8, frame.data()));
  EXPECT_EQ(start, keys.index) << "a refused frame used up a slot";
  EXPECT_EQ(0xCC, frame[0]);
}

// A valid kind-6 frame from a client party, as the Manager's table checks it.
struct CheckCase {
  const char* name;
  // Bytes handed to the checker, cut from the 264 built bytes or reaching past them.
  size_t size;
  // Passed as dwData; it is 64 bits wide so that a value beyond 32 bits can be tried.
  uint64_t dataKind;
  // Damages the built frame before it is cut to size; it is given the Manager's table.
  std::function<void(std::vector<uint8_t>&, const FrameKeyTable&)> change;
  FrameCheck expected;
};

// Overwrites the slot field at offset 260 and leaves the token alone.
void PutSlot(std::vector<uint8_t>& frame, int32_t slot) { std::memcpy(&frame[260], &slot, 4); }

// Rewrites the token at offset 4 for the given sender and key value.
void PutToken(std::vector<uint8_t>& frame, uint32_t sender, uint32_t value) {
  ComputeFrameToken(sender, value, &frame[4]);
}

TEST(CheckFrame, RejectsInItsOrder) {
  const auto none = [](std::vector<uint8_t>&, const FrameKeyTable&) {};
  const auto damageAll = [](std::vector<uint8_t>& f, const FrameKeyTable&) {
    f[0] = 9;  // kind differs too
    f[10] ^= 0xFF;
  };
  // Checked in this order: length first, then dwData against the header kind, then the token; an
  // earlier failure hides any later one.
  const CheckCase cases[] = {
      {"valid", 264, 6, none, FrameCheck::kAccepted},
      {"longer than its kind", 600, 6, none, FrameCheck::kAccepted},
      {"263 bytes, everything else wrong", 263, 7, damageAll, FrameCheck::kTooShort},
      {"empty", 0, 6, none, FrameCheck::kTooShort},
      {"kind differs from dwData, token wrong too", 264, 6, damageAll,
       FrameCheck::kKindMismatch},
      {"dwData beyond 32 bits", 264, 0x100000006ull, none, FrameCheck::kKindMismatch},
      {"token of another sender", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable& k) {
         // Right slot and key, wrong sender.
         PutToken(f, kSender + 1, k.entries[HeaderOf(f).slot]);
       },
       FrameCheck::kBadToken},
      {"last token byte changed", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable&) { f[42] ^= 1; }, FrameCheck::kBadToken},
      {"byte after the token set", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable&) { f[43] = 0x5A; },
       FrameCheck::kAccepted},
      {"token of another slot", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable&) {
         // Moving the slot by one pairs the token with another slot's key.
         PutSlot(f, (HeaderOf(f).slot + 1) % 1024);
       },
       FrameCheck::kBadToken},
      {"slot 5000 taken as 1023", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable& k) {
         // Slot 5000 is clamped to 1023 before the key is looked up, so the token of entry 1023
         // passes.
         PutSlot(f, 5000);
         PutToken(f, kSender, k.entries[1023]);
       },
       FrameCheck::kAccepted},
      {"slot -7 taken as 0", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable& k) {
         // A negative slot is clamped to 0 in the same way.
         PutSlot(f, -7);
         PutToken(f, kSender, k.entries[0]);
       },
       FrameCheck::kAccepted},
      {"slot 5000 with the token of slot 4", 264, 6,
       [](std::vector<uint8_t>& f, const FrameKeyTable& k) {
         // Clamping is the only mapping applied, so the token of slot 4 fails.
         PutSlot(f, 5000);
         PutToken(f, kSender, k.entries[4]);
       },
       FrameCheck::kBadToken},
  };
  FrameKeyTable client, manager;
  BuildFrameKeyTable(client, FramePartyKind::kClient);
  BuildFrameKeyTable(manager, FramePartyKind::kManager);
  for (const CheckCase& c : cases) {
    // Room past kFrameMaxSize so that the 600-byte case can be cut from it.
    std::vector<uint8_t> built(kFrameMaxSize + 200, 0);
    // Built with the client's table and checked with the Manager's; this works only because both
    // tables hold the same entries.
    ASSERT_EQ(264u, BuildFrame(client, kSender, kFrameListRequest, nullptr, 0, built.data()));
    c.change(built, manager);
    // Exactly `size` bytes on the heap, so reading past them is caught.
    std::vector<uint8_t> received(built.begin(), built.begin() + c.size);
    const std::vector<uint8_t> before = received;
    // The empty case passes a null pointer, so a zero length must be refused before any byte is
    // read.
    EXPECT_EQ(c.expected, CheckFrameBytes(manager, kSender, c.dataKind,
                                          c.size ? received.data() : nullptr, c.size))
        << c.name;
    EXPECT_EQ(before, received) << c.name << ": the sender's bytes were written";
  }
}

TEST(CheckFrame, FramesOfEveryKindPassBetweenParties) {
  FrameKeyTable worker, client;
  BuildFrameKeyTable(worker, FramePartyKind::kDeviceWorker);
  BuildFrameKeyTable(client, FramePartyKind::kClient);
  std::vector<uint8_t> frame(kFrameMaxSize);
  for (uint32_t kind : {kFrameReRegister, kFrameDeviceList, kFrameDeviceChange, kFrameRegister,
                        kFrameListRequest, kFrameMove, kFrameControl}) {
    // Three frames per kind, so each one is built and checked at a different slot.
    for (int i = 0; i < 3; ++i) {
      // A null payload with size 0 still gives the kind's full size, with the payload left zero.
      size_t size = BuildFrame(worker, 0x80070, kind, nullptr, 0, frame.data());
      ASSERT_EQ(FrameSizeOfKind(kind), size);
      EXPECT_EQ(FrameCheck::kAccepted, CheckFrameBytes(client, 0x80070, kind, frame.data(), size))
          << "kind " << kind;
    }
  }
}

}  // namespace
}  // namespace zavtor

/*
 * Builds and checks the WM_COPYDATA frames that vouch for their sender. Every party fills the same
 * 1024-entry key table from one seed, so only its index differs. Before each frame the sender
 * advances that index, writes the slot into the header and derives the token from the tag text,
 * its window number and the table value there. The receiver keeps no index: it recomputes the
 * token from the header's slot and the window named by wParam, so a frame built but never
 * delivered puts nothing out of step.
 */
#include "common/frames.h"

#include <cstdio>
#include <cstring>

namespace zavtor {

namespace {

uint32_t NextKey(uint32_t x) {
  // The 64-bit product keeps a*x from wrapping before the modulus; the seed 469 gives
  // (277*469+733)%1024 = 598, the first table entry.
  return uint32_t((uint64_t(kFrameKeyA) * x + kFrameKeyC) % kFrameKeyM);
}

int32_t IndexStart(FramePartyKind party) {
  switch (party) {
    case FramePartyKind::kManager: return kFrameIndexStartManager;
    case FramePartyKind::kDeviceWorker: return kFrameIndexStartDeviceWorker;
    case FramePartyKind::kClient: return kFrameIndexStartClient;
  }
  return kFrameIndexStartClient;
}

}  // namespace

size_t FrameSizeOfKind(uint32_t kind) {
  switch (kind) {
    case kFrameReRegister:
    case kFrameListRequest: return kFrameHeaderSize;
    case kFrameDeviceList: return kFrameHeaderSize + sizeof(DeviceListPayload);
    case kFrameDeviceChange: return kFrameHeaderSize + sizeof(DeviceChangePayload);
    case kFrameRegister: return kFrameHeaderSize + sizeof(RegisterPayload);
    case kFrameMove:
    case kFrameControl: return kFrameHeaderSize + sizeof(CommandPayload);
    default: return 0;
  }
}

void BuildFrameKeyTable(FrameKeyTable& keys, FramePartyKind party) {
  uint32_t x = kFrameKeySeed;
  for (uint32_t& entry : keys.entries) {
    x = NextKey(x);
    entry = x;
  }
  keys.index = IndexStart(party);
}

int32_t NextFrameSlot(FrameKeyTable& keys) {
  // The index is a party's own field; a value outside 0..m-1 (never produced
  // here) is taken as 0 rather than fed to the unsigned recurrence.
  uint32_t current = keys.index < 0 ? 0u : uint32_t(keys.index);
  keys.index = int32_t(NextKey(current));
  // NextKey always yields 0..1023, so this clamp changes nothing; a Manager's first frame moves
  // its index from 37 to (277*37+733)%1024 = 742.
  return ClampFrameSlot(keys.index);
}

int32_t ClampFrameSlot(int32_t slot) {
  if (slot < 0) return 0;
  if (slot >= int32_t(kFrameKeyTableSize)) return int32_t(kFrameKeyTableSize) - 1;
  return slot;
}

size_t FrameKeyText(uint32_t sender, uint32_t tableValue, char text[kFrameKeyTextSize]) {
  int length = std::snprintf(text, kFrameKeyTextSize, "%x%x", static_cast<unsigned>(sender),
                             static_cast<unsigned>(tableValue));
  // The length counts the zero, so the token cycles through it too: sender 0x1a2b and table value
  // 598 (0x256) give "1a2b256", and 8 is returned.
  return size_t(length) + 1;
}

void ComputeFrameToken(uint32_t sender, uint32_t tableValue, uint8_t token[kFrameTokenSize]) {
  char keyText[kFrameKeyTextSize];
  size_t keyLength = FrameKeyText(sender, tableValue, keyText);
  for (size_t i = 0; i < kFrameTokenSize; ++i) {
    uint8_t t = uint8_t(kFrameTagText[i]);
    // Where k is the text's zero the byte is 2t modulo 256; at i = 38, t is the tag's own zero and
    // the byte is just k.
    uint8_t k = uint8_t(keyText[i % keyLength]);
    token[i] = uint8_t((t ^ k) + t + k);
  }
}

size_t BuildFrame(FrameKeyTable& keys, uint32_t sender, uint32_t kind, const void* payload,
                  size_t payloadSize, uint8_t frame[kFrameMaxSize]) {
  size_t size = FrameSizeOfKind(kind);
  // A nonzero size is at least 264, so the subtraction cannot wrap; this check runs before
  // NextFrameSlot, so a refused frame leaves the index alone.
  if (size == 0 || payloadSize > size - kFrameHeaderSize || (payloadSize && !payload)) return 0;
  std::memset(frame, 0, size);
  FrameHeader header = {};
  header.kind = kind;
  header.slot = NextFrameSlot(keys);
  ComputeFrameToken(sender, keys.entries[header.slot], header.token);
  std::memcpy(frame, &header, kFrameHeaderSize);
  if (payloadSize) std::memcpy(frame + kFramePayloadOffset, payload, payloadSize);
  return size;
}

FrameCheck CheckFrameBytes(const FrameKeyTable& keys, uint32_t sender, uint64_t dataKind,
                           const uint8_t* data, size_t size) {
  if (!data || size < kFrameHeaderSize) return FrameCheck::kTooShort;
  // The data belong to the sender: the check works on its own copy of the
  // header, where the byte after the token (frame byte 43) is set to zero
  // so that the token area always holds a terminated text.
  FrameHeader header;
  std::memcpy(&header, data, kFrameHeaderSize);
  header.token[kFrameTokenSize] = 0;
  // dwData is compared at 64 bits, so one with any high bits set never matches.
  if (header.kind != dataKind) return FrameCheck::kKindMismatch;
  // The slot comes from the sender's bytes, so it is clamped before it indexes the table.
  int32_t slot = ClampFrameSlot(header.slot);
  uint8_t expected[kFrameTokenSize];
  ComputeFrameToken(sender, keys.entries[slot], expected);
  if (std::memcmp(header.token, expected, kFrameTokenSize) != 0) return FrameCheck::kBadToken;
  return FrameCheck::kAccepted;
}

}  // namespace zavtor

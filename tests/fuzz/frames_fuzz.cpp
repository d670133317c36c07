// The receiver's check of a WM_COPYDATA frame from any window: it reads only
// the bytes it was given, never writes into them, accepts only a frame whose
// kind matches the message's, and accepts every frame a party built.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

#include "common/frames.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

const FrameKeyTable& ReceiverKeys() {
  static const FrameKeyTable keys = [] {
    FrameKeyTable table;
    BuildFrameKeyTable(table, FramePartyKind::kDeviceWorker);
    return table;
  }();
  return keys;
}

void CheckForeignBytes(uint32_t sender, uint64_t dataKind, const std::vector<uint8_t>& bytes) {
  // An exact-size heap copy: a read past the frame is an ASan report.
  const std::vector<uint8_t> before = bytes;
  const FrameCheck check =
      CheckFrameBytes(ReceiverKeys(), sender, dataKind, bytes.empty() ? nullptr : bytes.data(), bytes.size());
  FUZZ_CHECK(bytes == before);
  if (bytes.size() < kFrameHeaderSize) FUZZ_CHECK(check == FrameCheck::kTooShort);
  if (check == FrameCheck::kAccepted) {
    uint32_t kind;
    std::memcpy(&kind, bytes.data(), sizeof kind);
    FUZZ_CHECK(kind == dataKind);
  }
}

// A frame that a party builds with the payload at hand is accepted by any
// receiver, whatever the sender's index had become.
void CheckBuiltFrame(uint32_t sender, uint32_t kind, int32_t index, const std::vector<uint8_t>& payload) {
  FrameKeyTable keys;
  BuildFrameKeyTable(keys, FramePartyKind::kClient);
  keys.index = index;
  std::vector<uint8_t> frame(kFrameMaxSize, 0xA5);
  const size_t size = BuildFrame(keys, sender, kind, payload.empty() ? nullptr : payload.data(),
                                 payload.size(), frame.data());
  const size_t kindSize = FrameSizeOfKind(kind);
  if (kindSize == 0 || payload.size() > kindSize - kFrameHeaderSize) {
    FUZZ_CHECK(size == 0);
    FUZZ_CHECK(keys.index == index);
    return;
  }
  FUZZ_CHECK(size == kindSize);
  FUZZ_CHECK(keys.index >= 0 && keys.index < int32_t(kFrameKeyTableSize));
  frame.resize(size);
  FUZZ_CHECK(CheckFrameBytes(ReceiverKeys(), sender, kind, frame.data(), frame.size()) ==
             FrameCheck::kAccepted);
  FUZZ_CHECK(CheckFrameBytes(ReceiverKeys(), sender, uint64_t(kind) + 1, frame.data(), frame.size()) ==
             FrameCheck::kKindMismatch);
  if (!payload.empty())
    FUZZ_CHECK(std::memcmp(frame.data() + kFramePayloadOffset, payload.data(), payload.size()) == 0);
  for (size_t i = kFramePayloadOffset + payload.size(); i < size; ++i) FUZZ_CHECK(frame[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t sender = input.ConsumeIntegral<uint32_t>();
  const uint64_t dataKind = input.ConsumeIntegral<uint64_t>();
  const int32_t index = input.ConsumeIntegral<int32_t>();
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  CheckForeignBytes(sender, dataKind, bytes);
  // The same bytes once more as the payload a sender builds a frame around;
  // the low bits of the kind pick mostly known kinds.
  const uint32_t kind = (dataKind & 0x100) ? uint32_t(dataKind) : uint32_t(dataKind % 11);
  std::vector<uint8_t> payload(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1300));
  CheckBuiltFrame(sender, kind, index, payload);
  return 0;
}

// What a mount sends back over its link is as untrusted as any other input:
// a mount (or a virtual mount host) answering hellos and reads with any
// bytes, any length, or not at all, and naming any version string. Opening,
// moving and commanding such a mount stays within the buffers and the limits,
// and the status text stays sound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <memory>
#include <string>

#include "server/engine/command_language.h"
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mount_sound.h"
#include "tests/server/engine/engine_test_fakes.h"

using namespace zavtor;

namespace {

// A link whose every answer comes from the fuzzer's bytes.
class ScriptedLink : public MountLink {
 public:
  explicit ScriptedLink(FuzzedDataProvider& input) : input_(input) {}
  bool Open(DeviceRecord& record, uint32_t) override {
    if (input_.ConsumeBool()) record.version = input_.ConsumeRandomLengthString(64);
    open_ = input_.remaining_bytes() == 0 || input_.ConsumeIntegral<uint8_t>() != 0;
    return open_;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) override {
    FUZZ_CHECK(length == kReportSize && buffer[0] == 0);
    const bool ok = !input_.ConsumeBool();
    *transferred = ok ? length : 0;
    CountWrite(writes_, ok);
    return ok;
  }
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override {
    const std::vector<uint8_t> answer = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, length));
    if (!answer.empty()) std::memcpy(buffer, answer.data(), answer.size());
    *transferred = uint32_t(answer.size());
    const bool ok = !answer.empty();
    CountRead(reads_, writes_, ok);
    return ok;
  }
  void GetStats(TransferStats& reads, TransferStats& writes) const override {
    reads = reads_;
    writes = writes_;
  }

 private:
  FuzzedDataProvider& input_;
  bool open_ = false;
  TransferStats reads_;
  TransferStats writes_;
};

void CheckStatus(const MountDevice& device) {
  char status[kStatusTextSize];
  const size_t length = BuildStatus(device, status, sizeof status);
  FUZZ_CHECK(length == std::strlen(status) && length < sizeof status);
  float x = NAN;
  float y = NAN;
  FUZZ_CHECK(ParseMove(status, x, y) && std::isfinite(x) && std::isfinite(y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string version = input.ConsumeRandomLengthString(64);
  const int code = FirmwareCodeFromVersion(version);
  FUZZ_CHECK(code >= kFirmwareFirst && code <= kFirmwareLast);
  testing::FakeClock clock;
  testing::MemorySettingsStore store;
  MountDevice device(std::make_unique<ScriptedLink>(input), store, clock);
  DeviceRecord identity;
  identity.path = "\\\\?\\hid#vid_3125&pid_0001#answers";
  identity.version = version;
  const bool opened = device.Open(identity);
  for (int i = 0; i < 8 && input.remaining_bytes() > 0; ++i) {
    const float x = float(input.ConsumeIntegralInRange<int>(-200, 200));
    const float y = float(input.ConsumeIntegralInRange<int>(-200, 200));
    HandleMove(device, x, y, input.ConsumeBool());
    device.CheckAutoStop();
    if (input.ConsumeBool()) device.Flush();
    CheckStatus(device);
    fuzz::CheckPosition(device);
  }
  device.Close();
  if (opened) fuzz::CheckSoundSettings(store.stored[identity.path]);
  return 0;
}

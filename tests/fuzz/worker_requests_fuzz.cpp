// Move requests and control texts as a device worker takes them from a
// client's mailbox area (1024 bytes, the last one forced to zero), against a
// virtual mount of any firmware level with any stored values. After every
// request the status text is terminated, fits its area and still reads as a
// move; the mount stays in step with its firmware and within its limits; the
// values saved at the end are sound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <memory>
#include <string>

#include "server/engine/worker_requests.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mount_sound.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tools/virtual_mount/virtual_mount_link.h"

using namespace zavtor;

namespace {

constexpr char kPath[] = "\\\\?\\hid#vid_3125&pid_0001#fuzz";
const char* const kVersions[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "--1.0"};

DeviceSettings StoredSettings(FuzzedDataProvider& input) {
  DeviceSettings stored;
  if (!input.ConsumeBool()) return stored;
  for (const DeviceSettingValue& value : kDeviceSettingValues)
    stored.*value.field = input.ConsumeIntegral<int32_t>();
  return stored;
}

void CheckStatus(const MountDevice& device) {
  char status[kStatusTextSize];
  std::memset(status, 'S', sizeof status);
  const size_t length = BuildStatus(device, status, sizeof status);
  FUZZ_CHECK(fuzz::TerminatedWithin(status, sizeof status));
  FUZZ_CHECK(length == std::strlen(status));
  float x = NAN;
  float y = NAN;
  FUZZ_CHECK(ParseMove(status, x, y));
  FUZZ_CHECK(std::isfinite(x) && std::isfinite(y));
}

// The request area as the worker reads it out of the mailbox.
void ReadArea(FuzzedDataProvider& input, char (&area)[kMailboxAreaSize]) {
  const std::string text = input.ConsumeRandomLengthString(kMailboxAreaSize + 16);
  fuzz::TerminatedCopy(reinterpret_cast<const uint8_t*>(text.data()), text.size(), area, sizeof area);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string version = kVersions[input.ConsumeIntegralInRange<size_t>(0, 9)];
  testing::FakeClock clock;
  testing::MemorySettingsStore store;
  store.stored[kPath] = StoredSettings(input);
  auto mount = std::make_shared<VirtualMount>(version);
  MountDevice device(std::make_unique<VirtualMountLink>(mount), store, clock);
  DeviceRecord identity;
  identity.path = kPath;
  identity.version = version;
  FUZZ_CHECK(device.Open(identity));
  ActivityList activity;
  ControlRepeat repeat;
  for (int requests = 0; requests < 16 && input.remaining_bytes() > 0; ++requests) {
    const uint8_t op = input.ConsumeIntegral<uint8_t>();
    char area[kMailboxAreaSize];
    const ActivityStamp stamp{activity, kPath, clock.now};
    if (op % 3 == 0) {
      const uint32_t method = (op & 0x80) ? input.ConsumeIntegral<uint32_t>() : uint32_t(op >> 2) % 3;
      ReadArea(input, area);
      RunMoveRequest(device, stamp, area, method);
    } else if (op % 3 == 1) {
      ReadArea(input, area);
      const ControlResult result = RunControlText(device, repeat, stamp, area, sizeof area);
      FUZZ_CHECK(result.handled == 0 || result.handled == 1);
    } else {
      clock.now += input.ConsumeIntegralInRange<uint32_t>(0, 2000);
      TickFindsLoss(device);
      TickRepeat(device, repeat);
    }
    CheckStatus(device);
    fuzz::CheckPosition(device);
  }
  device.Close();
  FUZZ_CHECK(mount->firmware.reportsOutOfStep() == 0);
  fuzz::CheckSoundSettings(store.stored[kPath]);
  return 0;
}

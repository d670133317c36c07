// The mount demonstration: the Manager's own mount link (MountDevice over
// HidTransport) drives a virtual Zavtor and a virtual Vantrel served by a
// running virtual mount host, and shows what each mount's firmware decoded.
//   mount_demo        (start virtual_mount_host first)
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "server/device/hid_transport.h"
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"
#include "server/engine/win_engine_clock.h"
#include "tools/virtual_mount_host/host_control.h"

namespace zavtor {
namespace {

constexpr DWORD kHostStartWaitMs = 15000;
constexpr DWORD kMountCatchUpMs = 5000;

// The demonstration keeps each mount's settings for the run only.
class RunSettings : public DeviceSettingsStore {
 public:
  bool Load(const std::string& path, DeviceSettings& settings) override {
    auto it = stored_.find(path);
    settings = it == stored_.end() ? DeviceSettings() : it->second;
    return true;
  }
  bool Save(const std::string& path, const DeviceSettings& settings) override {
    stored_[path] = settings;
    return true;
  }

 private:
  std::map<std::string, DeviceSettings> stored_;
};

// One virtual mount and the Manager's object for it.
struct DemoMount {
  int number = -1;
  std::string path;
  size_t shown = 0;  // log entries already shown
  std::unique_ptr<MountDevice> device;
};

bool Plug(const char* version, DemoMount& mount) {
  std::string reply;
  if (!SendHostCommand(std::string("plug ") + version, reply)) return false;
  std::istringstream words(reply);
  std::string ok;
  return words >> ok >> mount.number >> mount.path && ok == "ok";
}

// Waits until the mount has taken everything the device wrote, then prints
// the commands it decoded since the last call, in the mount's own words.
void ShowDecoded(DemoMount& mount, const char* what) {
  TransferStats reads, writes;
  mount.device->GetStats(reads, writes);
  WaitForHostReports(mount.number, writes.total - writes.failed, kMountCatchUpMs);
  std::string reply;
  SendHostCommand("log " + std::to_string(mount.number) + " " + std::to_string(mount.shown), reply);
  std::istringstream lines(reply);
  std::string line, words, last;
  std::getline(lines, line);  // "ok TOTAL"
  while (std::getline(lines, line)) {
    ++mount.shown;
    // "INDEX TYPE VALUE words": the copies that pad a report are shown once.
    std::istringstream fields(line);
    std::string index, type, value, said;
    fields >> index >> type >> value;
    std::getline(fields, said);
    if (said == last) continue;
    last = said;
    words += (words.empty() ? "" : ";") + said;
  }
  std::printf("  %-28s -> the mount decoded:%s\n", what, words.empty() ? " nothing" : words.c_str());
}

void ShowHeld(const DemoMount& mount) {
  std::printf("  the mount now holds:");
  for (const char* item : {"pan", "tilt", "lamps", "step_bits", "camera", "hellos", "out_of_step"}) {
    std::string value;
    HostMountState(mount.number, item, value);
    std::printf(" %s=%s", item, value.c_str());
  }
  TransferStats reads, writes;
  mount.device->GetStats(reads, writes);
  std::printf("\n  link counters: %u writes (%u failed), %u reads (%u failed)\n",
              unsigned(writes.total), unsigned(writes.failed), unsigned(reads.total),
              unsigned(reads.failed));
}

void Move(DemoMount& mount, int pan, int tilt) {
  mount.device->SendMove(pan, tilt);
  ShowDecoded(mount, ("move: pan " + std::to_string(pan) + ", tilt " + std::to_string(tilt)).c_str());
}

bool Demonstrate(const char* version, int cameraCode, RunSettings& settings, EngineClock& clock) {
  DemoMount mount;
  if (!Plug(version, mount)) {
    std::printf("the host would not plug a %s mount\n", version);
    return false;
  }
  mount.device.reset(new MountDevice(std::unique_ptr<MountLink>(new HidTransport), settings, clock));
  DeviceRecord record;
  record.path = mount.path;
  std::printf("\n== mount %d, string 3 \"%s\", at %s\n", mount.number, version, mount.path.c_str());
  if (!mount.device->Open(record)) {
    std::printf("  the mount could not be opened\n");
    return false;
  }
  std::printf("  opened: %s, version %s, firmware code %d, each report written %d time(s)\n",
              mount.device->model().c_str(), mount.device->versionText().c_str(),
              mount.device->firmwareCode(), mount.device->writesPerReport());
  ShowDecoded(mount, "start-up");
  Move(mount, 20, 10);
  Move(mount, -40, -15);
  Move(mount, 0, 0);
  mount.device->SendChannel(kCommandLamps, kLampUp | kLampRight);
  ShowDecoded(mount, "lamps: up and right");
  mount.device->SendCamera(cameraCode);
  ShowDecoded(mount, ("camera code " + std::to_string(cameraCode)).c_str());
  ShowHeld(mount);
  mount.device->Close();
  std::string reply;
  SendHostCommand("unplug " + std::to_string(mount.number), reply);
  return true;
}

}  // namespace
}  // namespace zavtor

int main() {
  std::printf(
      "Mount demonstration: the Manager's mount link (MountDevice over HidTransport)\n"
      "drives virtual mounts served by virtual_mount_host in another process.\n");
  std::string reply;
  if (!zavtor::SendHostCommand("list", reply, zavtor::kHostStartWaitMs)) {
    std::printf("no virtual mount host answers: start virtual_mount_host first\n");
    return 1;
  }
  zavtor::RunSettings settings;
  zavtor::WinEngineClock clock;
  // A Zavtor at firmware 1.4 (camera code 7) and a Vantrel at 1.8, whose
  // camera codes drive its lens: 60 puts the zoom at 60.
  bool ok = zavtor::Demonstrate("1.4", 7, settings, clock);
  ok = zavtor::Demonstrate("1.8", 60, settings, clock) && ok;
  std::printf("\n%s\n", ok ? "demonstration complete" : "demonstration incomplete");
  return ok ? 0 : 1;
}

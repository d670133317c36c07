// The mount's per-device object over the real HID link, against virtual
// mounts served by the virtual mount host in a process of its own: the
// start-up sequence and moves as the firmware decoded them, and the read
// failure run of a mount that stops answering.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "server/device/hid_transport.h"
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"
#include "server/engine/win_engine_clock.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor {
namespace {

using testing::HostProcess;
using testing::MemorySettingsStore;
using testing::PluggedMount;

// The decoded pairs with the copies that pad a report, and the second write
// of a report, folded into one.
std::vector<DecodedCommand> Distinct(const std::vector<DecodedCommand>& log, size_t from = 0) {
  std::vector<DecodedCommand> distinct;
  for (size_t i = from; i < log.size(); ++i) {
    if (!distinct.empty() && distinct.back().type == log[i].type &&
        distinct.back().value == log[i].value)
      continue;
    distinct.push_back(log[i]);
  }
  return distinct;
}

std::string Words(const std::vector<DecodedCommand>& commands) {
  std::string words;
  for (const DecodedCommand& c : commands) words += VirtualFirmware::Describe(c) + "; ";
  return words;
}

DecodedCommand Pair(int type, int value) {
  DecodedCommand command;
  command.type = type;
  command.value = value;
  return command;
}

class MountDeviceOverHidTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Start()); }

  std::unique_ptr<MountDevice> OpenMount(const PluggedMount& mount) {
    std::unique_ptr<MountDevice> device(
        new MountDevice(std::unique_ptr<MountLink>(new HidTransport), settings, clock));
    DeviceRecord record;
    record.path = mount.path;
    EXPECT_TRUE(device->Open(record));
    return device;
  }

  // Waits until the mount has taken every report the device wrote.
  void AwaitWrites(const MountDevice& device, int mount) {
    TransferStats reads, writes;
    device.GetStats(reads, writes);
    ASSERT_TRUE(host.WaitForReceived(mount, writes.total - writes.failed));
  }

  HostProcess host;
  MemorySettingsStore settings;
  WinEngineClock clock;
};

TEST_F(MountDeviceOverHidTest, StartUpAndMovesArriveDecodedInOrder) {
  struct Case {
    const char* version;
    const char* model;
    std::vector<DecodedCommand> startUp;
    int pan1, tilt1, pan2, tilt2;  // channel values of the two moves below
  } cases[] = {
      {"1.4", "Zavtor",
       {Pair(kTypeLamps, 14), Pair(kTypeLamps, 0), Pair(0x60, 0)},
       138, 148, 98, 88},
      // The Vantrel compresses the motor channels; the lens gets its
      // auto-focus, digital zoom and zoom position.
      {"1.8", "Vantrel",
       {Pair(kTypeLamps, 11), Pair(kTypeLamps, 0), Pair(0x60, 0), Pair(kTypeCamera, 103),
        Pair(kTypeCamera, 105), Pair(kTypeCamera, 100)},
       149, 158, 113, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PluggedMount mount = host.Plug(c.version);
    ASSERT_FALSE(mount.path.empty());
    std::unique_ptr<MountDevice> device = OpenMount(mount);
    ASSERT_TRUE(device->linkOpen());
    EXPECT_EQ(c.model, device->model());
    AwaitWrites(*device, mount.number);
    std::vector<DecodedCommand> log = host.Log(mount.number);
    std::vector<DecodedCommand> startUp = Distinct(log);
    ASSERT_EQ(c.startUp.size(), startUp.size()) << Words(startUp);
    for (size_t i = 0; i < startUp.size(); ++i) {
      EXPECT_EQ(c.startUp[i].type, startUp[i].type) << i << ": " << Words(startUp);
      EXPECT_EQ(c.startUp[i].value, startUp[i].value) << i << ": " << Words(startUp);
    }

    device->SendMove(10, -20);
    AwaitWrites(*device, mount.number);
    EXPECT_EQ(c.pan1, host.StateNumber(mount.number, "pan"));
    EXPECT_EQ(c.tilt1, host.StateNumber(mount.number, "tilt"));
    // Pan rose (right) and the negated tilt rose (up): lamps 16 + 4 + 2, and
    // the step size bits of the stored step index 1 (32).
    std::vector<DecodedCommand> move = Distinct(host.Log(mount.number), log.size());
    ASSERT_EQ(3u, move.size()) << Words(move);
    EXPECT_EQ(kTypePan, move[0].type);
    EXPECT_EQ(kTypeTilt, move[1].type);
    EXPECT_EQ(kTypeLamps, move[2].type);
    EXPECT_EQ(54, move[2].value);

    device->SendMove(-30, 40);
    AwaitWrites(*device, mount.number);
    EXPECT_EQ(c.pan2, host.StateNumber(mount.number, "pan"));
    EXPECT_EQ(c.tilt2, host.StateNumber(mount.number, "tilt"));
    EXPECT_EQ(0, host.StateNumber(mount.number, "out_of_step"));
    device->Close();
    EXPECT_FALSE(device->linkOpen());
  }
}

TEST_F(MountDeviceOverHidTest, CameraCodesAndLampsReachTheMount) {
  PluggedMount mount = host.Plug("1.7");
  std::unique_ptr<MountDevice> device = OpenMount(mount);
  AwaitWrites(*device, mount.number);
  size_t before = host.Log(mount.number).size();
  device->SendCamera(42);
  device->SendChannel(kCommandLamps, 5);
  AwaitWrites(*device, mount.number);
  std::vector<DecodedCommand> sent = Distinct(host.Log(mount.number), before);
  ASSERT_EQ(2u, sent.size()) << Words(sent);
  EXPECT_EQ(kTypeCamera, sent[0].type);
  EXPECT_EQ(42, sent[0].value);
  EXPECT_EQ(5, host.StateNumber(mount.number, "lamps"));
  EXPECT_EQ(0, host.StateNumber(mount.number, "out_of_step"));
}

TEST_F(MountDeviceOverHidTest, MountThatStopsAnsweringRunsTheReadFailuresToTheWatchdogLimit) {
  PluggedMount mount = host.Plug("1.4");
  std::unique_ptr<MountDevice> device = OpenMount(mount);
  ASSERT_TRUE(host.SetFault(mount.number, "silent"));
  TransferStats reads, writes;
  // Every 30 writes without a read bring up to 5 hellos, each of which now
  // times out; the worker's watchdog gives the mount up at a run of 8.
  for (int move = 0; move < 20; ++move) {
    device->SendMove(move % 2 ? 5 : -5, 0);
    device->GetStats(reads, writes);
    if (reads.longestFailureRun >= 8) break;
  }
  EXPECT_GE(reads.longestFailureRun, 8u);
  EXPECT_EQ(reads.failed, reads.longestFailureRun);
  EXPECT_GE(host.StateNumber(mount.number, "hellos"), 9);
}

}  // namespace
}  // namespace zavtor

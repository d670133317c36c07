// The worker's handling of moves, control texts and timer ticks against a
// virtual mount in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "server/engine/worker_requests.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

const char kPath[] = "\\\\?\\hid#vid_3125&pid_0001#virtual1";

class WorkerRequestsTest : public ::testing::Test {
 protected:
  void OpenMount(const std::string& version) {
    mount_ = std::make_shared<VirtualMount>(version);
    device_ = std::make_unique<MountDevice>(std::make_unique<VirtualMountLink>(mount_), settings_, clock_);
    DeviceRecord identity;
    identity.path = kPath;
    identity.version = version;
    ASSERT_TRUE(device_->Open(identity));
  }
  ActivityStamp Stamp() { return ActivityStamp{activity_, kPath, clock_.now}; }
  MoveOutcome Move(const char* text, uint32_t method) { return RunMoveRequest(*device_, Stamp(), text, method); }
  ControlResult Control(const char* text) {
    char buffer[kControlTextSize];
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return RunControlText(*device_, repeat_, Stamp(), buffer, sizeof buffer);
  }
  // A whole timer tick as the worker runs it; true when the mount is lost.
  bool Tick() {
    const bool lost = TickFindsLoss(*device_);
    TickRepeat(*device_, repeat_);
    return lost;
  }
  size_t CameraCodes() const { return mount_->firmware.cameraCodes().size(); }

  testing::FakeClock clock_;
  testing::MemorySettingsStore settings_;
  ActivityList activity_;
  ControlRepeat repeat_;
  std::shared_ptr<VirtualMount> mount_;
  std::unique_ptr<MountDevice> device_;
};

TEST_F(WorkerRequestsTest, MoveMethodsReachTheMount) {
  OpenMount("1.4");
  // Absolute: pan 10 * 1.56 = 15 -> 143 on the wire; tilt -5 * -2.16 = 10 -> -10 -> 118.
  EXPECT_EQ(Move("x=10&y=-5", kMoveAbsolute), MoveOutcome::kMoved);
  EXPECT_EQ(mount_->firmware.pan(), 143);
  EXPECT_EQ(mount_->firmware.tilt(), 118);
  // Relative from there: pan 15.6 + 15.6 = 31.
  EXPECT_EQ(Move("x=10&y=0", kMoveRelative), MoveOutcome::kMoved);
  EXPECT_EQ(mount_->firmware.pan(), 128 + 31);
  EXPECT_EQ(activity_.Size(), 1u);
}

TEST_F(WorkerRequestsTest, OtherMoveMethodStampsButMovesNothing) {
  OpenMount("1.4");
  const size_t logged = mount_->firmware.log().size();
  EXPECT_EQ(Move("x=10&y=-5", 2), MoveOutcome::kNotMoved);
  EXPECT_EQ(mount_->firmware.log().size(), logged);
  EXPECT_EQ(device_->posX, 0.0f);
  EXPECT_EQ(activity_.Size(), 1u);
}

TEST_F(WorkerRequestsTest, TextWithoutMoveIsRefusedWithoutTrace) {
  OpenMount("1.4");
  for (const char* text : {"x=10", "X=10&Y=5", "", "led=on"}) {
    EXPECT_EQ(Move(text, kMoveAbsolute), MoveOutcome::kRefused) << text;
  }
  EXPECT_EQ(activity_.Size(), 0u);
  EXPECT_EQ(device_->posX, 0.0f);
}

TEST_F(WorkerRequestsTest, ControlTextIsLowerCasedStampedAndRun) {
  OpenMount("1.4");
  const ControlResult off = Control("LED=OFF");
  EXPECT_EQ(off.handled, 1);
  EXPECT_TRUE(off.wantsStatus);
  EXPECT_EQ(device_->ledOn, 0);
  EXPECT_EQ(activity_.Size(), 1u);

  const ControlResult unknown = Control("make_coffee=now");
  EXPECT_EQ(unknown.handled, 0);
  EXPECT_FALSE(unknown.wantsStatus);
  EXPECT_FALSE(repeat_.pending());
}

TEST_F(WorkerRequestsTest, CamcorderZoomHomeRunsAgainOnTwelveTicks) {
  OpenMount("1.7");
  const size_t before = CameraCodes();
  const ControlResult home = Control("zoom=home");
  ASSERT_EQ(home.handled, 1);
  ASSERT_TRUE(repeat_.pending());
  // 127, 18 and the zoom rate, each sent twice on a camcorder.
  const size_t perRun = CameraCodes() - before;
  EXPECT_EQ(perRun, 6u);
  for (int tick = 0; tick < 12; ++tick) Tick();
  EXPECT_EQ(CameraCodes() - before, perRun * 13);
  EXPECT_FALSE(repeat_.pending());
  Tick();
  EXPECT_EQ(CameraCodes() - before, perRun * 13);
}

TEST_F(WorkerRequestsTest, ZoomInOnCamcorderDoesNotRepeat) {
  OpenMount("1.7");
  EXPECT_EQ(Control("zoom=in").handled, 1);
  EXPECT_FALSE(repeat_.pending());
}

TEST_F(WorkerRequestsTest, TimerTickStopsAMoveAfterTheAutoStopDelay) {
  OpenMount("1.4");  // auto-stop after 1000 ms
  Move("x=10&y=0", kMoveAbsolute);
  clock_.now += 900;
  Tick();
  EXPECT_TRUE(device_->moving());
  clock_.now += 200;
  Tick();
  EXPECT_FALSE(device_->moving());
}

// Reads happen only in hellos: once 30 writes went by without one, every
// readiness check tries up to five hellos, so a silent mount runs up its
// read failures while moves keep coming.
TEST_F(WorkerRequestsTest, SilentMountIsLostOnceEightReadsFailedInARow) {
  OpenMount("1.4");
  EXPECT_FALSE(Tick());
  mount_->faults.silent = true;
  TransferStats reads, writes;
  int moves = 0;
  bool lost = false;
  while (!lost && moves < 100) {
    Move(moves % 2 ? "x=1&y=1" : "x=-1&y=-1", kMoveAbsolute);
    ++moves;
    device_->GetStats(reads, writes);
    lost = Tick();
    EXPECT_EQ(lost, reads.longestFailureRun >= kLostReadFailureRun) << moves;
  }
  EXPECT_TRUE(lost);
  EXPECT_GE(reads.longestFailureRun, kLostReadFailureRun);
}

// Timer messages posted between the worker's own ticks are not ticks, so they
// cannot hurry the loss watchdog or a repeated control text.
TEST(TickDue, OnlyTheFirstTickAndTicksHalfAPeriodApartRun) {
  struct Case {
    bool ticked;
    uint32_t last, now;
    bool due;
  } cases[] = {
      {false, 0, 0, true},                          // the first tick
      {true, 1000, 1000 + kWorkerTickMs, true},     // on time
      {true, 1000, 1000 + kTickMinGapMs, true},     // early, within the timer's jitter
      {true, 1000, 1000 + kTickMinGapMs - 1, false},
      {true, 1000, 1000, false},                    // a burst of posted messages
      {true, 0xFFFFFF00u, 0xFFFFFF00u + kWorkerTickMs, true},  // across the clock's wrap
      {true, 0xFFFFFFF0u, 0x10u, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.due, IsTickDue(c.ticked, c.last, c.now)) << c.last << " " << c.now;
}

}  // namespace
}  // namespace zavtor

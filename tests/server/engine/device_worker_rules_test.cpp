// The worker's portable rules: the activity records with their loss counting,
// and the repeat of a control text over the timer ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/activity_records.h"
#include "server/engine/control_repeat.h"

namespace zavtor {
namespace {

const char kPath[] = "\\\\?\\hid#vid_3125&pid_0001#7&1";

TEST(ActivityRecords, FirstRequestAppendsLaterOnesStamp) {
  ActivityList list;
  list.Touch(kPath, 100);
  list.Touch(kPath, 5000);
  list.Touch("other", 5000);
  EXPECT_EQ(list.Size(), 2u);
  // Stamped at 5000: a loss 999 ms later counts, the stamp of 100 is gone.
  list.CountLoss(kPath, 5999);
  EXPECT_EQ(list.LossCount(kPath), 1u);
  EXPECT_EQ(list.LossCount("other"), 0u);
}

TEST(ActivityRecords, LossCountsOnlyWithinOneSecondEitherWay) {
  struct Case {
    uint32_t stamp, now;
    uint32_t expected;
  } cases[] = {
      {1000, 1000, 1},        {1000, 1999, 1},       {1000, 2000, 0},
      {5000, 4001, 1},        // a clock read earlier than the stamp: absolute difference
      {5000, 4000, 0},        {0xFFFFFF00u, 0x100, 1},  // across the wrap of the clock
      {0xFFFFFF00u, 0x2F0, 0},
  };
  for (const Case& c : cases) {
    ActivityList list;
    list.Touch(kPath, c.stamp);
    list.CountLoss(kPath, c.now);
    EXPECT_EQ(list.LossCount(kPath), c.expected) << c.stamp << " " << c.now;
  }
}

TEST(ActivityRecords, LossOfAnUnknownPathChangesNothing) {
  ActivityList list;
  list.Touch(kPath, 10);
  list.CountLoss("\\\\?\\HID#VID_3125&PID_0001#7&1", 10);  // comparison is case-sensitive
  EXPECT_EQ(list.LossCount(kPath), 0u);
  EXPECT_EQ(list.Size(), 1u);
}

TEST(ActivityRecords, PowerWatchTakesTheFirstRecordAtTheThresholdAndResetsIt) {
  ActivityList list;
  for (const char* path : {"a", "b", "c"}) list.Touch(path, 0);
  for (int i = 0; i < 5; ++i) list.CountLoss("a", 0);
  for (int i = 0; i < 6; ++i) list.CountLoss("b", 0);
  for (int i = 0; i < 7; ++i) list.CountLoss("c", 0);
  char path[kActivityPathSize];
  ASSERT_TRUE(list.TakeLossWarning(6, path));
  EXPECT_STREQ(path, "b");
  EXPECT_EQ(list.LossCount("b"), 0u);
  ASSERT_TRUE(list.TakeLossWarning(6, path));
  EXPECT_STREQ(path, "c");
  EXPECT_FALSE(list.TakeLossWarning(6, path));
  EXPECT_EQ(list.LossCount("a"), 5u);
}

TEST(ActivityRecords, OverlongPathIsCutAndStillFindsItsRecord) {
  ActivityList list;
  const std::string longPath(400, 'p');
  list.Touch(longPath.c_str(), 0);
  list.Touch(longPath.c_str(), 0);
  list.CountLoss(longPath.c_str(), 0);
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.LossCount(longPath.c_str()), 1u);
  char path[kActivityPathSize];
  ASSERT_TRUE(list.TakeLossWarning(1, path));
  EXPECT_EQ(std::strlen(path), kActivityPathSize - 1);
}

// Window threads append while the Manager's thread walks the list; under the
// sanitizers a missing lock shows up as a use of freed memory.
TEST(ActivityRecords, AppendsFromManyThreadsWhileAnotherReads) {
  ActivityList list;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&list, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string path = "mount" + std::to_string(t) + "_" + std::to_string(i);
        list.Touch(path.c_str(), 0);
        list.CountLoss(path.c_str(), 0);
      }
    });
  std::thread reader([&list] {
    char path[kActivityPathSize];
    for (int i = 0; i < 2000; ++i) list.TakeLossWarning(1, path);
  });
  for (std::thread& writer : writers) writer.join();
  reader.join();
  EXPECT_EQ(list.Size(), 800u);
}

TEST(ControlRepeat, RunsOnTwelveTicksThenStops) {
  ControlRepeat repeat;
  EXPECT_FALSE(repeat.pending());
  repeat.Arm("zoom=home");
  int runs = 0;
  for (int tick = 0; tick < 20 && repeat.pending(); ++tick) {
    EXPECT_STREQ(repeat.text(), "zoom=home");
    ++runs;
    repeat.Advance();
  }
  EXPECT_EQ(runs, 12);
}

TEST(ControlRepeat, ArmingAgainStartsTheCountOver) {
  ControlRepeat repeat;
  repeat.Arm("zoom=home");
  for (int i = 0; i < 8; ++i) repeat.Advance();
  repeat.Arm("zoom=x");
  int runs = 0;
  while (repeat.pending()) {
    ++runs;
    repeat.Advance();
  }
  EXPECT_EQ(runs, 12);
  EXPECT_STREQ(repeat.text(), "zoom=x");
}

TEST(ControlRepeat, OverlongTextIsCutInsideItsBuffer) {
  ControlRepeat repeat;
  const std::string text(3000, 'z');
  repeat.Arm(text.c_str());
  EXPECT_EQ(std::strlen(repeat.text()), kRepeatTextSize - 1);
}

}  // namespace
}  // namespace zavtor

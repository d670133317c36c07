/*
 * Checks the counters that CountRead and CountWrite keep: failures, the current and longest
 * failure runs, and the writes since the last read, which any read clears in the write stats.
 */
#include "server/device/mount_link.h"

#include <gtest/gtest.h>

namespace zavtor {
namespace {

TEST(TransferCounting, FailureRunsAndWritesSinceLastRead) {
  TransferStats reads, writes;
  for (bool ok : {false, false, false, true, false, false}) CountRead(reads, writes, ok);
  EXPECT_EQ(6u, reads.total);
  EXPECT_EQ(5u, reads.failed);
  EXPECT_EQ(2u, reads.currentFailureRun);
  EXPECT_EQ(3u, reads.longestFailureRun);
  EXPECT_EQ(0u, reads.writesSinceLastRead);

  // Alternate writes fail, so no failure run is longer than one. The last write (i = 29) fails, so
  // the current run is 1.
  for (int i = 0; i < 30; ++i) CountWrite(writes, i % 2 == 0);
  EXPECT_EQ(30u, writes.writesSinceLastRead);
  EXPECT_EQ(15u, writes.failed);
  EXPECT_EQ(1u, writes.longestFailureRun);
  EXPECT_EQ(1u, writes.currentFailureRun);
  CountRead(reads, writes, false);  // any read outcome ends the run of writes
  EXPECT_EQ(0u, writes.writesSinceLastRead);
}

}  // namespace
}  // namespace zavtor

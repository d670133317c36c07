/*
 * Applies the shared counting rules to a link's TransferStats: each outcome updates one
 * direction's total, failures and failure runs.
 */
#include "server/device/mount_link.h"

namespace zavtor {

namespace {

void CountOutcome(TransferStats& side, bool ok) {
  ++side.total;
  if (ok) {
    side.currentFailureRun = 0;
    return;
  }
  ++side.failed;
  ++side.currentFailureRun;
  if (side.currentFailureRun > side.longestFailureRun)
    side.longestFailureRun = side.currentFailureRun;
}

}  // namespace

void CountWrite(TransferStats& writes, bool ok) {
  CountOutcome(writes, ok);
  ++writes.writesSinceLastRead;
}

void CountRead(TransferStats& reads, TransferStats& writes, bool ok) {
  CountOutcome(reads, ok);
  // Any read, failed or not, restarts the write side's count.
  writes.writesSinceLastRead = 0;
}

}  // namespace zavtor

// The activity records: one per mount path, shared by every device worker and
// the Manager's power watch. A worker stamps its record on every move and
// control request; when the worker goes away within a second of such a
// request, the mount most likely dropped off the bus while moving, and its
// loss count goes up. The Manager warns about the power supply once a count
// reaches its threshold. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zavtor {

constexpr size_t kActivityPathSize = 260;  // zero-terminated, longer paths are cut
// A worker destroyed less than this after its last request counts as a loss.
constexpr uint32_t kActivityLossWindowMs = 1000;

struct ActivityRecord {
  uint32_t timeMs;    // time of the last request
  uint32_t lossCount;
  char path[kActivityPathSize];
};
static_assert(sizeof(ActivityRecord) == 268, "activity record layout");

// Window threads append and stamp, the Manager's thread reads and resets: every
// operation holds the list's lock, so nothing is read while another thread
// appends.
class ActivityList {
 public:
  ActivityList() = default;
  ActivityList(const ActivityList&) = delete;
  ActivityList& operator=(const ActivityList&) = delete;

  // Sets the time of the path's record to now, appending {now, 0, path} when
  // the path has none.
  void Touch(const char* path, uint32_t nowMs);
  // Raises the loss count of the path's first record when its last request
  // lies less than kActivityLossWindowMs away from now.
  void CountLoss(const char* path, uint32_t nowMs);
  // The power watch: the first record (in list order) whose loss count is at
  // least `threshold` gets its count reset and its path copied out.
  bool TakeLossWarning(uint32_t threshold, char path[kActivityPathSize]);
  // Loss count of the path's first record, 0 when it has none.
  uint32_t LossCount(const char* path) const;
  size_t Size() const;

 private:
  // Index of the path's first record, or the list size when it has none.
  size_t Find(const char* path) const;

  mutable std::mutex lock_;
  std::vector<ActivityRecord> records_;
};

// The one list of the process.
ActivityList& ProcessActivityList();

}  // namespace zavtor

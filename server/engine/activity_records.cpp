/*
 * Keeps one timing and loss record per stored path behind a single mutex. Touch stamps or appends
 * a record, CountLoss raises a record's count when its last stamp is recent, and TakeLossWarning
 * hands out and resets a count that reached the threshold. Paths are cut to 259 characters both
 * before storing and before lookup, so both sides compare the same form.
 */
#include "server/engine/activity_records.h"

#include <cstring>

namespace zavtor {

namespace {

// The stored form of a path: cut to fit the record, so that a long path
// finds the record it created.
void StoredPath(const char* path, char out[kActivityPathSize]) {
  // strncpy leaves no terminator when the path fills all 259 copied bytes, hence the explicit last
  // byte.
  std::strncpy(out, path, kActivityPathSize - 1);
  out[kActivityPathSize - 1] = '\0';
}

// Clock values wrap, so the distance is the shorter way round.
uint32_t Distance(uint32_t a, uint32_t b) {
  // Unsigned subtraction wraps: with a at 5 and b at 0xFFFFFFFE, forward is 7 and backward is
  // huge, so the distance is 7.
  const uint32_t forward = a - b;
  const uint32_t backward = b - a;
  return forward < backward ? forward : backward;
}

}  // namespace

// Takes no lock itself; every caller already holds lock_.
size_t ActivityList::Find(const char* path) const {
  char stored[kActivityPathSize];
  StoredPath(path, stored);
  size_t i = 0;
  while (i < records_.size() && std::strcmp(records_[i].path, stored) != 0) ++i;
  return i;
}

void ActivityList::Touch(const char* path, uint32_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t i = Find(path);
  if (i < records_.size()) {
    records_[i].timeMs = nowMs;
    return;
  }
  ActivityRecord fresh = {};
  fresh.timeMs = nowMs;
  StoredPath(path, fresh.path);
  records_.push_back(fresh);
}

void ActivityList::CountLoss(const char* path, uint32_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t i = Find(path);
  if (i < records_.size() && Distance(nowMs, records_[i].timeMs) < kActivityLossWindowMs)
    ++records_[i].lossCount;
}

bool ActivityList::TakeLossWarning(uint32_t threshold, char path[kActivityPathSize]) {
  std::lock_guard<std::mutex> guard(lock_);
  for (ActivityRecord& record : records_) {
    if (record.lossCount < threshold) continue;
    record.lossCount = 0;
    std::memcpy(path, record.path, kActivityPathSize);
    return true;
  }
  return false;
}

uint32_t ActivityList::LossCount(const char* path) const {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t i = Find(path);
  return i < records_.size() ? records_[i].lossCount : 0;
}

size_t ActivityList::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

ActivityList& ProcessActivityList() {
  static ActivityList list;
  return list;
}

}  // namespace zavtor

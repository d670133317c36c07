// The main window's list of repairs in flight and its two rules: which
// entries a path covers, and which entries have run too long. The window
// thread alone touches the list. No windows.h here: the thread is a handle
// the window code gives meaning to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavtor {

constexpr size_t kRepairPathSize = 260;
// A repair still running this long after its start is given up.
constexpr uint32_t kRepairOverdueMs = 15000;

struct RepairEntry {
  void* thread = nullptr;         // the repair thread's handle
  uint32_t startMs = 0;           // when it started, system timer
  char path[kRepairPathSize] = {};  // the mount's interface path
  uint32_t cookie = 0;            // the posted item its thread reports with
};

// Indices of the entries whose path occurs in `path` (plain, case-sensitive
// substring), first to last. An entry with an empty path covers nothing.
std::vector<size_t> RepairsCoveredBy(const std::vector<RepairEntry>& repairs, const char* path);

// More than kRepairOverdueMs since the start, measured across clock wrap.
bool RepairOverdue(const RepairEntry& entry, uint32_t nowMs);

}  // namespace zavtor

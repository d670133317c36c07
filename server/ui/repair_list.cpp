/*
 * Decides which listed repairs a path covers and whether a repair is overdue.
 */
#include "server/ui/repair_list.h"

#include <cstring>

namespace zavtor {

std::vector<size_t> RepairsCoveredBy(const std::vector<RepairEntry>& repairs, const char* path) {
  std::vector<size_t> covered;
  if (!path) return covered;
  for (size_t i = 0; i < repairs.size(); ++i) {
    // An entry's path always ends inside its field.
    const char* entryPath = repairs[i].path;
    if (entryPath[0] && std::strstr(path, entryPath)) covered.push_back(i);
  }
  return covered;
}

bool RepairOverdue(const RepairEntry& entry, uint32_t nowMs) {
  // Unsigned subtraction wraps: start 0xFFFFF000 and now 0x1000 give 0x2000 (8192 ms), which is
  // not overdue.
  return uint32_t(nowMs - entry.startMs) > kRepairOverdueMs;
}

}  // namespace zavtor

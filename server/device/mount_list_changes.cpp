/*
 * Diffs two path lists without regard to letter case: arrivals are published paths not known,
 * removals are known paths no longer published, each kept once and in its own list's order.
 */
#include "server/device/mount_list_changes.h"

#include <algorithm>

namespace zavtor {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
  // Only ASCII A-Z fold, so "USB" equals "usb" while every other byte must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

bool Contains(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& other) { return SamePath(other, path); });
}

}  // namespace

MountListChanges CompareMountLists(const std::vector<std::string>& known,
                                   const std::vector<std::string>& published) {
  MountListChanges changes;
  // Checking changes.arrived too drops a path published twice, so "A" and "a" give one arrival.
  for (const std::string& path : published)
    if (!Contains(known, path) && !Contains(changes.arrived, path)) changes.arrived.push_back(path);
  for (const std::string& path : known)
    if (!Contains(published, path) && !Contains(changes.removed, path))
      changes.removed.push_back(path);
  return changes;
}

}  // namespace zavtor

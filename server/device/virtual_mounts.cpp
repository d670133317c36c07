/*
 * Maintains the fixed mount table: every lookup, addition and removal bounds its scan by
 * VirtualMountCount, so a stored count above the table reads as the table size, and skips entries
 * without a terminator through PathTerminated. Paths match without regard to ASCII letter case.
 */
#include "server/device/virtual_mounts.h"

#include <cstring>

namespace zavtor {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool PathTerminated(const VirtualMountEntry& entry) {
  return std::memchr(entry.path, 0, sizeof(entry.path)) != nullptr;
}

}  // namespace

bool SameMountPath(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  // Equal only when both strings end together: "ab" against "abc" stops with *b at 'c', so the
  // result is false.
  return *a == *b;
}

bool IsVirtualMountPath(const char* path) {
  const size_t prefixLength = sizeof(kVirtualMountPipePrefix) - 1;
  for (size_t i = 0; i < prefixLength; ++i)
    if (LowerAscii(path[i]) != LowerAscii(kVirtualMountPipePrefix[i])) return false;
  const char* slot = path + prefixLength;
  size_t digits = 0;
  while (slot[digits] >= '0' && slot[digits] <= '9') ++digits;
  // For example, the prefix then "12" gives two digits followed by the terminator, so true; "12a"
  // or ten digits give false.
  return digits >= 1 && digits <= kVirtualMountSlotDigits && slot[digits] == '\0';
}

uint32_t VirtualMountCount(const VirtualMountList& list) {
  return list.count < kVirtualMountMaxEntries ? list.count : kVirtualMountMaxEntries;
}

const VirtualMountEntry* FindVirtualMount(const VirtualMountList& list, const char* path) {
  if (!IsVirtualMountPath(path)) return nullptr;
  for (uint32_t i = 0; i < VirtualMountCount(list); ++i) {
    const VirtualMountEntry& entry = list.entries[i];
    if (PathTerminated(entry) && SameMountPath(entry.path, path)) return &entry;
  }
  return nullptr;
}

bool MakeVirtualMountEntry(const std::string& path, uint16_t vendorId, uint16_t productId,
                           const std::u16string& version, VirtualMountEntry& entry) {
  // A 259-character path fits with its terminator in the 260-byte field; a 260-character path is
  // refused.
  if (path.empty() || path.size() >= sizeof(entry.path)) return false;
  if (version.size() > kVersionDescriptorUnits) return false;
  // Zeroing first terminates the path and pads the version with zeros, so a short version reads as
  // ended.
  std::memset(&entry, 0, sizeof(entry));
  std::memcpy(entry.path, path.data(), path.size());
  entry.vendorId = vendorId;
  entry.productId = productId;
  for (size_t i = 0; i < version.size(); ++i) entry.version[i] = uint16_t(version[i]);
  return true;
}

bool PutVirtualMount(VirtualMountList& list, const VirtualMountEntry& entry) {
  uint32_t count = VirtualMountCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    if (PathTerminated(list.entries[i]) && SameMountPath(list.entries[i].path, entry.path)) {
      list.entries[i] = entry;
      return true;
    }
  }
  // count is already cut to the table, so a full table still accepts a replacement above but
  // refuses a new path here.
  if (count == kVirtualMountMaxEntries) return false;
  list.entries[count] = entry;
  list.count = count + 1;
  return true;
}

bool RemoveVirtualMount(VirtualMountList& list, const char* path) {
  uint32_t count = VirtualMountCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    if (!PathTerminated(list.entries[i]) || !SameMountPath(list.entries[i].path, path)) continue;
    for (uint32_t j = i + 1; j < count; ++j) list.entries[j - 1] = list.entries[j];
    // The later entries have shifted down in order; the freed last slot is zeroed.
    std::memset(&list.entries[count - 1], 0, sizeof(VirtualMountEntry));
    list.count = count - 1;
    return true;
  }
  return false;
}

size_t VirtualMountVersionLength(const VirtualMountEntry& entry) {
  size_t length = 0;
  while (length < kVersionDescriptorUnits && entry.version[length]) ++length;
  return length;
}

}  // namespace zavtor

/*
 * Shares the virtual mount list between processes in a named memory block guarded by a named
 * mutex. The host's writer creates the block and publishes whole lists under the mutex; readers
 * copy a whole list out under the same mutex, then look up one path or probe the listed pipes.
 */
#include "server/device/virtual_mount_list.h"

#include <cstring>

#include "common/named_mutex_lock.h"
#include "common/shared_names.h"
#include "server/device/hid_transport.h"

namespace zavtor {

bool ReadVirtualMountList(VirtualMountList& list) {
  // Zeroing first leaves the caller an empty list on every failure path.
  std::memset(&list, 0, sizeof(list));
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kVirtualMountListBlockName);
  if (!mapping) return false;
  bool ok = false;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kVirtualMountListMutexName);
  // The explicit size makes the view fail on a block too small for the list.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(VirtualMountList));
  // Without the mutex no copy is made, so a list half-written by the host is never read.
  if (mutex && view) {
    NamedMutexLock lock(mutex);
    if (lock.held()) {
      std::memcpy(&list, view, sizeof(list));
      ok = true;
    }
  }
  if (view) UnmapViewOfFile(view);
  if (mutex) CloseHandle(mutex);
  CloseHandle(mapping);
  return ok;
}

bool FindPublishedVirtualMount(const char* path, VirtualMountEntry& entry) {
  VirtualMountList list;
  if (!ReadVirtualMountList(list)) return false;
  const VirtualMountEntry* found = FindVirtualMount(list, path);
  if (!found) return false;
  entry = *found;
  return true;
}

size_t EnumerateVirtualMounts(std::vector<DeviceRecord>& records, uint16_t vendorId,
                              uint16_t productId) {
  VirtualMountList list;
  if (!ReadVirtualMountList(list)) return 0;
  size_t found = 0;
  for (uint32_t i = 0; i < VirtualMountCount(list); ++i) {
    const VirtualMountEntry& entry = list.entries[i];
    // Only the host's own pipes are probed: a path of any other kind is
    // never opened, whoever listed it.
    if (!std::memchr(entry.path, 0, sizeof(entry.path)) || !IsVirtualMountPath(entry.path)) continue;
    DeviceRecord record;
    record.path = entry.path;
    // A listed pipe that does not probe as a mount with these ids is skipped and not counted.
    if (!ProbeDevice(record, vendorId, productId)) continue;
    records.push_back(record);
    ++found;
  }
  return found;
}

VirtualMountListWriter::~VirtualMountListWriter() { Release(); }

// Every handle is nulled afterwards, so Release may run twice, from Create and from the
// destructor.
void VirtualMountListWriter::Release() {
  if (view_) UnmapViewOfFile(view_);
  if (mutex_) CloseHandle(mutex_);
  if (mapping_) CloseHandle(mapping_);
  view_ = nullptr;
  mutex_ = nullptr;
  mapping_ = nullptr;
}

bool VirtualMountListWriter::Create() {
  Release();
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                sizeof(VirtualMountList), kVirtualMountListBlockName);
  // The mutex is made only after the mapping, and the view only after the mutex; any step failing
  // releases whatever was made.
  if (mapping_) mutex_ = CreateMutexA(nullptr, FALSE, kVirtualMountListMutexName);
  if (mutex_)
    view_ = static_cast<VirtualMountList*>(
        MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(VirtualMountList)));
  if (!view_) {
    Release();
    return false;
  }
  // A block left by an earlier host (a reader may still hold it) starts empty too.
  return Publish(VirtualMountList());
}

// Copies the whole list in one step under the mutex, so a reader sees either the old list or the
// new one.
bool VirtualMountListWriter::Publish(const VirtualMountList& list) {
  if (!view_) return false;
  NamedMutexLock lock(mutex_);
  if (!lock.held()) return false;
  std::memcpy(view_, &list, sizeof(list));
  return true;
}

}  // namespace zavtor

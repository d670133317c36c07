// The published list of virtual mounts (layout in virtual_mounts.h): the
// host's writer and the Manager's readers.
#pragma once
#include <windows.h>

#include <vector>

#include "server/device/mount_link.h"
#include "server/device/virtual_mounts.h"

namespace zavtor {

// Copies the published list. False, with an empty list, when no host
// publishes one or its lock is not had within the lock time-out.
bool ReadVirtualMountList(VirtualMountList& list);

// The published entry for `path`; false when it is not a listed virtual mount.
bool FindPublishedVirtualMount(const char* path, VirtualMountEntry& entry);

// Discovery's view of the virtual mounts: appends a record (path and version)
// for each listed mount that probes with the given ids; returns how many.
size_t EnumerateVirtualMounts(std::vector<DeviceRecord>& records, uint16_t vendorId,
                              uint16_t productId);

// The host's side: owns the named block while the host runs.
class VirtualMountListWriter {
 public:
  VirtualMountListWriter() = default;
  ~VirtualMountListWriter();
  VirtualMountListWriter(const VirtualMountListWriter&) = delete;
  VirtualMountListWriter& operator=(const VirtualMountListWriter&) = delete;

  // Creates the block, or takes over one that a reader still holds, and
  // empties it. One host runs at a time: the host makes sure of that.
  bool Create();
  bool Publish(const VirtualMountList& list);

 private:
  void Release();
  HANDLE mapping_ = nullptr;
  HANDLE mutex_ = nullptr;
  VirtualMountList* view_ = nullptr;
};

}  // namespace zavtor

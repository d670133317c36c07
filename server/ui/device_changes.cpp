#include "server/ui/device_changes.h"

#include <dbt.h>
// The HID header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <string>
#include <vector>

#include "server/connections/client_connections.h"
#include "server/device/device_names.h"
#include "server/device/hid_transport.h"
#include "server/device/mount_list_changes.h"
#include "server/device/virtual_mount_list.h"
#include "server/ui/device_list.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"

namespace zavtor {

namespace {

constexpr DWORD kWindows9xPlatform = 1;

// The interface name of a notice, read only within the size the notice
// gives for itself; empty when it is not a device-interface notice.
std::string InterfaceName(LPARAM data) {
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return {};
  const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
  const size_t head = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  if (header->dbch_size <= head) return {};
  const size_t room = header->dbch_size - head;
  const char* name = notice->dbcc_name;
  size_t length = 0;
  while (length < room && name[length]) ++length;
  return std::string(name, length);
}

bool IsWindows9x() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == kWindows9xPlatform;
}

// The paths the host publishes now; false when its list cannot be read.
bool PublishedVirtualMounts(std::vector<std::string>& paths) {
  paths.clear();
  VirtualMountList list = {};
  if (!ReadVirtualMountList(list)) return false;
  const uint32_t count = VirtualMountCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const VirtualMountEntry& entry = list.entries[i];
    const size_t length = strnlen(entry.path, sizeof entry.path);
    // Anyone can write into the list: only the host's own pipe names are
    // taken, so a listed file or device is never even opened from here. A
    // path without its terminator names nothing the host serves.
    if (length > 0 && length < sizeof entry.path && IsVirtualMountPath(entry.path))
      paths.emplace_back(entry.path, length);
  }
  return true;
}

void AfterChange(ManagerWindow& manager) {
  UpdateButtons(manager);
  PopUpManager(manager);
}

}  // namespace

bool RegisterForDeviceChanges(ManagerWindow& manager) {
  // Size 32 on every platform: the filter's name field is not used.
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  manager.deviceNotify =
      RegisterDeviceNotificationA(manager.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  // Without the virtual mount host's notice only real mounts come and go.
  manager.virtualMountsChanged = RegisterWindowMessageA(kVirtualMountsChangedMessage);
  return manager.deviceNotify != nullptr;
}

void UnregisterDeviceChanges(ManagerWindow& manager) {
  if (manager.deviceNotify && !IsWindows9x()) UnregisterDeviceNotification(manager.deviceNotify);
  manager.deviceNotify = nullptr;
}

LRESULT OnDeviceChange(ManagerWindow& manager, WPARAM event, LPARAM data) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return TRUE;
  const std::string path = InterfaceName(data);
  if (path.empty()) return TRUE;
  if (event == DBT_DEVICEARRIVAL) DeviceArrived(manager, path.c_str());
  else DeviceRemoved(manager, path.c_str());
  return TRUE;
}

void RememberVirtualMounts(ManagerWindow& manager) {
  PublishedVirtualMounts(manager.virtualMounts);
}

void OnVirtualMountsChanged(ManagerWindow& manager) {
  std::vector<std::string> published;
  // A list that cannot be read now says nothing about what left (a host
  // empties its list, and announces that, before it ends); the next notice
  // compares again.
  if (!PublishedVirtualMounts(published)) return;
  const MountListChanges changes = CompareMountLists(manager.virtualMounts, published);
  manager.virtualMounts = published;
  for (const std::string& path : changes.removed) DeviceRemoved(manager, path.c_str());
  for (const std::string& path : changes.arrived) DeviceArrived(manager, path.c_str());
}

namespace {

// A mount whose device row still has its worker is served already: a second
// arrival of it (the system may announce a device twice, and a virtual
// mount found at start-up may be announced once more) would start a second
// worker that can only fail to open it.
bool AlreadyServed(const ManagerWindow& manager, const char* path) {
  const int32_t number = FindDeviceNumber(manager.devmap, path);
  if (number < 0) return false;
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows)
    if (row->number == number && row->inUse == 0 && row->device) return true;
  return false;
}

}  // namespace

void DeviceArrived(ManagerWindow& manager, const char* path) {
  if (AlreadyServed(manager, path)) return;
  DeviceRecord record;
  record.path = path;
  if (!ProbeDevice(record, kMountVendorId, kMountProductId)) return;
  AddDevice(manager, record);
  AfterChange(manager);
}

void DeviceRemoved(ManagerWindow& manager, const char* path) {
  // Looked up, not named: a mouse or keyboard leaving takes no number.
  const int32_t number = FindDeviceNumber(manager.devmap, path);
  if (number < 0) return;
  OnDeviceRemoved(manager, number);
  AfterChange(manager);
}

}  // namespace zavtor

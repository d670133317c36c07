// Mounts arriving and leaving while the Manager runs. Real mounts are
// announced by the system's device-interface notifications (WM_DEVICECHANGE
// for the HID interface class); virtual mounts by their host's change notice,
// after which the published list is compared with the one known. Both reach
// the same DeviceArrived and DeviceRemoved.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Registers the main window for HID interface notifications and for the
// virtual mount host's notice; false when the system registration fails.
bool RegisterForDeviceChanges(ManagerWindow& manager);
// Unregisters (except on the Windows 95/98/Me family) and forgets the handle.
void UnregisterDeviceChanges(ManagerWindow& manager);

// WM_DEVICECHANGE: arrivals and removals of HID interfaces. Always TRUE.
LRESULT OnDeviceChange(ManagerWindow& manager, WPARAM event, LPARAM data);

// The virtual mount host changed its list.
void OnVirtualMountsChanged(ManagerWindow& manager);
// Takes the published list as known, without treating anything as arrived.
void RememberVirtualMounts(ManagerWindow& manager);

// A device interface `path` arrived: a mount gets its row and worker.
void DeviceArrived(ManagerWindow& manager, const char* path);
// A device interface `path` left: the rows of its mount go. A path devmap
// does not know changes nothing.
void DeviceRemoved(ManagerWindow& manager, const char* path);

}  // namespace zavtor

// The main window's WM_COMMAND table (tray menu commands and buttons) and its
// WM_NOTIFY handling (selection coupling between the two lists).
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;
class DeviceWorker;

// Tray menu commands, which arrive as WM_COMMAND like the buttons.
enum MenuCommand : int {
  kCheckForUpgradeCommand = 1000,
  kShowHideCommand = 1001,
  kExitCommand = 1002,
  kAlwaysOnTopCommand = 1004,
};

void OnCommand(ManagerWindow& manager, WPARAM wParam);
LRESULT OnNotify(ManagerWindow& manager, WPARAM wParam, LPARAM lParam);

// The worker of the selected device-list row (device or user row), or
// nullptr when no row is selected or the row has none.
DeviceWorker* SelectedDevice(const ManagerWindow& manager);

}  // namespace zavtor

// The Manager's icon in the notification area, its clicks and its menu.
// Everything here runs on the main thread.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Adds the icon (resource 101) with the tip and `callbackMessage`. A failure
// is not reported: the Manager runs on without an icon.
void AddTrayIcon(ManagerWindow& manager, UINT callbackMessage);
void RemoveTrayIcon(ManagerWindow& manager);

// The registered "TaskbarCreated" message: once the task bar is made anew
// (Explorer restarted), every icon must be added again. 0 when it could not
// be registered.
UINT TaskbarCreatedMessage();

// The tray icon's callback (lParam the mouse message).
void OnTrayNotify(ManagerWindow& manager, LPARAM mouseMessage);

// The tray menu for the window's state now; the caller destroys it.
// MakeTrayMenu gives the menu bar with its one popup.
HMENU MakeTrayMenu(const ManagerWindow& manager);
void ShowTrayMenu(ManagerWindow& manager);

// Hides a visible window; brings a hidden one to the front, shown and restored.
void ToggleShown(HWND window);
// Makes a topmost window non-topmost and the other way round, in place.
void ToggleTopmost(HWND window);

}  // namespace zavtor

/*
 * Puts the Manager's icon in the notification area and turns its clicks into showing, hiding or a
 * menu. AddTrayIcon fills the record kept in the manager, and RemoveTrayIcon deletes the icon with
 * that same record. OnTrayNotify asks ActionForTrayClick what a click means. ShowTrayMenu builds a
 * fresh menu from PlanTrayMenu each time, tracks it and destroys it.
 */
#include "server/ui/tray_icon.h"

#include <shellapi.h>

#include "server/ui/main_window.h"
#include "server/ui/resource_ids.h"
#include "server/ui/tray_rules.h"

namespace zavtor {

namespace {

// The record in its version-2 form: 488 bytes in a 32-bit process, the same
// fields with 64-bit handles in a 64-bit one.
constexpr DWORD kTrayRecordSize = NOTIFYICONDATAA_V2_SIZE;
#ifndef _WIN64
static_assert(NOTIFYICONDATAA_V2_SIZE == 488, "notification icon record");
#endif

void FillRecord(NOTIFYICONDATAA& record, HWND window) {
  ZeroMemory(&record, sizeof record);
  // cbSize is the version-2 size, not sizeof the struct, so the shell reads only the version-2
  // fields. A non-zero cbSize also tells RemoveTrayIcon that the record was filled.
  record.cbSize = kTrayRecordSize;
  record.hWnd = window;
  record.uID = kTrayIconId;
}

bool AppendItem(HMENU popup, const TrayMenuItem& item) {
  // A null text makes a separator, and every separator shares the one identifier kSeparatorItem.
  if (!item.text) return AppendMenuA(popup, MF_SEPARATOR, kSeparatorItem, nullptr) != FALSE;
  UINT flags = MF_STRING;
  if (item.checked) flags |= MF_CHECKED;
  if (item.greyed) flags |= MF_GRAYED;
  return AppendMenuA(popup, flags, UINT_PTR(item.id), item.text) != FALSE;
}

}  // namespace

void AddTrayIcon(ManagerWindow& manager, UINT callbackMessage) {
  NOTIFYICONDATAA& record = manager.trayIcon;
  FillRecord(record, manager.window);
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = callbackMessage;
  record.hIcon = static_cast<HICON>(LoadImageA(manager.instance, MAKEINTRESOURCEA(IDI_MANAGER),
                                               IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  lstrcpynA(record.szTip, kTrayTip, sizeof record.szTip);
  Shell_NotifyIconA(NIM_ADD, &record);
  // The shell keeps its own copy of the icon.
  if (record.hIcon) DestroyIcon(record.hIcon);
  // Cleared so the kept record holds no destroyed handle.
  record.hIcon = nullptr;
}

void RemoveTrayIcon(ManagerWindow& manager) {
  NOTIFYICONDATAA& record = manager.trayIcon;
  if (record.cbSize == 0) return;  // never added
  // With no flags, NIM_DELETE finds the icon by its window and identifier alone.
  record.uFlags = 0;
  Shell_NotifyIconA(NIM_DELETE, &record);
}

UINT TaskbarCreatedMessage() { return RegisterWindowMessageA(kTaskbarCreatedMessage); }

void OnTrayNotify(ManagerWindow& manager, LPARAM mouseMessage) {
  switch (ActionForTrayClick(manager.promptOpen, uint32_t(mouseMessage))) {
    case TrayAction::kToggleShown:
      ToggleShown(manager.window);
      return;
    case TrayAction::kShowMenu:
      ShowTrayMenu(manager);
      return;
    case TrayAction::kNothing:
      return;
  }
}

HMENU MakeTrayMenu(const ManagerWindow& manager) {
  TrayMenuItem items[kTrayMenuItems];
  const bool topmost = (GetWindowLongPtrA(manager.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  PlanTrayMenu(topmost, IsWindowVisible(manager.window) != FALSE, manager.checkInProgress, items);
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  bool made = bar && popup;
  // made turns false at the first failed append, and the && skips every append after it.
  for (const TrayMenuItem& item : items) made = made && AppendItem(popup, item);
  made = made && AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), kTrayMenuTitle);
  if (made) return bar;
  // The popup belongs to the bar only once appended.
  if (popup && (!bar || GetSubMenu(bar, 0) != popup)) DestroyMenu(popup);
  if (bar) DestroyMenu(bar);
  return nullptr;
}

void ShowTrayMenu(ManagerWindow& manager) {
  if (manager.promptOpen) return;
  HMENU bar = MakeTrayMenu(manager);
  if (!bar) return;
  POINT cursor = {};
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  SetForegroundWindow(manager.window);
  // Without TPM_RETURNCMD, a chosen command reaches the window as WM_COMMAND, so the bar can be
  // destroyed as soon as tracking returns.
  TrackPopupMenu(GetSubMenu(bar, 0), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, cursor.x,
                 cursor.y, 0, manager.window, nullptr);
  DestroyMenu(bar);
}

void ToggleShown(HWND window) {
  if (IsWindowVisible(window)) {
    ShowWindow(window, SW_HIDE);
    return;
  }
  SetForegroundWindow(window);
  ShowWindow(window, SW_SHOW);
  // SW_RESTORE after SW_SHOW brings a minimized window back to its normal size.
  ShowWindow(window, SW_RESTORE);
}

void ToggleTopmost(HWND window) {
  const bool topmost = (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  // Choosing HWND_NOTOPMOST or HWND_TOPMOST flips the style, and SWP_NOACTIVATE leaves the focus
  // where it is.
  SetWindowPos(window, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace zavtor

#include "server/ui/main_window.h"

#include <dbt.h>
// The HID header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <initializer_list>

#include "server/engine/worker_messages.h"
#include "server/settings/settings_store.h"
#include "server/ui/command_line.h"
#include "server/ui/hand_over.h"
#include "server/ui/manager_messages.h"

namespace zavtor {

namespace {

constexpr UINT_PTR kUpkeepTimer = 0;
constexpr UINT kUpkeepPeriodMs = 5000;
constexpr LONG kMinTrackWidth = 540;
constexpr LONG kMinTrackHeight = 300;

ManagerWindow* RecordOf(HWND window) {
  return reinterpret_cast<ManagerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Mounts come and go as HID device interfaces; the window hears of them
// through WM_DEVICECHANGE.
bool RegisterForHidNotifications(ManagerWindow& manager) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  manager.deviceNotify =
      RegisterDeviceNotificationA(manager.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return manager.deviceNotify != nullptr;
}

void UnregisterHidNotifications(ManagerWindow& manager) {
  if (manager.deviceNotify) UnregisterDeviceNotification(manager.deviceNotify);
  manager.deviceNotify = nullptr;
}

void RecordClientSize(ManagerWindow& manager) {
  RECT client = {};
  GetClientRect(manager.window, &client);
  manager.clientWidth = client.right - client.left;
  manager.clientHeight = client.bottom - client.top;
}

// The creation steps; -1 makes the window's creation fail.
LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* manager = static_cast<ManagerWindow*>(create->lpCreateParams);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(manager));
  manager->window = window;
  BuildFrameKeyTable(manager->frameKeys, FramePartyKind::kManager);
  RecordClientSize(*manager);
  if (!SetTimer(window, kUpkeepTimer, kUpkeepPeriodMs, nullptr)) return -1;
  // Missing maps simply start empty.
  LoadDeviceMap(manager->devmap);
  LoadClientMap(manager->climap);
  manager->mapsLoaded = true;
  AddPresentMounts(*manager);
  PublishDeviceList(*manager);
  if (!RegisterForHidNotifications(*manager)) return -1;
  // Client programs that were already running learn of this Manager once the
  // message loop runs.
  PostMessageA(window, WM_FIND_CLIENTS, 0, 0);
  return 0;
}

// The destruction steps. They also run when creation failed part way.
void OnDestroy(ManagerWindow& manager) {
  KillTimer(manager.window, kUpkeepTimer);
  // Every worker has stopped and saved its mount's settings before the maps
  // are saved and the entry closes the shared blocks.
  RemoveAllDevices(manager);
  // Maps that were never loaded would be saved empty, which erases them.
  if (manager.mapsLoaded) {
    SaveDeviceMap(manager.devmap);
    SaveClientMap(manager.climap);
  }
  UnregisterHidNotifications(manager);
  manager.upgradeQuestion.Destroy();
  manager.noNewerVersion.Destroy();
  manager.powerSupply.Destroy();
}

void OnSize(ManagerWindow& manager, WPARAM kind, LPARAM size) {
  // Minimised, the Manager lives on in the notification area only.
  if (kind == SIZE_MINIMIZED) {
    ShowWindow(manager.window, SW_HIDE);
    return;
  }
  manager.clientWidth = LOWORD(size);
  manager.clientHeight = HIWORD(size);
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
}

void OnGetMinMaxInfo(LPARAM info) {
  auto* limits = reinterpret_cast<MINMAXINFO*>(info);
  limits->ptMinTrackSize.x = kMinTrackWidth;
  limits->ptMinTrackSize.y = kMinTrackHeight;
}

// The update worker's result. The dialogs that put it to the user are not
// built yet, so a ready download is only let go of.
void OnUpdateResult(ManagerWindow& manager, char* path) {
  manager.checkInProgress = false;
  ReleasePostedText(path);
}

// The user's answer to an update dialog. On "yes" this Manager hands over to
// the downloaded program and ends; that program waits for it to end.
void OnUpdateAnswer(ManagerWindow& manager, bool yes, char* path) {
  manager.checkInProgress = false;
  manager.promptOpen = false;
  if (path && !yes) DeleteFileA(path);
  if (path && yes && StartHandOver(path, kCloneToKey)) DestroyWindow(manager.window);
  ReleasePostedText(path);
}

// The three messages that carry a posted text own it even when the record is
// missing, so the text is released on every path.
bool ReleasesPostedText(UINT message) {
  return message == WM_REPAIR_DONE || message == WM_UPDATE_RESULT || message == WM_UPDATE_ANSWER;
}

LRESULT Dispatch(ManagerWindow& manager, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      OnDestroy(manager);
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      OnSize(manager, wParam, lParam);
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(lParam);
      return 0;
    case WM_DEVICECHANGE:
      return TRUE;
    case WM_REPAIR_DONE:
      ReleasePostedText(reinterpret_cast<char*>(lParam));
      return 0;
    case WM_UPDATE_RESULT:
      OnUpdateResult(manager, reinterpret_cast<char*>(lParam));
      return 0;
    case WM_UPDATE_ANSWER:
      OnUpdateAnswer(manager, wParam == 1, reinterpret_cast<char*>(lParam));
      return 0;
    case WM_DEVICE_OPENED:
      OnWorkerNotice(manager, wParam != 0, lParam);
      return 0;
    case WM_CLIENT_ACTIVITY:
      OnClientActivity(manager, reinterpret_cast<HWND>(wParam), lParam);
      return 0;
    case WM_FIND_CLIENTS:
    case WM_SPLITTER_DRAG:
    case WM_TRAY_NOTIFY:
      // The client connections, the list views and the tray icon that
      // answer these arrive with their own parts.
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

DialogHolder::~DialogHolder() { Destroy(); }

void DialogHolder::Destroy() {
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
}

bool IsManagerDialogMessage(ManagerWindow& manager, MSG& message) {
  for (const DialogHolder* dialog :
       {&manager.upgradeQuestion, &manager.noNewerVersion, &manager.powerSupply}) {
    if (dialog->window() && IsDialogMessageA(dialog->window(), &message)) return true;
  }
  return false;
}

LRESULT CALLBACK ManagerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  ManagerWindow* manager = RecordOf(window);
  if (manager) return Dispatch(*manager, window, message, wParam, lParam);
  // Without the record the private messages are answered without action.
  if (ReleasesPostedText(message)) ReleasePostedText(reinterpret_cast<char*>(lParam));
  if (message == WM_DEVICECHANGE) return TRUE;
  if (message >= WM_FIND_CLIENTS && message <= WM_CLIENT_ACTIVITY) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace zavtor

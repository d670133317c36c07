#include "server/ui/main_window.h"

#include "server/connections/client_connections.h"
#include "server/engine/worker_messages.h"
#include "server/settings/settings_store.h"
#include "server/ui/client_list.h"
#include "server/ui/command_line.h"
#include "server/ui/device_changes.h"
#include "server/ui/device_list.h"
#include "server/ui/device_rows.h"
#include "server/ui/hand_over.h"
#include "server/ui/main_commands.h"
#include "server/ui/main_controls.h"
#include "server/ui/manager_messages.h"
#include "server/ui/power_supply_dialog.h"
#include "server/ui/repair_threads.h"
#include "server/ui/update_hooks.h"
#include "server/ui/upkeep_timer.h"

namespace zavtor {

namespace {

constexpr LONG kMinTrackWidth = 540;
constexpr LONG kMinTrackHeight = 300;

ManagerWindow* RecordOf(HWND window) {
  return reinterpret_cast<ManagerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void RecordClientSize(ManagerWindow& manager) {
  RECT client = {};
  GetClientRect(manager.window, &client);
  manager.clientWidth = client.right - client.left;
  manager.clientHeight = client.bottom - client.top;
}

// The lists and the buttons; false when one of them cannot be made.
bool CreateControls(ManagerWindow& manager) {
  RECT client = {};
  GetClientRect(manager.window, &client);
  if (!CreateDeviceList(manager, client) || !CreateClientList(manager, client) ||
      !CreateButtons(manager, client))
    return false;
  ApplyControlFont(manager);
  return true;
}

// The creation steps; -1 makes the window's creation fail.
LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* manager = static_cast<ManagerWindow*>(create->lpCreateParams);
  if (!manager) return -1;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(manager));
  manager->window = window;
  BuildFrameKeyTable(manager->frameKeys, FramePartyKind::kManager);
  RecordClientSize(*manager);
  if (!SetTimer(window, kUpkeepTimerId, kUpkeepPeriodMs, nullptr)) return -1;
  // Missing maps simply start empty.
  LoadDeviceMap(manager->devmap);
  LoadClientMap(manager->climap);
  if (!CreateControls(*manager)) return -1;
  if (!RegisterForDeviceChanges(*manager)) return -1;
  // From here the maps are this run's to save. A creation that failed
  // before leaves the stored maps as they were, numbers given meanwhile
  // included.
  manager->mapsLoaded = true;
  // Client programs that were already running learn of this Manager once the
  // message loop runs.
  PostMessageA(window, WM_FIND_CLIENTS, 0, 0);
  // The tray icon comes with its own part. Without the update worker or
  // one of the notes the Manager still runs.
  StartUpdateParts(*manager);
  CreatePowerSupplyDialog(*manager);
  return 0;
}

// The destruction steps. They also run when creation failed part way.
void OnDestroy(ManagerWindow& manager) {
  StopUpdateParts(manager);
  KillTimer(manager.window, kUpkeepTimerId);
  RecordAllClients(manager);
  // Maps of a creation that failed are not saved: it may not even have
  // loaded them, and an empty map saved erases the stored one.
  if (manager.mapsLoaded) {
    SaveDeviceMap(manager.devmap);
    SaveClientMap(manager.climap);
  }
  EndAllRepairs(manager);
  // Every worker stops and saves its mount's settings before the entry
  // closes the shared blocks.
  EmptyDeviceList(manager);
  EmptyClientList(manager);
  UnregisterDeviceChanges(manager);
  manager.upgradeQuestion.Destroy();
  manager.noNewerVersion.Destroy();
  manager.powerSupply.Destroy();
  ReleaseControlFont(manager);
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
}

void OnGetMinMaxInfo(LPARAM info) {
  auto* limits = reinterpret_cast<MINMAXINFO*>(info);
  if (!limits) return;
  limits->ptMinTrackSize.x = kMinTrackWidth;
  limits->ptMinTrackSize.y = kMinTrackHeight;
}

// The manager's own private notices, 0x0502 .. 0x0509.
LRESULT OnPrivateMessage(ManagerWindow& manager, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_FIND_CLIENTS:
      FindClients(manager);
      break;
    case WM_SPLITTER_DRAG:
      OnSplitterDrag(manager, wParam);
      break;
    case WM_DEVICE_OPENED:
      OnWorkerNotice(manager, wParam != 0, lParam);
      break;
    case WM_REPAIR_DONE:
      OnRepairDone(manager, lParam);
      break;
    case WM_UPDATE_RESULT:
      OnUpdateResult(manager, wParam, lParam);
      break;
    case WM_UPDATE_ANSWER:
      OnUpdateAnswer(manager, wParam, lParam);
      break;
    default:
      // The tray icon (0x0505) and the activity marker (0x0509) come with
      // their own parts.
      break;
  }
  return 0;
}

bool IsPrivateMessage(UINT message) {
  return message >= WM_FIND_CLIENTS && message <= WM_CLIENT_ACTIVITY;
}

LRESULT Dispatch(ManagerWindow& manager, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsPrivateMessage(message)) return OnPrivateMessage(manager, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      OnDestroy(manager);
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      LayoutControls(manager, wParam, lParam);
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    // The system asks for these on the window's own thread, and the buttons
    // draw on it too. Sent from another thread or process, their pointer
    // would lead into memory this process never handed out: not read.
    case WM_GETMINMAXINFO:
      if (!InSendMessage()) OnGetMinMaxInfo(lParam);
      return 0;
    case WM_DRAWITEM:
      if (!InSendMessage() && lParam)
        DrawControl(manager, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COPYDATA:
      return OnClientFrame(manager, reinterpret_cast<HWND>(wParam),
                           reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_NOTIFY:
      return OnNotify(manager, wParam, lParam);
    case WM_COMMAND:
      OnCommand(manager, wParam);
      return 0;
    case WM_TIMER:
      OnTimer(manager, wParam);
      return 0;
    case WM_DEVICECHANGE:
      return OnDeviceChange(manager, wParam, lParam);
    default:
      break;
  }
  if (manager.virtualMountsChanged && message == manager.virtualMountsChanged) {
    OnVirtualMountsChanged(manager);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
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

bool PostOwnedText(ManagerWindow& manager, UINT message, WPARAM wParam, PostedKind kind,
                   const std::string& text) {
  const uint32_t cookie = manager.postedItems.Put(kind, text);
  if (!cookie) return false;
  if (PostMessageA(manager.window, message, wParam, LPARAM(cookie))) return true;
  manager.postedItems.Drop(cookie);
  return false;
}

LRESULT CALLBACK ManagerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  ManagerWindow* manager = RecordOf(window);
  if (manager) return Dispatch(*manager, window, message, wParam, lParam);
  // Without the record the Manager's own messages are answered without action.
  if (message == WM_DEVICECHANGE || message == WM_COPYDATA) return TRUE;
  if (IsPrivateMessage(message)) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace zavtor

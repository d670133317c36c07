#include "server/ui/main_commands.h"

#include <commctrl.h>

#include <cstdio>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/connections/client_connections.h"
#include "server/engine/device_worker.h"
#include "server/ui/client_list.h"
#include "server/ui/device_list.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"
#include "server/ui/tray_icon.h"
#include "server/ui/list_drawing.h"
#include "server/ui/update_hooks.h"
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

// A worker busy with its mount answers within a few transfers; the window
// does not wait longer than this for a button's move.
constexpr UINT kMoveRequestTimeoutMs = 2000;
constexpr float kArrowStep = 10.0f;

// A move of the selected mount: the text goes into the device window's own
// request area, and the request names the device window itself.
void MoveSelected(const ManagerWindow& manager, DeviceRequest request, float x, float y) {
  DeviceWorker* worker = SelectedDevice(manager);
  if (!worker || !worker->window()) return;
  char text[kMailboxAreaSize] = {};
  std::snprintf(text, sizeof text, "x=%f&y=%f", double(x), double(y));
  const HWND device = worker->window();
  if (!MailboxTable::writeRequest(WindowKey(device), reinterpret_cast<const uint8_t*>(text)))
    return;
  DWORD_PTR answer = 0;
  SendWorkerRequest(device, request, reinterpret_cast<LPARAM>(device), kMoveRequestTimeoutMs,
                    &answer);
}

void OnButton(ManagerWindow& manager, int id) {
  switch (id) {
    case kUseDeviceButtonId:
      UseOrStopDevice(manager);
      UpdateButtons(manager);
      return;
    case kRemoveProgramButtonId:
      RemoveUserProgram(manager);
      return;
    case kLeftButtonId:
      MoveSelected(manager, kRequestMoveRelative, kArrowStep, 0);
      return;
    case kRightButtonId:
      MoveSelected(manager, kRequestMoveRelative, -kArrowStep, 0);
      return;
    case kUpButtonId:
      MoveSelected(manager, kRequestMoveRelative, 0, -kArrowStep);
      return;
    case kDownButtonId:
      MoveSelected(manager, kRequestMoveRelative, 0, kArrowStep);
      return;
    case kHomeButtonId:
      MoveSelected(manager, kRequestMoveAbsolute, 0, 0);
      return;
    default:
      return;  // the splitter grip and anything else
  }
}

// A click in one list, while both have a selected row and the device list's
// is a user row, leaves the selection in the clicked list only.
void CoupleSelections(ManagerWindow& manager, int fromList) {
  const size_t device = SelectedDeviceRow(manager);
  const size_t client = SelectedClientRow(manager);
  if (device >= manager.deviceRows.size() || client >= manager.clientRows.size()) return;
  if (manager.deviceRows[device]->inUse == 0) return;
  HWND other = fromList == kDeviceListId ? manager.clientList : manager.deviceList;
  LVITEMA item = {};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  SendMessageA(other, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

void OnCommand(ManagerWindow& manager, WPARAM wParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case kCheckForUpgradeCommand:
      RequestUpdateCheck(manager);
      return;
    case kShowHideCommand:
      ToggleShown(manager.window);
      return;
    case kExitCommand:
      PostMessageA(manager.window, WM_CLOSE, 0, 0);
      return;
    case kAlwaysOnTopCommand:
      ToggleTopmost(manager.window);
      return;
    case kSeparatorItem:
      return;  // the menu's separators
    default:
      OnButton(manager, id);
      return;
  }
}

LRESULT OnNotify(ManagerWindow& manager, WPARAM wParam, LPARAM lParam) {
  // The lists send their notices from this thread. A notice sent from
  // another thread or process would carry a pointer into someone else's
  // memory, and is not read.
  if (InSendMessage() || !lParam) return 0;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  const int id = int(LOWORD(wParam));
  const HWND expected = id == kDeviceListId ? manager.deviceList
                        : id == kClientListId ? manager.clientList
                                              : nullptr;
  if (!expected || header->hwndFrom != expected) return 0;
  if (header->code == NM_CUSTOMDRAW)
    return OnListCustomDraw(manager, id, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
  if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
    CoupleSelections(manager, id);
    UpdateButtons(manager);
  }
  return 0;
}

DeviceWorker* SelectedDevice(const ManagerWindow& manager) {
  const size_t index = SelectedDeviceRow(manager);
  return index < manager.deviceRows.size() ? manager.deviceRows[index]->device : nullptr;
}

}  // namespace zavtor

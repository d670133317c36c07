/*
 * Creates, lays out, enables and draws the main window's buttons, and handles the splitter between
 * the two lists. The seven buttons come from one table, and each handle is stored in
 * manager.buttons at its id minus kFirstButtonId, which ButtonWindow reads back. The arrow buttons
 * and the grip are subclassed, with the class procedure kept in their user-data slot. The grip
 * sends WM_SPLITTER_DRAG phase 0 on press and phase 1 while dragged, and OnSplitterDrag resizes
 * both lists from manager.splitterAnchor. UpdateButtons turns the two lists' selections into a
 * plan and applies only the changes.
 */
#include "server/ui/main_controls.h"

#include <commctrl.h>

#include "server/ui/button_rules.h"
#include "server/ui/client_list.h"
#include "server/ui/device_list.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_messages.h"
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

// Every button starts disabled; UpdateButtons or SetArrowButtons enables it.
constexpr DWORD kPushStyle = WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON | BS_FLAT;
constexpr DWORD kArrowStyle = WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW | BS_FLAT;

struct ButtonInfo {
  int id;
  const char* text;
  bool arrow;
};

constexpr ButtonInfo kButtons[kButtonCount] = {
    {kUseDeviceButtonId, kUseDeviceText, false},
    {kRemoveProgramButtonId, "Remove User Program", false},
    {kLeftButtonId, "Left", true},
    {kRightButtonId, "Right", true},
    {kUpButtonId, "UP", true},
    {kDownButtonId, "Down", true},
    {kHomeButtonId, "Home", true},
};

ClientRect AreaOf(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// The button class's own procedure is kept in the subclassed control's
// user-data slot.
WNDPROC OriginalProc(HWND control) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

void Subclass(HWND control, WNDPROC procedure) {
  const LONG_PTR original =
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  // When the replacement fails, the stored value is zero, and the procedures below then fall back
  // to DefWindowProcA.
  SetWindowLongPtrA(control, GWLP_USERDATA, original);
}

// Fast repeated clicks arrive as a double click every other time; each is
// made a press of its own so that every click moves the head.
LRESULT CALLBACK ArrowButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = OriginalProc(button);
  if (!original) return DefWindowProcA(button, message, wParam, lParam);
  // The down message is sent back through this procedure, so the class procedure sees an ordinary
  // press.
  if (message == WM_LBUTTONDBLCLK) return SendMessageA(button, WM_LBUTTONDOWN, wParam, lParam);
  return CallWindowProcA(original, button, message, wParam, lParam);
}

LRESULT CALLBACK SplitterGripProc(HWND grip, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = OriginalProc(grip);
  if (!original) return DefWindowProcA(grip, message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDBLCLK:
      return SendMessageA(grip, WM_LBUTTONDOWN, wParam, lParam);
    case WM_LBUTTONDOWN:
      // Phase 0: the parent records the cursor as the drag's anchor before the capture starts.
      SendMessageA(GetParent(grip), WM_SPLITTER_DRAG, 0, 0);
      // The button class takes the mouse capture here.
      return CallWindowProcA(original, grip, message, wParam, lParam);
    case WM_MOUSEMOVE:
      // Never passed on: the button would draw itself pressed and released
      // as the cursor leaves and enters it.
      if (wParam == MK_LBUTTON && GetCapture() == grip)
        SendMessageA(GetParent(grip), WM_SPLITTER_DRAG, 1, 0);
      return 0;
    default:
      return CallWindowProcA(original, grip, message, wParam, lParam);
  }
}

void Apply(HWND control, ButtonChange change) {
  // A null control, from a failed creation or an id out of range, is ignored, as is kKeep.
  if (!control || change == ButtonChange::kKeep) return;
  const bool enable = change == ButtonChange::kEnable;
  // Only a button whose state differs is touched, so nothing flickers.
  if (bool(IsWindowEnabled(control)) != enable) EnableWindow(control, enable);
}

void ApplyText(HWND control, const char* text) {
  if (!control || !text) return;
  char current[64] = {};
  // Text beyond 63 characters is cut from `current`; a longer label would then always compare as
  // different and be set again.
  GetWindowTextA(control, current, sizeof current);
  if (lstrcmpA(current, text) != 0) SetWindowTextA(control, text);
}

RECT ChildRect(HWND parent, HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  // The two points of the rect go from screen to the parent's client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void MoveTo(HWND control, const Box& box) {
  if (control) MoveWindow(control, box.x, box.y, box.width, box.height, TRUE);
}

int ClientWidthOf(HWND control) {
  RECT inside = {};
  GetClientRect(control, &inside);
  return inside.right - inside.left;
}

// The sign on each owner-drawn button until the drawn arrows come.
const char* SignOf(int id) {
  switch (id) {
    case kLeftButtonId: return "<";
    case kRightButtonId: return ">";
    case kUpButtonId: return "^";
    case kDownButtonId: return "v";
    case kHomeButtonId: return "H";
    default: return "";
  }
}

}  // namespace

bool CreateButtons(ManagerWindow& manager, const RECT& client) {
  for (const ButtonInfo& info : kButtons) {
    const Box box = ButtonBox(info.id, AreaOf(client));
    HWND button = CreateWindowExA(0, "Button", info.text, info.arrow ? kArrowStyle : kPushStyle,
                                  box.x, box.y, box.width, box.height, manager.window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(info.id)),
                                  manager.instance, nullptr);
    // Buttons created before a failure stay in manager.buttons.
    if (!button) return false;
    manager.buttons[info.id - kFirstButtonId] = button;
    if (info.arrow) Subclass(button, ArrowButtonProc);
  }
  return true;
}

void SubclassSplitterGrip(HWND grip) { Subclass(grip, SplitterGripProc); }

void ApplyControlFont(ManagerWindow& manager) {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof(metrics);
  // The font is created once from the message font; a later call reuses it.
  if (!manager.controlFont &&
      SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    manager.controlFont = CreateFontIndirectA(&metrics.lfMessageFont);
  HFONT font = manager.controlFont ? manager.controlFont
                                   : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (HWND control : manager.buttons)
    if (control) SendMessageA(control, WM_SETFONT, WPARAM(font), FALSE);
  for (HWND control : {manager.deviceList, manager.clientList, manager.splitterGrip})
    if (control) SendMessageA(control, WM_SETFONT, WPARAM(font), FALSE);
}

void ReleaseControlFont(ManagerWindow& manager) {
  if (manager.controlFont) DeleteObject(manager.controlFont);
  manager.controlFont = nullptr;
}

void LayoutControls(ManagerWindow& manager, WPARAM kind, LPARAM size) {
  // Minimised, the Manager lives on in the notification area only.
  if (kind == SIZE_MINIMIZED) {
    ShowWindow(manager.window, SW_HIDE);
    return;
  }
  manager.clientWidth = LOWORD(size);
  manager.clientHeight = HIWORD(size);
  RECT client = {};
  GetClientRect(manager.window, &client);
  const ClientRect area = AreaOf(client);
  // An id outside the range yields a null window, which MoveTo skips.
  for (int id = kFirstButtonId; id <= kLastButtonId; ++id)
    MoveTo(ButtonWindow(manager, id), ButtonBox(id, area));
  MoveTo(manager.deviceList, DeviceListBox(area));
  MoveTo(manager.splitterGrip, SplitterGripBox(area));
  MoveTo(manager.clientList, ClientListBox(area));
  // The columns share the lists' inner width, so neither list needs a
  // horizontal scroll bar.
  if (manager.deviceList) SizeDeviceColumns(manager.deviceList, ClientWidthOf(manager.deviceList));
  if (manager.clientList) SizeClientColumns(manager.clientList, ClientWidthOf(manager.clientList));
}

void OnSplitterDrag(ManagerWindow& manager, WPARAM phase) {
  POINT cursor = {};
  if (!GetCursorPos(&cursor)) return;
  if (phase == 0) {
    manager.splitterAnchor = cursor;
    return;
  }
  // Phase 1 needs all three controls; any other phase is ignored.
  if (phase != 1 || !manager.deviceList || !manager.clientList || !manager.splitterGrip) return;
  // The distance is measured from the anchor, which is the press point or the last step taken.
  const int dy = cursor.y - manager.splitterAnchor.y;
  const RECT upper = ChildRect(manager.window, manager.deviceList);
  const RECT lower = ChildRect(manager.window, manager.clientList);
  const RECT grip = ChildRect(manager.window, manager.splitterGrip);
  // A refused step keeps the anchor, so the next one is measured from the
  // last position taken.
  if (!SplitterMoveAllowed(upper.bottom - upper.top, lower.bottom - lower.top, dy)) return;
  manager.splitterAnchor = cursor;
  MoveTo(manager.splitterGrip, {grip.left, grip.top + dy, grip.right - grip.left,
                                grip.bottom - grip.top});
  // The upper list grows by dy, and the lower one moves down and shrinks by dy, so their total
  // height stays the same; for example, with dy = 5, heights 200 and 150 become 205 and 145.
  MoveTo(manager.deviceList, {upper.left, upper.top, upper.right - upper.left,
                              upper.bottom - upper.top + dy});
  MoveTo(manager.clientList, {lower.left, lower.top + dy, lower.right - lower.left,
                              lower.bottom - lower.top - dy});
  for (HWND control : {manager.splitterGrip, manager.deviceList, manager.clientList})
    InvalidateRect(control, nullptr, TRUE);
  // The parent is repainted too, so the strip the controls left is erased.
  InvalidateRect(manager.window, nullptr, TRUE);
}

void UpdateButtons(ManagerWindow& manager) {
  DeviceSelection device;
  const size_t deviceIndex = SelectedDeviceRow(manager);
  // An index at or past the row count means no selection, and the defaults of the selection are
  // kept.
  if (deviceIndex < manager.deviceRows.size()) {
    const DeviceRow& row = *manager.deviceRows[deviceIndex];
    device = {true, row.device != nullptr, row.inUse != 0};
  }
  ClientSelection client;
  const size_t clientIndex = SelectedClientRow(manager);
  if (clientIndex < manager.clientRows.size()) {
    const ClientRecord& record = *manager.clientRows[clientIndex];
    client = {true, ClientRunning(record), record.deviceNumber};
  }
  const ButtonPlan plan = PlanButtons(device, client);
  if (plan.arrows != ButtonChange::kKeep)
    SetArrowButtons(manager, plan.arrows == ButtonChange::kEnable);
  HWND first = ButtonWindow(manager, kUseDeviceButtonId);
  // The label is set before the enabled state, and each only when it differs.
  ApplyText(first, plan.firstText);
  Apply(first, plan.first);
  Apply(ButtonWindow(manager, kRemoveProgramButtonId), plan.remove);
}

void SetArrowButtons(ManagerWindow& manager, bool enabled) {
  const ButtonChange change = enabled ? ButtonChange::kEnable : ButtonChange::kDisable;
  // Every id from left to home is treated as an arrow button.
  for (int id = kLeftButtonId; id <= kHomeButtonId; ++id) Apply(ButtonWindow(manager, id), change);
}

HWND ButtonWindow(const ManagerWindow& manager, int id) {
  if (id < kFirstButtonId || id > kLastButtonId) return nullptr;
  return manager.buttons[id - kFirstButtonId];
}

void DrawControl(const ManagerWindow& manager, const DRAWITEMSTRUCT& item) {
  const int id = int(item.CtlID);
  const HWND expected = id == kSplitterGripId ? manager.splitterGrip : ButtonWindow(manager, id);
  // Only the owner-drawn children of this window are drawn.
  if (item.CtlType != ODT_BUTTON || !expected || item.hwndItem != expected) return;
  RECT face = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &face, GetSysColorBrush(COLOR_BTNFACE));
  // A pressed control is drawn sunken, and otherwise raised.
  DrawEdge(item.hDC, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // The grip shows only its face and edge.
  if (id == kSplitterGripId) return;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  DrawTextA(item.hDC, SignOf(id), -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace zavtor

// The private messages that reach the Manager's main window. No windows.h:
// the numbers are WM_USER (0x0400) based and written out. The device worker's
// two notices, WM_DEVICE_OPENED (0x0504) and WM_CLIENT_ACTIVITY (0x0509), are
// defined with the worker's other messages in server/engine/worker_messages.h.
//
// Three of them hand something over to the window: a repair's result, the
// update worker's download and a dialog's answer. Any program can post any
// of these, so none carries a pointer: lParam is the cookie of an item the
// sender put into the window's table of posted items (posted_items.h), and a
// cookie the table does not hold is ignored.
#pragma once

namespace zavtor {

// Posted to itself once the window exists: look for client programs that
// were already running.
constexpr unsigned WM_FIND_CLIENTS = 0x0400 + 0x102;
// From the splitter grip: wParam 0 pressed, 1 dragged.
constexpr unsigned WM_SPLITTER_DRAG = 0x0400 + 0x103;
// Tray icon callback.
constexpr unsigned WM_TRAY_NOTIFY = 0x0400 + 0x105;
// A repair thread finished; lParam the cookie of its kRepairDone item, which
// holds the repaired mount's interface path.
constexpr unsigned WM_REPAIR_DONE = 0x0400 + 0x106;
// Update worker result: wParam 1 and lParam the cookie of a kUpdateResult
// item with the downloaded file's path when an upgrade is ready; wParam 0
// and lParam 0 otherwise.
constexpr unsigned WM_UPDATE_RESULT = 0x0400 + 0x107;
// The user's answer from an update dialog: wParam 1 yes, 0 no; lParam the
// cookie of a kUpdateAnswer item with the downloaded file's path, or 0.
constexpr unsigned WM_UPDATE_ANSWER = 0x0400 + 0x108;

}  // namespace zavtor

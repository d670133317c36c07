// The private messages that reach the Manager's main window, and the heap
// texts that three of them carry. No windows.h: the numbers are WM_USER
// (0x0400) based and written out. The device worker's two notices,
// WM_DEVICE_OPENED (0x0504) and WM_CLIENT_ACTIVITY (0x0509), are defined with
// the worker's other messages in server/engine/worker_messages.h.
#pragma once
#include <cstddef>

namespace zavtor {

// Posted to itself once the window exists: look for client programs that
// were already running.
constexpr unsigned WM_FIND_CLIENTS = 0x0400 + 0x102;
// From the splitter grip: wParam 0 pressed, 1 dragged.
constexpr unsigned WM_SPLITTER_DRAG = 0x0400 + 0x103;
// Tray icon callback.
constexpr unsigned WM_TRAY_NOTIFY = 0x0400 + 0x105;
// A repair thread finished; lParam is a posted text with the repaired mount's
// interface path.
constexpr unsigned WM_REPAIR_DONE = 0x0400 + 0x106;
// Update worker result: wParam 1 and lParam a posted text with the downloaded
// file's path when an upgrade is ready; wParam 0 and lParam 0 otherwise.
constexpr unsigned WM_UPDATE_RESULT = 0x0400 + 0x107;
// The user's answer from an update dialog: wParam 1 yes, 0 no; lParam the
// posted path text or 0.
constexpr unsigned WM_UPDATE_ANSWER = 0x0400 + 0x108;

// A text handed to the main window inside a posted message. The sender makes
// it with NewPostedText and releases it itself when the post fails; otherwise
// the window owns it and releases it with ReleasePostedText.
constexpr size_t kPostedTextSize = 260;
// A zeroed kPostedTextSize-byte buffer holding `text`, cut to fit; nullptr
// when no memory is left.
char* NewPostedText(const char* text);
void ReleasePostedText(char* text);

}  // namespace zavtor

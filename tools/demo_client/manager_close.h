// Ends a running Manager as a user does: close its window, then answer its
// close dialog with "Close completely" and "OK". Used by the demonstration
// and by tests that start a Manager.
#pragma once
#include <windows.h>

namespace zavtor {

// Posts WM_CLOSE to `window` (a Manager main window) and answers the close
// dialog that its process then shows, for up to `waitMs`. False when no such
// dialog appeared in time. Whether the Manager then ends is the caller's to
// wait for.
bool CloseManagerCompletely(HWND window, DWORD waitMs = 10000);

}  // namespace zavtor

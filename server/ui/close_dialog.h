// The close dialog: closing the main window asks whether to end the Manager
// or only hide it in the tray. Runs on the main thread.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Shows dialog 102 modally over `owner`. 1 when ended by "OK", with
// `closeCompletely` true exactly when "Close completely" was checked; 0 when
// ended through its close box (`closeCompletely` untouched).
INT_PTR AskCloseMode(HWND owner, bool& closeCompletely);

// WM_CLOSE of the main window: asks, then ends the Manager, hides the window
// or leaves everything as it was.
void OnCloseRequest(ManagerWindow& manager);

}  // namespace zavtor

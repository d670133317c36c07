// The Manager's process entry: the start mode chosen from the command line,
// the single-instance checks, the shared blocks, the hidden main window with
// its message loop, and the teardown in reverse order.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Runs the Manager for the command-line tail; returns the process exit code.
int RunManager(HINSTANCE instance, const char* tail);

// Registers the main window class, creates the hidden main window, sets the
// ready event once it exists and runs the message loop until WM_QUIT; returns
// the quit code (0 when the window could not be made). Outside post-update
// mode it returns 0 at once when a Manager window is already there.
int RunMainWindow(ManagerWindow& manager, HINSTANCE instance, bool postUpdate);

}  // namespace zavtor

// The main window's side of the self-update: it starts the update worker and
// the two update dialogs when the window is created, wakes the worker for
// command 1000, shows the worker's result (0x0507), acts on the user's answer
// (0x0508: delete the download, or hand over to it and end), and stops the
// worker when the window goes.
//
// Both messages carry the cookie of an item in the window's table of posted
// items, the "nothing newer" result and the note's answer too (with an empty
// path): a message whose cookie this window did not hand out is ignored.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Creation step: the worker and dialogs 104 and 105, hidden. Either may
// fail (false): the Manager then runs without update checks, or ends a
// check it cannot show as if the user had said "No".
bool StartUpdateParts(ManagerWindow& manager);
// Command 1000. Ignored while a check runs or its result is shown, or when
// there is no worker.
void RequestUpdateCheck(ManagerWindow& manager);
void OnUpdateResult(ManagerWindow& manager, WPARAM ready, LPARAM cookie);
void OnUpdateAnswer(ManagerWindow& manager, WPARAM yes, LPARAM cookie);
// Destruction step: the worker ends (a check in progress with it) before the
// window is gone, so no result is posted to a dead window.
void StopUpdateParts(ManagerWindow& manager);

}  // namespace zavtor

// The Manager's icon on one of its dialogs: the dialog's own copy, set on
// that window alone (setting it on the dialog class would change every dialog
// of the process) and destroyed with it, however the dialog ends.
#pragma once
#include <windows.h>

namespace zavtor {

// From WM_INITDIALOG.
void GiveDialogTheManagerIcon(HWND dialog);
// From WM_DESTROY.
void DestroyDialogIcon(HWND dialog);

}  // namespace zavtor

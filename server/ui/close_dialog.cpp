#include "server/ui/close_dialog.h"

#include "server/ui/dialog_icon.h"
#include "server/ui/main_window.h"
#include "server/ui/resource_ids.h"

namespace zavtor {

namespace {

// The choice the dialog shows and returns; cleared before each showing.
bool closeCompletelyChoice = false;
// Set while the dialog is up.
bool closeDialogOpen = false;

void OnInitDialog(HWND dialog) {
  GiveDialogTheManagerIcon(dialog);
  CheckDlgButton(dialog, IDC_MINIMIZE_TO_TRAY, closeCompletelyChoice ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, IDC_CLOSE_COMPLETELY, closeCompletelyChoice ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR CALLBACK CloseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        closeCompletelyChoice = IsDlgButtonChecked(dialog, IDC_CLOSE_COMPLETELY) == BST_CHECKED;
        EndDialog(dialog, 1);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);  // the close box (and Escape)
      }
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_DESTROY:
      DestroyDialogIcon(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR AskCloseMode(HWND owner, bool& closeCompletely) {
  closeCompletelyChoice = closeCompletely;
  // -1 (the dialog could not be made) counts as the close box: nothing happens.
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CLOSE), owner,
                                   CloseDialogProc, 0);
  if (result != 1) return 0;
  closeCompletely = closeCompletelyChoice;
  return 1;
}

void OnCloseRequest(ManagerWindow& manager) {
  // A second WM_CLOSE while the dialog is up (anyone may post one) would
  // stack a second dialog on the first.
  if (closeDialogOpen) return;
  closeDialogOpen = true;
  manager.promptOpen = true;
  bool closeCompletely = false;
  const INT_PTR ended = AskCloseMode(manager.window, closeCompletely);
  manager.promptOpen = false;
  closeDialogOpen = false;
  if (ended == 0) return;
  if (closeCompletely) DestroyWindow(manager.window);
  else ShowWindow(manager.window, SW_HIDE);
}

}  // namespace zavtor

#include "server/ui/power_supply_dialog.h"

#include <shellapi.h>

#include "common/shared_blocks.h"
#include "server/ui/dialog_icon.h"
#include "server/ui/main_window.h"
#include "server/ui/resource_ids.h"

namespace zavtor {

namespace {

// The mount the note is about; the dialog reads it each time it is shown.
char powerSupplyName[16] = "Plug_0";

void OnInitDialog(HWND dialog) {
  GiveDialogTheManagerIcon(dialog);
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

INT_PTR CALLBACK PowerSupplyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog);
      return TRUE;
    case WM_SHOWWINDOW:
      if (wParam) SetDlgItemTextA(dialog, IDC_POWER_SUPPLY_NAME, powerSupplyName);
      return FALSE;
    case WM_COMMAND:
      // A failure to open the page is not reported; the note stays up.
      if (LOWORD(wParam) == IDOK)
        ShellExecuteA(dialog, "open", kPowerSupplyOrderPage, nullptr, nullptr, SW_SHOWNORMAL);
      return TRUE;
    case WM_CLOSE:
      ShowWindow(dialog, SW_HIDE);
      return TRUE;
    case WM_DESTROY:
      DestroyDialogIcon(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool CreatePowerSupplyDialog(ManagerWindow& manager) {
  HWND dialog = CreateDialogParamA(manager.instance, MAKEINTRESOURCEA(IDD_POWER_SUPPLY),
                                   manager.window, PowerSupplyProc, 0);
  if (!dialog) return false;
  ShowWindow(dialog, SW_HIDE);
  manager.powerSupply.Attach(dialog);
  return true;
}

void ShowPowerSupplyNote(ManagerWindow& manager, const char* name) {
  lstrcpynA(powerSupplyName, name, sizeof powerSupplyName);
  if (!PopupFlagBlock::getFlag() || !manager.powerSupply.window()) return;
  HWND dialog = manager.powerSupply.window();
  // Already shown: the name is brought up to date all the same.
  if (IsWindowVisible(dialog)) SetDlgItemTextA(dialog, IDC_POWER_SUPPLY_NAME, powerSupplyName);
  ShowWindow(dialog, SW_SHOW);
}

}  // namespace zavtor

/*
 * Closes a window's process the way a user would: posts WM_CLOSE, then polls every 50 ms for a
 * visible window of the same process that has both close-choice controls. It unticks "minimize to
 * tray", ticks "close completely" and posts an OK click to that window. FindCloseDialog is the
 * EnumWindows callback; it stores the match in a DialogSearch and returns FALSE to end the
 * enumeration.
 */
#include "tools/demo_client/manager_close.h"

#include "server/ui/resource_ids.h"

namespace zavtor {

namespace {

constexpr UINT kAnswerTimeoutMs = 2000;

struct DialogSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindCloseDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  if (!GetDlgItem(window, IDC_CLOSE_COMPLETELY) || !GetDlgItem(window, IDC_MINIMIZE_TO_TRAY))
    return TRUE;
  search->found = window;
  return FALSE;
}

void SetCheck(HWND dialog, int id, WPARAM state) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), BM_SETCHECK, state, 0, SMTO_NORMAL,
                      kAnswerTimeoutMs, &ignored);
}

}  // namespace

bool CloseManagerCompletely(HWND window, DWORD waitMs) {
  DWORD processId = 0;
  if (!GetWindowThreadProcessId(window, &processId)) return false;
  if (!PostMessageA(window, WM_CLOSE, 0, 0)) return false;
  const DWORD start = GetTickCount();
  DialogSearch search = {processId, nullptr};
  while (!search.found) {
    EnumWindows(FindCloseDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps between
    // start and now.
    if (GetTickCount() - start >= waitMs) return false;
    Sleep(50);
  }
  SetCheck(search.found, IDC_MINIMIZE_TO_TRAY, BST_UNCHECKED);
  SetCheck(search.found, IDC_CLOSE_COMPLETELY, BST_CHECKED);
  // Posted rather than sent, so this returns without waiting for the dialog to handle the click.
  return PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK))) != FALSE;
}

}  // namespace zavtor

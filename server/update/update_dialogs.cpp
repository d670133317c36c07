#include "server/update/update_dialogs.h"

#include "server/update/update_dialog_ids.h"

namespace zavtor {

namespace {

// Where the painted system icon sits in the client area.
constexpr int kIconX = 20;
constexpr int kIconY = 20;

struct DialogState {
  bool question = false;       // 104, whose button 1 means "Yes"
  HICON systemIcon = nullptr;  // shared system icon: never destroyed
  UpdateDialogAnswer answer;
};

DialogState* StateOf(HWND dialog) {
  return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The answer is on its way before the dialog hides, so whoever sees it
// hidden knows the answer is queued.
void Answer(HWND dialog, bool yes) {
  DialogState* state = StateOf(dialog);
  if (state && state->answer) state->answer(yes);
  ShowWindow(dialog, SW_HIDE);
}

void Paint(HWND dialog) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  DialogState* state = StateOf(dialog);
  if (dc && state && state->systemIcon) DrawIcon(dc, kIconX, kIconY, state->systemIcon);
  EndPaint(dialog, &paint);
}

INT_PTR CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return TRUE;
    case WM_PAINT:
      Paint(dialog);
      return TRUE;
    case WM_COMMAND:
      // Button 1 is "Yes" (104) or "OK" (105); 2 is "No" and also what the
      // close box and Escape send.
      if (LOWORD(wParam) == 1 || LOWORD(wParam) == 2) {
        DialogState* state = StateOf(dialog);
        Answer(dialog, LOWORD(wParam) == 1 && state && state->question);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      Answer(dialog, false);
      return TRUE;
    case WM_NCDESTROY:
      delete StateOf(dialog);
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND CreateUpdateDialog(HINSTANCE instance, HWND owner, UpdateDialog which, HICON appIcon,
                        UpdateDialogAnswer answer) {
  bool question = which == UpdateDialog::kUpgradeQuestion;
  auto* state = new DialogState;
  state->question = question;
  state->systemIcon = LoadIconA(nullptr, question ? IDI_QUESTION : IDI_INFORMATION);
  state->answer = std::move(answer);
  HWND dialog = CreateDialogParamA(
      instance, MAKEINTRESOURCEA(question ? IDD_UPGRADE_QUESTION : IDD_NO_NEWER_VERSION), owner,
      &UpdateDialogProc, reinterpret_cast<LPARAM>(state));
  if (!dialog) {
    delete state;
    return nullptr;
  }
  // The window's own icon, not the dialog class's: the class is shared by
  // every dialog of the process.
  if (appIcon) {
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));
  }
  ShowWindow(dialog, SW_HIDE);
  return dialog;
}

void ShowUpdateDialog(HWND dialog) {
  if (!dialog) return;
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
}

}  // namespace zavtor

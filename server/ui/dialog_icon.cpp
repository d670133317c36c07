/*
 * Puts the Manager's icon on a dialog and frees that icon when the dialog goes.
 */
#include "server/ui/dialog_icon.h"

#include "server/ui/resource_ids.h"

namespace zavtor {

namespace {

constexpr char kIconProperty[] = "zavtor_dialog_icon";

}  // namespace

void GiveDialogTheManagerIcon(HWND dialog) {
  HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MANAGER), IMAGE_ICON,
                           0, 0, LR_DEFAULTSIZE);
  if (!icon) return;
  SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  // The icon handle is kept as a window property. DestroyDialogIcon finds it there, and
  // RemovePropA hands back null once it is gone.
  SetPropA(dialog, kIconProperty, icon);
}

void DestroyDialogIcon(HWND dialog) {
  HICON icon = static_cast<HICON>(RemovePropA(dialog, kIconProperty));
  if (icon) DestroyIcon(icon);
}

}  // namespace zavtor

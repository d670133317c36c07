// The main window's lists drawn in colour: NM_CUSTOMDRAW of both lists with
// the rules of drawing_rules.h, and the activity marker of a user row, moved
// by each move request of its program (message 0x0509).
#pragma once
#include <windows.h>
#include <commctrl.h>

namespace zavtor {

struct ManagerWindow;

// NM_CUSTOMDRAW from the list with control identifier `listId`.
LRESULT OnListCustomDraw(ManagerWindow& manager, int listId, NMLVCUSTOMDRAW& draw);

// A move request of the client with window `clientWindow`: the last user row
// of that window moves its marker and repaints its cell. Nothing happens for
// a window that uses no mount.
void OnActivityTick(ManagerWindow& manager, WPARAM clientWindow);

}  // namespace zavtor

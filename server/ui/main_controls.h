// The main window's buttons and splitter grip: creation, their subclassed
// mouse handling, the layout on WM_SIZE, the splitter drag, and
// UpdateButtons, which applies the plan of button_rules.h to the buttons.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// The seven buttons along the bottom, created disabled; false when one
// cannot be made.
bool CreateButtons(ManagerWindow& manager, const RECT& client);
// The grip passes presses and drags to its parent as WM_SPLITTER_DRAG.
void SubclassSplitterGrip(HWND grip);
// The font every control of the main window uses; made once per window.
void ApplyControlFont(ManagerWindow& manager);
void ReleaseControlFont(ManagerWindow& manager);

// WM_SIZE: minimising hides the window; otherwise every control moves to
// its place for the new size.
void LayoutControls(ManagerWindow& manager, WPARAM kind, LPARAM size);
// WM_SPLITTER_DRAG: 0 the grip was pressed, 1 it was dragged.
void OnSplitterDrag(ManagerWindow& manager, WPARAM phase);

void UpdateButtons(ManagerWindow& manager);
// Enables or disables the five move buttons together.
void SetArrowButtons(ManagerWindow& manager, bool enabled);
HWND ButtonWindow(const ManagerWindow& manager, int id);

// WM_DRAWITEM for the owner-drawn move buttons and the grip: a plain face
// with a sign on it, until the drawn arrows come.
void DrawControl(const ManagerWindow& manager, const DRAWITEMSTRUCT& item);

}  // namespace zavtor

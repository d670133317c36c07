// What the tray icon does with a click, and what its menu holds at the
// moment it opens. The window applies these. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

// The tray icon's callback message and its identifier in the shell.
constexpr unsigned kTrayIconId = 1;
constexpr char kTrayTip[] = "Zavtor/Vantrel Manager";
// The shell's broadcast after the task bar was made anew (Explorer restarted).
constexpr char kTaskbarCreatedMessage[] = "TaskbarCreated";

// Mouse messages the shell reports in the callback's lParam.
constexpr uint32_t kMouseLeftDown = 0x0201;
constexpr uint32_t kMouseLeftDoubleClick = 0x0203;
constexpr uint32_t kMouseRightDown = 0x0204;

enum class TrayAction { kNothing, kToggleShown, kShowMenu };

// A click on the icon: nothing while a prompt is open; a left press or double
// click shows or hides the window; a right press opens the menu.
TrayAction ActionForTrayClick(bool promptOpen, uint32_t mouseMessage);

// The tray menu's commands, as WM_COMMAND identifiers.
constexpr int kCheckForUpgradeItem = 1000;
constexpr int kShowHideItem = 1001;
constexpr int kExitItem = 1002;
constexpr int kSeparatorItem = 1003;
constexpr int kAlwaysOnTopItem = 1004;

constexpr char kTrayMenuTitle[] = "Tray Menu";

struct TrayMenuItem {
  int id;
  const char* text;  // nullptr: a separator
  bool checked;
  bool greyed;
};

constexpr size_t kTrayMenuItems = 6;

// The menu, top to bottom, for the window's state when it opens.
void PlanTrayMenu(bool topmost, bool visible, bool checkInProgress,
                  TrayMenuItem (&items)[kTrayMenuItems]);

}  // namespace zavtor

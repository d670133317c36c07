#include "server/ui/tray_rules.h"

namespace zavtor {

TrayAction ActionForTrayClick(bool promptOpen, uint32_t mouseMessage) {
  // A modal prompt runs its own loop; a second menu or a hidden owner under
  // it would leave the prompt stranded.
  if (promptOpen) return TrayAction::kNothing;
  switch (mouseMessage) {
    case kMouseLeftDown:
    case kMouseLeftDoubleClick:
      return TrayAction::kToggleShown;
    case kMouseRightDown:
      return TrayAction::kShowMenu;
    default:
      return TrayAction::kNothing;
  }
}

void PlanTrayMenu(bool topmost, bool visible, bool checkInProgress,
                  TrayMenuItem (&items)[kTrayMenuItems]) {
  items[0] = {kAlwaysOnTopItem, "Always on top", topmost, false};
  items[1] = {kShowHideItem, visible ? "Hide" : "Show", false, false};
  items[2] = {kSeparatorItem, nullptr, false, false};
  items[3] = {kCheckForUpgradeItem, "Check for upgrade", false, checkInProgress};
  items[4] = {kSeparatorItem, nullptr, false, false};
  items[5] = {kExitItem, "Exit...", false, false};
}

}  // namespace zavtor

// What a click on the tray icon does, and the tray menu for each state of
// the window.
#include "server/ui/tray_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

// An open prompt suppresses every action. Without one, left down and double click toggle the
// window, right down opens the menu, and every other value (button ups, moves, 0, 0xFFFFFFFF) does
// nothing.
TEST(ActionForTrayClick, EachMouseMessageWithAndWithoutAPromptOpen) {
  const struct {
    bool promptOpen;
    uint32_t mouse;
    TrayAction action;
  } cases[] = {
      {false, kMouseLeftDown, TrayAction::kToggleShown},
      {false, kMouseLeftDoubleClick, TrayAction::kToggleShown},
      {false, kMouseRightDown, TrayAction::kShowMenu},
      {false, 0x0202, TrayAction::kNothing},  // left button up
      {false, 0x0205, TrayAction::kNothing},  // right button up
      {false, 0x0200, TrayAction::kNothing},  // mouse move
      {false, 0, TrayAction::kNothing},
      {false, 0xFFFFFFFFu, TrayAction::kNothing},
      {true, kMouseLeftDown, TrayAction::kNothing},
      {true, kMouseLeftDoubleClick, TrayAction::kNothing},
      {true, kMouseRightDown, TrayAction::kNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ActionForTrayClick(c.promptOpen, c.mouse), c.action)
        << c.promptOpen << " " << std::hex << c.mouse;
}

TEST(PlanTrayMenu, ItemsInOrderWithTheirStatesForEveryWindowState) {
  // The three bits cover all eight window states. For example, bits 5 means topmost and checking
  // while hidden.
  for (int bits = 0; bits < 8; ++bits) {
    const bool topmost = bits & 1, visible = bits & 2, checking = bits & 4;
    // PlanTrayMenu fills exactly kTrayMenuItems entries of the caller's array.
    TrayMenuItem items[kTrayMenuItems];
    PlanTrayMenu(topmost, visible, checking, items);
    const struct {
      int id;
      const char* text;
      bool checked, greyed;
    } expected[kTrayMenuItems] = {
        {1004, "Always on top", topmost, false},
        {1001, visible ? "Hide" : "Show", false, false},
        {1003, nullptr, false, false},
        {1000, "Check for upgrade", false, checking},
        {1003, nullptr, false, false},
        {1002, "Exit...", false, false},
    };
    for (size_t i = 0; i < kTrayMenuItems; ++i) {
      EXPECT_EQ(items[i].id, expected[i].id) << bits << " " << i;
      // Null text marks a separator; nullness is compared first so EXPECT_STREQ only ever sees two
      // real strings.
      EXPECT_EQ(items[i].text == nullptr, expected[i].text == nullptr) << bits << " " << i;
      if (items[i].text && expected[i].text) {
        EXPECT_STREQ(items[i].text, expected[i].text) << bits;
      }
      EXPECT_EQ(items[i].checked, expected[i].checked) << bits << " " << i;
      EXPECT_EQ(items[i].greyed, expected[i].greyed) << bits << " " << i;
    }
  }
}

}  // namespace
}  // namespace zavtor

// Where the main window's controls go, the list columns, and the splitter's
// floors.
#include "server/ui/window_layout.h"

#include <gtest/gtest.h>

#include <array>

namespace zavtor {
namespace {

// Checks each field on its own and tags every failure with the control's name, so a mismatch shows
// which control and which edge moved.
void ExpectBox(const Box& box, const Box& expected, const char* what) {
  EXPECT_EQ(box.x, expected.x) << what;
  EXPECT_EQ(box.y, expected.y) << what;
  EXPECT_EQ(box.width, expected.width) << what;
  EXPECT_EQ(box.height, expected.height) << what;
}

// True only when the box lies wholly within the area and has a positive width and height, so a
// zero-sized box counts as outside. The right and bottom edges may be reached but not crossed.
bool Inside(const Box& box, const ClientRect& area) {
  return box.x >= area.left && box.y >= area.top && box.x + box.width <= area.right &&
         box.y + box.height <= area.bottom && box.width > 0 && box.height > 0;
}

// Half-open intersection test: boxes that only touch do not overlap. For example, the device list
// ends at x 590 and the grip starts at 592, so they are apart.
bool Overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

TEST(WindowLayout, ListsGripAndButtonsForAClientArea) {
  const ClientRect area = {0, 0, 600, 400};
  ExpectBox(DeviceListBox(area), {0, 10, 590, 175}, "device list");  // (400-10)/2-20
  // The grip sits in the strip right of the lists, from 592 to 600. It ends at y 185 (170 + 15),
  // the bottom of the device list.
  ExpectBox(SplitterGripBox(area), {592, 170, 8, 15}, "grip");
  // The client list runs from 200 to 360. That leaves 10 pixels above the button row at 370.
  ExpectBox(ClientListBox(area), {0, 200, 590, 160}, "client list");
  // Two wide buttons come first: 5..205, then a gap of 10, then 215..375. Five 21-pixel squares
  // follow, 25 apart (21 plus a gap of 4).
  const Box buttons[] = {{5, 370, 200, 21},  {215, 370, 160, 21}, {385, 370, 21, 21},
                         {410, 370, 21, 21}, {435, 370, 21, 21},  {460, 370, 21, 21},
                         {485, 370, 21, 21}};
  // Button ids are taken as one run from kFirstButtonId, and the table lists their boxes in that
  // id order.
  for (int id = kFirstButtonId; id <= kLastButtonId; ++id)
    ExpectBox(ButtonBox(id, area), buttons[id - kFirstButtonId], "button");
  // Another origin moves everything with it.
  const ClientRect shifted = {7, 3, 607, 403};
  // The shifted area has the same 600 x 400 size, so every box is the unshifted one moved by (7,
  // 3).
  ExpectBox(DeviceListBox(shifted), {7, 13, 590, 175}, "shifted device list");
  // Home at 492, 373 is the last button's 485, 370 plus the shift.
  ExpectBox(ButtonBox(kHomeButtonId, shifted), {492, 373, 21, 21}, "shifted Home");
  // An id that is not a button gets an all-zero box.
  ExpectBox(ButtonBox(kSplitterGripId, area), {0, 0, 0, 0}, "not a button");
}

// The smallest window the Manager allows (540 x 300 outside, about 524 x 262
// inside with the usual frame) and one a little smaller still: every
// control inside the client area, none on another.
TEST(WindowLayout, SmallWindowsKeepEveryControlInsideAndApart) {
  // Two small client areas and one large one; the large one checks that growth keeps the same
  // rules.
  for (const ClientRect& area :
       {ClientRect{0, 0, 524, 262}, ClientRect{0, 0, 532, 266}, ClientRect{0, 0, 1600, 900}}) {
    // The three fixed controls come first, then every button. In the failure messages, index 0 is
    // the device list, 1 the grip, 2 the client list and 3 onward the buttons.
    std::array<Box, 3 + kButtonCount> boxes = {DeviceListBox(area), SplitterGripBox(area),
                                               ClientListBox(area)};
    for (int id = kFirstButtonId; id <= kLastButtonId; ++id)
      boxes[3 + id - kFirstButtonId] = ButtonBox(id, area);
    // Each pair is tested once, since j starts after i. The area's right edge names the case
    // because every left edge is 0.
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_TRUE(Inside(boxes[i], area)) << "control " << i << " of " << area.right;
      for (size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << i << " and " << j << " of " << area.right;
    }
  }
}

TEST(WindowLayout, ColumnWidthsFillTheirList) {
  // Expected widths for the four columns. Device columns are quarters, with the rest going to the
  // last: 590 gives 147 three times and 149. Client columns at creation are 1/4, 1/2, 1/8 and 1/8
  // with no rest added (147, 295, 73, 73). Later the last column takes what is left: 590 - 147 -
  // 295 - 73 = 75.
  struct Case {
    int width;
    std::array<int, 4> device, clientAtCreation, client;
  } cases[] = {
      {590, {147, 147, 147, 149}, {147, 295, 73, 73}, {147, 295, 73, 75}},
      {400, {100, 100, 100, 100}, {100, 200, 50, 50}, {100, 200, 50, 50}},
      {7, {1, 1, 1, 4}, {1, 3, 0, 0}, {1, 3, 0, 3}},
      {0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceColumnWidths(c.width), c.device) << c.width;
    EXPECT_EQ(ClientColumnWidthsAtCreation(c.width), c.clientAtCreation) << c.width;
    EXPECT_EQ(ClientColumnWidths(c.width), c.client) << c.width;
  }
}

// dy is added to the device list's height and taken from the client list's. A move is allowed only
// while both stay at 50 or more. For example, 160 - 110 = 50 passes but 160 - 111 fails, and 175 -
// 125 = 50 passes.
TEST(WindowLayout, SplitterKeepsBothListsAtLeastFiftyHigh) {
  struct Case {
    int deviceHeight, clientHeight, dy;
    bool allowed;
  } cases[] = {
      {175, 160, 0, true},    {175, 160, 110, true},  {175, 160, 111, false},
      {175, 160, -125, true}, {175, 160, -126, false}, {50, 50, 0, true},
      {50, 200, -1, false},   {200, 50, 1, false},    {49, 300, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitterMoveAllowed(c.deviceHeight, c.clientHeight, c.dy), c.allowed)
        << c.deviceHeight << " " << c.clientHeight << " " << c.dy;
}

}  // namespace
}  // namespace zavtor

// Cell colours, the activity marker's bounce and the button shapes as tables.
#include "server/ui/drawing_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace zavtor {
namespace {

// Turns a decision into text so a failed EXPECT_EQ prints readable colours. Colours are only
// included for kColours, so two decisions that differ only in unused colours compare equal.
std::string Describe(const CellDecision& d) {
  auto rgb = [](Rgb c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
  };
  switch (d.look) {
    case CellLook::kUnchanged: return "unchanged";
    case CellLook::kActivityCell: return "activity cell";
    case CellLook::kColours: return rgb(d.text) + " on " + rgb(d.background);
  }
  // Reached only for a value outside the three enumerators; "?" then matches no expectation.
  return "?";
}

// The default colours matter only for kColours; Describe drops them for the other looks.
std::string Expect(CellLook look, Rgb text = kBlack, Rgb background = kWhite) {
  return Describe({look, text, background});
}

// The stage words are the common-controls custom-draw codes: 1 is pre-paint, 2 is post-paint, 3 is
// pre-erase, and 0x10000 and 0x20000 are the item and sub-item bits. Only the pre-paint stages
// lead anywhere: control and item pre-paint ask for item notifications, and sub-item pre-paint
// decides the cell. Every other stage, including 0, is left to the list.
TEST(DrawingRules, DrawStages) {
  struct Case {
    uint32_t stage;
    DrawStageStep step;
  } cases[] = {
      {0x00000001, DrawStageStep::kAskForItems},  // control pre-paint
      {0x00010001, DrawStageStep::kAskForItems},  // item pre-paint
      {0x00030001, DrawStageStep::kDecideCell},   // sub-item pre-paint
      {0x00000002, DrawStageStep::kListDefault},  // post-paint
      {0x00010002, DrawStageStep::kListDefault},
      {0x00030002, DrawStageStep::kListDefault},
      {0x00000003, DrawStageStep::kListDefault},  // pre-erase
      {0, DrawStageStep::kListDefault},
  };
  // std::hex prints the stage in the same form as the table.
  for (const Case& c : cases) EXPECT_EQ(StepForDrawStage(c.stage), c.step) << std::hex << c.stage;
}

// The first field of DeviceRowLook marks a user row, as DescribeTestRow reads it. The second is
// false for the deviceless row. Device rows are pale cyan in every column, with red text only in
// the status column of a deviceless row. Selection turns every column of a device row white on the
// selection colour. User rows are light cyan under "Used By Program" and black on white elsewhere,
// and their status cell is always the activity cell, even when selected. A null record is never
// changed.
TEST(DrawingRules, DeviceListCells) {
  const DeviceRowLook device{false, true}, deviceless{false, false}, user{true, false};
  const CellLook colours = CellLook::kColours;
  struct Case {
    const char* what;
    const DeviceRowLook* row;
    bool selected;
    int column;
    std::string expected;
  } cases[] = {
      {"device row name", &device, false, kDeviceNameColumn, Expect(colours, kBlack, kPaleCyan)},
      {"device row status", &device, false, kDeviceStatusColumn,
       Expect(colours, kBlack, kPaleCyan)},
      {"device row used-by", &device, false, kUsedByProgramColumn,
       Expect(colours, kBlack, kPaleCyan)},
      {"deviceless status", &deviceless, false, kDeviceStatusColumn,
       Expect(colours, kRed, kPaleCyan)},
      {"deviceless version", &deviceless, false, kDeviceVersionColumn,
       Expect(colours, kBlack, kPaleCyan)},
      {"selected device row status", &device, true, kDeviceStatusColumn,
       Expect(colours, kWhite, kSelectionBackground)},
      {"selected deviceless status", &deviceless, true, kDeviceStatusColumn,
       Expect(colours, kWhite, kSelectionBackground)},
      {"selected device row name", &device, true, kDeviceNameColumn,
       Expect(colours, kWhite, kSelectionBackground)},
      {"user row used-by", &user, false, kUsedByProgramColumn, Expect(colours, kBlack, kLightCyan)},
      {"user row name", &user, false, kDeviceNameColumn, Expect(colours, kBlack, kWhite)},
      {"user row version", &user, false, kDeviceVersionColumn, Expect(colours, kBlack, kWhite)},
      {"user row status", &user, false, kDeviceStatusColumn, Expect(CellLook::kActivityCell)},
      {"selected user row status", &user, true, kDeviceStatusColumn,
       Expect(CellLook::kActivityCell)},
      {"selected user row used-by", &user, true, kUsedByProgramColumn,
       Expect(colours, kWhite, kSelectionBackground)},
      {"no record", nullptr, false, kDeviceStatusColumn, Expect(CellLook::kUnchanged)},
      {"no record, selected", nullptr, true, kDeviceNameColumn, Expect(CellLook::kUnchanged)},
  };
  // The what field names the case on failure, since the expected text alone may repeat across
  // cases.
  for (const Case& c : cases)
    EXPECT_EQ(Describe(DecideDeviceListCell(c.row, c.selected, c.column)), c.expected) << c.what;
}

// In these looks the first field is "running" and the second "attached". Unlike the device list,
// selection wins even for a null record. A stopped row is left unchanged even when its second
// field is true.
TEST(DrawingRules, ClientListCells) {
  const ClientRowLook attached{true, true}, unattached{true, false}, stopped{false, true};
  struct Case {
    const char* what;
    const ClientRowLook* row;
    bool selected;
    std::string expected;
  } cases[] = {
      {"attached", &attached, false, Expect(CellLook::kColours, kBlack, kLightCyan)},
      {"running, no device", &unattached, false, Expect(CellLook::kColours, kBlack, kLightGreen)},
      {"not running", &stopped, false, Expect(CellLook::kUnchanged)},
      {"selected", &stopped, true, Expect(CellLook::kColours, kWhite, kSelectionBackground)},
      {"selected attached", &attached, true,
       Expect(CellLook::kColours, kWhite, kSelectionBackground)},
      {"no record", nullptr, false, Expect(CellLook::kUnchanged)},
      {"no record, selected", nullptr, true,
       Expect(CellLook::kColours, kWhite, kSelectionBackground)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(DecideClientListCell(c.row, c.selected)), c.expected) << c.what;

  // Names match whole and exactly: case counts, there is no prefix match, and an empty list
  // matches nothing, not even an empty name.
  std::vector<std::string> users = {"Capture.exe", "studio"};
  EXPECT_TRUE(ProgramIsAttached(users, "studio"));
  EXPECT_FALSE(ProgramIsAttached(users, "capture.exe"));  // case-sensitive
  EXPECT_FALSE(ProgramIsAttached(users, "Capture"));
  EXPECT_FALSE(ProgramIsAttached({}, ""));
}

// With a width of 10 the limits are 1 and width - 2 = 8. Offset 0 clamps to 1, then 5; 9 clamps to
// 8 and turns left; then 4; 0 clamps to 1 and turns right; and the cycle repeats.
TEST(ActivityMarker, ATenPixelCellRunsFromOneToEightAndTurnsAtBothEnds) {
  // Each move request steps the marker, then the cell is drawn (clamped).
  ActivityMarker marker;  // as a new row: offset 0, moving right
  ClampMarker(marker, 10);
  std::vector<int32_t> seen = {marker.offset};
  std::vector<int32_t> directions = {marker.direction};
  for (int i = 0; i < 8; ++i) {
    StepMarker(marker);
    ClampMarker(marker, 10);
    seen.push_back(marker.offset);
    directions.push_back(marker.direction);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 5, 8, 4, 1, 5, 8, 4, 1}));
  EXPECT_EQ(directions, (std::vector<int32_t>{1, 1, 0, 0, 1, 1, 0, 0, 1}));
}

// Above width - 2 the offset becomes width - 2 and the direction becomes 0. Below 1 it becomes 1
// and the direction becomes 1. Otherwise both stay as they are. When width - 2 is below 1, as for
// widths 2, 0, -20 and INT_MIN, the left rule is applied last and gives {1, 1}; INT_MIN shows that
// width - 2 must not wrap.
TEST(ActivityMarker, Clamping) {
  struct Case {
    const char* what;
    ActivityMarker before;
    int32_t width;
    ActivityMarker after;
  } cases[] = {
      {"left by a wider column", {12, 1}, 10, {8, 0}},
      {"already turning left", {12, 0}, 10, {8, 0}},
      {"at the right edge", {8, 1}, 10, {8, 1}},
      {"inside", {5, 0}, 10, {5, 0}},
      {"at the left edge", {1, 0}, 10, {1, 0}},
      {"past the left edge", {-3, 0}, 10, {1, 1}},
      {"zero", {0, 0}, 10, {1, 1}},
      {"cell too narrow: the left rule wins", {5, 1}, 2, {1, 1}},
      {"empty cell", {5, 1}, 0, {1, 1}},
      {"negative width", {5, 1}, -20, {1, 1}},
      {"extreme width", {5, 1}, INT_MIN, {1, 1}},
      {"extreme offset", {INT_MAX, 1}, 10, {8, 0}},
      {"most negative offset", {INT_MIN, 0}, 10, {1, 1}},
  };
  for (const Case& c : cases) {
    ActivityMarker marker = c.before;
    ClampMarker(marker, c.width);
    EXPECT_EQ(marker.offset, c.after.offset) << c.what;
    EXPECT_EQ(marker.direction, c.after.direction) << c.what;
  }
}

// The step is +4 moving right and -4 moving left, stopping at INT_MAX or INT_MIN rather than
// wrapping. The direction is never changed here, so 1 moving left becomes -3, and ClampMarker then
// pulls it back.
TEST(ActivityMarker, StepsFourPixelsAndSaturates) {
  struct Case {
    ActivityMarker before;
    int32_t offset;
  } cases[] = {
      {{0, 1}, 4},           {{9, 0}, 5},          {{1, 0}, -3},
      {{INT_MAX - 4, 1}, INT_MAX}, {{INT_MAX - 2, 1}, INT_MAX}, {{INT_MAX, 1}, INT_MAX},
      {{INT_MIN + 4, 0}, INT_MIN}, {{INT_MIN + 1, 0}, INT_MIN},
  };
  for (const Case& c : cases) {
    ActivityMarker marker = c.before;
    StepMarker(marker);
    EXPECT_EQ(marker.offset, c.offset) << c.before.offset;
    EXPECT_EQ(marker.direction, c.before.direction) << c.before.offset;
  }
}

// The line stands at x = offset and runs from y 1 to height - 2 (17 gives 15). The activity cell
// is the given rectangle shrunk by one pixel on each side.
TEST(ActivityMarker, LineCellAndRow) {
  MarkerLine line = MarkerLineFor({6, 0}, 17);
  EXPECT_EQ(line.x, 6);
  EXPECT_EQ(line.fromY, 1);
  EXPECT_EQ(line.toY, 15);

  PixelRect cell = ActivityCellRect({100, 20, 180, 37});
  EXPECT_EQ(cell.left, 101);
  EXPECT_EQ(cell.top, 21);
  EXPECT_EQ(cell.right, 179);
  EXPECT_EQ(cell.bottom, 36);

  // Each RowUser is {user row, window}. The search runs from the end and returns the last user row
  // whose window equals the full 64-bit value. Device rows, window 0 and values that match only in
  // their low 32 bits give -1.
  std::vector<RowUser> rows = {{false, 0}, {true, 0x1234}, {false, 0x5678}, {true, 0x1234},
                               {true, 0x9abc}, {true, 0}};
  struct Case {
    uint64_t window;
    int row;
  } cases[] = {
      {0x1234, 3},          // the last one searching from the end
      {0x9abc, 4},
      {0x5678, -1},         // a device row's window is no user's
      {0x4242, -1},         // nobody's
      {0, -1},              // a user row without a window is nobody's
      {0x100001234ull, -1}, // no match on the low 32 bits alone
  };
  for (const Case& c : cases) EXPECT_EQ(FindActivityRow(rows, c.window), c.row) << c.window;
  EXPECT_EQ(FindActivityRow({}, 0x1234), -1);
}

// The fixed array of kMaxButtonPoints is trimmed to the count the shape produced.
std::vector<PixelPoint> Polygon(ButtonShape shape, int32_t w, int32_t h) {
  PixelPoint points[kMaxButtonPoints];
  size_t count = ButtonPolygon(shape, w, h, points);
  return std::vector<PixelPoint>(points, points + count);
}

std::string Text(const std::vector<PixelPoint>& points) {
  std::string text;
  for (const PixelPoint& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return text;
}

// Arrow points sit at eighths of the size. For 40x24: w/8 = 5, w/2 = 20, 7w/8 = 35, h/8 = 3, h/2 =
// 12, 7h/8 = 21. The grip and kNone give no points, while a 0x0 arrow still gives its four points,
// all at the origin.
TEST(ButtonShapes, ArrowsAndHouse) {
  struct Case {
    ButtonShape shape;
    int32_t w, h;
    const char* points;
  } cases[] = {
      {ButtonShape::kLeftArrow, 40, 24, "(5,12)(35,3)(20,12)(35,21)"},
      {ButtonShape::kRightArrow, 40, 24, "(20,12)(5,3)(35,12)(5,21)"},
      {ButtonShape::kUpArrow, 40, 24, "(5,21)(20,3)(35,21)(20,12)"},
      {ButtonShape::kDownArrow, 40, 24, "(5,3)(20,12)(35,3)(20,21)"},
      // Integer eighths truncate: 7 * 13 / 8 = 11, 13 / 8 = 1.
      {ButtonShape::kLeftArrow, 13, 13, "(1,6)(11,1)(6,6)(11,11)"},
      {ButtonShape::kHouse, 40, 40,
       "(10,35)(10,20)(5,20)(20,5)(26,11)(26,5)(30,5)(30,14)(35,20)(30,20)(30,35)"
       "(22,35)(22,25)(17,25)(17,35)"},
      // 0.65 * 30 = 19.5, 0.275 * 30 = 8.25, 0.35 * 30 = 10.5, 0.5625 * 30 = 16.875,
      // 0.4375 * 30 = 13.125: all truncated.
      {ButtonShape::kHouse, 30, 30,
       "(7,26)(7,15)(3,15)(15,3)(19,8)(19,3)(22,3)(22,10)(26,15)(22,15)(22,26)"
       "(16,26)(16,18)(13,18)(13,26)"},
      {ButtonShape::kGrip, 40, 40, ""},
      {ButtonShape::kNone, 40, 40, ""},
      {ButtonShape::kLeftArrow, 0, 0, "(0,0)(0,0)(0,0)(0,0)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(Polygon(c.shape, c.w, c.h)), c.points) << int(c.shape) << " " << c.w << "x" << c.h;
}

// The ridges sit at 2/8, 4/8 and 6/8 of the height and run from a quarter to three quarters of the
// width (40 gives 10 to 30). Each black line lies one pixel below its white one.
TEST(ButtonShapes, GripRidges) {
  GripLine white[3], black[3];
  GripRidges(40, 21, white, black);
  const int32_t ys[3] = {5, 10, 15};  // 2*21/8, 4*21/8, 6*21/8
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(white[i].from, (PixelPoint{10, ys[i]})) << i;
    EXPECT_EQ(white[i].to, (PixelPoint{30, ys[i]})) << i;
    EXPECT_EQ(black[i].from, (PixelPoint{10, ys[i] + 1})) << i;
    EXPECT_EQ(black[i].to, (PixelPoint{30, ys[i] + 1})) << i;
  }
}

// Arrows and the house are polygons, filled blue, grey when disabled and white when pressed, with
// pressed beating disabled. The grip has no polygon and is inverted only when pressed. kNone has
// neither.
TEST(ButtonShapes, PressedAndDisabledLooks) {
  struct Case {
    ButtonShape shape;
    bool pressed, disabled;
    bool polygon;
    Rgb fill;
    bool inverted;
  } cases[] = {
      {ButtonShape::kHouse, false, false, true, kArrowBlue, false},
      {ButtonShape::kHouse, true, false, true, kWhite, false},
      {ButtonShape::kHouse, false, true, true, kArrowGrey, false},
      {ButtonShape::kHouse, true, true, true, kWhite, false},  // pressed wins
      {ButtonShape::kLeftArrow, false, true, true, kArrowGrey, false},
      {ButtonShape::kDownArrow, true, false, true, kWhite, false},
      {ButtonShape::kGrip, false, false, false, kArrowBlue, false},
      {ButtonShape::kGrip, true, false, false, kArrowBlue, true},
      {ButtonShape::kNone, true, false, false, kArrowBlue, false},
  };
  for (const Case& c : cases) {
    ButtonLook look = LookOfButton(c.shape, c.pressed, c.disabled);
    EXPECT_EQ(look.polygon, c.polygon) << int(c.shape) << c.pressed << c.disabled;
    // The fill is checked only where a polygon is drawn; otherwise it carries no meaning.
    EXPECT_TRUE(!look.polygon || look.fill == c.fill) << int(c.shape) << c.pressed << c.disabled;
    EXPECT_EQ(look.inverted, c.inverted) << int(c.shape) << c.pressed << c.disabled;
  }
}

}  // namespace
}  // namespace zavtor

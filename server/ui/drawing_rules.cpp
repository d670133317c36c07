/*
 * Pure rules for the Manager's drawing: each function maps a row's record, a column, a selection
 * or a control's state to colours, marker offsets or points, and touches no device context. The
 * list functions turn a custom-draw stage into a step and, at a cell, into a CellDecision. The
 * marker functions are used in order: StepMarker moves the offset, ClampMarker pulls it back into
 * the cell and turns it, and MarkerLineFor places the line. The button functions give the polygon
 * or grip ridges and the fill for a size and state.
 */
#include "server/ui/drawing_rules.h"

#include <climits>

namespace zavtor {

namespace {

// The colours here go unused: a kUnchanged answer keeps whatever the list offered.
CellDecision Unchanged() { return {CellLook::kUnchanged, kBlack, kWhite}; }
CellDecision Colours(Rgb text, Rgb background) { return {CellLook::kColours, text, background}; }
CellDecision ActivityCell() { return {CellLook::kActivityCell, kMarkerBlue, kWhite}; }

// k * n / 8 in integers, as the button shapes are given.
int32_t Eighths(int32_t k, int32_t n) { return int32_t(int64_t(k) * n / 8); }

// A fraction of a size as a floating-point product truncated toward zero.
int32_t Truncated(double fraction, int32_t n) { return int32_t(fraction * n); }

}  // namespace

// Control pre-paint (0x1) and item pre-paint (0x10001) both ask for further notices, and only
// sub-item pre-paint (0x30001) reaches the cell rules; post-paint stages and anything else fall to
// the list's default.
DrawStageStep StepForDrawStage(uint32_t drawStage) {
  if (drawStage == kStagePrePaint || drawStage == (kStageItem | kStagePrePaint))
    return DrawStageStep::kAskForItems;
  if (drawStage == (kStageItem | kStageSubItem | kStagePrePaint)) return DrawStageStep::kDecideCell;
  return DrawStageStep::kListDefault;
}

// For a user row, the status column always gets the activity cell, even when selected, and
// selection comes next. For a device row, selection wins over the red status; for example, an
// unselected device row without a device object shows red on pale cyan in column 2 only.
CellDecision DecideDeviceListCell(const DeviceRowLook* row, bool selected, int column) {
  if (!row) return Unchanged();
  bool status = column == kDeviceStatusColumn;
  if (row->userRow) {
    if (status) return ActivityCell();
    if (selected) return Colours(kWhite, kSelectionBackground);
    if (column == kUsedByProgramColumn) return Colours(kBlack, kLightCyan);
    return Colours(kBlack, kWhite);
  }
  if (selected) return Colours(kWhite, kSelectionBackground);
  if (status && !row->hasDeviceObject) return Colours(kRed, kPaleCyan);
  return Colours(kBlack, kPaleCyan);
}

// Selection is tested before the record, so a selected item without a record still gets white on
// the selection background.
CellDecision DecideClientListCell(const ClientRowLook* row, bool selected) {
  if (selected) return Colours(kWhite, kSelectionBackground);
  if (!row || !row->running) return Unchanged();
  return Colours(kBlack, row->attached ? kLightCyan : kLightGreen);
}

bool ProgramIsAttached(const std::vector<std::string>& userRowPrograms,
                       const std::string& program) {
  for (const std::string& name : userRowPrograms)
    if (name == program) return true;
  return false;
}

PixelRect ActivityCellRect(const PixelRect& subItem) {
  return {subItem.left + 1, subItem.top + 1, subItem.right - 1, subItem.bottom - 1};
}

void ClampMarker(ActivityMarker& marker, int32_t width) {
  // In 64 bits: a width near INT_MIN must not wrap.
  int64_t last = int64_t(width) - 2;
  // For example, with width 20, last is 18; an offset of 25 becomes 18 and turns left, while 0
  // becomes 1 and turns right.
  if (marker.offset > last) {
    // Since last is at least INT_MIN - 2, only these two values need the cast guard.
    marker.offset = int32_t(last < INT_MIN ? INT_MIN : last);
    marker.direction = 0;
  }
  if (marker.offset < 1) {
    marker.offset = 1;
    marker.direction = 1;
  }
}

void StepMarker(ActivityMarker& marker) {
  // Any direction other than 1 moves left.
  if (marker.direction == 1) {
    marker.offset = marker.offset > INT_MAX - kMarkerStep ? INT_MAX : marker.offset + kMarkerStep;
  } else {
    marker.offset = marker.offset < INT_MIN + kMarkerStep ? INT_MIN : marker.offset - kMarkerStep;
  }
}

MarkerLine MarkerLineFor(const ActivityMarker& marker, int32_t height) {
  // With a height of 20, the line runs from y = 1 to y = 18.
  return {marker.offset, 1, height - 2};
}

int FindActivityRow(const std::vector<RowUser>& rows, uint64_t window) {
  if (window == 0) return -1;
  // Counting i down after the test visits size - 1 to 0 and does nothing for an empty vector
  // without wrapping.
  for (size_t i = rows.size(); i-- > 0;) {
    if (rows[i].userRow && rows[i].userWindow == window) return int(i);
  }
  return -1;
}

size_t ButtonPolygon(ButtonShape shape, int32_t w, int32_t h, PixelPoint (&points)[kMaxButtonPoints]) {
  // Each point is eighths of the size; for a 16 by 16 button, the left arrow is (2,8), (14,2),
  // (8,8), (14,14), a head notched back to the centre.
  auto at = [&](int32_t kx, int32_t ky) { return PixelPoint{Eighths(kx, w), Eighths(ky, h)}; };
  switch (shape) {
    case ButtonShape::kLeftArrow:
      points[0] = at(1, 4), points[1] = at(7, 1), points[2] = at(4, 4), points[3] = at(7, 7);
      return 4;
    case ButtonShape::kRightArrow:
      points[0] = at(4, 4), points[1] = at(1, 1), points[2] = at(7, 4), points[3] = at(1, 7);
      return 4;
    case ButtonShape::kUpArrow:
      points[0] = at(1, 7), points[1] = at(4, 1), points[2] = at(7, 7), points[3] = at(4, 4);
      return 4;
    case ButtonShape::kDownArrow:
      points[0] = at(1, 1), points[1] = at(4, 4), points[2] = at(7, 1), points[3] = at(4, 7);
      return 4;
    case ButtonShape::kHouse: {
      // Walls, roof with the chimney on its right slope, and the door.
      int32_t chimneyLeft = Truncated(0.65, w), doorLeft = Truncated(0.4375, w);
      int32_t doorRight = Truncated(0.5625, w);
      const PixelPoint house[kMaxButtonPoints] = {
          at(2, 7), at(2, 4), at(1, 4), at(4, 1),
          {chimneyLeft, Truncated(0.275, h)}, {chimneyLeft, Eighths(1, h)},
          at(6, 1), {Eighths(6, w), Truncated(0.35, h)}, at(7, 4), at(6, 4), at(6, 7),
          {doorRight, Eighths(7, h)}, {doorRight, Eighths(5, h)},
          {doorLeft, Eighths(5, h)}, {doorLeft, Eighths(7, h)}};
      for (size_t i = 0; i < kMaxButtonPoints; ++i) points[i] = house[i];
      return kMaxButtonPoints;
    }
    default:
      // The grip and kNone leave `points` untouched.
      return 0;
  }
}

void GripRidges(int32_t w, int32_t h, GripLine (&white)[3], GripLine (&black)[3]) {
  for (int i = 0; i < 3; ++i) {
    // With h = 16, the ridges lie at y = 4, 8 and 12, with their black copies at 5, 9 and 13.
    int32_t y = Eighths(2 * (i + 1), h);
    white[i] = {{Eighths(2, w), y}, {Eighths(6, w), y}};
    black[i] = {{Eighths(2, w), y + 1}, {Eighths(6, w), y + 1}};
  }
}

ButtonLook LookOfButton(ButtonShape shape, bool pressed, bool disabled) {
  // The grip is never filled; pressed, it is only inverted.
  if (shape == ButtonShape::kGrip) return {false, kArrowBlue, pressed};
  if (shape == ButtonShape::kNone) return {false, kArrowBlue, false};
  // For arrows and the house, pressed white wins over disabled grey.
  Rgb fill = pressed ? kWhite : disabled ? kArrowGrey : kArrowBlue;
  return {true, fill, false};
}

}  // namespace zavtor

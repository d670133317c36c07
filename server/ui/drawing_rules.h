// What the Manager's window draws, decided without drawing: the colours of
// the list cells by row, column and state, the activity marker of a user row
// and its bounce, and the points of the owner-drawn buttons with their
// pressed and disabled looks. drawing.h applies these to device contexts.
// No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavtor {

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
  bool operator!=(const Rgb& other) const { return !(*this == other); }
};

constexpr Rgb kSelectionBackground{0, 0, 110};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPaleCyan{230, 255, 255};    // device rows
constexpr Rgb kLightCyan{200, 255, 255};   // attached programs
constexpr Rgb kLightGreen{200, 255, 200};  // running programs that use no device
constexpr Rgb kRed{255, 0, 0};             // status of a device row without a device object
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMarkerBlue{0, 0, 100};
constexpr Rgb kArrowBlue{200, 200, 255};
constexpr Rgb kArrowGrey{200, 200, 200};

struct PixelRect {
  int32_t left, top, right, bottom;
};

struct PixelPoint {
  int32_t x, y;
  bool operator==(const PixelPoint& other) const { return x == other.x && y == other.y; }
};

// ---- List custom draw ----

// The device list's columns.
constexpr int kDeviceNameColumn = 0;
constexpr int kDeviceVersionColumn = 1;
constexpr int kDeviceStatusColumn = 2;
constexpr int kUsedByProgramColumn = 3;

// How a list answers one custom-draw notice, by its draw stage (the CDDS_
// values of the common controls).
enum class DrawStageStep {
  kAskForItems,   // control or item pre-paint: CDRF_NOTIFYITEMDRAW
  kDecideCell,    // sub-item pre-paint: the cell rules below
  kListDefault,   // anything else: CDRF_DODEFAULT
};
constexpr uint32_t kStagePrePaint = 0x00000001;
constexpr uint32_t kStageItem = 0x00010000;
constexpr uint32_t kStageSubItem = 0x00020000;
DrawStageStep StepForDrawStage(uint32_t drawStage);

enum class CellLook {
  kUnchanged,     // CDRF_NEWFONT with the colours the list offered
  kColours,       // CDRF_NEWFONT with `text` on `background`
  kActivityCell,  // drawn by DrawActivityCell; CDRF_SKIPDEFAULT
};

struct CellDecision {
  CellLook look;
  Rgb text;
  Rgb background;
};

// What a device list cell depends on in its row's record.
struct DeviceRowLook {
  bool userRow;          // a client program attached to a mount (in-use 1)
  bool hasDeviceObject;  // a device row whose mount object exists
};

// `row` null: the item carries no record.
CellDecision DecideDeviceListCell(const DeviceRowLook* row, bool selected, int column);

struct ClientRowLook {
  bool running;   // the program has a client window
  bool attached;  // some user row of the device list carries its name
};

CellDecision DecideClientListCell(const ClientRowLook* row, bool selected);

// Whether some user row's program name is `program` (exact, case-sensitive).
bool ProgramIsAttached(const std::vector<std::string>& userRowPrograms, const std::string& program);

// The sub-item's bounds shrunk by one pixel on each side: where the activity
// cell is drawn and what a tick invalidates.
PixelRect ActivityCellRect(const PixelRect& subItem);

// ---- Activity marker ----

// The marker's state as a device row keeps it: pixels from the cell's left
// edge, and 1 while moving right, 0 while moving left.
struct ActivityMarker {
  int32_t offset = 0;
  int32_t direction = 1;
};

constexpr int32_t kMarkerStep = 4;

// Pulls the marker into a cell `width` pixels wide, turning it at the edges:
// past width - 2 it stops there and turns left, below 1 it stops at 1 and
// turns right (the second rule wins in a cell too narrow for both).
void ClampMarker(ActivityMarker& marker, int32_t width);

// One move request: 4 pixels in the marker's direction. The edges are left to
// ClampMarker; a marker that is never drawn (the window hidden) keeps moving,
// so the offset saturates instead of overflowing.
void StepMarker(ActivityMarker& marker);

// The marker line in a cell of `height`: at x from y = 1 up to (not
// including) y = height - 2, as GDI's LineTo draws it.
struct MarkerLine {
  int32_t x, fromY, toY;
};
MarkerLine MarkerLineFor(const ActivityMarker& marker, int32_t height);

// The index of the last row (searching from the end) that is a user row of
// `window`, or -1. Window 0 belongs to nobody.
struct RowUser {
  bool userRow;
  uint64_t userWindow;
};
int FindActivityRow(const std::vector<RowUser>& rows, uint64_t window);

// ---- Owner-drawn buttons ----

// What an owner-drawn control shows. The window knows which control shows
// what ("Left" the left arrow, "Home" the house, the splitter grip its ridges).
enum class ButtonShape { kNone, kLeftArrow, kRightArrow, kUpArrow, kDownArrow, kHouse, kGrip };

constexpr size_t kMaxButtonPoints = 15;

// The polygon of an arrow button (four points) or of the house (fifteen), for
// a button w by h, relative to its top-left corner. Returns the number of
// points; 0 for the grip and for no shape.
size_t ButtonPolygon(ButtonShape shape, int32_t w, int32_t h, PixelPoint (&points)[kMaxButtonPoints]);

// The grip's three ridges: lines from (2w/8, y) to (6w/8, y) for y = 2h/8,
// 4h/8, 6h/8, drawn in white; the same lines one pixel lower in black.
struct GripLine {
  PixelPoint from, to;
};
void GripRidges(int32_t w, int32_t h, GripLine (&white)[3], GripLine (&black)[3]);

// How a button looks in its state.
struct ButtonLook {
  bool polygon;   // a filled polygon in `fill`
  Rgb fill;
  bool inverted;  // the grip, pressed: its rectangle inverted
};
ButtonLook LookOfButton(ButtonShape shape, bool pressed, bool disabled);

}  // namespace zavtor

// The window's drawing read back pixel by pixel from bitmaps it drew into:
// the activity cell, the owner-drawn buttons and the coloured list cells.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "server/ui/drawing.h"

namespace zavtor {
namespace {

// A fresh canvas is filled with this colour, so any pixel still this colour was not drawn.
const COLORREF kUntouched = RGB(255, 0, 0);

// A 32-bit bitmap selected into a memory context, filled with kUntouched.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes row y of bits_ the y-th row from the top, which At relies on for the
    // index y * width + x.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits each pixel is one DWORD with blue in the low byte. At reorders it into a
    // COLORREF, which holds red in the low byte.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // The previous object is kept so the destructor can select it back before deleting the bitmap,
    // which must not be deleted while still selected.
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH red = CreateSolidBrush(kUntouched);
    RECT all = {0, 0, width, height};
    FillRect(dc_, &all, red);
    DeleteObject(red);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  bool ok() const { return dc_ && bitmap_ && bits_; }
  COLORREF At(int x, int y) const {
    // GDI may batch drawing calls; flushing makes them land in the bits before they are read
    // directly.
    GdiFlush();
    DWORD pixel = static_cast<const DWORD*>(bits_)[y * width_ + x];
    return RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// Failure messages show colours as six hex digits in COLORREF order, blue green red, so red prints
// as 0000ff.
std::string Hex(COLORREF c) {
  char text[16];
  snprintf(text, sizeof(text), "%06lx", static_cast<unsigned long>(c));
  return text;
}

// Where the marker line of a drawn cell is: the one column holding marker
// blue, or -1 when there is none or more than one.
int MarkerColumn(const Canvas& canvas, const RECT& cell) {
  // Only the row one pixel below the cell top is scanned, because the marker line starts at y 1 of
  // the cell. The column returned is relative to cell.left.
  int found = -1;
  for (int x = cell.left; x < cell.right; ++x) {
    if (canvas.At(x, cell.top + 1) != ToColorRef(kMarkerBlue)) continue;
    // A second blue column returns -1, so a smeared or doubled marker fails instead of reporting
    // its first column.
    if (found != -1) return -1;
    found = x - cell.left;
  }
  return found;
}

// Every pixel of the canvas is checked: untouched outside the cell, white inside it, and marker
// blue only on the line. Drawing also clamps the marker it is given, as each case's after value
// shows.
TEST(ActivityCell, DrawsTheClampedMarkerOnWhiteInsideTheCellOnly) {
  struct Case {
    const char* what;
    ActivityMarker before;
    ActivityMarker after;
  } cases[] = {
      {"inside", {4, 1}, {4, 1}},
      {"left by a wider column", {12, 1}, {8, 0}},
      {"a new row", {0, 1}, {1, 1}},
      {"past the left edge", {-3, 0}, {1, 1}},
      {"right edge", {8, 1}, {8, 1}},
  };
  const RECT cell = {5, 3, 15, 11};  // 10 x 8
  for (const Case& c : cases) {
    Canvas canvas(24, 16);
    ASSERT_TRUE(canvas.ok());
    ActivityMarker marker = c.before;
    ASSERT_TRUE(DrawActivityCell(canvas.dc(), cell, marker)) << c.what;
    EXPECT_EQ(marker.offset, c.after.offset) << c.what;
    EXPECT_EQ(marker.direction, c.after.direction) << c.what;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        bool inCell = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
        int cx = x - cell.left, cy = y - cell.top;
        // The line runs from y = 1 up to height - 2, which LineTo leaves out.
        bool onLine = inCell && cx == c.after.offset && cy >= 1 && cy <= 8 - 3;
        COLORREF expected =
            !inCell ? kUntouched : onLine ? ToColorRef(kMarkerBlue) : ToColorRef(kWhite);
        ASSERT_EQ(Hex(canvas.At(x, y)), Hex(expected)) << c.what << " at " << x << "," << y;
      }
    }
  }
}

// Each tick steps before drawing, so the first step from offset 0 reaches 4 and the fresh row's
// clamp to 1 is never drawn.
TEST(ActivityCell, MarkerBouncesBetweenTheEdgesOfATenPixelCell) {
  Canvas canvas(20, 10);
  ASSERT_TRUE(canvas.ok());
  const RECT cell = {2, 1, 12, 9};
  ActivityMarker marker;
  std::vector<int> drawnAt;
  for (int tick = 0; tick < 8; ++tick) {
    StepMarker(marker);
    ASSERT_TRUE(DrawActivityCell(canvas.dc(), cell, marker));
    drawnAt.push_back(MarkerColumn(canvas, cell));
  }
    // 4 and 8 moving right; 12 is pulled back to 8 and turns; 0 is pulled up
  // to 1 and turns.
  EXPECT_EQ(drawnAt, (std::vector<int>{4, 8, 8, 4, 1, 5, 8, 4}));
}

// Cells of zero width, zero height or inverted bounds return false. They neither clamp the marker
// (12 would become width - 2) nor paint anything. A null DC also returns false.
TEST(ActivityCell, AnEmptyCellDrawsNothingAndKeepsTheMarker) {
  Canvas canvas(8, 8);
  ASSERT_TRUE(canvas.ok());
  const RECT cells[] = {{2, 2, 2, 6}, {2, 2, 6, 2}, {6, 2, 2, 6}};
  for (const RECT& cell : cells) {
    ActivityMarker marker{12, 1};
    EXPECT_FALSE(DrawActivityCell(canvas.dc(), cell, marker));
    EXPECT_EQ(marker.offset, 12);
    EXPECT_EQ(marker.direction, 1);
  }
  EXPECT_EQ(canvas.At(2, 2), kUntouched);
  ActivityMarker marker{3, 1};
  EXPECT_FALSE(DrawActivityCell(nullptr, RECT{0, 0, 4, 4}, marker));
}

// Only the state, DC and rectangle vary between cases; the rest is fixed as an owner-drawn button
// receives it.
DRAWITEMSTRUCT Item(HDC dc, UINT state, const RECT& rect) {
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 4;
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hDC = dc;
  item.rcItem = rect;
  return item;
}

// The scroll bar system colour is what the expectations treat as the button face. Probes are
// relative to the button's corner. The black probes at the corners show the button's edge.
TEST(DrawButton, ArrowsAndHouseInTheirStates) {
  const RECT rect = {4, 4, 44, 44};  // 40 x 40
  const COLORREF face = GetSysColor(COLOR_SCROLLBAR);
  const COLORREF blue = ToColorRef(kArrowBlue), grey = ToColorRef(kArrowGrey);
  const COLORREF white = ToColorRef(kWhite), black = RGB(0, 0, 0);
  struct Probe {
    int x, y;  // relative to the button
    COLORREF colour;
  };
  struct Case {
    const char* what;
    ButtonShape shape;
    UINT state;
    std::vector<Probe> probes;
  } cases[] = {
      // Left arrow (5,20) (35,5) (20,20) (35,35): filled between tip and notch.
      {"left", ButtonShape::kLeftArrow, 0, {{12, 20, blue}, {28, 20, face}, {3, 3, face}, {0, 0, black}}},
      {"left disabled", ButtonShape::kLeftArrow, ODS_DISABLED, {{12, 20, grey}, {28, 20, face}}},
      {"left pressed", ButtonShape::kLeftArrow, ODS_SELECTED, {{12, 20, white}}},
      {"right", ButtonShape::kRightArrow, 0, {{28, 20, blue}, {12, 20, face}}},
      {"up", ButtonShape::kUpArrow, 0, {{20, 12, blue}, {20, 28, face}}},
      {"down", ButtonShape::kDownArrow, 0, {{20, 28, blue}, {20, 12, face}}},
      // House: roof, wall, chimney filled; the door is left open.
      {"house", ButtonShape::kHouse, 0,
       {{20, 12, blue}, {12, 30, blue}, {28, 9, blue}, {19, 30, face}, {33, 30, face},
        {39, 39, black}}},
      {"house disabled", ButtonShape::kHouse, ODS_DISABLED,
       {{20, 12, grey}, {28, 9, grey}, {19, 30, face}}},
      {"house pressed", ButtonShape::kHouse, ODS_SELECTED,
       {{20, 12, white}, {28, 9, white}, {19, 30, face}}},
  };
  for (const Case& c : cases) {
    Canvas canvas(48, 48);
    ASSERT_TRUE(canvas.ok());
    DrawButton(Item(canvas.dc(), c.state, rect), c.shape);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(Hex(canvas.At(rect.left + p.x, rect.top + p.y)), Hex(p.colour))
          << c.what << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(canvas.At(1, 1), kUntouched) << c.what;  // nothing outside the button
    // The DC ends with the white stock brush selected, not the brush the fill used.
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH)) << c.what;
  }
}

// For 40x40 the ridges lie at y = 2*40/8 = 10, 20 and 30, and from x 10 to 29, since LineTo leaves
// out the end at 30. Pressing inverts the whole button against white, swapping the ridge and
// shadow colours and turning the face into face ^ 0xffffff.
TEST(DrawButton, SplitterGripRidgesAndPressedInversion) {
  const RECT rect = {4, 4, 44, 44};  // ridges at y = 10, 20, 30, x = 10 to 29
  const COLORREF face = GetSysColor(COLOR_SCROLLBAR);
  const COLORREF inverted = face ^ 0xffffff;
  struct Case {
    UINT state;
    COLORREF ridge, shadow, between;
  } cases[] = {
      {0, RGB(255, 255, 255), RGB(0, 0, 0), face},
      {ODS_SELECTED, RGB(0, 0, 0), RGB(255, 255, 255), inverted},
  };
  for (const Case& c : cases) {
    Canvas canvas(48, 48);
    ASSERT_TRUE(canvas.ok());
    DrawButton(Item(canvas.dc(), c.state, rect), ButtonShape::kGrip);
    for (int y : {10, 20, 30}) {
      for (int x : {10, 20, 29}) {
        EXPECT_EQ(Hex(canvas.At(rect.left + x, rect.top + y)), Hex(c.ridge)) << x << "," << y;
        EXPECT_EQ(Hex(canvas.At(rect.left + x, rect.top + y + 1)), Hex(c.shadow)) << x << "," << y;
      }
      EXPECT_EQ(Hex(canvas.At(rect.left + 30, rect.top + y)), Hex(c.between)) << y;
      EXPECT_EQ(Hex(canvas.At(rect.left + 20, rect.top + y + 3)), Hex(c.between)) << y;
    }
  }
}

// A parent window with a report-mode list view whose rows carry their looks;
// the list is printed into a canvas, which runs the same custom draw as
// painting does.
struct TestRow {
  // Holds the look that picks the colours, the marker the activity cell moves and draws, and the
  // window TickActivity matches.
  DeviceRowLook look;
  ActivityMarker marker;
  uint64_t userWindow;
};

// The item's lParam is its index into the rows. An index out of range is answered as a missing
// record and leaves the marker pointer unset.
CellDecision DecideTestCell(void* context, const NMLVCUSTOMDRAW& draw, ActivityMarker** marker) {
  auto* rows = static_cast<std::vector<TestRow>*>(context);
  size_t index = size_t(draw.nmcd.lItemlParam);
  if (index >= rows->size()) return DecideDeviceListCell(nullptr, false, draw.iSubItem);
  TestRow& row = (*rows)[index];
  *marker = &row.marker;
  bool selected = (draw.nmcd.uItemState & CDIS_SELECTED) != 0;
  return DecideDeviceListCell(&row.look, selected, draw.iSubItem);
}

// The list sends its custom-draw notices to this parent, which takes the rows from its user data
// and returns AnswerListCustomDraw's answer as the notice's result.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == UINT(NM_CUSTOMDRAW)) {
      auto* rows = reinterpret_cast<std::vector<TestRow>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      return AnswerListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam), DecideTestCell, rows);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list view class must be registered before a WC_LISTVIEW window can be created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "zavtor_drawing_test_parent";
    // Later tests register the same name again; that call fails, and the first registration, with
    // the same procedure, stays in use.
    RegisterClassA(&windowClass);
    parent_ = CreateWindowA("zavtor_drawing_test_parent", "", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(parent_);
    // This must happen before the list paints, because ParentProc dereferences the stored pointer
    // on every custom-draw notice.
    SetWindowLongPtrA(parent_, GWLP_USERDATA, LONG_PTR(&rows_));
    list_ = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0,
                          0, 480, 200, parent_, HMENU(1), GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(list_);
    // Full-row selection lets the selection cover every column, which the selected-row test
    // expects.
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const char* titles[] = {"Device Name", "Version", "Status", "Used By Program"};
    for (int i = 0; i < 4; ++i) {
      LVCOLUMNA column = {};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      column.pszText = const_cast<char*>(titles[i]);
      column.cx = 110;
      column.iSubItem = i;
      SendMessageA(list_, LVM_INSERTCOLUMNA, WPARAM(i), LPARAM(&column));
    }
  }
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
  }

  // A row's lParam is its index in rows_, and rows are only appended, so item index, lParam and
  // rows_ index all agree. Columns 1 to 3 get the same texts in every row.
  void AddRow(const char* name, DeviceRowLook look, ActivityMarker marker = {},
              uint64_t userWindow = 0) {
    rows_.push_back({look, marker, userWindow});
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(rows_.size() - 1);
    item.pszText = const_cast<char*>(name);
    item.lParam = LPARAM(rows_.size() - 1);
    SendMessageA(list_, LVM_INSERTITEMA, 0, LPARAM(&item));
    const char* cells[] = {"1.8", "Initializing...", "studio"};
    for (int sub = 1; sub < 4; ++sub) {
      item.mask = LVIF_TEXT;
      item.iSubItem = sub;
      item.pszText = const_cast<char*>(cells[sub - 1]);
      SendMessageA(list_, LVM_SETITEMTEXTA, WPARAM(rows_.size() - 1), LPARAM(&item));
    }
  }

  // For LVM_GETSUBITEMRECT, top carries the sub-item and left the kind of rectangle on input, and
  // the rectangle comes back in place.
  RECT SubItem(int item, int sub) {
    RECT r = {};
    r.top = sub;
    r.left = LVIR_BOUNDS;
    SendMessageA(list_, LVM_GETSUBITEMRECT, WPARAM(item), LPARAM(&r));
    return r;
  }

  // WM_PRINTCLIENT makes the list paint into the canvas through the same custom-draw notices as a
  // normal paint.
  void Print(Canvas& canvas) {
    SendMessageA(list_, WM_PRINTCLIENT, WPARAM(canvas.dc()), PRF_CLIENT | PRF_ERASEBKGND);
  }

  // How many pixels of `colour` lie strictly inside a sub-item.
  int Count(const Canvas& canvas, int item, int sub, COLORREF colour) {
    // One pixel is skipped on each side so grid lines and neighbouring cells are not counted, and
    // the scan stops at the canvas edge.
    RECT r = SubItem(item, sub);
    int count = 0;
    for (int y = r.top + 1; y < r.bottom - 1 && y < canvas.height(); ++y)
      for (int x = r.left + 1; x < r.right - 1 && x < canvas.width(); ++x)
        if (canvas.At(x, y) == colour) ++count;
    return count;
  }

  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  std::vector<TestRow> rows_;
};

// A count above 20 means the colour fills part of the cell rather than a few stray pixels.
TEST_F(ListFixture, DeviceRowsUserRowsAndTheActivityCell) {
  AddRow("Plug_0", {false, true});
  AddRow("Plug_1", {false, false});
  // Offset 30 lies inside the status cell's limits (about 108 - 2 for a 110-pixel column), so
  // drawing leaves it unclamped.
  AddRow("", {true, false}, {30, 1});
  Canvas canvas(480, 200);
  ASSERT_TRUE(canvas.ok());
  Print(canvas);

  const COLORREF paleCyan = ToColorRef(kPaleCyan), lightCyan = ToColorRef(kLightCyan);
  const COLORREF red = ToColorRef(kRed), markerBlue = ToColorRef(kMarkerBlue);
  // Device rows: pale cyan in every column; the status text of the row
  // without a device object in red.
  for (int sub = 0; sub < 4; ++sub) {
    EXPECT_GT(Count(canvas, 0, sub, paleCyan), 20) << sub;
    EXPECT_GT(Count(canvas, 1, sub, paleCyan), 20) << sub;
  }
  EXPECT_EQ(Count(canvas, 0, kDeviceStatusColumn, red), 0);
  EXPECT_GT(Count(canvas, 1, kDeviceStatusColumn, red), 0);
  EXPECT_EQ(Count(canvas, 1, kDeviceVersionColumn, red), 0);
  // User row: "Used By Program" light cyan; the status cell holds the marker
  // at its offset from the shrunk cell's left edge, and no text.
  EXPECT_GT(Count(canvas, 2, kUsedByProgramColumn, lightCyan), 20);
  EXPECT_EQ(Count(canvas, 2, kDeviceVersionColumn, lightCyan), 0);
  RECT status = SubItem(2, kDeviceStatusColumn);
  RECT cell = {status.left + 1, status.top + 1, status.right - 1, status.bottom - 1};
  // The column is measured from the shrunk cell's left edge, so it equals the stored offset.
  EXPECT_EQ(MarkerColumn(canvas, cell), 30);
  EXPECT_GT(Count(canvas, 2, kDeviceStatusColumn, markerBlue), 3);
}

// Row 0 is deviceless, yet once selected it shows neither red nor pale cyan in any column. The
// unselected user row gets no selection colour.
TEST_F(ListFixture, SelectedDeviceRowIsWhiteOnTheSelectionInEveryColumn) {
  AddRow("Plug_0", {false, false});
  AddRow("", {true, false}, {12, 1});
  LVITEMA state = {};
  state.stateMask = LVIS_SELECTED;
  state.state = LVIS_SELECTED;
  SendMessageA(list_, LVM_SETITEMSTATE, 0, LPARAM(&state));
  Canvas canvas(480, 200);
  ASSERT_TRUE(canvas.ok());
  Print(canvas);
  const COLORREF selection = ToColorRef(kSelectionBackground);
  for (int sub = 0; sub < 4; ++sub) {
    EXPECT_GT(Count(canvas, 0, sub, selection), 20) << sub;
    EXPECT_EQ(Count(canvas, 0, sub, ToColorRef(kRed)), 0) << sub;
    EXPECT_EQ(Count(canvas, 0, sub, ToColorRef(kPaleCyan)), 0) << sub;
  }
  EXPECT_EQ(Count(canvas, 1, kDeviceVersionColumn, selection), 0);
}

// The marker column of the cell as it is on the screen now.
int ScreenMarkerColumn(HWND list, const RECT& cell) {
  // The canvas reaches the cell's far corner from the list's client origin, so the cell's
  // coordinates apply to it unchanged.
  Canvas canvas(cell.right, cell.bottom);
  HDC screen = GetDC(list);
  BitBlt(canvas.dc(), 0, 0, cell.right, cell.bottom, screen, 0, 0, SRCCOPY);
  ReleaseDC(list, screen);
  return MarkerColumn(canvas, cell);
}

// The parent is made topmost and shown so that reading the list's screen DC returns what the list
// painted.
TEST_F(ListFixture, RefreshingAnActivityCellRepaintsItAtOnce) {
  AddRow("", {true, false}, {10, 1});
  SetWindowPos(parent_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  UpdateWindow(parent_);
  RECT cell;
  ASSERT_TRUE(ActivityCellBounds(list_, 0, cell));
  RECT status = SubItem(0, kDeviceStatusColumn);
  // The bounds are the status sub-item shrunk by one pixel on each side, the same rectangle the
  // list test used for the marker.
  EXPECT_EQ(cell.left, status.left + 1);
  EXPECT_EQ(cell.top, status.top + 1);
  EXPECT_EQ(cell.right, status.right - 1);
  EXPECT_EQ(cell.bottom, status.bottom - 1);
  EXPECT_FALSE(ActivityCellBounds(list_, 5, cell));  // no such row
  EXPECT_EQ(ScreenMarkerColumn(list_, cell), 10);

  // 10 moving right steps to 14. The screen is read with no message pumping in between, so the
  // refresh must paint at once.
  StepMarker(rows_[0].marker);
  RefreshActivityCell(list_, 0);
  EXPECT_EQ(ScreenMarkerColumn(list_, cell), 14);

  // Far past the right edge: the painting pulls it back and turns it.
  rows_[0].marker = {500, 1};
  RefreshActivityCell(list_, 0);
  int width = cell.right - cell.left;
  EXPECT_EQ(rows_[0].marker.offset, width - 2);
  EXPECT_EQ(rows_[0].marker.direction, 0);
  EXPECT_EQ(ScreenMarkerColumn(list_, cell), width - 2);
  RefreshActivityCell(list_, 5);  // no such row: nothing happens
}

// Gives TickActivity the row's user flag, its window and its marker, and returns false for an
// lParam with no row.
bool DescribeTestRow(void* context, LPARAM itemParam, RowUser& user, ActivityMarker** marker) {
  auto* rows = static_cast<std::vector<TestRow>*>(context);
  if (size_t(itemParam) >= rows->size()) return false;
  TestRow& row = (*rows)[size_t(itemParam)];
  user = {row.look.userRow, row.userWindow};
  *marker = &row.marker;
  return true;
}

// Each case starts from the markers the earlier cases left. 0x1234 moves the last user row of that
// window, index 2, which is moving left, from 20 to 16 and later to 12. Index 1 is never the last,
// so it stays. 0x5678 moves index 3 right to 24. Unknown windows and 0 return false and change
// nothing.
TEST_F(ListFixture, AMoveRequestMovesTheMarkerOfTheLastUserRowOfItsWindow) {
  AddRow("Plug_0", {false, true}, {20, 1}, 0x1234);  // a device row: never moved
  AddRow("", {true, false}, {20, 1}, 0x1234);
  AddRow("", {true, false}, {20, 0}, 0x1234);
  AddRow("", {true, false}, {20, 1}, 0x5678);
  struct Case {
    uint64_t window;
    bool moved;
    int32_t offsets[4];
  } cases[] = {
      {0x1234, true, {20, 20, 16, 20}},  // the last row of the window, moving left
      {0x5678, true, {20, 20, 16, 24}},
      {0x4242, false, {20, 20, 16, 24}},  // a window that uses no mount
      {0, false, {20, 20, 16, 24}},
      {0x1234, true, {20, 20, 12, 24}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TickActivity(list_, c.window, DescribeTestRow, &rows_), c.moved) << c.window;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rows_[i].marker.offset, c.offsets[i]) << c.window;
  }
}

}  // namespace
}  // namespace zavtor

// Where the main window's controls go for a given client rectangle, the
// widths of the list columns, and when a splitter drag is taken. The window
// code only moves its controls to these boxes. No windows.h here.
#pragma once
#include <array>

namespace zavtor {

struct ClientRect {
  int left, top, right, bottom;
};

struct Box {
  int x, y, width, height;
};

// Control identifiers of the main window's children.
enum ControlId : int {
  kDeviceListId = 0,
  kClientListId = 1,
  kUseDeviceButtonId = 2,
  kRemoveProgramButtonId = 3,
  kLeftButtonId = 4,
  kRightButtonId = 5,
  kUpButtonId = 6,
  kDownButtonId = 7,
  kHomeButtonId = 8,
  kSplitterGripId = 9,
};

constexpr int kFirstButtonId = kUseDeviceButtonId;
constexpr int kLastButtonId = kHomeButtonId;
constexpr int kButtonCount = kLastButtonId - kFirstButtonId + 1;

// Neither list may be dragged below this height.
constexpr int kMinListHeight = 50;

// The upper list: at (L, T + 10), width R - L - 10, half the height less 20.
Box DeviceListBox(const ClientRect& client);
// The grip sits at the device list's lower right corner, 8 x 15.
Box SplitterGripBox(const ClientRect& client);
// The lower list: from the middle down to 40 pixels above the bottom.
Box ClientListBox(const ClientRect& client);
// Button `id` (kFirstButtonId .. kLastButtonId) on the row 30 pixels above
// the bottom.
Box ButtonBox(int id, const ClientRect& client);

// Columns of the device list: a quarter of `width` each for the first three
// (truncated) and what is left for "Used By Program".
std::array<int, 4> DeviceColumnWidths(int width);
// Columns of the client list when it is made: 2/8, 4/8, 1/8, 1/8 of `width`.
std::array<int, 4> ClientColumnWidthsAtCreation(int width);
// Columns of the client list after a resize: 1/4, 1/2, 1/8 and the rest.
std::array<int, 4> ClientColumnWidths(int width);

// A drag of the splitter by `dy` pixels is taken only when both lists stay
// at least kMinListHeight high.
bool SplitterMoveAllowed(int deviceListHeight, int clientListHeight, int dy);

}  // namespace zavtor

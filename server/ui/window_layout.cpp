/*
 * Computes the main window's child boxes from its client rectangle and splits list widths into
 * columns. The grip is placed from the device list's box, so it follows that list.
 */
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

struct ButtonPlace {
  int xOffset, width;
};

// x from the left edge and width of buttons 2..8, in identifier order.
constexpr ButtonPlace kButtonPlaces[kButtonCount] = {
    {5, 200}, {215, 160}, {385, 21}, {410, 21}, {435, 21}, {460, 21}, {485, 21},
};
constexpr int kButtonHeight = 21;
constexpr int kButtonRowAboveBottom = 30;
constexpr int kListMargin = 10;
constexpr int kGripWidth = 8;
constexpr int kGripHeight = 15;

}  // namespace

// For a client of (0, 0, 400, 300): top 10, width 390, height (300 - 10) / 2 - 20 = 125.
Box DeviceListBox(const ClientRect& client) {
  const int top = client.top + kListMargin;
  return {client.left, top, client.right - client.left - kListMargin,
          (client.bottom - top) / 2 - 20};
}

Box SplitterGripBox(const ClientRect& client) {
  const Box list = DeviceListBox(client);
  return {client.left + list.width + 2, list.y + list.height - kGripHeight, kGripWidth,
          kGripHeight};
}

Box ClientListBox(const ClientRect& client) {
  const int top = client.top + (client.bottom - client.top) / 2;
  return {client.left, top, client.right - client.left - kListMargin, client.bottom - top - 40};
}

Box ButtonBox(int id, const ClientRect& client) {
  // An identifier outside the button range gets an empty box instead of reading past
  // kButtonPlaces.
  if (id < kFirstButtonId || id > kLastButtonId) return {0, 0, 0, 0};
  const ButtonPlace& place = kButtonPlaces[id - kFirstButtonId];
  return {client.left + place.xOffset, client.bottom - kButtonRowAboveBottom, place.width,
          kButtonHeight};
}

std::array<int, 4> DeviceColumnWidths(int width) {
  const int quarter = width / 4;
  return {quarter, quarter, quarter, width - 3 * quarter};
}

std::array<int, 4> ClientColumnWidthsAtCreation(int width) {
  // Each part is truncated on its own, so the four may fall short of `width`: 100 gives 25, 50,
  // 12, 12.
  return {width * 2 / 8, width * 4 / 8, width / 8, width / 8};
}

std::array<int, 4> ClientColumnWidths(int width) {
  const int a = width / 4, b = width / 2, c = width / 8;
  return {a, b, c, width - a - b - c};
}

bool SplitterMoveAllowed(int deviceListHeight, int clientListHeight, int dy) {
  // A positive `dy` grows the device list and shrinks the client list: heights 60 and 200 with dy
  // = -15 are refused.
  return deviceListHeight + dy >= kMinListHeight && clientListHeight - dy >= kMinListHeight;
}

}  // namespace zavtor

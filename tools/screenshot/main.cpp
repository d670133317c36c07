// screenshot: saves what the display shows as a PNG file, for the
// demonstration to show the Manager's window.
//   screenshot OUT.png [--window CLASS]
// With --window, only the first visible top-level window of that class (and
// a margin around it) is saved.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "tools/screenshot/png_writer.h"

namespace {

constexpr int kMargin = 8;

// Walks top-level windows of the class one after another through FindWindowExA, skipping hidden
// ones, and returns the first visible one.
HWND FindVisible(const char* windowClass) {
  for (HWND window = FindWindowExA(nullptr, nullptr, windowClass, nullptr); window;
       window = FindWindowExA(nullptr, window, windowClass, nullptr))
    if (IsWindowVisible(window)) return window;
  return nullptr;
}

// The screen's pixels inside `area` as RGB rows, top to bottom.
bool Capture(const RECT& area, std::vector<uint8_t>& rgb) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  // The three handles are obtained regardless and checked together, so the single release block
  // below frees whichever of them were created.
  bool ok = screen && memory && bitmap;
  if (ok) {
    // The bitmap goes back out of the memory DC right after the copy, because GetDIBits must not
    // read a bitmap that is selected into a DC.
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
    SelectObject(memory, old);
  }
  std::vector<uint8_t> bgra(size_t(width) * height * 4);
  if (ok) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Success means all `height` scan lines were copied.
    ok = GetDIBits(memory, bitmap, 0, UINT(height), bgra.data(), &info, DIB_RGB_COLORS) == height;
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
  if (!ok) return false;
  rgb.resize(size_t(width) * height * 3);
  // Each 4-byte BGRA pixel becomes 3 RGB bytes and alpha is dropped: bytes 10,20,30,255 become
  // 30,20,10.
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    rgb[i * 3] = bgra[i * 4 + 2];
    rgb[i * 3 + 1] = bgra[i * 4 + 1];
    rgb[i * 3 + 2] = bgra[i * 4];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Accepts exactly one argument, or three when the second is --window.
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--window") == 0)) {
    std::fputs("usage: screenshot OUT.png [--window CLASS]\n", stderr);
    return 2;
  }
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (argc == 4) {
    HWND window = FindVisible(argv[3]);
    if (!window) {
      std::fprintf(stderr, "no visible window of class %s\n", argv[3]);
      return 1;
    }
    RECT frame = {};
    GetWindowRect(window, &frame);
    // Grows the frame by kMargin on each side, clamped to the primary screen: a frame at left 3
    // gives area.left 0, not -5.
    area = {std::max(0L, frame.left - kMargin), std::max(0L, frame.top - kMargin),
            std::min(area.right, frame.right + kMargin), std::min(area.bottom, frame.bottom + kMargin)};
  }
  std::vector<uint8_t> rgb;
  if (!Capture(area, rgb)) {
    std::fputs("the screen could not be read\n", stderr);
    return 1;
  }
  const std::vector<uint8_t> png = zavtor::EncodePng(uint32_t(area.right - area.left),
                                                     uint32_t(area.bottom - area.top), rgb);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // good() after the write turns a failed open or a short write into exit code 1.
  return out.good() ? 0 : 1;
}

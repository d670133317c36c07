// A 32-bit top-down bitmap in a memory context, filled with one colour, whose
// pixels a test reads back after something drew into it.
#pragma once
#include <windows.h>

namespace zavtor {
namespace testing {

class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all = {0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  bool ok() const { return dc_ && bitmap_ && bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF At(int x, int y) const {
    GdiFlush();
    DWORD pixel = static_cast<const DWORD*>(bits_)[y * width_ + x];
    return RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
  }
  // Pixels of `colour` strictly inside `rect` (clipped to the canvas).
  int Count(const RECT& rect, COLORREF colour) const {
    int count = 0;
    for (int y = rect.top + 1; y < rect.bottom - 1 && y < height_; ++y)
      for (int x = rect.left + 1; x < rect.right - 1 && x < width_; ++x)
        if (x >= 0 && y >= 0 && At(x, y) == colour) ++count;
    return count;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace testing
}  // namespace zavtor

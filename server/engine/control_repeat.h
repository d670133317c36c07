// The repeat of a control text over the worker's next timer ticks (a camcorder
// zoom home needs the same instruction for about six seconds). No windows.h.
#pragma once
#include <cstddef>

namespace zavtor {

constexpr size_t kRepeatTextSize = 1024;

class ControlRepeat {
 public:
  // Starts (or restarts) the repeat with `text`, cut to fit.
  void Arm(const char* text);
  bool pending() const { return pending_; }
  // The text to run on this tick; meaningful while pending().
  const char* text() const { return text_; }
  // Called after each tick's run: the text runs on twelve ticks in all.
  void Advance();

 private:
  int count_ = 0;
  bool pending_ = false;
  char text_[kRepeatTextSize] = {};
};

}  // namespace zavtor

#include "server/engine/control_repeat.h"

#include <cstring>

namespace zavtor {

namespace {
// The count goes 0, 1, ... and the repeat ends on the tick that finds it
// above this, which is the twelfth.
constexpr int kLastRepeatCount = 10;
}  // namespace

void ControlRepeat::Arm(const char* text) {
  std::strncpy(text_, text, kRepeatTextSize - 1);
  text_[kRepeatTextSize - 1] = '\0';
  count_ = 0;
  pending_ = true;
}

void ControlRepeat::Advance() {
  if (!pending_) return;
  if (count_++ > kLastRepeatCount) {
    count_ = 0;
    pending_ = false;
  }
}

}  // namespace zavtor

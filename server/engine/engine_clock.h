// The millisecond clock and the waits of the command engine. The Manager uses
// the multimedia clock and Sleep; native tests use a clock they move by hand.
#pragma once
#include <cstdint>

namespace zavtor {

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual uint32_t NowMs() = 0;  // wraps; differences are taken unsigned
  virtual void SleepMs(uint32_t ms) = 0;
};

}  // namespace zavtor

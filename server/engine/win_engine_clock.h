// The engine clock of the Manager: the multimedia millisecond clock and Sleep.
#pragma once
#include "server/engine/engine_clock.h"

namespace zavtor {

class WinEngineClock : public EngineClock {
 public:
  uint32_t NowMs() override;
  void SleepMs(uint32_t ms) override;
};

}  // namespace zavtor

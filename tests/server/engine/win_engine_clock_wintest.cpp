#include "server/engine/win_engine_clock.h"

#include <gtest/gtest.h>

namespace zavtor {
namespace {

TEST(WinEngineClock, SleepMovesTheMillisecondClock) {
  WinEngineClock clock;
  const uint32_t before = clock.NowMs();
  clock.SleepMs(100);
  const uint32_t elapsed = clock.NowMs() - before;
  EXPECT_GE(elapsed, 90u);  // the multimedia clock may tick a little coarsely
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace zavtor

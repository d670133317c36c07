/*
 * Maps the engine clock onto timeGetTime, which wraps, and Win32 Sleep.
 */
#include "server/engine/win_engine_clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace zavtor {

uint32_t WinEngineClock::NowMs() { return timeGetTime(); }

void WinEngineClock::SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace zavtor

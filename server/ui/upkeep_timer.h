// The main window's 5-second upkeep (timer 0): the power watch, the sweep of
// client programs that died, the mailbox and device list blocks set right,
// and repairs that have run too long.
#pragma once
#include <windows.h>

#include <cstdint>

namespace zavtor {

struct ManagerWindow;

constexpr UINT_PTR kUpkeepTimerId = 0;
constexpr UINT kUpkeepPeriodMs = 5000;
// A mount that dropped off this often right after a request gets the
// power-supply note.
constexpr uint32_t kPowerWarningLosses = 6;

// WM_TIMER; other timers are ignored.
void OnTimer(ManagerWindow& manager, WPARAM timerId);
// One tick at `nowMs` (the system timer's milliseconds).
void RunUpkeep(ManagerWindow& manager, uint32_t nowMs);

}  // namespace zavtor

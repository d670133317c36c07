// Repairs in flight. A mount whose worker failed is restarted at its USB
// device node on a thread of its own; the main window keeps a list of those
// threads, ends an earlier repair of the same mount when a new one starts,
// clears an entry when its thread reports back (WM_REPAIR_DONE), and gives up
// on one that runs too long.
//
// A repair thread is never ended by force: it may be inside the system's
// device installer holding locks (the heap's, the loader's, the device
// installer's own) that the rest of the process needs, and TerminateThread
// would leave them held for good. A repair that has run out of time is let
// go instead: its entry, its handle and its posted item are dropped, and
// whatever it posts later finds no item and is ignored. The thread holds
// nothing of the window's (it carries its own copy of the path and the
// window handle, and never touches the table of posted items), so it can
// finish in its own time without harm.
#pragma once
#include <windows.h>

#include <cstdint>

namespace zavtor {

struct ManagerWindow;

// How long the window waits for a repair thread before letting it go.
constexpr DWORD kRepairGraceMs = 1000;

// The repair itself; true when a device node was restarted.
bool RepairDeviceNode(const char* interfacePath);

// Starts a repair of the mount at `path` on a new thread.
void StartRepairThread(ManagerWindow& manager, const char* path);
// WM_REPAIR_DONE with the cookie of the repair's posted item: every entry
// whose path occurs in the repaired path is cleared.
void OnRepairDone(ManagerWindow& manager, LPARAM cookie);
// The upkeep tick: every repair running longer than kRepairOverdueMs asks the
// user to replug its mount, gets kRepairGraceMs more and is let go.
void EndOverdueRepairs(ManagerWindow& manager, uint32_t nowMs);
// At the end of the window: each repair gets kRepairGraceMs, then is let go.
void EndAllRepairs(ManagerWindow& manager);

}  // namespace zavtor

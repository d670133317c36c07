// The Manager's side of client connections: registration and unregistration
// of client programs, the device list answer, handing mounts over, the
// reaction to workers and mounts coming and going, the user's assignments,
// the sweep of programs that died, and remembering each program's mount in
// climap. All of it runs on the main window's thread, called from the places
// of the main window named below.
#pragma once
#include <windows.h>

#include <cstdint>

#include "server/connections/client_record.h"

namespace zavtor {

struct ManagerWindow;

// WM_COPYDATA of the main window: a client's registration or device list
// request. Returns the frame's answer.
LRESULT OnClientFrame(ManagerWindow& manager, HWND sender, const COPYDATASTRUCT* data);
// 0x0502: tells client programs that were already running about this Manager.
void FindClients(ManagerWindow& manager);
// The client rows' half of a worker's notice about mount `number` (the
// device rows' half is OnWorkerNotice, device_rows.h).
void OnWorkerNoticeForClients(ManagerWindow& manager, bool opened, int32_t number);
// A mount's row was made: programs waiting for `number` take it.
void OnDeviceAdded(ManagerWindow& manager, int32_t number);
// A mount left: every row with `number` goes, its worker is stopped, and the
// programs that used it are told.
void OnDeviceRemoved(ManagerWindow& manager, int32_t number);
// Button 2, by its caption.
void UseOrStopDevice(ManagerWindow& manager);
// Every upkeep tick: programs whose client window is gone.
void SweepDeadClients(ManagerWindow& manager);
// Every upkeep tick: the mailbox as it should be. Every entry belongs to a
// client window (inserted here) or a device window (by its worker), so one
// whose key is no such window is left over from a process that died (a
// killed Manager's workers) or was never any program's, and would hold its
// slot for ever; a key found twice is damage too. A running program with a mount that lost its entry to
// another process's writes gets it back.
void SweepMailboxEntries(ManagerWindow& manager);
// At the end: every program's current mount into climap.
void RecordAllClients(ManagerWindow& manager);
bool AttachClient(ManagerWindow& manager, const ClientRecord& client);
void DetachClient(ManagerWindow& manager, const ClientRecord& client);

}  // namespace zavtor

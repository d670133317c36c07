// What the device workers tell the main window about their mounts: a mount
// opened, failed to open or was lost (0x0504). The worker's address in a
// notice is only compared with the rows' workers, never followed: any
// program can post it.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// A worker's open result or loss. Opened: its device row reads "OK". Failed
// or lost: the worker is stopped and deleted, the row reads "Failed to
// initialize" and a repair of the mount starts. Client rows follow through
// the client connections.
void OnWorkerNotice(ManagerWindow& manager, bool opened, LPARAM worker);

}  // namespace zavtor

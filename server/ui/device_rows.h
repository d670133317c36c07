// The Manager's record of each mount present (a device row): its lasting
// number and name, and the device worker that serves it. The rows live in the
// ManagerWindow, in list order; each owns its worker. The device list block
// that clients read is written from them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "server/device/mount_link.h"
#include "server/engine/device_worker.h"

namespace zavtor {

struct ManagerWindow;

// How far a row's mount has come.
enum RowState : int32_t {
  kRowOk = 0,            // the worker opened the mount and serves it
  kRowInitializing = 1,  // the worker is opening the mount
  kRowResetting = 2,     // the mount failed to open or was lost; it waits for a repair
};

struct DeviceRow {
  std::string path;     // interface path, lower case
  std::string name;     // "Plug_%d"
  std::string version;  // string descriptor 3 as discovery read it
  int32_t number = -1;  // lasting device number from devmap
  int32_t state = kRowInitializing;
  std::unique_ptr<DeviceWorker> worker;  // null when none could be started
  // The client whose request the worker carried out last; the activity
  // marker of that client's row follows it.
  HWND lastActiveClient = nullptr;
};

// Names the mount from devmap, starts its worker with the main window and
// appends its row. A mount whose path cannot be named is left out.
void AddDevice(ManagerWindow& manager, const DeviceRecord& record);
// Adds every mount present now, in the order discovery finds them.
void AddPresentMounts(ManagerWindow& manager);

// The window clients send to: the worker's window once it opened its mount,
// 0 before that and after the mount failed or was lost.
uint32_t ListedDeviceWindow(const DeviceRow& row);
// Writes the rows into the device list block.
void PublishDeviceList(const ManagerWindow& manager);

// A worker's open result or loss (0x0504); `worker` is only compared with the
// rows' workers, so a notice from a worker that is gone changes nothing.
void OnWorkerNotice(ManagerWindow& manager, bool opened, LPARAM worker);
// A worker carried out a request of `client` (0x0509).
void OnClientActivity(ManagerWindow& manager, HWND client, LPARAM worker);

// Stops every worker (each saves its mount's settings), drops the rows and
// publishes the empty list, whose device windows would otherwise outlive
// their workers.
void RemoveAllDevices(ManagerWindow& manager);

}  // namespace zavtor

#include "server/ui/device_rows.h"

#include <string>

#include "server/connections/client_connections.h"
#include "server/engine/device_worker.h"
#include "server/ui/device_list.h"
#include "server/ui/main_window.h"
#include "server/ui/repair_threads.h"

namespace zavtor {

namespace {

// The device row of the worker, or deviceRows.size().
size_t DeviceRowOfWorker(const ManagerWindow& manager, LPARAM worker) {
  for (size_t i = 0; i < manager.deviceRows.size(); ++i) {
    const DeviceRow& row = *manager.deviceRows[i];
    if (row.inUse == 0 && row.device && reinterpret_cast<LPARAM>(row.device) == worker) return i;
  }
  return manager.deviceRows.size();
}

}  // namespace

void OnWorkerNotice(ManagerWindow& manager, bool opened, LPARAM worker) {
  const size_t index = DeviceRowOfWorker(manager, worker);
  if (index == manager.deviceRows.size()) return;
  DeviceRow& row = *manager.deviceRows[index];
  const int32_t number = row.number;
  if (opened) {
    row.state = kRowOk;
    SetRowStatus(manager, index, "OK");
  } else {
    // The worker is let go before the repair starts: a repair never meets a
    // mount that is still open.
    DestroyDeviceObject(manager, row);
    row.state = kRowResetting;
    SetRowStatus(manager, index, "Failed to initialize");
    StartRepairThread(manager, row.path);
  }
  PublishDeviceList(manager);
  OnWorkerNoticeForClients(manager, opened, number);
}

}  // namespace zavtor

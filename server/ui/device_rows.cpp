#include "server/ui/device_rows.h"

#include <new>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/device/device_names.h"
#include "server/device/mount_discovery.h"
#include "server/ui/device_list_record.h"
#include "server/ui/main_window.h"

namespace zavtor {

namespace {

DeviceRow* RowOfWorker(ManagerWindow& manager, LPARAM worker) {
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows)
    if (row->worker && reinterpret_cast<LPARAM>(row->worker.get()) == worker) return row.get();
  return nullptr;
}

}  // namespace

void AddDevice(ManagerWindow& manager, const DeviceRecord& record) {
  std::unique_ptr<DeviceRow> row(new (std::nothrow) DeviceRow);
  if (!row) return;
  row->path = record.path;
  row->number = NameDevice(manager.devmap, row->path, row->name);
  if (row->number < 0) return;
  row->version = record.version;
  DeviceRecord identity = record;
  identity.name = row->name;
  row->worker.reset(new (std::nothrow) DeviceWorker);
  // A worker that cannot start is not kept; its row stays, without one.
  if (row->worker && !row->worker->Start(identity, manager.window)) row->worker.reset();
  manager.deviceRows.push_back(std::move(row));
}

void AddPresentMounts(ManagerWindow& manager) {
  for (const DeviceRecord& record : EnumerateMounts(kMountVendorId, kMountProductId))
    AddDevice(manager, record);
}

uint32_t ListedDeviceWindow(const DeviceRow& row) {
  return row.worker && row.state == kRowOk ? WindowKey(row.worker->window()) : 0;
}

void PublishDeviceList(const ManagerWindow& manager) {
  DeviceListRecord list = {};
  // The block has room for 50 mounts; any beyond are not offered to clients.
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows)
    if (!AppendDeviceListEntry(list, row->number, row->name.c_str(), ListedDeviceWindow(*row)))
      break;
  DeviceListBlock::write(list);
}

void OnWorkerNotice(ManagerWindow& manager, bool opened, LPARAM worker) {
  DeviceRow* row = RowOfWorker(manager, worker);
  if (!row) return;
  row->state = opened ? kRowOk : kRowResetting;
  PublishDeviceList(manager);
}

void OnClientActivity(ManagerWindow& manager, HWND client, LPARAM worker) {
  DeviceRow* row = RowOfWorker(manager, worker);
  if (row) row->lastActiveClient = client;
}

void RemoveAllDevices(ManagerWindow& manager) {
  manager.deviceRows.clear();
  PublishDeviceList(manager);
}

}  // namespace zavtor

/*
 * Creates the main window's device list view with its splitter grip and keeps two things in step:
 * the list view's items and manager.deviceRows, in the same order and at the same indices. Every
 * add, insert, delete and empty touches both together. A device row owns its DeviceWorker, and the
 * rows decide when that worker is deleted. After a change to the device rows, the list is written
 * to the shared device list block that clients read. At creation, the virtual mounts are
 * remembered first, then the present mounts are enumerated, the columns are added, any items are
 * cleared, and each mount is added before the list is published.
 */
#include "server/ui/device_list.h"

#include <commctrl.h>

#include <new>
#include <string>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/connections/client_connections.h"
#include "server/device/device_names.h"
#include "server/device/mount_discovery.h"
#include "server/engine/device_worker.h"
#include "server/ui/device_changes.h"
#include "server/ui/device_list_record.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"

namespace zavtor {

namespace {

// Child, visible, border, tab stop, report view, single selection, header
// not sortable.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                             LVS_SINGLESEL | LVS_NOSORTHEADER;
// The grip is an owner-drawn flat button, so its parent window paints it through WM_DRAWITEM.
constexpr DWORD kGripStyle = WS_CHILD | WS_VISIBLE | BS_FLAT | BS_OWNERDRAW;
// Index of the "Status" subitem; column 0 holds the item's own text.
constexpr int kStatusColumn = 2;
constexpr const char* kColumnTitles[4] = {"Device Name", "Version", "Status", "Used By Program"};

// A child window's control id travels in the HMENU argument, hence the casts.
HWND MakeChild(const ManagerWindow& manager, const char* windowClass, const char* text,
               DWORD style, const Box& box, int id) {
  return CreateWindowExA(0, windowClass, text, style, box.x, box.y, box.width, box.height,
                         manager.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         manager.instance, nullptr);
}

// LVM_SETITEMTEXTA takes the item index from wParam and reads only iSubItem and pszText from the
// structure.
void SetItemText(HWND list, size_t index, int column, const char* text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void AddColumns(HWND list) {
  RECT inside = {};
  GetClientRect(list, &inside);
  // Each column gets an equal share of the client width, e.g. 403 px gives 100 px columns and
  // leaves 3 px over.
  const int quarter = (inside.right - inside.left) / 4;
  for (int column = 0; column < 4; ++column) {
    LVCOLUMNA columnInfo = {};
    columnInfo.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    columnInfo.fmt = LVCFMT_LEFT;
    columnInfo.cx = quarter;
    columnInfo.pszText = const_cast<char*>(kColumnTitles[column]);
    columnInfo.iSubItem = column;
    SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(column), reinterpret_cast<LPARAM>(&columnInfo));
  }
}

}  // namespace

bool CreateDeviceList(ManagerWindow& manager, const RECT& client) {
  // The layout helpers take a ClientRect, so the system RECT is copied into one.
  const ClientRect area = {client.left, client.top, client.right, client.bottom};
  manager.deviceList = MakeChild(manager, WC_LISTVIEWA, "", kListStyle, DeviceListBox(area),
                                 kDeviceListId);
  if (!manager.deviceList) return false;
  manager.splitterGrip =
      MakeChild(manager, "Button", "SP", kGripStyle, SplitterGripBox(area), kSplitterGripId);
  if (!manager.splitterGrip) return false;
  SubclassSplitterGrip(manager.splitterGrip);
  SendMessageA(manager.deviceList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  // Virtual mounts listed now are known; later notices are compared with
  // them. Read before the mounts are found, so that a mount plugged in
  // between is announced again rather than missed (a second arrival of a
  // mount that has its row is ignored).
  RememberVirtualMounts(manager);
  const std::vector<DeviceRecord> present = EnumerateMounts(kMountVendorId, kMountProductId);
  AddColumns(manager.deviceList);
  // The list is emptied before the mounts go in, so that the items AddDevice appends line up with
  // the rows it stores.
  SendMessageA(manager.deviceList, LVM_DELETEALLITEMS, 0, 0);
  for (const DeviceRecord& record : present) AddDevice(manager, record);
  PublishDeviceList(manager);
  return true;
}

void AddDevice(ManagerWindow& manager, const DeviceRecord& record) {
  // If the row cannot be allocated, the mount is dropped with no row and no worker.
  std::unique_ptr<DeviceRow> row = MakeDeviceRow(record.path.c_str(), record.version.c_str());
  if (!row) return;
  // The row is named before its worker starts, so the worker carries the
  // mount's name from the first.
  std::string path = record.path;
  std::string name;
  // NameDevice gives the lasting number and name and may rewrite path. A negative number returns
  // here, and the unique_ptr frees the row.
  row->number = NameDevice(manager.devmap, path, name);
  if (row->number < 0) return;
  // lstrcpynA cuts the path to the field and always terminates it, e.g. at most 259 characters in
  // 260 bytes.
  lstrcpynA(row->path, path.c_str(), sizeof row->path);
  lstrcpynA(row->name, name.c_str(), sizeof row->name);
  DeviceRecord identity = record;
  identity.name = name;
  auto* worker = new (std::nothrow) DeviceWorker;
  if (!worker) return;
  // If the worker fails to start, it is deleted and the row keeps device null. The row is then
  // inserted reading "Failed to initialize".
  if (worker->Start(identity, manager.window)) row->device = worker;
  else delete worker;
  // The number is read before the move, because row is empty afterwards.
  const int32_t number = row->number;
  AppendRow(manager, std::move(row));
  PublishDeviceList(manager);
  // The block already lists the new mount when the client connections hear of it.
  OnDeviceAdded(manager, number);
}

size_t InsertRow(ManagerWindow& manager, std::unique_ptr<DeviceRow> row, size_t index) {
  // An index past the end is cut to the end, e.g. index 7 with 3 rows inserts at 3.
  if (index > manager.deviceRows.size()) index = manager.deviceRows.size();
  DeviceRow* record = row.get();
  manager.deviceRows.insert(manager.deviceRows.begin() + std::ptrdiff_t(index), std::move(row));
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = int(index);
  item.pszText = record->name;
  // The item parameter holds the raw record pointer. It stays valid while deviceRows owns the row,
  // because inserting into the vector moves the unique_ptr, not the record.
  item.lParam = reinterpret_cast<LPARAM>(record);
  const LRESULT at =
      SendMessageA(manager.deviceList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  // The list puts an item where it is told; should it not, the texts go
  // where it did put it.
  const size_t shown = at < 0 ? index : size_t(at);
  SetItemText(manager.deviceList, shown, 1, record->version);
  SetItemText(manager.deviceList, shown, kStatusColumn, RowStatusText(*record));
  SetItemText(manager.deviceList, shown, 3, record->user.programName);
  // The index returned is the one asked for (after cutting), not necessarily where the list put
  // the item.
  return index;
}

size_t AppendRow(ManagerWindow& manager, std::unique_ptr<DeviceRow> row) {
  return InsertRow(manager, std::move(row), manager.deviceRows.size());
}

void DestroyDeviceObject(ManagerWindow& manager, DeviceRow& row) {
  DeviceWorker* worker = row.device;
  // Only a device row deletes its worker; a user row returns here without touching the one it
  // shares.
  if (!worker || row.inUse != 0) return;
  for (const std::unique_ptr<DeviceRow>& other : manager.deviceRows)
    if (other->device == worker) other->device = nullptr;
  row.device = nullptr;
  delete worker;  // stops it: its settings are saved, its window goes
}

void DeleteRow(ManagerWindow& manager, size_t index) {
  if (index >= manager.deviceRows.size()) return;
  // The list item goes before the vector entry, so no item parameter is left pointing at a freed
  // record.
  DestroyDeviceObject(manager, *manager.deviceRows[index]);
  SendMessageA(manager.deviceList, LVM_DELETEITEM, WPARAM(index), 0);
  manager.deviceRows.erase(manager.deviceRows.begin() + std::ptrdiff_t(index));
}

void EmptyDeviceList(ManagerWindow& manager) {
  // DestroyDeviceObject skips user rows, so each worker is deleted once, through its device row.
  for (std::unique_ptr<DeviceRow>& row : manager.deviceRows) DestroyDeviceObject(manager, *row);
  if (manager.deviceList) SendMessageA(manager.deviceList, LVM_DELETEALLITEMS, 0, 0);
  manager.deviceRows.clear();
  // Device windows that are gone must not stay listed for clients.
  PublishDeviceList(manager);
}

void SetRowStatus(ManagerWindow& manager, size_t index, const char* text) {
  // The index is checked against deviceRows only; the text goes to the list item with the same
  // index.
  if (index < manager.deviceRows.size())
    SetItemText(manager.deviceList, index, kStatusColumn, text);
}

void MarkUnplug(ManagerWindow& manager, const char* path) {
  std::string lower = path;
  std::string name;
  // The path is named as AddDevice does, so an unplugged mount finds the number it already had.
  const int32_t number = NameDevice(manager.devmap, lower, name);
  // User rows are skipped here; only the last device row carrying the number is returned.
  size_t index = LastDeviceRowNumbered(manager.deviceRows, number);
  if (index < manager.deviceRows.size()) {
    SetRowStatus(manager, index, "Please Unplug and Plug in the device");
  } else if (number >= 0) {
    // A row is made only for a path that could be named. It gets the number, an empty version and
    // no worker.
    std::unique_ptr<DeviceRow> row = MakeDeviceRow(lower.c_str(), "");
    if (row) {
      row->number = number;
      AppendRow(manager, std::move(row));
      PublishDeviceList(manager);
    }
  }
  PopUpManager(manager);
}

size_t SelectedDeviceRow(const ManagerWindow& manager) {
  const LRESULT index =
      SendMessageA(manager.deviceList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
  // Searching from -1 finds the first selected item. The list answers -1 when nothing is selected,
  // which becomes deviceRows.size().
  return index < 0 ? manager.deviceRows.size() : size_t(index);
}

DeviceListRecord BuildDeviceListRecord(const ManagerWindow& manager) {
  DeviceListRecord list = {};
  // The block has room for 50 mounts; any beyond are not offered to clients.
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows) {
    // User rows carry the mount's number too, but only device rows are offered to clients.
    if (row->inUse != 0) continue;
    const uint32_t window =
        row->device && row->state == kRowOk ? WindowKey(row->device->window()) : 0;
    // The first refusal means the record is full, so the rest cannot fit.
    if (!AppendDeviceListEntry(list, row->number, row->name, window)) break;
  }
  return list;
}

void PublishDeviceList(const ManagerWindow& manager) {
  DeviceListBlock::write(BuildDeviceListRecord(manager));
}

void SizeDeviceColumns(HWND list, int width) {
  const std::array<int, 4> widths = DeviceColumnWidths(width);
  for (int column = 0; column < 4; ++column)
    SendMessageA(list, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(widths[column], 0));
}

// The flag is read from the shared block on each call, so a change made elsewhere takes effect at
// the next call.
void PopUpManager(const ManagerWindow& manager) {
  if (!PopupFlagBlock::getFlag()) return;
  SetForegroundWindow(manager.window);
  // SW_SHOW brings back a hidden window, and SW_RESTORE then brings back a minimised one.
  ShowWindow(manager.window, SW_SHOW);
  ShowWindow(manager.window, SW_RESTORE);
}

}  // namespace zavtor

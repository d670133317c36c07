// The upper list of the main window: one device row per mount and, under it,
// a user row per client program attached to that mount. The records live in
// ManagerWindow::deviceRows in list order, and each list item's parameter
// points at its record; every change goes through these functions so the two
// never part.
#pragma once
#include <windows.h>

#include <memory>

#include "common/shared_names.h"
#include "server/device/mount_link.h"
#include "server/ui/device_row.h"

namespace zavtor {

struct ManagerWindow;

// Creates the list view and the splitter grip in the client rectangle, adds
// every mount present now and publishes the device list. False when a
// control cannot be made.
bool CreateDeviceList(ManagerWindow& manager, const RECT& client);

// Makes the mount's row, names it from devmap and starts its worker. A
// worker that cannot start leaves the row without one ("Failed to
// initialize"). A path that cannot be named gets no row.
void AddDevice(ManagerWindow& manager, const DeviceRecord& record);

// Puts `row` into the list at `index` (cut to the end) and returns its index.
size_t InsertRow(ManagerWindow& manager, std::unique_ptr<DeviceRow> row, size_t index);
size_t AppendRow(ManagerWindow& manager, std::unique_ptr<DeviceRow> row);
// Deletes the row at `index`; a device row's worker is stopped and deleted
// with it (user rows do not own theirs).
void DeleteRow(ManagerWindow& manager, size_t index);
// Empties the list, stopping every worker, and publishes the empty list.
void EmptyDeviceList(ManagerWindow& manager);

// Writes `text` into the "Status" cell of the row at `index`.
void SetRowStatus(ManagerWindow& manager, size_t index, const char* text);

// Stops and deletes the worker of the device row `row`, and forgets it in
// every row that shares it.
void DestroyDeviceObject(ManagerWindow& manager, DeviceRow& row);

// An overdue repair: the mount's device row asks the user to replug it (a
// row is made when the mount has none); the window comes to the front when
// the pop-up flag is set.
void MarkUnplug(ManagerWindow& manager, const char* path);

// Index of the selected row; deviceRows.size() when none is selected.
size_t SelectedDeviceRow(const ManagerWindow& manager);

// The device rows as clients see them: number, name and the worker's
// window once it serves its mount; at most 50.
DeviceListRecord BuildDeviceListRecord(const ManagerWindow& manager);
// Writes the device rows into the device list block that clients read.
void PublishDeviceList(const ManagerWindow& manager);

// Sets the list's columns to the widths of a list `width` pixels wide.
void SizeDeviceColumns(HWND list, int width);

// Brings the main window to the front when the Manager pop-up flag is set.
void PopUpManager(const ManagerWindow& manager);

}  // namespace zavtor

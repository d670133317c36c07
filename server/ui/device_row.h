// The record behind each row of the device list, and the rules that read it.
// Two sorts of rows share the list: a device row for each mount (in use 0),
// and under it a user row for each client program attached to that mount
// (in use 1). No windows.h here: the device object is only named.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/connections/client_record.h"

namespace zavtor {

class DeviceWorker;

constexpr size_t kRowPathSize = 260;
constexpr size_t kRowFieldSize = 16;  // name and version, as in the list block

// How far a device row's mount has come.
enum RowState : int32_t {
  kRowOk = 0,            // the worker opened the mount and serves it
  kRowInitializing = 1,  // the worker is opening the mount
  kRowResetting = 2,     // the mount failed or was lost; a repair runs
  kRowUnplug = -1,       // the repair did not help; the user must replug it
};

struct DeviceRow {
  char path[kRowPathSize] = {};     // interface path, lower case once named
  char name[kRowFieldSize] = {};    // "Plug_%d"; empty on user rows
  char version[kRowFieldSize] = {}; // string 3, cut to 15 characters
  int32_t number = -1;              // lasting device number; -1 until named
  int32_t state = kRowInitializing;
  // The mount's worker. A device row owns it (the list code deletes it);
  // a user row holds its device row's worker without owning it.
  DeviceWorker* device = nullptr;
  int32_t inUse = 0;                // 0 device row, 1 user row
  ClientRecord user = {};           // user rows: the attached program
  int32_t markerOffset = 0;         // activity marker, pixels
  uint8_t direction = 1;            // activity marker: 1 right, 0 left
};

using DeviceRows = std::vector<std::unique_ptr<DeviceRow>>;

// A fresh device row: path and version copied in (each cut to its field),
// state initialising, no number, no worker.
std::unique_ptr<DeviceRow> MakeDeviceRow(const char* path, const char* version);

// A user row under `deviceRow` for the program `client`.
std::unique_ptr<DeviceRow> MakeUserRow(const DeviceRow& deviceRow, const ClientRecord& client);

// The status text a row is inserted with.
const char* RowStatusText(const DeviceRow& row);

// Indices of every row (device and user rows) with `number`, first to last.
std::vector<size_t> RowsNumbered(const DeviceRows& rows, int32_t number);

// Index of the last device row with `number`; rows.size() when there is none.
size_t LastDeviceRowNumbered(const DeviceRows& rows, int32_t number);

// Index of the row that holds `row`; rows.size() when it is not in the list.
size_t IndexOfRow(const DeviceRows& rows, const DeviceRow* row);

}  // namespace zavtor

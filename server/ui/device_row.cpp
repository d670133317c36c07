/*
 * Builds the records behind list rows and answers lookups over them. Device rows get a path and
 * version; user rows copy their device row's identity and share its worker. The index helpers
 * return rows.size() as "not found".
 */
#include "server/ui/device_row.h"

#include <cstring>
#include <new>

namespace zavtor {

namespace {

template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  // The field is zeroed first, so a text as long as the field, or longer, still ends with a zero
  // byte, e.g. at most 15 characters in a 16-byte version.
  std::memset(field, 0, N);
  if (text) std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace

std::unique_ptr<DeviceRow> MakeDeviceRow(const char* path, const char* version) {
  std::unique_ptr<DeviceRow> row(new (std::nothrow) DeviceRow);
  if (!row) return row;
  CopyField(row->path, path);
  CopyField(row->version, version);
  return row;
}

std::unique_ptr<DeviceRow> MakeUserRow(const DeviceRow& deviceRow, const ClientRecord& client) {
  std::unique_ptr<DeviceRow> row(new (std::nothrow) DeviceRow);
  if (!row) return row;
  CopyField(row->path, deviceRow.path);
  row->number = deviceRow.number;
  // The worker pointer is shared, not owned, and inUse 1 keeps the list code from deleting it
  // through this row.
  row->device = deviceRow.device;
  row->inUse = 1;
  row->user = client;
  return row;
}

const char* RowStatusText(const DeviceRow& row) {
  // User rows show a blank status; a device row without a worker shows a failure, whatever its
  // state.
  if (row.inUse != 0) return "";
  if (!row.device) return "Failed to initialize";
  switch (row.state) {
    case kRowOk: return "OK";
    case kRowInitializing: return "Initializing...";
    case kRowResetting: return "Resetting...";
    case kRowUnplug: return "Please Unplug and Plug in the device";
    default: return "";
  }
}

std::vector<size_t> RowsNumbered(const DeviceRows& rows, int32_t number) {
  std::vector<size_t> found;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->number == number) found.push_back(i);
  return found;
}

size_t LastDeviceRowNumbered(const DeviceRows& rows, int32_t number) {
  // The scan runs backwards, so the last matching device row is found, and user rows are passed
  // over.
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i]->number == number && rows[i]->inUse == 0) return i;
  return rows.size();
}

size_t IndexOfRow(const DeviceRows& rows, const DeviceRow* row) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].get() == row) return i;
  return rows.size();
}

}  // namespace zavtor

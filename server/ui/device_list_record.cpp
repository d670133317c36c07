/*
 * Fills the fixed-size device list record that clients read, one zero-padded entry at a time.
 */
#include "server/ui/device_list_record.h"

#include <cstring>

namespace zavtor {

bool AppendDeviceListEntry(DeviceListRecord& list, int32_t number, const char* name,
                           uint32_t deviceWindow) {
  if (list.count >= uint32_t(kDeviceListMaxEntries)) return false;
  DeviceListEntry& entry = list.entries[list.count];
  // Resetting the entry zeroes every byte the name does not fill.
  entry = DeviceListEntry();
  entry.deviceNumber = number;
  size_t length = 0;
  while (length < kDeviceNameSize - 1 && name[length]) ++length;
  std::memcpy(entry.name, name, length);
  entry.deviceWindow = deviceWindow;
  ++list.count;
  return true;
}

}  // namespace zavtor

// What the Manager remembers directly under the settings key: where its
// executable is ("path"), the device map ("devmap") and the client map
// ("climap"). Windows only; the record encoding is in settings_maps.h.
#pragma once
#include <vector>

#include "server/settings/settings_maps.h"

namespace zavtor {

// Records the running executable's full path; false when it has none that
// fits 260 characters or the write failed.
bool SavePath();

// An empty list deletes the value and answers false; otherwise true when the
// list was written as one REG_BINARY value.
bool SaveDeviceMap(const std::vector<DeviceMapEntry>& list);
bool SaveClientMap(const std::vector<ClientMapEntry>& list);

// The list is emptied first; a missing, empty or non-binary value leaves it
// empty and answers false.
bool LoadDeviceMap(std::vector<DeviceMapEntry>& list);
bool LoadClientMap(std::vector<ClientMapEntry>& list);

}  // namespace zavtor

// The Manager's device list as clients read it from the device list block:
// one entry per mount with its number, its name and its device window. No
// windows.h here.
#pragma once
#include <cstdint>

#include "common/shared_names.h"

namespace zavtor {

// Appends one mount to `list` (which starts zeroed): the name is cut to 15
// characters and zero-terminated, the rest of its field stays zero. False,
// with nothing changed, when the list holds kDeviceListMaxEntries already.
bool AppendDeviceListEntry(DeviceListRecord& list, int32_t number, const char* name,
                           uint32_t deviceWindow);

}  // namespace zavtor

// The mounts present when the Manager starts: HID devices of the HID interface
// class that probe as mounts, then the virtual mounts that a virtual mount
// host publishes. Each comes with its interface path as the system gives it
// and the version its string descriptor 3 holds.
#pragma once
#include <cstdint>
#include <vector>

#include "server/device/mount_link.h"

namespace zavtor {

std::vector<DeviceRecord> EnumerateMounts(uint16_t vendorId, uint16_t productId);

}  // namespace zavtor

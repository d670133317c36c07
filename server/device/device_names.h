// Lasting names of mounts. The device map (devmap) turns a mount's interface
// path, lower-cased, into a device number that stays the same across
// unplugging and restarts of the Manager; the mount's name is "Plug_" and that
// number. Entries are only ever added. No windows.h here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "server/settings/settings_maps.h"

namespace zavtor {

constexpr char kDeviceNamePrefix[] = "Plug_";

// "Plug_%d".
std::string DeviceName(int32_t number);

// The number a path new to `devmap` gets: 0 for an empty map, otherwise one
// more than the largest number in it (taken from 0 up), or the lowest number
// not in use when there is no larger one.
int32_t NextDeviceNumber(const std::vector<DeviceMapEntry>& devmap);

// Lower-cases `path` in place (ASCII letters), looks it up in `devmap` and
// appends it with NextDeviceNumber when it is new (a stored entry with a
// negative number is given a new one); `name` becomes "Plug_%d".
// Returns the number, or -1 (nothing recorded, `name` emptied) for an empty
// path or one too long for a map entry, which could not be told apart from
// another path sharing its first 259 characters.
int32_t NameDevice(std::vector<DeviceMapEntry>& devmap, std::string& path, std::string& name);

// The number `devmap` holds for `path` (compared in lower case), or -1 when
// it holds none; `devmap` is never changed. A removal looks its path up this
// way, so a device that never was a mount takes no number.
int32_t FindDeviceNumber(const std::vector<DeviceMapEntry>& devmap, const std::string& path);

}  // namespace zavtor

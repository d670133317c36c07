#include "server/device/device_names.h"

#include <cstring>
#include <limits>

namespace zavtor {

namespace {

void LowerAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

bool NumberTaken(const std::vector<DeviceMapEntry>& devmap, int32_t number) {
  for (const DeviceMapEntry& entry : devmap)
    if (entry.deviceNumber == number) return true;
  return false;
}

}  // namespace

std::string DeviceName(int32_t number) { return kDeviceNamePrefix + std::to_string(number); }

int32_t NextDeviceNumber(const std::vector<DeviceMapEntry>& devmap) {
  if (devmap.empty()) return 0;
  int32_t largest = 0;
  for (const DeviceMapEntry& entry : devmap)
    if (entry.deviceNumber > largest) largest = entry.deviceNumber;
  if (largest < std::numeric_limits<int32_t>::max()) return largest + 1;
  // A stored map that already holds the largest number leaves no "one more":
  // the lowest free number keeps the numbers unique instead of wrapping.
  int32_t free = 0;
  while (NumberTaken(devmap, free)) ++free;
  return free;
}

int32_t NameDevice(std::vector<DeviceMapEntry>& devmap, std::string& path, std::string& name) {
  name.clear();
  LowerAscii(path);
  if (path.empty() || path.size() >= kMapNameSize) return -1;
  for (DeviceMapEntry& entry : devmap) {
    if (std::strcmp(entry.name, path.c_str()) != 0) continue;
    // Numbers are never negative; a stored entry that says otherwise was
    // damaged and gets a number of its own.
    if (entry.deviceNumber < 0) entry.deviceNumber = NextDeviceNumber(devmap);
    name = DeviceName(entry.deviceNumber);
    return entry.deviceNumber;
  }
  const int32_t number = NextDeviceNumber(devmap);
  devmap.push_back(MakeMapEntry(path.c_str(), number));
  name = DeviceName(number);
  return number;
}

int32_t FindDeviceNumber(const std::vector<DeviceMapEntry>& devmap, const std::string& path) {
  std::string lower = path;
  LowerAscii(lower);
  if (lower.empty() || lower.size() >= kMapNameSize) return -1;
  for (const DeviceMapEntry& entry : devmap)
    if (std::strcmp(entry.name, lower.c_str()) == 0) return entry.deviceNumber;
  return -1;
}

}  // namespace zavtor

// The device map and the client map as the settings store keeps them: a
// sequence of 264-byte records {name, device number}, stored byte for byte
// as one REG_BINARY value each. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavtor {

// Values directly under the settings key.
constexpr char kPathValue[] = "path";
constexpr char kDeviceMapValue[] = "devmap";
constexpr char kClientMapValue[] = "climap";

constexpr size_t kMapNameSize = 260;
constexpr size_t kMapEntrySize = 264;

// One record of either map. Device map: the mount's interface path in lower
// case and its lasting device number (0 or more). Client map: the program's
// name and the device chosen for it (negative: no device).
struct MapEntry {
  char name[kMapNameSize];  // zero-terminated, the rest zero
  int32_t deviceNumber;
};
static_assert(sizeof(MapEntry) == kMapEntrySize, "map record layout");
using DeviceMapEntry = MapEntry;
using ClientMapEntry = MapEntry;

// An entry whose name is cut to 259 characters, the rest of the field zero.
MapEntry MakeMapEntry(const char* name, int32_t deviceNumber);

// The stored image of a list: 264 bytes per entry in list order, each name
// zero-terminated and zero-padded whatever the entry held after its text.
std::vector<uint8_t> EncodeMap(const std::vector<MapEntry>& list);
// The entries of a stored image. A last record cut short by the end of the
// data is dropped: half a record has no trustworthy device number. A name
// that fills its whole field is cut to keep its terminator.
std::vector<MapEntry> DecodeMap(const uint8_t* data, size_t size);

}  // namespace zavtor

#include "server/settings/settings_maps.h"

#include <cstring>

namespace zavtor {

namespace {

size_t BoundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length]) ++length;
  return length;
}

}  // namespace

MapEntry MakeMapEntry(const char* name, int32_t deviceNumber) {
  MapEntry entry = {};
  if (name) std::memcpy(entry.name, name, BoundedLength(name, kMapNameSize - 1));
  entry.deviceNumber = deviceNumber;
  return entry;
}

std::vector<uint8_t> EncodeMap(const std::vector<MapEntry>& list) {
  std::vector<uint8_t> image(list.size() * kMapEntrySize);
  for (size_t i = 0; i < list.size(); ++i) {
    // Through MakeMapEntry so that bytes after a name's terminator, which an
    // entry may carry from earlier use, never reach the registry.
    MapEntry clean = MakeMapEntry(list[i].name, list[i].deviceNumber);
    std::memcpy(&image[i * kMapEntrySize], &clean, kMapEntrySize);
  }
  return image;
}

std::vector<MapEntry> DecodeMap(const uint8_t* data, size_t size) {
  std::vector<MapEntry> list;
  if (!data) return list;
  for (size_t offset = 0; size - offset >= kMapEntrySize; offset += kMapEntrySize) {
    MapEntry entry;
    std::memcpy(&entry, data + offset, kMapEntrySize);
    entry.name[kMapNameSize - 1] = '\0';
    list.push_back(entry);
  }
  return list;
}

}  // namespace zavtor

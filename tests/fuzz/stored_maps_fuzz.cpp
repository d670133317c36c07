// The device map and the client map as read back from the registry, where
// any value of any size may stand: whole records only, every name
// terminated, stored again byte for byte sound; naming a mount against such a
// map gives a number no other path holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>
#include <vector>

#include "server/device/device_names.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

void CheckImage(const std::vector<uint8_t>& image, size_t entries) {
  FUZZ_CHECK(image.size() == entries * kMapEntrySize);
  for (size_t i = 0; i < entries; ++i) {
    const char* name = reinterpret_cast<const char*>(&image[i * kMapEntrySize]);
    const size_t length = strnlen(name, kMapNameSize);
    FUZZ_CHECK(length < kMapNameSize);
    for (size_t j = length; j < kMapNameSize; ++j) FUZZ_CHECK(name[j] == 0);
  }
}

// Every path named against the map (the new one and each stored one, in an
// order the input picks) keeps one number, and no two paths share one.
void CheckNaming(std::vector<MapEntry> devmap, const std::string& path, bool pathFirst) {
  std::vector<std::string> paths;
  for (const MapEntry& entry : devmap) paths.push_back(entry.name);
  paths.insert(pathFirst ? paths.begin() : paths.end(), path);
  std::map<std::string, int32_t> numbers;  // by the path as named (lower case)
  for (std::string named : paths) {
    const size_t sizeBefore = devmap.size();
    std::string name;
    const int32_t number = NameDevice(devmap, named, name);
    if (number < 0) {
      FUZZ_CHECK(number == -1 && name.empty() && devmap.size() == sizeBefore);
      continue;
    }
    FUZZ_CHECK(name == DeviceName(number));
    FUZZ_CHECK(devmap.size() == sizeBefore || devmap.size() == sizeBefore + 1);
    auto known = numbers.find(named);
    if (known != numbers.end()) {
      FUZZ_CHECK(known->second == number);
      continue;
    }
    for (const auto& other : numbers) FUZZ_CHECK(other.second != number);
    numbers[named] = number;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Interface paths come from the system as C texts.
  const std::string path = input.ConsumeRandomLengthString(300).c_str();
  const std::vector<uint8_t> stored = input.ConsumeRemainingBytes<uint8_t>();
  // An exact-size copy: a read past the stored value is an ASan report.
  const std::vector<MapEntry> list = DecodeMap(stored.empty() ? nullptr : stored.data(), stored.size());
  FUZZ_CHECK(list.size() == stored.size() / kMapEntrySize);
  for (const MapEntry& entry : list) FUZZ_CHECK(fuzz::TerminatedWithin(entry.name, kMapNameSize));
  const std::vector<uint8_t> image = EncodeMap(list);
  CheckImage(image, list.size());
  const std::vector<MapEntry> back = DecodeMap(image.data(), image.size());
  FUZZ_CHECK(back.size() == list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    FUZZ_CHECK(std::strcmp(back[i].name, list[i].name) == 0);
    FUZZ_CHECK(back[i].deviceNumber == list[i].deviceNumber);
  }
  CheckNaming(list, path, (path.size() & 1) != 0);
  // The per-mount subkey of any path: no backslash is left to open a deeper key.
  const std::string key = MountSettingsKeyName(path.c_str());
  const std::string prefix = std::string(kSettingsKey) + "\\";
  if (!key.empty()) {
    FUZZ_CHECK(key.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(key.find('\\', prefix.size()) == std::string::npos);
  }
  return 0;
}

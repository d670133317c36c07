#include "server/settings/settings_store.h"

#include <windows.h>

#include <memory>
#include <new>

#include "server/settings/device_settings.h"
#include "server/settings/settings_registry.h"

namespace zavtor {

namespace {

bool SaveMap(const char* valueName, const std::vector<MapEntry>& list) {
  SettingsKey key(kSettingsKey);
  if (!key.get()) return false;
  if (list.empty()) {
    RegDeleteValueA(key.get(), valueName);
    return false;
  }
  std::vector<uint8_t> image = EncodeMap(list);
  return RegSetValueExA(key.get(), valueName, 0, REG_BINARY, image.data(), DWORD(image.size())) ==
         ERROR_SUCCESS;
}

bool LoadMap(const char* valueName, std::vector<MapEntry>& list) {
  list.clear();
  SettingsKey key(kSettingsKey);
  if (!key.get()) return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key.get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size == 0)
    return false;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
  if (!data) return false;
  // The value may have changed since its size was asked for: a longer one
  // fails this read, a shorter one gives its own size back.
  if (RegQueryValueExA(key.get(), valueName, nullptr, &type, data.get(), &size) != ERROR_SUCCESS ||
      type != REG_BINARY)
    return false;
  list = DecodeMap(data.get(), size);
  return true;
}

}  // namespace

bool SavePath() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that fills the buffer has been cut; recording it would send the
  // component to a file that is not there.
  if (length == 0 || length >= MAX_PATH) return false;
  SettingsKey key(kSettingsKey);
  bool written = WriteStringValue(key.get(), kPathValue, path);
  if (written) RegFlushKey(key.get());
  return written;
}

bool SaveDeviceMap(const std::vector<DeviceMapEntry>& list) { return SaveMap(kDeviceMapValue, list); }
bool SaveClientMap(const std::vector<ClientMapEntry>& list) { return SaveMap(kClientMapValue, list); }
bool LoadDeviceMap(std::vector<DeviceMapEntry>& list) { return LoadMap(kDeviceMapValue, list); }
bool LoadClientMap(std::vector<ClientMapEntry>& list) { return LoadMap(kClientMapValue, list); }

}  // namespace zavtor

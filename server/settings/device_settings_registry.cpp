/*
 * Reads and writes a mount's ten settings as DWORD values under its own subkey, walking the name
 * and member-pointer table so that both directions use the same names and order.
 */
#include "server/settings/device_settings_registry.h"

#include "server/settings/settings_registry.h"

namespace zavtor {

bool LoadDeviceSettings(const std::string& path, DeviceSettings& settings) {
  const DeviceSettings defaults;
  std::string name = MountSettingsKeyName(path);
  if (name.empty()) {
    // Without a subkey the record is reset to defaults rather than left as the caller passed it.
    settings = defaults;
    return true;
  }
  SettingsKey key(name);
  for (const DeviceSettingValue& value : kDeviceSettingValues)
    settings.*value.field = ReadDwordValue(key.get(), value.name, defaults.*value.field);
  return true;
}

bool SaveDeviceSettings(const std::string& path, const DeviceSettings& settings) {
  // An empty path would name the settings key itself; it has no subkey.
  std::string name = MountSettingsKeyName(path);
  if (name.empty()) return true;
  SettingsKey key(name);
  for (const DeviceSettingValue& value : kDeviceSettingValues)
    WriteDwordValue(key.get(), value.name, settings.*value.field);
  return true;
}

bool RegistryDeviceSettingsStore::Load(const std::string& path, DeviceSettings& settings) {
  return LoadDeviceSettings(path, settings);
}

bool RegistryDeviceSettingsStore::Save(const std::string& path, const DeviceSettings& settings) {
  return SaveDeviceSettings(path, settings);
}

}  // namespace zavtor

// Per-mount settings in the registry: one subkey per interface path under the
// settings key, ten REG_DWORD values. Windows only.
#pragma once
#include <string>

#include "server/settings/device_settings.h"

namespace zavtor {

// Both always answer true. Loading opens (creates) the mount's subkey and
// gives every field whose value is missing or unreadable its default; saving
// writes the ten values, dropping what cannot be written.
bool LoadDeviceSettings(const std::string& path, DeviceSettings& settings);
bool SaveDeviceSettings(const std::string& path, const DeviceSettings& settings);

// The store a MountDevice is given in the Manager.
class RegistryDeviceSettingsStore : public DeviceSettingsStore {
 public:
  bool Load(const std::string& path, DeviceSettings& settings) override;
  bool Save(const std::string& path, const DeviceSettings& settings) override;
};

}  // namespace zavtor

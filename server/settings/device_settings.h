// The ten values a mount keeps between runs, under its own registry subkey.
// The record and the subkey naming are portable; the registry work lives in
// device_settings_registry.cpp (Windows only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/settings_key.h"

namespace zavtor {

inline constexpr const auto& kSettingsKey = kSettingsKeyName;

struct DeviceSettings {
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 100;
  int32_t step = 1;
  int32_t zoomStep = 1;
  int32_t zoomSpeed = 1;
  int32_t ledOn = 1;
  int32_t bufferingOn = 0;
  int32_t autoFocusOn = 1;
  int32_t digitalZoomOn = 1;
};

// The registry value of each field, in record order. A missing value takes the
// field's default, that of a default-constructed DeviceSettings.
struct DeviceSettingValue {
  const char* name;
  int32_t DeviceSettings::*field;
};
constexpr size_t kDeviceSettingValueCount = 10;
extern const DeviceSettingValue kDeviceSettingValues[kDeviceSettingValueCount];

// Full name of a mount's subkey, "Software\ZavtorServer\" and the mount key:
// the interface path lower-cased, every backslash turned into "#". Empty for
// an empty path, which has no subkey of its own.
std::string MountSettingsKeyName(const std::string& path);

// Where a mount's settings are kept. The Manager uses the registry store; tests
// use one in memory.
class DeviceSettingsStore {
 public:
  virtual ~DeviceSettingsStore() = default;
  // Both always succeed: a missing value takes its default, a failed write is dropped.
  virtual bool Load(const std::string& path, DeviceSettings& settings) = 0;
  virtual bool Save(const std::string& path, const DeviceSettings& settings) = 0;
};

}  // namespace zavtor

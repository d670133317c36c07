/*
 * Names each stored setting's registry value and builds a mount's subkey name from its device
 * path.
 */
#include "server/settings/device_settings.h"

namespace zavtor {

const DeviceSettingValue kDeviceSettingValues[kDeviceSettingValueCount] = {
    {"pan", &DeviceSettings::pan},
    {"tilt", &DeviceSettings::tilt},
    {"zoom", &DeviceSettings::zoom},
    {"step", &DeviceSettings::step},
    {"zoom_step", &DeviceSettings::zoomStep},
    {"zoom_speed", &DeviceSettings::zoomSpeed},
    {"is_led_on", &DeviceSettings::ledOn},
    {"is_buf_on", &DeviceSettings::bufferingOn},
    {"is_afs_on", &DeviceSettings::autoFocusOn},
    {"is_dzm_on", &DeviceSettings::digitalZoomOn},
};

std::string MountSettingsKeyName(const std::string& path) {
  if (path.empty()) return std::string();
  // A path such as "HID\Dev" becomes the settings key, a backslash, then "hid#dev".
  std::string name = std::string(kSettingsKey) + "\\";
  for (char c : path) {
    // Turning backslashes into '#' keeps the whole path one subkey level deep.
    if (c == '\\')
      c = '#';
    else if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');  // ASCII only, whatever the locale
    name += c;
  }
  return name;
}

}  // namespace zavtor

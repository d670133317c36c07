#include "server/settings/settings_registry.h"

#include <cstring>

namespace zavtor {

SettingsKey::SettingsKey(const std::string& name) {
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      kSettingsKeyAccess, nullptr, &key_, nullptr) != ERROR_SUCCESS)
    key_ = nullptr;
}

SettingsKey::~SettingsKey() {
  if (key_) RegCloseKey(key_);
}

bool WriteStringValue(HKEY key, const char* name, const char* text) {
  if (!key || !text) return false;
  DWORD size = DWORD(std::strlen(text) + 1);  // the terminator is stored too
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) ==
         ERROR_SUCCESS;
}

bool WriteDwordValue(HKEY key, const char* name, int32_t value) {
  if (!key) return false;
  DWORD data = DWORD(value);
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof(data)) == ERROR_SUCCESS;
}

int32_t ReadDwordValue(HKEY key, const char* name, int32_t fallback) {
  if (!key) return fallback;
  // The type is not looked at, the size is: a longer value does not fit the
  // field (the query fails with ERROR_MORE_DATA) and a shorter one would
  // leave part of it unset, so either counts as missing.
  DWORD data = 0;
  DWORD size = sizeof(data);
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
          ERROR_SUCCESS ||
      size != sizeof(data))
    return fallback;
  return int32_t(data);
}

}  // namespace zavtor

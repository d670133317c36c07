// Reading the settings key from tests in the registry view that every
// program of the system uses, whatever the test's own bitness.
#pragma once
#include <windows.h>

#include "common/settings_key.h"

namespace zavtor::testing {

// RegGetValueA on `subkey` of HKEY_LOCAL_MACHINE, opened in the shared view.
inline LONG GetSettingsValue(const char* subkey, const char* name, DWORD flags, void* data,
                             DWORD* size) {
  HKEY key = nullptr;
  const LONG opened =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | kSettingsKeyView, &key);
  if (opened != ERROR_SUCCESS) return opened;
  const LONG result = RegGetValueA(key, nullptr, name, flags, nullptr, data, size);
  RegCloseKey(key);
  return result;
}

inline LONG SetSettingsValue(const char* subkey, const char* name, DWORD type, const void* data,
                             DWORD size) {
  HKEY key = nullptr;
  const LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0,
                                      KEY_SET_VALUE | kSettingsKeyView, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return opened;
  const LONG result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return result;
}

inline LONG DeleteSettingsValue(const char* subkey, const char* name) {
  HKEY key = nullptr;
  const LONG opened =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE | kSettingsKeyView, &key);
  if (opened != ERROR_SUCCESS) return opened;
  const LONG result = RegDeleteValueA(key, name);
  RegCloseKey(key);
  return result;
}

// A per-mount subkey (it has no subkeys of its own).
inline LONG DeleteSettingsKey(const char* subkey) {
  return RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subkey, kSettingsKeyView, 0);
}

}  // namespace zavtor::testing

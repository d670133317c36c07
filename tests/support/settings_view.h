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

}  // namespace zavtor::testing

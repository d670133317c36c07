// The "path" value of the settings key, as tests set it up and put it back:
// always in the registry view that every program of the system shares.
#pragma once
#include <windows.h>

#include <string>

#include "common/settings_key.h"

namespace zavtor::testing {

inline HKEY OpenSharedSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyName, 0, nullptr, 0,
                      KEY_ALL_ACCESS | kSettingsKeyView, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Keeps the value as it was and restores it when the test ends.
class SavedServerPath {
 public:
  SavedServerPath() {
    HKEY key = OpenSharedSettingsKey();
    char data[1024] = {};
    DWORD size = sizeof data;
    had_ = key && RegQueryValueExA(key, kPathValueName, nullptr, &type_,
                                   reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    if (had_) value_.assign(data, size);
    if (key) RegCloseKey(key);
  }
  ~SavedServerPath() {
    HKEY key = OpenSharedSettingsKey();
    if (!key) return;
    if (had_)
      RegSetValueExA(key, kPathValueName, 0, type_, reinterpret_cast<const BYTE*>(value_.data()),
                     DWORD(value_.size()));
    else
      RegDeleteValueA(key, kPathValueName);
    RegCloseKey(key);
  }
  SavedServerPath(const SavedServerPath&) = delete;
  SavedServerPath& operator=(const SavedServerPath&) = delete;

 private:
  bool had_ = false;
  DWORD type_ = 0;
  std::string value_;
};

inline bool SetServerPath(const std::string& path) {
  HKEY key = OpenSharedSettingsKey();
  if (!key) return false;
  const bool ok = RegSetValueExA(key, kPathValueName, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 DWORD(path.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline void DeleteServerPath() {
  HKEY key = OpenSharedSettingsKey();
  if (!key) return;
  RegDeleteValueA(key, kPathValueName);
  RegCloseKey(key);
}

}  // namespace zavtor::testing

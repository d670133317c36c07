// The settings key in the registry and the value operations that the whole
// settings store uses. Every operation opens (creating when missing) the key
// it needs, does its work and closes it again.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/settings_key.h"

namespace zavtor {

// How the Manager opens the settings key and its subkeys: to read and write
// values and no more (what a Manager run by a standard user needs), in the
// registry view that every program of the system shares.
static_assert(kSettingsKeyView == KEY_WOW64_32KEY, "the shared view is the 32-bit one");
constexpr REGSAM kSettingsKeyAccess = KEY_READ | KEY_WRITE | kSettingsKeyView;

// An open settings key or per-mount subkey under HKEY_LOCAL_MACHINE. When it
// cannot be opened, reads through it find nothing and writes store nothing.
class SettingsKey {
 public:
  explicit SettingsKey(const std::string& name);
  ~SettingsKey();
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool WriteStringValue(HKEY key, const char* name, const char* text);
bool WriteDwordValue(HKEY key, const char* name, int32_t value);
// The value's 32 bits, or `fallback` when it is missing, unreadable or not
// exactly four bytes long.
int32_t ReadDwordValue(HKEY key, const char* name, int32_t fallback);

}  // namespace zavtor

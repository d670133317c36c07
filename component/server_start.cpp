// Finding the Manager, or starting it from the path it recorded.
#include <windows.h>

#include "common/settings_key.h"
#include "common/shared_names.h"
#include "component/client_link.h"
#include "component/client_rules.h"

namespace zavtor {

namespace {

static_assert(kSettingsKeyView == KEY_WOW64_32KEY, "the shared view is the 32-bit one");

constexpr DWORD kServerStartMs = 10000;
constexpr DWORD kPollMs = 100;

bool ServerWindowExists() { return FindWindowA(kServerWindowClass, nullptr) != nullptr; }

// Waits for the ready event. A Manager that ends before it is ready may have
// met another one starting at the same time (it then leaves at once), so
// the rest of the time is spent looking for that one's window.
bool WaitUntilReady(HANDLE ready, HANDLE process) {
  const DWORD start = GetTickCount();
  HANDLE waits[2] = {ready, process};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kServerStartMs);
  if (woke == WAIT_OBJECT_0) return true;
  if (woke != WAIT_OBJECT_0 + 1) return false;
  while (GetTickCount() - start < kServerStartMs) {
    if (ServerWindowExists() || WaitForSingleObject(ready, 0) == WAIT_OBJECT_0) return true;
    Sleep(kPollMs);
  }
  return false;
}

// Reads a path value of the shared settings view. Read access is all a
// client needs, and all a standard user is granted on a key under
// HKEY_LOCAL_MACHINE. `present` tells whether the value exists at all, so
// an unreadable value is told from a missing one.
bool ReadPathValue(const char* keyName, const char* valueName, char path[kPathValueSize],
                   bool& present) {
  present = false;
  path[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE | kSettingsKeyView, &key) !=
      ERROR_SUCCESS)
    return false;
  char data[kPathValueSize] = {};
  DWORD type = 0;
  DWORD size = sizeof data;
  const LONG result =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  present = result != ERROR_FILE_NOT_FOUND;
  // A value that does not fit fails the query with ERROR_MORE_DATA.
  return result == ERROR_SUCCESS && PathFromRegistryData(data, size, type, path);
}

}  // namespace

// "path" may be written by any user once setup has opened the key to all;
// the location setup recorded under its own key may not. A recorded
// location that cannot be read refuses every start rather than trusting
// "path".
bool ReadServerPath(char path[kPathValueSize]) {
  bool present = false;
  if (!ReadPathValue(kSettingsKeyName, kPathValueName, path, present)) return false;
  char installed[kPathValueSize];
  const bool readable = ReadPathValue(kInstalledKeyName, kInstalledServerValueName, installed, present);
  if (present && !readable) return false;
  return ServerPathAllowed(path, present ? installed : nullptr);
}

bool FindOrStartServer() {
  if (ServerWindowExists()) return true;
  char path[kPathValueSize];
  char line[kCommandLineSize];
  if (!ReadServerPath(path) || !BuildServerCommandLine(path, line, sizeof line)) return false;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
  if (!ready) return false;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  bool ok = false;
  if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    ok = WaitUntilReady(ready, process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(ready);
  return ok;
}

}  // namespace zavtor

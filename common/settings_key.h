// Where every program of the system keeps its settings: the key under
// HKEY_LOCAL_MACHINE and the registry view it is opened in. One definition,
// so the Manager, the setup and the component of either bitness all meet on
// the same key. No windows.h here.
#pragma once
#include <cstdint>

namespace zavtor {

constexpr char kSettingsKeyName[] = "Software\\ZavtorServer";
// Full path of the Manager's executable (REG_SZ), which clients start.
constexpr char kPathValueName[] = "path";
constexpr uint32_t kPathValueSize = 260;  // buffer for "path", terminator included

// On 64-bit Windows, 32- and 64-bit processes see different HKLM\Software
// trees. Every program opens the settings key in the 32-bit view (where a
// 32-bit Manager has always written it), so a 64-bit client finds a 32-bit
// Manager and the other way round. The value is KEY_WOW64_32KEY; the Win32
// files that use it check that against the system header.
constexpr uint32_t kSettingsKeyView = 0x0200;

// Setup opens the settings key to every user, because a Manager that runs
// as a standard user records its maps there. "path" then names whatever any
// user writes into it. Setup therefore also records the Manager it installed
// under a key of its own that keeps the system's default access (standard
// users may read it, not write it), in the same view. When that value
// exists, clients start a Manager only from exactly that location.
constexpr char kInstalledKeyName[] = "Software\\ZavtorSetup";
constexpr char kInstalledServerValueName[] = "server";  // REG_SZ, like "path"

}  // namespace zavtor

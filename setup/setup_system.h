// The system calls setup is made of: rights, the login restart, the key's
// access list, the carried files, file versions, counting client programs
// and running the programs setup starts.
#pragma once
#include <windows.h>

#include "setup/setup_rules.h"

namespace zavtor::setup {

// Whether `token` (null: this thread's or process's own) holds the enabled
// Administrators group. The system decides, so a filtered token whose
// Administrators group is deny-only is not an administrator.
bool IsAdministrator(HANDLE token = nullptr);

// Restarts this program under another account; 0 on success, 5 on failure.
int RunAsUser(const char* user, const char* password, const char* extraArguments);

// Replaces the access list of an existing key (in the shared view) by one
// that grants Everyone full access (read access when `fullAccess` is false),
// inherited by sub-keys. A key that does not exist is left for later: true.
// False only when an existing key's list could not be replaced.
bool OpenKeyToEveryone(HKEY root, const char* subKey, bool fullAccess);

// Writes the resource `type`/`id` of `module` to `target`, replacing it.
bool ExtractResource(HMODULE module, const char* type, int id, const char* target);

// The "FileVersion" text of the file's version block.
bool ReadFileVersion(const char* path, FileVersion& version);

// Top-level windows whose class is exactly the client window class.
int CountClientPrograms();
bool ManagerIsRunning();

// Starts `commandLine` and waits up to `timeoutMs` for it to end. True only
// when it ended in time; `exitCode` is then its exit code. A program that
// does not end in time is left running, and the wait fails.
bool RunAndWait(const char* commandLine, DWORD timeoutMs, DWORD& exitCode,
                bool disableWow64Redirection = false);

// Whether this 32-bit process runs on 64-bit Windows.
bool RunsOn64BitWindows();

}  // namespace zavtor::setup

// The update hand-over between copies of the Manager's executable: each step
// starts the next one with a line that names this process (by an inherited
// handle) and this process's executable.
#pragma once
#include <windows.h>

namespace zavtor {

// Full path of this process's executable; false when it cannot be had whole.
bool GetOwnExecutablePath(char (&path)[MAX_PATH]);

// Starts `target` with a line that makes it wait for this process to end and
// then act on this process's executable under `key` (kCloneToKey or
// kDeleteKey). True when the new process was created. `target` stays the
// caller's.
bool StartHandOver(const char* target, const char* key);

}  // namespace zavtor

#include "server/ui/hand_over.h"

#include <cstdint>

#include "server/ui/command_line.h"

namespace zavtor {

bool GetOwnExecutablePath(char (&path)[MAX_PATH]) {
  // A path that fills the buffer may have been cut (and left unterminated).
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    path[0] = '\0';
    return false;
  }
  return true;
}

bool StartHandOver(const char* target, const char* key) {
  char ownPath[MAX_PATH];
  if (!GetOwnExecutablePath(ownPath)) return false;
  // The child inherits a real handle to this process to wait on; the pseudo
  // handle would name the child itself.
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0,
                       TRUE, DUPLICATE_SAME_ACCESS))
    return false;
  char line[kHandOverLineSize];
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  bool started =
      BuildHandOverLine(target, static_cast<long long>(reinterpret_cast<intptr_t>(self)), key,
                        ownPath, line, sizeof(line)) &&
      CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  if (started) {
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  // The child holds its own copy of the inherited handle by now.
  CloseHandle(self);
  return started;
}

}  // namespace zavtor

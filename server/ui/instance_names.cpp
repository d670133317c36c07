/*
 * Derives the running flag's object name from the executable path.
 */
#include "server/ui/instance_names.h"

#include <cstdint>
#include <cstdio>

namespace zavtor {

void RunningFlagName(const char* executablePath, char (&out)[kRunningFlagNameSize]) {
  // 64-bit FNV-1a: enough to keep two install folders apart.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char* p = executablePath; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/') c = '\\';
    hash = (hash ^ uint8_t(c)) * 0x100000001b3ull;
  }
  // Two 8-digit hex halves make 16 digits after the 22-character prefix, so 38 characters plus the
  // zero fit in 64.
  std::snprintf(out, sizeof(out), "zavtor_server_running_%08lx%08lx",
                static_cast<unsigned long>(hash >> 32),
                static_cast<unsigned long>(hash & 0xffffffffu));
}

}  // namespace zavtor

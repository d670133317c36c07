/*
 * Checks the host and port read from the settings and builds the download path next to the
 * executable, working on plain C strings only.
 */
#include "server/update/update_source.h"

#include <cstring>

namespace zavtor {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

}  // namespace

bool IsUsableHost(const char* host) {
  if (!host || !*host) return false;
  size_t length = 0;
  for (const char* c = host; *c; ++c) {
    // The count grows as characters are read, so a 256-character host fails at its 256th
    // character.
    if (!IsHostChar(*c) || ++length > kMaxHostChars) return false;
  }
  return true;
}

uint16_t UsablePort(int64_t stored) {
  return (stored >= 1 && stored <= 65535) ? uint16_t(stored) : kDefaultUpdatePort;
}

bool BuildDownloadPath(const char* exePath, char* out, size_t size) {
  if (!exePath || !out || size == 0) return false;
  const char* slash = std::strrchr(exePath, '\\');
  if (!slash) return false;
  size_t directory = size_t(slash - exePath);
  // The sizeof includes the terminator, so `size` must cover the directory, the file name and its
  // NUL.
  if (directory + sizeof(kDownloadFileName) > size) return false;
  std::memcpy(out, exePath, directory);
  std::memcpy(out + directory, kDownloadFileName, sizeof(kDownloadFileName));
  return true;
}

}  // namespace zavtor

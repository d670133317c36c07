#include "server/update/version_block.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace zavtor {

namespace {

// A version block of a program is a few kilobytes; anything far larger is
// not one this system wrote.
constexpr DWORD kMaxBlockSize = 1u << 20;

bool LoadBlock(const char* path, std::vector<char>& block) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0 || size > kMaxBlockSize) return false;
  block.assign(size, '\0');
  return GetFileVersionInfoA(path, 0, size, block.data()) != 0;
}

}  // namespace

bool OwnExecutablePath(char (&path)[MAX_PATH]) {
  // A path that fills the buffer may have been cut (and left unterminated).
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH;
}

bool ReadVersionString(const char* path, const char* name, std::string& out) {
  char ownPath[MAX_PATH];
  if (!path) {
    if (!OwnExecutablePath(ownPath)) return false;
    path = ownPath;
  }
  std::vector<char> block;
  if (!name || !LoadBlock(path, block)) return false;
  char query[300];
  int written = std::snprintf(query, sizeof(query), "\\StringFileInfo\\040904B0\\%s", name);
  if (written < 0 || size_t(written) >= sizeof(query)) return false;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), query, &value, &length) || !value) return false;
  // The length counts characters, the terminator perhaps included; the value
  // must lie inside the block this process read.
  const char* text = static_cast<const char*>(value);
  const char* end = block.data() + block.size();
  if (text < block.data() || text >= end) return false;
  size_t limit = size_t(end - text);
  if (length < limit) limit = length;
  size_t count = 0;
  while (count < limit && text[count] != '\0') ++count;
  out.assign(text, count);
  return true;
}

bool ReadFileVersion(const char* path, Version& out) {
  std::string text;
  return ReadVersionString(path, "FileVersion", text) &&
         ParseVersionText(text.data(), text.size(), ',', out);
}

}  // namespace zavtor

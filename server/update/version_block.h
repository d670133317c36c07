// Reading the version block of an executable: the strings under
// "\StringFileInfo\040904B0\" (language 0409, code page 04B0 only).
#pragma once
#include <windows.h>

#include <string>

#include "server/update/version_text.h"

namespace zavtor {

// This executable's full path; false when it does not fit MAX_PATH.
bool OwnExecutablePath(char (&path)[MAX_PATH]);

// The string value `name` of the version block of `path`, or of this
// executable when `path` is null; false when there is no version block or no
// such value.
bool ReadVersionString(const char* path, const char* name, std::string& out);

// "FileVersion" read as four numbers separated by ",".
bool ReadFileVersion(const char* path, Version& out);

}  // namespace zavtor

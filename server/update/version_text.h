// Version numbers as the update check compares them: four signed 32-bit
// numbers, major first. They are read from two kinds of text: a version block's
// "FileVersion" ("1, 0, 0, 12", separator ',') and the update host's answer
// ("1.0.0.13", separator '.'). Portable: no windows.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

struct Version {
  int32_t part[4] = {0, 0, 0, 0};  // major, minor, build, revision
};

// At most this many non-blank characters of a version text are looked at.
constexpr size_t kMaxVersionTextChars = 255;

// Reads `length` bytes of `text` (ending early at a NUL) as a version. Blanks
// are dropped first; each part counts its leading decimal digits (after an
// optional sign) and ignores what follows them. Fewer than four parts fail.
bool ParseVersionText(const char* text, size_t length, char separator, Version& out);

// <0, 0 or >0 as `a` is older than, equal to or newer than `b`.
int CompareVersions(const Version& a, const Version& b);

// True when `candidate` is strictly newer than `own`.
bool IsNewer(const Version& candidate, const Version& own);

}  // namespace zavtor

// Names of the objects that keep the Manager to one instance. No windows.h.
#pragma once
#include <cstddef>

namespace zavtor {

// Held open for the whole run; a Manager that finds it already there leaves.
constexpr char kInstanceMutexName[] = "{4531AC2B-7210-491a-974B-0A7F9D18F67E}";

constexpr char kManagerWindowTitle[] = "Zavtor / Vantrel Manager";

// Long enough for RunningFlagName's result with its zero.
constexpr size_t kRunningFlagNameSize = 64;

// Name of the 4-byte running flag shared by every process started from the
// executable at `executablePath`: a fixed prefix and a hash of the path, with
// ASCII letters lower-cased and "/" taken as "\\" since Windows compares paths
// that way. Object names may not hold backslashes, hence the hash. `out` must
// hold kRunningFlagNameSize bytes.
void RunningFlagName(const char* executablePath, char (&out)[kRunningFlagNameSize]);

}  // namespace zavtor

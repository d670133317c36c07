// The Manager's command line: the tail behind the program name, the keys of
// the update hand-over, the two launch tokens and the start mode they select.
// No windows.h: the rules are tested natively; manager_entry.cpp acts on them.
#pragma once
#include <cstddef>

#include "common/shared_names.h"  // the launch tokens

namespace zavtor {

// Hand-over keys, searched anywhere in the tail; the "=" is part of the key.
constexpr char kWaitForObjectKey[] = "wait_for_object=";
constexpr char kCloneToKey[] = "clone_to=";
constexpr char kDeleteKey[] = "delete=";

constexpr size_t kCommandPathSize = 260;     // a path value, with its zero
constexpr size_t kCommandNumberSize = 256;   // the handle number, with its zero
constexpr size_t kHandOverLineSize = 1024;   // the line that starts the next step

enum class StartMode {
  kRegisterOnly,    // record the executable's path and leave
  kClientLaunch,    // started by a client: run without recording the path
  kRegisterAndRun,  // record the path, then run
  kCloneStep,       // copy this executable over the old one and start it
  kPostUpdate,      // delete the downloaded file and run without instance checks
};

struct StartPlan {
  StartMode mode = StartMode::kRegisterOnly;
  // Process handle to wait for before a hand-over step; 0 when the line holds
  // no usable one (the wait is then skipped).
  long long waitHandle = 0;
  // The clone_to= or delete= value; empty when it does not fit a path buffer,
  // so that a cut path never names some other file.
  char path[kCommandPathSize] = {};
};

// The text behind the program name: a quoted name is skipped up to its closing
// quote, an unquoted one up to the first blank; the blanks behind it are
// skipped too.
const char* CommandTail(const char* commandLine);

// Finds the first occurrence of `key` anywhere in `line` and copies what
// follows it, up to "&" or the end, into `out` (cut to outSize - 1 characters,
// always zero-terminated). False when the key is absent.
bool GetCommandParam(const char* line, const char* key, char* out, size_t outSize);

// Decimal value as the C library reads it: leading blanks, an optional sign,
// digits; anything behind them is ignored. Saturates instead of overflowing.
long long ParseDecimal(const char* text);

// Chooses the start mode for a command-line tail.
void PlanStart(const char* tail, StartPlan& plan);

// "\"target\" wait_for_object=H&KEYownPath", the line that starts the next
// hand-over step. False when it does not fit `out` or when the receiver could
// not read `ownPath` back whole (a "&" would cut it).
bool BuildHandOverLine(const char* target, long long handle, const char* key,
                       const char* ownPath, char* out, size_t outSize);

}  // namespace zavtor

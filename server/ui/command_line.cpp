#include "server/ui/command_line.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace zavtor {

namespace {

constexpr long long kMaxHandleValue = 0x7fffffff;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Length of the value behind `key`, up to "&" or the end; -1 when absent.
long ValueLength(const char* line, const char* key, const char** value) {
  const char* found = std::strstr(line, key);
  if (!found) return -1;
  *value = found + std::strlen(key);
  return long(std::strcspn(*value, "&"));
}

// False when the key is absent. A path value is taken only whole: a cut path
// would name another file, so one that does not fit leaves `path` empty.
bool TakePath(const char* line, const char* key, char (&path)[kCommandPathSize]) {
  const char* value = nullptr;
  long length = ValueLength(line, key, &value);
  if (length < 0) return false;
  if (size_t(length) < kCommandPathSize) {
    std::memcpy(path, value, size_t(length));
    path[length] = '\0';
  }
  return true;
}

// The receiver searches its keys anywhere in the line, so a path that holds
// a key (a folder named "clone_to=old", say) can turn the line into another
// step. The line is read back as the receiver will read it, and it must give
// this very step: its mode, the handle and the whole path.
bool ReadsBackAs(const char* line, long long handle, const char* key, const char* ownPath) {
  StartPlan plan;
  PlanStart(CommandTail(line), plan);
  const StartMode mode =
      std::strcmp(key, kCloneToKey) == 0 ? StartMode::kCloneStep : StartMode::kPostUpdate;
  return plan.mode == mode && plan.waitHandle == handle && std::strcmp(plan.path, ownPath) == 0;
}

}  // namespace

const char* CommandTail(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

bool GetCommandParam(const char* line, const char* key, char* out, size_t outSize) {
  const char* value = nullptr;
  long length = ValueLength(line, key, &value);
  if (length < 0) return false;
  if (outSize == 0) return true;
  size_t copied = size_t(length) < outSize ? size_t(length) : outSize - 1;
  std::memcpy(out, value, copied);
  out[copied] = '\0';
  return true;
}

long long ParseDecimal(const char* text) {
  const char* p = text;
  while (IsBlank(*p) || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

void PlanStart(const char* tail, StartPlan& plan) {
  plan = StartPlan();
  char number[kCommandNumberSize];
  if (GetCommandParam(tail, kWaitForObjectKey, number, sizeof(number))) {
    // Negative values are the pseudo handles of this very process (-1) or
    // thread (-2): waiting on them would never end. Kernel handles fit 32
    // bits on both bitnesses; anything else is no handle either.
    long long handle = ParseDecimal(number);
    plan.waitHandle = handle > 0 && handle <= kMaxHandleValue ? handle : 0;
    if (TakePath(tail, kCloneToKey, plan.path)) {
      plan.mode = StartMode::kCloneStep;
      return;
    }
    if (TakePath(tail, kDeleteKey, plan.path)) {
      plan.mode = StartMode::kPostUpdate;
      return;
    }
    plan.waitHandle = 0;
  }
  if (std::strcmp(tail, kClientLaunchToken) == 0)
    plan.mode = StartMode::kClientLaunch;
  else if (std::strcmp(tail, kRegisterAndRunToken) == 0)
    plan.mode = StartMode::kRegisterAndRun;
  else
    plan.mode = StartMode::kRegisterOnly;
}

bool BuildHandOverLine(const char* target, long long handle, const char* key,
                       const char* ownPath, char* out, size_t outSize) {
  if (std::strchr(ownPath, '&') || std::strchr(target, '"')) return false;
  // The program name is quoted so that a blank in its folder cannot make the
  // system start some other program; the receiver skips it either way.
  int length = std::snprintf(out, outSize, "\"%s\" %s%lld&%s%s", target, kWaitForObjectKey,
                             handle, key, ownPath);
  if (length <= 0 || size_t(length) >= outSize) return false;
  return ReadsBackAs(out, handle, key, ownPath);
}

}  // namespace zavtor

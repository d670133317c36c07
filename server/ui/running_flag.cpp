#include "server/ui/running_flag.h"

#include "server/ui/instance_names.h"

namespace zavtor {

RunningFlag::~RunningFlag() {
  if (word_) UnmapViewOfFile(const_cast<LONG*>(word_));
  if (mapping_) CloseHandle(mapping_);
}

bool RunningFlag::Open(const char* executablePath) {
  if (mapping_) return true;
  // One file may be started under its long or its short name; both must find
  // the same flag.
  char longPath[MAX_PATH];
  DWORD length = GetLongPathNameA(executablePath, longPath, MAX_PATH);
  const char* path = length > 0 && length < MAX_PATH ? longPath : executablePath;
  char name[kRunningFlagNameSize];
  RunningFlagName(path, name);
  // A new paging-file block starts zeroed: the flag starts at 0.
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                name);
  if (!mapping_) return false;
  word_ = static_cast<volatile LONG*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
  return word_ != nullptr;
}

bool RunningFlag::IsSet() const { return word_ && InterlockedCompareExchange(word_, 0, 0) != 0; }

void RunningFlag::Set(bool running) {
  if (word_) InterlockedExchange(word_, running ? 1 : 0);
}

}  // namespace zavtor

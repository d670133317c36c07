// The running flag: one 32-bit word, shared by every process started from the
// same executable file, that is 1 while a Manager from that file runs. It is a
// named 4-byte block whose name comes from the executable's path, so copies of
// the Manager in other folders (the update hand-over) do not share it.
#pragma once
#include <windows.h>

namespace zavtor {

class RunningFlag {
 public:
  RunningFlag() = default;
  ~RunningFlag();
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

  // Creates or opens the flag of the executable at `executablePath`.
  bool Open(const char* executablePath);
  // False while the flag is not open.
  bool IsSet() const;
  void Set(bool running);

 private:
  HANDLE mapping_ = nullptr;
  volatile LONG* word_ = nullptr;
};

}  // namespace zavtor

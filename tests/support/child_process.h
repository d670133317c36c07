// Lets a Windows test start copies of its own executable (or another test
// program) as peer processes. A test binary started as
//   test.exe --child NAME ARGS...
// runs the child mode NAME registered with ZAVTOR_CHILD_MODE instead of the
// tests, and exits with that mode's result.
#pragma once
#include <windows.h>

#include <string>

namespace zavtor::testing {

using ChildMode = int (*)(int argc, char** argv);  // argv holds the ARGS only

struct ChildModeRegistration {
  ChildModeRegistration(const char* name, ChildMode mode);
};

#define ZAVTOR_CHILD_MODE(name)                                              \
  static int ChildMode_##name(int argc, char** argv);                        \
  static ::zavtor::testing::ChildModeRegistration childModeRegistration_##name( \
      #name, ChildMode_##name);                                              \
  static int ChildMode_##name(int argc, char** argv)

// Runs the registered mode if argv asks for one; returns -1 otherwise.
int RunChildModeIfAsked(int argc, char** argv);

// A started peer process. The destructor kills a peer that is still running
// so that a failed test never leaves processes behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `exe` (empty: this test program) with "--child mode args".
  bool Start(const std::string& mode, const std::string& args = "", const std::string& exe = "");
  // Waits up to timeoutMs; returns the exit code, or -1 on time-out.
  int Wait(DWORD timeoutMs);
  HANDLE handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
};

std::string OwnExecutablePath();

// Starts `exe` with the command line "\"exe\" args"; with `output`, the
// program's standard output and error go there (the handle must be
// inheritable). The thread handle is closed at once; the caller owns
// info.hProcess. Under a loaded Wine a process start now and then fails
// for no lasting reason, so a failed start is tried again before it counts.
bool StartProgram(const std::string& exe, const std::string& args, PROCESS_INFORMATION& info,
                  HANDLE output = nullptr);

// Named event helpers for handshakes between a test and its peers.
HANDLE CreateTestEvent(const std::string& name);
bool SignalTestEvent(const std::string& name);
bool WaitTestEvent(const std::string& name, DWORD timeoutMs);

}  // namespace zavtor::testing

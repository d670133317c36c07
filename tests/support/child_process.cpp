/*
 * Keeps a table of named child modes that a test program fills before its main runs, and runs the
 * asked one when started as "--child <mode> ...". StartProgram launches a program, retrying a few
 * times, and ChildProcess uses it to start this same executable in a child mode, then waits for
 * its exit code or ends it. Named manual-reset events let parent and child signal each other
 * across processes.
 */
#include "tests/support/child_process.h"

#include <cstring>
#include <map>

namespace zavtor::testing {

namespace {

// A function-local static is built on first use, so registrations made from static initializers in
// other files never meet an unconstructed map.
std::map<std::string, ChildMode>& Modes() {
  static std::map<std::string, ChildMode> modes;
  return modes;
}

}  // namespace

ChildModeRegistration::ChildModeRegistration(const char* name, ChildMode mode) {
  // A second registration under the same name replaces the first.
  Modes()[name] = mode;
}

int RunChildModeIfAsked(int argc, char** argv) {
  // Returns -1 for an ordinary run; for "prog --child probe x" the mode gets argc 1 and argv
  // {"x"}.
  if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return -1;
  auto it = Modes().find(argv[2]);
  // An unknown mode name exits with 99.
  if (it == Modes().end()) return 99;
  return it->second(argc - 3, argv + 3);
}

std::string OwnExecutablePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

ChildProcess::~ChildProcess() {
  if (!process_) return;
  // A child still running when the object goes is ended with code 98, and given up to 5 seconds to
  // finish.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 98);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

bool StartProgram(const std::string& exe, const std::string& args, PROCESS_INFORMATION& info,
                  HANDLE output) {
  constexpr int kTries = 3;
  constexpr DWORD kRetryPauseMs = 200;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  // Three tries, 200 ms apart.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) Sleep(kRetryPauseMs);
    std::string line = "\"" + exe + "\" " + args;  // CreateProcessA may write into it
    info = {};
    if (CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, output != nullptr, 0, nullptr,
                       nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      info.hThread = nullptr;
      return true;
    }
  }
  return false;
}

bool ChildProcess::Start(const std::string& mode, const std::string& args,
                         const std::string& exe) {
  std::string childArgs = "--child " + mode;
  if (!args.empty()) childArgs += " " + args;
  PROCESS_INFORMATION info = {};
  // An empty exe means this same test executable.
  if (!StartProgram(exe.empty() ? OwnExecutablePath() : exe, childArgs, info)) return false;
  process_ = info.hProcess;
  return true;
}

int ChildProcess::Wait(DWORD timeoutMs) {
  // Gives -1 both when nothing was started and when the wait timed out.
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return int(code);
}

HANDLE CreateTestEvent(const std::string& name) {
  // Manual reset and initially unset: once signalled, every later wait succeeds at once.
  return CreateEventA(nullptr, TRUE, FALSE, name.c_str());
}

bool SignalTestEvent(const std::string& name) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (!event) return false;
  BOOL ok = SetEvent(event);
  CloseHandle(event);
  return ok != FALSE;
}

bool WaitTestEvent(const std::string& name, DWORD timeoutMs) {
  // Opening by name fails unless the event already exists, so CreateTestEvent must come first.
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) return false;
  bool ok = WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(event);
  return ok;
}

}  // namespace zavtor::testing

// virtual_mount_host: serves virtual mounts to other processes, so that the
// Manager's HID link, its tests and client developers can work without a
// mount on the desk.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/virtual_mount_host/host.h"
#include "tools/virtual_mount_host/host_control.h"

namespace {

const char kUsage[] =
    "virtual_mount_host - virtual Zavtor and Vantrel mounts for the Manager and its tests\n"
    "\n"
    "  virtual_mount_host [--quiet] [--answer-ms MS] [--plug VERSION]...\n"
    "      Runs the host until it is told \"quit\" (or Ctrl+C), printing what each\n"
    "      mount is told in plain words (--quiet: nothing). Each --plug plugs in a\n"
    "      mount at start, as the command \"plug VERSION\" would. --answer-ms sets\n"
    "      how long a mount takes to answer a hello once every copy the Manager\n"
    "      writes of it has come: 0..500 ms, default 2, about what a mount on USB\n"
    "      takes (the command \"answer MS\" changes it while the host runs).\n"
    "  virtual_mount_host --send \"COMMAND\"\n"
    "      Sends one command to the running host and prints its answer; the exit\n"
    "      code is 0 for \"ok\", 1 for \"error\", 2 when no host answers.\n"
    "  virtual_mount_host --help\n"
    "\n"
    "Each mount is a named pipe that the Manager's HID link opens like a HID\n"
    "device: one 9-byte message per report, one opener at a time. The host\n"
    "publishes the plugged mounts with their ids and version string, which is\n"
    "where the link and device discovery look them up.\n"
    "\n";

const char kExample[] =
    "\nexample:\n"
    "  start virtual_mount_host.exe\n"
    "  virtual_mount_host --send \"plug 1.8\"       (answers: ok 0 \\\\.\\pipe\\...)\n"
    "  ... let the Manager or a test drive the mount ...\n"
    "  virtual_mount_host --send \"state 0\"\n"
    "  virtual_mount_host --send quit\n";

// The console handler takes no context, so the quit event lives here; RunHost creates it before
// installing the handler.
HANDLE quitEvent = nullptr;

// Returning TRUE marks the signal handled, so the default handler does not end the process and
// host.Run can return normally.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(quitEvent);
  return TRUE;
}

void PrintUsage() {
  std::fputs(kUsage, stdout);
  std::fputs(zavtor::HostCommandHelp(), stdout);
  std::fputs(kExample, stdout);
}

// Exit code 2 when no host answers, 0 for an "ok" reply, 1 for anything else.
int Send(const char* command) {
  std::string reply;
  if (!zavtor::SendHostCommand(command, reply)) {
    std::fputs("no virtual mount host answers\n", stderr);
    return 2;
  }
  // Drops one trailing newline so the printf below does not print a blank line.
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  std::printf("%s\n", reply.c_str());
  return reply.compare(0, 2, "ok") == 0 ? 0 : 1;
}

// The run mode's options: --quiet, "--answer-ms MS" and "--plug VERSION".
struct RunOptions {
  bool quiet = false;
  uint32_t answerMs = zavtor::kDefaultAnswerMs;
  std::vector<std::string> plugs;
};

// Every option except --quiet takes the next argument as its value. An unknown option or a missing
// value returns false, and main then prints the usage.
bool ParseRunOptions(int argc, char** argv, RunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) {
      options.quiet = true;
      continue;
    }
    // A value-taking option as the last argument, such as a lone "--help", fails here.
    if (i + 1 == argc) return false;
    const bool answerMs = std::strcmp(argv[i], "--answer-ms") == 0;
    if (std::strcmp(argv[i], "--plug") == 0) options.plugs.push_back(argv[i + 1]);
    else if (!answerMs || !zavtor::ParseAnswerMs(argv[i + 1], options.answerMs)) return false;
    ++i;
  }
  return true;
}

int RunHost(const RunOptions& options) {
  zavtor::VirtualMountHost host;
  if (!host.Start()) {
    std::fputs("another virtual mount host is running (or the pipe cannot be made)\n", stderr);
    return 1;
  }
  // The answer time is set before the --plug mounts are made.
  host.SetAnswerMs(options.answerMs);
  for (const std::string& version : options.plugs) {
    bool quit = false;
    // Each start-up plug runs as the "plug VERSION" command would, and its reply is printed; the
    // quit flag is ignored.
    zavtor::HostSay(host.Execute("plug " + version, quit));
  }
  zavtor::HostSay("virtual mount host ready; control pipe " + std::string(zavtor::kHostControlPipeName));
  quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!quitEvent) return 1;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  host.Run(quitEvent);
  zavtor::HostSay("virtual mount host ends");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --send is recognised only with exactly one command argument after it; any other use of it
  // falls to the option parser and fails.
  if (argc == 3 && std::strcmp(argv[1], "--send") == 0) return Send(argv[2]);
  RunOptions options;
  if (!ParseRunOptions(argc, argv, options)) {
    PrintUsage();
    // Only a lone --help exits with 0 after the usage; any other bad command line exits with 1.
    return (argc == 2 && std::strcmp(argv[1], "--help") == 0) ? 0 : 1;
  }
  // Quiet is set before the host starts, so the replies to start-up plugs are also silenced.
  zavtor::SetHostQuiet(options.quiet);
  return RunHost(options);
}

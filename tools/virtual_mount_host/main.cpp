// virtual_mount_host: serves virtual mounts to other processes, so that the
// Manager's HID link, its tests and client developers can work without a
// mount on the desk.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/virtual_mount_host/host.h"
#include "tools/virtual_mount_host/host_control.h"

namespace {

const char kUsage[] =
    "virtual_mount_host - virtual Zavtor and Vantrel mounts for the Manager and its tests\n"
    "\n"
    "  virtual_mount_host [--quiet] [--plug VERSION]...\n"
    "      Runs the host until it is told \"quit\" (or Ctrl+C), printing what each\n"
    "      mount is told in plain words (--quiet: nothing). Each --plug plugs in a\n"
    "      mount at start, as the command \"plug VERSION\" would.\n"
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

HANDLE quitEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(quitEvent);
  return TRUE;
}

void PrintUsage() {
  std::fputs(kUsage, stdout);
  std::fputs(zavtor::HostCommandHelp(), stdout);
  std::fputs(kExample, stdout);
}

int Send(const char* command) {
  std::string reply;
  if (!zavtor::SendHostCommand(command, reply)) {
    std::fputs("no virtual mount host answers\n", stderr);
    return 2;
  }
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  std::printf("%s\n", reply.c_str());
  return reply.compare(0, 2, "ok") == 0 ? 0 : 1;
}

int RunHost(int argc, char** argv) {
  zavtor::VirtualMountHost host;
  if (!host.Start()) {
    std::fputs("another virtual mount host is running (or the pipe cannot be made)\n", stderr);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) continue;
    bool quit = false;
    std::string reply = host.Execute("plug " + std::string(argv[++i]), quit);
    zavtor::HostSay(reply);
  }
  zavtor::HostSay("virtual mount host ready; control pipe " + std::string(zavtor::kHostControlPipeName));
  quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!quitEvent) return 1;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  host.Run(quitEvent);
  zavtor::HostSay("virtual mount host ends");
  return 0;
}

// The run mode takes only --quiet and "--plug VERSION" pairs.
bool RunArgumentsValid(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) continue;
    if (std::strcmp(argv[i], "--plug") != 0 || i + 1 == argc) return false;
    ++i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--send") == 0) return Send(argv[2]);
  if (!RunArgumentsValid(argc, argv)) {
    PrintUsage();
    return (argc == 2 && std::strcmp(argv[1], "--help") == 0) ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--quiet") == 0) zavtor::SetHostQuiet(true);
  return RunHost(argc, argv);
}

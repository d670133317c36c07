// A virtual mount host in a process of its own, for one test: started from
// ZAVTOR_HOST_EXE, talked to through its control pipe, told to quit (or
// killed) when the test ends, so no host outlives it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tools/virtual_mount/virtual_firmware.h"

namespace zavtor::testing {

struct PluggedMount {
  int number = -1;
  std::string path;  // empty when the plug failed
};

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts a quiet host and waits until it answers; a host left over from an
  // earlier run is told to quit first.
  bool Start();
  // Tells the host to quit and waits for it; true when it ended by itself.
  bool Stop();

  // The host's answer to one command line; empty when none came.
  std::string Send(const std::string& command);
  // "plug ARGS"; returns the mount's number and path.
  PluggedMount Plug(const std::string& args);
  bool SetFault(int mount, const char* fault);
  // One item of "state N" ("pan", "hellos", ...); empty when absent.
  std::string State(int mount, const char* name);
  int StateNumber(int mount, const char* name);
  // Writes complete once the report is in the mount's pipe; this waits until
  // the mount has taken `reports` reports in all (false after timeoutMs).
  bool WaitForReceived(int mount, uint32_t reports, DWORD timeoutMs = 5000);
  // The whole decoded log of a mount, paged through "log N FIRST".
  std::vector<DecodedCommand> Log(int mount);

 private:
  HANDLE process_ = nullptr;
};

}  // namespace zavtor::testing

// Talking to a running virtual mount host: its control pipe and the client
// side of the control language (host_commands.h). Used by the host's --send
// mode, by tests and by the demonstration.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace zavtor {

constexpr char kHostControlPipeName[] =
    "\\\\.\\pipe\\zavtor_virtual_mount_host_{62A3A5C4-A0FA-4BAB-B67C-0934AF4C9AD1}";
// Longest command line and longest answer on the control pipe.
constexpr DWORD kHostCommandMax = 1024;
constexpr DWORD kHostReplyMax = 65536;
// How long a client waits for the host to take and answer one command.
constexpr DWORD kHostAnswerTimeoutMs = 5000;

// Sends one command line and returns the host's answer ("ok ..." or
// "error ..."). False when no host answers within timeoutMs; a host that is
// still starting is waited for.
bool SendHostCommand(const std::string& command, std::string& reply,
                     DWORD timeoutMs = kHostAnswerTimeoutMs);

// One item of the host's answer to "state N" ("pan", "received", ...); false
// when the host does not answer or the mount or the item is unknown.
bool HostMountState(int mount, const char* name, std::string& value);

// A write completes once the report is in the mount's pipe, before the mount
// has taken it. Waits until mount N has taken `reports` reports in all since
// it was plugged; false after timeoutMs.
bool WaitForHostReports(int mount, uint32_t reports, DWORD timeoutMs);

}  // namespace zavtor

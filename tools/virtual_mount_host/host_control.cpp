#include "tools/virtual_mount_host/host_control.h"

#include <cstdlib>
#include <vector>

#include "common/block_codec.h"
#include "tools/virtual_mount_host/pipe_io.h"

namespace zavtor {

namespace {

constexpr DWORD kRetryPauseMs = 20;
constexpr DWORD kPollPauseMs = 10;
// Longest state item read back; paths are the longest values.
constexpr size_t kHostItemMax = 512;

// Opens the control pipe before the deadline. The host serves one client at a
// time and may not be listening yet, so a busy or absent pipe is tried again.
HANDLE OpenControlPipe(DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    HANDLE pipe = CreateFileA(kHostControlPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    DWORD error = GetLastError();
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return INVALID_HANDLE_VALUE;
    if (error == ERROR_PIPE_BUSY) WaitNamedPipeA(kHostControlPipeName, timeoutMs - elapsed);
    else Sleep(kRetryPauseMs);
  }
}

}  // namespace

bool SendHostCommand(const std::string& command, std::string& reply, DWORD timeoutMs) {
  reply.clear();
  if (command.size() >= kHostCommandMax) return false;
  HANDLE pipe = OpenControlPipe(timeoutMs);
  if (pipe == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  HANDLE ioEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool ok = ioEvent && SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  std::vector<char> buffer(command.begin(), command.end());
  DWORD done = 0;
  ok = ok && PipeTransfer(pipe, ioEvent, true, buffer.data(), DWORD(buffer.size()), done, nullptr,
                          timeoutMs) == PipeIoResult::Done;
  buffer.assign(kHostReplyMax, '\0');
  ok = ok && PipeTransfer(pipe, ioEvent, false, buffer.data(), kHostReplyMax, done, nullptr,
                          timeoutMs) == PipeIoResult::Done;
  if (ok) reply.assign(buffer.data(), done);
  if (ioEvent) CloseHandle(ioEvent);
  CloseHandle(pipe);
  return ok;
}

bool HostMountState(int mount, const char* name, std::string& value) {
  std::string state;
  if (!SendHostCommand("state " + std::to_string(mount), state) || state.compare(0, 3, "ok ") != 0)
    return false;
  // Items are "name=value" separated by blanks; a value holds no blank.
  char text[kHostItemMax] = {};
  if (!findValue(state.c_str(), (std::string(name) + "=").c_str(), text, sizeof(text))) return false;
  value = text;
  value = value.substr(0, value.find(' '));
  return true;
}

bool WaitForHostReports(int mount, uint32_t reports, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    std::string value;
    if (HostMountState(mount, "received", value) && std::strtoul(value.c_str(), nullptr, 10) >= reports)
      return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollPauseMs);
  }
}

}  // namespace zavtor

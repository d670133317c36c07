#include "tools/virtual_mount_host/pipe_io.h"

namespace zavtor {

namespace {

// Waits for a started request. True when it completed; otherwise it has been
// cancelled and has finished, and `stopped` says whether `stop` ended it.
bool AwaitRequest(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, DWORD timeoutMs,
                  bool& stopped) {
  HANDLE events[2] = {overlapped.hEvent, stop};
  DWORD result = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, timeoutMs);
  if (result == WAIT_OBJECT_0) return true;
  stopped = result == WAIT_OBJECT_0 + 1;
  CancelIo(pipe);
  DWORD ignored = 0;
  GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
  return false;
}

}  // namespace

PipeIoResult PipeTransfer(HANDLE pipe, HANDLE ioEvent, bool write, void* buffer, DWORD length,
                          DWORD& done, HANDLE stop, DWORD timeoutMs) {
  done = 0;
  ResetEvent(ioEvent);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = ioEvent;
  BOOL issued = write ? WriteFile(pipe, buffer, length, nullptr, &overlapped)
                      : ReadFile(pipe, buffer, length, nullptr, &overlapped);
  if (!issued && GetLastError() != ERROR_IO_PENDING) {
    return GetLastError() == ERROR_MORE_DATA ? PipeIoResult::TooLong : PipeIoResult::Failed;
  }
  bool stopped = false;
  if (!AwaitRequest(pipe, overlapped, stop, timeoutMs, stopped))
    return stopped ? PipeIoResult::Stopped : PipeIoResult::TimedOut;
  if (GetOverlappedResult(pipe, &overlapped, &done, FALSE)) return PipeIoResult::Done;
  return GetLastError() == ERROR_MORE_DATA ? PipeIoResult::TooLong : PipeIoResult::Failed;
}

PipeClient PipeAwaitClient(HANDLE pipe, HANDLE ioEvent, HANDLE stop) {
  ResetEvent(ioEvent);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = ioEvent;
  if (ConnectNamedPipe(pipe, &overlapped)) return PipeClient::Connected;
  DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return PipeClient::Connected;  // came before the call
  if (error == ERROR_NO_DATA) return PipeClient::CameAndWent;
  if (error != ERROR_IO_PENDING) return PipeClient::None;
  bool stopped = false;
  if (!AwaitRequest(pipe, overlapped, stop, INFINITE, stopped)) return PipeClient::None;
  DWORD ignored = 0;
  return GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) ? PipeClient::Connected
                                                                 : PipeClient::None;
}

}  // namespace zavtor

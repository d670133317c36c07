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

bool PipeAwaitClient(HANDLE pipe, HANDLE ioEvent, HANDLE stop) {
  ResetEvent(ioEvent);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = ioEvent;
  if (ConnectNamedPipe(pipe, &overlapped)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return true;  // the client came before the call
  if (error == ERROR_NO_DATA) {
    // A client came and went before the call: free the instance and listen again.
    DisconnectNamedPipe(pipe);
    return PipeAwaitClient(pipe, ioEvent, stop);
  }
  if (error != ERROR_IO_PENDING) return false;
  bool stopped = false;
  if (!AwaitRequest(pipe, overlapped, stop, INFINITE, stopped)) return false;
  DWORD ignored = 0;
  return GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != FALSE;
}

}  // namespace zavtor

#include "tools/virtual_mount_host/pipe_io.h"

namespace zavtor {

namespace {

// Waits for a started request. One that is not done in time, or when `stop`
// is signalled, is cancelled and waited for, so that its record and buffer
// are free again; it may still have completed just as it was cancelled, and
// then it counts as done.
PipeIoResult AwaitRequest(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, DWORD timeoutMs,
                          DWORD& done) {
  HANDLE events[2] = {overlapped.hEvent, stop};
  DWORD waited = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, timeoutMs);
  bool cancelled = waited != WAIT_OBJECT_0;
  if (cancelled) CancelIo(pipe);
  if (GetOverlappedResult(pipe, &overlapped, &done, cancelled ? TRUE : FALSE))
    return PipeIoResult::Done;
  DWORD error = GetLastError();
  if (error == ERROR_MORE_DATA) return PipeIoResult::TooLong;
  if (cancelled && error == ERROR_OPERATION_ABORTED)
    return waited == WAIT_OBJECT_0 + 1 ? PipeIoResult::Stopped : PipeIoResult::TimedOut;
  return PipeIoResult::Failed;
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
  if (!issued && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
    return PipeIoResult::Failed;  // refused outright: nothing was queued
  return AwaitRequest(pipe, overlapped, stop, timeoutMs, done);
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
  DWORD ignored = 0;
  return AwaitRequest(pipe, overlapped, stop, INFINITE, ignored) == PipeIoResult::Done
             ? PipeClient::Connected
             : PipeClient::None;
}

}  // namespace zavtor

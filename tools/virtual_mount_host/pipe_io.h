// Overlapped I/O on one end of a named pipe, bounded by a time-out and by a
// stop event. Shared by the host's mount and control pipes and by its clients.
#pragma once
#include <windows.h>

namespace zavtor {

enum class PipeIoResult { Done, TooLong, Failed, TimedOut, Stopped };

// One read or write on `pipe` (opened for overlapped I/O), using the
// manual-reset `ioEvent`. Waits at most timeoutMs (INFINITE allowed) or until
// `stop` (may be null) is signalled. A request that does not complete is
// cancelled and waited for, so `buffer` is free again when this returns.
// TooLong: a message longer than the buffer; its rest is read next.
PipeIoResult PipeTransfer(HANDLE pipe, HANDLE ioEvent, bool write, void* buffer, DWORD length,
                          DWORD& done, HANDLE stop, DWORD timeoutMs);

enum class PipeClient { Connected, CameAndWent, None };

// Waits until a client opens the server end `pipe`, or `stop` is signalled
// (None). CameAndWent: a client opened and closed it before this was called;
// the end must be disconnected before it can wait again.
PipeClient PipeAwaitClient(HANDLE pipe, HANDLE ioEvent, HANDLE stop);

}  // namespace zavtor

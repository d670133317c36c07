// The Manager's record of one client program, as it sits behind a row of the
// client list and is copied into the user rows of the device list. The layout
// is the 300-byte record the rows were designed around. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

constexpr size_t kClientIdTextSize = 16;
constexpr size_t kClientNameSize = 260;

struct ClientRecord {
  char processId[kClientIdTextSize];  // empty while the program is not running
  char threadId[kClientIdTextSize];
  char programName[kClientNameSize];
  int32_t deviceNumber;  // the mount the program uses or should use; -1 none
  uint32_t window;       // the program's client window as a 32-bit handle; 0 not running
};
static_assert(sizeof(ClientRecord) == 300, "client record layout");

// A zeroed record with `programName` (cut to 259 characters) and
// `deviceNumber`; not running.
ClientRecord MakeClientRecord(const char* programName, int32_t deviceNumber);

inline bool ClientRunning(const ClientRecord& record) { return record.window != 0; }

}  // namespace zavtor

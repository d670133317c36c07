// The client library's decisions that need no window, thread or registry:
// the Manager's start line, the "path" value as read from the registry, the
// status text with the client's device number, the position in it, the
// enumeration of cached devices and the registration payload. No windows.h
// here, so they are tested natively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/frames.h"
#include "common/settings_key.h"
#include "common/shared_names.h"

namespace zavtor {

constexpr size_t kStatusTextSize = kMailboxAreaSize;  // status and request texts
constexpr size_t kCommandLineSize = 1024;
// Registry value types the "path" may have (REG_SZ, REG_EXPAND_SZ are the
// system's numbers 1 and 2; an expandable one is taken as it is).
constexpr uint32_t kRegistryStringType = 1;
constexpr uint32_t kRegistryExpandStringType = 2;

// The "path" value as the registry gave it: `size` bytes of `type`. A usable
// value is a string of 1..259 characters ending within its data (a missing
// terminator is allowed when the data ends there, as the registry does not
// enforce one). False for anything else; `path` is then empty.
bool PathFromRegistryData(const char* data, size_t size, uint32_t type,
                          char path[kPathValueSize]);

// Whether a client may start the Manager that "path" names. `installed` is
// the location setup recorded, or null when setup recorded none (a key
// nobody opened to all users): then "path" is taken as it is. Otherwise the
// two must name the same file; Windows paths compare without regard to case.
bool ServerPathAllowed(const char* path, const char* installed);

// The line that starts the Manager for a client: the program path in quotes,
// a blank and the client-launch token. The quotes keep a folder with a blank
// from naming another program. False when the path is empty, holds a quote
// or the line would not fit `lineSize` bytes.
bool BuildServerCommandLine(const char* path, char* line, size_t lineSize);

// The worker's status text (from a 1024-byte reply area, terminated or not)
// followed by "&devid=N" in `out` (kStatusTextSize bytes). A status text
// too long to leave room for the suffix is cut so that the suffix always
// fits.
void StatusWithDevice(const uint8_t reply[kMailboxAreaSize], int32_t deviceNumber,
                      char out[kStatusTextSize]);

// "x=" and "y=" of a status text, each a number from its first character on.
// False when either is missing or does not start with a number.
bool PositionFromStatus(const char* status, float& x, float& y);

// The cached device list and its enumeration index.
class DeviceEnumeration {
 public:
  void Replace(const std::vector<DeviceListEntry>& entries);
  size_t size() const { return entries_.size(); }
  void Reset() { index_ = 0; }
  // Entry `index`'s name into `name` (emptied first in every case) and its
  // device number; -1 past the end, where the index stays.
  int32_t Next(char* name, size_t nameSize);

 private:
  std::vector<DeviceListEntry> entries_;
  size_t index_ = 0;
};

// The entries of a device list record, at most 50 whatever its count says,
// every name terminated.
std::vector<DeviceListEntry> EntriesOf(const DeviceListRecord& record);

// The registration payload: requested device, process and thread identifiers
// as unsigned decimal texts, and the application name cut to 255 characters.
RegisterPayload BuildRegisterPayload(int32_t device, uint32_t processId, uint32_t threadId,
                                     const char* appName);

// A device hand-over as it came in a frame, with its name terminated.
DeviceChangePayload ReadDeviceChange(const uint8_t* frame, size_t size);

// Copies `text` into a request area (1024 bytes, zero behind the text).
// False for a text of more than 1023 characters: a cut command could mean
// something else, so it is not sent at all.
bool RequestArea(const char* text, uint8_t area[kMailboxAreaSize]);

}  // namespace zavtor

// The decisions of the Manager's client connections that need no window:
// reading a registration, which registrations are refused, what a
// registration does for the device it asks for, which rows belong to a
// program, and how climap remembers a program's mount. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/client_record.h"
#include "server/settings/settings_maps.h"
#include "server/ui/device_row.h"

namespace zavtor {

using ClientRows = std::vector<std::unique_ptr<ClientRecord>>;

// A registration frame (the whole frame, header included) as the Manager
// reads it. Texts are taken only up to the end of their fields and always
// end inside the record.
struct Registration {
  int32_t requestedDevice = -1;
  ClientRecord client = {};
};

// False unless `size` is exactly the size of a registration frame.
bool ReadRegistration(const uint8_t* frame, size_t size, uint32_t senderWindow,
                      Registration& out);

// The same program: process text, thread text and name all equal.
bool SameClient(const ClientRecord& a, const ClientRecord& b);

// Another running program holds the name: same name, other process or
// thread, client window set.
bool RegistrationRefused(const ClientRows& rows, const ClientRecord& candidate);

// What one registration does.
struct RegisterPlan {
  int32_t device = -1;      // the device the program gets or waits for
  bool mailbox = false;     // its client window gets a mailbox entry
  bool attach = false;      // it is attached to `device` now
};
// `requested` -2 looks the name up in climap (no entry: it stays -2 and
// waits for the user), -1 asks for no device, n >= 0 for mount n. Any other
// negative request is taken as "no device" without a mailbox entry.
RegisterPlan PlanRegistration(int32_t requested, const std::vector<ClientMapEntry>& climap,
                              const char* name);

// The number the first climap entry of `name` holds, or `otherwise`.
int32_t RememberedDevice(const std::vector<ClientMapEntry>& climap, const char* name,
                         int32_t otherwise);
// Replaces the number of the first entry of `name`, or appends an entry.
void RememberDevice(std::vector<ClientMapEntry>& climap, const char* name, int32_t number);

// Index of the client row of the same program (SameClient); rows.size()
// when there is none.
size_t ClientRowOf(const ClientRows& rows, const ClientRecord& client);

// Indices of the user rows (rows under a mount) that hold the program,
// first to last.
std::vector<size_t> UserRowsOf(const DeviceRows& rows, const ClientRecord& client);

// Where a user row for a program attached to mount `number` goes: right
// below the last device row with that number that has a worker; npos when
// there is none.
constexpr size_t kNoRow = static_cast<size_t>(-1);
size_t AttachRowIndex(const DeviceRows& rows, int32_t number);

// The client row after a refresh: it shows the mount it was handed, or,
// without one, the text its state gives.
std::string RefreshedStatusText(const ClientRecord& client);

// A record of the program as not running: texts and window cleared, the
// device number kept.
ClientRecord NotRunning(const ClientRecord& client);

// The line each accepted registration is traced with, cut to `size`.
void FormatTraceLine(const Registration& registration, char* out, size_t size);

}  // namespace zavtor

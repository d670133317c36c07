/*
 * Reads a client's registration frame and answers the questions about client rows, device rows and
 * climap that need no window. ReadRegistration fills a Registration by copying each text field
 * with CopyText, which always leaves it zero-terminated and zero-padded, so the SameText
 * comparisons in SameClient, RegistrationRefused, ClientRowOf and UserRowsOf see equal texts as
 * equal. PlanRegistration reads climap through RememberedDevice, and RememberDevice writes to it.
 */
#include "server/connections/connection_rules.h"

#include <cstdio>
#include <cstring>

#include "common/frames.h"
#include "server/ui/client_status.h"

namespace zavtor {

namespace {

// Copies a zero-terminated text field of a frame into a record field. A
// field without its zero is cut to the text a sender could have put there
// (one short of the field), never past the destination's end.
template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t fromSize) {
  // Zeroing first keeps the tail after a short text zero, which SameText relies on to compare
  // whole fields.
  std::memset(to, 0, N);
  // E.g. a 16-byte source into a 16-byte field gives a limit of 15, so to[15] stays the zero
  // written above.
  const size_t limit = fromSize - 1 < N - 1 ? fromSize - 1 : N - 1;
  std::memcpy(to, from, strnlen(from, limit));
}

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  // Bounded by the field size, so two fields that fill it without a terminator still compare
  // without reading past their end.
  return std::strncmp(a, b, N) == 0;
}

}  // namespace

bool ReadRegistration(const uint8_t* frame, size_t size, uint32_t senderWindow,
                      Registration& out) {
  // A frame of any other size, longer or shorter, is rejected before anything is read.
  if (!frame || size != FrameSizeOfKind(kFrameRegister)) return false;
  RegisterPayload payload;
  // Copying into a local payload means the frame bytes need no particular alignment.
  std::memcpy(&payload, frame + kFramePayloadOffset, sizeof payload);
  out = Registration{};
  out.requestedDevice = payload.requestedDevice;
  CopyText(out.client.processId, payload.processId, sizeof payload.processId);
  CopyText(out.client.threadId, payload.threadId, sizeof payload.threadId);
  CopyText(out.client.programName, payload.appName, sizeof payload.appName);
  // The record starts with the raw request, e.g. -2, until the caller settles the device.
  out.client.deviceNumber = payload.requestedDevice;
  // A nonzero sender window is what makes ClientRunning true for this record.
  out.client.window = senderWindow;
  return true;
}

bool SameClient(const ClientRecord& a, const ClientRecord& b) {
  return SameText(a.processId, b.processId) && SameText(a.threadId, b.threadId) &&
         SameText(a.programName, b.programName);
}

bool RegistrationRefused(const ClientRows& rows, const ClientRecord& candidate) {
  for (const std::unique_ptr<ClientRecord>& row : rows) {
    // Rows that are empty, not running, or under another name never block a registration.
    if (!row || !ClientRunning(*row) || !SameText(row->programName, candidate.programName))
      continue;
    // The same program registering again is accepted; only a running row with the same name but
    // another process or thread refuses it.
    if (!SameText(row->processId, candidate.processId) ||
        !SameText(row->threadId, candidate.threadId))
      return true;
  }
  return false;
}

int32_t RememberedDevice(const std::vector<ClientMapEntry>& climap, const char* name,
                         int32_t otherwise) {
  for (const ClientMapEntry& entry : climap)
    if (std::strncmp(entry.name, name, kMapNameSize) == 0) return entry.deviceNumber;
  return otherwise;
}

void RememberDevice(std::vector<ClientMapEntry>& climap, const char* name, int32_t number) {
  for (ClientMapEntry& entry : climap) {
    if (std::strncmp(entry.name, name, kMapNameSize) == 0) {
      entry.deviceNumber = number;
      return;
    }
  }
  climap.push_back(MakeMapEntry(name, number));
}

RegisterPlan PlanRegistration(int32_t requested, const std::vector<ClientMapEntry>& climap,
                              const char* name) {
  RegisterPlan plan;
  if (requested == kRequestRememberedDevice) {
    // With no entry the request value is returned unchanged, so the program waits and is attached
    // only for a found number of 0 or more.
    plan.device = RememberedDevice(climap, name, kRequestRememberedDevice);
    plan.mailbox = true;
    plan.attach = plan.device >= 0;
  } else if (requested >= 0) {
    plan.device = requested;
    plan.mailbox = true;
    plan.attach = true;
  } else {
    // Other negative requests get no mailbox entry and no attach.
    plan.device = kRequestNoDevice;
  }
  return plan;
}

size_t ClientRowOf(const ClientRows& rows, const ClientRecord& client) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (SameClient(*rows[i], client)) return i;
  return rows.size();
}

std::vector<size_t> UserRowsOf(const DeviceRows& rows, const ClientRecord& client) {
  std::vector<size_t> found;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->inUse != 0 && SameClient(rows[i]->user, client)) found.push_back(i);
  return found;
}

size_t AttachRowIndex(const DeviceRows& rows, int32_t number) {
  if (number < 0) return kNoRow;
  // Scanning from the end finds the last free device row; e.g. matches at 2 and 5 give 6, the slot
  // just below row 5.
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i]->inUse == 0 && rows[i]->device && rows[i]->number == number) return i + 1;
  return kNoRow;
}

std::string RefreshedStatusText(const ClientRecord& client) {
  if (ClientRunning(client) && client.deviceNumber >= 0)
    return HandedOverStatusText(client.deviceNumber);
  return ClientStatusText(client);
}

ClientRecord NotRunning(const ClientRecord& client) {
  ClientRecord record = client;
  std::memset(record.processId, 0, sizeof record.processId);
  std::memset(record.threadId, 0, sizeof record.threadId);
  record.window = 0;
  return record;
}

void FormatTraceLine(const Registration& registration, char* out, size_t size) {
  if (!out || size == 0) return;
  // snprintf cuts the line to size and always terminates it, since size is at least 1 here.
  std::snprintf(out, size, "id = %s pid = %s tid = %s dev_id = %d\n",
                registration.client.programName, registration.client.processId,
                registration.client.threadId, int(registration.requestedDevice));
}

}  // namespace zavtor

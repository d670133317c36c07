/*
 * Holds the client's rules that need no window or thread: the registry path value is checked and
 * the quoted launch command built, the status text gets its device suffix and yields pan and tilt,
 * and a cached device list is walked. The register, device-change and mailbox payloads are packed
 * and unpacked with fixed sizes and forced terminators.
 */
#include "component/client_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/block_codec.h"

namespace zavtor {

bool PathFromRegistryData(const char* data, size_t size, uint32_t type,
                          char path[kPathValueSize]) {
  // The buffer is zeroed first, so every refusal leaves an empty path; data lacking a terminator
  // within size is measured up to size.
  std::memset(path, 0, kPathValueSize);
  if (!data || (type != kRegistryStringType && type != kRegistryExpandStringType)) return false;
  // Only what fits the buffer with its terminator is a whole path; a longer
  // one cut short would name another file.
  size_t length = 0;
  while (length < size && data[length] != 0) ++length;
  // A path of kPathValueSize bytes or more has no room for its terminator and is refused, as is an
  // empty one.
  if (length == 0 || length >= kPathValueSize) return false;
  std::memcpy(path, data, length);
  return true;
}

bool ServerPathAllowed(const char* path, const char* installed) {
  if (!path || !*path) return false;
  // With no installed path to compare, any non-empty path passes. Otherwise bytes match
  // case-insensitively and both must end together, so "C:\App" against "c:\app\x" fails.
  if (!installed) return true;
  for (; *path && *installed; ++path, ++installed) {
    const unsigned char a = static_cast<unsigned char>(*path);
    const unsigned char b = static_cast<unsigned char>(*installed);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return *path == *installed;
}

bool BuildServerCommandLine(const char* path, char* line, size_t lineSize) {
  // A quote in the path would end the quoted part early, so such a path is refused.
  if (!path || !*path || std::strchr(path, '"') || !line || lineSize == 0) return false;
  const int written = std::snprintf(line, lineSize, "\"%s\" %s", path, kClientLaunchToken);
  if (written < 0 || size_t(written) >= lineSize) {
    line[0] = 0;
    return false;
  }
  return true;
}

void StatusWithDevice(const uint8_t reply[kMailboxAreaSize], int32_t deviceNumber,
                      char out[kStatusTextSize]) {
  char suffix[32];
  const int suffixLength = std::snprintf(suffix, sizeof suffix, "&devid=%d", int(deviceNumber));
  size_t length = 0;
  while (length < kMailboxAreaSize && reply[length] != 0) ++length;
  // Room for the reply after the suffix and terminator: device 7 gives "&devid=7", 8 bytes, so at
  // most kStatusTextSize-9 reply bytes are kept.
  const size_t room = kStatusTextSize - 1 - size_t(suffixLength);
  if (length > room) length = room;
  std::memcpy(out, reply, length);
  std::memcpy(out + length, suffix, size_t(suffixLength) + 1);
}

namespace {

bool NumberValue(const char* status, const char* name, float& value) {
  char text[kStatusTextSize];
  if (!findValue(status, name, text, sizeof text)) return false;
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  // Text with no leading number leaves end at text and fails.
  if (end == text) return false;
  value = float(number);
  return true;
}

}  // namespace

bool PositionFromStatus(const char* status, float& x, float& y) {
  float newX = 0, newY = 0;
  if (!status || !NumberValue(status, "x=", newX) || !NumberValue(status, "y=", newY))
    return false;
  x = newX;
  y = newY;
  return true;
}

void DeviceEnumeration::Replace(const std::vector<DeviceListEntry>& entries) {
  entries_ = entries;
  index_ = 0;
}

int32_t DeviceEnumeration::Next(char* name, size_t nameSize) {
  if (name && nameSize > 0) name[0] = 0;
  if (index_ >= entries_.size()) {
    index_ = entries_.size() + 1;  // once past the end, and no further
    return -1;
  }
  const DeviceListEntry& entry = entries_[index_++];
  if (name && nameSize > 0) std::snprintf(name, nameSize, "%s", entry.name);
  return entry.deviceNumber;
}

std::vector<DeviceListEntry> EntriesOf(const DeviceListRecord& record) {
  std::vector<DeviceListEntry> entries;
  // The count from the shared record is capped, so a larger one never reads beyond the entries.
  const uint32_t count =
      record.count > uint32_t(kDeviceListMaxEntries) ? uint32_t(kDeviceListMaxEntries) : record.count;
  for (uint32_t i = 0; i < count; ++i) {
    DeviceListEntry entry = record.entries[i];
    entry.name[kDeviceNameSize - 1] = 0;
    entries.push_back(entry);
  }
  return entries;
}

RegisterPayload BuildRegisterPayload(int32_t device, uint32_t processId, uint32_t threadId,
                                     const char* appName) {
  RegisterPayload payload = {};
  payload.requestedDevice = device;
  std::snprintf(payload.processId, sizeof payload.processId, "%u", unsigned(processId));
  std::snprintf(payload.threadId, sizeof payload.threadId, "%u", unsigned(threadId));
  if (appName) std::snprintf(payload.appName, sizeof payload.appName, "%s", appName);
  return payload;
}

DeviceChangePayload ReadDeviceChange(const uint8_t* frame, size_t size) {
  DeviceChangePayload change = {};
  // A frame too short for the payload gives a zeroed change, that is, no worker window.
  if (frame && size >= kFramePayloadOffset + sizeof change)
    std::memcpy(&change, frame + kFramePayloadOffset, sizeof change);
  change.deviceName[kDeviceNameSize - 1] = 0;
  return change;
}

bool RequestArea(const char* text, uint8_t area[kMailboxAreaSize]) {
  std::memset(area, 0, kMailboxAreaSize);
  if (!text) return false;
  const size_t length = std::strlen(text);
  // At least one zero byte must remain, so the longest text is kMailboxAreaSize-1 characters.
  if (length >= kMailboxAreaSize) return false;
  std::memcpy(area, text, length);
  return true;
}

}  // namespace zavtor

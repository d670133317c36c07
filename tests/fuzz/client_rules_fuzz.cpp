// What the client library reads from other processes and the registry: the
// Manager's "path" value, the worker's status text in its reply area, the
// device list block and the device hand-over frame. Every text it makes is
// terminated in its buffer; what it builds for the Manager reads back whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/block_codec.h"
#include "common/frames.h"
#include "component/client_rules.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

// Output buffers are filled with a marker first, so a result left unterminated shows up in
// TerminatedWithin.
void CheckPathValue(const std::vector<uint8_t>& data, uint32_t type) {
  char path[kPathValueSize];
  std::memset(path, 'P', sizeof path);
  const bool usable = PathFromRegistryData(reinterpret_cast<const char*>(data.data()), data.size(), type, path);
  FUZZ_CHECK(fuzz::TerminatedWithin(path, sizeof path));
  if (!usable) {
    FUZZ_CHECK(path[0] == '\0');
    return;
  }
  const size_t length = std::strlen(path);
  // A usable path is a non-empty prefix of the bytes read from the registry.
  FUZZ_CHECK(length >= 1 && length < kPathValueSize && length <= data.size());
  FUZZ_CHECK(std::memcmp(path, data.data(), length) == 0);
  // The line that starts the Manager names this very path and the token.
  char line[kCommandLineSize];
  // Building may fail; when it works, the line is the path in quotes, one character, then the
  // token: for an 8-character path the quotes sit at 0 and 9 and the token starts at 11.
  if (BuildServerCommandLine(path, line, sizeof line)) {
    FUZZ_CHECK(fuzz::TerminatedWithin(line, sizeof line));
    FUZZ_CHECK(line[0] == '"' && std::strncmp(line + 1, path, length) == 0 && line[length + 1] == '"');
    FUZZ_CHECK(std::strcmp(line + length + 3, kClientLaunchToken) == 0);
  }
}

// The reply area starts zeroed, and only its first kMailboxAreaSize bytes come from the input.
void CheckStatus(const std::vector<uint8_t>& bytes, int32_t deviceNumber) {
  uint8_t reply[kMailboxAreaSize] = {};
  if (!bytes.empty()) std::memcpy(reply, bytes.data(), std::min(bytes.size(), sizeof reply));
  char out[kStatusTextSize];
  std::memset(out, 'S', sizeof out);
  StatusWithDevice(reply, deviceNumber, out);
  FUZZ_CHECK(fuzz::TerminatedWithin(out, sizeof out));
  // The result is the reply text, possibly cut, followed by the device suffix: device -5 gives a
  // text ending in "&devid=-5".
  const std::string suffix = "&devid=" + std::to_string(deviceNumber);
  const size_t length = std::strlen(out);
  FUZZ_CHECK(length >= suffix.size() && suffix == out + length - suffix.size());
  FUZZ_CHECK(std::memcmp(out, reply, length - suffix.size()) == 0);
  float x = 1.5f, y = -2.5f;
  // Parsing may fail on any text, but it must then leave the caller's numbers unchanged.
  if (!PositionFromStatus(out, x, y)) FUZZ_CHECK(x == 1.5f && y == -2.5f);
}

void CheckDeviceList(const std::vector<uint8_t>& bytes, FuzzedDataProvider& input) {
  DeviceListRecord record = {};
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  const std::vector<DeviceListEntry> entries = EntriesOf(record);
  FUZZ_CHECK(entries.size() <= size_t(kDeviceListMaxEntries));
  for (const DeviceListEntry& entry : entries) FUZZ_CHECK(fuzz::TerminatedWithin(entry.name, kDeviceNameSize));
  DeviceEnumeration enumeration;
  enumeration.Replace(entries);
  // Two calls past the end check that an exhausted enumeration keeps answering -1; a size of 0
  // passes a null buffer.
  for (size_t i = 0; i <= entries.size() + 1; ++i) {
    const size_t nameSize = input.ConsumeIntegralInRange<size_t>(0, 20);
    std::unique_ptr<char[]> name(new char[nameSize ? nameSize : 1]);
    const int32_t number = enumeration.Next(nameSize ? name.get() : nullptr, nameSize);
    if (nameSize) FUZZ_CHECK(fuzz::TerminatedWithin(name.get(), nameSize));
    if (i >= entries.size()) FUZZ_CHECK(number == -1);
    else FUZZ_CHECK(number == entries[i].deviceNumber);
  }
}

void CheckDeviceChange(const std::vector<uint8_t>& frame) {
  // An exact-size copy: reading past the frame is an ASan report.
  const DeviceChangePayload change = ReadDeviceChange(frame.empty() ? nullptr : frame.data(), frame.size());
  FUZZ_CHECK(fuzz::TerminatedWithin(change.deviceName, kDeviceNameSize));
}

void CheckRequest(const std::string& text) {
  uint8_t area[kMailboxAreaSize];
  // Filled with 0xEE so that bytes the request leaves unwritten show up.
  std::memset(area, 0xEE, sizeof area);
  const bool fits = RequestArea(text.c_str(), area);
  // The length stops at the first zero byte, so the text fits only with its terminator, and every
  // byte after it must be zeroed.
  const size_t length = std::strlen(text.c_str());
  FUZZ_CHECK(fits == (length < kMailboxAreaSize));
  if (!fits) return;
  FUZZ_CHECK(std::memcmp(area, text.c_str(), length) == 0);
  for (size_t i = length; i < kMailboxAreaSize; ++i) FUZZ_CHECK(area[i] == 0);
}

}  // namespace

// One byte string from the input feeds every check; CheckDeviceList runs last because it goes on
// consuming the input for name sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t type = input.ConsumeIntegralInRange<uint32_t>(0, 3);
  const int32_t deviceNumber = input.ConsumeIntegral<int32_t>();
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1300));
  CheckPathValue(bytes, type);
  CheckStatus(bytes, deviceNumber);
  CheckDeviceChange(bytes);
  CheckRequest(std::string(bytes.begin(), bytes.end()));
  CheckDeviceList(bytes, input);
  return 0;
}

// findValue over query texts from other processes: the value is always
// terminated inside the caller's buffer, holds no "&", and is what follows the
// name at the start of the text or after a blank or "&"; absent means no such
// place exists.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>

#include "common/block_codec.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

bool AtItemStart(const char* text, const char* p) { return p == text || p[-1] == ' ' || p[-1] == '&'; }

// True when `value` (possibly cut to `limit` characters) is the value of
// `name` at some item start of `text`.
bool IsValueOf(const char* text, const char* name, const char* value, size_t limit) {
  const size_t nameLength = std::strlen(name);
  const size_t valueLength = std::strlen(value);
  for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name)) {
    if (!AtItemStart(text, p)) continue;
    const char* start = p + nameLength;
    if (std::strncmp(start, value, valueLength) != 0) continue;
    const char after = start[valueLength];
    if (after == '\0' || after == '&' || valueLength == limit) return true;
  }
  return false;
}

bool HasItem(const char* text, const char* name) {
  for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name))
    if (AtItemStart(text, p)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t valueSize = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string name = input.ConsumeRandomLengthString(24);
  const std::string text = input.ConsumeRemainingBytesAsString();
  // Exact-size buffers: a write past the value or a read past the text's
  // terminator is an ASan report.
  std::unique_ptr<char[]> value(new char[valueSize ? valueSize : 1]);
  std::memset(value.get(), 'V', valueSize ? valueSize : 1);
  const bool found = findValue(text.c_str(), name.c_str(), value.get(), valueSize);
  if (valueSize == 0 || name.c_str()[0] == '\0') {
    FUZZ_CHECK(!found);
    return 0;
  }
  FUZZ_CHECK(found == HasItem(text.c_str(), name.c_str()));
  if (!found) return 0;
  FUZZ_CHECK(fuzz::TerminatedWithin(value.get(), valueSize));
  FUZZ_CHECK(std::strchr(value.get(), '&') == nullptr);
  FUZZ_CHECK(IsValueOf(text.c_str(), name.c_str(), value.get(), valueSize - 1));
  return 0;
}

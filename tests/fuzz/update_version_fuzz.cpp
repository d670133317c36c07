// Version texts from the update host's answer and from version blocks, and
// the update source values any writer of the settings key can set. A version
// that parses prints and parses back to itself; comparisons are a total
// order; a usable host holds only host characters; a port is 1..65535; the
// download path is terminated and names the download file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <memory>
#include <string>

#include "server/update/update_source.h"
#include "server/update/version_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

std::string Print(const Version& v, char separator) {
  char text[64];
  std::snprintf(text, sizeof text, "%d%c%d%c%d%c%d", int(v.part[0]), separator, int(v.part[1]), separator,
                int(v.part[2]), separator, int(v.part[3]));
  return text;
}

void CheckVersion(const std::string& text, size_t length, char separator, const Version& other) {
  Version parsed;
  parsed.part[0] = 77;
  // Exactly the bytes the caller names: reading past them is an ASan report.
  std::unique_ptr<char[]> bytes(new char[length ? length : 1]);
  std::memcpy(bytes.get(), text.data(), length);
  if (!ParseVersionText(bytes.get(), length, separator, parsed)) {
    FUZZ_CHECK(parsed.part[0] == 77);
    return;
  }
  const std::string printed = Print(parsed, separator);
  Version again;
  FUZZ_CHECK(ParseVersionText(printed.c_str(), printed.size(), separator, again));
  FUZZ_CHECK(CompareVersions(parsed, again) == 0);
  const int ab = CompareVersions(parsed, other);
  FUZZ_CHECK(ab == -CompareVersions(other, parsed));
  FUZZ_CHECK(IsNewer(parsed, other) == (ab > 0));
  FUZZ_CHECK(!IsNewer(parsed, parsed));
}

void CheckHost(const std::string& host) {
  if (!IsUsableHost(host.c_str())) return;
  const std::string text = host.c_str();
  FUZZ_CHECK(!text.empty() && text.size() <= kMaxHostChars);
  for (char c : text) FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
}

void CheckDownloadPath(const std::string& exePath, size_t size) {
  std::unique_ptr<char[]> out(new char[size ? size : 1]);
  if (!BuildDownloadPath(exePath.c_str(), out.get(), size)) return;
  FUZZ_CHECK(fuzz::TerminatedWithin(out.get(), size));
  const std::string path = out.get();
  const std::string name = kDownloadFileName;
  FUZZ_CHECK(path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0);
  FUZZ_CHECK(exePath.compare(0, path.size() - name.size(), path, 0, path.size() - name.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const char separator = input.ConsumeBool() ? '.' : ',';
  Version other;
  for (int32_t& part : other.part) part = input.ConsumeIntegralInRange<int32_t>(-2, 20);
  const int64_t port = input.ConsumeIntegral<int64_t>();
  const uint16_t usable = UsablePort(port);
  FUZZ_CHECK(usable >= 1 && (usable == port || usable == kDefaultUpdatePort));
  const size_t outSize = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string text = input.ConsumeRemainingBytesAsString();
  CheckVersion(text, text.size(), separator, other);
  CheckHost(text);
  CheckDownloadPath(text, outSize);
  return 0;
}

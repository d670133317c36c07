#include "server/update/update_check.h"

#include "server/settings/device_settings.h"
#include "server/settings/settings_registry.h"
#include "server/update/http_response.h"
#include "server/update/update_signature.h"
#include "server/update/update_source.h"
#include "server/update/version_block.h"

namespace zavtor {

namespace {

enum class Download { kFailed, kRejected, kSaved };

// The body of an accepted answer: a header (when there is one) that says 200
// and, if it gives one, the body's exact length.
bool GetBody(HttpGetter& getter, const UpdateCheckSetup& setup, const char* path,
             const char*& body, size_t& length) {
  size_t total = getter.Get(setup.host.c_str(), setup.port, path);
  if (total == 0) return false;
  ResponseParts parts = SplitResponse(getter.data(), total);
  if (!IsAcceptedResponse(getter.data(), parts)) return false;
  body = getter.data() + parts.bodyOffset;
  length = parts.bodyLength;
  return true;
}

Download DownloadNewer(const UpdateCheckSetup& setup) {
  HttpGetter getter(setup.cancel, setup.timeouts);
  if (!getter.ready()) return Download::kFailed;
  const char* body = nullptr;
  size_t length = 0;
  Version answered;
  if (!GetBody(getter, setup, kVersionCheckPath, body, length) ||
      !ParseVersionText(body, length, '.', answered) || !IsNewer(answered, setup.own.version))
    return Download::kFailed;
  if (!GetBody(getter, setup, kDownloadPath, body, length)) return Download::kFailed;
  // The signature comes before anything else: nothing unsigned is written.
  size_t programLength = 0;
  if (!VerifySignedUpdate(reinterpret_cast<const uint8_t*>(body), length, programLength))
    return Download::kRejected;
  return SaveFile(body, programLength, setup.targetPath.c_str()) ? Download::kSaved
                                                                : Download::kFailed;
}

// The saved program must be newer than this one and come from the same
// company and product, byte for byte.
bool VerifySaved(const UpdateCheckSetup& setup) {
  const char* path = setup.targetPath.c_str();
  Version version;
  std::string company, product;
  return ReadFileVersion(path, version) && IsNewer(version, setup.own.version) &&
         setup.own.companyKnown && ReadVersionString(path, "CompanyName", company) &&
         company == setup.own.company && setup.own.productKnown &&
         ReadVersionString(path, "ProductName", product) && product == setup.own.product;
}

}  // namespace

UpdateIdentity ReadOwnIdentity() {
  UpdateIdentity own;
  if (!ReadFileVersion(nullptr, own.version)) own.version = Version();
  own.companyKnown = ReadVersionString(nullptr, "CompanyName", own.company);
  own.productKnown = ReadVersionString(nullptr, "ProductName", own.product);
  return own;
}

UpdateCheckOutcome RunUpdateCheck(const UpdateCheckSetup& setup) {
  switch (DownloadNewer(setup)) {
    case Download::kFailed:
      return UpdateCheckOutcome::kNoUpdate;
    case Download::kRejected:
      // A file left at the target by an earlier run is no more trusted than
      // the refused one.
      DeleteFileA(setup.targetPath.c_str());
      return UpdateCheckOutcome::kRejected;
    case Download::kSaved:
      break;
  }
  if (VerifySaved(setup)) return UpdateCheckOutcome::kReady;
  DeleteFileA(setup.targetPath.c_str());
  return UpdateCheckOutcome::kRejected;
}

void ReadUpdateSource(std::string& host, uint16_t& port) {
  host = kDefaultUpdateHost;
  port = kDefaultUpdatePort;
  // Read-only (a Manager started by a standard user may read the key but not
  // write it), in the view every program of the system shares.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ | kSettingsKeyView, &key) !=
      ERROR_SUCCESS)
    return;
  char stored[kMaxHostChars + 2] = {};
  DWORD size = sizeof(stored) - 1;  // room left for a terminator
  DWORD type = 0;
  if (RegQueryValueExA(key, kUpdateHostValue, nullptr, &type, reinterpret_cast<BYTE*>(stored),
                       &size) == ERROR_SUCCESS &&
      type == REG_SZ && IsUsableHost(stored))
    host = stored;
  // Missing reads as 0, which gives the default.
  port = UsablePort(uint32_t(ReadDwordValue(key, kUpdatePortValue, 0)));
  RegCloseKey(key);
}

bool SaveFile(const void* data, size_t length, const char* path) {
  if (!data || !path || length > MAXDWORD) return false;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data, DWORD(length), &written, nullptr) && written == length &&
            FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

}  // namespace zavtor

// One update check, as the update worker runs it: ask the host for the
// current version, download the program when that is newer, check the
// download's signature and then its version block, and leave a verified
// program at the target path.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "server/update/http_getter.h"
#include "server/update/version_text.h"

namespace zavtor {

// What the running Manager says of itself; a value that could not be read
// makes every download fail its check.
struct UpdateIdentity {
  Version version;
  bool companyKnown = false;
  std::string company;
  bool productKnown = false;
  std::string product;
};

// This executable's identity; the version is 0.0.0.0 when it has none.
UpdateIdentity ReadOwnIdentity();

struct UpdateCheckSetup {
  std::string host;
  uint16_t port = 80;
  UpdateIdentity own;
  std::string targetPath;  // where the download is written
  HANDLE cancel = nullptr;  // set to end the check early
  NetTimeouts timeouts;
};

enum class UpdateCheckOutcome {
  kReady,         // a verified program waits at the target path
  kNoUpdate,      // nothing newer, or the download failed: nothing was written
  kRejected,      // a download failed its checks and was deleted
};

UpdateCheckOutcome RunUpdateCheck(const UpdateCheckSetup& setup);

// The host and port that the settings key names, or the built-in default.
void ReadUpdateSource(std::string& host, uint16_t& port);

// Creates (replacing) `path` and writes `length` bytes in one call; true when
// all were written and flushed.
bool SaveFile(const void* data, size_t length, const char* path);

}  // namespace zavtor

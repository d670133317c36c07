// Where updates come from and where the download goes. The host and port can
// be set with two values under the settings key ("update_host", REG_SZ, and
// "update_port", REG_DWORD); when missing or unusable the built-in default
// holds. Anyone allowed to write the settings key could name another host,
// which is why updates are signed. Portable: no windows.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

constexpr char kDefaultUpdateHost[] = "update.zavtor.example.invalid";
constexpr uint16_t kDefaultUpdatePort = 80;
constexpr char kUpdateHostValue[] = "update_host";
constexpr char kUpdatePortValue[] = "update_port";

constexpr char kVersionCheckPath[] = "KamroWeb/download/check_version.php?exe=zavtor_server.exe";
constexpr char kDownloadPath[] = "KamroWeb/download/zavtor_server.exe";
constexpr char kDownloadFileName[] = "\\zavtor_server_newer.exe";

// Host names are at most 255 characters.
constexpr size_t kMaxHostChars = 255;

// A host name or dotted address made of letters, digits, '.' and '-' only,
// not empty and at most kMaxHostChars long: nothing that could change the
// request or name a local file.
bool IsUsableHost(const char* host);

// A stored port value: 1..65535 is used, anything else gives the default.
uint16_t UsablePort(int64_t stored);

// The directory of `exePath` (cut at its last backslash) followed by
// kDownloadFileName into `out`; false when there is no backslash or the
// result does not fit `size` (a terminator included).
bool BuildDownloadPath(const char* exePath, char* out, size_t size);

}  // namespace zavtor

// How the HID link learns who a mount is. A real mount answers through the HID
// library; a virtual mount (a named pipe served by the virtual mount host) is
// answered from the host's published list. Everything else about the two is
// the same code.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace zavtor {

// CreateFileA on an interface path with read and write access.
HANDLE OpenMountPath(const char* path, DWORD shareMode, DWORD flags);

// The vendor and product ids of an open mount.
bool QueryMountIds(HANDLE device, const char* path, uint16_t& vendorId, uint16_t& productId);

// String descriptor 3 as ANSI text. False when the mount has no such string or
// it does not convert; `version` is then unchanged.
bool QueryMountVersion(HANDLE device, const char* path, std::string& version);

}  // namespace zavtor

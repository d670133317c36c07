#include "server/device/hid_identity.h"

// The HID library header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include "server/device/virtual_mount_list.h"
#include "server/device/virtual_mounts.h"

namespace zavtor {

namespace {

// A single-instance pipe cannot take its next opener until the host has seen
// the previous one close and listens again; the HID link closes its probe
// handle and reopens at once. Only a listed virtual mount waits this long for
// its pipe; a pipe that stays busy is held by another opener and refuses us,
// just as a HID device opened exclusively elsewhere does.
constexpr DWORD kVirtualMountListenWaitMs = 500;

// Converts the units of a version descriptor to ANSI text. The descriptor need
// not carry a terminator, so its length is counted within the buffer.
bool VersionText(const wchar_t* units, size_t unitCount, std::string& version) {
  size_t length = 0;
  while (length < unitCount && units[length]) ++length;
  if (length == 0) {
    version.clear();
    return true;
  }
  char text[kVersionDescriptorBytes + 1] = {};
  int bytes = WideCharToMultiByte(CP_ACP, 0, units, int(length), text,
                                  int(kVersionDescriptorBytes), nullptr, nullptr);
  if (bytes <= 0) return false;
  version.assign(text, size_t(bytes));
  return true;
}

}  // namespace

HANDLE OpenMountPath(const char* path, DWORD shareMode, DWORD flags) {
  HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, shareMode, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (device != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return device;
  VirtualMountEntry entry;
  if (!FindPublishedVirtualMount(path, entry)) return device;
  if (!WaitNamedPipeA(path, kVirtualMountListenWaitMs)) return device;
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

bool QueryMountIds(HANDLE device, const char* path, uint16_t& vendorId, uint16_t& productId) {
  VirtualMountEntry entry;
  if (FindPublishedVirtualMount(path, entry)) {
    vendorId = entry.vendorId;
    productId = entry.productId;
    return true;
  }
  HIDD_ATTRIBUTES attributes = {};
  attributes.Size = sizeof(attributes);
  if (!HidD_GetAttributes(device, &attributes)) return false;
  vendorId = attributes.VendorID;
  productId = attributes.ProductID;
  return true;
}

bool QueryMountVersion(HANDLE device, const char* path, std::string& version) {
  wchar_t units[kVersionDescriptorUnits] = {};
  static_assert(sizeof(units) == kVersionDescriptorBytes, "string 3 is read into 60 bytes");
  VirtualMountEntry entry;
  if (FindPublishedVirtualMount(path, entry)) {
    size_t length = VirtualMountVersionLength(entry);
    if (length == 0) return false;  // the mount has no string 3
    for (size_t i = 0; i < length; ++i) units[i] = wchar_t(entry.version[i]);
  } else if (!HidD_GetIndexedString(device, 3, units, sizeof(units))) {
    return false;
  }
  return VersionText(units, kVersionDescriptorUnits, version);
}

}  // namespace zavtor

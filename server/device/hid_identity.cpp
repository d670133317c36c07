#include "server/device/hid_identity.h"

// The HID library header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <cwchar>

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
// not carry a terminator, so its length is counted within the buffer. The
// conversion must be exact: best-fit substitution would turn full-width or
// superscript digits into plain ones and so name another firmware level, so
// a text with any character the code page lacks is refused (the caller keeps
// "--1.0"). A round trip back to the units confirms it.
bool VersionText(const wchar_t* units, size_t unitCount, std::string& version) {
  size_t length = 0;
  while (length < unitCount && units[length]) ++length;
  if (length == 0) {
    version.clear();
    return true;
  }
  char text[kVersionDescriptorBytes + 1] = {};
  // UTF-8 as the ANSI code page converts every character and takes neither
  // the flag nor the default-character question; the round trip still checks.
  const bool utf8 = GetACP() == CP_UTF8;
  BOOL usedDefault = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, units, int(length), text,
                                  int(kVersionDescriptorBytes), nullptr, utf8 ? nullptr : &usedDefault);
  if (bytes <= 0 || usedDefault) return false;
  wchar_t back[kVersionDescriptorBytes] = {};
  int backUnits = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, bytes, back,
                                      int(kVersionDescriptorBytes));
  if (backUnits != int(length) || std::wmemcmp(back, units, length) != 0) return false;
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

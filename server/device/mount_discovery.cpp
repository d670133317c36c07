#include "server/device/mount_discovery.h"

#include <windows.h>
#include <setupapi.h>
// The HID library header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <string>

#include "server/device/hid_identity.h"
#include "server/device/hid_transport.h"
#include "server/device/virtual_mount_list.h"

namespace zavtor {

namespace {

// The system ends the interface list with ERROR_NO_MORE_ITEMS; an index that
// fails otherwise is skipped. This bound only keeps a list that never ends
// from holding the Manager's start-up forever.
constexpr DWORD kMaxInterfaceIndex = 4096;

// The interface path behind one enumerated interface; false when the system
// will not give it.
bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, std::string& path) {
  DWORD needed = 0;
  if (SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &needed, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
    return false;
  std::string buffer(needed, '\0');
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(&buffer[0]);
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, needed, nullptr, nullptr))
    return false;
  // The path fills the rest of the buffer; a missing terminator ends it there.
  const size_t offset = size_t(detail->DevicePath - buffer.data());
  const size_t end = buffer.find('\0', offset);
  path = buffer.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
  return !path.empty();
}

// A mount whose HID descriptions cannot be read is one the HID library cannot
// serve; it is left out, and the mounts after it are still listed.
bool HidDescriptionsReadable(const std::string& path) {
  HANDLE device = OpenMountPath(path.c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (device == INVALID_HANDLE_VALUE) return false;
  PHIDP_PREPARSED_DATA data = nullptr;
  const bool readable = HidD_GetPreparsedData(device, &data) != FALSE;
  if (readable) HidD_FreePreparsedData(data);
  CloseHandle(device);
  return readable;
}

void EnumerateHidMounts(std::vector<DeviceRecord>& records, uint16_t vendorId, uint16_t productId) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD index = 0; index < kMaxInterfaceIndex; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    DeviceRecord record;
    if (InterfacePath(set, interfaceData, record.path) &&
        ProbeDevice(record, vendorId, productId) && HidDescriptionsReadable(record.path))
      records.push_back(record);
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<DeviceRecord> EnumerateMounts(uint16_t vendorId, uint16_t productId) {
  std::vector<DeviceRecord> records;
  EnumerateHidMounts(records, vendorId, productId);
  EnumerateVirtualMounts(records, vendorId, productId);
  return records;
}

}  // namespace zavtor

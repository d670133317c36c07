// The private messages between a device worker's window, its opening thread
// and the Manager's main window. No windows.h here: the numbers are WM_USER
// (0x0400) based and written out.
#pragma once
#include <cstdint>

namespace zavtor {

// To the device window: wParam a DeviceRequest, lParam per request.
constexpr unsigned WM_DEVICE_REQUEST = 0x0400 + 0x100;
// Open result or loss: opening thread -> device window (lParam 0), device
// window -> Manager window (lParam the DeviceWorker). wParam 1 opened, 0 not
// opened or lost.
constexpr unsigned WM_DEVICE_OPENED = 0x0400 + 0x104;
// Device window -> Manager window after a client's request was carried out:
// wParam the client window, lParam the DeviceWorker.
constexpr unsigned WM_CLIENT_ACTIVITY = 0x0400 + 0x109;

// wParam of WM_DEVICE_REQUEST. Moves and control texts come from the device
// window's own request area and need lParam to equal the device window;
// client requests carry the client window in lParam.
enum DeviceRequest : uint32_t {
  kRequestDestroy = 0,
  kRequestMoveAbsolute = 1,
  kRequestMoveRelative = 2,
  kRequestControl = 3,
  kRequestAddClient = 4,
  kRequestRemoveClient = 5,
};

}  // namespace zavtor

// One open connection of a ClientLink: the hidden client window on its own
// messaging thread, and what the Manager's frames tell it (the Manager's
// window, the worker that serves the client, its device number, the device
// list). Fields written by incoming frames on the messaging thread are read
// on the caller's thread once the completion event is set.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_names.h"
#include "component/client_link.h"

namespace zavtor {

// The client window's own message: wParam says what to do.
constexpr UINT kClientChannelMessage = WM_USER + 257;
constexpr WPARAM kChannelAskDeviceList = 0;  // send the list request to the Manager
constexpr WPARAM kChannelUseDevice = 3;      // register with device lParam
constexpr WPARAM kChannelClose = 4;          // destroy the window

// What the messaging thread reports once it is up or has given up.
enum ChannelStatus {
  kChannelReady = 0,
  kChannelNoModule = 1,
  kChannelNoClass = 2,
  kChannelNoWindow = 3,  // a refused registration included
  kChannelNoBlocks = 4,
};

struct ClientChannel {
  ClientChannel();
  ~ClientChannel();
  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  std::atomic<HWND> window{nullptr};
  std::atomic<int> status{-1};  // not reported yet
  HANDLE completion = nullptr;  // manual-reset
  // Set once the messaging thread is up or has given up. Kept apart from
  // the completion event, which a hand-over during the registration of the
  // window's creation sets before the thread has reported.
  HANDLE started = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<HWND> manager{nullptr};
  std::atomic<HWND> worker{nullptr};
  std::atomic<int32_t> deviceNumber{kNoDevice};
  char appName[kAppNameSize] = {};
  DeviceNotification callback = nullptr;
  void* cookie = nullptr;
  std::atomic<bool> popUp{false};

  // The device list of the last kind-3 answer.
  std::vector<DeviceListEntry> Devices();
  void SetDevices(std::vector<DeviceListEntry> devices);

  // Sends one frame from the client window. Both the messaging thread and
  // the caller's thread send, so the frame key index is advanced under a
  // lock.
  LRESULT Send(HWND receiver, uint32_t kind, const void* payload, size_t payloadSize);
  // Called by the window when it is created.
  void BuildFrameKeys(HWND own);
  bool Check(WPARAM sender, const COPYDATASTRUCT* data);
  // Tells the caller's thread that an answer came.
  void Complete() { SetEvent(completion); }

 private:
  SRWLOCK devicesLock_ = SRWLOCK_INIT;
  std::vector<DeviceListEntry> devices_;
  CRITICAL_SECTION sendLock_;
  FrameParty frames_;
};

// Starts the messaging thread and waits until it reports; true when the
// window exists and the Manager accepted the registration.
bool StartChannel(ClientChannel& channel);
// Ends the window (which unregisters the client) and the thread.
void StopChannel(ClientChannel& channel);

// Registers the client window with the Manager for `device` (-3 unregisters);
// the Manager's answer, 0 when refused or not answered.
LRESULT RegisterChannel(ClientChannel& channel, int32_t device);

// True when `window` is a window of class `className` (another process may
// have handed over any number).
bool IsWindowOfClass(HWND window, const char* className);

}  // namespace zavtor

// A client's side of the talk with the Manager's device workers, cut down to
// what the demonstration and the Manager's tests need: a hidden client window
// with its frame party and mailbox entry, move requests and control texts
// sent to a device window as frames, and the worker's status text read back.
// Programs use the client component instead; this one stays small so the
// Manager's tests see every frame it sends.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_names.h"

namespace zavtor {

class DemoClient {
 public:
  DemoClient() = default;
  virtual ~DemoClient();
  DemoClient(const DemoClient&) = delete;
  DemoClient& operator=(const DemoClient&) = delete;

  // Opens the mailbox table, creates the hidden client window and registers
  // it with the running Manager as `appName`, asking for mount `device`
  // (-2: the mount the Manager remembers for the name), which gives the
  // window its mailbox entry. False when any step fails or the Manager
  // refuses; what was made is let go again.
  bool Open(int32_t device = kRequestRememberedDevice, const char* appName = "demo_client");
  void Close();
  HWND window() const { return window_; }

  // Writes "x=%f&y=%f" into the window's request area and sends a move frame
  // (method 1 absolute, 0 relative). Returns the worker's answer: 1 carried
  // out, 0 refused or not answered within the frame time-out.
  LRESULT Move(HWND device, uint32_t method, double x, double y);
  // Writes `text` into the request area and sends a control frame; returns
  // the text's result, 0 as above.
  LRESULT Control(HWND device, const char* text);

 private:
  LRESULT Send(HWND device, uint32_t kind, uint32_t argument, const char* request);

  LRESULT Register(int32_t device);

  bool mailboxOpen_ = false;
  bool registered_ = false;
  HWND manager_ = nullptr;
  std::string appName_;
  HWND window_ = nullptr;
  FrameParty frames_;
};

// The status text in the device window's reply area; false when the window
// has no mailbox entry.
bool ReadDeviceStatus(HWND device, std::string& status);

// The Manager's device list; empty when the block cannot be opened or read.
std::vector<DeviceListEntry> ReadDeviceList();

HWND DeviceWindowOf(const DeviceListEntry& entry);

}  // namespace zavtor

// One attached mount's worker: a hidden device window with a thread and
// message loop of its own, and a short-lived opening thread. The window takes
// moves and control texts from clients (WM_COPYDATA frames) and from the
// Manager (WM_DEVICE_REQUEST), publishes the status text in the reply area of
// its mailbox entry, watches the link for loss, fires the auto-stop, and tells
// the Manager window about open results, loss and client activity.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common/frame_window.h"
#include "server/device/mount_link.h"
#include "server/engine/control_repeat.h"
#include "server/engine/mount_device.h"
#include "server/engine/win_engine_clock.h"
#include "server/engine/worker_messages.h"
#include "server/settings/device_settings_registry.h"

namespace zavtor {

// Outcome of the window thread's start-up.
enum WorkerStartStatus {
  kStartOk = 0,
  kStartNoModule = 1,
  kStartNoClass = 2,
  kStartNoWindow = 3,
};

// Sends one of this process's requests (a move, a control text, a client
// change) to a device window and waits up to `timeoutMs` for its answer.
// Anyone can send or post WM_DEVICE_REQUEST to a device window: the window
// carries out only the requests that come through here, each once. False
// when the send failed or timed out; `answer` (may be null) gets the result.
bool SendWorkerRequest(HWND worker, DeviceRequest request, LPARAM lParam, UINT timeoutMs,
                       DWORD_PTR* answer);

class DeviceWorker {
 public:
  // The Manager's worker: the mount is reached through the HID link.
  DeviceWorker();
  // A worker whose mount is reached through `link` (tests).
  explicit DeviceWorker(std::unique_ptr<MountLink> link);
  virtual ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // Starts the window thread and, once the window exists, the opening thread.
  // True also when the worker runs already. False when the window could not
  // be made; the worker is then stopped again and may be started anew.
  bool Start(const DeviceRecord& identity, HWND managerWindow);
  // Ends the window thread, closes the mount (saving its settings) and ends
  // the opening thread, waiting at most 1000 ms for it.
  void Stop();

  // The mount's identity while its link is open; otherwise path and version
  // read "unknown" and the name is left as it was. Called on the Manager's
  // thread.
  void DeviceInfo(DeviceRecord& info) const;

  // The device window while the worker runs; the Manager lists it for clients.
  HWND window() const { return window_; }
  int startStatus() const { return startStatus_; }

 private:
  static DWORD WINAPI WindowThread(void* param);
  static DWORD WINAPI OpeningThread(void* param);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  DWORD RunWindowThread();
  void FinishStart(int status);
  LRESULT OnCreate(HWND window);
  LRESULT OnCopyData(WPARAM sender, const COPYDATASTRUCT* data);
  LRESULT OnRequest(WPARAM request, LPARAM lParam);
  void OnOpened();
  void AddClient(HWND client);
  void OnTimer();
  void KeepOwnEntry();
  void OnDestroy();
  LRESULT MoveFrom(HWND requester, uint32_t method);
  int ControlFrom(HWND requester);
  void PublishStatus();
  void TellManager(UINT message, WPARAM wParam);
  void TellActivity(HWND requester);

  HWND window_ = nullptr;
  int startStatus_ = kStartOk;
  HANDLE startEvent_ = nullptr;
  HANDLE windowThread_ = nullptr;
  HANDLE openingThread_ = nullptr;
  // What the mount object stands on; declared before it, so they outlive it.
  RegistryDeviceSettingsStore settings_;
  WinEngineClock clock_;
  MountDevice device_;
  // Set on the window thread once the opening is reported; cleared by the
  // watchdog. Every request is refused while it is false.
  bool opened_ = false;
  // When the last timer tick ran (window thread only): timer messages that
  // come sooner were posted from outside and are not ticks.
  bool ticked_ = false;
  uint32_t lastTickMs_ = 0;
  // Open's result, written by the opening thread before it sets openingDone_.
  bool openResult_ = false;
  // Set by the opening thread once Open has returned and its result is
  // stored. A WM_DEVICE_OPENED that comes before it was posted by someone
  // else and is ignored, so the window thread never waits for an Open.
  std::atomic<bool> openingDone_{false};
  // Set by Stop before it asks the window to go: only then is a destroy
  // request carried out, whoever posted it.
  std::atomic<bool> stopping_{false};
  // Set by the opening thread once Open has returned, cleared by Stop before
  // the mount is closed: DeviceInfo may read the mount's identity only then.
  std::atomic<bool> linkReady_{false};
  // Start may name it again while the window thread posts to it.
  std::atomic<HWND> managerWindow_{nullptr};
  DeviceRecord identity_;
  FrameParty frames_;
  std::vector<HWND> clients_;
  ControlRepeat repeat_;
};

}  // namespace zavtor

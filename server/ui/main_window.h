// The Manager's main window: the ManagerWindow record that lives for the
// whole run and the window procedure that every notice of the server reaches.
// The window is created hidden by RunMainWindow (manager_entry.h); its
// procedure finds the record in the window's user-data slot.
#pragma once
#include <windows.h>

#include <memory>
#include <vector>

#include "common/frames.h"
#include "server/settings/settings_maps.h"
#include "server/ui/device_rows.h"

namespace zavtor {

// Holds one modeless dialog of the main window and destroys it with itself.
class DialogHolder {
 public:
  DialogHolder() = default;
  virtual ~DialogHolder();
  DialogHolder(const DialogHolder&) = delete;
  DialogHolder& operator=(const DialogHolder&) = delete;

  HWND window() const { return window_; }
  void Destroy();

 protected:
  HWND window_ = nullptr;
};

// The Manager's main context. One per process, owned by the entry function;
// its address is the main window's creation parameter.
struct ManagerWindow {
  ManagerWindow() = default;
  virtual ~ManagerWindow() = default;
  ManagerWindow(const ManagerWindow&) = delete;
  ManagerWindow& operator=(const ManagerWindow&) = delete;

  HWND window = nullptr;
  HDEVNOTIFY deviceNotify = nullptr;
  int clientWidth = 0;  // last client-area size, pixels
  int clientHeight = 0;
  std::vector<DeviceMapEntry> devmap;  // lasting mount numbers by interface path
  std::vector<ClientMapEntry> climap;  // remembered mount of each client program
  bool mapsLoaded = false;             // only loaded maps are saved back
  std::vector<std::unique_ptr<DeviceRow>> deviceRows;  // mounts present, in list order
  HINSTANCE instance = nullptr;
  DialogHolder upgradeQuestion;  // dialog 104
  DialogHolder noNewerVersion;   // dialog 105
  DialogHolder powerSupply;      // dialog 106
  bool checkInProgress = false;  // an update check runs or its result is shown
  bool promptOpen = false;       // a prompt is up; the tray icon ignores clicks
  FrameKeyTable frameKeys = {};  // authenticates the frames this window sends
};

// Offers `message` to the modeless dialogs that exist, in the order 104, 105,
// 106; true when one of them took it.
bool IsManagerDialogMessage(ManagerWindow& manager, MSG& message);

LRESULT CALLBACK ManagerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zavtor

// The Manager's main window: the ManagerWindow record that lives for the
// whole run and the window procedure that every notice of the server reaches.
// The window is created hidden by RunMainWindow (manager_entry.h); its
// procedure finds the record in the window's user-data slot and hands each
// message to the handler of its own file:
//   device_list.*      the upper list, its rows and the device list block
//   device_changes.*   mounts arriving and leaving
//   client_list.*      the lower list of client programs
//   main_controls.*    buttons, splitter grip, layout and UpdateButtons
//   main_commands.*    WM_COMMAND and WM_NOTIFY
//   repair_threads.*   repairs in flight
//   upkeep_timer.*     the 5-second upkeep
//   power_supply_dialog.*  the power-supply note
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/frames.h"
#include "server/connections/client_record.h"
#include "server/settings/settings_maps.h"
#include "server/ui/device_row.h"
#include "server/ui/posted_items.h"
#include "server/ui/repair_list.h"
#include "server/ui/window_layout.h"
#include "server/update/update_checker.h"

namespace zavtor {

// Holds one modeless dialog of the main window and destroys it with itself.
class DialogHolder {
 public:
  DialogHolder() = default;
  virtual ~DialogHolder();
  DialogHolder(const DialogHolder&) = delete;
  DialogHolder& operator=(const DialogHolder&) = delete;

  HWND window() const { return window_; }
  void Attach(HWND window) { window_ = window; }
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
  HWND deviceList = nullptr;
  HWND clientList = nullptr;
  HWND buttons[kButtonCount] = {};  // identifiers kFirstButtonId .. kLastButtonId
  HWND splitterGrip = nullptr;
  HFONT controlFont = nullptr;      // the font of every child control
  POINT splitterAnchor = {};        // last accepted cursor position, screen
  HDEVNOTIFY deviceNotify = nullptr;
  int clientWidth = 0;  // last client-area size, pixels
  int clientHeight = 0;
  std::vector<DeviceMapEntry> devmap;  // lasting mount numbers by interface path
  std::vector<ClientMapEntry> climap;  // remembered mount of each client program
  bool mapsLoaded = false;             // set once creation completed; only then saved
  std::vector<RepairEntry> repairs;    // repairs in flight
  // The tray icon's record comes with the tray icon.
  HINSTANCE instance = nullptr;
  DialogHolder upgradeQuestion;  // dialog 104
  DialogHolder noNewerVersion;   // dialog 105
  DialogHolder powerSupply;      // dialog 106
  bool checkInProgress = false;  // an update check runs or its result is shown
  bool promptOpen = false;       // a prompt is up; the tray icon ignores clicks
  FrameKeyTable frameKeys = {};  // authenticates the frames this window sends

  // The records behind the two lists, in list order; the list items' lParam
  // points at them.
  DeviceRows deviceRows;
  std::vector<std::unique_ptr<ClientRecord>> clientRows;
  // Virtual mounts as last read from the host's list; its change notice is
  // compared against them.
  std::vector<std::string> virtualMounts;
  UINT virtualMountsChanged = 0;  // the registered notice, 0 when none
  // What posted messages hand over to this window; see manager_messages.h.
  PostedItems postedItems;
  // The update worker and the download that dialog 104 asks about
  // (update_hooks.h). Declared after the table its reports go into, so it
  // stops before the table goes.
  UpdateChecker updateChecker;
  std::string keptUpdatePath;
};

// Offers `message` to the modeless dialogs that exist, in the order 104, 105,
// 106; true when one of them took it.
bool IsManagerDialogMessage(ManagerWindow& manager, MSG& message);

// Hands `text` to the main window from any thread of this process: it goes
// into the table of posted items, and `message` is posted with `wParam` and
// the item's cookie. False, with nothing left behind, when either fails.
bool PostOwnedText(ManagerWindow& manager, UINT message, WPARAM wParam, PostedKind kind,
                   const std::string& text);

LRESULT CALLBACK ManagerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zavtor

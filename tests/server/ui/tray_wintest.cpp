// The tray icon, its menu and commands, the close dialog and the lists and
// buttons drawn in colour, on the Manager's main window made in this test's
// own process with the Manager's resources. Modal loops (the menu, the close
// dialog) are driven from thread timers, which those loops dispatch.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/engine/worker_messages.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "server/ui/client_list.h"
#include "server/ui/device_list.h"
#include "server/ui/drawing.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_messages.h"
#include "server/ui/resource_ids.h"
#include "server/ui/tray_icon.h"
#include "server/ui/tray_rules.h"
#include "tests/support/canvas.h"
#include "tests/support/settings_view.h"

namespace zavtor {

// No mount is repaired here.
bool RepairDeviceNode(const char*) { return false; }

namespace {

using testing::Canvas;

// What the timer of a modal loop runs; set by the test before the loop.
std::function<void()> inLoop;
// Set by RunInLoop, so a waiting loop can tell the timer fired even when no work was armed.
bool inLoopRan = false;

// The timer is killed first so it fires only once. The work is swapped into a local before
// running, so the work itself may call Arm for a nested loop without overwriting the function that
// is running now.
void CALLBACK RunInLoop(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  inLoopRan = true;
  std::function<void()> work;
  work.swap(inLoop);
  if (work) work();
}

// Arms `work` to run inside whatever loop this thread runs next.
UINT_PTR Arm(std::function<void()> work, UINT ms = 150) {
  // Only one piece of work is pending at a time; a later Arm replaces an earlier one that has not
  // run.
  inLoop = std::move(work);
  inLoopRan = false;
  // A thread timer with no window posts WM_TIMER to this thread's queue. Modal loops such as menu
  // tracking and dialog boxes dispatch it, which lets the work run inside them.
  return SetTimer(nullptr, 0, ms, RunInLoop);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// This thread's visible top-level windows.
std::vector<HWND> ThreadWindows() {
  std::vector<HWND> all, visible;
  // EnumThreadWindows yields only top-level windows, which is where popup menus and dialogs
  // appear.
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND window : all)
    if (IsWindowVisible(window)) visible.push_back(window);
  return visible;
}

// The visible popup menu window of this thread, if one is being tracked.
HWND TrackedMenu() {
  for (HWND window : ThreadWindows()) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    // "#32768" is the system's window class for popup menus.
    if (std::string(name) == "#32768") return window;
  }
  return nullptr;
}

// The visible close dialogs of this thread: dialogs with both choices.
std::vector<HWND> CloseDialogs() {
  std::vector<HWND> found;
  // A close dialog is recognised by its two choice controls rather than by its caption.
  for (HWND window : ThreadWindows())
    if (GetDlgItem(window, IDC_CLOSE_COMPLETELY) && GetDlgItem(window, IDC_MINIMIZE_TO_TRAY))
      found.push_back(window);
  return found;
}

HWND CloseDialog() {
  const std::vector<HWND> dialogs = CloseDialogs();
  // When several are open this returns the first; CloseDialogs is for counting them.
  return dialogs.empty() ? nullptr : dialogs.front();
}

struct MenuLine {
  UINT id;
  std::string text;  // empty: separator
  bool checked, greyed;
  bool operator==(const MenuLine& o) const {
    return id == o.id && text == o.text && checked == o.checked && greyed == o.greyed;
  }
};

std::vector<MenuLine> ReadPopup(HMENU popup) {
  std::vector<MenuLine> lines;
  // A failed count of -1 makes the loop read nothing.
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    // Items are read by position; text longer than 63 characters is cut off.
    GetMenuItemInfoA(popup, UINT(i), TRUE, &info);
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    // The system keeps separators disabled; their state says nothing.
    lines.push_back({info.wID, separator ? "" : text,
                     !separator && (info.fState & MFS_CHECKED) != 0,
                     !separator && (info.fState & MFS_GRAYED) != 0});
  }
  return lines;
}

// gtest finds this overload by argument-dependent lookup and uses it to print mismatched menus
// readably.
void PrintTo(const MenuLine& line, std::ostream* out) {
  *out << line.id << " \"" << line.text << "\"" << (line.checked ? " checked" : "")
       << (line.greyed ? " greyed" : "");
}

// Separators appear as empty text here so the list compares directly with what ReadPopup returns.
std::vector<MenuLine> ExpectedMenu(bool topmost, bool visible, bool checking) {
  return {{1004, "Always on top", topmost, false},
          {1001, visible ? "Hide" : "Show", false, false},
          {1003, "", false, false},
          {1000, "Check for upgrade", false, checking},
          {1003, "", false, false},
          {1002, "Exit...", false, false}};
}

bool Topmost(HWND window) { return (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// Whether the shell holds an icon of `window` with the Manager's identifier:
// only then does it accept a change to it.
bool ShellHasIcon(HWND window) {
  NOTIFYICONDATAA record = {};
  // The V2 size matches the size the window itself registers, which a later test checks.
  record.cbSize = NOTIFYICONDATAA_V2_SIZE;
  record.hWnd = window;
  record.uID = kTrayIconId;
  record.uFlags = NIF_TIP;
  lstrcpynA(record.szTip, kTrayTip, sizeof record.szTip);
  // NIM_MODIFY fails when the shell holds no such icon, which makes it a probe; it also rewrites
  // the tip to kTrayTip.
  return Shell_NotifyIconA(NIM_MODIFY, &record) != FALSE;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A live instance would share the window class name and the shared blocks, so the test refuses
    // to run beside one.
    ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr) << "a Manager is running";
    // Stored maps are removed so a previous run's settings do not feed the new window.
    DeleteMaps();
    ASSERT_TRUE(MailboxTable::open());
    ASSERT_TRUE(DeviceListBlock::open());
    ASSERT_TRUE(PopupFlagBlock::open());
    PopupFlagBlock::setFlag(1, 0);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    // The list-view classes must be registered before the window creates its lists.
    InitCommonControlsEx(&controls);
  }

  void TearDown() override {
    // The window is destroyed and its remaining messages pumped before manager_ goes, because
    // manager_ was given to CreateWindowExA as its creation parameter.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
    Pump(0);
    manager_.reset();
    // Unregistering comes only after the window is gone; a class with live windows cannot be
    // unregistered.
    UnregisterClassA(kServerWindowClass, GetModuleHandleA(nullptr));
    PopupFlagBlock::close();
    DeviceListBlock::close();
    MailboxTable::close();
    DeleteMaps();
  }

  static void DeleteMaps() {
    testing::DeleteSettingsValue(kSettingsKey, kDeviceMapValue);
    testing::DeleteSettingsValue(kSettingsKey, kClientMapValue);
  }

  bool Open() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ManagerWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kServerWindowClass;
    // A failure here, for example a class still registered, is not checked; CreateWindowExA then
    // decides the result.
    RegisterClassA(&windowClass);
    manager_.reset(new ManagerWindow);
    manager_->instance = GetModuleHandleA(nullptr);
    window_ = CreateWindowExA(0, kServerWindowClass, "Zavtor / Vantrel Manager",
                              WS_OVERLAPPEDWINDOW, 20, 20, 640, 440, nullptr, nullptr,
                              manager_->instance, manager_.get());
    return window_ != nullptr;
  }

  // Dispatches messages for at least `ms` milliseconds; with 0 it drains the queue once and
  // returns.
  void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT is removed and dropped, so a quit posted by the window never ends the test's
        // own loops.
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      // Unsigned tick subtraction stays right across a wrap of GetTickCount.
      if (GetTickCount() - start >= ms) return;
      // Waits up to 10 ms for new input instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (true);
  }

  // A tray notice with `mouse`. A menu it opens is read and dismissed from
  // inside the menu's loop; `menu` receives its items (empty: no menu).
  void TrayClick(UINT mouse, std::vector<MenuLine>* menu = nullptr) {
    std::vector<MenuLine> seen;
    // The timer is armed before the notice because a menu runs its modal loop inside SendMessageA,
    // and only a timer can reach in there.
    const UINT_PTR timer = Arm([&seen] {
      HWND tracked = TrackedMenu();
      if (!tracked) return;
      // MN_GETHMENU asks the menu window for its menu. A null answer records a single "?" line so
      // the comparison fails instead of passing as "no menu".
      HMENU popup = reinterpret_cast<HMENU>(SendMessageA(tracked, 0x01E1 /* MN_GETHMENU */, 0, 0));
      seen = popup ? ReadPopup(popup) : std::vector<MenuLine>{{0, "?", false, false}};
      // Ending tracking lets SendMessageA return.
      EndMenu();
    });
    SendMessageA(window_, WM_TRAY_NOTIFY, 0, LPARAM(mouse));
    // If no menu opened, the timer may not have fired yet; killing it and clearing inLoop keeps
    // the stale work out of a later loop.
    KillTimer(nullptr, timer);
    inLoop = nullptr;
    if (menu) *menu = seen;
  }

  // Posts WM_CLOSE and runs `inDialog` once the close dialog is up, with the
  // dialog; returns false when no dialog came.
  bool CloseWith(const std::function<void(HWND)>& inDialog) {
    bool found = false;
    // WM_CLOSE is posted, not sent, so Pump dispatches it and the dialog's modal loop then
    // dispatches the timer.
    PostMessageA(window_, WM_CLOSE, 0, 0);
    const UINT_PTR timer = Arm([&] {
      HWND dialog = CloseDialog();
      found = dialog != nullptr;
      if (dialog) inDialog(dialog);
      // Whatever the test did, the dialog does not stay open.
      if (dialog && IsWindow(dialog) && CloseDialog() == dialog)
        SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    // 1500 ms leaves room for the 150 ms timer and for the window's reaction after the dialog
    // ends.
    Pump(1500);
    KillTimer(nullptr, timer);
    inLoop = nullptr;
    return found;
  }

  std::unique_ptr<ManagerWindow> manager_;
  HWND window_ = nullptr;
};

TEST_F(TrayTest, MenuItemsFollowTopmostVisibilityAndARunningCheck) {
  ASSERT_TRUE(Open());
  struct Case {
    bool topmost, visible, checking;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
               {false, false, true},  {true, true, true}};
  for (const Case& c : cases) {
    SetWindowPos(window_, c.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(window_, c.visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    manager_->checkInProgress = c.checking;
    // MakeTrayMenu returns a bar with one popup titled "Tray Menu"; the caller owns it and
    // destroys it below.
    HMENU bar = MakeTrayMenu(*manager_);
    ASSERT_NE(bar, nullptr);
    char title[32] = {};
    GetMenuStringA(bar, 0, title, sizeof title, MF_BYPOSITION);
    EXPECT_STREQ(title, "Tray Menu");
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(ReadPopup(GetSubMenu(bar, 0)), ExpectedMenu(c.topmost, c.visible, c.checking))
        << c.topmost << c.visible << c.checking;
    DestroyMenu(bar);
    // The menu the icon opens is the same.
    std::vector<MenuLine> shown;
    TrayClick(WM_RBUTTONDOWN, &shown);
    EXPECT_EQ(shown, ExpectedMenu(c.topmost, c.visible, c.checking))
        << c.topmost << c.visible << c.checking;
  }
}

// The window starts hidden. Left down shows it; left up and move keep it shown; double click hides
// it; right up does nothing; double click shows it; left down hides it. No notice here opens a
// menu.
TEST_F(TrayTest, ClicksShowAndHideTheWindowAndOtherMessagesDoNothing) {
  ASSERT_TRUE(Open());
  ASSERT_FALSE(IsWindowVisible(window_));
  const struct {
    UINT mouse;
    bool visibleAfter;
  } cases[] = {{WM_LBUTTONDOWN, true},  {WM_LBUTTONUP, true},     {WM_MOUSEMOVE, true},
               {WM_LBUTTONDBLCLK, false}, {WM_RBUTTONUP, false},  {WM_LBUTTONDBLCLK, true},
               {WM_LBUTTONDOWN, false}};
  for (const auto& c : cases) {
    std::vector<MenuLine> menu;
    TrayClick(c.mouse, &menu);
    EXPECT_EQ(IsWindowVisible(window_) != FALSE, c.visibleAfter) << std::hex << c.mouse;
    EXPECT_TRUE(menu.empty()) << std::hex << c.mouse;
  }
  // A window that was minimised comes back restored.
  ShowWindow(window_, SW_MINIMIZE);
  // Minimised and then hidden, so the click must restore it, not merely show it iconic.
  ShowWindow(window_, SW_HIDE);
  TrayClick(WM_LBUTTONDOWN);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_FALSE(IsIconic(window_));
}

TEST_F(TrayTest, MenuCommandsToggleTopmostAndShownAndGreyTheUpgradeCheck) {
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  RECT before = {};
  GetWindowRect(window_, &before);
  // Starting from not topmost, each command flips the state: three flips end topmost, which is why
  // the menu below expects topmost true.
  const bool expectedTopmost[] = {true, false, true};
  for (bool expected : expectedTopmost) {
    SendMessageA(window_, WM_COMMAND, kAlwaysOnTopItem, 0);
    EXPECT_EQ(Topmost(window_), expected);
    RECT after = {};
    GetWindowRect(window_, &after);
    EXPECT_TRUE(EqualRect(&before, &after));  // neither moved nor resized
  }
  SendMessageA(window_, WM_COMMAND, kShowHideItem, 0);
  EXPECT_FALSE(IsWindowVisible(window_));
  SendMessageA(window_, WM_COMMAND, kShowHideItem, 0);
  EXPECT_TRUE(IsWindowVisible(window_));

  EXPECT_FALSE(manager_->checkInProgress);
  // The command sets checkInProgress, and the tray menu then greys the upgrade item.
  SendMessageA(window_, WM_COMMAND, kCheckForUpgradeItem, 0);
  EXPECT_TRUE(manager_->checkInProgress);
  std::vector<MenuLine> menu;
  TrayClick(WM_RBUTTONDOWN, &menu);
  EXPECT_EQ(menu, ExpectedMenu(true, true, true));

  // "Exit..." leads to the close dialog.
  bool asked = false;
  // Leaving through the close box must keep the window alive.
  PostMessageA(window_, WM_COMMAND, kExitItem, 0);
  const UINT_PTR timer = Arm([&asked] {
    HWND dialog = CloseDialog();
    asked = dialog != nullptr;
    if (dialog) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  Pump(1500);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(IsWindow(window_));
}

TEST_F(TrayTest, TheIconIsAddedAtCreationAgainAfterTaskbarCreatedAndRemovedAtTheEnd) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(manager_->trayIcon.cbSize, DWORD(NOTIFYICONDATAA_V2_SIZE));
#ifndef _WIN64
  // In 32-bit builds the V2 record is 488 bytes.
  EXPECT_EQ(manager_->trayIcon.cbSize, 488u);
#endif
  EXPECT_EQ(manager_->trayIcon.uCallbackMessage, WM_TRAY_NOTIFY);
  EXPECT_STREQ(manager_->trayIcon.szTip, "Zavtor/Vantrel Manager");
  EXPECT_EQ(manager_->trayIcon.hIcon, nullptr);  // the shell keeps its own copy
  // Without a shell that shows icons, every later check would fail for no reason tied to the
  // window.
  ASSERT_TRUE(ShellHasIcon(window_)) << "the shell of this session shows no icons";

  // The task bar is made anew and has forgotten the icon.
  NOTIFYICONDATAA gone = {};
  gone.cbSize = NOTIFYICONDATAA_V2_SIZE;
  gone.hWnd = window_;
  gone.uID = kTrayIconId;
  // The icon is deleted from outside the window, as a restarted task bar would have lost it. The
  // window is then sent the task bar's broadcast.
  ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &gone));
  ASSERT_FALSE(ShellHasIcon(window_));
  const UINT created = RegisterWindowMessageA("TaskbarCreated");
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG and a 3 s limit keep a hung top-level window from stalling the broadcast.
  SendMessageTimeoutA(HWND_BROADCAST, created, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer);
  Pump(100);
  EXPECT_TRUE(ShellHasIcon(window_));
  // A second notice (anyone may send one) leaves one icon, still there.
  SendMessageA(window_, created, 0, 0);
  EXPECT_TRUE(ShellHasIcon(window_));

  DestroyWindow(window_);
  // The stale handle still works as a probe, because the shell matches the icon by its handle
  // value.
  EXPECT_FALSE(ShellHasIcon(window_));
  window_ = nullptr;
}

// In both rounds, the dialog opens with "Minimize to system tray" checked, even though the round
// before picked "Close completely". promptOpen is set only while the dialog is up.
TEST_F(TrayTest, CloseDialogOpensOnMinimizeEveryTimeAndItsCloseBoxChangesNothing) {
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  for (int round = 0; round < 2; ++round) {
    bool minimizeChecked = false, closeChecked = true, promptOpen = false;
    std::string text, caption;
    ASSERT_TRUE(CloseWith([&](HWND dialog) {
      minimizeChecked = IsDlgButtonChecked(dialog, IDC_MINIMIZE_TO_TRAY) == BST_CHECKED;
      closeChecked = IsDlgButtonChecked(dialog, IDC_CLOSE_COMPLETELY) == BST_CHECKED;
      char buffer[256] = {};
      GetWindowTextA(dialog, buffer, sizeof buffer);
      caption = buffer;
      // GetDlgItemTextA with -1 reads the first child with that ID, the dialog's explanatory text.
      GetDlgItemTextA(dialog, -1, buffer, sizeof buffer);
      text = buffer;
      promptOpen = manager_->promptOpen;
      // The user picks "Close completely" but leaves through the close box.
      SendDlgItemMessageA(dialog, IDC_CLOSE_COMPLETELY, BM_CLICK, 0, 0);
      // The close box cancels, so the chosen radio button has no effect and the window stays
      // shown.
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    })) << "round " << round;
    EXPECT_TRUE(minimizeChecked) << round;
    EXPECT_FALSE(closeChecked) << round;
    EXPECT_TRUE(promptOpen);
    EXPECT_EQ(caption, "Zavtor / Vantrel Manager");
    EXPECT_EQ(text, "If you select \"Close completely\", other running applications that are using "
                    "Zavtor or Vantrel will launch this manager again automatically.");
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_FALSE(manager_->promptOpen);
  }
  // The icon answers again.
  TrayClick(WM_LBUTTONDOWN);
  EXPECT_FALSE(IsWindowVisible(window_));
}

// TrayClick arms its own timer from inside the dialog's timer work. This works because RunInLoop
// had already moved that work out of inLoop.
TEST_F(TrayTest, WhileTheCloseDialogIsOpenTrayClicksAndASecondCloseDoNothing) {
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  std::vector<std::vector<MenuLine>> menus;
  bool visibleThroughout = true;
  int dialogs = 0;
  ASSERT_TRUE(CloseWith([&](HWND dialog) {
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}) {
      std::vector<MenuLine> menu;
      TrayClick(mouse, &menu);
      menus.push_back(menu);
      visibleThroughout = visibleThroughout && IsWindowVisible(window_);
    }
    // A second WM_CLOSE would stack a second dialog; one that came is
    // counted and closed again, so the test cannot hang in it.
    const UINT_PTR count = Arm([&dialogs] {
      const std::vector<HWND> open = CloseDialogs();
      dialogs = int(open.size());
      for (size_t i = 1; i < open.size(); ++i) SendMessageA(open[i], WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    // The message is sent, so any second dialog would run its loop inside this call, where the
    // armed timer counts and closes the extras. With no second dialog, the loop below waits up to
    // 1 s for the timer.
    SendMessageA(window_, WM_CLOSE, 0, 0);
    MSG message;
    const DWORD start = GetTickCount();
    while (!inLoopRan && GetTickCount() - start < 1000) {
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      else Sleep(10);
    }
    KillTimer(nullptr, count);
    // Closing the first dialog from inside its own loop ends CloseWith's wait.
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  }));
  ASSERT_EQ(menus.size(), 3u);
  for (const auto& menu : menus) EXPECT_TRUE(menu.empty());
  EXPECT_TRUE(visibleThroughout);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(IsWindow(window_));
}

TEST_F(TrayTest, MinimizeHidesTheWindowAndCloseCompletelyEndsItSavingItsMaps) {
  // The client map is stored before Open so the window loads it. It is then deleted, so only
  // ending the window can write it back.
  const std::vector<MapEntry> climap = {MakeMapEntry("studio.exe", 0),
                                        MakeMapEntry("other.exe", -1)};
  const std::vector<uint8_t> data = EncodeMap(climap);
  ASSERT_EQ(testing::SetSettingsValue(kSettingsKey, kClientMapValue, REG_BINARY, data.data(),
                                      DWORD(data.size())),
            ERROR_SUCCESS);
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  // "OK" with "Minimize to system tray": hidden, running.
  ASSERT_TRUE(CloseWith([](HWND dialog) { SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0); }));
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(window_));
  EXPECT_TRUE(ShellHasIcon(window_));

  // The stored map goes; ending the Manager writes it back.
  testing::DeleteSettingsValue(kSettingsKey, kClientMapValue);
  ASSERT_TRUE(CloseWith([](HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_CLOSE_COMPLETELY, BM_CLICK, 0, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);
  }));
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(ShellHasIcon(window_));
  window_ = nullptr;
  // Room for 8 entries, more than the two written; on return `size` holds the bytes actually read.
  std::vector<uint8_t> stored(8 * kMapEntrySize);
  DWORD size = DWORD(stored.size());
  ASSERT_EQ(testing::GetSettingsValue(kSettingsKey, kClientMapValue, RRF_RT_REG_BINARY,
                                      stored.data(), &size),
            ERROR_SUCCESS);
  const std::vector<MapEntry> back = DecodeMap(stored.data(), size);
  ASSERT_EQ(back.size(), climap.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_STREQ(back[i].name, climap[i].name);
    EXPECT_EQ(back[i].deviceNumber, climap[i].deviceNumber);
  }
}

// The rectangle of a list's sub-item (for the first column the bounds would
// be the whole row's).
RECT SubItem(HWND list, int item, int sub) {
  RECT r = {};
  r.top = sub;
  // LVM_GETSUBITEMRECT takes the sub-item index in `top` and the rectangle kind in `left`.
  r.left = sub == 0 ? LVIR_LABEL : LVIR_BOUNDS;
  SendMessageA(list, LVM_GETSUBITEMRECT, WPARAM(item), LPARAM(&r));
  return r;
}

// The one column of `cell` holding the marker's blue, or -1.
int MarkerColumn(const Canvas& canvas, const RECT& cell) {
  // Scans the row one pixel below the cell's top. It returns the offset of the only marker-blue
  // pixel, or -1 when there is none or more than one.
  int found = -1;
  for (int x = cell.left; x < cell.right && x < canvas.width(); ++x) {
    if (canvas.At(x, cell.top + 1) != ToColorRef(kMarkerBlue)) continue;
    if (found != -1) return -1;
    found = x - cell.left;
  }
  return found;
}

void Print(HWND control, const Canvas& canvas) {
  // Draws the control's client area, background included, into the canvas, whether or not it is
  // shown on screen.
  SendMessageA(control, WM_PRINTCLIENT, WPARAM(canvas.dc()), PRF_CLIENT | PRF_ERASEBKGND);
}

TEST_F(TrayTest, BothListsAreColouredByRowAndTheMarkerMovesWithItsClientsRequests) {
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  // A mount whose worker is gone, and a program attached to it.
  std::unique_ptr<DeviceRow> device = MakeDeviceRow("\\\\?\\hid#test_mount", "1.8");
  lstrcpynA(device->name, "Plug_0", sizeof device->name);
  device->number = 0;
  ClientRecord attached = MakeClientRecord("studio.exe", 0);
  attached.window = 0x1234;
  std::unique_ptr<DeviceRow> user = MakeUserRow(*device, attached);
  DeviceRow* userRow = user.get();
  AppendRow(*manager_, std::move(device));
  AppendRow(*manager_, std::move(user));
  ClientRecord idle = MakeClientRecord("other.exe", -1);
  idle.window = 0x5678;
  AddClientRow(*manager_, attached);
  AddClientRow(*manager_, idle);
  AddClientRow(*manager_, MakeClientRecord("stopped.exe", -1));

  const COLORREF paleCyan = ToColorRef(kPaleCyan), lightCyan = ToColorRef(kLightCyan);
  const COLORREF lightGreen = ToColorRef(kLightGreen), red = ToColorRef(kRed);
  // A colour no drawing uses, so every counted pixel came from the control's own painting.
  const COLORREF untouched = RGB(1, 2, 3);
  HWND devices = manager_->deviceList, clients = manager_->clientList;
  {
    Canvas canvas(700, 200, untouched);
    ASSERT_TRUE(canvas.ok());
    Print(devices, canvas);
    for (int sub = 0; sub < 4; ++sub)
      EXPECT_GT(canvas.Count(SubItem(devices, 0, sub), paleCyan), 20) << sub;
    EXPECT_GT(canvas.Count(SubItem(devices, 0, kDeviceStatusColumn), red), 0);
    EXPECT_EQ(canvas.Count(SubItem(devices, 0, kDeviceNameColumn), red), 0);
    EXPECT_GT(canvas.Count(SubItem(devices, 1, kUsedByProgramColumn), lightCyan), 20);
    EXPECT_EQ(canvas.Count(SubItem(devices, 1, kDeviceNameColumn), lightCyan), 0);
    // The first drawing pulls the new row's marker from 0 to the cell's first column.
    const RECT status = SubItem(devices, 1, kDeviceStatusColumn);
    // Shrinking by one pixel on each side keeps the cell's border out of the scan.
    const RECT cell = {status.left + 1, status.top + 1, status.right - 1, status.bottom - 1};
    EXPECT_EQ(userRow->marker.offset, 1);
    EXPECT_EQ(MarkerColumn(canvas, cell), 1);
  }
  {
    Canvas canvas(700, 200, untouched);
    Print(clients, canvas);
    EXPECT_GT(canvas.Count(SubItem(clients, 0, 0), lightCyan), 20);
    EXPECT_GT(canvas.Count(SubItem(clients, 1, 0), lightGreen), 20);
    EXPECT_EQ(canvas.Count(SubItem(clients, 2, 0), lightGreen), 0);
    EXPECT_EQ(canvas.Count(SubItem(clients, 2, 0), lightCyan), 0);
  }
  // Move requests: only the attached program's window moves the marker.
  const struct {
    WPARAM window;
    int32_t offset;
  } ticks[] = {{0x1234, 5}, {0x5678, 5}, {0x4242, 5}, {0, 5}, {0x1234, 9}};
  for (const auto& tick : ticks) {
    SendMessageA(window_, WM_CLIENT_ACTIVITY, tick.window, 0);
    EXPECT_EQ(userRow->marker.offset, tick.offset) << tick.window;
  }
  Canvas canvas(700, 200, untouched);
  Print(devices, canvas);
  const RECT status = SubItem(devices, 1, kDeviceStatusColumn);
  const RECT cell = {status.left + 1, status.top + 1, status.right - 1, status.bottom - 1};
  // The redrawn marker sits at column 9, matching the stored offset.
  EXPECT_EQ(MarkerColumn(canvas, cell), 9);

  // Selected, the device row is white on the selection in every column.
  LVITEMA state = {};
  state.stateMask = LVIS_SELECTED;
  state.state = LVIS_SELECTED;
  SendMessageA(devices, LVM_SETITEMSTATE, 0, LPARAM(&state));
  Canvas selected(700, 200, untouched);
  Print(devices, selected);
  for (int sub = 0; sub < 4; ++sub) {
    // Selection replaces the row's pale cyan in all four columns.
    EXPECT_GT(selected.Count(SubItem(devices, 0, sub), ToColorRef(kSelectionBackground)), 20);
    EXPECT_EQ(selected.Count(SubItem(devices, 0, sub), paleCyan), 0) << sub;
  }
}

TEST_F(TrayTest, ArrowButtonsAndTheHouseAreDrawnGreyWhenDisabledAndBlueWhenUsable) {
  ASSERT_TRUE(Open());
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  const COLORREF grey = ToColorRef(kArrowGrey), blue = ToColorRef(kArrowBlue);
  for (bool enabled : {false, true}) {
    SetArrowButtons(*manager_, enabled);
    // The loop walks every ID from kLeftButtonId to kHomeButtonId, so it expects those IDs to be
    // contiguous.
    for (int id = kLeftButtonId; id <= kHomeButtonId; ++id) {
      HWND button = ButtonWindow(*manager_, id);
      ASSERT_NE(button, nullptr);
      RECT face = {};
      GetClientRect(button, &face);
      Canvas canvas(face.right, face.bottom, RGB(1, 2, 3));
      ASSERT_TRUE(canvas.ok());
      Print(button, canvas);
      // Each face shows more than 10 pixels of the expected colour and none of the other one.
      EXPECT_GT(canvas.Count(face, enabled ? blue : grey), 10) << id << " " << enabled;
      EXPECT_EQ(canvas.Count(face, enabled ? grey : blue), 0) << id << " " << enabled;
    }
  }
}

}  // namespace
}  // namespace zavtor

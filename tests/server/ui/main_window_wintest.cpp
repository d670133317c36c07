// The Manager's main window in this test's own process: its lists, buttons,
// splitter and layout, the repair bookkeeping with a repair of the test's
// own that can be held, the power watch and its note, and mounts of a
// virtual mount host (another process) arriving and leaving. The window is
// made with the Manager's class, so the host's change notices reach it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/block_codec.h"
#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/device/device_names.h"
#include "server/device/mount_list_changes.h"
#include "server/device/virtual_mounts.h"
#include "server/engine/activity_records.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "server/ui/client_list.h"
#include "server/ui/device_changes.h"
#include "server/ui/device_list.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_messages.h"
#include "server/ui/repair_threads.h"
#include "server/ui/resource_ids.h"
#include "server/ui/upkeep_timer.h"
#include "tests/support/settings_view.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor {

// The repair the Manager's threads run here: it counts, and waits for the
// test to let it finish.
namespace {
HANDLE repairRelease = CreateEventA(nullptr, TRUE, TRUE, nullptr);
std::atomic<int> repairsRun{0};
}  // namespace

bool RepairDeviceNode(const char*) {
  ++repairsRun;
  WaitForSingleObject(repairRelease, 30000);
  return false;
}

namespace {

using testing::HostProcess;
using testing::PluggedMount;

constexpr DWORD kOpenMs = 20000;
constexpr char kNoMount[] = "\\\\.\\pipe\\zavtor_test_no_such_mount_";

void DeleteMaps() {
  testing::DeleteSettingsValue(kSettingsKey, kDeviceMapValue);
  testing::DeleteSettingsValue(kSettingsKey, kClientMapValue);
}

bool StoreMap(const char* value, const std::vector<MapEntry>& entries) {
  const std::vector<uint8_t> data = EncodeMap(entries);
  return testing::SetSettingsValue(kSettingsKey, value, REG_BINARY, data.data(),
                                   DWORD(data.size())) == ERROR_SUCCESS;
}

std::vector<MapEntry> StoredMap(const char* value) {
  std::vector<uint8_t> data(64 * kMapEntrySize);
  DWORD size = DWORD(data.size());
  if (testing::GetSettingsValue(kSettingsKey, value, RRF_RT_REG_BINARY, data.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  return DecodeMap(data.data(), size);
}

std::string ItemText(HWND list, size_t index, int column) {
  char text[300] = {};
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

size_t ItemCount(HWND list) { return size_t(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

void Select(HWND list, int index) {
  LVITEMA clear = {};
  clear.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&clear));
  if (index < 0) return;
  LVITEMA item = {};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

std::string Caption(HWND window) {
  char text[128] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

RECT ChildRect(HWND parent, HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int Height(const RECT& rect) { return rect.bottom - rect.top; }

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

// Wine hands out the lowest free handle value, so a leaked handle shows as
// a higher value here.
uintptr_t NextHandleValue() {
  HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(probe);
  return reinterpret_cast<uintptr_t>(probe);
}

int MailboxEntries() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kMailboxBlockName);
  if (!mapping) return -1;
  const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  const int count = view ? MailboxCount(view) : -1;
  if (view) UnmapViewOfFile(view);
  CloseHandle(mapping);
  return count;
}

class ManagerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new HostProcess;
    hostStarted_ = host_->Start();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr) << "a Manager is running";
    DeleteMaps();
    ASSERT_TRUE(MailboxTable::open());
    ASSERT_TRUE(DeviceListBlock::open());
    ASSERT_TRUE(PopupFlagBlock::open());
    PopupFlagBlock::setFlag(1, 0);
    SetEvent(repairRelease);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
  }

  void TearDown() override {
    CloseManagerWindow();
    SetEvent(repairRelease);
    for (const PluggedMount& mount : plugged_) {
      host_->Send("unplug " + std::to_string(mount.number));
      testing::DeleteSettingsKey(MountSettingsKeyName(mount.path).c_str());
    }
    PopupFlagBlock::setFlag(1, 0);
    PopupFlagBlock::close();
    DeviceListBlock::close();
    MailboxTable::close();
    DeleteMaps();
  }

  bool OpenManagerWindow(int width = 640, int height = 440) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ManagerWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kServerWindowClass;
    RegisterClassA(&windowClass);
    manager_.reset(new ManagerWindow);
    manager_->instance = GetModuleHandleA(nullptr);
    window_ = CreateWindowExA(0, kServerWindowClass, "Zavtor / Vantrel Manager",
                              WS_OVERLAPPEDWINDOW, 20, 20, width, height, nullptr, nullptr,
                              manager_->instance, manager_.get());
    return window_ != nullptr;
  }

  void CloseManagerWindow() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    Pump(0);
    manager_.reset();
    UnregisterClassA(kServerWindowClass, GetModuleHandleA(nullptr));
  }

  // Handles this thread's messages for `ms`, or until `done` holds.
  bool PumpUntil(const std::function<bool()>& done, DWORD ms = kOpenMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      if (done && done()) return true;
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;  // the window's end was seen
        if (manager_ && IsManagerDialogMessage(*manager_, message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (done && done()) return true;
      if (GetTickCount() - start >= ms) return !done;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  void Pump(DWORD ms) { PumpUntil(nullptr, ms); }

  PluggedMount Plug(const std::string& args) {
    PluggedMount mount = host_->Plug(args);
    if (mount.number >= 0) {
      plugged_.push_back(mount);
      testing::DeleteSettingsKey(MountSettingsKeyName(mount.path).c_str());
    }
    return mount;
  }
  void Unplug(const PluggedMount& mount) {
    host_->Send("unplug " + std::to_string(mount.number));
    for (size_t i = 0; i < plugged_.size(); ++i)
      if (plugged_[i].number == mount.number) plugged_.erase(plugged_.begin() + std::ptrdiff_t(i));
  }

  std::string Status(size_t row) const { return ItemText(manager_->deviceList, row, 2); }
  size_t Rows() const { return manager_->deviceRows.size(); }

  // The device list block holds the device rows, in order.
  void ExpectBlockMatchesRows() {
    DeviceListRecord block = {};
    ASSERT_TRUE(DeviceListBlock::read(block));
    std::vector<int32_t> listed, rows;
    for (uint32_t i = 0; i < block.count; ++i) listed.push_back(block.entries[i].deviceNumber);
    for (const std::unique_ptr<DeviceRow>& row : manager_->deviceRows)
      if (row->inUse == 0) rows.push_back(row->number);
    EXPECT_EQ(listed, rows);
    EXPECT_EQ(ItemCount(manager_->deviceList), manager_->deviceRows.size());
  }

  // A row for a mount that is not there: its worker starts, and fails to
  // open once this thread handles its notice.
  size_t AddMissingMount(int which) {
    DeviceRecord record;
    record.path = kNoMount + std::to_string(which);
    record.version = "1.4";
    AddDevice(*manager_, record);
    return Rows() - 1;
  }

  static HostProcess* host_;
  static bool hostStarted_;
  std::unique_ptr<ManagerWindow> manager_;
  HWND window_ = nullptr;
  std::vector<PluggedMount> plugged_;
};

HostProcess* ManagerWindowTest::host_ = nullptr;
bool ManagerWindowTest::hostStarted_ = false;

TEST_F(ManagerWindowTest, AWorkerThatCannotOpenItsMountStartsARepairThatEndsOverdue) {
  ASSERT_TRUE(OpenManagerWindow());
  ResetEvent(repairRelease);
  const int before = repairsRun;
  const size_t row = AddMissingMount(1);
  EXPECT_EQ(Status(row), "Initializing...");
  EXPECT_EQ(ItemText(manager_->deviceList, row, 1), "1.4");
  ASSERT_TRUE(PumpUntil([&] { return manager_->repairs.size() == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return repairsRun == before + 1; }, 5000));
  EXPECT_EQ(Status(row), "Failed to initialize");
  EXPECT_EQ(manager_->deviceRows[row]->device, nullptr);
  EXPECT_EQ(manager_->deviceRows[row]->state, kRowResetting);
  EXPECT_STREQ(manager_->repairs[0].path, manager_->deviceRows[row]->path);
  ExpectBlockMatchesRows();

  // The tick after 14 s leaves the repair alone; the one after 15 s ends it.
  const uint32_t start = manager_->repairs[0].startMs;
  RunUpkeep(*manager_, start + 14000);
  ASSERT_EQ(manager_->repairs.size(), 1u);
  EXPECT_EQ(Status(row), "Failed to initialize");
  RunUpkeep(*manager_, start + 15001);
  EXPECT_TRUE(manager_->repairs.empty());
  EXPECT_EQ(Status(row), "Please Unplug and Plug in the device");
  EXPECT_EQ(manager_->postedItems.Size(), 0u);
  EXPECT_EQ(Rows(), 1u);

  // The thread, let go, reports late: nothing it names is kept any more.
  SetEvent(repairRelease);
  Pump(500);
  EXPECT_TRUE(manager_->repairs.empty());
  EXPECT_EQ(Status(row), "Please Unplug and Plug in the device");
}

// A device window class of this process whose windows refuse to be made,
// so a worker cannot start.
LRESULT CALLBACK RefusingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return FALSE;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ManagerWindowTest, AMountWhoseWorkerCannotStartFailsAtOnceAndIsNotRepaired) {
  ASSERT_TRUE(OpenManagerWindow());
  const HINSTANCE module = GetModuleHandleA(nullptr);
  UnregisterClassA(kDeviceWindowClass, module);  // left by earlier workers
  WNDCLASSA refusing = {};
  refusing.lpfnWndProc = RefusingWindowProc;
  refusing.hInstance = module;
  refusing.lpszClassName = kDeviceWindowClass;
  ASSERT_TRUE(RegisterClassA(&refusing));
  const int before = repairsRun;
  const size_t row = AddMissingMount(3);
  UnregisterClassA(kDeviceWindowClass, module);
  EXPECT_EQ(Status(row), "Failed to initialize");
  EXPECT_EQ(manager_->deviceRows[row]->device, nullptr);
  EXPECT_EQ(ItemText(manager_->deviceList, row, 0), manager_->deviceRows[row]->name);
  ExpectBlockMatchesRows();
  // Nothing retries it: no notice comes, no repair starts.
  Pump(500);
  EXPECT_TRUE(manager_->repairs.empty());
  EXPECT_EQ(repairsRun, before);
  EXPECT_EQ(Status(row), "Failed to initialize");
}

TEST_F(ManagerWindowTest, ARepairReportClearsWhatItCoversAndForgedReportsChangeNothing) {
  ASSERT_TRUE(OpenManagerWindow());
  ResetEvent(repairRelease);
  StartRepairThread(*manager_, "\\\\?\\hid#vid_3125&pid_0001#a");
  StartRepairThread(*manager_, "\\\\?\\hid#vid_3125&pid_0001#b");
  ASSERT_EQ(manager_->repairs.size(), 2u);
  // An item of another kind, and numbers nobody was given.
  const uint32_t update = manager_->postedItems.Put(PostedKind::kUpdateResult, "C:\\x.exe");
  for (LPARAM forged : {LPARAM(0x12345678), LPARAM(0), LPARAM(update)})
    PostMessageA(window_, WM_REPAIR_DONE, 0, forged);
  Pump(300);
  EXPECT_EQ(manager_->repairs.size(), 2u);
  EXPECT_EQ(manager_->postedItems.Size(), 3u);

  // A new repair of a path that holds an earlier one's path replaces it.
  StartRepairThread(*manager_, "\\\\?\\hid#vid_3125&pid_0001#a#{4d1e}");
  ASSERT_EQ(manager_->repairs.size(), 2u);
  EXPECT_STREQ(manager_->repairs[0].path, "\\\\?\\hid#vid_3125&pid_0001#b");
  EXPECT_STREQ(manager_->repairs[1].path, "\\\\?\\hid#vid_3125&pid_0001#a#{4d1e}");

  SetEvent(repairRelease);
  EXPECT_TRUE(PumpUntil([&] { return manager_->repairs.empty(); }, 5000));
  std::string text;
  EXPECT_EQ(manager_->postedItems.Size(), 1u);  // the update item, untouched
  EXPECT_TRUE(manager_->postedItems.Take(update, PostedKind::kUpdateResult, text));
}

TEST_F(ManagerWindowTest, MountsThatKeepDroppingOffAreNamedInThePowerNoteOnePerTick) {
  ASSERT_TRUE(OpenManagerWindow());
  HWND note = manager_->powerSupply.window();
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(IsWindowVisible(note));
  EXPECT_TRUE(GetWindowLongPtrA(note, GWL_EXSTYLE) & WS_EX_TOPMOST);
  const std::string a = "\\\\.\\pipe\\zavtor_test_power_a", b = "\\\\.\\pipe\\zavtor_test_power_b";
  const std::string quiet = "\\\\.\\pipe\\zavtor_test_power_quiet";
  ActivityList& activity = ProcessActivityList();
  for (const std::string* path : {&a, &b, &quiet}) activity.Touch(path->c_str(), 1000);
  for (int loss = 0; loss < 6; ++loss) {
    activity.CountLoss(a.c_str(), 1500);
    activity.CountLoss(b.c_str(), 1500);
    if (loss < 5) activity.CountLoss(quiet.c_str(), 1500);
  }
  auto tickShows = [&](const char* name) {
    ShowWindow(note, SW_HIDE);
    RunUpkeep(*manager_, 2000);
    char text[32] = {};
    GetDlgItemTextA(note, IDC_POWER_SUPPLY_NAME, text, sizeof text);
    return IsWindowVisible(note) && std::string(text) == name;
  };
  // Named in devmap order: a is Plug_0, b Plug_1; five losses are not enough.
  EXPECT_TRUE(tickShows("Plug_0"));
  EXPECT_EQ(activity.LossCount(a.c_str()), 0u);
  EXPECT_TRUE(tickShows("Plug_1"));
  EXPECT_FALSE(tickShows("Plug_2"));
  EXPECT_EQ(activity.LossCount(quiet.c_str()), 5u);

  // Without the pop-up flag nothing shows, but the count starts again.
  activity.CountLoss(quiet.c_str(), 1500);
  PopupFlagBlock::setFlag(0, 0);
  ShowWindow(note, SW_HIDE);
  RunUpkeep(*manager_, 2000);
  EXPECT_FALSE(IsWindowVisible(note));
  EXPECT_EQ(activity.LossCount(quiet.c_str()), 0u);
  // Its close box only hides it.
  ShowWindow(note, SW_SHOW);
  SendMessageA(note, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(note));
  EXPECT_TRUE(IsWindow(note));
}

TEST_F(ManagerWindowTest, ButtonsFollowTheSelectionsAndRemoveUserProgramForgetsOnlyStoppedOnes) {
  ASSERT_TRUE(StoreMap(kClientMapValue, {MakeMapEntry("Remembered App", 0),
                                         MakeMapEntry("Other App", -1)}));
  ASSERT_TRUE(OpenManagerWindow());
  HWND clients = manager_->clientList;
  ASSERT_EQ(ItemCount(clients), 2u);
  EXPECT_EQ(ItemText(clients, 0, 0), "Remembered App");
  EXPECT_EQ(ItemText(clients, 0, 1), "Not Running, Use Device Plug_0 When Run");
  EXPECT_EQ(ItemText(clients, 1, 1), "Not Running, Use No Device When Run");
  ClientRecord live = MakeClientRecord("Live App", -1);
  std::strcpy(live.processId, "1234");
  std::strcpy(live.threadId, "5678");
  live.window = 0x1234;
  AddClientRow(*manager_, live);
  EXPECT_EQ(ItemText(clients, 2, 1), "Use No Device");
  EXPECT_EQ(ItemText(clients, 2, 2), "1234");
  EXPECT_EQ(ItemText(clients, 2, 3), "5678");
  // Not handling the worker's notice keeps the row's worker for now.
  AddMissingMount(2);

  HWND first = ButtonWindow(*manager_, kUseDeviceButtonId);
  HWND remove = ButtonWindow(*manager_, kRemoveProgramButtonId);
  HWND home = ButtonWindow(*manager_, kHomeButtonId);
  for (int id = kFirstButtonId; id <= kLastButtonId; ++id)
    EXPECT_FALSE(IsWindowEnabled(ButtonWindow(*manager_, id))) << id;  // made disabled
  struct Case {
    const char* what;
    int device, client;
    bool arrows, first;
    const char* caption;
    bool remove;
  } cases[] = {
      {"mount only", 0, -1, true, false, "Use Device", false},
      {"mount and running program", 0, 2, true, true, "Use Device", false},
      {"mount and stopped program", 0, 0, true, true, "Use Device When Run", false},
      {"stopped program with a mount", -1, 0, false, true, "Use No Device When Run", true},
      {"stopped program without", -1, 1, false, false, "Use No Device When Run", true},
      {"running program", -1, 2, false, false, "Use No Device When Run", false},
      {"nothing", -1, -1, false, false, "Use No Device When Run", false},
  };
  for (const Case& c : cases) {
    Select(manager_->deviceList, c.device);
    Select(clients, c.client);
    UpdateButtons(*manager_);
    for (int id = kLeftButtonId; id <= kHomeButtonId; ++id)
      EXPECT_EQ(bool(IsWindowEnabled(ButtonWindow(*manager_, id))), c.arrows) << c.what << id;
    EXPECT_EQ(bool(IsWindowEnabled(first)), c.first) << c.what;
    EXPECT_EQ(Caption(first), c.caption) << c.what;
    EXPECT_EQ(bool(IsWindowEnabled(remove)), c.remove) << c.what;
  }
  EXPECT_EQ(home, ButtonWindow(*manager_, kHomeButtonId));

  // A running program's row stays; a stopped one's goes, with its entry.
  Select(clients, 2);
  SendMessageA(window_, WM_COMMAND, kRemoveProgramButtonId, 0);
  EXPECT_EQ(ItemCount(clients), 3u);
  Select(clients, 0);
  SendMessageA(window_, WM_COMMAND, kRemoveProgramButtonId, 0);
  ASSERT_EQ(ItemCount(clients), 2u);
  EXPECT_EQ(ItemText(clients, 0, 0), "Other App");
  const std::vector<MapEntry> saved = StoredMap(kClientMapValue);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_STREQ(saved[0].name, "Other App");

  // A row for a name already listed replaces that row.
  AddClientRow(*manager_, MakeClientRecord("Other App", 3));
  ASSERT_EQ(ItemCount(clients), 2u);
  EXPECT_EQ(ItemText(clients, 0, 0), "Live App");
  EXPECT_EQ(ItemText(clients, 1, 0), "Other App");
  EXPECT_EQ(ItemText(clients, 1, 1), "Not Running, Use Device Plug_3 When Run");
  EXPECT_EQ(manager_->clientRows.size(), 2u);

  // A program's row under the mount: no status of its own; selected with a
  // program's row, a click in one list clears the other list's selection.
  std::unique_ptr<DeviceRow> user = MakeUserRow(*manager_->deviceRows[0], live);
  ASSERT_TRUE(user);
  InsertRow(*manager_, std::move(user), 1);
  EXPECT_EQ(ItemText(manager_->deviceList, 1, 2), "");
  EXPECT_EQ(ItemText(manager_->deviceList, 1, 3), "Live App");
  auto click = [&](HWND list, int id) {
    NMHDR notice = {list, UINT_PTR(id), UINT(NM_CLICK)};
    SendMessageA(window_, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&notice));
  };
  auto selected = [](HWND list) {
    return int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  };
  Select(manager_->deviceList, 1);
  Select(clients, 0);
  click(manager_->deviceList, 0);
  EXPECT_EQ(selected(manager_->deviceList), 1);
  EXPECT_EQ(selected(clients), -1);
  EXPECT_EQ(Caption(first), "Stop Using Device");
  EXPECT_TRUE(IsWindowEnabled(first));
  Select(clients, 0);
  click(clients, 1);
  EXPECT_EQ(selected(manager_->deviceList), -1);
  EXPECT_EQ(selected(clients), 0);
  // With a device row selected instead, both selections stay.
  Select(manager_->deviceList, 0);
  click(clients, 1);
  EXPECT_EQ(selected(manager_->deviceList), 0);
  EXPECT_EQ(selected(clients), 0);
  // A notice naming a window that is not the list is not taken.
  Select(clients, -1);
  Select(manager_->deviceList, 1);
  Select(clients, 0);
  click(window_, 0);
  EXPECT_EQ(selected(clients), 0);
}

TEST_F(ManagerWindowTest, LayoutKeepsControlsInsideAndTheSplitterKeepsItsFloors) {
  ASSERT_TRUE(OpenManagerWindow());
  ShowWindow(window_, SW_SHOW);
  MINMAXINFO limits = {};
  SendMessageA(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 540);
  EXPECT_EQ(limits.ptMinTrackSize.y, 300);

  SetWindowPos(window_, nullptr, 0, 0, 540, 300, SWP_NOMOVE | SWP_NOZORDER);
  Pump(100);
  RECT client = {};
  GetClientRect(window_, &client);
  std::vector<HWND> controls = {manager_->deviceList, manager_->clientList,
                                manager_->splitterGrip};
  for (HWND button : manager_->buttons) controls.push_back(button);
  for (size_t i = 0; i < controls.size(); ++i) {
    const RECT a = ChildRect(window_, controls[i]);
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= client.right && a.bottom <= client.bottom)
        << "control " << i;
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const RECT b = ChildRect(window_, controls[j]);
      RECT both;
      EXPECT_FALSE(IntersectRect(&both, &a, &b)) << i << " and " << j;
    }
  }

  // Drags measured from the last position taken; refused ones change nothing.
  const int upper = Height(ChildRect(window_, manager_->deviceList));
  const int lower = Height(ChildRect(window_, manager_->clientList));
  auto drag = [&](int y) {
    SetCursorPos(300, y);
    SendMessageA(window_, WM_SPLITTER_DRAG, 1, 0);
  };
  SetCursorPos(300, 200);
  SendMessageA(window_, WM_SPLITTER_DRAG, 0, 0);
  drag(215);
  EXPECT_EQ(Height(ChildRect(window_, manager_->deviceList)), upper + 15);
  EXPECT_EQ(Height(ChildRect(window_, manager_->clientList)), lower - 15);
  drag(215 + lower);  // the lower list would vanish
  EXPECT_EQ(Height(ChildRect(window_, manager_->deviceList)), upper + 15);
  drag(200 - upper);  // the upper list would vanish
  EXPECT_EQ(Height(ChildRect(window_, manager_->deviceList)), upper + 15);
  drag(210);  // -5 from the last position taken
  EXPECT_EQ(Height(ChildRect(window_, manager_->deviceList)), upper + 10);
  EXPECT_EQ(Height(ChildRect(window_, manager_->clientList)), lower - 10);
  const RECT grip = ChildRect(window_, manager_->splitterGrip);
  const RECT list = ChildRect(window_, manager_->deviceList);
  EXPECT_EQ(grip.bottom, list.bottom);

  // The tray menu's show/hide switch arrives as a command. (Always on top
  // is not checked here: this Wine leaves a shown window's topmost style
  // unset whoever asks for it.)
  SendMessageA(window_, WM_COMMAND, 1001, 0);
  EXPECT_FALSE(IsWindowVisible(window_));
  SendMessageA(window_, WM_COMMAND, 1001, 0);
  EXPECT_TRUE(IsWindowVisible(window_));

  // Minimised, the window hides: it lives on in the notification area.
  ShowWindow(window_, SW_MINIMIZE);
  Pump(100);
  EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(ManagerWindowTest, MountsPluggedAndUnpluggedWhileRunningComeAndGo) {
  ASSERT_TRUE(hostStarted_);
  // Numbers 0, 1 and 4 are taken: the first new mount is 5.
  ASSERT_TRUE(StoreMap(kDeviceMapValue, {MakeMapEntry("\\\\?\\hid#gone_a", 0),
                                         MakeMapEntry("\\\\?\\hid#gone_b", 1),
                                         MakeMapEntry("\\\\?\\hid#gone_c", 4)}));
  // Present at the start but of another product: not a mount.
  ASSERT_GE(Plug("1.4 vendor=0x3125 product=0x0002").number, 0);
  ASSERT_TRUE(OpenManagerWindow());
  EXPECT_EQ(Rows(), 0u);
  ASSERT_GE(Plug("1.8 vendor=0x3125 product=0x0003").number, 0);
  Pump(500);
  EXPECT_EQ(Rows(), 0u);

  const PluggedMount mount = Plug("1.4");
  ASSERT_GE(mount.number, 0);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 1 && Status(0) == "OK"; }));
  EXPECT_EQ(manager_->deviceRows[0]->number, 5);
  EXPECT_EQ(ItemText(manager_->deviceList, 0, 0), "Plug_5");
  EXPECT_EQ(ItemText(manager_->deviceList, 0, 1), "1.4");
  ExpectBlockMatchesRows();
  // The same mount announced again, by the system or by a notice anyone can
  // post, is served already: no second row, no second worker.
  DeviceArrived(*manager_, mount.path.c_str());
  PostMessageA(window_, RegisterWindowMessageA(kVirtualMountsChangedMessage), 0, 0);
  Pump(300);
  EXPECT_EQ(Rows(), 1u);
  EXPECT_EQ(Status(0), "OK");
  Unplug(mount);
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 0; }));
  ExpectBlockMatchesRows();
  // A removal of something devmap never knew takes no number.
  DeviceRemoved(*manager_, "\\\\?\\hid#vid_046d&pid_c077#mouse");
  const size_t known = manager_->devmap.size();
  EXPECT_EQ(known, 4u);
  CloseManagerWindow();
  EXPECT_EQ(StoredMap(kDeviceMapValue).size(), 4u);
}

// Adds `entry` to the list the host publishes, as any program can.
bool ListBesideTheHost(const VirtualMountEntry& entry, bool add) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, kVirtualMountListBlockName);
  HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kVirtualMountListMutexName);
  auto* list = mapping ? static_cast<VirtualMountList*>(
                             MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(VirtualMountList)))
                       : nullptr;
  bool ok = false;
  if (list && mutex && WaitForSingleObject(mutex, 2000) == WAIT_OBJECT_0) {
    ok = add ? PutVirtualMount(*list, entry) : RemoveVirtualMount(*list, entry.path);
    ReleaseMutex(mutex);
  }
  if (list) UnmapViewOfFile(list);
  if (mutex) CloseHandle(mutex);
  if (mapping) CloseHandle(mapping);
  return ok;
}

TEST_F(ManagerWindowTest, ANoticeNeverOpensAListedPathThatIsNotTheHostsOwnPipe) {
  ASSERT_TRUE(hostStarted_);
  ASSERT_GE(Plug("1.4").number, 0);  // the host publishes its list
  ASSERT_TRUE(OpenManagerWindow());
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 1 && Status(0) == "OK"; }));
  // A pipe of this test, listed with the mount's ids: were it probed, its
  // server would see a client connect.
  const char* bait = "\\\\.\\pipe\\zavtor_test_listed_bait";
  HANDLE pipe = CreateNamedPipeA(bait, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED connect = {};
  connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ConnectNamedPipe(pipe, &connect);
  VirtualMountEntry entry;
  ASSERT_TRUE(MakeVirtualMountEntry(bait, kMountVendorId, kMountProductId, u"1.4", entry));
  ASSERT_TRUE(ListBesideTheHost(entry, true));
  PostMessageA(window_, RegisterWindowMessageA(kVirtualMountsChangedMessage), 0, 0);
  Pump(1000);
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0), DWORD(WAIT_TIMEOUT)) << "the bait was opened";
  EXPECT_EQ(Rows(), 1u);
  EXPECT_EQ(FindDeviceNumber(manager_->devmap, bait), -1);
  ListBesideTheHost(entry, false);
  CancelIo(pipe);
  CloseHandle(connect.hEvent);
  CloseHandle(pipe);
}

TEST_F(ManagerWindowTest, FiftyPlugCyclesLeaveThreadsHandlesAndMailboxWhereTheyStarted) {
  ASSERT_TRUE(hostStarted_);
  ASSERT_TRUE(OpenManagerWindow());
  EXPECT_EQ(Rows(), 0u);
  auto cycle = [&](int i) {
    const PluggedMount mount = Plug("1.4");
    ASSERT_GE(mount.number, 0) << i;
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 1 && Status(0) == "OK"; })) << i;
    // The first mount plugged into an empty devmap, every time the same path.
    EXPECT_EQ(ItemText(manager_->deviceList, 0, 0), "Plug_0") << i;
    ExpectBlockMatchesRows();
    Unplug(mount);
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 0; })) << i;
    ExpectBlockMatchesRows();
  };
  cycle(0);  // the first run sets up what the process keeps for good
  const int threads = ThreadCount();
  const uintptr_t handle = NextHandleValue();
  const int entries = MailboxEntries();
  for (int i = 1; i <= 50 && !HasFatalFailure(); ++i) cycle(i);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(NextHandleValue(), handle);
  EXPECT_EQ(MailboxEntries(), entries);
  EXPECT_EQ(FindWindowA(kDeviceWindowClass, nullptr), nullptr);
}

}  // namespace
}  // namespace zavtor

// The Manager with mounts: the real zavtor_server.exe runs a device worker for
// each virtual mount that a virtual mount host (another process) serves,
// publishes them in the device list, numbers them from the saved device map,
// and stops every worker, saving its settings, when it is closed. Clients are
// the demo client program or a client window of this test. Every process a
// test starts is ended before it returns.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "server/ui/command_line.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_view.h"
#include "tests/tools/virtual_mount_host/host_process.h"
#include "tools/demo_client/demo_client.h"

namespace zavtor {
namespace {

using testing::HostProcess;
using testing::PluggedMount;

constexpr DWORD kStartMs = 20000;   // a Manager under Wine starts well within this
constexpr DWORD kOpenedMs = 20000;  // and its workers open their mounts within this
constexpr DWORD kCloseMs = 15000;
constexpr DWORD kProgramMs = 30000;
constexpr DWORD kPollMs = 100;
// Five unanswered hellos of a second each, and a worker tick behind them.
constexpr DWORD kHellosMs = 6500;
// Two runs of hellos and the moves between them come well within this.
constexpr DWORD kLossWaitMs = 60000;

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Programs of this build, passed in by CMake.
std::string ProgramPath(const char* variable) {
  const char* path = std::getenv(variable);
  return path ? WindowsPath(path) : std::string();
}

// Runs `exe` with `args`, its output going to a file that is read back.
// Returns the exit code; -1 when it had to be ended after the bound.
int RunProgram(const std::string& exe, const std::string& args, std::string& output) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string file =
      std::string(temp) + "zavtor_demo_output_" + std::to_string(GetCurrentProcessId()) + ".txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -2;
  PROCESS_INFORMATION info = {};
  const bool started = testing::StartProgram(exe, args, info, out);
  CloseHandle(out);
  DWORD code = DWORD(-2);
  if (started) {
    if (WaitForSingleObject(info.hProcess, kProgramMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(info.hProcess, &code);
    } else {
      TerminateProcess(info.hProcess, 96);
      WaitForSingleObject(info.hProcess, kCloseMs);
      code = DWORD(-1);
    }
    CloseHandle(info.hProcess);
  }
  std::ifstream in(file, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileA(file.c_str());
  return int(code);
}

bool SetRegistryBinary(const char* name, const std::vector<uint8_t>& data) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                      KEY_ALL_ACCESS | kSettingsKeyView, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExA(key, name, 0, REG_BINARY, data.data(), DWORD(data.size())) ==
                  ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

void DeleteDeviceMap() { testing::DeleteSettingsValue(kSettingsKey, kDeviceMapValue); }

std::vector<DeviceMapEntry> SavedDeviceMap() {
  std::vector<uint8_t> data(64 * kMapEntrySize);
  DWORD size = DWORD(data.size());
  if (testing::GetSettingsValue(kSettingsKey, kDeviceMapValue, RRF_RT_REG_BINARY, data.data(),
                                &size) != ERROR_SUCCESS)
    return {};
  return DecodeMap(data.data(), size);
}

// One value of a mount's settings subkey; -99 when it is missing.
int SavedSetting(const std::string& path, const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (testing::GetSettingsValue(MountSettingsKeyName(path).c_str(), name, RRF_RT_REG_DWORD, &value,
                                &size) != ERROR_SUCCESS)
    return -99;
  return int(value);
}

std::string DeviceStatus(HWND device) {
  std::string status;
  return ReadDeviceStatus(device, status) ? status : "<no entry>";
}

// The Manager, started in its register-and-run mode.
class ManagerRun {
 public:
  ManagerRun() = default;
  ~ManagerRun() {
    if (!info_.hProcess) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) Close();
    CloseHandle(info_.hProcess);
  }
  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  // Starts the Manager and waits for its ready event.
  bool Start() {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
    if (!ready) return false;
    ResetEvent(ready);
    const std::string exe = ProgramPath("ZAVTOR_SERVER_EXE");
    bool ok = testing::StartProgram(exe, kRegisterAndRunToken, info_);
    ok = ok && WaitForSingleObject(ready, kStartMs) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return ok;
  }

  // Closes the Manager through its window as a user's close would; returns
  // its exit code, or -1 when it had to be ended by force.
  int Close() {
    HWND window = FindWindowA(kServerWindowClass, nullptr);
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info_.hProcess, kCloseMs) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 97);
      WaitForSingleObject(info_.hProcess, kCloseMs);
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return int(code);
  }

  HANDLE process() const { return info_.hProcess; }
  DWORD id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_ = {};
};

// The device list once `test` holds for it; the last list read when the
// bound passes first.
template <typename Test>
std::vector<DeviceListEntry> ListWhen(Test test, DWORD timeoutMs = kOpenedMs) {
  std::vector<DeviceListEntry> list = ReadDeviceList();
  for (DWORD waited = 0; !test(list) && waited < timeoutMs; waited += kPollMs) {
    Sleep(kPollMs);
    list = ReadDeviceList();
  }
  return list;
}

bool AllOpened(const std::vector<DeviceListEntry>& list, size_t count) {
  return list.size() == count &&
         std::all_of(list.begin(), list.end(),
                     [](const DeviceListEntry& entry) { return entry.deviceWindow != 0; });
}

std::vector<DeviceListEntry> OpenedList(size_t count) {
  return ListWhen(
      [count](const std::vector<DeviceListEntry>& list) { return AllOpened(list, count); });
}

const DeviceListEntry* EntryNumbered(const std::vector<DeviceListEntry>& list, int32_t number) {
  for (const DeviceListEntry& entry : list)
    if (entry.deviceNumber == number) return &entry;
  return nullptr;
}

std::string WindowClass(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

bool LogHas(const std::vector<DecodedCommand>& log, int type, int value) {
  return std::any_of(log.begin(), log.end(), [&](const DecodedCommand& command) {
    return command.type == type && command.value == value;
  });
}

// The Manager's device list, read and driven from this process: list view
// messages that carry a pointer get one into memory placed in the Manager's
// process (a test program and the Manager it starts share a bitness).
class RemoteList {
 public:
  RemoteList(HWND list, DWORD processId)
      : list_(list),
        process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                             processId)) {
    if (process_)
      memory_ = VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteList() {
    if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteList(const RemoteList&) = delete;
  RemoteList& operator=(const RemoteList&) = delete;

  bool ok() const { return list_ && memory_; }
  int Count() const { return int(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }
  int Selected() const { return int(SendMessageA(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

  std::string Text(int index, int column) {
    auto* remote = static_cast<char*>(memory_);
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = 256;
    char text[257] = {};
    if (!WriteProcessMemory(process_, remote, &item, sizeof item, nullptr) ||
        !WriteProcessMemory(process_, remote + sizeof(LVITEMA), text, sizeof text, nullptr))
      return "<no access>";
    SendMessageA(list_, LVM_GETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process_, remote + sizeof(LVITEMA), text, 256, nullptr);
    return text;
  }

  // A click on row `index` as the mouse makes it: the list selects the row
  // and tells its parent.
  void Click(int index) {
    HWND header = FindWindowExA(list_, nullptr, WC_HEADERA, nullptr);
    RECT bar = {};
    if (header) GetWindowRect(header, &bar);
    const int rowHeight = 14;  // small fonts; the middle of the row is aimed at
    const LPARAM at = MAKELPARAM(30, (bar.bottom - bar.top) + index * rowHeight + rowHeight / 2);
    PostMessageA(list_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list_, WM_LBUTTONUP, 0, at);
  }

 private:
  static constexpr SIZE_T kSize = 4096;
  HWND list_;
  HANDLE process_;
  void* memory_ = nullptr;
};

// Polls `test` for up to `timeoutMs`.
template <typename Test>
bool Eventually(Test test, DWORD timeoutMs = 5000) {
  for (DWORD waited = 0; !test(); waited += kPollMs) {
    if (waited >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

constexpr int kPanPair = 0x20;
constexpr int kTiltPair = 0x00;

class ManagerDevicesTest : public ::testing::Test {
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
    ASSERT_FALSE(ProgramPath("ZAVTOR_SERVER_EXE").empty()) << "ZAVTOR_SERVER_EXE is not set";
    ASSERT_TRUE(hostStarted_) << "no virtual mount host (ZAVTOR_HOST_EXE)";
    ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr) << "a Manager is already running";
    // Held for the whole test, so that the list the Manager leaves at its
    // end can still be read.
    ASSERT_TRUE(DeviceListBlock::open());
    DeleteDeviceMap();
  }
  void TearDown() override {
    for (const PluggedMount& mount : plugged_) {
      host_->Send("unplug " + std::to_string(mount.number));
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(),
                      kSettingsKeyView, 0);
    }
    DeleteDeviceMap();
    DeviceListBlock::close();
  }

  // Plugs a mount whose settings start from their defaults.
  PluggedMount Plug(const std::string& version) {
    PluggedMount mount = host_->Plug(version);
    if (mount.number < 0) return mount;
    plugged_.push_back(mount);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(), kSettingsKeyView,
                    0);
    return mount;
  }

  // The number of the listed mount whose worker's status text names
  // `version`; -1 when there is none.
  static int32_t NumberByVersion(const std::vector<DeviceListEntry>& list, const char* version) {
    const std::string start = "version=" + std::string(version) + "&";
    for (const DeviceListEntry& entry : list)
      if (DeviceStatus(DeviceWindowOf(entry)).rfind(start, 0) == 0) return entry.deviceNumber;
    return -1;
  }

  static HostProcess* host_;
  static bool hostStarted_;
  std::vector<PluggedMount> plugged_;
};

HostProcess* ManagerDevicesTest::host_ = nullptr;
bool ManagerDevicesTest::hostStarted_ = false;

TEST_F(ManagerDevicesTest, MountsPresentAtStartAreListedWithTheirNamesAndDeviceWindows) {
  ASSERT_GE(Plug("1.4").number, 0);
  ASSERT_GE(Plug("1.8").number, 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  const std::vector<DeviceListEntry> list = OpenedList(2);
  ASSERT_TRUE(AllOpened(list, 2));
  // With an empty device map the mounts are numbered in the order found.
  EXPECT_EQ(list[0].deviceNumber, 0);
  EXPECT_STREQ(list[0].name, "Plug_0");
  EXPECT_EQ(list[1].deviceNumber, 1);
  EXPECT_STREQ(list[1].name, "Plug_1");
  EXPECT_EQ(NumberByVersion(list, "1.4"), 0);
  EXPECT_EQ(NumberByVersion(list, "1.8"), 1);
  EXPECT_NE(list[0].deviceWindow, list[1].deviceWindow);
  for (const DeviceListEntry& entry : list) {
    HWND device = DeviceWindowOf(entry);
    EXPECT_EQ(WindowClass(device), kDeviceWindowClass) << entry.name;
    DWORD owner = 0;
    GetWindowThreadProcessId(device, &owner);
    EXPECT_EQ(owner, manager.id()) << entry.name;
  }
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ManagerDevicesTest, DemoClientMovesAMountThroughItsWorkerAndClosingSavesItsSettings) {
  const PluggedMount zavtor = Plug("1.4");
  const PluggedMount vantrel = Plug("1.8");
  ASSERT_GE(vantrel.number, 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  const std::vector<DeviceListEntry> list = OpenedList(2);
  ASSERT_TRUE(AllOpened(list, 2));
  const int32_t number = NumberByVersion(list, "1.4");
  ASSERT_GE(number, 0);
  const std::string vantrelPan = host_->State(vantrel.number, "pan");

  std::string output;
  EXPECT_EQ(RunProgram(ProgramPath("ZAVTOR_DEMO_CLIENT_EXE"), "--mount " + std::to_string(number),
                       output),
            0)
      << output;
  // The status text after each request: an absolute move to (20, 10), a
  // relative one by (-10, -15), then the two control texts.
  for (const char* status : {"version=1.4&x=20.000000&y=10.000000&",
                             "version=1.4&x=10.000000&y=-5.000000&",
                             "&led=off&", "pan_tilt_step_size=3&led=off"})
    EXPECT_NE(output.find(status), std::string::npos) << status << "\n" << output;
  // A Zavtor scales pan by 1.56 and tilt by -2.16 around the centre 128:
  // (20, 10) is pan 159, tilt 149; (10, -5) is pan 143, tilt 118.
  const std::vector<DecodedCommand> log = host_->Log(zavtor.number);
  EXPECT_TRUE(LogHas(log, kPanPair, 159));
  EXPECT_TRUE(LogHas(log, kTiltPair, 149));
  EXPECT_EQ(host_->StateNumber(zavtor.number, "pan"), 143);
  EXPECT_EQ(host_->StateNumber(zavtor.number, "tilt"), 118);
  EXPECT_EQ(host_->State(vantrel.number, "pan"), vantrelPan);

  std::string closing;
  EXPECT_EQ(RunProgram(ProgramPath("ZAVTOR_DEMO_CLIENT_EXE"), "--close-manager", closing), 0)
      << closing;
  ASSERT_EQ(WaitForSingleObject(manager.process(), kCloseMs), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(manager.process(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr);
  EXPECT_EQ(FindWindowA(kDeviceWindowClass, nullptr), nullptr);
  // The worker saved what its mount holds: position in client units, step
  // size 3 as its index 2, the lamp off.
  EXPECT_EQ(SavedSetting(zavtor.path, "pan"), 10);
  EXPECT_EQ(SavedSetting(zavtor.path, "tilt"), -5);
  EXPECT_EQ(SavedSetting(zavtor.path, "step"), 2);
  EXPECT_EQ(SavedSetting(zavtor.path, "is_led_on"), 0);
  EXPECT_EQ(SavedSetting(vantrel.path, "is_led_on"), 1);
  // The Manager's last list names no device window that is gone.
  DeviceListRecord last = {};
  ASSERT_TRUE(DeviceListBlock::read(last));
  EXPECT_EQ(last.count, 0u);
}

TEST_F(ManagerDevicesTest, MountThatStopsAnsweringLosesItsDeviceWindow) {
  // Firmware 1.5 has no auto-stop, so only the moves below write to it.
  const PluggedMount silent = Plug("1.5");
  ASSERT_GE(Plug("1.4").number, 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  const std::vector<DeviceListEntry> opened = OpenedList(2);
  ASSERT_TRUE(AllOpened(opened, 2));
  const int32_t number = NumberByVersion(opened, "1.5");
  const int32_t other = NumberByVersion(opened, "1.4");
  ASSERT_GE(number, 0);
  ASSERT_GE(other, 0);
  const HWND device = DeviceWindowOf(*EntryNumbered(opened, number));
  ASSERT_TRUE(host_->SetFault(silent.number, "silent"));

  // Moves keep coming until the Manager has heard of the loss: now and then
  // the worker says hello before a move, five times unanswered, and the
  // failed reads add up.
  DemoClient client;
  ASSERT_TRUE(client.Open());
  auto lost = [number](const std::vector<DeviceListEntry>& list) {
    const DeviceListEntry* entry = EntryNumbered(list, number);
    return entry && entry->deviceWindow == 0;
  };
  std::vector<DeviceListEntry> list = ReadDeviceList();
  const DWORD start = GetTickCount();
  for (int move = 0; !lost(list) && GetTickCount() - start < kLossWaitMs; ++move) {
    // A move not answered within the frame time-out is in its hellos. The
    // next one waits until they are over: a worker that always has a frame
    // to handle never gets to its timer, which is where it sees the loss.
    if (client.Move(device, 1, move % 2 ? 5 : -5, move % 2 ? 5 : -5) == 1)
      list = ReadDeviceList();
    else
      list = ListWhen(lost, kHellosMs);
  }
  ASSERT_TRUE(lost(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(EntryNumbered(list, number)->name, ("Plug_" + std::to_string(number)).c_str());
  const DeviceListEntry* kept = EntryNumbered(list, other);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->deviceWindow, EntryNumbered(opened, other)->deviceWindow);
  // The lost mount's worker refuses what still comes; the other one serves.
  EXPECT_EQ(client.Move(device, 1, 1, 1), 0);
  EXPECT_EQ(client.Move(DeviceWindowOf(*kept), 1, 1, 1), 1);
  client.Close();
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ManagerDevicesTest, NumbersComeFromTheSavedDeviceMapAndLastAcrossRuns) {
  const PluggedMount first = Plug("1.4");
  const PluggedMount second = Plug("1.8");
  ASSERT_GE(second.number, 0);
  // The second mount is known as number 4; a mount not present holds 7, so
  // the first mount, new, gets 8.
  const std::vector<DeviceMapEntry> stored = {MakeMapEntry("\\\\?\\hid#absent", 7),
                                              MakeMapEntry(second.path.c_str(), 4)};
  ASSERT_TRUE(SetRegistryBinary(kDeviceMapValue, EncodeMap(stored)));
  for (int run = 0; run < 2; ++run) {
    ManagerRun manager;
    ASSERT_TRUE(manager.Start()) << run;
    const std::vector<DeviceListEntry> list = OpenedList(2);
    ASSERT_TRUE(AllOpened(list, 2)) << run;
    EXPECT_EQ(NumberByVersion(list, "1.4"), 8) << run;
    EXPECT_EQ(NumberByVersion(list, "1.8"), 4) << run;
    EXPECT_STREQ(EntryNumbered(list, 8)->name, "Plug_8");
    EXPECT_STREQ(EntryNumbered(list, 4)->name, "Plug_4");
    EXPECT_EQ(manager.Close(), 0) << run;
    // Saved at the end of the run: the stored entries, then the new path,
    // lower-cased, with its number. The second run adds nothing.
    const std::vector<DeviceMapEntry> saved = SavedDeviceMap();
    ASSERT_EQ(saved.size(), 3u) << run;
    EXPECT_STREQ(saved[0].name, "\\\\?\\hid#absent");
    EXPECT_EQ(saved[0].deviceNumber, 7);
    EXPECT_STREQ(saved[1].name, second.path.c_str());
    EXPECT_EQ(saved[1].deviceNumber, 4);
    std::string lower = first.path;
    CharLowerA(&lower[0]);
    EXPECT_STREQ(saved[2].name, lower.c_str());
    EXPECT_EQ(saved[2].deviceNumber, 8);
  }
}

TEST_F(ManagerDevicesTest, ForeignMessagesWithMadeUpPointersLeaveTheManagerRunning) {
  ASSERT_GE(Plug("1.4").number, 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(AllOpened(OpenedList(1), 1));
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  ASSERT_NE(window, nullptr);
  // The repair result, the update result and the dialog answer, as any
  // program on the desktop can post them; and the list and drawing notices,
  // which carry pointers, sent from outside.
  const LPARAM forged = LPARAM(0x12345678);
  for (UINT message : {0x0506u, 0x0507u, 0x0508u})
    for (WPARAM wParam : {WPARAM(0), WPARAM(1)})
      EXPECT_TRUE(PostMessageA(window, message, wParam, forged)) << message;
  // A timer message whose lParam names a timer procedure is one the message
  // loop would call.
  EXPECT_TRUE(PostMessageA(window, WM_TIMER, 0, forged));
  DWORD_PTR answer = 0;
  for (UINT message : {UINT(WM_NOTIFY), UINT(WM_DRAWITEM)})
    SendMessageTimeoutA(window, message, 0, forged, SMTO_NORMAL, 2000, &answer);
  // Still running and answering, and still serving its mount.
  EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
  EXPECT_EQ(WaitForSingleObject(manager.process(), 500), DWORD(WAIT_TIMEOUT));
  const std::vector<DeviceListEntry> list = ReadDeviceList();
  ASSERT_EQ(list.size(), 1u);
  DemoClient client;
  ASSERT_TRUE(client.Open());
  EXPECT_EQ(client.Move(DeviceWindowOf(list[0]), 1, 3, 4), 1);
  client.Close();
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ManagerDevicesTest, RowsFollowTheMountsAndTheMoveButtonsDriveTheSelectedOne) {
  const PluggedMount first = Plug("1.4");
  ASSERT_GE(first.number, 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(AllOpened(OpenedList(1), 1));
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  RemoteList rows(GetDlgItem(window, 0), manager.id());
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(Eventually([&] { return rows.Count() == 1 && rows.Text(0, 2) == "OK"; }));
  EXPECT_EQ(rows.Text(0, 0), "Plug_0");
  EXPECT_EQ(rows.Text(0, 1), "1.4");

  // A mount plugged while the Manager runs gets a row that becomes "OK".
  const PluggedMount second = Plug("1.8");
  ASSERT_GE(second.number, 0);
  ASSERT_TRUE(Eventually([&] { return rows.Count() == 2 && rows.Text(1, 2) == "OK"; }, kOpenedMs));
  EXPECT_EQ(rows.Text(1, 0), "Plug_1");
  EXPECT_TRUE(AllOpened(OpenedList(2), 2));

  // Without a selected row the move buttons do nothing.
  HWND home = GetDlgItem(window, 8);
  HWND left = GetDlgItem(window, 4);
  const int panBefore = host_->StateNumber(first.number, "pan");
  SendMessageA(window, WM_COMMAND, 4, 0);
  EXPECT_EQ(host_->StateNumber(first.number, "pan"), panBefore);
  EXPECT_FALSE(IsWindowEnabled(left));

  // A click on the first row selects it and enables the move buttons.
  rows.Click(0);
  ASSERT_TRUE(Eventually([&] { return rows.Selected() == 0 && IsWindowEnabled(left); }));
  const int otherPan = host_->StateNumber(second.number, "pan");
  SendMessageA(home, BM_CLICK, 0, 0);
  EXPECT_TRUE(Eventually([&] { return host_->StateNumber(first.number, "pan") == 128; }));
  SendMessageA(left, BM_CLICK, 0, 0);
  // "Left" moves by +10 in client units: pan 128 + 10 * 1.56.
  EXPECT_TRUE(Eventually([&] { return host_->StateNumber(first.number, "pan") == 143; }))
      << host_->State(first.number, "pan");
  EXPECT_EQ(host_->StateNumber(second.number, "pan"), otherPan);

  // The first mount leaves: its row goes and the other stays.
  host_->Send("unplug " + std::to_string(first.number));
  EXPECT_TRUE(Eventually([&] { return rows.Count() == 1 && rows.Text(0, 0) == "Plug_1"; }));
  EXPECT_FALSE(IsWindowEnabled(left));  // the selected row went with it
  EXPECT_EQ(ReadDeviceList().size(), 1u);
  EXPECT_EQ(manager.Close(), 0);
}

}  // namespace
}  // namespace zavtor

// Client programs and the real Manager, under Wine with real processes only:
// the real zavtor_server.exe, the virtual mount host, the registered
// component of both bitnesses, scripts run by cscript and by a script host
// of this build's bitness, the compiled example client, and client
// processes (this program's own child mode and the other build's copy of
// it) that hold a connection open and move when told to.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "tests/support/child_process.h"
#include "tests/support/direct_client.h"
#include "tests/support/manager_session.h"
#include "tests/support/settings_view.h"
#include "tests/tools/virtual_mount_host/host_process.h"
#include "tools/demo_client/manager_close.h"
#include "zavtor_dual_com.h"

namespace zavtor {
namespace {

using testing::ClientStatus;
using testing::DeviceList;
using testing::Eventually;
using testing::HostProcess;
using testing::ManagerRun;
using testing::PluggedMount;
using testing::ProgramPath;
using testing::Remembered;
using testing::RemoteList;
using testing::SavedMap;
using testing::Served;
using testing::SetMap;

constexpr DWORD kStartMs = 20000;
constexpr DWORD kOpenedMs = 20000;
constexpr DWORD kCloseMs = 15000;
constexpr DWORD kProgramMs = 60000;
// The Manager's upkeep tick, and room for a loaded Wine around it.
constexpr DWORD kTickMs = 5000;
constexpr DWORD kTickSlackMs = 2500;

std::string SystemProgram(const char* name, bool thirtyTwoBit) {
  char folder[MAX_PATH] = {};
#if defined(_WIN64)
  if (thirtyTwoBit) GetSystemWow64DirectoryA(folder, MAX_PATH);
  else GetSystemDirectoryA(folder, MAX_PATH);
#else
  (void)thirtyTwoBit;
  GetSystemDirectoryA(folder, MAX_PATH);
#endif
  return std::string(folder) + "\\" + name;
}

// Runs `exe` with `args` and waits for it; its output comes back through a
// file. Returns the exit code, -1 when it had to be ended.
int RunProgram(const std::string& exe, const std::string& args, std::string& output) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  static int serial = 0;
  const std::string file = std::string(temp) + "zavtor_conn_output_" +
                           std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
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
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return int(code);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A client process that holds a connection and moves when told to: the
// child mode below, of this build or of the other one.
class HeldClient {
 public:
  explicit HeldClient(std::string name) : name_(std::move(name)) {
    static int serial = 0;
    tag_ = "zavtor_conn_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    open_ = CreateEventA(nullptr, TRUE, FALSE, (tag_ + ".open").c_str());
    move_ = CreateEventA(nullptr, FALSE, FALSE, (tag_ + ".move").c_str());
    moved_ = CreateEventA(nullptr, FALSE, FALSE, (tag_ + ".moved").c_str());
    quit_ = CreateEventA(nullptr, TRUE, FALSE, (tag_ + ".quit").c_str());
  }
  ~HeldClient() {
    Quit();
    for (HANDLE event : {open_, move_, moved_, quit_})
      if (event) CloseHandle(event);
  }
  HeldClient(const HeldClient&) = delete;
  HeldClient& operator=(const HeldClient&) = delete;

  // Starts the client (`exe` empty: this program) and waits until it has
  // opened its connection or given up; true when open. `retryMs` lets the
  // client try again for that long.
  bool Start(const std::string& exe = "", DWORD retryMs = 0) {
    if (!child_.Start("held_client", "\"" + name_ + "\" " + tag_ + " " + std::to_string(retryMs),
                      exe))
      return false;
    HANDLE both[2] = {open_, child_.handle()};
    return WaitForMultipleObjects(2, both, FALSE, kStartMs + retryMs) == WAIT_OBJECT_0;
  }
  // Asks for one move; true when the component sent it to a worker.
  bool Move() {
    SetEvent(move_);
    return WaitForSingleObject(moved_, 10000) == WAIT_OBJECT_0;
  }
  // Asks the client to end without waiting for it.
  void AskToQuit() {
    if (quit_) SetEvent(quit_);
  }
  int Quit() {
    if (!child_.handle()) return -2;
    SetEvent(quit_);
    return child_.Wait(kCloseMs);
  }
  void Kill() {
    if (child_.handle()) TerminateProcess(child_.handle(), 94);
    child_.Wait(kCloseMs);
  }
  int ExitCode(DWORD timeoutMs) { return child_.Wait(timeoutMs); }
  HANDLE process() const { return child_.handle(); }

 private:
  std::string name_;
  std::string tag_;
  HANDLE open_ = nullptr, move_ = nullptr, moved_ = nullptr, quit_ = nullptr;
  testing::ChildProcess child_;
};

// held_client NAME TAG RETRY_MS: opens a connection through IZavtorDirect as
// NAME (trying again for RETRY_MS), then moves to a new pan on each TAG.move
// until TAG.quit. Exit 3: never opened.
ZAVTOR_CHILD_MODE(held_client) {
  if (argc < 3) return 2;
  const std::string tag = argv[1];
  const DWORD retryMs = argc > 2 ? DWORD(std::strtoul(argv[2], nullptr, 10)) : 0;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  bool opened = false;
  IZavtorDirect* direct = testing::OpenDirectClient(argv[0], retryMs, opened);
  if (!direct) return 4;
  int code = 3;
  if (opened) {
    code = 0;
    testing::SignalTestEvent(tag + ".open");
    HANDLE events[2] = {OpenEventA(SYNCHRONIZE, FALSE, (tag + ".move").c_str()),
                        OpenEventA(SYNCHRONIZE, FALSE, (tag + ".quit").c_str())};
    for (int step = 1; events[0] && events[1]; ++step) {
      const DWORD which = WaitForMultipleObjects(2, events, FALSE, 120000);
      if (which != WAIT_OBJECT_0) break;
      // A new pan each time: -30, -25, ... so every move shows at the mount.
      if (direct->move_absolute(float(-35 + 5 * (step % 14 + 1)), 0.0f) == S_OK)
        testing::SignalTestEvent(tag + ".moved");
    }
    for (HANDLE event : events)
      if (event) CloseHandle(event);
  }
  direct->Release();
  CoUninitialize();
  return code;
}

// register DLL / unregister DLL: the component's own registration, run in a
// process of the DLL's bitness.
ZAVTOR_CHILD_MODE(com_register) {
  if (argc < 2) return 2;
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) return 3;
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(
      GetProcAddress(module, std::strcmp(argv[0], "on") == 0 ? "DllRegisterServer"
                                                            : "DllUnregisterServer")));
  const HRESULT result = entry ? entry() : E_FAIL;
  FreeLibrary(module);
  return result == S_OK ? 0 : 4;
}

bool RunRegistration(bool on, const std::string& exe, const std::string& dll) {
  testing::ChildProcess child;
  return child.Start("com_register", std::string(on ? "on" : "off") + " \"" + dll + "\"", exe) &&
         child.Wait(kProgramMs) == 0;
}

bool HavePeer() { return !ProgramPath("ZAVTOR_PEER_EXE").empty(); }

class ConnectionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new HostProcess;
    hostStarted_ = host_->Start();
    // The component of this build and, for the other bitness's clients
    // (cscript is 32-bit), the other build's.
    registered_ = RunRegistration(true, "", ProgramPath("ZAVTOR_COM_DLL"));
    if (HavePeer())
      peerRegistered_ =
          RunRegistration(true, ProgramPath("ZAVTOR_PEER_EXE"), ProgramPath("ZAVTOR_PEER_COM_DLL"));
  }
  static void TearDownTestSuite() {
    if (registered_) RunRegistration(false, "", ProgramPath("ZAVTOR_COM_DLL"));
    if (peerRegistered_)
      RunRegistration(false, ProgramPath("ZAVTOR_PEER_EXE"), ProgramPath("ZAVTOR_PEER_COM_DLL"));
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(hostStarted_) << "no virtual mount host (ZAVTOR_HOST_EXE)";
    ASSERT_TRUE(registered_) << "the component could not be registered";
    ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr) << "a Manager is already running";
    ASSERT_TRUE(DeviceListBlock::open());
    SetMap(kDeviceMapValue, {});
    SetMap(kClientMapValue, {});
  }
  void TearDown() override {
    for (const PluggedMount& mount : plugged_) {
      host_->Send("unplug " + std::to_string(mount.number));
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(),
                      kSettingsKeyView, 0);
    }
    SetMap(kDeviceMapValue, {});
    SetMap(kClientMapValue, {});
    DeviceListBlock::close();
  }

  // Plugs a mount and has the Manager number it `number` through devmap.
  PluggedMount Plug(const std::string& version, int32_t number) {
    PluggedMount mount = host_->Plug(version);
    if (mount.number < 0) return mount;
    plugged_.push_back(mount);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(), kSettingsKeyView,
                    0);
    std::string lower = mount.path;
    CharLowerA(&lower[0]);
    std::vector<MapEntry> devmap = SavedMap(kDeviceMapValue);
    devmap.push_back(MakeMapEntry(lower.c_str(), number));
    SetMap(kDeviceMapValue, devmap);
    return mount;
  }
  int Pan(const PluggedMount& mount) { return host_->StateNumber(mount.number, "pan"); }
  // A move of `client` that shows at the mount, tried until the bound.
  bool MoveReaches(HeldClient& client, const PluggedMount& mount, DWORD timeoutMs = kOpenedMs) {
    return Eventually(
        [&] {
          const int before = Pan(mount);
          return client.Move() && Eventually([&] { return Pan(mount) != before; }, 2000);
        },
        timeoutMs);
  }

  static HostProcess* host_;
  static bool hostStarted_;
  static bool registered_;
  static bool peerRegistered_;
  std::vector<PluggedMount> plugged_;
};

HostProcess* ConnectionsTest::host_ = nullptr;
bool ConnectionsTest::hostStarted_ = false;
bool ConnectionsTest::registered_ = false;
bool ConnectionsTest::peerRegistered_ = false;

// The script hosts of each bitness that have a component registered.
struct ScriptHost {
  std::string label;
  std::string exe;
  bool ownHost;  // the test's script host: "VBScript|JScript FILE ARGS"
};

std::vector<ScriptHost> ScriptHosts(bool peerRegistered) {
  std::vector<ScriptHost> hosts;
#if defined(_WIN64)
  if (peerRegistered) hosts.push_back({"cscript (32-bit)", SystemProgram("cscript.exe", true), false});
#else
  (void)peerRegistered;
  hosts.push_back({"cscript (32-bit)", SystemProgram("cscript.exe", true), false});
#endif
  hosts.push_back({"script host of this build", ProgramPath("ZAVTOR_SCRIPT_HOST_EXE"), true});
  return hosts;
}

int RunScript(const ScriptHost& host, const std::string& script, const std::string& name,
              std::string& output) {
  const bool vbs = script.size() > 4 && script.substr(script.size() - 4) == ".vbs";
  const std::string tail = "\"" + script + "\" \"" + name + "\"";
  if (host.ownHost)
    return RunProgram(host.exe, std::string(vbs ? "VBScript " : "JScript ") + tail, output);
  return RunProgram(host.exe, "//nologo " + tail, output);
}

// Programs that end at the same moment: the Manager handles one goodbye
// while it waits for a worker on behalf of another. Every mount keeps its
// worker (and with it its mailbox entry) and moves for the next program.
TEST_F(ConnectionsTest, ProgramsEndingTogetherLeaveEveryMountItsWorker) {
  constexpr int kPrograms = 8;
  constexpr int32_t kFirst = 20;
  std::vector<PluggedMount> mounts;
  std::vector<MapEntry> climap;
  for (int i = 0; i < kPrograms; ++i) {
    mounts.push_back(Plug("1.4", kFirst + i));
    ASSERT_GE(mounts.back().number, 0);
    climap.push_back(MakeMapEntry(("together " + std::to_string(i)).c_str(), kFirst + i));
  }
  ASSERT_TRUE(SetMap(kClientMapValue, climap));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  for (int i = 0; i < kPrograms; ++i) ASSERT_TRUE(Eventually([&] { return Served(kFirst + i); }));
  std::vector<HWND> workers;
  for (const DeviceListEntry& entry : DeviceList())
    workers.push_back(reinterpret_cast<HWND>(uintptr_t(entry.deviceWindow)));

  std::vector<std::unique_ptr<HeldClient>> programs;
  for (int i = 0; i < kPrograms; ++i) {
    programs.emplace_back(new HeldClient("together " + std::to_string(i)));
    ASSERT_TRUE(programs.back()->Start()) << i;
    ASSERT_TRUE(MoveReaches(*programs.back(), mounts[size_t(i)])) << i;
  }
  // A program the Manager has no mount for shows its window, as the user
  // then sees it: the list views redraw while the others end.
  HeldClient waiting("together without a mount");
  ASSERT_TRUE(waiting.Start());
  for (auto& program : programs) program->AskToQuit();
  for (auto& program : programs) EXPECT_EQ(program->Quit(), 0);
  Sleep(kTickMs);  // room for every goodbye and a sweep
  for (HWND worker : workers) EXPECT_TRUE(IsWindow(worker)) << worker;
  for (int i = 0; i < kPrograms; ++i) EXPECT_TRUE(Served(kFirst + i)) << i;
  HeldClient again("together 0");
  ASSERT_TRUE(again.Start());
  EXPECT_TRUE(MoveReaches(again, mounts[0]));
  again.Quit();
  waiting.Quit();
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ConnectionsTest, ScriptsAndCompiledClientsMoveARememberedMountThroughTheManager) {
  const PluggedMount mount = Plug("1.4", 3);
  ASSERT_GE(mount.number, 0);
  std::vector<std::string> names = {"vbs client", "js client", "cpp client"};
  std::vector<MapEntry> climap;
  for (const std::string& name : names) climap.push_back(MakeMapEntry(name.c_str(), 3));
  ASSERT_TRUE(SetMap(kClientMapValue, climap));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(3); }));

  for (const ScriptHost& host : ScriptHosts(peerRegistered_)) {
    for (const char* variable : {"ZAVTOR_EXAMPLE_VBS", "ZAVTOR_EXAMPLE_JS"}) {
      const std::string name =
          std::string(variable) == "ZAVTOR_EXAMPLE_VBS" ? "vbs client" : "js client";
      const int received = host_->StateNumber(mount.number, "received");
      std::string output;
      ASSERT_EQ(RunScript(host, ProgramPath(variable), name, output), 0)
          << host.label << " " << variable << ": " << output;
      const std::vector<std::string> lines = Lines(output);
      ASSERT_EQ(lines.size(), 5u) << host.label << ": " << output;
      EXPECT_EQ(lines[0], "position 20.00 10.00") << host.label;
      EXPECT_EQ(lines[1].rfind("status version=1.4&x=20.000000&y=10.000000&", 0), 0u) << lines[1];
      EXPECT_EQ(lines[2], "position 15.00 12.00") << host.label;
      EXPECT_EQ(lines[3], "control 1") << host.label;
      EXPECT_NE(lines[4].find("led=off"), std::string::npos) << lines[4];
      EXPECT_EQ(lines[4].substr(lines[4].size() - 8), "&devid=3") << lines[4];
      // What the script asked for reached the mount.
      EXPECT_GT(host_->StateNumber(mount.number, "received"), received) << host.label;
      // Ended: the client row says it will use Plug_3 when run again.
      EXPECT_TRUE(Eventually([&] {
        return ClientStatus(manager.id(), name) == "Not Running, Use Device Plug_3 When Run";
      }, 5000)) << ClientStatus(manager.id(), name);
    }
  }
  std::string output;
  ASSERT_EQ(RunProgram(ProgramPath("ZAVTOR_EXAMPLE_CLIENT_EXE"), "\"cpp client\"", output), 0)
      << output;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_GE(lines.size(), 3u) << output;
  EXPECT_EQ(lines[0], "position 20.00 10.00") << output;
  EXPECT_EQ(lines[1], "control 1") << output;
  EXPECT_EQ(lines[2].substr(lines[2].size() - 8), "&devid=3") << output;
  EXPECT_EQ(manager.Close(), 0);
  for (const std::string& name : names) EXPECT_EQ(Remembered(name), 3) << name;
}

TEST_F(ConnectionsTest, ASecondProgramOfTheSameNameIsRefusedUntilTheSweepClearsTheFirst) {
  const PluggedMount mount = Plug("1.4", 0);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("twin", 0)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0); }));
  HeldClient first("twin");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(MoveReaches(first, mount));
  EXPECT_EQ(ClientStatus(manager.id(), "twin"), "Current Device : Plug_0");

  HeldClient refused("twin");
  EXPECT_FALSE(refused.Start());
  EXPECT_EQ(refused.ExitCode(kCloseMs), 3);

  // The first dies without unregistering; the next upkeep tick clears it.
  first.Kill();
  const DWORD killed = GetTickCount();
  HeldClient second("twin");
  ASSERT_TRUE(second.Start("", kTickMs + kTickSlackMs + 5000));
  EXPECT_LE(GetTickCount() - killed, kTickMs + kTickSlackMs + 3000);
  ASSERT_TRUE(MoveReaches(second, mount));
  EXPECT_EQ(ClientStatus(manager.id(), "twin"), "Current Device : Plug_0");
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(Remembered("twin"), 0);
}

TEST_F(ConnectionsTest, AProgramRememberedForAnAbsentMountWaitsAndIsAttachedWhenItIsPlugged) {
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("late", 5)}));
  // Mounts known from earlier runs but absent now take 0 to 4.
  ASSERT_TRUE(SetMap(kDeviceMapValue, {MakeMapEntry("\\\\?\\hid#absent", 4)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  HeldClient client("late");
  ASSERT_TRUE(client.Start());
  EXPECT_TRUE(Eventually([&] { return ClientStatus(manager.id(), "late") == "Device Plug_5 lost"; },
                         5000))
      << ClientStatus(manager.id(), "late");

  // The mount arrives; new to the Manager, it gets the next number, 5. Once
  // its worker serves it, the client is handed the worker and its moves
  // arrive.
  const PluggedMount mount = Plug("1.8", 5);
  ASSERT_GE(mount.number, 0);
  ASSERT_TRUE(Eventually([] { return Served(5); }));
  ASSERT_TRUE(MoveReaches(client, mount));
  EXPECT_EQ(ClientStatus(manager.id(), "late"), "Current Device Plug_5");

  // Unplugged: the client is told and waits again.
  host_->Send("unplug " + std::to_string(mount.number));
  EXPECT_TRUE(Eventually([&] { return ClientStatus(manager.id(), "late") == "Device Plug_5 lost"; }))
      << ClientStatus(manager.id(), "late");
  EXPECT_EQ(client.Quit(), 0);
  EXPECT_TRUE(Eventually([&] {
    return ClientStatus(manager.id(), "late") == "Not Running, Use Device Plug_5 When Run";
  }, 5000));
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(Remembered("late"), 5);
}

TEST_F(ConnectionsTest, ClientsOfAKilledManagerAreReboundByTheNextOne) {
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.8", 1);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("one", 0), MakeMapEntry("two", 1)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }));
  HeldClient first("one");
  HeldClient second("two");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(MoveReaches(first, one));
  ASSERT_TRUE(MoveReaches(second, two));

  manager.Kill();
  ManagerRun next;
  ASSERT_TRUE(next.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }));
  // The new Manager told both clients about itself; they registered again
  // with their mounts and were handed the new workers.
  ASSERT_TRUE(MoveReaches(first, one));
  ASSERT_TRUE(MoveReaches(second, two));
  EXPECT_EQ(ClientStatus(next.id(), "one"), "Current Device : Plug_0");
  EXPECT_EQ(ClientStatus(next.id(), "two"), "Current Device : Plug_1");
  EXPECT_EQ(first.Quit(), 0);
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(next.Close(), 0);
}

TEST_F(ConnectionsTest, AClientStartsTheManagerFromTheRecordedPath) {
  const PluggedMount mount = Plug("1.4", 2);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("starter", 2)}));
  // A plain start records the path and ends.
  std::string output;
  ASSERT_EQ(RunProgram(ProgramPath("ZAVTOR_SERVER_EXE"), "", output), 0);
  ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr);
  HeldClient client("starter");
  ASSERT_TRUE(client.Start());
  ManagerRun manager;
  ASSERT_TRUE(manager.Adopt());
  ASSERT_TRUE(MoveReaches(client, mount));
  EXPECT_EQ(client.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ConnectionsTest, ClientsOfBothBitnessesDriveTwoMountsAtOnce) {
  if (!HavePeer() || !peerRegistered_) GTEST_SKIP() << "the other build is not there";
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.6", 1);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("own", 0), MakeMapEntry("peer", 1)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }));
  HeldClient own("own");
  HeldClient peer("peer");
  ASSERT_TRUE(own.Start());
  ASSERT_TRUE(peer.Start(ProgramPath("ZAVTOR_PEER_EXE")));
  for (int round = 0; round < 3; ++round) {
    const int panOne = Pan(one);
    const int panTwo = Pan(two);
    ASSERT_TRUE(own.Move() && peer.Move()) << round;
    EXPECT_TRUE(Eventually([&] { return Pan(one) != panOne && Pan(two) != panTwo; }, 3000))
        << round;
  }
  EXPECT_EQ(own.Quit(), 0);
  EXPECT_EQ(peer.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
}

TEST_F(ConnectionsTest, TheUserAssignsAMountToAnUnknownProgramAndTakesItBack) {
  const PluggedMount mount = Plug("1.4", 0);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0); }));
  HeldClient client("stranger");
  ASSERT_TRUE(client.Start());
  EXPECT_TRUE(Eventually([&] { return ClientStatus(manager.id(), "stranger") == "Use No Device"; },
                         5000));
  // Its moves go nowhere: the mount receives nothing.
  const int received = host_->StateNumber(mount.number, "received");
  client.Move();
  Sleep(500);
  EXPECT_EQ(host_->StateNumber(mount.number, "received"), received);

  HWND window = FindWindowA(kServerWindowClass, nullptr);
  RemoteList devices(GetDlgItem(window, 0), manager.id());
  RemoteList clients(GetDlgItem(window, 1), manager.id());
  ASSERT_TRUE(devices.ok() && clients.ok());
  devices.Click(devices.Find("Plug_0"));
  Sleep(300);
  clients.Click(clients.Find("stranger"));
  char caption[64] = {};
  ASSERT_TRUE(Eventually([&] {
    GetWindowTextA(GetDlgItem(window, 2), caption, sizeof caption);
    return std::string(caption) == "Use Device";
  }, 3000)) << caption;
  SendMessageA(window, WM_COMMAND, 2, LPARAM(GetDlgItem(window, 2)));
  EXPECT_EQ(ClientStatus(manager.id(), "stranger"), "Current Device : Plug_0");
  // The user row under the mount names the program.
  ASSERT_EQ(devices.Count(), 2);
  EXPECT_EQ(devices.Text(1, 3), "stranger");
  ASSERT_TRUE(MoveReaches(client, mount));

  // The user row selected: "Stop Using Device" takes the mount back.
  devices.Click(1);
  ASSERT_TRUE(Eventually([&] {
    GetWindowTextA(GetDlgItem(window, 2), caption, sizeof caption);
    return std::string(caption) == "Stop Using Device";
  }, 3000)) << caption;
  SendMessageA(window, WM_COMMAND, 2, LPARAM(GetDlgItem(window, 2)));
  EXPECT_EQ(ClientStatus(manager.id(), "stranger"), "Use No Device");
  EXPECT_EQ(devices.Count(), 1);
  EXPECT_FALSE(MoveReaches(client, mount, 3000));
  EXPECT_EQ(client.Quit(), 0);
  EXPECT_TRUE(Eventually([&] {
    return ClientStatus(manager.id(), "stranger") == "Not Running, Use No Device When Run";
  }, 5000)) << ClientStatus(manager.id(), "stranger");
  EXPECT_EQ(Remembered("stranger"), -1);

  // Not running: the mount and the program selected, the button offers the
  // mount for the next run, and the choice is remembered at once.
  devices.Click(devices.Find("Plug_0"));
  Sleep(300);
  clients.Click(clients.Find("stranger"));
  ASSERT_TRUE(Eventually([&] {
    GetWindowTextA(GetDlgItem(window, 2), caption, sizeof caption);
    return std::string(caption) == "Use Device When Run";
  }, 3000)) << caption;
  SendMessageA(window, WM_COMMAND, 2, LPARAM(GetDlgItem(window, 2)));
  EXPECT_EQ(ClientStatus(manager.id(), "stranger"), "Not Running, Use Device Plug_0 When Run");
  EXPECT_EQ(Remembered("stranger"), 0);

  // Started again, the program is given the mount on its own.
  HeldClient again("stranger");
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(MoveReaches(again, mount));
  EXPECT_EQ(ClientStatus(manager.id(), "stranger"), "Current Device : Plug_0");
  EXPECT_EQ(again.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(Remembered("stranger"), 0);
}

}  // namespace
}  // namespace zavtor

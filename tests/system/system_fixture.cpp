/*
 * Sets up the whole-system tests. A virtual mount host is started once per suite, and the
 * component is registered through a child process that calls the DLL's own registration entry.
 * Per-test cleanup unplugs mounts, deletes their settings keys and empties the device and client
 * maps. MovingClient and the moving_client child mode share three named objects built from one
 * tag: an open event the child sets once connected, a quit event the parent sets, and a shared
 * LONG counting accepted moves.
 */
#include "tests/system/system_fixture.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "tests/support/direct_client.h"
#include "zavtor_dual_com.h"

namespace zavtor::testing {

namespace {

constexpr DWORD kRegisterMs = 60000;
constexpr DWORD kMovePauseMs = 20;

// register DLL / unregister DLL: the component's own registration.
ZAVTOR_CHILD_MODE(com_register) {
  // argv[0] chooses register or unregister and argv[1] is the DLL path. Exit 2 means too few
  // arguments, 3 means the DLL did not load, and 4 means the entry was missing or did not return
  // S_OK.
  if (argc < 2) return 2;
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) return 3;
  using Entry = HRESULT(STDAPICALLTYPE*)();
  // Any argv[0] other than "on" selects DllUnregisterServer.
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(
      GetProcAddress(module, std::strcmp(argv[0], "on") == 0 ? "DllRegisterServer"
                                                            : "DllUnregisterServer")));
  const HRESULT result = entry ? entry() : E_FAIL;
  FreeLibrary(module);
  return result == S_OK ? 0 : 4;
}

bool RunRegistration(bool on) {
  ChildProcess child;
  // The path is quoted so a path with spaces stays one argument; success needs the child to exit 0
  // within kRegisterMs.
  return child.Start("com_register",
                     std::string(on ? "on" : "off") + " \"" + ProgramPath("ZAVTOR_COM_DLL") + "\"") &&
         child.Wait(kRegisterMs) == 0;
}

// moving_client NAME TAG RETRY_MS: opens a connection as NAME (trying again
// for RETRY_MS), signals TAG.open, then moves between two pans until
// TAG.quit, counting the moves the component took in TAG.count.
// Exit 3: never opened (the Manager refused it).
ZAVTOR_CHILD_MODE(moving_client) {
  if (argc < 3) return 2;
  const std::string tag = argv[1];
  const DWORD retryMs = DWORD(std::strtoul(argv[2], nullptr, 10));
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  bool opened = false;
  IZavtorDirect* direct = testing::OpenDirectClient(argv[0], retryMs, opened);
  if (!direct) return 4;
  // Stays 3 unless the connection opened and both the quit event and the counter view were
  // obtained.
  int code = 3;
  HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, (tag + ".quit").c_str());
  HANDLE counter = OpenFileMappingA(FILE_MAP_WRITE, FALSE, (tag + ".count").c_str());
  auto* sent = counter ? static_cast<volatile LONG*>(MapViewOfFile(counter, FILE_MAP_WRITE, 0, 0,
                                                                  sizeof(LONG)))
                       : nullptr;
  if (opened && quit && sent) {
    code = 0;
    SignalTestEvent(tag + ".open");
    // The timed wait both paces the moves to one per kMovePauseMs and ends the loop once quit is
    // set. Even steps go to x -10 and odd steps to x 10, while y cycles 0..4; step 3, for example,
    // moves to (10, 3).
    for (int step = 0; WaitForSingleObject(quit, kMovePauseMs) == WAIT_TIMEOUT; ++step) {
      // Only moves the component accepted with S_OK are counted.
      if (direct->move_absolute(step % 2 ? 10.0f : -10.0f, float(step % 5)) == S_OK)
        InterlockedIncrement(sent);
    }
  }
  if (sent) UnmapViewOfFile(const_cast<LONG*>(sent));
  if (counter) CloseHandle(counter);
  if (quit) CloseHandle(quit);
  direct->Release();
  CoUninitialize();
  return code;
}

}  // namespace

MovingClient::MovingClient(std::string name) : name_(std::move(name)) {
  static int serial = 0;
  // The process id plus a static serial makes each client's named objects distinct from other
  // clients and other test runs.
  tag_ = "zavtor_system_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
  // Manual-reset events: open stays signalled for Start to see, and quit stays set once set.
  open_ = CreateEventA(nullptr, TRUE, FALSE, (tag_ + ".open").c_str());
  quit_ = CreateEventA(nullptr, TRUE, FALSE, (tag_ + ".quit").c_str());
  counter_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                (tag_ + ".count").c_str());
  if (counter_)
    sent_ = static_cast<volatile LONG*>(MapViewOfFile(counter_, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
}

MovingClient::~MovingClient() {
  Quit();
  if (sent_) UnmapViewOfFile(const_cast<LONG*>(sent_));
  for (HANDLE handle : {open_, quit_, counter_})
    if (handle) CloseHandle(handle);
}

bool MovingClient::Start(DWORD retryMs) {
  if (!child_.Start("moving_client", "\"" + name_ + "\" " + tag_ + " " + std::to_string(retryMs)))
    return false;
  HANDLE both[2] = {open_, child_.handle()};
  // Succeeds only when the open event (index 0) fires first. A child that exits before connecting,
  // or a timeout of kManagerStartMs plus retryMs, returns false.
  return WaitForMultipleObjects(2, both, FALSE, kManagerStartMs + retryMs) == WAIT_OBJECT_0;
}

uint32_t MovingClient::Sent() const { return sent_ ? uint32_t(*sent_) : 0; }

int MovingClient::Quit() {
  // Returns -2 for a client that was never started.
  if (!child_.handle()) return -2;
  SetEvent(quit_);
  return child_.Wait(kManagerCloseMs);
}

void MovingClient::Kill() {
  // Exit code 94 marks a killed client.
  if (child_.handle()) TerminateProcess(child_.handle(), 94);
  child_.Wait(kManagerCloseMs);
}

HostProcess* SystemTest::host_ = nullptr;
bool SystemTest::hostStarted_ = false;
bool SystemTest::registered_ = false;

void SystemTest::SetUpTestSuite() {
  // Failures are kept in flags and reported by SetUp, so each test fails with a message.
  host_ = new HostProcess;
  hostStarted_ = host_->Start();
  registered_ = RunRegistration(true);
}

void SystemTest::TearDownTestSuite() {
  if (registered_) RunRegistration(false);
  delete host_;
  host_ = nullptr;
}

void SystemTest::SetUp() {
  ASSERT_TRUE(hostStarted_) << "no virtual mount host (ZAVTOR_HOST_EXE)";
  ASSERT_TRUE(registered_) << "the component could not be registered";
  // A Manager already running would be found in place of the one the test starts.
  ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr) << "a Manager is already running";
  ASSERT_TRUE(DeviceListBlock::open());
  SetMap(kDeviceMapValue, {});
  SetMap(kClientMapValue, {});
}

void SystemTest::TearDown() {
  // A Manager a failed test left behind (one a client started) goes first.
  if (FindWindowA(kServerWindowClass, nullptr)) {
    ManagerRun leftover;
    if (leftover.Adopt(1000)) leftover.Close();
  }
  // Every mount this test plugged is unplugged and its saved settings removed, so nothing carries
  // into the next test.
  for (const PluggedMount& mount : plugged_) {
    host_->Send("unplug " + std::to_string(mount.number));
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(), kSettingsKeyView,
                    0);
  }
  SetMap(kDeviceMapValue, {});
  SetMap(kClientMapValue, {});
  DeviceListBlock::close();
}

PluggedMount SystemTest::Plug(const std::string& version, int32_t number) {
  PluggedMount mount = host_->Plug(version);
  if (mount.number < 0) return mount;
  plugged_.push_back(mount);
  // Settings saved for this path by an earlier run are deleted so they do not carry over.
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(mount.path).c_str(), kSettingsKeyView, 0);
  std::string lower = mount.path;
  // devmap entries hold the lower-cased path; CharLowerA changes the copy in place.
  CharLowerA(&lower[0]);
  std::vector<MapEntry> devmap = SavedMap(kDeviceMapValue);
  devmap.push_back(MakeMapEntry(lower.c_str(), number));
  SetMap(kDeviceMapValue, devmap);
  return mount;
}

bool SystemTest::Moving(const PluggedMount& mount, DWORD timeoutMs) {
  const int before = Received(mount);
  // Requires more than three new reports: a count that starts at 10 must reach 14.
  return Eventually([&] { return Received(mount) > before + 3; }, timeoutMs);
}

}  // namespace zavtor::testing

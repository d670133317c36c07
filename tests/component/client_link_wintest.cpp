// The client library against a stand-in Manager window of this test and a
// real device worker whose mount is a virtual one: registration, hand-over,
// moves, control texts, status and position, the device list, device
// choices, a Manager that goes and comes back, and the start of a real
// Manager from the recorded "path".
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/shared_blocks.h"
#include "component/client_link.h"
#include "server/engine/device_worker.h"
#include "server/settings/settings_store.h"
#include "tests/component/settings_path.h"
#include "tests/component/stand_in_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_view.h"
#include "tools/virtual_mount/virtual_mount_link.h"
#include "tools/demo_client/manager_close.h"

namespace zavtor {
namespace {

using testing::SavedServerPath;
using testing::StandInManager;

constexpr DWORD kOpenedMs = 15000;

// Peer of the other bitness: writes the "path" it reads into a file.
ZAVTOR_CHILD_MODE(read_path) {
  if (argc < 1) return 90;
  char path[260] = {};
  const bool read = ReadServerPath(path);
  std::ofstream out(argv[0], std::ios::binary);
  out << (read ? path : "<none>");
  return 0;
}

struct Notice {
  int32_t device;
  std::string name;
  int32_t present;
};

void __stdcall Collect(int32_t device, const char* name, int32_t present, void* cookie) {
  static_cast<std::vector<Notice>*>(cookie)->push_back({device, name ? name : "?", present});
}

struct LinkDeleter {
  void operator()(ClientLink* link) const {
    if (link) link->Destroy();
  }
};
using LinkPtr = std::unique_ptr<ClientLink, LinkDeleter>;

LinkPtr NewLink() { return LinkPtr(CreateClientLink()); }

// A device worker serving a virtual mount, in this process.
class Worker {
 public:
  explicit Worker(HWND manager) : mount_(std::make_shared<VirtualMount>("1.4")) {
    worker_ = std::make_unique<DeviceWorker>(std::make_unique<VirtualMountLink>(mount_));
    DeviceRecord identity;
    identity.path = "\\\\?\\virtual#client_link_test";
    identity.name = "Plug_0";
    started_ = worker_->Start(identity, manager);
  }
  ~Worker() { worker_->Stop(); }

  // True once the worker's status names the mount's firmware, which it
  // learns when the mount is open.
  bool WaitOpened() {
    for (DWORD waited = 0; started_ && waited < kOpenedMs; waited += 100) {
      uint8_t reply[kMailboxAreaSize] = {};
      if (MailboxTable::readReply(WindowKey(window()), reply) &&
          std::strncmp(reinterpret_cast<char*>(reply), "version=1.4&", 12) == 0)
        return true;
      Sleep(100);
    }
    return false;
  }
  HWND window() const { return worker_->window(); }
  VirtualMount& mount() { return *mount_; }

 private:
  std::shared_ptr<VirtualMount> mount_;
  std::unique_ptr<DeviceWorker> worker_;
  bool started_ = false;
};

BOOL CALLBACK CollectOwnClient(HWND window, LPARAM list) {
  char name[128] = {};
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && GetClassNameA(window, name, sizeof name) &&
      std::strcmp(name, kClientWindowClass) == 0)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> OwnClientWindows() {
  std::vector<HWND> found;
  EnumWindows(CollectOwnClient, reinterpret_cast<LPARAM>(&found));
  return found;
}

class ClientLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MailboxTable::open());
    // Without a Manager and without "path" nothing may start one.
    testing::DeleteServerPath();
  }
  void TearDown() override { MailboxTable::close(); }

  SavedServerPath savedPath_;
};

TEST_F(ClientLinkTest, NoManagerAndNoPathFailsWithoutAWindow) {
  ASSERT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr);
  LinkPtr link = NewLink();
  EXPECT_FALSE(link->Open("no manager", nullptr, nullptr, true));
  EXPECT_TRUE(OwnClientWindows().empty());
  // Every operation of a closed link answers its failure value.
  char name[16] = "stale";
  char status[1024] = "stale";
  float x = 5, y = 6;
  EXPECT_EQ(link->GetDeviceList(), 0);
  EXPECT_FALSE(link->ResetEnumeration());
  EXPECT_EQ(link->NextDevice(name), -1);
  EXPECT_STREQ(name, "");
  EXPECT_FALSE(link->UseDevice(0));
  EXPECT_FALSE(link->MoveAbsolute(1, 2));
  EXPECT_FALSE(link->MoveRelative(1, 2));
  EXPECT_EQ(link->Control("led=on"), 0);
  EXPECT_FALSE(link->GetPosition(&x, &y));
  EXPECT_FALSE(link->GetStatus(status));
  EXPECT_FALSE(link->IsManagerVisible());
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST_F(ClientLinkTest, NullNameAndRefusedNameDoNotOpen) {
  StandInManager manager;
  ASSERT_TRUE(manager.Start());
  manager.Refuse("taken");
  EXPECT_FALSE(NewLink()->Open(nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(manager.Registrations().empty());

  LinkPtr link = NewLink();
  EXPECT_FALSE(link->Open("taken", nullptr, nullptr, true));
  // The refusal came back to the registration of the window's creation.
  const auto registrations = manager.Registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].device, kRequestRememberedDevice);
  EXPECT_EQ(registrations[0].appName, "taken");
  EXPECT_TRUE(OwnClientWindows().empty());
  EXPECT_FALSE(link->MoveAbsolute(1, 1));
  // A refused link stays closed; a new one may try again once the name is free.
}

class ConnectedLinkTest : public ClientLinkTest {
 protected:
  void SetUp() override {
    ClientLinkTest::SetUp();
    ASSERT_TRUE(manager_.Start());
    worker_ = std::make_unique<Worker>(manager_.window());
    ASSERT_TRUE(worker_->WaitOpened());
    manager_.AddDevice({0, "Plug_0", worker_->window()});
    manager_.AddDevice({5, "Plug_5", nullptr});
    manager_.Remember("link test", 0);
    link_ = NewLink();
    ASSERT_TRUE(link_->Open("link test", Collect, &notices_, true));
  }
  void TearDown() override {
    link_.reset();
    worker_.reset();
    manager_.Stop();
    ClientLinkTest::TearDown();
  }

  std::string Status() {
    char text[1024] = {};
    return link_->GetStatus(text) ? text : "<none>";
  }

  StandInManager manager_;
  std::unique_ptr<Worker> worker_;
  std::vector<Notice> notices_;
  LinkPtr link_;
};

TEST_F(ConnectedLinkTest, RegistersWithTheRememberedDeviceAndGetsItsWorker) {
  const auto registrations = manager_.Registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].device, kRequestRememberedDevice);
  EXPECT_EQ(registrations[0].processId, std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(registrations[0].appName, "link test");
  const auto windows = OwnClientWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(registrations[0].client, windows[0]);
  // The window's title is its thread's identifier, as in the registration.
  char title[32] = {};
  GetWindowTextA(windows[0], title, sizeof title);
  EXPECT_EQ(registrations[0].threadId, title);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].device, 0);
  EXPECT_EQ(notices_[0].name, "Plug_0");
  EXPECT_EQ(notices_[0].present, 1);
  // The pop-up value reached the shared flag.
  ASSERT_TRUE(PopupFlagBlock::open());
  EXPECT_TRUE(PopupFlagBlock::getFlag());
  link_->SetPopUp(false);
  EXPECT_FALSE(PopupFlagBlock::getFlag());
  PopupFlagBlock::close();
}

TEST_F(ConnectedLinkTest, MovesReachTheMountAndThePositionComesBack) {
  ASSERT_TRUE(link_->MoveAbsolute(20, 10));
  float x = 0, y = 0;
  ASSERT_TRUE(link_->GetPosition(&x, &y));
  EXPECT_NEAR(x, 20, 0.01);
  EXPECT_NEAR(y, 10, 0.01);
  ASSERT_TRUE(link_->MoveRelative(-5, 2));
  ASSERT_TRUE(link_->GetPosition(&x, &y));
  EXPECT_NEAR(x, 15, 0.01);
  EXPECT_NEAR(y, 12, 0.01);
  const std::string status = Status();
  EXPECT_EQ(status.rfind("version=1.4&x=15.", 0), 0u) << status;
  EXPECT_EQ(status.substr(status.size() - 8), "&devid=0") << status;
}

TEST_F(ConnectedLinkTest, ControlTextsAnswerTheirResult) {
  EXPECT_EQ(link_->Control("led=off"), 1);
  EXPECT_NE(Status().find("led=off"), std::string::npos) << Status();
  EXPECT_EQ(link_->Control("led=on"), 1);
  EXPECT_NE(Status().find("led=on"), std::string::npos) << Status();
  // Not a command: the worker's result for it, nothing changes.
  EXPECT_EQ(link_->Control("no_such_key=1"), 0);
  // A text that would not fit the request area whole is not sent at all.
  EXPECT_EQ(link_->Control(std::string(1024, 'a').c_str()), 0);
}

TEST_F(ConnectedLinkTest, DeviceListIsCachedAndEnumerated) {
  EXPECT_EQ(link_->GetDeviceList(), 2);
  EXPECT_EQ(manager_.ListRequests(), 1);
  char name[16];
  EXPECT_EQ(link_->NextDevice(name), 0);
  EXPECT_STREQ(name, "Plug_0");
  EXPECT_EQ(link_->NextDevice(name), 5);
  EXPECT_STREQ(name, "Plug_5");
  for (int i = 0; i < 2; ++i) {
    std::strcpy(name, "stale");
    EXPECT_EQ(link_->NextDevice(name), -1);
    EXPECT_STREQ(name, "");
  }
  EXPECT_TRUE(link_->ResetEnumeration());
  EXPECT_EQ(link_->NextDevice(name), 0);
}

TEST_F(ConnectedLinkTest, UsingNoDeviceStopsMovesAndUsingOneAgainRestoresThem) {
  EXPECT_TRUE(link_->UseDevice(kNoDevice));
  EXPECT_FALSE(link_->MoveAbsolute(1, 1));
  EXPECT_EQ(Status(), "<none>");
  EXPECT_EQ(link_->Control("led=on"), 0);
  EXPECT_EQ(manager_.Registrations().back().device, kNoDevice);
  // The application heard that it has no device now.
  ASSERT_GE(notices_.size(), 2u);
  EXPECT_EQ(notices_.back().present, 0);

  EXPECT_TRUE(link_->UseDevice(0));
  EXPECT_EQ(manager_.Registrations().back().device, 0);
  EXPECT_TRUE(link_->MoveAbsolute(3, 4));
  EXPECT_EQ(Status().substr(Status().size() - 8), "&devid=0");
  // A device without a worker is not handed over: false after the wait.
  EXPECT_FALSE(link_->UseDevice(5));
}

TEST_F(ConnectedLinkTest, ShowsAndHidesTheManager) {
  EXPECT_FALSE(link_->IsManagerVisible());
  link_->ShowManager(true);
  EXPECT_TRUE(IsWindowVisible(manager_.window()));
  EXPECT_TRUE(link_->IsManagerVisible());
  link_->ShowManager(false);
  EXPECT_FALSE(IsWindowVisible(manager_.window()));
  EXPECT_FALSE(link_->IsManagerVisible());
}

TEST_F(ConnectedLinkTest, AHandOverNamingAnotherKindOfWindowIsNotTaken) {
  HWND other = CreateWindowExA(0, "STATIC", "not a worker", 0, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  const auto windows = OwnClientWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(manager_.HandOver(windows[0], 0, "Plug_0", other), 1);
  EXPECT_FALSE(link_->MoveAbsolute(1, 1));
  EXPECT_EQ(notices_.back().present, 0);
  DestroyWindow(other);
}

TEST_F(ConnectedLinkTest, ANewManagerRebindsTheLinkWithItsDevice) {
  ASSERT_TRUE(link_->MoveAbsolute(7, 0));
  manager_.Stop();
  // The Manager is gone: the application hears of it; the worker still serves.
  const size_t before = notices_.size();
  EXPECT_TRUE(link_->MoveAbsolute(8, 0));
  ASSERT_EQ(notices_.size(), before + 1);
  EXPECT_EQ(notices_.back().device, 0);
  EXPECT_EQ(notices_.back().name, "");
  EXPECT_EQ(notices_.back().present, 0);

  StandInManager next;
  ASSERT_TRUE(next.Start());
  next.AddDevice({0, "Plug_0", worker_->window()});
  next.AnnounceToClients();
  const auto registrations = next.Registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].device, 0);
  EXPECT_EQ(registrations[0].appName, "link test");
  EXPECT_EQ(notices_.back().present, 1);
  EXPECT_TRUE(link_->MoveAbsolute(9, 1));
  float x = 0, y = 0;
  ASSERT_TRUE(link_->GetPosition(&x, &y));
  EXPECT_NEAR(x, 9, 0.01);
  // Closing unregisters with the Manager it is bound to now.
  link_.reset();
  EXPECT_EQ(next.Registrations().back().device, kRequestUnregister);
  EXPECT_TRUE(OwnClientWindows().empty());
  next.Stop();
}

TEST_F(ConnectedLinkTest, ClosingUnregistersAndRemovesTheWindow) {
  const HWND window = OwnClientWindows().at(0);
  link_.reset();
  const auto registrations = manager_.Registrations();
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1].device, kRequestUnregister);
  EXPECT_EQ(registrations[1].client, window);
  EXPECT_FALSE(IsWindow(window));
  // Two links of one process each have their own window and registration.
  LinkPtr first = NewLink();
  LinkPtr second = NewLink();
  ASSERT_TRUE(first->Open("first", nullptr, nullptr, false));
  ASSERT_TRUE(second->Open("second", nullptr, nullptr, false));
  EXPECT_EQ(OwnClientWindows().size(), 2u);
  first.reset();
  EXPECT_EQ(OwnClientWindows().size(), 1u);
}

std::string TempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return temp;
}

std::string SystemProgramPath(const char* name) {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CloseManagerWindow() {
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  if (!window) return true;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
  CloseManagerCompletely(window);
  bool ended = process && WaitForSingleObject(process, 15000) == WAIT_OBJECT_0;
  if (process && !ended) TerminateProcess(process, 97);
  if (process) CloseHandle(process);
  return ended;
}

// The recorded path lies in a folder with a blank, and a program named like
// the path's first word waits in front of it. Started unquoted, that program
// would run instead (and, being a Manager started by hand, record itself).
TEST_F(ClientLinkTest, StartsTheManagerFromAPathWithABlank) {
  const char* server = std::getenv("ZAVTOR_SERVER_EXE");
  ASSERT_NE(server, nullptr);
  std::string serverPath = server;
  for (char& c : serverPath)
    if (c == '/') c = '\\';
  const std::string base = TempFolder() + "zavtor_start_" + std::to_string(GetCurrentProcessId());
  const std::string folder = base + "\\zavtor dir";
  const std::string installed = folder + "\\zavtor_server.exe";
  const std::string decoy = base + "\\zavtor.exe";
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(serverPath.c_str(), installed.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(serverPath.c_str(), decoy.c_str(), FALSE));
  ASSERT_TRUE(testing::SetServerPath(installed));

  EXPECT_TRUE(FindOrStartServer());
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  ASSERT_NE(window, nullptr);
  char started[MAX_PATH] = {};
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  DWORD size = MAX_PATH;
  if (process) QueryFullProcessImageNameA(process, 0, started, &size);
  if (process) CloseHandle(process);
  EXPECT_TRUE(CloseManagerWindow());
  EXPECT_STREQ(started, installed.c_str());
  char recorded[260] = {};
  EXPECT_TRUE(ReadServerPath(recorded));
  EXPECT_STREQ(recorded, installed.c_str());
  DeleteFileA(installed.c_str());
  DeleteFileA(decoy.c_str());
  RemoveDirectoryA(folder.c_str());
  RemoveDirectoryA(base.c_str());
}

// The location setup recorded under its own key decides which Manager a
// client may start: "path" naming another copy starts nothing, the same
// file in other letter case starts, and a recorded value that cannot be
// read starts nothing.
TEST_F(ClientLinkTest, StartsOnlyTheManagerSetupRecorded) {
  const char* server = std::getenv("ZAVTOR_SERVER_EXE");
  ASSERT_NE(server, nullptr);
  std::string serverPath = server;
  for (char& c : serverPath)
    if (c == '/') c = '\\';
  const std::string folder = TempFolder() + "zavtor_pinned_" + std::to_string(GetCurrentProcessId());
  const std::string installed = folder + "\\zavtor_server.exe";
  const std::string other = folder + "\\other_server.exe";
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(serverPath.c_str(), installed.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(serverPath.c_str(), other.c_str(), FALSE));
  std::string upper = installed;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  const DWORD notAPath = 7;
  const struct {
    const char* label;
    std::string path;
    DWORD type;
    const void* data;
    DWORD size;
    bool starts;
  } cases[] = {
      {"another copy", other, REG_SZ, installed.c_str(), DWORD(installed.size() + 1), false},
      {"other case", upper, REG_SZ, installed.c_str(), DWORD(installed.size() + 1), true},
      {"unreadable record", installed, REG_DWORD, &notAPath, sizeof notAPath, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::SetServerPath(c.path));
    ASSERT_EQ(testing::SetSettingsValue(kInstalledKeyName, kInstalledServerValueName, c.type,
                                        c.data, c.size),
              ERROR_SUCCESS);
    EXPECT_EQ(FindOrStartServer(), c.starts) << c.label;
    EXPECT_EQ(FindWindowA(kServerWindowClass, nullptr) != nullptr, c.starts) << c.label;
    if (c.starts) {
      EXPECT_TRUE(CloseManagerWindow()) << c.label;
    }
  }
  testing::DeleteSettingsKey(kInstalledKeyName);
  DeleteFileA(installed.c_str());
  DeleteFileA(other.c_str());
  RemoveDirectoryA(folder.c_str());
}

// A recorded path that names no Manager fails, and within the bound of the
// Manager's start even when the program it names ends without a window.
TEST_F(ClientLinkTest, APathThatStartsNoManagerFails) {
  const struct {
    std::string path;
    DWORD maxMs;
  } cases[] = {
      {TempFolder() + "zavtor_no_such_folder\\zavtor_server.exe", 2000},
      {SystemProgramPath("hostname.exe"), 13000},
      {std::string(300, 'a'), 2000},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::SetServerPath(c.path));
    const DWORD start = GetTickCount();
    EXPECT_FALSE(FindOrStartServer()) << c.path;
    EXPECT_LE(GetTickCount() - start, c.maxMs) << c.path;
    if (c.maxMs <= 2000) {
      EXPECT_FALSE(NewLink()->Open("no manager", nullptr, nullptr, true));
    }
  }
  EXPECT_EQ(FindWindowA(kServerWindowClass, nullptr), nullptr);
}

// The Manager's settings store writes "path"; the client of the other
// bitness reads the same value.
TEST_F(ClientLinkTest, BothBitnessesSeeTheSamePath) {
  const char* peer = std::getenv("ZAVTOR_PEER_EXE");
  if (!peer) GTEST_SKIP() << "no build of the other bitness";
  ASSERT_TRUE(SavePath());
  char own[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, own, MAX_PATH);
  char read[260] = {};
  ASSERT_TRUE(ReadServerPath(read));
  EXPECT_STREQ(read, own);
  const std::string file =
      TempFolder() + "zavtor_path_" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::string peerPath = peer;
  for (char& c : peerPath)
    if (c == '/') c = '\\';
  testing::ChildProcess child;
  ASSERT_TRUE(child.Start("read_path", "\"" + file + "\"", peerPath));
  EXPECT_EQ(child.Wait(30000), 0);
  EXPECT_EQ(ReadFile(file), own);
  DeleteFileA(file.c_str());
}

}  // namespace
}  // namespace zavtor

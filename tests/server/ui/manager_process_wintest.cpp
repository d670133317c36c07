// The Manager as a real process: what each command line makes it do, the
// single instance, and the three-step update hand-over between copies of the
// executable. Every Manager a test starts is closed through its window (or,
// when a test has already failed, ended) before the test returns.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/shared_names.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "server/ui/command_line.h"
#include "server/ui/hand_over.h"
#include "server/ui/instance_names.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_entry.h"
#include "server/ui/manager_messages.h"
#include "server/ui/running_flag.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_view.h"

namespace zavtor {
namespace {

using testing::ChildProcess;
using ScopedHandle = std::unique_ptr<void, decltype(&CloseHandle)>;

constexpr DWORD kStartMs = 20000;  // a Manager under Wine starts well within this
constexpr DWORD kCloseMs = 10000;

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The zavtor_server.exe of this build, passed in by CMake.
std::string ServerExe() {
  const char* path = std::getenv("ZAVTOR_SERVER_EXE");
  return path ? WindowsPath(path) : std::string();
}

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiA(WindowsPath(a).c_str(), WindowsPath(b).c_str()) == 0;
}

std::string ReadRecordedPath() {
  char value[MAX_PATH] = {};
  DWORD size = sizeof(value) - 1;
  if (testing::GetSettingsValue(kSettingsKey, kPathValue, RRF_RT_REG_SZ, value, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return value;
}

void WriteRecordedPath(const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS | kSettingsKeyView, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, kPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 DWORD(strlen(text) + 1));
  RegCloseKey(key);
}

struct WindowSearch {
  DWORD processId;  // 0: any
  std::vector<HWND> found;
};

BOOL CALLBACK CollectManagerWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  char className[128] = {};
  GetClassNameA(window, className, sizeof(className));
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (strcmp(className, kServerWindowClass) == 0 &&
      (search->processId == 0 || search->processId == owner))
    search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> ManagerWindows(DWORD processId = 0) {
  WindowSearch search{processId, {}};
  EnumWindows(CollectManagerWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Closes a Manager the way a user's close would: through its window. One that
// does not end within the bound is ended by force so that no test leaves a
// process behind.
int CloseManager(HANDLE process, DWORD processId) {
  for (HWND window : ManagerWindows(processId)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process, kCloseMs) != WAIT_OBJECT_0) {
    TerminateProcess(process, 97);
    WaitForSingleObject(process, kCloseMs);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return int(code);
}

// A Manager started with a given command-line tail.
class ManagerProcess {
 public:
  ManagerProcess() = default;
  ~ManagerProcess() {
    if (info_.hProcess) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) CloseManager(info_.hProcess, info_.dwProcessId);
      CloseHandle(info_.hProcess);
    }
  }
  ManagerProcess(const ManagerProcess&) = delete;
  ManagerProcess& operator=(const ManagerProcess&) = delete;

  bool Start(const std::string& exe, const std::string& tail) {
    return testing::StartProgram(exe, tail, info_);
  }
  // Exit code, or -1 when it is still running after timeoutMs.
  int Wait(DWORD timeoutMs) {
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return int(code);
  }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  int Close() { return CloseManager(info_.hProcess, info_.dwProcessId); }
  DWORD id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_ = {};
};

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a Manager in a child process is told once its window exists.
struct UpdateAnswer {
  ManagerWindow* manager;
  HANDLE ready;
  bool yes;
  std::string path;
};

// Posts the user's answer to an update from inside the Manager's process, as
// the update dialog does. "No" deletes the download and leaves the Manager
// running; it is closed here once the file is gone.
DWORD WINAPI PostUpdateAnswer(void* param) {
  auto* answer = static_cast<UpdateAnswer*>(param);
  if (WaitForSingleObject(answer->ready, kStartMs) != WAIT_OBJECT_0) return 1;
  if (!PostOwnedText(*answer->manager, WM_UPDATE_ANSWER, answer->yes ? 1 : 0,
                     PostedKind::kUpdateAnswer, answer->path))
    return 1;
  if (answer->yes) return 0;
  for (int i = 0; i < 200 && FileExists(answer->path); ++i) Sleep(50);
  PostMessageA(answer->manager->window, WM_CLOSE, 0, 0);
  return 0;
}

// A Manager window run by this test program, answering "yes" or "no"
// (argv[0]) to an update downloaded to argv[1]. Started from a copy of the
// test program, it stands where the old Manager stands.
ZAVTOR_CHILD_MODE(answer_update) {
  if (argc < 2) return 2;
  ManagerWindow manager;
  UpdateAnswer answer{&manager, CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName),
                      std::strcmp(argv[0], "yes") == 0, argv[1]};
  HANDLE thread = CreateThread(nullptr, 0, PostUpdateAnswer, &answer, 0, nullptr);
  if (!thread) return 3;
  int code = RunMainWindow(manager, GetModuleHandleA(nullptr), false);
  DWORD posted = 1;
  WaitForSingleObject(thread, kStartMs);
  GetExitCodeThread(thread, &posted);
  CloseHandle(thread);
  CloseHandle(answer.ready);
  return posted == 0 ? code : 4;
}

// The process of the Manager window whose executable is `image`, waited for
// up to timeoutMs; a null handle when none appears.
ScopedHandle WaitForManagerAt(const std::string& image, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50, Sleep(50)) {
    for (HWND window : ManagerWindows()) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      ScopedHandle process(
          OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, id),
          CloseHandle);
      char path[MAX_PATH] = {};
      DWORD size = MAX_PATH;
      if (process && QueryFullProcessImageNameA(process.get(), 0, path, &size) &&
          SamePath(path, image))
        return process;
    }
  }
  return ScopedHandle(nullptr, CloseHandle);
}

class ManagerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ServerExe().empty()) << "ZAVTOR_SERVER_EXE is not set";
    ASSERT_TRUE(ManagerWindows().empty()) << "a Manager is already running";
    // Like a launching client, the test holds its own handle to the event.
    ready_ = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
    ASSERT_NE(ready_, nullptr);
    ResetEvent(ready_);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "zavtor_ui_test_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    // A failed test may leave a Manager that some step started.
    for (HWND window : ManagerWindows()) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION,
                                   FALSE, id);
      if (process) {
        CloseManager(process, id);
        CloseHandle(process);
      }
    }
    for (const std::string& file : scratch_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
    if (ready_) CloseHandle(ready_);
  }

  bool ReadySet(DWORD timeoutMs = 0) { return WaitForSingleObject(ready_, timeoutMs) == WAIT_OBJECT_0; }

  // A Manager that left without running gave back what it claimed on the
  // way in: the running flag is clear and the next start runs.
  void ExpectClaimsGivenBack() {
    RunningFlag running;
    ASSERT_TRUE(running.Open(ServerExe().c_str()));
    EXPECT_FALSE(running.IsSet());
    ManagerProcess next;
    ASSERT_TRUE(next.Start(ServerExe(), kClientLaunchToken));
    EXPECT_TRUE(ReadySet(kStartMs));
    EXPECT_EQ(next.Close(), 0);
  }

  // A file in the test's own folder, deleted at the end.
  std::string Scratch(const std::string& name) {
    scratch_.push_back(folder_ + "\\" + name);
    return scratch_.back();
  }

  HANDLE ready_ = nullptr;
  std::string folder_;
  std::vector<std::string> scratch_;
};

TEST_F(ManagerProcessTest, LinesWithoutALaunchTokenOnlyRecordThePath) {
  const char* tails[] = {
      "",
      // A handle alone, without a clone or delete key, is a plain line.
      "wait_for_object=123",
      "wait_for_object=4&other=1",
      "{11E0F3E3-B31E-4c6e-806E-B8B72A65EC45} extra",
      "{11e0f3e3-b31e-4c6e-806e-b8b72a65ec45}",
  };
  for (const char* tail : tails) {
    WriteRecordedPath("unset");
    ManagerProcess manager;
    ASSERT_TRUE(manager.Start(ServerExe(), tail));
    EXPECT_EQ(manager.Wait(kStartMs), 0) << tail;
    EXPECT_TRUE(SamePath(ReadRecordedPath(), ServerExe())) << tail << ": " << ReadRecordedPath();
    EXPECT_FALSE(ReadySet()) << tail;
  }
}

TEST_F(ManagerProcessTest, RegisterAndRunRecordsThePathAndRunsUntilClosed) {
  WriteRecordedPath("unset");
  ManagerProcess manager;
  ASSERT_TRUE(manager.Start(ServerExe(), kRegisterAndRunToken));
  ASSERT_TRUE(ReadySet(kStartMs));
  EXPECT_TRUE(SamePath(ReadRecordedPath(), ServerExe())) << ReadRecordedPath();
  std::vector<HWND> windows = ManagerWindows(manager.id());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(IsWindowVisible(windows[0]));
  char title[64] = {};
  GetWindowTextA(windows[0], title, sizeof(title));
  EXPECT_STREQ(title, kManagerWindowTitle);
  RunningFlag running;
  ASSERT_TRUE(running.Open(ServerExe().c_str()));
  EXPECT_TRUE(running.IsSet());

  EXPECT_EQ(manager.Close(), 0);
  EXPECT_FALSE(running.IsSet());
  EXPECT_TRUE(ManagerWindows().empty());
}

// The raw bytes of a settings value, or "<none>".
std::string ReadBinaryValue(const char* name) {
  std::string data(4096, '\0');
  DWORD size = DWORD(data.size());
  if (testing::GetSettingsValue(kSettingsKey, name, RRF_RT_REG_BINARY, &data[0], &size) !=
      ERROR_SUCCESS)
    return "<none>";
  data.resize(size);
  return data;
}

TEST_F(ManagerProcessTest, TheMapsComeThroughARunUnchanged) {
  const std::vector<MapEntry> clients = {MakeMapEntry("viewer.exe", 2),
                                         MakeMapEntry("recorder.exe", -1)};
  const std::vector<uint8_t> image = EncodeMap(clients);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS | kSettingsKeyView, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, kClientMapValue, 0, REG_BINARY, image.data(), DWORD(image.size()));
  RegDeleteValueA(key, kDeviceMapValue);
  RegCloseKey(key);

  ManagerProcess manager;
  ASSERT_TRUE(manager.Start(ServerExe(), kClientLaunchToken));
  ASSERT_TRUE(ReadySet(kStartMs));
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(ReadBinaryValue(kClientMapValue), std::string(image.begin(), image.end()));
  EXPECT_EQ(ReadBinaryValue(kDeviceMapValue), "<none>");  // an empty map is no value
}

TEST_F(ManagerProcessTest, ClientLaunchRunsOnceAndLeavesThePathAlone) {
  WriteRecordedPath("C:\\elsewhere\\zavtor_server.exe");
  ManagerProcess first;
  ASSERT_TRUE(first.Start(ServerExe(), kClientLaunchToken));
  ASSERT_TRUE(ReadySet(kStartMs));
  EXPECT_EQ(ReadRecordedPath(), "C:\\elsewhere\\zavtor_server.exe");

  ResetEvent(ready_);
  ManagerProcess second;
  ASSERT_TRUE(second.Start(ServerExe(), kClientLaunchToken));
  EXPECT_EQ(second.Wait(kStartMs), 0);
  EXPECT_FALSE(ReadySet());
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(ManagerWindows().size(), 1u);

  EXPECT_EQ(first.Close(), 0);
}

TEST_F(ManagerProcessTest, AManagerFromAnotherFolderStillDefersToTheRunningOne) {
  // The instance mutex is shared by every copy; the running flag is not.
  const std::string copy = Scratch("zavtor_server.exe");
  ASSERT_TRUE(CopyFileA(ServerExe().c_str(), copy.c_str(), FALSE));
  ManagerProcess first;
  ASSERT_TRUE(first.Start(ServerExe(), kClientLaunchToken));
  ASSERT_TRUE(ReadySet(kStartMs));
  ResetEvent(ready_);
  ManagerProcess second;
  ASSERT_TRUE(second.Start(copy, kClientLaunchToken));
  EXPECT_EQ(second.Wait(kStartMs), 0);
  EXPECT_FALSE(ReadySet());
  EXPECT_EQ(first.Close(), 0);
}

TEST_F(ManagerProcessTest, AWindowWithTheManagersClassAndTitleKeepsAClientLaunchOut) {
  // No instance mutex and no running flag: only the window says a Manager is
  // there.
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kServerWindowClass;
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND standIn = CreateWindowExA(0, kServerWindowClass, kManagerWindowTitle, WS_OVERLAPPEDWINDOW,
                                  0, 0, 100, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(standIn, nullptr);
  ManagerProcess manager;
  ASSERT_TRUE(manager.Start(ServerExe(), kClientLaunchToken));
  EXPECT_EQ(manager.Wait(kStartMs), 0);
  EXPECT_FALSE(ReadySet());
  DestroyWindow(standIn);
  UnregisterClassA(kServerWindowClass, windowClass.hInstance);

  // What it claimed on the way in, it gave back: the next start runs.
  ExpectClaimsGivenBack();
}

TEST_F(ManagerProcessTest, WithoutTheMailboxTableTheManagerEndsAndGivesBackWhatItClaimed) {
  // An object of another kind under the table's name makes its creation fail.
  ScopedHandle squatter(CreateMutexA(nullptr, FALSE, kMailboxBlockName), CloseHandle);
  ASSERT_NE(squatter.get(), nullptr);
  ManagerProcess manager;
  ASSERT_TRUE(manager.Start(ServerExe(), kClientLaunchToken));
  EXPECT_EQ(manager.Wait(kStartMs), 0);
  EXPECT_FALSE(ReadySet());
  squatter.reset();

  ExpectClaimsGivenBack();
}

TEST_F(ManagerProcessTest, HandOverReplacesTheManagerAndRunsTheUpdate) {
  // The old Manager is a copy of this test program running the Manager's
  // window; the downloaded program is a copy of the real Manager with a few
  // bytes behind its image, so that the replaced file can be told apart.
  const std::string oldPath = Scratch("zavtor_server.exe");
  const std::string newPath = Scratch("zavtor_server_newer.exe");
  ASSERT_TRUE(CopyFileA(testing::OwnExecutablePath().c_str(), oldPath.c_str(), FALSE));
  const std::string newBytes = FileBytes(ServerExe()) + "new build";
  std::ofstream(newPath, std::ios::binary) << newBytes;
  ASSERT_EQ(FileBytes(newPath), newBytes);

  // The replaced Manager may still count as running, and its instance mutex
  // may still exist: the updated one starts regardless.
  RunningFlag running;
  ASSERT_TRUE(running.Open(oldPath.c_str()));
  running.Set(true);
  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, kInstanceMutexName), CloseHandle);
  ASSERT_NE(mutex.get(), nullptr);

  ChildProcess oldManager;
  ASSERT_TRUE(oldManager.Start("answer_update", "yes " + newPath, oldPath));
  EXPECT_EQ(oldManager.Wait(kStartMs), 0);

  ScopedHandle updated = WaitForManagerAt(oldPath, 2 * kStartMs);
  ASSERT_TRUE(updated) << "no Manager runs from " << oldPath;
  EXPECT_EQ(FileBytes(oldPath), newBytes);
  EXPECT_FALSE(FileExists(newPath));
  EXPECT_EQ(ManagerWindows().size(), 1u);

  EXPECT_EQ(CloseManager(updated.get(), GetProcessId(updated.get())), 0);
  EXPECT_FALSE(running.IsSet());  // the updated Manager shares its file's flag
}

TEST_F(ManagerProcessTest, DecliningAnUpdateDeletesTheDownloadAndKeepsTheManager) {
  const std::string oldPath = Scratch("zavtor_server.exe");
  const std::string newPath = Scratch("zavtor_server_newer.exe");
  ASSERT_TRUE(CopyFileA(testing::OwnExecutablePath().c_str(), oldPath.c_str(), FALSE));
  const std::string oldBytes = FileBytes(oldPath);
  ASSERT_TRUE(CopyFileA(ServerExe().c_str(), newPath.c_str(), FALSE));

  ChildProcess oldManager;
  ASSERT_TRUE(oldManager.Start("answer_update", "no " + newPath, oldPath));
  // The child ends only after its window saw the file go and was closed.
  EXPECT_EQ(oldManager.Wait(kStartMs), 0);
  EXPECT_FALSE(FileExists(newPath));
  EXPECT_EQ(FileBytes(oldPath), oldBytes);
  EXPECT_TRUE(ManagerWindows().empty());
}

TEST_F(ManagerProcessTest, PostUpdateRunWithAnUnusableHandleGoesOnAtOnce) {
  // -1 and -2 would name the process itself; 0 and an unknown number name
  // nothing. None may hold the start up.
  const char* handles[] = {"-1", "-2", "0", "999996", "abc"};
  for (const char* handle : handles) {
    const std::string downloaded = Scratch("downloaded.exe");
    std::ofstream(downloaded) << "x";
    ResetEvent(ready_);
    ManagerProcess manager;
    ASSERT_TRUE(manager.Start(ServerExe(), std::string(kWaitForObjectKey) + handle + "&" +
                                               kDeleteKey + downloaded));
    ASSERT_TRUE(ReadySet(kStartMs)) << handle;
    EXPECT_FALSE(FileExists(downloaded)) << handle;
    EXPECT_EQ(manager.Close(), 0) << handle;
  }
}

}  // namespace
}  // namespace zavtor

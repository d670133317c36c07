// The self-update in a real Manager process against the loopback update
// host: command 1000 starts a check, the result shows dialog 104 or 105, and
// "Yes" hands over to the download, which replaces the Manager and runs it.
// The Manager under test is a copy of the Manager at version 1.0.0.12 in a
// folder of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/shared_names.h"
#include "server/settings/device_settings.h"
#include "server/update/update_check.h"
#include "server/update/update_source.h"
#include "server/update/version_block.h"
#include "tests/server/update/update_fixtures.h"
#include "tests/support/child_process.h"
#include "tools/update_server/loopback_update_server.h"

namespace zavtor {
namespace {

// Bound for the started Manager to signal readiness, and for the old Manager to end after "Yes".
constexpr DWORD kStartMs = 20000;
// CloseManager waits this long twice at most: once after WM_CLOSE, once after the forced end.
constexpr DWORD kCloseMs = 10000;
// Sent as the WM_COMMAND identifier, the same way a menu choice would arrive.
constexpr UINT kCheckForUpgrade = 1000;
// Private messages above WM_USER (0x0400); the forged-message test posts them with parameters the
// Manager never handed out.
constexpr UINT kUpdateResultMessage = 0x0400 + 0x107;
constexpr UINT kUpdateAnswerMessage = 0x0400 + 0x108;
// Dialogs are recognised by exact equality with a child's text, so these must match the Manager's
// strings character for character.
constexpr char kNoNewerText[] = "No newer version is available at this time.";
constexpr char kQuestionText[] =
    "A newer version of Zavtor / Vantrel Manager is available. Do you want to upgrade now?";

// Filter and result of one EnumWindows pass; a processId of 0 accepts windows of every process.
struct Found {
  DWORD processId;
  const char* className;
  bool visibleOnly;
  std::vector<HWND> windows;
};

// Always returns TRUE so every top-level window is checked; class names longer than 127 characters
// would be cut and not match.
BOOL CALLBACK Collect(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  char className[128] = {};
  GetClassNameA(window, className, sizeof(className));
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (std::strcmp(className, found->className) == 0 &&
      (found->processId == 0 || owner == found->processId) &&
      (!found->visibleOnly || IsWindowVisible(window)))
    found->windows.push_back(window);
  return TRUE;
}

// EnumWindows visits top-level windows only, which covers the Manager's main window and its
// dialogs of class "#32770" but no child controls.
std::vector<HWND> TopWindows(DWORD processId, const char* className, bool visibleOnly) {
  Found found{processId, className, visibleOnly, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// For a window of another process GetWindowText reads the text the system
// keeps, without a message: a Manager busy for a moment cannot make it fail.
std::string TextOf(HWND window) {
  // Text beyond 511 characters is cut off.
  char text[512] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

BOOL CALLBACK CollectChildText(HWND child, LPARAM param) {
  // Every child is collected, buttons included, so a button label equal to the searched text would
  // also match.
  reinterpret_cast<std::vector<std::string>*>(param)->push_back(TextOf(child));
  return TRUE;
}

std::vector<std::string> ChildTexts(HWND dialog) {
  std::vector<std::string> texts;
  EnumChildWindows(dialog, CollectChildText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Exact, case-sensitive equality, not a substring search.
bool Contains(const std::vector<std::string>& texts, const char* text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// The visible update dialog of `processId` whose static text is `text`,
// waited for up to `ms`; nullptr when none shows.
HWND WaitForDialog(DWORD processId, const char* text, DWORD ms) {
  // Polls every 50 ms with a fresh window list each round; one last look happens once waited
  // reaches ms, so ms 0 still checks once.
  for (DWORD waited = 0;; waited += 50) {
    for (HWND dialog : TopWindows(processId, "#32770", true))
      if (Contains(ChildTexts(dialog), text)) return dialog;
    if (waited >= ms) return nullptr;
    Sleep(50);
  }
}

// Must run before the Manager starts so it reads the loopback host and port; ASSERT stops the test
// when the key cannot be created.
void SetUpdateSource(const char* host, DWORD port) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS | kSettingsKeyView,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The length counts the terminating NUL, as REG_SZ data expects.
  RegSetValueExA(key, kUpdateHostValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(host),
                 DWORD(std::strlen(host) + 1));
  RegSetValueExA(key, kUpdatePortValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port),
                 sizeof(port));
  RegCloseKey(key);
}

void ClearUpdateSource() {
  HKEY key = nullptr;
  // Nothing to clear when the key does not exist.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS | kSettingsKeyView, &key) !=
      ERROR_SUCCESS)
    return;
  // Only the two values the test wrote are deleted; the key itself stays.
  RegDeleteValueA(key, kUpdateHostValue);
  RegDeleteValueA(key, kUpdatePortValue);
  RegCloseKey(key);
}

// The process that shows a Manager window from `image`, or none.
HANDLE OpenManagerAt(const std::string& image) {
  // Searches every process, because the Manager started by the hand-over has a new process id; the
  // image path is compared without regard to case.
  for (HWND window : TopWindows(0, kServerWindowClass, false)) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, id);
    char path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (process && QueryFullProcessImageNameA(process, 0, path, &size) &&
        lstrcmpiA(path, image.c_str()) == 0)
      return process;
    if (process) CloseHandle(process);
  }
  return nullptr;
}

// The dialog hides once it has posted the user's answer. The Manager may be
// busy with its upkeep for a moment, hence the generous bound.
bool WaitHidden(HWND dialog) {
  // 200 rounds of 50 ms, about ten seconds.
  for (int i = 0; i < 200 && IsWindowVisible(dialog); ++i) Sleep(50);
  return !IsWindowVisible(dialog);
}

// Ends a Manager through its window, or by force when it does not go.
bool CloseManager(HANDLE process) {
  DWORD id = GetProcessId(process);
  // Posted, so this does not wait for the Manager; the process wait below decides.
  for (HWND window : TopWindows(id, kServerWindowClass, false)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process, kCloseMs) == WAIT_OBJECT_0) return true;
  // Reports false so the caller learns the Manager did not end by itself.
  TerminateProcess(process, 97);
  WaitForSingleObject(process, kCloseMs);
  return false;
}

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With another Manager running, the lookups by window class would find more than one window;
    // ASSERT in SetUp skips the test body.
    ASSERT_TRUE(TopWindows(0, kServerWindowClass, false).empty()) << "a Manager is already running";
    folder_ = MakeTempFolder("zavtor_update_manager");
    ASSERT_FALSE(folder_.empty());
    managerPath_ = folder_ + "\\zavtor_server.exe";
    // Same rule as BuildDownloadPath in update_source_test: the download sits next to the
    // executable as zavtor_server_newer.exe.
    downloadPath_ = folder_ + "\\zavtor_server_newer.exe";
    ASSERT_TRUE(WriteWholeFile(managerPath_, ReadManagerV12()));
  }
  void TearDown() override {
    server_.Stop();
    // Every Manager window is closed, not only manager_, so one started by the hand-over ends too.
    for (HWND window : TopWindows(0, kServerWindowClass, false)) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
      if (process) {
        CloseManager(process);
        CloseHandle(process);
      }
    }
    if (manager_.hProcess) CloseHandle(manager_.hProcess);
    ClearUpdateSource();
    // Comes after the Managers have ended, since Windows keeps a running program's image file from
    // being deleted.
    RemoveFolder(folder_);
  }

  // Serves `config` and starts the Manager copy, pointed at the server.
  void StartManager(const UpdateServerConfig& config) {
    ASSERT_TRUE(server_.Start(config));
    SetUpdateSource("127.0.0.1", server_.port());
    // A manual-reset event, opened if it already exists; ResetEvent clears an old signal so the
    // wait sees only this Manager's.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
    ResetEvent(ready);
    ASSERT_TRUE(testing::StartProgram(managerPath_, kRegisterAndRunToken, manager_));
    // EXPECT, so a late signal still lets the window lookup below decide the outcome.
    EXPECT_EQ(WaitForSingleObject(ready, kStartMs), DWORD(WAIT_OBJECT_0));
    CloseHandle(ready);
    std::vector<HWND> windows = TopWindows(manager_.dwProcessId, kServerWindowClass, false);
    ASSERT_EQ(windows.size(), 1u);
    window_ = windows[0];
  }
  // Posted, so it returns before the check starts; the result is observed through the dialogs and
  // the server's counters.
  void RequestCheck() { PostMessageA(window_, WM_COMMAND, kCheckForUpgrade, 0); }
  // A WM_NULL round trip proves the message loop is running; SMTO_ABORTIFHUNG gives up at once on
  // a hung window, otherwise after 2 s.
  bool ManagerAnswers() {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored) != 0;
  }
  // Posts the BN_CLICKED notification a real click would send, with the button's handle; IDOK is 1
  // and IDCANCEL is 2.
  static void Press(HWND dialog, int button) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  }

  LoopbackUpdateServer server_;
  std::string folder_, managerPath_, downloadPath_;
  PROCESS_INFORMATION manager_ = {};
  HWND window_ = nullptr;
};

// Only the version answer varies between tests; the download is always served normally.
UpdateServerConfig Serving(ServedAnswer versionAnswer, const std::string& version,
                           const std::string& download) {
  UpdateServerConfig config;
  config.version = {versionAnswer, version};
  config.download = {ServedAnswer::kNormal, download};
  return config;
}

TEST_F(UpdateManagerTest, NothingNewerShowsTheNoteAndDownloadsNothing) {
  // The served version equals the Manager's own, so nothing is newer.
  StartManager(Serving(ServedAnswer::kNormal, "1.0.0.12", ReadFixture("signed_v13_test_update_key.exe")));
  Version own;
  ASSERT_TRUE(ReadFileVersion(managerPath_.c_str(), own));
  ASSERT_EQ(own.part[3], 12) << "the Manager under test says \"1, 0, 0, 12\"";
  // Two rounds show the note comes again after dismissal; the version count accumulates, so after
  // round r it must be r + 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RequestCheck();
    HWND note = WaitForDialog(manager_.dwProcessId, kNoNewerText, 10000);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(TextOf(note), "Zavtor / Vantrel Manager");
    EXPECT_EQ(server_.downloadRequests(), 0);
    EXPECT_FALSE(FileExists(downloadPath_));
    // A second request while the note is shown starts no check.
    RequestCheck();
    // Gives a wrongly started second check time to reach the server before the count is read.
    Sleep(500);
    EXPECT_EQ(server_.versionRequests(), round + 1);
    Press(note, IDOK);
    EXPECT_TRUE(WaitHidden(note));
  }
  EXPECT_TRUE(ManagerAnswers());
}

TEST_F(UpdateManagerTest, ASilentHostEndsInTheNoteWithinTheTimeOut) {
  // With a host that sends no answer, the check can only end by its receive time-out.
  StartManager(Serving(ServedAnswer::kSilent, "", ""));
  DWORD start = GetTickCount();
  RequestCheck();
  HWND note = WaitForDialog(manager_.dwProcessId, kNoNewerText, 15000);
  ASSERT_NE(note, nullptr);
  DWORD took = GetTickCount() - start;
  // The lower bound sits under five seconds to allow for tick resolution; the upper bound still
  // leaves room for a slow start.
  EXPECT_GE(took, 4000u) << "the receive time-out is five seconds";
  EXPECT_LT(took, 12000u);
  EXPECT_TRUE(ManagerAnswers());
}

TEST_F(UpdateManagerTest, TheManagerClosesPromptlyDuringACheck) {
  StartManager(Serving(ServedAnswer::kSilent, "", ""));
  RequestCheck();
  // Waits up to ten seconds until the check has reached the server, so WM_CLOSE arrives in the
  // middle of it.
  for (int i = 0; i < 200 && server_.versionRequests() == 0; ++i) Sleep(50);
  ASSERT_EQ(server_.versionRequests(), 1);
  DWORD start = GetTickCount();
  PostMessageA(window_, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(manager_.hProcess, kCloseMs), DWORD(WAIT_OBJECT_0));
  EXPECT_LT(GetTickCount() - start, 3000u);
  DWORD code = 1;
  GetExitCodeProcess(manager_.hProcess, &code);
  // Exit code 0 shows a normal end rather than CloseManager's forced one.
  EXPECT_EQ(code, 0u);
}

TEST_F(UpdateManagerTest, ARefusedDownloadIsDeletedAndShowsTheNote) {
  std::string tampered = ReadFixture("signed_v13_test_update_key.exe");
  // Flips the lowest bit of one byte a third of the way in: same size, different content.
  tampered[tampered.size() / 3] ^= 0x01;
  struct Case {
    const char* name;
    std::string download;
  } cases[] = {
      {"unsigned", ReadManagerV13()},
      {"tampered", tampered},
      {"another company", ReadFixture("signed_v13_other_company_test_update_key.exe")},
  };
  // Served with no download; each case installs its own before its check.
  StartManager(Serving(ServedAnswer::kNormal, "1.0.0.13", ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetConfig changes the answers on the running server, so the port in the registry stays
    // valid.
    server_.SetConfig(Serving(ServedAnswer::kNormal, "1.0.0.13", c.download));
    int downloads = server_.downloadRequests();
    RequestCheck();
    HWND note = WaitForDialog(manager_.dwProcessId, kNoNewerText, 10000);
    ASSERT_NE(note, nullptr);
    // Exactly one new download: the file was fetched and then refused, not skipped.
    EXPECT_EQ(server_.downloadRequests(), downloads + 1);
    EXPECT_FALSE(FileExists(downloadPath_));
    Press(note, IDOK);
    EXPECT_TRUE(WaitHidden(note));
  }
}

TEST_F(UpdateManagerTest, NoDeletesTheDownloadAndKeepsTheManager) {
  // A version text with blanks and a line end, which version_text_test shows parses as 1.0.0.13.
  StartManager(Serving(ServedAnswer::kNormal, " 1 . 0 . 0 . 13\r\n", ReadFixture("signed_v13_test_update_key.exe")));
  RequestCheck();
  HWND question = WaitForDialog(manager_.dwProcessId, kQuestionText, 10000);
  ASSERT_NE(question, nullptr);
  // The download is on disk while the question is shown.
  EXPECT_TRUE(FileExists(downloadPath_));
  Press(question, IDCANCEL);  // "No" is button 2
  // Up to five seconds for the Manager to delete it.
  for (int i = 0; i < 100 && FileExists(downloadPath_); ++i) Sleep(50);
  EXPECT_FALSE(FileExists(downloadPath_));
  EXPECT_TRUE(ManagerAnswers());
  Version own;
  ASSERT_TRUE(ReadFileVersion(managerPath_.c_str(), own));
  // Still version 12, so the Manager's own file was not replaced.
  EXPECT_EQ(own.part[3], 12);
}

TEST_F(UpdateManagerTest, YesHandsOverAndTheNewManagerRuns) {
  const std::string signedV13 = ReadFixture("signed_v13_test_update_key.exe");
  StartManager(Serving(ServedAnswer::kNormal, "1.0.0.13", signedV13));
  RequestCheck();
  HWND question = WaitForDialog(manager_.dwProcessId, kQuestionText, 10000);
  ASSERT_NE(question, nullptr);
  Press(question, IDOK);  // "Yes" is button 1
  ASSERT_EQ(WaitForSingleObject(manager_.hProcess, kStartMs), DWORD(WAIT_OBJECT_0))
      << "the old Manager ends after the hand-over";
  HANDLE updated = nullptr;
  // 400 rounds of 50 ms; the Sleep sits in the increment, so it runs only after a failed look.
  for (int i = 0; i < 400 && !updated; ++i, Sleep(50)) updated = OpenManagerAt(managerPath_);
  ASSERT_NE(updated, nullptr) << "no Manager runs from " << managerPath_;
  for (int i = 0; i < 200 && FileExists(downloadPath_); ++i) Sleep(50);
  EXPECT_FALSE(FileExists(downloadPath_));
  std::string installed;
  ASSERT_TRUE(ReadWholeFile(managerPath_, installed));
  EXPECT_TRUE(installed == ReadManagerV13()) << "the Manager's file is the signed program";
  Version version;
  ASSERT_TRUE(ReadFileVersion(managerPath_.c_str(), version));
  // The file's version block now reads 13.
  EXPECT_EQ(version.part[3], 13);
  EXPECT_TRUE(CloseManager(updated));
  CloseHandle(updated);
}

TEST_F(UpdateManagerTest, ForgedResultsAndAnswersAreIgnored) {
  StartManager(Serving(ServedAnswer::kNormal, "1.0.0.13", ReadFixture("signed_v13_test_update_key.exe")));
  // Pointers, guessed cookies and values wider than a cookie; none was
  // handed out by the Manager.
  const LPARAM values[] = {0, 1, 0x12345678, LPARAM(-1)};
  // Every value with both flags on both messages: sixteen posts.
  for (LPARAM value : values) {
    for (WPARAM flag : {WPARAM(0), WPARAM(1)}) {
      PostMessageA(window_, kUpdateResultMessage, flag, value);
      PostMessageA(window_, kUpdateAnswerMessage, flag, value);
    }
  }
  Sleep(500);
  EXPECT_TRUE(ManagerAnswers());
  // No dialog and no version request means none of the forged messages started or finished a
  // check.
  EXPECT_TRUE(TopWindows(manager_.dwProcessId, "#32770", true).empty()) << "no dialog shows";
  EXPECT_EQ(server_.versionRequests(), 0);
  // The real flow still works afterwards.
  RequestCheck();
  EXPECT_NE(WaitForDialog(manager_.dwProcessId, kQuestionText, 10000), nullptr);
}

}  // namespace
}  // namespace zavtor

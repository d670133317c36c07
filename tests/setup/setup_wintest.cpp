// zavtor_setup as a person and an unattended install meet it, in a Wine
// prefix of its own (tests/setup/run_in_fresh_prefix.sh makes a new one for
// every run): the first installation, the runs after it, the retry notes
// driven through their dialogs, the exit codes of failing steps, and a
// script client started by a standard process that starts the installed
// Manager through "path". The cases build on each other in the order given.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/settings_key.h"
#include "common/shared_names.h"
#include "setup/setup_rules.h"
#include "setup/setup_system.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_view.h"
#include "tools/demo_client/manager_close.h"
#include "zavtor_dual_com.h"

namespace zavtor::setup {
namespace {

constexpr DWORD kSetupMs = 120000;
constexpr DWORD kDialogMs = 30000;
constexpr int kNotCreated = 1000;  // child exit codes must not be negative

// Asks the installed 32-bit component for its version, in a process of its
// own so that this one never holds the file setup replaces.
ZAVTOR_CHILD_MODE(probe) {
  (void)argc;
  (void)argv;
  if (FAILED(CoInitialize(nullptr))) return kNotCreated;
  IZavtorVersion* probe = nullptr;
  int version = kNotCreated;
  if (SUCCEEDED(CoCreateInstance(CLSID_ZavtorVersion, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IZavtorVersion, reinterpret_cast<void**>(&probe))) &&
      probe) {
    probe->GetVersion(&version);
    probe->Release();
  }
  CoUninitialize();
  return version;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  std::string path = value ? value : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string WindowsFile(const char* name) {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

std::string SystemFile(const char* name) {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs `exe args` to its end; the exit code, or -1 when it did not end.
int RunProgram(const std::string& exe, const std::string& args, DWORD timeoutMs = kSetupMs) {
  PROCESS_INFORMATION info = {};
  if (!testing::StartProgram(exe, args, info)) return -2;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 96);
  }
  CloseHandle(info.hProcess);
  return int(code);
}

int RunSetupQuiet() { return RunProgram(Env("ZAVTOR_SETUP_EXE"), "/quiet"); }

int ProbeComponent() {
  testing::ChildProcess child;
  if (!child.Start("probe")) return -2;
  return child.Wait(30000);
}

std::string ReadPathValue(const char* key, const char* value) {
  char data[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  if (testing::GetSettingsValue(key, value, RRF_RT_REG_SZ, data, &size) != ERROR_SUCCESS) return "";
  return data;
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string Version(const std::string& path) {
  FileVersion version;
  if (!ReadFileVersion(path.c_str(), version)) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.part[0], version.part[1],
                version.part[2], version.part[3]);
  return text;
}

// The registered 64-bit in-process server of ZavtorVersion.
std::string Registered64() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    "Software\\Classes\\CLSID\\{3FB31F45-A340-4991-9480-BB61228FBF38}\\InprocServer32",
                    0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return "";
  char data[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  RegGetValueA(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, data, &size);
  RegCloseKey(key);
  return data;
}

FILETIME WriteTime(const std::string& path) {
  FILETIME time = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) time = data.ftLastWriteTime;
  return time;
}

bool SetWriteTime(const std::string& path, FILETIME time) {
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  return ok;
}

FILETIME OldTime() {
  SYSTEMTIME system = {2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME time = {};
  SystemTimeToFileTime(&system, &time);
  return time;
}

bool SameTime(FILETIME a, FILETIME b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Top-level windows of a class, owned by this thread, standing in for
// running client programs or a running Manager.
class StandIns {
 public:
  StandIns(const char* className, int count) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    for (int i = 0; i < count; ++i) {
      windows_.push_back(CreateWindowExA(0, className, "stand-in", WS_POPUP, 0, 0, 10, 10, nullptr,
                                         nullptr, GetModuleHandleA(nullptr), nullptr));
    }
  }
  ~StandIns() {
    while (Close()) {
    }
  }
  bool Close() {
    if (windows_.empty()) return false;
    DestroyWindow(windows_.back());
    windows_.pop_back();
    return true;
  }
  bool AllCreated() const {
    for (HWND window : windows_)
      if (!window) return false;
    return true;
  }

 private:
  std::vector<HWND> windows_;
};

struct FindDialog {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindSetupDialog(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<FindDialog*>(data);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  if (processId == find->processId && std::string(title) == "Setup" && IsWindowVisible(window)) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// A primary token like this process's own, with the Administrators group
// deny-only: what a standard user's programs run with. Null on failure.
HANDLE StandardToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  HANDLE filtered = nullptr;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &administrators)) {
    SID_AND_ATTRIBUTES disable = {administrators, 0};
    if (!CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered))
      filtered = nullptr;
    FreeSid(administrators);
  }
  CloseHandle(own);
  return filtered;
}

// Starts `exe args` as a standard user's program would run; with `output`,
// its standard output and error go there (an inheritable handle).
bool StartStandard(const std::string& exe, const std::string& args, PROCESS_INFORMATION& info,
                   HANDLE output = nullptr) {
  HANDLE token = StandardToken();
  if (!token) return false;
  std::string line = "\"" + exe + "\" " + args;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  info = {};
  const bool started = CreateProcessAsUserA(token, exe.c_str(), &line[0], nullptr, nullptr,
                                            output != nullptr, 0, nullptr, nullptr, &startup,
                                            &info) != FALSE;
  if (!started) std::printf("CreateProcessAsUser: error %lu\n", GetLastError());
  CloseHandle(token);
  if (started) {
    CloseHandle(info.hThread);
    info.hThread = nullptr;
  }
  return started;
}

// Runs `exe args` as a standard user's program to its end; the exit code
// (-1: did not end, -2: did not start). Its output comes back in `output`.
int RunStandard(const std::string& exe, const std::string& args, DWORD timeoutMs,
                std::string* output = nullptr) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string file = std::string(temp) + "setup_test_output.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = output ? CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : nullptr;
  if (out == INVALID_HANDLE_VALUE) return -2;
  PROCESS_INFORMATION info = {};
  const bool started = StartStandard(exe, args, info, out);
  if (out) CloseHandle(out);
  if (!started) return -2;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 96);
  }
  CloseHandle(info.hProcess);
  if (output) {
    output->clear();
    HANDLE in = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    char buffer[4096];
    DWORD read = 0;
    while (in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read)
      output->append(buffer, read);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  }
  return int(code);
}

// An interactive run of setup, driven through its dialogs.
class InteractiveSetup {
 public:
  explicit InteractiveSetup(bool standard = false) {
    started_ = standard ? StartStandard(Env("ZAVTOR_SETUP_EXE"), "", info_)
                        : testing::StartProgram(Env("ZAVTOR_SETUP_EXE"), "", info_);
  }
  ~InteractiveSetup() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 95);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }

  // Waits for the retry note and gives the text it shows ("" when none came).
  std::string WaitForNote() { return WaitForDialog(1001); }

  // Waits for a dialog of setup titled "Setup" and gives the text of its
  // item `item` ("" when none came).
  std::string WaitForDialog(int item) {
    dialog_ = nullptr;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kDialogMs) {
      Pump();
      FindDialog find = {info_.dwProcessId, nullptr};
      EnumWindows(FindSetupDialog, reinterpret_cast<LPARAM>(&find));
      if (find.found) {
        dialog_ = find.found;
        char text[512] = {};
        GetDlgItemTextA(dialog_, item, text, sizeof text);
        if (text[0]) return text;
      }
      if (WaitForSingleObject(info_.hProcess, 50) == WAIT_OBJECT_0) return "";
    }
    return "";
  }

  HWND dialog() const { return dialog_; }

  // Presses "Retry" and waits for the note to go.
  bool Retry() { return Press(IDOK); }

  // Presses a button of the dialog and waits for the dialog to go.
  bool Press(int button) {
    if (!dialog_) return false;
    PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    const DWORD start = GetTickCount();
    while (IsWindow(dialog_) && IsWindowVisible(dialog_) && GetTickCount() - start < kDialogMs) {
      Pump();
      Sleep(50);
    }
    return !IsWindow(dialog_) || !IsWindowVisible(dialog_);
  }

  int Wait() {
    DWORD code = DWORD(-1);
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(info_.hProcess, 50) != WAIT_OBJECT_0) {
      Pump();
      if (GetTickCount() - start > kSetupMs) return -1;
    }
    GetExitCodeProcess(info_.hProcess, &code);
    return int(code);
  }

 private:
  PROCESS_INFORMATION info_ = {};
  bool started_ = false;
  HWND dialog_ = nullptr;
};

// The process behind the Manager's window, by its image path ("" when none).
std::string RunningManagerImage() {
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  if (!window) return "";
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  char image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (process) {
    QueryFullProcessImageNameA(process, 0, image, &size);
    CloseHandle(process);
  }
  return image;
}

bool CloseManager() {
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  if (!window) return true;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
  // Closing asks first; the test answers "Close completely" as a user does.
  CloseManagerCompletely(window);
  const bool ended = process && WaitForSingleObject(process, 15000) == WAIT_OBJECT_0;
  if (process && !ended) TerminateProcess(process, 97);
  if (process) CloseHandle(process);
  return ended;
}

// Whether the key's access list grants Everyone full access.
bool KeyOpenToEveryone() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyName, 0, READ_CONTROL | kSettingsKeyView,
                    &key) != ERROR_SUCCESS)
    return false;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool open = false;
  if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                      nullptr, &descriptor) == ERROR_SUCCESS &&
      list) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    for (DWORD i = 0; i < list->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* entry = nullptr;
      if (GetAce(list, i, reinterpret_cast<void**>(&entry)) &&
          entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && everyone &&
          EqualSid(&entry->SidStart, everyone) && (entry->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS)
        open = true;
    }
    if (everyone) FreeSid(everyone);
  }
  if (descriptor) LocalFree(descriptor);
  RegCloseKey(key);
  return open;
}

bool Unregister32() {
  return RunProgram(SystemFile("regsvr32.exe"), "/u /s \"" + WindowsFile("zavtor_com.dll") + "\"", 60000) == 0;
}

// ---------------------------------------------------------------------------

TEST(SetupFirstRun, InstallsBothComponentsAndTheManager) {
  ASSERT_FALSE(Exists(WindowsFile("zavtor_server.exe"))) << "the prefix is not fresh";
  ASSERT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_TRUE(Exists(WindowsFile("zavtor_com.dll")));
  EXPECT_TRUE(Exists(WindowsFile("zavtor_com64.dll")));
  EXPECT_TRUE(Exists(WindowsFile("zavtor_server.exe")));
  EXPECT_FALSE(Exists(WindowsFile("zavtor_server_newer.exe")));
  EXPECT_EQ(ProbeComponent(), kCurrentComponentVersion);
  EXPECT_TRUE(SamePath(Registered64(), WindowsFile("zavtor_com64.dll"))) << Registered64();
  EXPECT_TRUE(SamePath(ReadPathValue(kSettingsKeyName, kPathValueName), WindowsFile("zavtor_server.exe")));
  EXPECT_TRUE(SamePath(ReadPathValue(kInstalledKeyName, kInstalledServerValueName),
                       WindowsFile("zavtor_server.exe")));
  EXPECT_EQ(Version(WindowsFile("zavtor_server.exe")), Version(Env("ZAVTOR_SERVER_EXE")));
  EXPECT_EQ(RunningManagerImage(), "") << "the path-recording run must not stay";
}

// The second run leaves the equal Manager and the current component alone
// (their files keep an old stamp), and opens the key it now finds to all.
TEST(SetupSecondRun, LeavesWhatIsCurrentAloneAndOpensTheKey) {
  const std::string files[] = {WindowsFile("zavtor_com.dll"), WindowsFile("zavtor_com64.dll"),
                               WindowsFile("zavtor_server.exe")};
  for (const std::string& file : files) ASSERT_TRUE(SetWriteTime(file, OldTime())) << file;
  EXPECT_FALSE(KeyOpenToEveryone());
  ASSERT_EQ(RunSetupQuiet(), kExitOk);
  for (const std::string& file : files) EXPECT_TRUE(SameTime(WriteTime(file), OldTime())) << file;
  EXPECT_TRUE(KeyOpenToEveryone());
  EXPECT_FALSE(Exists(WindowsFile("zavtor_server_newer.exe")));
}

// An older Manager is replaced, but only once no Manager runs: unattended,
// setup then fails with its own code; interactively the retry note comes
// back until the Manager has gone.
TEST(SetupUpgrade, ReplacesAnOlderManagerOnlyWhileNoneRuns) {
  const std::string installed = WindowsFile("zavtor_server.exe");
  ASSERT_TRUE(CopyFileA(Env("ZAVTOR_OLD_PROGRAM_EXE").c_str(), installed.c_str(), FALSE));
  ASSERT_EQ(Version(installed), "0.9.0.0");
  StandIns manager(kServerWindowClass, 1);
  ASSERT_TRUE(manager.AllCreated());
  EXPECT_EQ(RunSetupQuiet(), kExitManagerRunning);
  EXPECT_EQ(Version(installed), "0.9.0.0");

  InteractiveSetup setup;
  ASSERT_TRUE(setup.started());
  EXPECT_EQ(setup.WaitForNote(), kManagerRunningMessage);
  ASSERT_TRUE(setup.Retry());
  EXPECT_EQ(setup.WaitForNote(), kManagerRunningMessage) << "the note must come back";
  EXPECT_EQ(Version(installed), "0.9.0.0");
  manager.Close();
  ASSERT_TRUE(setup.Retry());
  EXPECT_EQ(setup.Wait(), kExitOk);
  EXPECT_EQ(Version(installed), Version(Env("ZAVTOR_SERVER_EXE")));
  EXPECT_FALSE(Exists(WindowsFile("zavtor_server_newer.exe")));
}

TEST(SetupUpgrade, LeavesANewerManagerAlone) {
  const std::string installed = WindowsFile("zavtor_server.exe");
  ASSERT_TRUE(CopyFileA(Env("ZAVTOR_NEW_PROGRAM_EXE").c_str(), installed.c_str(), FALSE));
  ASSERT_EQ(Version(installed), "9.0.0.0");
  EXPECT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_EQ(Version(installed), "9.0.0.0");
  ASSERT_TRUE(CopyFileA(Env("ZAVTOR_SERVER_EXE").c_str(), installed.c_str(), FALSE));
}

// A Manager file without a version block counts as absent: the carried one
// goes to the Windows directory and records itself.
TEST(SetupUpgrade, AManagerWithoutVersionCountsAsAbsent) {
  const std::string installed = WindowsFile("zavtor_server.exe");
  ASSERT_TRUE(CopyFileA(SystemFile("hostname.exe").c_str(), installed.c_str(), FALSE));
  ASSERT_EQ(Version(installed), "none");
  EXPECT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_EQ(Version(installed), Version(Env("ZAVTOR_SERVER_EXE")));
  EXPECT_TRUE(SamePath(ReadPathValue(kSettingsKeyName, kPathValueName), installed));
}

// With the component gone, running client programs hold setup back: two
// give the "2 programs" note, one the single one, none lets setup go on.
TEST(SetupComponent, WaitsForRunningClientPrograms) {
  ASSERT_TRUE(Unregister32());
  ASSERT_EQ(ProbeComponent(), kNotCreated);
  StandIns clients(kClientWindowClass, 2);
  ASSERT_TRUE(clients.AllCreated());
  EXPECT_EQ(RunSetupQuiet(), kExitClientsRunning);
  EXPECT_EQ(ProbeComponent(), kNotCreated);

  InteractiveSetup setup;
  ASSERT_TRUE(setup.started());
  char two[256], one[256];
  ASSERT_TRUE(ClientsRunningMessage(2, two, sizeof two));
  ASSERT_TRUE(ClientsRunningMessage(1, one, sizeof one));
  EXPECT_EQ(setup.WaitForNote(), two);
  ASSERT_TRUE(setup.Retry());
  EXPECT_EQ(setup.WaitForNote(), two) << "the note must come back";
  clients.Close();
  ASSERT_TRUE(setup.Retry());
  EXPECT_EQ(setup.WaitForNote(), one);
  clients.Close();
  ASSERT_TRUE(setup.Retry());
  EXPECT_EQ(setup.Wait(), kExitOk);
  EXPECT_EQ(ProbeComponent(), kCurrentComponentVersion);
}

// Unattended failures end with the code of the step that failed, and change
// nothing they should not.
TEST(SetupQuiet, FailuresGiveTheirStepsExitCode) {
  EXPECT_EQ(RunProgram(Env("ZAVTOR_SETUP_EXE"), "/quiet /bogus"), kExitBadCommandLine);

  // The component file held open without sharing cannot be written.
  ASSERT_TRUE(Unregister32());
  {
    HANDLE held = CreateFileA(WindowsFile("zavtor_com.dll").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunSetupQuiet(), kExitComponentExtract);
    CloseHandle(held);
  }
  EXPECT_EQ(ProbeComponent(), kNotCreated) << "nothing may be registered";
  ASSERT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_EQ(ProbeComponent(), kCurrentComponentVersion);

  // An older Manager held open cannot be replaced.
  const std::string installed = WindowsFile("zavtor_server.exe");
  ASSERT_TRUE(CopyFileA(Env("ZAVTOR_OLD_PROGRAM_EXE").c_str(), installed.c_str(), FALSE));
  {
    HANDLE held = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunSetupQuiet(), kExitManagerCopy);
    CloseHandle(held);
  }
  EXPECT_EQ(Version(installed), "0.9.0.0");
  EXPECT_FALSE(Exists(WindowsFile("zavtor_server_newer.exe")));
  ASSERT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_EQ(Version(installed), Version(Env("ZAVTOR_SERVER_EXE")));
}

// The rights check asks the system about the token: a token whose
// Administrators group is deny-only is not an administrator.
TEST(SetupRights, ADenyOnlyAdministratorsGroupIsNoAdministrator) {
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                       0, 0, 0, 0, 0, 0, &administrators));
  SID_AND_ATTRIBUTES disable = {administrators, 0};
  HANDLE filtered = nullptr;
  ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered))
      << GetLastError();
  HANDLE asked = nullptr;  // the system asks an impersonation token
  ASSERT_TRUE(DuplicateToken(filtered, SecurityIdentification, &asked)) << GetLastError();
  EXPECT_FALSE(IsAdministrator(asked));
  HANDLE whole = nullptr;
  ASSERT_TRUE(DuplicateToken(own, SecurityIdentification, &whole));
  EXPECT_EQ(IsAdministrator(whole), IsAdministrator());
  CloseHandle(whole);
  std::printf("this test process %s an administrator\n", IsAdministrator() ? "is" : "is not");
  CloseHandle(asked);
  CloseHandle(filtered);
  FreeSid(administrators);
  CloseHandle(own);
}

// Where Windows could not elevate setup, a standard user meets the login
// dialog, prefilled with "Administrator"; an empty name is refused with a
// warning and the dialog stays; "Cancel" ends setup with its code.
// Unattended, setup ends at once with the same code.
TEST(SetupRights, WithoutRightsTheLoginDialogIsTheFallback) {
  const std::string path = ReadPathValue(kSettingsKeyName, kPathValueName);
  ASSERT_EQ(RunStandard(Env("ZAVTOR_SETUP_EXE"), "/quiet", kSetupMs), kExitNotAdministrator);
  InteractiveSetup setup(true);
  ASSERT_TRUE(setup.started());
  EXPECT_EQ(setup.WaitForDialog(1002), "Administrator");
  HWND login = setup.dialog();
  ASSERT_NE(login, nullptr);
  char password[64] = {'x'};
  GetDlgItemTextA(login, 1003, password, sizeof password);
  EXPECT_STREQ(password, "");
  SetDlgItemTextA(login, 1002, "");
  PostMessageA(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  HWND warning = nullptr;
  for (DWORD start = GetTickCount(); !warning && GetTickCount() - start < kDialogMs; Sleep(50)) {
    Pump();
    warning = FindWindowA(nullptr, "warning");
  }
  ASSERT_NE(warning, nullptr) << "an empty user name must be refused";
  PostMessageA(warning, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  for (DWORD start = GetTickCount(); IsWindow(warning) && GetTickCount() - start < kDialogMs;)
    Sleep(50);
  EXPECT_FALSE(IsWindow(warning)) << "the warning must close";
  EXPECT_TRUE(IsWindow(login)) << "the dialog stays";
  ASSERT_TRUE(setup.Press(IDCANCEL));
  // Setup then tells which step failed (the message box's text is item
  // 0xFFFF) before it ends with that step's code.
  const std::string told = setup.WaitForDialog(0xFFFF);
  EXPECT_NE(told.find(ExitCodeText(kExitNotAdministrator)), std::string::npos) << told;
  EXPECT_NE(told.find("exit code 2"), std::string::npos) << told;
  ASSERT_TRUE(setup.Press(IDOK));
  EXPECT_EQ(setup.Wait(), kExitNotAdministrator);
  EXPECT_EQ(ReadPathValue(kSettingsKeyName, kPathValueName), path);
}

// After setup, a script client started as a standard process creates the
// component, which starts the installed Manager through "path"; a "path"
// that someone pointed at another copy starts nothing.
TEST(SetupClients, AScriptClientStartsTheInstalledManager) {
  ASSERT_TRUE(CloseManager());
  const std::string installed = WindowsFile("zavtor_server.exe");
  const struct {
    const char* host;
    std::string exe;
    std::string args;
  } clients[] = {
      {"cscript (32-bit)", SystemFile("cscript.exe"), "//nologo \"" + Env("ZAVTOR_START_VBS") + "\""},
      {"script host (64-bit)", Env("ZAVTOR_SCRIPT_HOST64_EXE"),
       "JScript \"" + Env("ZAVTOR_START_JS") + "\""},
  };
  for (const auto& client : clients) {
    std::string output;
    EXPECT_EQ(RunStandard(client.exe, client.args, 60000, &output), 0) << client.host << output;
    EXPECT_NE(output.find("component created"), std::string::npos) << client.host << output;
    EXPECT_TRUE(SamePath(RunningManagerImage(), installed)) << client.host << ": " << RunningManagerImage();
    EXPECT_TRUE(CloseManager()) << client.host;
  }

  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string planted = std::string(temp) + "planted_server.exe";
  ASSERT_TRUE(CopyFileA(Env("ZAVTOR_SERVER_EXE").c_str(), planted.c_str(), FALSE));
  ASSERT_EQ(testing::SetSettingsValue(kSettingsKeyName, kPathValueName, REG_SZ, planted.c_str(),
                                      DWORD(planted.size() + 1)),
            ERROR_SUCCESS);
  RunStandard(clients[0].exe, clients[0].args, 60000);
  EXPECT_EQ(RunningManagerImage(), "") << "a planted path must start nothing";
  CloseManager();
  // The next setup run puts "path" back.
  ASSERT_EQ(RunSetupQuiet(), kExitOk);
  EXPECT_TRUE(SamePath(ReadPathValue(kSettingsKeyName, kPathValueName), installed));
  DeleteFileA(planted.c_str());
}

}  // namespace
}  // namespace zavtor::setup

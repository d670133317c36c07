// Setup's steps in order. Each returns kExitOk or the exit code of the step
// that failed; the first failure ends the run.
#include "setup/setup_install.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>

#include "common/settings_key.h"
#include "setup/resource_ids.h"
#include "setup/setup_system.h"
#include "zavtor_dual_com.h"

namespace zavtor::setup {

namespace {

constexpr char kComponentFile[] = "zavtor_com.dll";
// The 64-bit component lives next to the 32-bit one under its own name, so
// neither file replaces the other; each bitness registers its own file.
constexpr char kComponent64File[] = "zavtor_com64.dll";
constexpr char kServerFile[] = "zavtor_server.exe";
constexpr char kCarriedServerFile[] = "zavtor_server_newer.exe";
constexpr DWORD kRegistrationMs = 60000;
constexpr DWORD kPathRecordingMs = 30000;
constexpr DWORD kPathSize = MAX_PATH;

struct Context {
  HINSTANCE instance;
  bool quiet;
  char windows[kPathSize];  // the Windows directory
};

// ---- dialogs ----

INT_PTR CALLBACK RetryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_RETRY_TEXT, reinterpret_cast<const char*>(lParam));
      SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 1);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

void ShowRetry(const Context& context, const char* message) {
  DialogBoxParamA(context.instance, MAKEINTRESOURCEA(IDD_RETRY), nullptr, RetryProc,
                  reinterpret_cast<LPARAM>(message));
}

INT_PTR CALLBACK LoginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_LOGIN_USER, "Administrator");
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
      } else if (LOWORD(wParam) == IDOK) {
        char user[256] = {}, password[256] = {};
        GetDlgItemTextA(dialog, IDC_LOGIN_USER, user, sizeof user);
        GetDlgItemTextA(dialog, IDC_LOGIN_PASSWORD, password, sizeof password);
        if (user[0] == '\0') {
          MessageBoxA(dialog, "User Name can not be empty", "warning", MB_OK | MB_ICONWARNING);
        } else if (RunAsUser(user, password, nullptr) != 0) {
          MessageBoxA(dialog, "Wrong user name or password!", "error", MB_OK | MB_ICONERROR);
        } else {
          EndDialog(dialog, 1);
        }
        SecureZeroMemory(password, sizeof password);
      }
      return TRUE;
  }
  return FALSE;
}

// ---- rights ----

int CheckRights(const Context& context) {
  if (IsAdministrator()) return kExitOk;
  if (context.quiet) return kExitNotAdministrator;
  // The manifest asks Windows to elevate setup; this is the fallback where
  // it could not. A copy started under another account does the work.
  const INT_PTR result =
      DialogBoxParamA(context.instance, MAKEINTRESOURCEA(IDD_LOGIN), nullptr, LoginProc, 0);
  return result == 1 ? -1 : kExitNotAdministrator;  // -1: handed over
}

// ---- the component ----

// Asks the installed component for its version, in process.
bool ProbeComponent(int32_t& version) {
  bool created = false;
  if (FAILED(CoInitialize(nullptr))) return false;
  IZavtorVersion* probe = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ZavtorVersion, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IZavtorVersion, reinterpret_cast<void**>(&probe))) &&
      probe) {
    int reported = 0;
    created = true;
    version = probe->GetVersion(&reported) == S_OK ? reported : 0;
    probe->Release();
  }
  CoUninitialize();
  return created;
}

// Waits, with the retry note, until no client program runs.
int WaitForClientsToEnd(const Context& context) {
  for (;;) {
    const int count = CountClientPrograms();
    if (count == 0) return kExitOk;
    if (context.quiet) return kExitClientsRunning;
    char message[256];
    if (ClientsRunningMessage(count, message, sizeof message)) ShowRetry(context, message);
  }
}

bool SystemProgram(const char* name, char* out, size_t outSize) {
  char system[kPathSize] = {};
  const UINT length = GetSystemDirectoryA(system, kPathSize);
  return length > 0 && length < kPathSize && JoinPath(system, name, out, outSize);
}

// Extracts one component file and registers it with the registration tool
// of its bitness, by full path (so no other file of that name is found).
bool InstallComponentFile(const Context& context, int resource, const char* fileName,
                          bool sixtyFourBit, int& failure) {
  char target[kPathSize];
  if (!JoinPath(context.windows, fileName, target, sizeof target) ||
      !ExtractResource(context.instance, SETUP_COM_TYPE, resource, target)) {
    failure = sixtyFourBit ? kExitComponent64 : kExitComponentExtract;
    return false;
  }
  char tool[kPathSize];
  char line[1024];
  DWORD exitCode = 1;
  failure = sixtyFourBit ? kExitComponent64 : kExitComponentRegister;
  if (!SystemProgram("regsvr32.exe", tool, sizeof tool)) return false;
  const int written = std::snprintf(line, sizeof line, "\"%s\" /s \"%s\"", tool, target);
  if (written <= 0 || size_t(written) >= sizeof line) return false;
  return RunAndWait(line, kRegistrationMs, exitCode, sixtyFourBit) && exitCode == 0;
}

// Whether the 64-bit registration names an existing file.
bool Component64Registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    "Software\\Classes\\CLSID\\{3FB31F45-A340-4991-9480-BB61228FBF38}\\InprocServer32",
                    0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  char path[kPathSize + 1] = {};
  DWORD size = kPathSize;
  DWORD type = 0;
  const bool read = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path),
                                     &size) == ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  if (!read) return false;
  void* redirection = nullptr;
  const bool redirected = Wow64DisableWow64FsRedirection(&redirection);
  const bool exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (redirected) Wow64RevertWow64FsRedirection(redirection);
  return exists;
}

int InstallComponents(const Context& context) {
  int32_t version = 0;
  const bool probed = ProbeComponent(version);  // before `version` is read
  const bool needed = ComponentNeedsInstall(probed, version);
  const bool needed64 = RunsOn64BitWindows() && (needed || !Component64Registered());
  if (!needed && !needed64) return kExitOk;
  const int waited = WaitForClientsToEnd(context);
  if (waited != kExitOk) return waited;
  int failure = kExitOk;
  if (needed && !InstallComponentFile(context, IDR_COMPONENT, kComponentFile, false, failure))
    return failure;
  if (needed64 && !InstallComponentFile(context, IDR_COMPONENT_64, kComponent64File, true, failure))
    return failure;
  return kExitOk;
}

// ---- the Manager ----

bool ReadStringValue(const char* keyName, const char* valueName, char* out, DWORD outSize) {
  out[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE | kSettingsKeyView, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD size = outSize;
  // RegGetValue terminates the text, and fails on one that does not fit.
  const bool read = RegGetValueA(key, nullptr, valueName, RRF_RT_REG_SZ, nullptr, out, &size) ==
                    ERROR_SUCCESS;
  RegCloseKey(key);
  if (!read) out[0] = '\0';
  return read && out[0] != '\0';
}

bool WriteStringValue(const char* keyName, const char* valueName, const char* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0,
                      KEY_SET_VALUE | kSettingsKeyView, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 DWORD(std::strlen(value) + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Where the installed Manager is: the location setup recorded under its own
// key, which only administrators may write; without one, "path" (as a
// Manager recorded it before setup first opened the key to all users).
bool InstalledManager(char* path, FileVersion& version) {
  if (!ReadStringValue(kInstalledKeyName, kInstalledServerValueName, path, kPathSize) &&
      !ReadStringValue(kSettingsKeyName, kPathValueName, path, kPathSize))
    return false;
  return ReadFileVersion(path, version);
}

// Copies the carried Manager into the Windows directory and lets it record
// its own location, which must then be that copy.
int FirstInstall(const Context& context, const char* carried, char* installed) {
  if (!JoinPath(context.windows, kServerFile, installed, kPathSize) ||
      !CopyFileA(carried, installed, FALSE))
    return kExitManagerCopy;
  char line[kPathSize + 2];
  std::snprintf(line, sizeof line, "\"%s\"", installed);
  DWORD exitCode = 1;
  char recorded[kPathSize];
  if (!RunAndWait(line, kPathRecordingMs, exitCode) ||
      !ReadStringValue(kSettingsKeyName, kPathValueName, recorded, kPathSize) ||
      lstrcmpiA(recorded, installed) != 0)
    return kExitManagerRecord;
  return kExitOk;
}

int Upgrade(const Context& context, const char* carried, const char* installed) {
  while (ManagerIsRunning()) {
    if (context.quiet) return kExitManagerRunning;
    ShowRetry(context, kManagerRunningMessage);
  }
  return CopyFileA(carried, installed, FALSE) ? kExitOk : kExitManagerCopy;
}

int PlaceManager(const Context& context, const char* carried) {
  FileVersion carriedVersion;
  if (!ReadFileVersion(carried, carriedVersion)) return kExitManagerExtract;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyName, 0, nullptr, 0,
                      KEY_ALL_ACCESS | kSettingsKeyView, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return kExitSettingsKey;
  RegCloseKey(key);
  char installed[kPathSize] = {};
  FileVersion installedVersion;
  const bool known = InstalledManager(installed, installedVersion);
  int result = kExitOk;
  switch (PlanManager(carriedVersion, known ? &installedVersion : nullptr)) {
    case ManagerPlan::kFirstInstall:
      result = FirstInstall(context, carried, installed);
      break;
    case ManagerPlan::kUpgrade:
      result = Upgrade(context, carried, installed);
      break;
    case ManagerPlan::kLeave:
      break;
  }
  if (result != kExitOk) return result;
  // Clients start only the Manager recorded here; "path" is put back to it
  // in case someone changed it since.
  if (!WriteStringValue(kInstalledKeyName, kInstalledServerValueName, installed) ||
      !WriteStringValue(kSettingsKeyName, kPathValueName, installed))
    return kExitInstalledRecord;
  return kExitOk;
}

int InstallManager(const Context& context) {
  char carried[kPathSize];
  if (!JoinPath(context.windows, kCarriedServerFile, carried, sizeof carried)) return kExitManagerExtract;
  if (!ExtractResource(context.instance, SETUP_SERVER_TYPE, IDR_SERVER, carried)) {
    DeleteFileA(carried);
    return kExitManagerExtract;
  }
  const int result = PlaceManager(context, carried);
  DeleteFileA(carried);
  return result;
}

int Install(const Context& context) {
  const int rights = CheckRights(context);
  if (rights != kExitOk) return rights;
  if (!OpenKeyToEveryone(HKEY_LOCAL_MACHINE, kSettingsKeyName, true)) return kExitKeyAccess;
  const int component = InstallComponents(context);
  if (component != kExitOk) return component;
  return InstallManager(context);
}

}  // namespace

int RunSetup(HINSTANCE instance, const Options& options) {
  Context context = {instance, options.quiet, {}};
  const UINT length = GetWindowsDirectoryA(context.windows, kPathSize);
  int result = length > 0 && length < kPathSize ? Install(context) : kExitManagerExtract;
  if (result == -1) return kExitOk;  // another copy, under the administrator's account, installs
  if (result != kExitOk && !options.quiet) {
    char text[512];
    std::snprintf(text, sizeof text, "%s\n\nSetup ended with exit code %d.", ExitCodeText(result),
                  result);
    MessageBoxA(nullptr, text, "Setup", MB_OK | MB_ICONERROR);
  }
  return result;
}

}  // namespace zavtor::setup

// The Win32 side of setup's steps. Each function owns what it opens and
// releases it on every path.
#include "setup/setup_system.h"

#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/settings_key.h"
#include "common/shared_names.h"

namespace zavtor::setup {

namespace {

// Ties the view OpenKeyToEveryone opens to the 32-bit registry view, so a different
// kSettingsKeyView stops the build instead of opening the other view.
static_assert(kSettingsKeyView == KEY_WOW64_32KEY, "the shared view is the 32-bit one");

// Owns one kernel handle and closes it when destroyed, unless it is null or INVALID_HANDLE_VALUE,
// the two "no handle" forms. Copying is deleted so that a handle is closed only once.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Converts an ANSI text into `out` (at most `count` wide characters).
bool Widen(const char* text, wchar_t* out, int count) {
  // A length of -1 converts the terminator too. The call returns 0 when out is too small, so a
  // text that does not fit is refused rather than cut.
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, count) > 0;
}

// `counter` is the address of CountClientPrograms' int. Returning TRUE keeps EnumWindows going
// over every top-level window.
BOOL CALLBACK CountClientWindow(HWND window, LPARAM counter) {
  char name[256] = {};
  if (GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, kClientWindowClass) == 0)
    ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

}  // namespace

// Builds the BUILTIN Administrators SID and asks CheckTokenMembership. The SID is freed whether or
// not the query worked, and a failed query counts as not an administrator.
bool IsAdministrator(HANDLE token) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                0, 0, 0, 0, 0, &administrators))
    return false;
  BOOL member = FALSE;
  const bool asked = CheckTokenMembership(token, administrators, &member) != FALSE;
  FreeSid(administrators);
  return asked && member;
}

// Looks up CreateProcessWithLogonW at run time and starts this program's own quoted path plus
// extraArguments as the given user. Result stays 5 unless the process starts. It does not wait:
// both returned handles are closed at once.
int RunAsUser(const char* user, const char* password, const char* extraArguments) {
  typedef BOOL(WINAPI * LogonProc)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, LPWSTR, DWORD,
                                   LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  HMODULE advapi = LoadLibraryA("Advapi32.dll");
  if (!advapi) return 5;
  auto logon = reinterpret_cast<LogonProc>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "CreateProcessWithLogonW")));
  char computer[256] = {};
  DWORD computerSize = sizeof computer;
  char self[MAX_PATH] = {};
  char line[1024] = {};
  const DWORD selfLength = GetModuleFileNameA(nullptr, self, MAX_PATH);
  int written = -1;
  // A length of MAX_PATH means the path was cut, so written stays -1 and no logon is tried.
  if (selfLength > 0 && selfLength < MAX_PATH) {
    // Quoted, so a folder with a blank cannot start another program.
    written = extraArguments && *extraArguments
                  ? std::snprintf(line, sizeof line, "\"%s\" %s", self, extraArguments)
                  : std::snprintf(line, sizeof line, "\"%s\"", self);
  }
  wchar_t wideUser[256], widePassword[256], wideComputer[256], wideLine[1024];
  int result = 5;
  // If any step fails (no entry point, line too long, no computer name, or a text that does not
  // fit its wide buffer), result keeps 5.
  if (logon && written > 0 && size_t(written) < sizeof line &&
      GetComputerNameA(computer, &computerSize) && Widen(user, wideUser, 256) &&
      Widen(password, widePassword, 256) && Widen(computer, wideComputer, 256) &&
      Widen(line, wideLine, 1024)) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (logon(wideUser, wideComputer, widePassword, LOGON_WITH_PROFILE, nullptr, wideLine,
              CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      result = 0;
    }
  }
  // The wide password copy is wiped whatever the outcome, before the library is released.
  SecureZeroMemory(widePassword, sizeof widePassword);
  FreeLibrary(advapi);
  return result;
}

// Opens with only WRITE_DAC. Because SetEntriesInAclA is given no old list, the new list holds
// just the Everyone entry, and every other entry of the key's list is dropped. The descriptor
// lives on the stack and points at `list`, which must stay allocated until RegSetKeySecurity has
// run.
bool OpenKeyToEveryone(HKEY root, const char* subKey, bool fullAccess) {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(root, subKey, 0, WRITE_DAC | kSettingsKeyView, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return true;  // created later, opened on the next run
  if (opened != ERROR_SUCCESS) return false;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  PACL list = nullptr;
  bool ok = false;
  if (AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    EXPLICIT_ACCESSA entry = {};
    entry.grfAccessPermissions = fullAccess ? KEY_ALL_ACCESS : KEY_READ;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPSTR>(everyone);
    SECURITY_DESCRIPTOR descriptor;
    ok = SetEntriesInAclA(1, &entry, nullptr, &list) == ERROR_SUCCESS &&
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
         RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
  }
  // Runs after any failed step; the key is closed on every path past a successful open.
  if (list) LocalFree(list);
  if (everyone) FreeSid(everyone);
  RegCloseKey(key);
  return ok;
}

// Only the US English variant of the resource is looked up. The locked data belongs to the module
// and is not freed. CREATE_ALWAYS truncates an existing target. The flush happens before Handle's
// destructor closes the file.
bool ExtractResource(HMODULE module, const char* type, int id, const char* target) {
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  // An empty resource fails before any file is created.
  if (!data || size == 0) return false;
  Handle file(CreateFileA(target, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), data, size, &written, nullptr) && written == size &&
         FlushFileBuffers(file.get());
}

bool ReadFileVersion(const char* path, FileVersion& version) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  // Uses nothrow, so an allocation failure returns false instead of throwing.
  char* block = new (std::nothrow) char[size];
  if (!block) return false;
  bool ok = false;
  if (GetFileVersionInfoA(path, 0, size, block)) {
    char* text = nullptr;
    UINT length = 0;
    // The value's length counts its terminator; a text without one within
    // the block is not read.
    if (VerQueryValueA(block, "\\StringFileInfo\\040904B0\\FileVersion",
                       reinterpret_cast<void**>(&text), &length) &&
        text && length > 0 && length < 256 && text >= block && text + length <= block + size) {
      // The copy is zero-filled and length is below 256, so its last byte stays zero and
      // ParseFileVersion always gets a terminated text.
      char copy[256] = {};
      std::memcpy(copy, text, length);
      ok = ParseFileVersion(copy, version);
    }
  }
  delete[] block;
  return ok;
}

int CountClientPrograms() {
  int count = 0;
  EnumWindows(CountClientWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

// Only the presence of a window of the server class is checked, not which process owns it.
bool ManagerIsRunning() { return FindWindowA(kServerWindowClass, nullptr) != nullptr; }

bool RunAndWait(const char* commandLine, DWORD timeoutMs, DWORD& exitCode,
                bool disableWow64Redirection) {
  // CreateProcessA may write into its command-line buffer, so the text is copied, and lines of
  // 1024 characters or more are refused.
  char line[1024] = {};
  if (std::strlen(commandLine) >= sizeof line) return false;
  std::strcpy(line, commandLine);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // A 32-bit program sees the 32-bit system folder in place of the real one;
  // the 64-bit registration tool lies behind that redirection.
  void* redirection = nullptr;
  const bool redirected = disableWow64Redirection && Wow64DisableWow64FsRedirection(&redirection);
  if (disableWow64Redirection && !redirected) return false;
  const BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &process);
  // Redirection is restored right after the start, so later file access on this thread sees the
  // usual folders again.
  if (redirected) Wow64RevertWow64FsRedirection(redirection);
  if (!started) return false;
  CloseHandle(process.hThread);
  // exitCode is written only when the wait ended in time.
  const bool ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return ended;
}

bool RunsOn64BitWindows() {
  BOOL wow64 = FALSE;
  // A failed IsWow64Process call counts as false, as does a 64-bit build of this code.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace zavtor::setup

/*
 * Drives a real Manager process from outside for the system tests. ManagerRun owns the Manager's
 * process handle, whether it started the Manager, adopted one already running, or ended it by its
 * close dialog or by kill. The settings maps, the device list block and the mailbox count are read
 * directly, without asking the Manager. RemoteList reads the Manager's list views by placing an
 * LVITEMA and its text buffer in the Manager's memory. ClientStatus and DeviceRowCount find the
 * Manager window by class on each call, so they expect exactly one Manager running.
 */
#include "tests/support/manager_session.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>

#include "common/settings_key.h"
#include "server/settings/device_settings.h"
#include "common/shared_blocks.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_view.h"
#include "tools/demo_client/manager_close.h"

namespace zavtor::testing {

// Forward slashes become backslashes, so "C:/out/server.exe" becomes "C:\out\server.exe"; an unset
// variable gives "".
std::string ProgramPath(const char* variable) {
  const char* value = std::getenv(variable);
  std::string path = value ? value : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool SetMap(const char* value, const std::vector<MapEntry>& entries) {
  const std::vector<uint8_t> data = EncodeMap(entries);
  // An empty encoding deletes the value, and an already missing value also counts as success, so
  // clearing twice succeeds.
  if (data.empty()) {
    const LONG result = DeleteSettingsValue(kSettingsKey, value);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
  }
  return SetSettingsValue(kSettingsKey, value, REG_BINARY, data.data(), DWORD(data.size())) ==
         ERROR_SUCCESS;
}

std::vector<MapEntry> SavedMap(const char* value) {
  // Room for 256 entries; a larger stored value makes RegGetValueA fail, and the result is then an
  // empty list. On success, size holds the bytes actually read, and DecodeMap uses that.
  std::vector<uint8_t> data(256 * kMapEntrySize);
  DWORD size = DWORD(data.size());
  if (GetSettingsValue(kSettingsKey, value, RRF_RT_REG_BINARY, data.data(), &size) != ERROR_SUCCESS)
    return {};
  return DecodeMap(data.data(), size);
}

int32_t Remembered(const std::string& name) {
  // The first entry whose name matches wins.
  for (const MapEntry& entry : SavedMap(kClientMapValue))
    if (name == entry.name) return entry.deviceNumber;
  return -99;
}

std::vector<DeviceListEntry> DeviceList() {
  std::vector<DeviceListEntry> entries;
  DeviceListRecord list = {};
  if (!DeviceListBlock::read(list)) return entries;
  // The stored count is capped at kDeviceListMaxEntries, so a spoilt count cannot read past the
  // entries array.
  for (uint32_t i = 0; i < list.count && i < uint32_t(kDeviceListMaxEntries); ++i)
    entries.push_back(list.entries[i]);
  return entries;
}

bool Served(int32_t number) {
  for (const DeviceListEntry& entry : DeviceList())
    if (entry.deviceNumber == number && entry.deviceWindow != 0) return true;
  return false;
}

int32_t MailboxEntryCount() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kMailboxBlockName);
  if (!mapping) return -1;
  int32_t count = -1;
  // Only the leading int32, the stored count, is mapped and read, without taking the mailbox lock;
  // the volatile read takes it straight from the shared view.
  if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof count)) {
    count = *static_cast<const volatile int32_t*>(view);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return count;
}

bool ManagerRun::Start() {
  // The manual-reset event exists before the launch, so a ready signal cannot be missed.
  // ResetEvent clears a state left set if the event already existed.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
  if (!ready) return false;
  ResetEvent(ready);
  bool ok = StartProgram(ProgramPath("ZAVTOR_SERVER_EXE"), kRegisterAndRunToken, info_);
  // On a time-out, info_ still holds the started process, which Close in the destructor later
  // ends.
  ok = ok && WaitForSingleObject(ready, kManagerStartMs) == WAIT_OBJECT_0;
  CloseHandle(ready);
  return ok;
}

bool ManagerRun::Adopt(DWORD timeoutMs) {
  HWND window = nullptr;
  // The first window of the Manager class is taken, and its owning process is opened. The rights
  // cover waiting, termination and RemoteList's memory access.
  if (!Eventually([&] { return (window = FindWindowA(kServerWindowClass, nullptr)) != nullptr; },
                  timeoutMs))
    return false;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  info_.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION |
                                   PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                               FALSE, id);
  info_.dwProcessId = id;
  return info_.hProcess != nullptr;
}

void ManagerRun::Kill() {
  if (!info_.hProcess) return;
  // Waiting after TerminateProcess makes the process gone before info_ is cleared.
  TerminateProcess(info_.hProcess, 95);
  WaitForSingleObject(info_.hProcess, kManagerCloseMs);
  CloseHandle(info_.hProcess);
  info_ = {};
}

int ManagerRun::Close() {
  if (!info_.hProcess) return -2;
  // Closing asks first; the test answers "Close completely" as a user does.
  HWND window = FindWindowA(kServerWindowClass, nullptr);
  if (window) CloseManagerCompletely(window);
  // It stays -1 when the process had to be terminated, so exit code 97 is never reported.
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(info_.hProcess, kManagerCloseMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info_.hProcess, &code);
  } else {
    TerminateProcess(info_.hProcess, 97);
    WaitForSingleObject(info_.hProcess, kManagerCloseMs);
  }
  CloseHandle(info_.hProcess);
  info_ = {};
  return int(code);
}

bool ManagerRun::Running() const {
  // A zero-time wait that times out means the process is still alive.
  return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

namespace {
constexpr SIZE_T kRemoteSize = 4096;
}

RemoteList::RemoteList(HWND list, DWORD processId)
    : list_(list),
      process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                           processId)) {
  // If OpenProcess or VirtualAllocEx fails, memory_ stays null and ok() reports false.
  if (process_)
    memory_ = VirtualAllocEx(process_, nullptr, kRemoteSize, MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE);
}

RemoteList::~RemoteList() {
  if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
  if (process_) CloseHandle(process_);
}

int RemoteList::Count() const {
  DWORD_PTR count = 0;
  // The 5-second limit keeps a hung Manager from blocking the test; failure gives -1.
  if (!SendMessageTimeoutA(list_, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) return -1;
  return int(count);
}

std::string RemoteList::Text(int index, int column) {
  auto* remote = static_cast<char*>(memory_);
  LVITEMA item = {};
  item.iSubItem = column;
  // Layout of the kRemoteSize block: the LVITEMA first, then the text buffer. The zeroed local
  // text is written there too, so a failed request reads back "".
  item.pszText = remote + sizeof(LVITEMA);
  item.cchTextMax = 256;
  char text[257] = {};
  if (!WriteProcessMemory(process_, remote, &item, sizeof item, nullptr) ||
      !WriteProcessMemory(process_, remote + sizeof(LVITEMA), text, sizeof text, nullptr))
    return "<no access>";
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(list_, LVM_GETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(remote),
                      SMTO_NORMAL, 5000, &ignored);
  // Only 256 bytes are read back, so text[256] stays 0 and the string always ends.
  ReadProcessMemory(process_, remote + sizeof(LVITEMA), text, 256, nullptr);
  return text;
}

int RemoteList::Find(const std::string& text) {
  const int count = Count();
  for (int i = 0; i < count; ++i)
    if (Text(i, 0) == text) return i;
  return -1;
}

void RemoteList::Click(int index) {
  HWND header = FindWindowExA(list_, nullptr, WC_HEADERA, nullptr);
  RECT bar = {};
  if (header) GetWindowRect(header, &bar);
  const int rowHeight = 14;  // small fonts; the middle of the row is aimed at
  // Client coordinates: x 30, y the header height plus the rows above plus half a row. With a
  // 20-pixel header and index 2, y = 20 + 28 + 7 = 55.
  const LPARAM at = MAKELPARAM(30, (bar.bottom - bar.top) + index * rowHeight + rowHeight / 2);
  // Posted, not sent, so the call returns before the list has handled the click.
  PostMessageA(list_, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(list_, WM_LBUTTONUP, 0, at);
}

std::string ClientStatus(DWORD managerId, const std::string& name) {
  // The Manager window's child with id 1 is read; the status is column 1 of the matching row.
  RemoteList clients(GetDlgItem(FindWindowA(kServerWindowClass, nullptr), 1), managerId);
  if (!clients.ok()) return "<no list>";
  const int row = clients.Find(name);
  return row < 0 ? "<no row>" : clients.Text(row, 1);
}

int DeviceRowCount(DWORD managerId) {
  RemoteList devices(GetDlgItem(FindWindowA(kServerWindowClass, nullptr), 0), managerId);
  return devices.ok() ? devices.Count() : -1;
}

namespace {

struct WindowCount {
  DWORD processId;
  int count;
};

// Returns TRUE so enumeration goes on over every top-level window.
BOOL CALLBACK CountWindow(HWND window, LPARAM param) {
  auto* counting = reinterpret_cast<WindowCount*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == counting->processId) ++counting->count;
  return TRUE;
}

}  // namespace

// The system's list of every process's handles (information class 16),
// counted for one process: Wine answers GetProcessHandleCount with 0.
struct SystemHandleEntry {
  // One record of the class-16 list; only ownerProcessId is read.
  ULONG ownerProcessId;
  BYTE objectType;
  BYTE flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};
struct SystemHandleList {
  ULONG count;
  // The array runs on past its declared size; count tells how many records follow.
  SystemHandleEntry entries[1];
};

int SystemHandleCount(DWORD processId) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto query = ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(
                           GetProcAddress(ntdll, "NtQuerySystemInformation")))
                     : nullptr;
  if (!query) return -1;
  // Starts at 64 KiB. After each failure the buffer grows to twice its size, or to needed plus
  // 4096 if that is larger, for up to 8 tries.
  std::vector<uint8_t> buffer(1 << 16);
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    const LONG status = query(16, buffer.data(), ULONG(buffer.size()), &needed);
    if (status == 0) {
      const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
      int count = 0;
      for (ULONG i = 0; i < list->count; ++i)
        if (list->entries[i].ownerProcessId == processId) ++count;
      return count;
    }
    buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 4096));
  }
  return -1;
}

ProcessCounts CountsOf(HANDLE process, DWORD processId) {
  ProcessCounts counts;
  DWORD handles = 0;
  // A count of 0 or a failed call falls back to the system-wide handle list.
  if (process && GetProcessHandleCount(process, &handles) && handles > 0) counts.handles = int(handles);
  else counts.handles = SystemHandleCount(processId);
  // The snapshot covers threads of all processes; threads stays -1 if it cannot be taken.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    counts.threads = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
      if (entry.th32OwnerProcessID == processId) ++counts.threads;
    CloseHandle(snapshot);
  }
  WindowCount windows = {processId, 0};
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
  counts.windows = windows.count;
  return counts;
}

}  // namespace zavtor::testing

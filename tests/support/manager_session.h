// What the whole-system tests need around a real Manager: its start and end
// (through its close dialog, or killed), its lists read from outside, the
// settings maps, the device list and mailbox blocks as a client sees them,
// and the Manager's process counts (threads, handles, windows).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/shared_names.h"
#include "server/settings/settings_maps.h"

namespace zavtor::testing {

constexpr DWORD kManagerStartMs = 20000;
constexpr DWORD kManagerCloseMs = 15000;
constexpr DWORD kPollMs = 100;
constexpr DWORD kEventuallyMs = 20000;

// A path from the environment, with Windows separators; empty when unset.
std::string ProgramPath(const char* variable);

// Polls `test` until it holds or `timeoutMs` of wall time have passed.
template <typename Test>
bool Eventually(Test test, DWORD timeoutMs = kEventuallyMs) {
  const DWORD start = GetTickCount();
  while (!test()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

// devmap / climap in the settings key; an empty list deletes the value.
bool SetMap(const char* value, const std::vector<MapEntry>& entries);
std::vector<MapEntry> SavedMap(const char* value);
// The number climap remembers for `name`; -99 when it has none.
int32_t Remembered(const std::string& name);

// The device list block as a client reads it (empty when unreadable).
std::vector<DeviceListEntry> DeviceList();
// True once mount `number` is listed with a device window.
bool Served(int32_t number);

// The mailbox table's stored count, read without the Manager's help; -1
// when the block is not there.
int32_t MailboxEntryCount();

// The Manager, started as the setup starts it, or found running.
class ManagerRun {
 public:
  ManagerRun() = default;
  ~ManagerRun() { Close(); }
  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  // Starts ZAVTOR_SERVER_EXE with the register-and-run token (which also
  // records its path for clients) and waits for its ready event.
  bool Start();
  // Takes the Manager that runs now (one a client started).
  bool Adopt(DWORD timeoutMs = kManagerStartMs);
  void Kill();
  // Closes it through its window as a user does; its exit code, -1 when it
  // had to be killed, -2 when there was none.
  int Close();
  DWORD id() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }
  bool Running() const;

 private:
  PROCESS_INFORMATION info_ = {};
};

// A list view of the Manager, read and clicked from this process: messages
// that carry a pointer get one into memory placed in the Manager's process.
class RemoteList {
 public:
  RemoteList(HWND list, DWORD processId);
  ~RemoteList();
  RemoteList(const RemoteList&) = delete;
  RemoteList& operator=(const RemoteList&) = delete;

  bool ok() const { return list_ && memory_; }
  int Count() const;
  std::string Text(int index, int column);
  // The row whose first column is `text`; -1 when none.
  int Find(const std::string& text);
  // A click on row `index` as the mouse makes it: the list selects the row
  // and tells its parent.
  void Click(int index);

 private:
  HWND list_;
  HANDLE process_;
  void* memory_ = nullptr;
};

// The status a client row of `name` shows; "<no row>" when there is none.
std::string ClientStatus(DWORD managerId, const std::string& name);
// The rows of the Manager's device list (mounts and user rows).
int DeviceRowCount(DWORD managerId);

// What a process holds: threads, handles and top-level windows (-1 where
// it could not be counted).
struct ProcessCounts {
  int threads = -1;
  int handles = -1;
  int windows = -1;
};
ProcessCounts CountsOf(HANDLE process, DWORD processId);

}  // namespace zavtor::testing

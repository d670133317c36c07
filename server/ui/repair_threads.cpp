#include "server/ui/repair_threads.h"

#include <mmsystem.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "server/ui/device_list.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_messages.h"
#include "server/ui/posted_items.h"
#include "server/ui/repair_list.h"

namespace zavtor {

namespace {

// What a repair thread is given; it owns and releases it.
struct RepairArgument {
  HWND window;
  uint32_t cookie;
  char path[kRepairPathSize];
};

DWORD WINAPI RepairThread(void* param) {
  auto* argument = static_cast<RepairArgument*>(param);
  const HWND window = argument->window;
  const uint32_t cookie = argument->cookie;
  char path[kRepairPathSize];
  std::memcpy(path, argument->path, sizeof path);
  delete argument;
  RepairDeviceNode(path);
  // A window that is gone, or a full queue, loses the report; the window
  // then clears the entry when it runs out of time.
  PostMessageA(window, WM_REPAIR_DONE, 0, LPARAM(cookie));
  return 0;
}

// Waits out the grace, then lets the thread go with its entry and item.
void LetGo(ManagerWindow& manager, size_t index) {
  RepairEntry& entry = manager.repairs[index];
  HANDLE thread = static_cast<HANDLE>(entry.thread);
  if (thread) {
    WaitForSingleObject(thread, kRepairGraceMs);
    CloseHandle(thread);
  }
  manager.postedItems.Drop(entry.cookie);
  manager.repairs.erase(manager.repairs.begin() + std::ptrdiff_t(index));
}

}  // namespace

void StartRepairThread(ManagerWindow& manager, const char* path) {
  if (!path || !path[0] || std::strlen(path) >= kRepairPathSize) return;
  const uint32_t cookie = manager.postedItems.Put(PostedKind::kRepairDone, path);
  if (!cookie) return;
  auto* argument = new (std::nothrow) RepairArgument{manager.window, cookie, {}};
  if (!argument) {
    manager.postedItems.Drop(cookie);
    return;
  }
  // The length was checked above: the path and its terminator fit.
  std::memcpy(argument->path, path, std::strlen(path) + 1);
  // Suspended until the earlier repairs of the same mount are out of the
  // way and this one is listed.
  HANDLE thread = CreateThread(nullptr, 0, RepairThread, argument, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    delete argument;
    manager.postedItems.Drop(cookie);
    return;
  }
  const std::vector<size_t> earlier = RepairsCoveredBy(manager.repairs, path);
  for (size_t i = earlier.size(); i-- > 0;) LetGo(manager, earlier[i]);
  RepairEntry entry;
  entry.thread = thread;
  entry.startMs = timeGetTime();
  std::memcpy(entry.path, path, std::strlen(path) + 1);
  entry.cookie = cookie;
  manager.repairs.push_back(entry);
  ResumeThread(thread);
}

void OnRepairDone(ManagerWindow& manager, LPARAM cookie) {
  std::string path;
  // Only a report this window handed out counts; anything else is ignored.
  if (!manager.postedItems.Take(uint32_t(cookie), PostedKind::kRepairDone, path)) return;
  const std::vector<size_t> done = RepairsCoveredBy(manager.repairs, path.c_str());
  for (size_t i = done.size(); i-- > 0;) {
    RepairEntry& entry = manager.repairs[done[i]];
    // The reporting thread is ending; the others covered are let go too.
    if (entry.thread) CloseHandle(static_cast<HANDLE>(entry.thread));
    if (entry.cookie != uint32_t(cookie)) manager.postedItems.Drop(entry.cookie);
    manager.repairs.erase(manager.repairs.begin() + std::ptrdiff_t(done[i]));
  }
}

void EndOverdueRepairs(ManagerWindow& manager, uint32_t nowMs) {
  for (size_t i = 0; i < manager.repairs.size();) {
    if (!RepairOverdue(manager.repairs[i], nowMs)) {
      ++i;
      continue;
    }
    const std::string path = manager.repairs[i].path;
    MarkUnplug(manager, path.c_str());
    LetGo(manager, i);  // the later entries move up; the walk stays here
  }
}

void EndAllRepairs(ManagerWindow& manager) {
  while (!manager.repairs.empty()) LetGo(manager, manager.repairs.size() - 1);
}

}  // namespace zavtor

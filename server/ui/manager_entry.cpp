#include "server/ui/manager_entry.h"

#include <commctrl.h>

#include <cstdint>

#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/settings/settings_store.h"
#include "server/ui/command_line.h"
#include "server/ui/hand_over.h"
#include "server/ui/instance_names.h"
#include "server/ui/main_window.h"
#include "server/ui/resource_ids.h"
#include "server/ui/running_flag.h"

namespace zavtor {

namespace {

// How long a hand-over step waits for the process before it to end. A Manager
// ends well within this; one that has not is still using its files, so the
// step gives up rather than act on them.
constexpr DWORD kHandOverWaitMs = 120000;
constexpr int kWindowWidth = 540;
constexpr int kWindowHeight = 300;

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Waits for the process that handed over to end, then closes the inherited
// handle. An unusable handle makes the wait return at once; false only when
// the process is still running after the bound.
bool WaitForPredecessor(long long handleValue) {
  if (handleValue == 0) return true;
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handleValue));
  DWORD result = WaitForSingleObject(process, kHandOverWaitMs);
  CloseHandle(process);
  return result != WAIT_TIMEOUT;
}

// Second hand-over step, run by the downloaded program: once the old Manager
// has ended, copy this executable over it and start it to finish the update.
int RunCloneStep(const StartPlan& plan) {
  if (!WaitForPredecessor(plan.waitHandle) || !plan.path[0]) return 0;
  char ownPath[MAX_PATH];
  if (!GetOwnExecutablePath(ownPath)) return 0;
  // A failed copy is not fatal: the old executable then starts again as it was.
  CopyFileA(ownPath, plan.path, FALSE);
  StartHandOver(plan.path, kDeleteKey);
  return 0;
}

// Third step, run by the updated Manager: once the downloaded program has
// ended, delete it. False when it did not end.
bool FinishUpdate(const StartPlan& plan) {
  if (!WaitForPredecessor(plan.waitHandle)) return false;
  if (plan.path[0]) DeleteFileA(plan.path);
  return true;
}

bool OpenSharedBlocks() {
  if (!MailboxTable::open()) return false;
  if (!DeviceListBlock::open()) {
    MailboxTable::close();
    return false;
  }
  // Without the pop-up flag block the Manager runs as if the flag were set.
  PopupFlagBlock::open();
  return true;
}

void CloseSharedBlocks() {
  PopupFlagBlock::close();
  DeviceListBlock::close();
  MailboxTable::close();
}

// Runs one Manager: instance checks, shared blocks, main window, teardown.
int RunInstance(HINSTANCE instance, bool postUpdate) {
  RunningFlag running;
  char ownPath[MAX_PATH];
  if (GetOwnExecutablePath(ownPath)) running.Open(ownPath);
  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, kInstanceMutexName));
  bool mutexExisted = mutex.get() && GetLastError() == ERROR_ALREADY_EXISTS;
  // The updated Manager starts while the one it replaced may still be
  // counted as running.
  if (!postUpdate && (running.IsSet() || mutexExisted)) return 0;
  running.Set(true);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  if (!OpenSharedBlocks()) {
    running.Set(false);
    return 0;
  }
  int exitCode = 0;
  {
    ManagerWindow manager;
    exitCode = RunMainWindow(manager, instance, postUpdate);
    CloseSharedBlocks();
    running.Set(false);
    mutex.reset();
  }
  return exitCode;
}

bool RegisterManagerClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ManagerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MANAGER));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
  windowClass.lpszClassName = kServerWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

int RunMessageLoop(ManagerWindow& manager) {
  MSG message = {};
  // -1 is a failed get, which would only repeat: it ends the loop too, and
  // leaves nothing in `message` to read. Only a get that returned 0 took
  // WM_QUIT, whose wParam is the exit code.
  BOOL got = 0;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    if (IsManagerDialogMessage(manager, message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return got == 0 ? int(message.wParam) : 0;
}

}  // namespace

int RunMainWindow(ManagerWindow& manager, HINSTANCE instance, bool postUpdate) {
  if (!postUpdate && FindWindowA(kServerWindowClass, kManagerWindowTitle)) return 0;
  if (!RegisterManagerClass(instance)) return 0;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
  manager.instance = instance;
  HWND window = CreateWindowExA(0, kServerWindowClass, kManagerWindowTitle, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, 0, kWindowWidth, kWindowHeight, nullptr, nullptr,
                                instance, &manager);
  // The launching client holds its own handle to the event, so the signalled
  // event outlives this close.
  if (window && ready) SetEvent(ready);
  if (ready) CloseHandle(ready);
  int exitCode = 0;
  if (window) {
    // The Manager lives in the notification area; the window shows on request.
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    exitCode = RunMessageLoop(manager);
  }
  UnregisterClassA(kServerWindowClass, instance);
  return exitCode;
}

int RunManager(HINSTANCE instance, const char* tail) {
  StartPlan plan;
  PlanStart(tail, plan);
  switch (plan.mode) {
    case StartMode::kCloneStep:
      return RunCloneStep(plan);
    case StartMode::kPostUpdate:
      return FinishUpdate(plan) ? RunInstance(instance, true) : 0;
    case StartMode::kRegisterOnly:
      // A failed recording changes nothing in what follows.
      SavePath();
      return 0;
    case StartMode::kRegisterAndRun:
      SavePath();
      return RunInstance(instance, false);
    case StartMode::kClientLaunch:
      return RunInstance(instance, false);
  }
  return 0;
}

}  // namespace zavtor

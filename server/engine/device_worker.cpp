#include "server/engine/device_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/shared_blocks.h"
#include "server/device/hid_transport.h"
#include "server/engine/activity_records.h"
#include "server/engine/worker_requests.h"

namespace zavtor {

namespace {

constexpr UINT_PTR kTickTimer = 0;
// Stop waits this long for an opening thread before it ends it by force.
constexpr DWORD kOpeningGraceMs = 1000;
// A post fails while the window's queue is full, and any process can fill
// it: Stop's destroy request and the opening thread's report are posted
// again at this interval until they go.
constexpr DWORD kRepostMs = 100;
constexpr int kWindowSize = 200;
constexpr char kUnknownIdentity[] = "unknown";

// The worker whose window thread this is. The window procedure finds its
// worker here and never in what a message carries: any process can send the
// device window a WM_CREATE whose creation parameter points anywhere.
thread_local DeviceWorker* t_windowOwner = nullptr;

// Requests this process has sent and the window has not yet taken. A request
// whose send timed out stays until its window takes it; the list is bounded,
// and the oldest go first (a send that never arrives must not fill it).
struct PendingRequest {
  HWND worker;
  WPARAM request;
  LPARAM lParam;
};
constexpr size_t kMaxPendingRequests = 256;
SRWLOCK pendingLock = SRWLOCK_INIT;
std::vector<PendingRequest>& PendingRequests() {
  static std::vector<PendingRequest> pending;
  return pending;
}

void ArmRequest(const PendingRequest& request) {
  AcquireSRWLockExclusive(&pendingLock);
  std::vector<PendingRequest>& pending = PendingRequests();
  if (pending.size() >= kMaxPendingRequests) pending.erase(pending.begin());
  pending.push_back(request);
  ReleaseSRWLockExclusive(&pendingLock);
}

// True, once, for a request this process sent to `worker`.
bool TakeRequest(HWND worker, WPARAM request, LPARAM lParam) {
  AcquireSRWLockExclusive(&pendingLock);
  std::vector<PendingRequest>& pending = PendingRequests();
  auto found = std::find_if(pending.begin(), pending.end(), [&](const PendingRequest& p) {
    return p.worker == worker && p.request == request && p.lParam == lParam;
  });
  const bool taken = found != pending.end();
  if (taken) pending.erase(found);
  ReleaseSRWLockExclusive(&pendingLock);
  return taken;
}

}  // namespace

DeviceWorker::DeviceWorker() : DeviceWorker(std::make_unique<HidTransport>()) {}

DeviceWorker::DeviceWorker(std::unique_ptr<MountLink> link)
    : device_(std::move(link), settings_, clock_) {}

// A mount that is gone within a second of a command most likely dropped off
// the bus for lack of current; the Manager's power watch counts these.
DeviceWorker::~DeviceWorker() {
  ProcessActivityList().CountLoss(identity_.path.c_str(), clock_.NowMs());
  Stop();
}

bool DeviceWorker::Start(const DeviceRecord& identity, HWND managerWindow) {
  managerWindow_ = managerWindow;
  if (windowThread_) return true;
  opened_ = false;
  openingDone_ = false;
  stopping_ = false;
  identity_ = identity;
  startStatus_ = kStartOk;
  startEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!startEvent_) return false;
  windowThread_ = CreateThread(nullptr, 0, WindowThread, this, 0, nullptr);
  if (!windowThread_) {
    CloseHandle(startEvent_);
    startEvent_ = nullptr;
    return false;
  }
  // The window thread signals on every path, also when it fails.
  WaitForSingleObject(startEvent_, INFINITE);
  ResetEvent(startEvent_);
  if (startStatus_ != kStartOk) {
    // The thread ends right after its report; a failed worker holds nothing,
    // so a later Start begins afresh instead of finding it "running".
    WaitForSingleObject(windowThread_, INFINITE);
    CloseHandle(windowThread_);
    windowThread_ = nullptr;
    CloseHandle(startEvent_);
    startEvent_ = nullptr;
    return false;
  }
  // Suspended until its handle is stored: the window thread looks for the
  // handle when the opening is reported, which may come at once.
  openingThread_ = CreateThread(nullptr, 0, OpeningThread, this, CREATE_SUSPENDED, nullptr);
  if (!openingThread_) {
    Stop();
    return false;
  }
  ResumeThread(openingThread_);
  return true;
}

void DeviceWorker::Stop() {
  const bool running = windowThread_ != nullptr;
  if (running) {
    // The window thread never waits for the opening thread, and each of its
    // steps is bounded, so it ends soon after it takes the request.
    stopping_ = true;
    bool posted = PostMessageA(window_, WM_DEVICE_REQUEST, kRequestDestroy, 0) != 0;
    while (WaitForSingleObject(windowThread_, kRepostMs) == WAIT_TIMEOUT)
      if (!posted) posted = PostMessageA(window_, WM_DEVICE_REQUEST, kRequestDestroy, 0) != 0;
    CloseHandle(windowThread_);
    windowThread_ = nullptr;
    CloseHandle(startEvent_);
    startEvent_ = nullptr;
  }
  // The opening thread goes before the mount is closed, so that the two
  // never touch the mount at the same time. One that hangs is ended.
  if (openingThread_) {
    if (WaitForSingleObject(openingThread_, kOpeningGraceMs) != WAIT_OBJECT_0)
      TerminateThread(openingThread_, 0);
    CloseHandle(openingThread_);
    openingThread_ = nullptr;
  }
  if (running) {
    startStatus_ = kStartOk;
    window_ = nullptr;
    linkReady_ = false;
    device_.Close();
  }
}

void DeviceWorker::DeviceInfo(DeviceRecord& info) const {
  if (!linkReady_) {
    info.path = kUnknownIdentity;
    info.version = kUnknownIdentity;
    return;
  }
  info = device_.identity();
}

DWORD WINAPI DeviceWorker::WindowThread(void* param) {
  return static_cast<DeviceWorker*>(param)->RunWindowThread();
}

void DeviceWorker::FinishStart(int status) {
  startStatus_ = status;
  SetEvent(startEvent_);
}

DWORD DeviceWorker::RunWindowThread() {
  t_windowOwner = this;
  HINSTANCE module = GetModuleHandleA(nullptr);
  if (!module) {
    FinishStart(kStartNoModule);
    return 0;
  }
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kDeviceWindowClass;
  // Every worker registers the class; the ones after the first find it there.
  if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    FinishStart(kStartNoClass);
    return 0;
  }
  char title[16];
  std::snprintf(title, sizeof title, "%d", static_cast<int>(GetCurrentThreadId()));
  HWND window = CreateWindowExA(0, kDeviceWindowClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                kWindowSize, kWindowSize, nullptr, nullptr, module, this);
  if (!window) {
    FinishStart(kStartNoWindow);
    return 0;
  }
  FinishStart(kStartOk);
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);
  MSG message = {};
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got < 0) break;
    // The window posts WM_QUIT as it is destroyed; one that comes while it
    // still exists was posted from outside and ends nothing.
    if (got == 0) {
      if (IsWindow(window)) continue;
      break;
    }
    // This thread sets no timer callbacks. A WM_TIMER that names one was
    // posted from outside, and dispatching it would call that address.
    if (message.message == WM_TIMER && message.lParam != 0) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Fails harmlessly while other workers' windows still use the class.
  UnregisterClassA(kDeviceWindowClass, module);
  return static_cast<DWORD>(message.wParam);
}

// Runs Open once, publishes the first status of the opened (or unopened)
// mount and reports to the window thread, which takes over the mount.
DWORD WINAPI DeviceWorker::OpeningThread(void* param) {
  DeviceWorker* worker = static_cast<DeviceWorker*>(param);
  worker->openResult_ = worker->device_.Open(worker->identity_);
  worker->linkReady_ = worker->device_.linkOpen();
  worker->PublishStatus();
  worker->openingDone_ = true;
  // A full queue refuses the report; it is tried again until it goes or
  // Stop comes (Stop ends this thread after a second).
  while (!PostMessageA(worker->window_, WM_DEVICE_OPENED, worker->openResult_ ? 1 : 0, 0) &&
         !worker->stopping_)
    Sleep(kRepostMs);
  return 0;
}

// Only the window's own creation makes it this thread's device window; a
// WM_CREATE sent later is ignored, whatever it points to.
LRESULT CALLBACK DeviceWorker::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DeviceWorker* worker = t_windowOwner;
  if (message == WM_CREATE) return worker && !worker->window_ ? worker->OnCreate(window) : 0;
  if (!worker || worker->window_ != window) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_COPYDATA:
      return worker->OnCopyData(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_DEVICE_REQUEST:
      return worker->OnRequest(wParam, lParam);
    case WM_DEVICE_OPENED:
      worker->OnOpened();
      return 0;
    case WM_TIMER:
      if (wParam == kTickTimer) worker->OnTimer();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:  // the window is never closed by the user
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_COMMAND:
      return 0;
    case WM_DESTROY:  // only while Stop destroys the window; anyone can send it
      if (worker->stopping_) worker->OnDestroy();
      return 0;
    case WM_NCDESTROY:
      return worker->stopping_ ? DefWindowProcA(window, message, wParam, lParam) : 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT DeviceWorker::OnCreate(HWND window) {
  window_ = window;
  BuildFrameKeyTable(frames_, window, FramePartyKind::kDeviceWorker);
  MailboxTable::insert(WindowKey(window));
  PublishStatus();
  SetTimer(window, kTickTimer, kWorkerTickMs, nullptr);
  return 0;
}

// Client frames: only checked frames of the exact size of their kind, while
// the mount is opened, are carried out. Unknown kinds are acknowledged.
LRESULT DeviceWorker::OnCopyData(WPARAM sender, const COPYDATASTRUCT* data) {
  if (!data || !CheckFrame(frames_, sender, data)) return 0;
  HWND requester = reinterpret_cast<HWND>(sender);
  switch (data->dwData) {
    case kFrameMove: {
      if (!opened_ || data->cbData != FrameSizeOfKind(kFrameMove)) return 0;
      CommandPayload payload;
      std::memcpy(&payload, static_cast<const uint8_t*>(data->lpData) + kFramePayloadOffset,
                  sizeof payload);
      return MoveFrom(requester, payload.argument);
    }
    case kFrameControl:
      if (!opened_ || data->cbData != FrameSizeOfKind(kFrameControl)) return 0;
      return ControlFrom(requester);
    default:
      return 1;
  }
}

LRESULT DeviceWorker::OnRequest(WPARAM request, LPARAM lParam) {
  HWND client = reinterpret_cast<HWND>(lParam);
  const bool own = client == window_;
  if (request == kRequestDestroy) {  // only Stop's request; anyone can post one
    if (stopping_) DestroyWindow(window_);
    return 0;
  }
  // A request someone else sent or posted (a replay of the Manager's last
  // move, a client struck off) is not carried out.
  if (!TakeRequest(window_, request, lParam)) return 0;
  switch (request) {
    case kRequestMoveAbsolute:
    case kRequestMoveRelative:
      if (opened_ && own)
        MoveFrom(window_, request == kRequestMoveAbsolute ? kMoveAbsolute : kMoveRelative);
      return 0;
    case kRequestControl:
      return opened_ && own ? ControlFrom(window_) : 0;
    case kRequestAddClient:
      if (opened_) AddClient(client);
      return 0;
    case kRequestRemoveClient:
      if (opened_) clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
      return 0;
    default:
      return 0;
  }
}

// Anyone can post to a window: only a report that comes after the opening
// thread has stored its result counts, and it counts once. That thread has
// then only to return, so the wait is short; should it still run, Stop ends
// it. A report that comes early is ignored rather than waited out: Open can
// take many seconds, or hang, and the window thread must stay free.
void DeviceWorker::OnOpened() {
  if (!openingThread_ || !openingDone_.exchange(false)) return;
  if (WaitForSingleObject(openingThread_, kOpeningGraceMs) == WAIT_OBJECT_0) {
    CloseHandle(openingThread_);
    openingThread_ = nullptr;
  }
  opened_ = openResult_;
  TellManager(WM_DEVICE_OPENED, opened_ ? 1 : 0);
}

// Clients are windows; the list holds each once and no more of them than
// the mailbox has entries, however many numbers are posted.
void DeviceWorker::AddClient(HWND client) {
  if (!IsWindow(client) || clients_.size() >= size_t(kMailboxMaxEntries)) return;
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

void DeviceWorker::OnTimer() {
  const uint32_t now = clock_.NowMs();
  if (!IsTickDue(ticked_, lastTickMs_, now)) return;
  ticked_ = true;
  lastTickMs_ = now;
  if (!opened_) return;
  KeepOwnEntry();
  if (TickFindsLoss(device_)) {
    opened_ = false;
    TellManager(WM_DEVICE_OPENED, 0);
  }
  TickRepeat(device_, repeat_);
}

// Any process can write into the mailbox table: an entry lost to such
// writes is taken again, and a status text spoilt there is written anew, so
// clients read the right one within a tick. Only while opened: the opening
// thread no longer touches the mount then.
void DeviceWorker::KeepOwnEntry() {
  const uint32_t key = WindowKey(window_);
  uint8_t reply[kMailboxAreaSize] = {};
  if (!MailboxTable::readReply(key, reply) && !MailboxTable::insert(key)) return;
  uint8_t status[kMailboxAreaSize] = {};
  BuildStatus(device_, reinterpret_cast<char*>(status), sizeof status);
  if (std::memcmp(reply, status, sizeof status) != 0) MailboxTable::writeReply(key, status);
}

void DeviceWorker::OnDestroy() {
  MailboxTable::remove(WindowKey(window_));
  KillTimer(window_, kTickTimer);
  PostQuitMessage(0);
}

LRESULT DeviceWorker::MoveFrom(HWND requester, uint32_t method) {
  uint8_t request[kMailboxAreaSize];
  if (!MailboxTable::readRequest(WindowKey(requester), request)) return 0;
  request[kMailboxAreaSize - 1] = 0;
  const ActivityStamp stamp = {ProcessActivityList(), identity_.path.c_str(), clock_.NowMs()};
  const MoveOutcome outcome =
      RunMoveRequest(device_, stamp, reinterpret_cast<const char*>(request), method);
  if (outcome == MoveOutcome::kRefused) return 0;
  TellActivity(requester);
  if (outcome == MoveOutcome::kMoved) PublishStatus();
  return 1;
}

int DeviceWorker::ControlFrom(HWND requester) {
  uint8_t request[kMailboxAreaSize];
  if (!MailboxTable::readRequest(WindowKey(requester), request)) return 0;
  request[kMailboxAreaSize - 1] = 0;
  const ActivityStamp stamp = {ProcessActivityList(), identity_.path.c_str(), clock_.NowMs()};
  const ControlResult result =
      RunControlText(device_, repeat_, stamp, reinterpret_cast<char*>(request), sizeof request);
  if (result.wantsStatus) PublishStatus();
  if (result.handled) TellActivity(requester);
  return result.handled;
}

void DeviceWorker::PublishStatus() {
  static_assert(kStatusTextSize == kMailboxAreaSize, "the status text fills the reply area");
  uint8_t reply[kMailboxAreaSize] = {};
  BuildStatus(device_, reinterpret_cast<char*>(reply), sizeof reply);
  MailboxTable::writeReply(WindowKey(window_), reply);
}

bool SendWorkerRequest(HWND worker, DeviceRequest request, LPARAM lParam, UINT timeoutMs,
                       DWORD_PTR* answer) {
  DWORD_PTR result = 0;
  ArmRequest({worker, request, lParam});
  const bool sent =
      SendMessageTimeoutA(worker, WM_DEVICE_REQUEST, request, lParam, SMTO_NORMAL, timeoutMs, &result) != 0;
  if (answer) *answer = sent ? result : 0;
  return sent;
}

void DeviceWorker::TellManager(UINT message, WPARAM wParam) {
  HWND manager = managerWindow_;
  if (manager) PostMessageA(manager, message, wParam, reinterpret_cast<LPARAM>(this));
}

// The Manager animates the requesting client's row; its own requests (from
// the device window's area) are not client activity.
void DeviceWorker::TellActivity(HWND requester) {
  if (requester != window_) TellManager(WM_CLIENT_ACTIVITY, reinterpret_cast<WPARAM>(requester));
}

}  // namespace zavtor

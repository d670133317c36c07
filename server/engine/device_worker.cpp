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
constexpr int kWindowSize = 200;
constexpr char kUnknownIdentity[] = "unknown";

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
    PostMessageA(window_, WM_DEVICE_REQUEST, kRequestDestroy, 0);
    WaitForSingleObject(windowThread_, INFINITE);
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
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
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
  PostMessageA(worker->window_, WM_DEVICE_OPENED, worker->openResult_ ? 1 : 0, 0);
  return 0;
}

LRESULT CALLBACK DeviceWorker::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    DeviceWorker* worker = static_cast<DeviceWorker*>(create->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(worker));
    return worker->OnCreate(window);
  }
  DeviceWorker* worker = reinterpret_cast<DeviceWorker*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!worker) return DefWindowProcA(window, message, wParam, lParam);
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
    case WM_DESTROY:
      worker->OnDestroy();
      return 0;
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
  switch (request) {
    case kRequestDestroy:
      DestroyWindow(window_);
      return 0;
    case kRequestMoveAbsolute:
    case kRequestMoveRelative:
      if (opened_ && own)
        MoveFrom(window_, request == kRequestMoveAbsolute ? kMoveAbsolute : kMoveRelative);
      return 0;
    case kRequestControl:
      return opened_ && own ? ControlFrom(window_) : 0;
    case kRequestAddClient:
      if (opened_ && std::find(clients_.begin(), clients_.end(), client) == clients_.end())
        clients_.push_back(client);
      return 0;
    case kRequestRemoveClient:
      if (opened_) clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
      return 0;
    default:
      return 0;
  }
}

// Only the opening thread's own report counts (anyone can post to a window),
// and the result is taken from the thread once it has ended.
void DeviceWorker::OnOpened() {
  if (!openingThread_) return;
  WaitForSingleObject(openingThread_, INFINITE);
  CloseHandle(openingThread_);
  openingThread_ = nullptr;
  opened_ = openResult_;
  TellManager(WM_DEVICE_OPENED, opened_ ? 1 : 0);
}

void DeviceWorker::OnTimer() {
  if (!opened_) return;
  if (TickFindsLoss(device_)) {
    opened_ = false;
    TellManager(WM_DEVICE_OPENED, 0);
  }
  TickRepeat(device_, repeat_);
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

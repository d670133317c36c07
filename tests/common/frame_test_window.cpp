/*
 * Runs a hidden window on the calling thread that acts as a client party. The constructor creates
 * the window with a pointer to the object, and Proc recovers that pointer, checks each WM_COPYDATA
 * frame against party_ and copies the frames that pass into received_. Those frames only arrive
 * while PumpUntil or WaitForPeer dispatch the thread's messages. SendRawFrame delivers hand-made
 * bytes without building a frame.
 */
#include "tests/common/frame_test_window.h"

namespace zavtor::testing {

namespace {

const char kTestWindowClass[] = "zavtor_test_frame_window";

void RegisterTestClass(WNDPROC proc) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kTestWindowClass;
  RegisterClassA(&windowClass);  // a second registration fails harmlessly
}

}  // namespace

FrameTestWindow::FrameTestWindow() {
  RegisterTestClass(Proc);
  // `this` goes in as the creation parameter; Proc stores it on WM_NCCREATE, and messages that
  // come before that find no object.
  HWND hwnd = CreateWindowExA(0, kTestWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, GetModuleHandleA(nullptr), this);
  // hwnd() and the destructor read party_.own rather than this local handle.
  BuildFrameKeyTable(party_, hwnd, FramePartyKind::kClient);
}

FrameTestWindow::~FrameTestWindow() {
  if (party_.own) DestroyWindow(party_.own);
}

LRESULT CALLBACK FrameTestWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FrameTestWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Only WM_COPYDATA on a window with its object attached is checked; every other message gets
  // default handling.
  if (message != WM_COPYDATA || !self) return DefWindowProcA(hwnd, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (!CheckFrame(self->party_, wParam, data)) {
    ++self->rejected_;
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(data->lpData);
  self->received_.push_back({uint32_t(data->dwData), reinterpret_cast<HWND>(wParam),
                             std::vector<uint8_t>(bytes, bytes + data->cbData)});
  return kTestWindowAccepted;
}

bool FrameTestWindow::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps elapsed right across a GetTickCount wrap.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    // Sleeps until input reaches the thread or the remaining time runs out; the loop below then
    // dispatches everything queued.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  return true;
}

HWND FrameTestWindow::WaitForPeer(uint32_t kind, DWORD timeoutMs) {
  HWND peer = nullptr;
  PumpUntil(
      [&] {
        for (const ReceivedFrame& frame : received_)
          if (frame.kind == kind) peer = frame.sender;
        return peer != nullptr;
      },
      timeoutMs);
  // Stays nullptr after a time-out, because PumpUntil's result is ignored.
  return peer;
}

LRESULT SendRawFrame(HWND own, HWND receiver, ULONG_PTR dataKind, const uint8_t* bytes,
                     size_t size) {
  COPYDATASTRUCT data = {};
  data.dwData = dataKind;
  data.cbData = DWORD(size);
  data.lpData = const_cast<uint8_t*>(bytes);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(own),
                           reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kFrameSendTimeoutMs,
                           &result))
    return 0;
  return LRESULT(result);
}

}  // namespace zavtor::testing

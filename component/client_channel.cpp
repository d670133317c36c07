#include "component/client_channel.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/shared_blocks.h"
#include "component/client_rules.h"

namespace zavtor {

namespace {

constexpr int kWindowSize = 200;

LRESULT CALLBACK ChannelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module that holds the window procedure. The class is registered for it
// rather than for the program, so the class never outlives the code it
// points to when the component is unloaded.
HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ChannelWindowProc), &module);
  return module;
}

bool RegisterChannelClass(HINSTANCE module) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ChannelWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClientWindowClass;
  // Another connection of this process may have registered it already.
  return RegisterClassExA(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

ClientChannel* ChannelOf(HWND window) {
  return reinterpret_cast<ClientChannel*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* channel = static_cast<ClientChannel*>(create->lpCreateParams);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(channel));
  PopupFlagBlock::setFlag(channel->popUp ? 1 : 0, 0);
  channel->BuildFrameKeys(window);
  channel->window = window;
  // A refused registration (the name runs already) makes creation fail.
  if (RegisterChannel(*channel, kRequestRememberedDevice) == 0) {
    // The window goes at once; there is nothing to unregister.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    channel->window = nullptr;
    return -1;
  }
  return 0;
}

void ReloadDevices(ClientChannel& channel) {
  DeviceListRecord record = {};
  std::vector<DeviceListEntry> devices;
  if (DeviceListBlock::read(record)) devices = EntriesOf(record);
  channel.SetDevices(std::move(devices));
}

void TakeDeviceChange(ClientChannel& channel, const COPYDATASTRUCT* data) {
  DeviceChangePayload change =
      ReadDeviceChange(static_cast<const uint8_t*>(data->lpData), data->cbData);
  HWND worker = reinterpret_cast<HWND>(uintptr_t(change.deviceWindow));
  // Only a device worker's window may receive this client's requests.
  if (worker && !IsWindowOfClass(worker, kDeviceWindowClass)) worker = nullptr;
  channel.worker = worker;
  channel.deviceNumber = change.deviceNumber;
  if (channel.callback)
    channel.callback(change.deviceNumber, change.deviceName, worker ? 1 : 0, channel.cookie);
}

LRESULT OnFrame(ClientChannel& channel, WPARAM sender, const COPYDATASTRUCT* data) {
  if (!channel.Check(sender, data)) return 0;
  switch (data->dwData) {
    case kFrameDeviceList:
      if (data->cbData == FrameSizeOfKind(kFrameDeviceList)) ReloadDevices(channel);
      channel.Complete();
      return 1;
    case kFrameDeviceChange:
      if (data->cbData == FrameSizeOfKind(kFrameDeviceChange)) TakeDeviceChange(channel, data);
      channel.Complete();
      return 1;
    case kFrameReRegister: {
      // A Manager that started anew; only a window of the Manager's class
      // is taken as one.
      HWND manager = reinterpret_cast<HWND>(sender);
      if (data->cbData != FrameSizeOfKind(kFrameReRegister) ||
          !IsWindowOfClass(manager, kServerWindowClass))
        return 1;
      channel.manager = manager;
      RegisterChannel(channel, channel.deviceNumber);
      return 1;
    }
    default:
      return 0;
  }
}

LRESULT OnChannelMessage(ClientChannel& channel, HWND window, WPARAM what, LPARAM lParam) {
  if (what == kChannelAskDeviceList) {
    channel.Send(channel.manager, kFrameListRequest, nullptr, 0);
  } else if (what == kChannelUseDevice) {
    const int32_t device = int32_t(lParam);
    if (device == kNoDevice && channel.callback)
      channel.callback(channel.deviceNumber, "", 0, channel.cookie);
    RegisterChannel(channel, device);
  } else if (what == kChannelClose) {
    DestroyWindow(window);
  }
  return 0;
}

LRESULT CALLBACK ChannelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  ClientChannel* channel = ChannelOf(window);
  if (!channel) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_DESTROY:
      RegisterChannel(*channel, kRequestUnregister);
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      channel->window = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_COPYDATA:
      return OnFrame(*channel, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case kClientChannelMessage:
      return OnChannelMessage(*channel, window, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The three blocks a messaging thread holds while its window lives.
bool OpenBlocks() {
  if (!MailboxTable::open()) return false;
  if (!DeviceListBlock::open()) {
    MailboxTable::close();
    return false;
  }
  PopupFlagBlock::open();  // without it the Manager takes the flag as set
  return true;
}

void CloseBlocks() {
  PopupFlagBlock::close();
  DeviceListBlock::close();
  MailboxTable::close();
}

// Creates the window; the status is set on every path, and the thread then
// wakes the caller, so the caller never waits for a thread that gave up.
HWND CreateChannelWindow(ClientChannel& channel, HINSTANCE& module) {
  module = OwnModule();
  if (!module) {
    channel.status = kChannelNoModule;
    return nullptr;
  }
  if (!RegisterChannelClass(module)) {
    channel.status = kChannelNoClass;
    return nullptr;
  }
  if (!OpenBlocks()) {
    channel.status = kChannelNoBlocks;
    return nullptr;
  }
  char title[16];
  std::snprintf(title, sizeof title, "%d", int(GetCurrentThreadId()));
  HWND window = CreateWindowExA(0, kClientWindowClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                kWindowSize, kWindowSize, nullptr, nullptr, module, &channel);
  if (!window) {
    CloseBlocks();
    channel.status = kChannelNoWindow;
    return nullptr;
  }
  channel.status = kChannelReady;
  return window;
}

DWORD WINAPI MessagingThread(void* parameter) {
  auto& channel = *static_cast<ClientChannel*>(parameter);
  HINSTANCE module = nullptr;
  HWND window = CreateChannelWindow(channel, module);
  SetEvent(channel.started);
  if (!window) return 0;
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);
  MSG message;
  DWORD exitCode = 0;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (!got) {
      exitCode = DWORD(message.wParam);
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (IsWindow(window)) DestroyWindow(window);
  // Fails while another connection's window still uses the class.
  UnregisterClassA(kClientWindowClass, module);
  CloseBlocks();
  return exitCode;
}

}  // namespace

ClientChannel::ClientChannel() { InitializeCriticalSection(&sendLock_); }

ClientChannel::~ClientChannel() {
  if (completion) CloseHandle(completion);
  if (started) CloseHandle(started);
  DeleteCriticalSection(&sendLock_);
}

std::vector<DeviceListEntry> ClientChannel::Devices() {
  AcquireSRWLockShared(&devicesLock_);
  std::vector<DeviceListEntry> copy = devices_;
  ReleaseSRWLockShared(&devicesLock_);
  return copy;
}

void ClientChannel::SetDevices(std::vector<DeviceListEntry> devices) {
  AcquireSRWLockExclusive(&devicesLock_);
  devices_ = std::move(devices);
  ReleaseSRWLockExclusive(&devicesLock_);
}

LRESULT ClientChannel::Send(HWND receiver, uint32_t kind, const void* payload,
                            size_t payloadSize) {
  if (!receiver) return 0;
  EnterCriticalSection(&sendLock_);
  const LRESULT result = SendFrame(frames_, receiver, kind, payload, payloadSize);
  LeaveCriticalSection(&sendLock_);
  return result;
}

void ClientChannel::BuildFrameKeys(HWND own) {
  EnterCriticalSection(&sendLock_);
  BuildFrameKeyTable(frames_, own, FramePartyKind::kClient);
  LeaveCriticalSection(&sendLock_);
}

bool ClientChannel::Check(WPARAM sender, const COPYDATASTRUCT* data) {
  return CheckFrame(frames_, sender, data);
}

LRESULT RegisterChannel(ClientChannel& channel, int32_t device) {
  if (device != kRequestUnregister) channel.deviceNumber = device;
  RegisterPayload payload =
      BuildRegisterPayload(device, GetCurrentProcessId(), channel.threadId, channel.appName);
  return channel.Send(channel.manager, kFrameRegister, &payload, sizeof payload);
}

bool StartChannel(ClientChannel& channel) {
  channel.completion = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  channel.started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!channel.completion || !channel.started) return false;
  channel.thread = CreateThread(nullptr, 0, MessagingThread, &channel, CREATE_SUSPENDED,
                                &channel.threadId);
  if (!channel.thread) return false;
  ResumeThread(channel.thread);
  // The thread sets the event on every path; waiting on the thread too
  // covers a thread that ended some other way.
  HANDLE waits[2] = {channel.started, channel.thread};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return channel.status == kChannelReady && channel.window != nullptr;
}

void StopChannel(ClientChannel& channel) {
  if (!channel.thread) return;
  HWND window = channel.window;
  // Without its window (or when the post is refused) the loop is ended
  // directly; the thread then destroys the window itself.
  if (!window || !PostMessageA(window, kClientChannelMessage, kChannelClose, 0))
    PostThreadMessageA(channel.threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(channel.thread, INFINITE);
  CloseHandle(channel.thread);
  channel.thread = nullptr;
  channel.window = nullptr;
}

bool IsWindowOfClass(HWND window, const char* className) {
  if (!window || !IsWindow(window)) return false;
  char name[128] = {};
  return GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, className) == 0;
}

}  // namespace zavtor

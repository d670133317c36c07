/*
 * Plays the Manager's side of client connections for tests: a window of the Manager's class runs
 * on its own thread and answers the frames clients send. Start opens the two shared blocks, starts
 * the thread and waits for the window; Stop closes the window, waits for the thread and closes the
 * blocks. Frames reach OnFrame as WM_COPYDATA on the window thread, while tests fill and read the
 * device, remembered, refused and record tables from their own thread, so lock_ guards those
 * tables. Announcements and hand-overs that a test starts are sent as private messages to the
 * window, so every outgoing frame leaves from the window thread.
 */
#include "tests/component/stand_in_manager.h"

#include <cstring>

#include "common/shared_blocks.h"

namespace zavtor::testing {

namespace {

// Private messages a test sends with SendMessageA, which waits for the window thread to handle
// them and returns their answer.
constexpr UINT kAnnounce = WM_APP + 1;
constexpr UINT kHandOver = WM_APP + 2;

// Lives on HandOver's stack, which stays alive because SendMessageA blocks HandOver until the
// window has answered.
struct HandOverRequest {
  HWND client;
  DeviceChangePayload payload;
};

// EnumWindows callback: adds each top-level window whose class name equals the client class to the
// vector passed in list, and returns TRUE so enumeration goes on.
BOOL CALLBACK CollectClient(HWND window, LPARAM list) {
  char name[128] = {};
  if (GetClassNameA(window, name, sizeof name) && std::strcmp(name, kClientWindowClass) == 0)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

bool StandInManager::Start() {
  MailboxTable::open();
  DeviceListBlock::open();
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
  if (!thread_) return false;
  HANDLE waits[2] = {ready_, thread_};
  // Returns when the event is set, when the thread has ended, or after 10 seconds; window_ is
  // written before the event, so a failed CreateWindowExA reads as false.
  WaitForMultipleObjects(2, waits, FALSE, 10000);
  return window_ != nullptr;
}

void StandInManager::Stop() {
  if (thread_) {
    // DefWindowProcA destroys the window on WM_CLOSE, and WM_DESTROY then posts the quit message
    // that ends the thread's loop.
    if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    thread_ = nullptr;
    // The blocks are closed only when a thread was started, so a second Stop, as from the
    // destructor, closes nothing twice.
    DeviceListBlock::close();
    MailboxTable::close();
  }
  if (ready_) CloseHandle(ready_);
  ready_ = nullptr;
  window_ = nullptr;
}

DWORD WINAPI StandInManager::Thread(void* self) {
  auto* manager = static_cast<StandInManager*>(self);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kServerWindowClass;
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, kServerWindowClass, "stand-in Manager", WS_OVERLAPPED, 0, 0,
                                100, 100, nullptr, nullptr, windowClass.hInstance, manager);
  manager->window_ = window;
  SetEvent(manager->ready_);
  if (!window) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  UnregisterClassA(kServerWindowClass, windowClass.hInstance);
  return 0;
}

LRESULT CALLBACK StandInManager::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // WM_CREATE carries the manager given to CreateWindowExA; keeping it in GWLP_USERDATA lets later
  // messages find it, and messages before WM_CREATE fall through to DefWindowProcA.
  if (message == WM_CREATE) {
    auto* manager = static_cast<StandInManager*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(manager));
    BuildFrameKeyTable(manager->frames_, window, FramePartyKind::kManager);
    return 0;
  }
  auto* manager = reinterpret_cast<StandInManager*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!manager) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_COPYDATA:
      return manager->OnFrame(reinterpret_cast<HWND>(wParam),
                              reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case kAnnounce: {
      std::vector<HWND> clients;
      EnumWindows(CollectClient, reinterpret_cast<LPARAM>(&clients));
      for (HWND client : clients) SendFrame(manager->frames_, client, kFrameReRegister, nullptr, 0);
      return LRESULT(clients.size());
    }
    case kHandOver: {
      auto* request = reinterpret_cast<HandOverRequest*>(lParam);
      return SendFrame(manager->frames_, request->client, kFrameDeviceChange, &request->payload,
                       sizeof request->payload);
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT StandInManager::OnFrame(HWND sender, const COPYDATASTRUCT* data) {
  if (!CheckFrame(frames_, reinterpret_cast<WPARAM>(sender), data)) return 0;
  if (data->dwData == kFrameListRequest) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++listRequests_;
    }
    AnswerList(sender);
    return 1;
  }
  if (data->dwData == kFrameRegister && data->cbData == FrameSizeOfKind(kFrameRegister))
    return OnRegister(sender, data);
  return 0;
}

LRESULT StandInManager::OnRegister(HWND sender, const COPYDATASTRUCT* data) {
  RegisterPayload payload;
  std::memcpy(&payload, static_cast<const uint8_t*>(data->lpData) + kFramePayloadOffset,
              sizeof payload);
  // The text fields come from another process, so each is cut at its last byte before it is turned
  // into a string.
  payload.processId[kIdTextSize - 1] = payload.threadId[kIdTextSize - 1] = 0;
  payload.appName[kAppNameSize - 1] = 0;
  int32_t device = payload.requestedDevice;
  StandInDevice handOver = {-1, "", nullptr};
  {
    std::lock_guard<std::mutex> hold(lock_);
    registrations_.push_back(
        {device, payload.processId, payload.threadId, payload.appName, sender});
    if (device == kRequestUnregister) {
      MailboxTable::remove(WindowKey(sender));
      return 1;
    }
    if (refused_.count(payload.appName)) return 0;
    // For example, after Remember("app", 3), a request from "app" for its remembered device is
    // treated as a request for device 3.
    if (device == kRequestRememberedDevice && remembered_.count(payload.appName))
      device = remembered_[payload.appName];
    // There is no break, so when two devices share a number the last one with a live worker wins;
    // a device without a worker is never handed over.
    for (const StandInDevice& entry : devices_)
      if (entry.number == device && entry.worker) handOver = entry;
  }
  // Any request other than kRequestNoDevice gets a mailbox keyed by the sender, even when no
  // device matched.
  if (device != kRequestNoDevice) MailboxTable::insert(WindowKey(sender));
  if (handOver.worker) {
    DeviceChangePayload change = {};
    change.deviceNumber = handOver.number;
    std::strncpy(change.deviceName, handOver.name.c_str(), kDeviceNameSize - 1);
    change.deviceWindow = WindowKey(handOver.worker);
    SendFrame(frames_, sender, kFrameDeviceChange, &change, sizeof change);
  }
  return 1;
}

void StandInManager::AnswerList(HWND sender) {
  DeviceListRecord record = {};
  DeviceListPayload payload = {};
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const StandInDevice& device : devices_) {
      DeviceListEntry& entry = record.entries[record.count++];
      entry.deviceNumber = device.number;
      std::strncpy(entry.name, device.name.c_str(), kDeviceNameSize - 1);
      entry.deviceWindow = WindowKey(device.worker);
      payload.entries[record.count - 1] = entry;
    }
  }
  // The block is written before the frame is sent, so a client acting on the frame finds the new
  // list already in place.
  DeviceListBlock::write(record);
  SendFrame(frames_, sender, kFrameDeviceList, &payload, sizeof payload);
}

void StandInManager::AddDevice(const StandInDevice& device) {
  // Every setter and reader takes lock_, because frames are handled on the window thread while
  // tests call these from their own thread.
  std::lock_guard<std::mutex> hold(lock_);
  devices_.push_back(device);
}

void StandInManager::Remember(const std::string& appName, int32_t device) {
  std::lock_guard<std::mutex> hold(lock_);
  remembered_[appName] = device;
}

void StandInManager::Refuse(const std::string& appName) {
  std::lock_guard<std::mutex> hold(lock_);
  refused_.insert(appName);
}

std::vector<Registration> StandInManager::Registrations() {
  std::lock_guard<std::mutex> hold(lock_);
  return registrations_;
}

int StandInManager::ListRequests() {
  std::lock_guard<std::mutex> hold(lock_);
  return listRequests_;
}

void StandInManager::AnnounceToClients() { SendMessageA(window_, kAnnounce, 0, 0); }

LRESULT StandInManager::HandOver(HWND client, int32_t number, const char* name, HWND worker) {
  // The payload starts zeroed, so the copied name always ends in a terminator; longer names are
  // cut at kDeviceNameSize - 1.
  HandOverRequest request = {client, {}};
  request.payload.deviceNumber = number;
  std::strncpy(request.payload.deviceName, name, kDeviceNameSize - 1);
  request.payload.deviceWindow = WindowKey(worker);
  return SendMessageA(window_, kHandOver, 0, reinterpret_cast<LPARAM>(&request));
}

}  // namespace zavtor::testing

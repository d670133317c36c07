// The ClientLink operations over a ClientChannel.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/shared_blocks.h"
#include "component/client_channel.h"
#include "component/client_link.h"
#include "component/client_rules.h"

namespace zavtor {

namespace {

// How long the caller's thread waits on the completion event for the device list and for a device
// hand-over, and how long the device registration may take.
constexpr DWORD kAnswerMs = 5000;

// Senders vary the filler of move and control frames; receivers ignore it.
uint32_t Filler() {
  POINT cursor = {};
  GetCursorPos(&cursor);
  // Cursor y goes into the high half and the low 16 bits of x into the low half, then the result
  // is XORed with the tick count.
  const uint32_t packed = uint32_t(cursor.y) * 65536u + uint32_t(cursor.x & 0xFFFF);
  return packed ^ GetTickCount();
}

// Owns at most one ClientChannel, from a successful Open until Close. The other operations check
// the channel first, so a closed link answers false, 0 or -1, or does nothing.
class Link final : public ClientLink {
 public:
  Link() = default;
  ~Link() override { Close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool Open(const char* appName, DeviceNotification callback, void* cookie,
            bool popUp) override;
  int GetDeviceList() override;
  bool ResetEnumeration() override;
  int32_t NextDevice(char* name) override;
  bool UseDevice(int32_t deviceNumber) override;
  bool MoveAbsolute(float x, float y) override { return Move(1, x, y); }
  bool MoveRelative(float x, float y) override { return Move(0, x, y); }
  int Control(const char* command) override;
  bool GetPosition(float* x, float* y) override;
  bool GetStatus(char* text) override;
  void SetPopUp(bool popUp) override;
  void ShowManager(bool show) override;
  bool IsManagerVisible() override;
  void Destroy() override { delete this; }

 private:
  void Close();
  void CheckManager();
  HWND Worker();
  bool Move(uint32_t method, float x, float y);
  LRESULT Request(uint32_t kind, uint32_t argument, const char* text);

  ClientChannel* channel_ = nullptr;
  // The caller-side copy of the last fetched list, walked by NextDevice apart from the channel's
  // own list.
  DeviceEnumeration devices_;
};

bool Link::Open(const char* appName, DeviceNotification callback, void* cookie, bool popUp) {
  if (channel_) return false;  // a link opens once
  if (!FindOrStartServer() || !appName) return false;
  auto* channel = new (std::nothrow) ClientChannel;
  if (!channel) return false;
  channel->cookie = cookie;
  channel->popUp = popUp;
  std::snprintf(channel->appName, sizeof channel->appName, "%s", appName);
  FindOrStartServer();
  channel->manager = FindWindowA(kServerWindowClass, nullptr);
  channel->callback = callback;
  // StopChannel returns at once when no thread was made, so it is called on every failure before
  // the channel is freed.
  if (!channel->manager || !StartChannel(*channel)) {
    StopChannel(*channel);
    delete channel;
    return false;
  }
  channel_ = channel;
  return true;
}

void Link::Close() {
  if (!channel_) return;
  StopChannel(*channel_);
  delete channel_;
  channel_ = nullptr;
}

// A Manager that ended is told to the application and started again; the
// new one re-binds the channel with its kind-2 frame.
void Link::CheckManager() {
  if (IsWindow(channel_->manager)) return;
  if (channel_->callback) channel_->callback(channel_->deviceNumber, "", 0, channel_->cookie);
  FindOrStartServer();
}

HWND Link::Worker() {
  HWND worker = channel_->worker;
  return worker && IsWindow(worker) ? worker : nullptr;
}

int Link::GetDeviceList() {
  if (!channel_) return 0;
  CheckManager();
  // The event is reset and the list emptied before the post. An earlier completion therefore
  // cannot end this wait, and an answer of the wrong size leaves the list empty.
  ResetEvent(channel_->completion);
  channel_->SetDevices({});
  if (!PostMessageA(channel_->window, kClientChannelMessage, kChannelAskDeviceList, 0) ||
      WaitForSingleObject(channel_->completion, kAnswerMs) != WAIT_OBJECT_0)
    return 0;
  // Replace copies the list and rewinds the walk to its first entry.
  devices_.Replace(channel_->Devices());
  return int(devices_.size());
}

bool Link::ResetEnumeration() {
  if (!channel_) return false;
  devices_.Reset();
  return true;
}

int32_t Link::NextDevice(char* name) {
  if (!channel_) {
    if (name) name[0] = 0;
    return -1;
  }
  return devices_.Next(name, kDeviceNameBufferSize);
}

bool Link::UseDevice(int32_t deviceNumber) {
  if (!channel_) return false;
  CheckManager();
  // Choosing no device clears the worker at once, and the call returns after the registration
  // without waiting. Otherwise the event is reset before the thread registers.
  if (deviceNumber == kNoDevice) channel_->worker = nullptr;
  else ResetEvent(channel_->completion);
  // The messaging thread registers with the device; the Manager's hand-over
  // arrives while that registration is outstanding.
  DWORD_PTR ignored = 0;
  // Blocks until the messaging thread has sent the registration, or fails after 5 s.
  if (!SendMessageTimeoutA(channel_->window, kClientChannelMessage, kChannelUseDevice,
                           LPARAM(deviceNumber), SMTO_NORMAL, kAnswerMs, &ignored))
    return false;
  if (deviceNumber == kNoDevice) return true;
  // A hand-over whose window is not a device worker's leaves the worker null, so it counts as
  // failure even though the event was set.
  return WaitForSingleObject(channel_->completion, kAnswerMs) == WAIT_OBJECT_0 && Worker();
}

// Requires an open channel. The text goes to this client's mailbox area, and only the argument and
// the filler travel in the frame; 0 when there is no live worker or window, or the text fills the
// whole area.
LRESULT Link::Request(uint32_t kind, uint32_t argument, const char* text) {
  HWND worker = Worker();
  HWND window = channel_->window;
  uint8_t area[kMailboxAreaSize];
  if (!worker || !window || !RequestArea(text, area)) return 0;
  // Without a mailbox entry (table full) the worker finds nothing to do and
  // fails the request itself.
  MailboxTable::writeRequest(WindowKey(window), area);
  CommandPayload payload = {argument, Filler()};
  return channel_->Send(worker, kind, &payload, sizeof payload);
}

bool Link::Move(uint32_t method, float x, float y) {
  if (!channel_) return false;
  CheckManager();
  if (!Worker()) return false;
  char text[kMailboxAreaSize];
  // For example, x 1.5 and y -2 give "x=1.500000&y=-2.000000".
  std::snprintf(text, sizeof text, "x=%f&y=%f", double(x), double(y));
  Request(kFrameMove, method, text);
  return true;
}

int Link::Control(const char* command) {
  if (!channel_ || !command) return 0;
  CheckManager();
  return int(Request(kFrameControl, 0, command));
}

bool Link::GetStatus(char* text) {
  if (!channel_ || !text) return false;
  CheckManager();
  HWND worker = Worker();
  uint8_t reply[kMailboxAreaSize];
  // The reply is read from the mailbox entry keyed by the worker's window, not this client's.
  if (!worker || !MailboxTable::readReply(WindowKey(worker), reply)) return false;
  StatusWithDevice(reply, channel_->deviceNumber, text);
  return true;
}

bool Link::GetPosition(float* x, float* y) {
  char status[kStatusTextSize];
  float newX = 0, newY = 0;
  // Parsed into locals, so the outputs change only when both values were found.
  if (!x || !y || !GetStatus(status) || !PositionFromStatus(status, newX, newY)) return false;
  *x = newX;
  *y = newY;
  return true;
}

void Link::SetPopUp(bool popUp) {
  if (!channel_) return;
  channel_->popUp = popUp;
  // Also written to the popup flag block that the Manager reads, as the window does when it is
  // created.
  PopupFlagBlock::setFlag(popUp ? 1 : 0, 0);
}

void Link::ShowManager(bool show) {
  if (!channel_) return;
  HWND manager = channel_->manager;
  // When the stored Manager is gone, a restarted one is found by class; channel_->manager is left
  // for that Manager's kind-2 frame to rebind.
  if (!IsWindow(manager)) {
    CheckManager();
    manager = FindWindowA(kServerWindowClass, nullptr);
    if (!manager) return;
  }
  if (show) {
    SetForegroundWindow(manager);
    ShowWindow(manager, SW_SHOW);
    ShowWindow(manager, SW_RESTORE);
  } else {
    ShowWindow(manager, SW_HIDE);
  }
}

bool Link::IsManagerVisible() {
  if (!channel_) return false;
  HWND manager = channel_->manager;
  return IsWindow(manager) && IsWindowVisible(manager);
}

}  // namespace

ClientLink* CreateClientLink() { return new (std::nothrow) Link; }

}  // namespace zavtor

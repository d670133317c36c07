#include "tools/virtual_mount_host/host.h"

#include "common/shared_names.h"
#include "server/device/mount_list_changes.h"
#include "tools/virtual_mount_host/host_control.h"
#include "tools/virtual_mount_host/pipe_io.h"

namespace zavtor {

namespace {

// A control client that sends nothing for this long gives way to others.
constexpr DWORD kIdleClientMs = 10000;
// After "quit" the client gets this long to read the answer and close.
constexpr DWORD kQuitLingerMs = 2000;

bool WideVersion(const std::string& text, std::u16string& units) {
  units.clear();
  if (text.empty()) return true;
  wchar_t wide[kVersionDescriptorUnits] = {};
  int count = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide,
                                  int(kVersionDescriptorUnits));
  if (count <= 0) return false;
  for (int i = 0; i < count; ++i) units += char16_t(wide[i]);
  return true;
}

BOOL CALLBACK TellManagerWindow(HWND window, LPARAM message) {
  char name[128] = {};
  if (GetClassNameA(window, name, sizeof name) && lstrcmpA(name, kServerWindowClass) == 0)
    PostMessageA(window, UINT(message), 0, 0);
  return TRUE;
}

// A real mount is announced by the system; a virtual one by this notice to
// every Manager window, which then reads the list again.
void AnnounceListChange() {
  const UINT message = RegisterWindowMessageA(kVirtualMountsChangedMessage);
  if (message) EnumWindows(TellManagerWindow, LPARAM(message));
}

}  // namespace

VirtualMountHost::~VirtualMountHost() {
  UnplugAll();
  if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
  if (ioEvent_) CloseHandle(ioEvent_);
}

bool VirtualMountHost::Start() {
  control_ = CreateNamedPipeA(
      kHostControlPipeName,
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kHostReplyMax, kHostCommandMax, 0, nullptr);
  if (control_ == INVALID_HANDLE_VALUE) return false;
  ioEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ioEvent_ || !list_.Create()) return false;
  // A new host starts with no mounts; Managers re-read the list. This first
  // use of the window system also takes its set-up time here, where clients
  // wait for the host to start, instead of inside the answer to a first
  // "plug", which Wine can hold up for several seconds.
  AnnounceListChange();
  return true;
}

void VirtualMountHost::Run(HANDLE quit) {
  bool quitAsked = false;
  while (!quitAsked) {
    PipeClient client = PipeAwaitClient(control_, ioEvent_, quit);
    if (client == PipeClient::Connected) ServeControlClient(quit, quitAsked);
    else if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0) break;
    DisconnectNamedPipe(control_);
  }
  UnplugAll();
}

// One client may send several commands; it is served until it closes, stays
// idle too long, or the host is told to quit.
void VirtualMountHost::ServeControlClient(HANDLE quit, bool& quitAsked) {
  for (;;) {
    char line[kHostCommandMax];
    DWORD got = 0;
    PipeIoResult result = PipeTransfer(control_, ioEvent_, false, line, sizeof(line), got, quit,
                                       quitAsked ? kQuitLingerMs : kIdleClientMs);
    std::string reply;
    if (result == PipeIoResult::TooLong) reply = "error command too long";
    else if (result == PipeIoResult::Done && !quitAsked) reply = Execute(std::string(line, got), quitAsked);
    else return;
    if (reply.size() > kHostReplyMax) reply.resize(kHostReplyMax);
    DWORD sent = 0;
    if (PipeTransfer(control_, ioEvent_, true, &reply[0], DWORD(reply.size()), sent, quit,
                     kHostAnswerTimeoutMs) != PipeIoResult::Done)
      return;
  }
}

std::string VirtualMountHost::Execute(const std::string& line, bool& quit) {
  HostCommand command;
  std::string error;
  if (!ParseHostCommand(line, command, error)) return "error " + error;
  if (command.mount >= 0 && !mounts_[command.mount])
    return "error no mount " + std::to_string(command.mount);
  switch (command.kind) {
    case HostCommandKind::Plug: return Plug(command);
    case HostCommandKind::Unplug: return Unplug(command.mount);
    case HostCommandKind::Fault: return SetFault(command.mount, command.faults);
    case HostCommandKind::Answer: SetAnswerMs(command.answerMs); return "ok";
    case HostCommandKind::State: return "ok " + mounts_[command.mount]->StateText();
    case HostCommandKind::Log: return Log(command.mount, command.first);
    case HostCommandKind::List: return List();
    case HostCommandKind::Quit: quit = true; return "ok bye";
    case HostCommandKind::Help: break;
  }
  return std::string("ok\n") + HostCommandHelp();
}

void VirtualMountHost::SetAnswerMs(uint32_t answerMs) {
  answerMs_ = answerMs;
  for (const auto& mount : mounts_)
    if (mount) mount->SetAnswerMs(answerMs);
}

std::string VirtualMountHost::Plug(const HostCommand& command) {
  int slot = 0;
  while (slot < int(kVirtualMountMaxEntries) && mounts_[slot]) ++slot;
  if (slot == int(kVirtualMountMaxEntries)) return "error every mount slot is in use";
  // Mount N is served at the prefix followed by N, so a mount plugged again
  // into the same slot comes back with the same interface path.
  std::string path = kVirtualMountPipePrefix + std::to_string(slot);
  std::u16string units;
  VirtualMountEntry entry;
  if (!WideVersion(command.version, units) ||
      !MakeVirtualMountEntry(path, command.vendorId, command.productId, units, entry))
    return "error the version does not fit string 3";
  std::unique_ptr<MountServer> mount(new MountServer(slot, entry, command.version, answerMs_));
  if (!mount->Start()) return "error cannot create the pipe " + path;
  mounts_[slot] = std::move(mount);
  Publish();
  return "ok " + std::to_string(slot) + " " + path;
}

std::string VirtualMountHost::Unplug(int mount) {
  // Out of the list first, so that nobody looks for a pipe that is going.
  std::unique_ptr<MountServer> gone = std::move(mounts_[mount]);
  Publish();
  gone.reset();
  return "ok";
}

std::string VirtualMountHost::SetFault(int mount, const VirtualMountFaults& faults) {
  MountServer& server = *mounts_[mount];
  server.SetFaults(faults);
  if (faults.vanished) {
    Publish();  // a vanished mount leaves the list before its pipe goes
    server.Stop();
  } else if (!server.serving()) {
    if (!server.Start()) return "error cannot create the pipe " + std::string(server.entry().path);
    Publish();
  }
  return "ok";
}

std::string VirtualMountHost::Log(int mount, uint32_t first) const {
  size_t total = 0;
  // Room for the head line; a client pages on with a larger FIRST.
  std::string lines = mounts_[mount]->LogText(first, kHostReplyMax - 64, total);
  return "ok " + std::to_string(total) + "\n" + lines;
}

std::string VirtualMountHost::List() const {
  std::string text;
  int count = 0;
  for (const auto& mount : mounts_) {
    if (!mount) continue;
    ++count;
    std::string state = mount->StateText();
    text += state.substr(0, state.find(" opens=")) + "\n";
  }
  return "ok " + std::to_string(count) + "\n" + text;
}

// The list holds the mounts that can be opened now: plugged and not vanished.
void VirtualMountHost::Publish() {
  VirtualMountList list = {};
  for (const auto& mount : mounts_)
    if (mount && mount->serving() && !mount->faults().vanished) PutVirtualMount(list, mount->entry());
  if (!list_.Publish(list)) HostSay("the list of mounts could not be published");
  AnnounceListChange();
}

void VirtualMountHost::UnplugAll() {
  for (auto& mount : mounts_) mount.reset();
  Publish();
}

}  // namespace zavtor

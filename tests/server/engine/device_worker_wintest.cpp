// The device worker among real processes: a virtual mount host serves the
// mounts from a process of its own, client processes write their mailbox
// entry and send frames to the device window, and a window of this test
// stands in for the Manager and collects the worker's notices.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/block_codec.h"
#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/engine/activity_records.h"
#include "server/engine/device_worker.h"
#include "server/engine/worker_requests.h"
#include "server/settings/device_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/mailbox_text.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor {
namespace {

using testing::ChildProcess;
using testing::HostProcess;
using testing::PluggedMount;
using testing::TextArea;

constexpr DWORD kOpenWaitMs = 15000;
constexpr DWORD kClientWaitMs = 20000;
constexpr char kManagerClass[] = "zavtor_test_manager_{5B0E4B53-2C4D-4D43-9F1B-0D8A3E7C6A11}";
constexpr char kClientFrameSenderOwn[] = "own";

std::string WindowText(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(WindowKey(window)));
  return text;
}

// Peer: a client window that writes its request into its own mailbox entry
// and sends one frame to the device window. Args: device window (hex), kind,
// move method, frame size, token sender ("own" or a window number in hex),
// name (the window title and the base of the two handshake events), request
// text. It tells the test when the frame is answered and stays until the
// test has seen its window. Exit code: the answer, 90 and up on a failure.
ZAVTOR_CHILD_MODE(client) {
  if (argc < 7) return 90;
  HWND device = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(argv[0], nullptr, 16)));
  const uint32_t kind = std::strtoul(argv[1], nullptr, 10);
  CommandPayload payload = {};
  payload.argument = std::strtoul(argv[2], nullptr, 10);
  payload.filler = GetTickCount();
  const size_t size = std::strtoul(argv[3], nullptr, 10);
  const std::string name = argv[5];
  if (!MailboxTable::open()) return 91;
  HWND window = CreateWindowExA(0, "STATIC", name.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) return 92;
  const uint32_t key = WindowKey(window);
  const uint32_t tokenSender =
      std::strcmp(argv[4], kClientFrameSenderOwn) == 0 ? key : std::strtoul(argv[4], nullptr, 16);
  uint8_t area[kMailboxAreaSize];
  TextArea(argv[6], area);
  if (!MailboxTable::insert(key) || !MailboxTable::writeRequest(key, area)) return 93;

  FrameParty party;
  BuildFrameKeyTable(party, window, FramePartyKind::kClient);
  uint8_t frame[kFrameMaxSize] = {};
  // Unknown kinds are built as a move frame with the kind changed, token and all.
  const uint32_t builtKind = FrameSizeOfKind(kind) ? kind : kFrameMove;
  if (!BuildFrame(party.keys, tokenSender, builtKind, &payload, sizeof payload, frame)) return 94;
  std::memcpy(frame, &kind, sizeof kind);
  COPYDATASTRUCT data = {kind, static_cast<DWORD>(size), frame};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(device, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                           reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &answer))
    return 95;
  testing::SignalTestEvent(name + "_sent");
  testing::WaitTestEvent(name + "_release", kClientWaitMs);
  MailboxTable::remove(key);
  DestroyWindow(window);
  MailboxTable::close();
  return static_cast<int>(answer);
}

// What a hostile program on the same desktop does to a device window: it
// posts and sends messages that carry pointers, handles and requests of its
// own making, and the notices of a window's end.
constexpr LPARAM kForeign = 0x12345678;

LRESULT SendForeign(HWND device, UINT message, WPARAM wParam, const void* data) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(device, message, wParam, reinterpret_cast<LPARAM>(data), SMTO_NORMAL, 2000,
                      &answer);
  return LRESULT(answer);
}

void ForeignCreate(HWND device) {  // a creation record whose parameter points nowhere
  CREATESTRUCTA create = {};
  create.lpCreateParams = reinterpret_cast<void*>(kForeign);
  create.lpszClass = kDeviceWindowClass;
  SendForeign(device, WM_CREATE, 0, &create);
}
void ForeignEmptyFrame(HWND device) {
  COPYDATASTRUCT empty = {kFrameMove, 0, nullptr};
  SendForeign(device, WM_COPYDATA, 0, &empty);
}
void ForeignShortFrame(HWND device) {
  uint8_t few[8] = {kFrameMove};
  COPYDATASTRUCT shortFrame = {kFrameMove, sizeof few, few};
  SendForeign(device, WM_COPYDATA, kForeign, &shortFrame);
}
void ForeignDestroy(HWND device) { SendForeign(device, WM_DESTROY, 0, nullptr); }
void ForeignNcDestroy(HWND device) { SendForeign(device, WM_NCDESTROY, 0, nullptr); }

struct HostileMessage {
  const char* what;
  UINT message;  // posted with wParam and lParam, unless `send` does it
  WPARAM wParam;
  LPARAM lParam;
  void (*send)(HWND device);
};

const HostileMessage kHostileMessages[] = {
    {"destroy request", WM_DEVICE_REQUEST, kRequestDestroy, 0, nullptr},
    {"add a client that is no window", WM_DEVICE_REQUEST, kRequestAddClient, kForeign, nullptr},
    {"remove a client", WM_DEVICE_REQUEST, kRequestRemoveClient, kForeign, nullptr},
    {"control text of another window", WM_DEVICE_REQUEST, kRequestControl, kForeign, nullptr},
    {"unknown request", WM_DEVICE_REQUEST, 77, kForeign, nullptr},
    {"open notice", WM_DEVICE_OPENED, 1, kForeign, nullptr},
    {"loss notice", WM_DEVICE_OPENED, 0, 0, nullptr},
    {"timer with a callback address", WM_TIMER, 0, kForeign, nullptr},
    {"posted frame (the system refuses it)", WM_COPYDATA, 0, kForeign, nullptr},
    {"close", WM_CLOSE, 0, 0, nullptr},
    {"quit", WM_QUIT, 0, 0, nullptr},
    {"creation record", 0, 0, 0, ForeignCreate},
    {"destroy notice", 0, 0, 0, ForeignDestroy},
    {"last destroy notice", 0, 0, 0, ForeignNcDestroy},
    {"frame without data", 0, 0, 0, ForeignEmptyFrame},
    {"frame of 8 bytes", 0, 0, 0, ForeignShortFrame},
};

// Peer: delivers hostile message argv[1] (an index into kHostileMessages) to
// the device window (hex, argv[0]). Exit code 0 once the window has handled
// it, 91 when the window no longer answers.
ZAVTOR_CHILD_MODE(hostile) {
  if (argc < 2) return 90;
  HWND device = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(argv[0], nullptr, 16)));
  const size_t index = std::strtoul(argv[1], nullptr, 10);
  if (index >= sizeof kHostileMessages / sizeof kHostileMessages[0]) return 90;
  const HostileMessage& hostile = kHostileMessages[index];
  if (hostile.send)
    hostile.send(device);
  else
    PostMessageA(device, hostile.message, hostile.wParam, hostile.lParam);
  // What was posted has been handled once this answers.
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(device, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer) ? 0 : 91;
}

struct ClientFrame {
  uint32_t kind = kFrameMove;
  uint32_t method = 1;
  size_t size = 272;
  std::string tokenSender = kClientFrameSenderOwn;
};

struct ClientRun {
  int answer = -1;
  HWND window = nullptr;  // the client's window, seen while it was alive
};

ClientRun RunClient(HWND device, const std::string& text, const ClientFrame& frame = ClientFrame()) {
  static int serial = 0;
  const std::string name = "zavtor_test_client_" + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(++serial);
  HANDLE sent = testing::CreateTestEvent(name + "_sent");
  HANDLE release = testing::CreateTestEvent(name + "_release");
  ClientRun run;
  ChildProcess child;
  const std::string args = WindowText(device) + " " + std::to_string(frame.kind) + " " +
                           std::to_string(frame.method) + " " + std::to_string(frame.size) + " " +
                           frame.tokenSender + " " + name + " \"" + text + "\"";
  if (child.Start("client", args)) {
    HANDLE waits[2] = {sent, child.handle()};
    if (WaitForMultipleObjects(2, waits, FALSE, kClientWaitMs) == WAIT_OBJECT_0)
      run.window = FindWindowA("STATIC", name.c_str());
    SetEvent(release);
    run.answer = child.Wait(kClientWaitMs);
  }
  CloseHandle(sent);
  CloseHandle(release);
  return run;
}

struct Notice {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

LRESULT CALLBACK ManagerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICE_OPENED || message == WM_CLIENT_ACTIVITY) {
    Notices().push_back(Notice{message, wParam, lParam, GetTickCount()});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Stands in for the Manager's main window on the test's thread.
class StandInManager {
 public:
  StandInManager() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ManagerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kManagerClass;
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, kManagerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    Notices().clear();
  }
  ~StandInManager() { DestroyWindow(window_); }
  StandInManager(const StandInManager&) = delete;
  StandInManager& operator=(const StandInManager&) = delete;

  HWND window() const { return window_; }

  // Handles this thread's messages for `ms` milliseconds.
  static void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    for (DWORD spent = 0; spent < ms; spent = GetTickCount() - start) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
  }

  // Pumps until a notice `message` from `worker` is there (and takes it) or
  // the time is up.
  static bool Take(UINT message, const DeviceWorker& worker, DWORD timeoutMs, Notice& notice) {
    const DWORD start = GetTickCount();
    for (;;) {
      std::vector<Notice>& notices = Notices();
      for (size_t i = 0; i < notices.size(); ++i) {
        if (notices[i].message != message ||
            notices[i].lParam != reinterpret_cast<LPARAM>(&worker))
          continue;
        notice = notices[i];
        notices.erase(notices.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
      const DWORD spent = GetTickCount() - start;
      if (spent >= timeoutMs) return false;
      Pump(timeoutMs - spent < 50 ? timeoutMs - spent : 50);
    }
  }

  static size_t Count(UINT message) {
    size_t count = 0;
    for (const Notice& notice : Notices()) count += notice.message == message;
    return count;
  }

 private:
  HWND window_ = nullptr;
};

std::string Reply(HWND device) {
  uint8_t area[kMailboxAreaSize] = {};
  if (!MailboxTable::readReply(WindowKey(device), area)) return "<no entry>";
  area[kMailboxAreaSize - 1] = 0;
  return reinterpret_cast<const char*>(area);
}

// The Manager's own requests go through the device window's request area.
// What the mount holds once it has taken the reports of a request: a write
// completes when the report is in the mount's pipe, so the host may take the
// last of them just after the request returned. Waits up to 2 s for
// `expected`, then returns what the mount holds.
int HeldValue(HostProcess& host, int mount, const char* name, int expected) {
  const DWORD start = GetTickCount();
  int value = host.StateNumber(mount, name);
  while (value != expected && GetTickCount() - start < 2000) {
    Sleep(10);
    value = host.StateNumber(mount, name);
  }
  return value;
}

LRESULT ManagerRequest(const DeviceWorker& worker, DeviceRequest request, const std::string& text) {
  uint8_t area[kMailboxAreaSize];
  TextArea(text, area);
  MailboxTable::writeRequest(WindowKey(worker.window()), area);
  DWORD_PTR answer = 0;
  SendWorkerRequest(worker.window(), request, reinterpret_cast<LPARAM>(worker.window()), 5000,
                    &answer);
  return LRESULT(answer);
}

class DeviceWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new HostProcess;
    hostStarted_ = host_->Start();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(hostStarted_) << "no virtual mount host (ZAVTOR_HOST_EXE)";
    ASSERT_TRUE(MailboxTable::open());
  }
  void TearDown() override {
    workers_.clear();
    for (int number : plugged_) host_->Send("unplug " + std::to_string(number));
    MailboxTable::close();
  }

  PluggedMount Plug(const std::string& version) {
    PluggedMount mount = host_->Plug(version);
    if (mount.number >= 0) plugged_.push_back(mount.number);
    return mount;
  }
  // The camera instructions the mount carried out, one per report. Read
  // from the whole state text: the list outgrows a state item's buffer.
  static std::vector<int> CameraCodes(int mount) {
    std::vector<int> codes;
    const std::string state = host_->Send("state " + std::to_string(mount));
    const size_t at = state.find(" camera=");
    if (at == std::string::npos) return codes;
    for (const char* p = state.c_str() + at + 8; *p >= '0' && *p <= '9';) {
      char* end = nullptr;
      codes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
      p = *end == ',' ? end + 1 : end;
    }
    return codes;
  }
  static DeviceRecord Identity(const std::string& path, const std::string& version) {
    DeviceRecord identity;
    identity.path = path;
    identity.version = version;
    identity.name = "Plug_1";
    return identity;
  }
  // A started worker and the open result it reported to the Manager.
  DeviceWorker& StartWorker(const DeviceRecord& identity, WPARAM& openResult) {
    workers_.push_back(std::make_unique<DeviceWorker>());
    DeviceWorker& worker = *workers_.back();
    openResult = 99;
    Notice notice;
    if (worker.Start(identity, manager_.window()) &&
        StandInManager::Take(WM_DEVICE_OPENED, worker, kOpenWaitMs, notice))
      openResult = notice.wParam;
    return worker;
  }
  DeviceWorker& OpenedWorker(const PluggedMount& mount, const std::string& version) {
    WPARAM opened = 0;
    DeviceWorker& worker = StartWorker(Identity(mount.path, version), opened);
    EXPECT_EQ(opened, 1u);
    return worker;
  }

  static HostProcess* host_;
  static bool hostStarted_;
  StandInManager manager_;
  std::vector<int> plugged_;
  std::vector<std::unique_ptr<DeviceWorker>> workers_;
};

HostProcess* DeviceWorkerTest::host_ = nullptr;
bool DeviceWorkerTest::hostStarted_ = false;

TEST_F(DeviceWorkerTest, ClientMoveReachesTheMountTheReplyAreaAndTheManager) {
  const PluggedMount mount = Plug("1.4");
  ASSERT_GE(mount.number, 0);
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  ASSERT_NE(worker.window(), nullptr);

  const ClientRun run = RunClient(worker.window(), "x=10&y=-5");
  EXPECT_EQ(run.answer, 1);
  // A Zavtor: pan 10 * 1.56 -> 15 -> 143 on the wire; tilt -5 * -2.16 -> 10, negated -> 118.
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143), 143);
  EXPECT_EQ(HeldValue(*host_, mount.number, "tilt", 118), 118);
  EXPECT_EQ(Reply(worker.window()).rfind("version=1.4&x=10.000000&y=-5.000000&pan_tilt_step_size=", 0), 0u)
      << Reply(worker.window());
  Notice notice;
  ASSERT_TRUE(StandInManager::Take(WM_CLIENT_ACTIVITY, worker, 2000, notice));
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(notice.wParam, reinterpret_cast<WPARAM>(run.window));
}

TEST_F(DeviceWorkerTest, ClientControlTextsGiveTheirResults) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  struct Case {
    const char* text;
    int answer;
    const char* inReply;  // an item the reply area holds afterwards
  } cases[] = {
      {"LED=OFF", 1, "&led=off"},                                  // lower-cased first
      {"pan_tilt_step_size=3", 1, "&pan_tilt_step_size=3&"},
      {"pan_tilt_step_size=1000", 0, "&pan_tilt_step_size=3&"},  // four digits: not handled
      {"zoom=in", 0, "&led=off"},                                  // needs a camcorder or lens
      {"make_coffee=now", 0, "&led=off"},
  };
  for (const Case& c : cases) {
    Notices().clear();
    const ClientRun run = RunClient(worker.window(), c.text, ClientFrame{kFrameControl, 0});
    EXPECT_EQ(run.answer, c.answer) << c.text;
    EXPECT_NE(Reply(worker.window()).find(c.inReply), std::string::npos) << c.text;
    StandInManager::Pump(200);
    EXPECT_EQ(StandInManager::Count(WM_CLIENT_ACTIVITY), c.answer ? 1u : 0u) << c.text;
  }
}

TEST_F(DeviceWorkerTest, ManagerRequestsNeverCountAsClientActivity) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  EXPECT_EQ(ManagerRequest(worker, kRequestMoveAbsolute, "x=10&y=0"), 0);
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143), 143);
  EXPECT_EQ(ManagerRequest(worker, kRequestMoveRelative, "x=10&y=0"), 0);
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 128 + 31), 128 + 31);
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 1);
  EXPECT_NE(Reply(worker.window()).find("&led=off"), std::string::npos);
  // lParam must name the device window itself.
  EXPECT_EQ(SendMessageA(worker.window(), WM_DEVICE_REQUEST, kRequestControl, 0), 0);
  StandInManager::Pump(300);
  EXPECT_EQ(StandInManager::Count(WM_CLIENT_ACTIVITY), 0u);
}

// The device window's request area keeps the Manager's last move: a request
// that did not come through SendWorkerRequest, sent or posted, must not run
// it again, nor strike a client off.
TEST_F(DeviceWorkerTest, RequestsNotSentThroughTheManagerAreNotCarriedOut) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  const HWND window = worker.window();
  const LPARAM self = reinterpret_cast<LPARAM>(window);
  EXPECT_EQ(ManagerRequest(worker, kRequestMoveRelative, "x=10&y=0"), 0);
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143), 143);
  EXPECT_EQ(SendMessageA(window, WM_DEVICE_REQUEST, kRequestMoveRelative, self), 0);
  EXPECT_TRUE(PostMessageA(window, WM_DEVICE_REQUEST, kRequestMoveRelative, self));
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143 + 15), 143);
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 1);
  EXPECT_EQ(SendMessageA(window, WM_DEVICE_REQUEST, kRequestControl, self), 0);
  // Each request is carried out once: the Manager's next one still is.
  EXPECT_EQ(ManagerRequest(worker, kRequestMoveRelative, "x=10&y=0"), 0);
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143 + 16), 143 + 16);
}

TEST_F(DeviceWorkerTest, FramesOfTheWrongSizeTokenOrMethod) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  const int logged = host_->StateNumber(mount.number, "log");
  struct Case {
    const char* what;
    ClientFrame frame;
    int answer;
    size_t activity;
  } cases[] = {
      {"263 bytes", {kFrameMove, 1, 263}, 0, 0},
      {"264 bytes, kind 7", {kFrameMove, 1, 264}, 0, 0},
      {"token of another sender", {kFrameMove, 1, 272, "1234"}, 0, 0},
      {"move method 2", {kFrameMove, 2, 272}, 1, 1},
      {"unknown kind", {8, 1, 272}, 1, 0},
  };
  for (const Case& c : cases) {
    Notices().clear();
    const ClientRun run = RunClient(worker.window(), "x=10&y=-5", c.frame);
    EXPECT_EQ(run.answer, c.answer) << c.what;
    StandInManager::Pump(200);
    EXPECT_EQ(StandInManager::Count(WM_CLIENT_ACTIVITY), c.activity) << c.what;
  }
  // None of them moved anything: the mount got no command at all (the
  // auto-stop only follows a move).
  EXPECT_EQ(host_->StateNumber(mount.number, "log"), logged);
}

TEST_F(DeviceWorkerTest, CamcorderZoomHomeReachesTheMountOnTwelveFurtherTicks) {
  const PluggedMount mount = Plug("1.7");
  DeviceWorker& worker = OpenedWorker(mount, "1.7");
  const size_t before = CameraCodes(mount.number).size();
  EXPECT_EQ(RunClient(worker.window(), "zoom=home", ClientFrame{kFrameControl, 0}).answer, 1);
  StandInManager::Pump(12 * kWorkerTickMs + 1500);
  // Each run sends 127, 18 and the zoom rate of step 1 (64), each twice:
  // once for the request and on twelve ticks after it.
  const int run[] = {127, 127, 18, 18, 64, 64};
  const std::vector<int> codes = CameraCodes(mount.number);
  ASSERT_EQ(codes.size() - before, 13 * 6u);
  for (size_t i = before; i < codes.size(); ++i) EXPECT_EQ(codes[i], run[(i - before) % 6]) << i;
  StandInManager::Pump(2 * kWorkerTickMs);
  EXPECT_EQ(CameraCodes(mount.number).size() - before, 13 * 6u);
}

// Anyone can post WM_TIMER: a burst of them must not run the repeats (or the
// watchdog) ahead of the worker's own timer.
TEST_F(DeviceWorkerTest, PostedTimerMessagesDoNotHurryTheRepeats) {
  const PluggedMount mount = Plug("1.7");
  DeviceWorker& worker = OpenedWorker(mount, "1.7");
  const size_t before = CameraCodes(mount.number).size();
  EXPECT_EQ(RunClient(worker.window(), "zoom=home", ClientFrame{kFrameControl, 0}).answer, 1);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(PostMessageA(worker.window(), WM_TIMER, 0, 0));
  StandInManager::Pump(kWorkerTickMs / 2);
  // The request's own run and at most one run on a real tick (six codes each).
  EXPECT_LE(CameraCodes(mount.number).size() - before, 2 * 6u);
}

TEST_F(DeviceWorkerTest, WorkerWhoseMountNeverOpenedRefusesEverything) {
  WPARAM opened = 99;
  DeviceWorker& worker =
      StartWorker(Identity("\\\\.\\pipe\\zavtor_test_no_such_mount", "1.4"), opened);
  EXPECT_EQ(opened, 0u);
  ASSERT_NE(worker.window(), nullptr);  // the window stays until the Manager stops it
  const std::string reply = Reply(worker.window());
  EXPECT_EQ(reply.rfind("version=", 0), 0u) << reply;

  EXPECT_EQ(RunClient(worker.window(), "x=10&y=-5").answer, 0);
  EXPECT_EQ(RunClient(worker.window(), "led=off", ClientFrame{kFrameControl, 0}).answer, 0);
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 0);
  EXPECT_EQ(ManagerRequest(worker, kRequestMoveAbsolute, "x=10&y=-5"), 0);
  EXPECT_EQ(Reply(worker.window()), reply);
  // Only the opening thread's own report opens the worker, not anyone's post.
  PostMessageA(worker.window(), WM_DEVICE_OPENED, 1, 0);
  StandInManager::Pump(300);
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 0);
  EXPECT_EQ(StandInManager::Count(WM_DEVICE_OPENED), 0u);
  EXPECT_EQ(StandInManager::Count(WM_CLIENT_ACTIVITY), 0u);

  DeviceRecord info;
  info.name = "kept";
  worker.DeviceInfo(info);
  EXPECT_EQ(info.path, "unknown");
  EXPECT_EQ(info.version, "unknown");
  EXPECT_EQ(info.name, "kept");
}

// Reads happen only in hellos, which come once 30 writes went by without a
// read; each readiness check then tries five hellos, a second each, so a
// silent mount's failure run grows five at a time while moves keep coming.
TEST_F(DeviceWorkerTest, SilentMountIsReportedLostOnTheFirstTickAfterEightFailedReads) {
  // Firmware 1.5 has no auto-stop, so every write comes from the moves here.
  const PluggedMount mount = Plug("1.5");
  DeviceWorker& worker = OpenedWorker(mount, "1.5");
  ASSERT_TRUE(host_->SetFault(mount.number, "silent"));
  int longMoves = 0;
  DWORD crossedAt = 0;
  Notice notice;
  bool lost = false;
  for (int move = 0; move < 60 && !lost; ++move) {
    const DWORD start = GetTickCount();
    ManagerRequest(worker, kRequestMoveAbsolute, move % 2 ? "x=5&y=5" : "x=-5&y=-5");
    const DWORD end = GetTickCount();
    if (end - start > 4000) {  // five hellos went unanswered
      ++longMoves;
      crossedAt = end;
    }
    lost = StandInManager::Take(WM_DEVICE_OPENED, worker, 100, notice);
    if (!lost && longMoves == 2) lost = StandInManager::Take(WM_DEVICE_OPENED, worker, 1500, notice);
  }
  ASSERT_TRUE(lost);
  EXPECT_EQ(notice.wParam, 0u);
  // Five failed reads are not enough; ten are, and the next tick tells.
  EXPECT_EQ(longMoves, 2);
  EXPECT_LE(notice.time - crossedAt, 2 * kWorkerTickMs);
  // From then on the worker refuses requests.
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 0);
}

TEST_F(DeviceWorkerTest, MountDroppedWithinASecondOfACommandCountsAsLoss) {
  const PluggedMount quick = Plug("1.4");
  const PluggedMount slow = Plug("1.4");
  OpenedWorker(quick, "1.4");
  OpenedWorker(slow, "1.4");
  ActivityList& activity = ProcessActivityList();
  const uint32_t quickBefore = activity.LossCount(quick.path.c_str());
  const uint32_t slowBefore = activity.LossCount(slow.path.c_str());
  ManagerRequest(*workers_[0], kRequestMoveAbsolute, "x=1&y=1");
  ManagerRequest(*workers_[1], kRequestMoveAbsolute, "x=1&y=1");
  // The quick mount drops at once; the slow one only after more than a second.
  host_->Send("unplug " + std::to_string(quick.number));
  workers_[0].reset();
  Sleep(1200);
  host_->Send("unplug " + std::to_string(slow.number));
  workers_[1].reset();
  EXPECT_EQ(activity.LossCount(quick.path.c_str()), quickBefore + 1);
  EXPECT_EQ(activity.LossCount(slow.path.c_str()), slowBefore);
}

uint32_t RegistryNumber(const std::string& key, const char* name) {
  DWORD value = 0xFFFFFFFF;
  DWORD size = sizeof value;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kSettingsKeyView, &handle) !=
      ERROR_SUCCESS)
    return value;
  RegQueryValueExA(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(handle);
  return value;
}

TEST_F(DeviceWorkerTest, StopSavesTheMountSettingsAndDeviceInfoFollowsTheLink) {
  const PluggedMount mount = Plug("1.4");
  const std::string key = MountSettingsKeyName(mount.path);
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), kSettingsKeyView, 0);
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  DeviceRecord info;
  worker.DeviceInfo(info);
  EXPECT_EQ(info.path, mount.path);
  EXPECT_EQ(info.version, "1.4");
  EXPECT_EQ(info.name, "Plug_1");
  // Starting a running worker changes nothing.
  const HWND window = worker.window();
  EXPECT_TRUE(worker.Start(Identity(mount.path, "1.4"), manager_.window()));
  EXPECT_EQ(worker.window(), window);

  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "pan_tilt_step_size=3"), 1);
  EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 1);
  ManagerRequest(worker, kRequestMoveAbsolute, "x=10&y=0");
  worker.Stop();
  EXPECT_EQ(worker.window(), nullptr);
  EXPECT_EQ(RegistryNumber(key, "step"), 2u);
  EXPECT_EQ(RegistryNumber(key, "is_led_on"), 0u);
  EXPECT_EQ(RegistryNumber(key, "pan"), 10u);
  worker.DeviceInfo(info);
  EXPECT_EQ(info.path, "unknown");
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), kSettingsKeyView, 0);
}

TEST_F(DeviceWorkerTest, HangingOpeningThreadIsEndedAfterASecond) {
  const PluggedMount mount = Plug("1.4");
  ASSERT_TRUE(host_->SetFault(mount.number, "silent"));  // every hello goes unanswered
  workers_.push_back(std::make_unique<DeviceWorker>());
  DeviceWorker& worker = *workers_.back();
  ASSERT_TRUE(worker.Start(Identity(mount.path, "1.4"), manager_.window()));
  Sleep(200);  // the opening thread is in its first hello now
  const DWORD start = GetTickCount();
  worker.Stop();
  const DWORD spent = GetTickCount() - start;
  // Its five unanswered hellos alone would take five seconds.
  EXPECT_GE(spent, 900u);
  EXPECT_LT(spent, 4000u);
  // The worker can start again on a mount that answers.
  ASSERT_TRUE(host_->SetFault(mount.number, "none"));
  Notices().clear();
  ASSERT_TRUE(worker.Start(Identity(mount.path, "1.4"), manager_.window()));
  Notice notice;
  ASSERT_TRUE(StandInManager::Take(WM_DEVICE_OPENED, worker, kOpenWaitMs, notice));
  EXPECT_EQ(notice.wParam, 1u);
}

// Any program can post or send to the device window. What the messages
// carry (creation records, timer callbacks, client windows, destroy and open
// notices) is never taken on trust: after each one the worker still serves.
TEST_F(DeviceWorkerTest, ForeignMessagesLeaveTheWorkerServing) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker& worker = OpenedWorker(mount, "1.4");
  const HWND window = worker.window();
  Notices().clear();
  for (size_t i = 0; i < sizeof kHostileMessages / sizeof kHostileMessages[0]; ++i) {
    SCOPED_TRACE(kHostileMessages[i].what);
    ChildProcess hostile;
    ASSERT_TRUE(hostile.Start("hostile", WindowText(window) + " " + std::to_string(i)));
    EXPECT_EQ(hostile.Wait(kClientWaitMs), 0);
    StandInManager::Pump(50);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(worker.window(), window);
    EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=off"), 1);
    EXPECT_EQ(Reply(window).rfind("version=1.4&", 0), 0u) << Reply(window);
  }
  EXPECT_EQ(StandInManager::Count(WM_DEVICE_OPENED), 0u);
  EXPECT_EQ(RunClient(window, "x=10&y=-5").answer, 1);
  EXPECT_EQ(HeldValue(*host_, mount.number, "pan", 143), 143);
  EXPECT_EQ(Reply(window).rfind("version=1.4&x=10.000000&y=-5.000000&", 0), 0u) << Reply(window);
  const DWORD start = GetTickCount();
  worker.Stop();
  EXPECT_LT(GetTickCount() - start, 2000u);
  EXPECT_FALSE(IsWindow(window));
}

// A stray open notice while a silent mount is still being opened: the window
// keeps answering, and Stop ends the hanging open within its second.
TEST_F(DeviceWorkerTest, StrayOpenNoticeDuringAnOpenKeepsTheWindowFreeAndStopBounded) {
  const PluggedMount mount = Plug("1.4");
  ASSERT_TRUE(host_->SetFault(mount.number, "silent"));  // Open takes five seconds
  workers_.push_back(std::make_unique<DeviceWorker>());
  DeviceWorker& worker = *workers_.back();
  ASSERT_TRUE(worker.Start(Identity(mount.path, "1.4"), manager_.window()));
  Sleep(200);
  PostMessageA(worker.window(), WM_DEVICE_OPENED, 1, 0);
  Sleep(200);
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutA(worker.window(), WM_NULL, 0, 0, SMTO_NORMAL, 500, &answer))
      << "the window thread waits for the opening";
  const DWORD start = GetTickCount();
  worker.Stop();
  const DWORD spent = GetTickCount() - start;
  std::printf("Stop after a stray open notice: %lu ms\n", static_cast<unsigned long>(spent));
  EXPECT_LT(spent, 1800u);
  StandInManager::Pump(200);
  EXPECT_EQ(StandInManager::Count(WM_DEVICE_OPENED), 0u);
}

// Handles of this process; 0 where the system does not count them (Wine).
DWORD HandleCount() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

// The value a fresh handle gets. Wine hands out the lowest free value, so
// there a leaked handle shows as a higher value here.
uintptr_t NextHandleValue() {
  HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(probe);
  return reinterpret_cast<uintptr_t>(probe);
}

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

int MailboxEntries() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kMailboxBlockName);
  if (!mapping) return -1;
  const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  const int count = view ? MailboxCount(view) : -1;
  if (view) UnmapViewOfFile(view);
  CloseHandle(mapping);
  return count;
}

TEST_F(DeviceWorkerTest, TwentyStartStopCyclesLeaveNothingBehind) {
  const PluggedMount mount = Plug("1.4");
  DeviceWorker worker;
  auto cycle = [&] {
    Notices().clear();
    ASSERT_TRUE(worker.Start(Identity(mount.path, "1.4"), manager_.window()));
    Notice notice;
    ASSERT_TRUE(StandInManager::Take(WM_DEVICE_OPENED, worker, kOpenWaitMs, notice));
    EXPECT_EQ(notice.wParam, 1u);
    EXPECT_EQ(ManagerRequest(worker, kRequestControl, "led=on"), 1);
    worker.Stop();
  };
  cycle();  // the first run sets up what the process keeps for good
  const DWORD handles = HandleCount();
  const uintptr_t nextHandle = NextHandleValue();
  const int threads = ThreadCount();
  const int entries = MailboxEntries();
  ASSERT_GT(threads, 0);
  ASSERT_GE(entries, 0);
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(MailboxEntries(), entries);
  EXPECT_EQ(ThreadCount(), threads);
  if (handles) {
    // A leak would show as at least one handle per cycle.
    EXPECT_LE(HandleCount(), handles + 2);
  } else {
    EXPECT_EQ(NextHandleValue(), nextHandle);
  }
  EXPECT_EQ(FindWindowA(kDeviceWindowClass, nullptr), nullptr);
}

}  // namespace
}  // namespace zavtor

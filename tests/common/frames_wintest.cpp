// Frames between two real processes: the test's window (a client party) and a
// peer process whose window answers as the Manager would. The same tests run
// against a peer of the other bitness when the build knows one.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/frame_window.h"
#include "tests/common/frame_test_window.h"
#include "tests/support/child_process.h"

namespace zavtor {
namespace {

using testing::ChildProcess;
using testing::FrameTestWindow;
using testing::kTestWindowAccepted;

// What the peer answers: 0x100 + kind for a frame that passed its check, 0
// for one that did not. A control frame (kind 9) keeps it busy for longer
// than a sender waits; a list request (kind 6) is answered with a device list
// frame sent back before the request returns; an unregistration ends it.
constexpr LRESULT kPeerAccepted = 0x100;
constexpr DWORD kPeerBusyMs = 1500;
const char kPeerWindowClass[] = "zavtor_test_frame_peer";

DeviceListPayload SampleList() {
  DeviceListPayload list = {};
  list.entries[0].deviceNumber = 3;
  std::strcpy(list.entries[0].name, "Plug_3");
  list.entries[0].deviceWindow = 0x80070;
  return list;
}

FrameParty peerParty;

LRESULT AnswerFrame(WPARAM wParam, const COPYDATASTRUCT* data) {
  if (!CheckFrame(peerParty, wParam, data)) return 0;
  HWND sender = reinterpret_cast<HWND>(wParam);
  switch (data->dwData) {
    case kFrameListRequest: {
      DeviceListPayload list = SampleList();
      return kPeerAccepted + 0x200 +
             SendFrame(peerParty, sender, kFrameDeviceList, &list, sizeof(list));
    }
    case kFrameControl:
      Sleep(kPeerBusyMs);
      break;
    case kFrameRegister: {
      RegisterPayload request = {};
      if (data->cbData < FrameSizeOfKind(kFrameRegister)) return 0;
      std::memcpy(&request, static_cast<const uint8_t*>(data->lpData) + kFramePayloadOffset,
                  sizeof(request));
      if (request.requestedDevice == kRequestUnregister) PostQuitMessage(0);
      break;
    }
  }
  return kPeerAccepted + LRESULT(data->dwData);
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA)
    return AnswerFrame(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  if (message == WM_TIMER) PostQuitMessage(3);  // the test went away
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Peer: argv[0] is the test window's handle in hex. Announces itself with a
// kind-2 frame, then answers until it is unregistered.
ZAVTOR_CHILD_MODE(frame_peer) {
  if (argc < 1) return 1;
  HWND test = reinterpret_cast<HWND>(uintptr_t(std::strtoul(argv[0], nullptr, 16)));
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = PeerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kPeerWindowClass;
  RegisterClassA(&windowClass);
  HWND own = CreateWindowExA(0, kPeerWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!own) return 2;
  BuildFrameKeyTable(peerParty, own, FramePartyKind::kManager);
  if (SendFrame(peerParty, test, kFrameReRegister, nullptr, 0) != kTestWindowAccepted) return 4;
  SetTimer(own, 1, 30000, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  DestroyWindow(own);
  return int(msg.wParam);
}

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, window_.hwnd());
    char handle[16];
    std::snprintf(handle, sizeof(handle), "%x", unsigned(WindowKey(window_.hwnd())));
    ASSERT_TRUE(peer_.Start("frame_peer", handle, PeerExecutable()));
    peerWindow_ = window_.WaitForPeer(kFrameReRegister, 20000);
    ASSERT_NE(nullptr, peerWindow_) << "the peer did not announce itself";
  }

  void TearDown() override {
    if (!peerWindow_) return;
    const RegisterPayload bye = {kRequestUnregister, "", "", ""};
    EXPECT_EQ(kPeerAccepted + kFrameRegister,
              SendFrame(window_.party(), peerWindow_, kFrameRegister, &bye, sizeof(bye)));
    EXPECT_EQ(0, peer_.Wait(10000));
  }

  // ZAVTOR_PEER_EXE names this test program of the other bitness when the
  // test runs across bitnesses; otherwise the peer is this program.
  static std::string PeerExecutable() {
    const char* peer = std::getenv("ZAVTOR_PEER_EXE");
    return peer ? peer : "";
  }

  LRESULT Send(uint32_t kind, const void* payload = nullptr, size_t size = 0) {
    return SendFrame(window_.party(), peerWindow_, kind, payload, size);
  }

  FrameTestWindow window_;
  ChildProcess peer_;
  HWND peerWindow_ = nullptr;
};

TEST_F(FramesTest, ValidFramesAreAcceptedAndAnswered) {
  const CommandPayload move = {1, 0x12345678u};
  EXPECT_EQ(kPeerAccepted + kFrameMove, Send(kFrameMove, &move, sizeof(move)));
  EXPECT_EQ(kPeerAccepted + kFrameMove, Send(kFrameMove, &move, sizeof(move)));
  const RegisterPayload hello = {kRequestRememberedDevice, "12", "34", "ptz viewer"};
  EXPECT_EQ(kPeerAccepted + kFrameRegister, Send(kFrameRegister, &hello, sizeof(hello)));
  EXPECT_EQ(0, Send(8)) << "an unknown kind is never sent";
}

TEST_F(FramesTest, ForgedAndDamagedFramesAreRefusedAndSlotsClamped) {
  const uint32_t own = WindowKey(window_.hwnd());
  const FrameKeyTable& keys = window_.party().keys;
  struct Case {
    const char* name;
    size_t size;
    ULONG_PTR dataKind;
    uint32_t tokenSender;
    int32_t slot;       // written after the token; -1000: leave the built one
    int32_t tokenSlot;  // table slot the token is made with; -1: the built one
    LRESULT expected;
  };
  const LRESULT accepted = kPeerAccepted + kFrameMove;
  const Case cases[] = {
      {"263 bytes", 263, kFrameMove, own, -1000, -1, 0},
      {"kind differs from dwData", 272, kFrameControl, own, -1000, -1, 0},
      {"token of another sender", 272, kFrameMove, own + 0x10, -1000, -1, 0},
      {"slot 5000 is slot 1023", 272, kFrameMove, own, 5000, 1023, accepted},
      {"slot -7 is slot 0", 272, kFrameMove, own, -7, 0, accepted},
      {"slot 5000, token of slot 1022", 272, kFrameMove, own, 5000, 1022, 0},
      {"as built", 272, kFrameMove, own, -1000, -1, accepted},
  };
  for (const Case& c : cases) {
    FrameKeyTable sending = keys;
    uint8_t frame[kFrameMaxSize];
    ASSERT_EQ(272u, BuildFrame(sending, c.tokenSender, kFrameMove, nullptr, 0, frame));
    if (c.slot != -1000) std::memcpy(frame + 260, &c.slot, 4);
    if (c.tokenSlot >= 0) ComputeFrameToken(c.tokenSender, keys.entries[c.tokenSlot], frame + 4);
    EXPECT_EQ(c.expected, testing::SendRawFrame(window_.hwnd(), peerWindow_, c.dataKind, frame,
                                                c.size))
        << c.name;
  }
}

TEST_F(FramesTest, ReceiverMaySendBackWhileTheSenderWaits) {
  // The peer answers the list request with a device list frame of its own
  // before it returns; this thread takes it while it waits in SendFrame.
  EXPECT_EQ(kPeerAccepted + 0x200 + kTestWindowAccepted, Send(kFrameListRequest));
  ASSERT_EQ(2u, window_.received().size());
  const testing::ReceivedFrame& list = window_.received()[1];
  EXPECT_EQ(kFrameDeviceList, list.kind);
  EXPECT_EQ(peerWindow_, list.sender);
  ASSERT_EQ(FrameSizeOfKind(kFrameDeviceList), list.bytes.size());
  DeviceListPayload payload;
  std::memcpy(&payload, list.bytes.data() + kFramePayloadOffset, sizeof(payload));
  const DeviceListPayload expected = SampleList();
  EXPECT_EQ(0, std::memcmp(&payload, &expected, sizeof(payload)));
}

TEST_F(FramesTest, SenderGivesUpOnABusyReceiverAfterHalfASecond) {
  const CommandPayload control = {0, 0};
  DWORD start = GetTickCount();
  EXPECT_EQ(0, Send(kFrameControl, &control, sizeof(control)));
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 450u);
  EXPECT_LT(waited, 1500u);
  // The sender goes on; once the peer is free again frames are answered.
  Sleep(kPeerBusyMs);
  const CommandPayload move = {0, 1};
  EXPECT_EQ(kPeerAccepted + kFrameMove, Send(kFrameMove, &move, sizeof(move)));
}

}  // namespace
}  // namespace zavtor

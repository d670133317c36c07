// The test's own side of a frame exchange: a hidden window that checks every
// frame it receives with a client's frame key table and keeps what passed.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/frame_window.h"

namespace zavtor::testing {

// Result the test window gives for a frame that passed its check.
constexpr LRESULT kTestWindowAccepted = 77;

struct ReceivedFrame {
  uint32_t kind;
  HWND sender;
  std::vector<uint8_t> bytes;
};

class FrameTestWindow {
 public:
  FrameTestWindow();
  ~FrameTestWindow();
  FrameTestWindow(const FrameTestWindow&) = delete;
  FrameTestWindow& operator=(const FrameTestWindow&) = delete;

  HWND hwnd() const { return party_.own; }
  FrameParty& party() { return party_; }
  const std::vector<ReceivedFrame>& received() const { return received_; }
  int rejected() const { return rejected_; }

  // Handles messages until `done` or the time-out; true when done.
  static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
  // Waits for a peer's first frame of `kind` and returns its sender.
  HWND WaitForPeer(uint32_t kind, DWORD timeoutMs);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  FrameParty party_;
  std::vector<ReceivedFrame> received_;
  int rejected_ = 0;
};

// Sends bytes as they are, bypassing SendFrame, to see what a receiver makes
// of a frame that SendFrame would never build.
LRESULT SendRawFrame(HWND own, HWND receiver, ULONG_PTR dataKind, const uint8_t* bytes,
                     size_t size);

}  // namespace zavtor::testing

// Sending and checking frames from real windows. Every window that talks in
// frames (the Manager's main window, each device worker window, each client
// window) is a party with its own frame key table and index; one process may
// hold several parties, so they live in a record, not in globals.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/frames.h"

namespace zavtor {

// Window handles travel as 32-bit numbers (in frames, mailbox keys and the
// device list), so 32- and 64-bit processes read them alike.
inline uint32_t WindowKey(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

struct FrameParty {
  HWND own = nullptr;
  FrameKeyTable keys = {};
};

// Called when the party's window is created.
void BuildFrameKeyTable(FrameParty& party, HWND own, FramePartyKind kind);

// Sends one frame of `kind` with `payload` from the party's window and waits
// at most 500 ms, handling frames sent back to this thread meanwhile. Returns
// the receiver's result, or 0 when the frame could not be built or the send
// failed or timed out. Only the thread that owns the party's window calls it.
LRESULT SendFrame(FrameParty& party, HWND receiver, uint32_t kind, const void* payload,
                  size_t payloadSize);

// The receiver's check of a WM_COPYDATA (wParam names the sender's window);
// act on the frame only when it passes.
bool CheckFrame(const FrameParty& party, WPARAM wParam, const COPYDATASTRUCT* data);

}  // namespace zavtor

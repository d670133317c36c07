#include "common/frame_window.h"

namespace zavtor {

void BuildFrameKeyTable(FrameParty& party, HWND own, FramePartyKind kind) {
  party.own = own;
  BuildFrameKeyTable(party.keys, kind);
}

LRESULT SendFrame(FrameParty& party, HWND receiver, uint32_t kind, const void* payload,
                  size_t payloadSize) {
  uint8_t frame[kFrameMaxSize];
  size_t size = BuildFrame(party.keys, WindowKey(party.own), kind, payload, payloadSize, frame);
  if (size == 0) return 0;
  COPYDATASTRUCT data = {};
  data.dwData = kind;
  data.cbData = DWORD(size);
  data.lpData = frame;
  // SMTO_NORMAL: while waiting, this thread still takes the messages sent to
  // it, so a receiver may answer with a frame of its own before it returns.
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(party.own),
                           reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kFrameSendTimeoutMs,
                           &result))
    return 0;
  return LRESULT(result);
}

bool CheckFrame(const FrameParty& party, WPARAM wParam, const COPYDATASTRUCT* data) {
  if (!data) return false;
  uint32_t sender = static_cast<uint32_t>(wParam);
  return CheckFrameBytes(party.keys, sender, data->dwData,
                         static_cast<const uint8_t*>(data->lpData), data->cbData) ==
         FrameCheck::kAccepted;
}

}  // namespace zavtor

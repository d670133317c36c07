// WM_COPYDATA frames between the Manager's main window, the device worker
// windows and the client windows: the one definition of their layout, their
// kinds and sizes, the frame key table and the token that authenticates the
// sender. Works on plain bytes; the Win32 layer (frame_window) sends and
// receives them. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/shared_names.h"

namespace zavtor {

// A frame send waits at most this long for the receiver.
constexpr unsigned kFrameSendTimeoutMs = 500;

// Frame kinds (the COPYDATASTRUCT's dwData, repeated in the frame).
constexpr uint32_t kFrameReRegister = 2;   // Manager -> client: the Manager (re)started
constexpr uint32_t kFrameDeviceList = 3;   // Manager -> client: answer to kFrameListRequest
constexpr uint32_t kFrameDeviceChange = 4; // Manager -> client: device hand-over or loss
constexpr uint32_t kFrameRegister = 5;     // client -> Manager: register, change, unregister
constexpr uint32_t kFrameListRequest = 6;  // client -> Manager: send me the device list
constexpr uint32_t kFrameMove = 7;         // client -> device worker: move (mailbox text)
constexpr uint32_t kFrameControl = 9;      // client -> device worker: control (mailbox text)

// The token: 39 bytes, the length of the frame tag text with its zero.
constexpr size_t kFrameTokenSize = sizeof(kFrameTagText);
constexpr size_t kFrameTokenAreaSize = 256;

// Every frame starts with this header; the payload follows at 264.
struct FrameHeader {
  uint32_t kind;
  uint8_t token[kFrameTokenAreaSize];  // token, then zeros
  int32_t slot;                        // frame key table slot the token used
};
constexpr size_t kFrameHeaderSize = 264;
constexpr size_t kFramePayloadOffset = kFrameHeaderSize;
static_assert(sizeof(FrameHeader) == kFrameHeaderSize, "frame header layout");
static_assert(offsetof(FrameHeader, token) == 4, "token at 4");
static_assert(offsetof(FrameHeader, slot) == 260, "slot at 260");

// Payload of kFrameDeviceList: the device list entries, unscrambled.
struct DeviceListPayload {
  uint32_t reserved;  // always 0
  DeviceListEntry entries[kDeviceListMaxEntries];  // unused entries zero
};
static_assert(kFramePayloadOffset + offsetof(DeviceListPayload, entries) == 268, "list at 268");

// Payload of kFrameDeviceChange.
struct DeviceChangePayload {
  int32_t deviceNumber;
  char deviceName[kDeviceNameSize];  // zero-terminated
  uint32_t deviceWindow;             // 0: the client has no usable device now
};
static_assert(kFramePayloadOffset + offsetof(DeviceChangePayload, deviceName) == 268, "name");
static_assert(kFramePayloadOffset + offsetof(DeviceChangePayload, deviceWindow) == 284, "window");

// Requested device of kFrameRegister besides a device number n >= 0.
constexpr int32_t kRequestNoDevice = -1;
constexpr int32_t kRequestRememberedDevice = -2;
constexpr int32_t kRequestUnregister = -3;
constexpr size_t kIdTextSize = 16;
constexpr size_t kAppNameSize = 256;

// Payload of kFrameRegister.
struct RegisterPayload {
  int32_t requestedDevice;
  char processId[kIdTextSize];  // unsigned decimal text
  char threadId[kIdTextSize];   // unsigned decimal text
  char appName[kAppNameSize];   // zero-terminated
};
static_assert(kFramePayloadOffset + offsetof(RegisterPayload, processId) == 268, "pid");
static_assert(kFramePayloadOffset + offsetof(RegisterPayload, threadId) == 284, "tid");
static_assert(kFramePayloadOffset + offsetof(RegisterPayload, appName) == 300, "app name");

// Payload of kFrameMove (argument: the move method) and kFrameControl
// (argument 0). Receivers ignore the filler; senders vary it.
struct CommandPayload {
  uint32_t argument;
  uint32_t filler;
};

// Size of a frame of `kind` (its cbData), or 0 for an unknown kind.
size_t FrameSizeOfKind(uint32_t kind);
constexpr size_t kFrameMaxSize = kFrameHeaderSize + sizeof(DeviceListPayload);
static_assert(kFrameMaxSize == 1468, "kFrameDeviceList is the largest frame");

// Frame key table: 1024 entries of a linear congruential recurrence that all
// parties share, and the party's own index, advanced with the same
// recurrence before every frame it sends.
constexpr size_t kFrameKeyTableSize = 1024;
constexpr uint32_t kFrameKeySeed = 469;
constexpr uint32_t kFrameKeyA = 277;   // a - 1 divisible by 4 and c odd: with m a
constexpr uint32_t kFrameKeyC = 733;   // power of two every value 0..m-1 comes up
constexpr uint32_t kFrameKeyM = 1024;  // once per period, so slots spread over the table

struct FrameKeyTable {
  uint32_t entries[kFrameKeyTableSize];
  int32_t index;
};

// Each kind of party starts its index from its own value.
enum class FramePartyKind { kManager, kDeviceWorker, kClient };
constexpr int32_t kFrameIndexStartManager = 37;
constexpr int32_t kFrameIndexStartDeviceWorker = 611;
constexpr int32_t kFrameIndexStartClient = 890;

void BuildFrameKeyTable(FrameKeyTable& keys, FramePartyKind party);
// Advances the party's index and returns it clamped into a slot.
int32_t NextFrameSlot(FrameKeyTable& keys);
int32_t ClampFrameSlot(int32_t slot);

// "%x%x" of the sender's window handle and the table value, with its zero;
// returns its length including the zero.
constexpr size_t kFrameKeyTextSize = 17;
size_t FrameKeyText(uint32_t sender, uint32_t tableValue, char text[kFrameKeyTextSize]);
void ComputeFrameToken(uint32_t sender, uint32_t tableValue, uint8_t token[kFrameTokenSize]);

// Builds a whole frame of `kind` into `frame` (kFrameMaxSize bytes): the
// payload (at most the kind's payload size; the rest stays zero), the next
// slot of `keys` and the token for `sender`. Returns the frame size, or 0 for
// an unknown kind or a payload too large for it (nothing is advanced then).
size_t BuildFrame(FrameKeyTable& keys, uint32_t sender, uint32_t kind, const void* payload,
                  size_t payloadSize, uint8_t frame[kFrameMaxSize]);

enum class FrameCheck { kAccepted, kTooShort, kKindMismatch, kBadToken };

// The receiver's check of `size` bytes that arrived with `dataKind` (the
// COPYDATASTRUCT's dwData) from window `sender`. Reads nothing when the
// frame is shorter than its header and never writes into `data`.
FrameCheck CheckFrameBytes(const FrameKeyTable& keys, uint32_t sender, uint64_t dataKind,
                           const uint8_t* data, size_t size);

}  // namespace zavtor

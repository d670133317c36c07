// The text language that clients and the Manager's own buttons speak to a
// mount: move requests ("x=..&y=.."), control texts (lamps, step size,
// buffering, camcorder and lens commands) and the status text that answers
// them. Everything works on one MountDevice and returns results; nothing
// throws. No windows.h here.
#pragma once
#include <cstddef>

#include "common/shared_names.h"

namespace zavtor {

class MountDevice;

// Values are held in a buffer of this size, so a value may have at most
// kControlValueSize - 1 characters; a longer one is refused.
constexpr size_t kControlValueSize = 256;
// Control texts are matched in a copy without blanks of this size, so a
// control text may have at most kControlTextSize - 1 characters.
constexpr size_t kControlTextSize = kMailboxAreaSize;
// The status text fits the reply area of a mailbox entry.
constexpr size_t kStatusTextSize = kMailboxAreaSize;

// Move methods as the component carries them beside the move request.
constexpr int kMoveRelative = 0;
constexpr int kMoveAbsolute = 1;

// Reads the "x=" and "y=" items of a move request (keys are case-sensitive).
// False when either is missing, longer than a value may be, or reads as NaN;
// x and y are then left alone.
bool ParseMove(const char* text, float& x, float& y);

// Moves to (x, y) client units, or by them when `absolute` is false, within
// the axis limits. With the link closed (or a coordinate that is not a
// number) the position stays and nothing is sent. The caller publishes the
// status text in every case.
void HandleMove(MountDevice& device, float x, float y, bool absolute);

struct ControlResult {
  int handled = 0;           // the answer to the requester: 1 handled, 0 not
  bool wantsStatus = false;  // publish a fresh status text
  bool repeat = false;       // run the same text again on the next timer ticks
};

// Lower-cases a control text in place (the current C locale's rules), up to
// its terminator or `size` characters, whichever comes first.
void LowerCaseControlText(char* text, size_t size);

// Runs one control text that the caller has already lower-cased.
ControlResult HandleControl(MountDevice& device, const char* text);

// Writes the status text of the mount into `text` (always terminated, cut to
// size - 1 characters) and returns its length.
size_t BuildStatus(const MountDevice& device, char* text, size_t size);

}  // namespace zavtor

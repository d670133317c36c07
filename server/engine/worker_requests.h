// What a device worker does with a move request, a control text and a timer
// tick, free of windows. The Win32 worker fetches the texts from the mailbox,
// publishes the status text and tells the Manager; these functions decide
// what happens to the mount. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "server/engine/activity_records.h"
#include "server/engine/command_language.h"
#include "server/engine/control_repeat.h"
#include "server/engine/mount_device.h"

namespace zavtor {

constexpr uint32_t kWorkerTickMs = 500;
// A mount whose reads failed this many times in a row is taken as lost.
constexpr uint32_t kLostReadFailureRun = 8;

// Where requests leave their trace: the process's activity list, under the
// worker's device path, stamped with the engine clock.
struct ActivityStamp {
  ActivityList& list;
  const char* path;
  uint32_t nowMs;
};

enum class MoveOutcome {
  kRefused,      // the text holds no move: nothing happened
  kMoved,        // the mount was moved; a fresh status text is due
  kNotMoved,     // a move method other than relative or absolute: nothing moved
};

// A move request with its move method (kMoveRelative, kMoveAbsolute).
MoveOutcome RunMoveRequest(MountDevice& device, const ActivityStamp& stamp, const char* text,
                           uint32_t method);

// A control text: lower-cased in place (at most `size` characters), then run.
// A text that asks to be repeated arms `repeat`.
ControlResult RunControlText(MountDevice& device, ControlRepeat& repeat, const ActivityStamp& stamp,
                             char* text, size_t size);

// Whether a timer message at `nowMs` is a tick: the worker's own timer fires
// every kWorkerTickMs, so one that comes much sooner after the last tick was
// posted by someone else and must not hurry the watchdog or a repeat. The
// clock may wrap around.
constexpr uint32_t kTickMinGapMs = kWorkerTickMs / 2;
inline bool IsTickDue(bool ticked, uint32_t lastTickMs, uint32_t nowMs) {
  return !ticked || nowMs - lastTickMs >= kTickMinGapMs;
}

// The first steps of an opened worker's timer tick: the auto-stop, then the
// loss watchdog. True when the mount is now taken as lost.
bool TickFindsLoss(MountDevice& device);
// The last step: runs a pending repeated control text once more.
void TickRepeat(MountDevice& device, ControlRepeat& repeat);

}  // namespace zavtor

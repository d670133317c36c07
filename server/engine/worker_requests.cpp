#include "server/engine/worker_requests.h"

namespace zavtor {

MoveOutcome RunMoveRequest(MountDevice& device, const ActivityStamp& stamp, const char* text,
                           uint32_t method) {
  float x = 0.0f;
  float y = 0.0f;
  if (!ParseMove(text, x, y)) return MoveOutcome::kRefused;
  stamp.list.Touch(stamp.path, stamp.nowMs);
  if (method != static_cast<uint32_t>(kMoveRelative) && method != static_cast<uint32_t>(kMoveAbsolute))
    return MoveOutcome::kNotMoved;
  HandleMove(device, x, y, method == static_cast<uint32_t>(kMoveAbsolute));
  return MoveOutcome::kMoved;
}

ControlResult RunControlText(MountDevice& device, ControlRepeat& repeat, const ActivityStamp& stamp,
                             char* text, size_t size) {
  LowerCaseControlText(text, size);
  stamp.list.Touch(stamp.path, stamp.nowMs);
  const ControlResult result = HandleControl(device, text);
  if (result.repeat) repeat.Arm(text);
  return result;
}

bool RunTimerTick(MountDevice& device, ControlRepeat& repeat) {
  device.CheckAutoStop();
  TransferStats reads;
  TransferStats writes;
  device.GetStats(reads, writes);
  const bool lost = reads.longestFailureRun >= kLostReadFailureRun;
  // A repeated text runs on, lost or not; its own status and repeat wishes
  // are not taken up again.
  if (repeat.pending()) {
    HandleControl(device, repeat.text());
    repeat.Advance();
  }
  return lost;
}

}  // namespace zavtor

/*
 * Carries a worker's move requests, control texts and timer ticks onto the MountDevice through the
 * command language; both request kinds record activity before acting, a move only once its text
 * parses.
 */
#include "server/engine/worker_requests.h"

namespace zavtor {

MoveOutcome RunMoveRequest(MountDevice& device, const ActivityStamp& stamp, const char* text,
                           uint32_t method) {
  float x = 0.0f;
  float y = 0.0f;
  if (!ParseMove(text, x, y)) return MoveOutcome::kRefused;
  stamp.list.Touch(stamp.path, stamp.nowMs);
  // A move with an unknown method still counts as activity, because the touch above has already
  // happened.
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
  // Arming takes the lower-cased text, so each repeat runs exactly what was handled here.
  if (result.repeat) repeat.Arm(text);
  return result;
}

bool TickFindsLoss(MountDevice& device) {
  device.CheckAutoStop();
  TransferStats reads;
  TransferStats writes;
  device.GetStats(reads, writes);
  return reads.longestFailureRun >= kLostReadFailureRun;
}

// The repeated text's own status and repeat wishes are not taken up again.
void TickRepeat(MountDevice& device, ControlRepeat& repeat) {
  if (!repeat.pending()) return;
  // The result is dropped, so a repeat cannot arm itself again.
  HandleControl(device, repeat.text());
  repeat.Advance();
}

}  // namespace zavtor

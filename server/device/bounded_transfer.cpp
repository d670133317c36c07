#include "server/device/bounded_transfer.h"

namespace zavtor {

namespace {

// Until a cancelled request completes, the system may still write into its
// record and into its bytes. So the transfer waits for the cancellation to
// finish, which it normally does at once; if it does not within the bound,
// the request is abandoned with its memory rather than waited for without
// end. Either way the transfer fails.
bool GiveUp(PendingRequest& request) {
  request.Cancel();
  if (!request.Settle(kCancelSettleTimeoutMs)) request.Abandon();
  return false;
}

}  // namespace

bool RunBoundedTransfer(PendingRequest& request, uint32_t length, uint32_t timeoutMs,
                        uint32_t* transferred) {
  // A request that completes at once signals completion just as a pending
  // one does later; one refused outright has nothing to wait for or cancel.
  if (!request.Start()) return false;
  if (!request.WaitDone(timeoutMs)) return GiveUp(request);
  uint32_t done = 0;
  if (!request.Outcome(done)) return GiveUp(request);
  if (done != length) return false;
  if (transferred) *transferred = done;
  return true;
}

}  // namespace zavtor

#include "server/device/bounded_transfer.h"

namespace zavtor {

namespace {

// Until a cancelled request completes, the system may still write into its
// record and into the caller's buffer, and both are gone once the transfer
// returns. So the transfer waits for the cancellation to finish; a
// cancelled request completes promptly.
bool Abandon(PendingRequest& request) {
  request.Cancel();
  request.Settle();
  return false;
}

}  // namespace

bool RunBoundedTransfer(PendingRequest& request, uint32_t length, uint32_t timeoutMs,
                        uint32_t* transferred) {
  // A request that completes at once signals completion just as a pending
  // one does later; one refused outright has nothing to wait for or cancel.
  if (!request.Start()) return false;
  if (!request.WaitDone(timeoutMs)) return Abandon(request);
  uint32_t done = 0;
  if (!request.Outcome(done)) return Abandon(request);
  if (done != length) return false;
  if (transferred) *transferred = done;
  return true;
}

}  // namespace zavtor

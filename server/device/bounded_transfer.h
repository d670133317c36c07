// One report transfer bounded by a time-out, apart from the system calls that
// carry it out: the HID link supplies overlapped I/O on a device handle, tests
// supply a request that completes when they choose. No windows.h here.
#pragma once
#include <cstdint>

namespace zavtor {

// One read or write request on a device.
class PendingRequest {
 public:
  virtual ~PendingRequest() = default;
  // Starts the request. False when the system refused it outright, so it was
  // never queued and will never complete.
  virtual bool Start() = 0;
  // Waits up to timeoutMs for the request to complete.
  virtual bool WaitDone(uint32_t timeoutMs) = 0;
  // The outcome of a request that has signalled completion: false when it
  // failed; otherwise `transferred` gets the byte count.
  virtual bool Outcome(uint32_t& transferred) = 0;
  // Asks the system to cancel the request.
  virtual void Cancel() = 0;
  // Waits up to timeoutMs for a cancelled request to complete; false when it
  // has not.
  virtual bool Settle(uint32_t timeoutMs) = 0;
  // Gives up on a cancelled request that never completed. The system may
  // still write into its record and its bytes, so both must stay where they
  // are for good: they are handed over (deliberately leaked), never freed.
  virtual void Abandon() = 0;
};

// A cancelled request normally completes at once; one that is still pending
// after this long belongs to a device that does not complete its cancels.
constexpr uint32_t kCancelSettleTimeoutMs = 1000;

// Runs one transfer of `length` bytes; true when exactly that many moved in
// time, and then `transferred` (if given) gets the count. A request that timed
// out or failed is cancelled and waited for up to kCancelSettleTimeoutMs; if
// it has not completed by then, it is abandoned. A short one has completed
// and is not cancelled.
bool RunBoundedTransfer(PendingRequest& request, uint32_t length, uint32_t timeoutMs,
                        uint32_t* transferred);

}  // namespace zavtor

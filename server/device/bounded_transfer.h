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
  // Waits until a cancelled request has completed.
  virtual void Settle() = 0;
};

// Runs one transfer of `length` bytes; true when exactly that many moved in
// time, and then `transferred` (if given) gets the count. A request that timed
// out or failed is cancelled and settled before this returns; a short one has
// completed and is not cancelled.
bool RunBoundedTransfer(PendingRequest& request, uint32_t length, uint32_t timeoutMs,
                        uint32_t* transferred);

}  // namespace zavtor

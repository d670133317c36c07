#include "server/device/bounded_transfer.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

// A request whose system side the test scripts. It records the calls made,
// and a cancelled request stays pending (still free to write into its
// memory) until it is settled, or for good when its cancel never completes.
class ScriptedRequest : public PendingRequest {
 public:
  bool refused = false;          // Start fails: never queued
  bool completesInTime = true;   // WaitDone sees it complete
  bool fails = false;            // the completed request reports failure
  uint32_t bytes = 9;            // what a completed request moved
  bool cancelCompletes = true;   // a cancelled request ends within the bound
  bool signalsEarly = false;     // WaitDone sees a signal while it is still pending

  bool Start() override {
    calls += "start ";
    pending = !refused;
    return !refused;
  }
  bool WaitDone(uint32_t timeoutMs) override {
    calls += "wait ";
    waitedMs = timeoutMs;
    if (completesInTime && !signalsEarly) pending = false;
    return completesInTime;
  }
  bool Outcome(uint32_t& transferred) override {
    calls += "outcome ";
    if (fails || pending) return false;
    transferred = bytes;
    return true;
  }
  void Cancel() override { calls += "cancel "; }
  bool Settle(uint32_t timeoutMs) override {
    calls += "settle ";
    settleMs = timeoutMs;
    if (cancelCompletes) pending = false;
    return !pending;
  }
  void Abandon() override {
    calls += "abandon ";
    abandoned = true;
  }

  std::string calls;
  bool pending = false;
  bool abandoned = false;
  uint32_t waitedMs = 0;
  uint32_t settleMs = 0;
};

TEST(BoundedTransfer, EachOutcomeTakesItsPath) {
  struct Case {
    const char* name;
    bool refused;
    bool completesInTime;
    bool fails;
    uint32_t bytes;
    bool cancelCompletes;
    bool ok;
    const char* calls;
  } cases[] = {
      {"complete", false, true, false, 9, true, true, "start wait outcome "},
      {"refused at once", true, true, false, 9, true, false, "start "},
      {"timed out", false, false, false, 9, true, false, "start wait cancel settle "},
      {"failed completion", false, true, true, 9, true, false, "start wait outcome cancel settle "},
      {"short", false, true, false, 8, true, false, "start wait outcome "},
      {"long", false, true, false, 10, true, false, "start wait outcome "},
      {"timed out, cancel never completes", false, false, false, 9, false, false,
       "start wait cancel settle abandon "},
      {"failed completion, cancel never completes", false, true, true, 9, false, false,
       "start wait outcome cancel settle "},  // it had completed: nothing to give up
      {"signalled early, cancel never completes", false, true, false, 9, false, false,
       "start wait outcome cancel settle abandon "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRequest request;
    request.refused = c.refused;
    request.completesInTime = c.completesInTime;
    request.fails = c.fails;
    request.bytes = c.bytes;
    request.cancelCompletes = c.cancelCompletes;
    request.signalsEarly = std::string(c.name).find("early") != std::string::npos;
    uint32_t transferred = 77;
    EXPECT_EQ(c.ok, RunBoundedTransfer(request, 9, 1000, &transferred));
    EXPECT_EQ(c.calls, request.calls);
    EXPECT_EQ(c.ok ? 9u : 77u, transferred);
    // Whatever happened, a request that could still write into its memory
    // after the transfer returned has been handed over for good, and the wait
    // for its cancel was bounded.
    EXPECT_EQ(request.pending, request.abandoned);
    if (request.calls.find("settle") != std::string::npos) {
      EXPECT_EQ(kCancelSettleTimeoutMs, request.settleMs);
    }
  }
}

TEST(BoundedTransfer, WaitsTheGivenTimeOutAndTakesNoCountPointer) {
  ScriptedRequest request;
  EXPECT_TRUE(RunBoundedTransfer(request, 9, 1234, nullptr));
  EXPECT_EQ(1234u, request.waitedMs);
}

}  // namespace
}  // namespace zavtor

#include "server/device/bounded_transfer.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

// A request whose system side the test scripts. It records the calls made,
// and a cancelled request stays pending (still free to write into the
// caller's memory) until it is settled.
class ScriptedRequest : public PendingRequest {
 public:
  bool refused = false;          // Start fails: never queued
  bool completesInTime = true;   // WaitDone sees it complete
  bool fails = false;            // the completed request reports failure
  uint32_t bytes = 9;            // what a completed request moved

  bool Start() override {
    calls += "start ";
    pending = !refused;
    return !refused;
  }
  bool WaitDone(uint32_t timeoutMs) override {
    calls += "wait ";
    waitedMs = timeoutMs;
    if (completesInTime) pending = false;
    return completesInTime;
  }
  bool Outcome(uint32_t& transferred) override {
    calls += "outcome ";
    if (fails) return false;
    transferred = bytes;
    return true;
  }
  void Cancel() override { calls += "cancel "; }
  void Settle() override {
    calls += "settle ";
    pending = false;
  }

  std::string calls;
  bool pending = false;
  uint32_t waitedMs = 0;
};

TEST(BoundedTransfer, EachOutcomeTakesItsPath) {
  struct Case {
    const char* name;
    bool refused;
    bool completesInTime;
    bool fails;
    uint32_t bytes;
    bool ok;
    const char* calls;
  } cases[] = {
      {"complete", false, true, false, 9, true, "start wait outcome "},
      {"refused at once", true, true, false, 9, false, "start "},
      {"timed out", false, false, false, 9, false, "start wait cancel settle "},
      {"failed completion", false, true, true, 9, false, "start wait outcome cancel settle "},
      {"short", false, true, false, 8, false, "start wait outcome "},
      {"long", false, true, false, 10, false, "start wait outcome "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRequest request;
    request.refused = c.refused;
    request.completesInTime = c.completesInTime;
    request.fails = c.fails;
    request.bytes = c.bytes;
    uint32_t transferred = 77;
    EXPECT_EQ(c.ok, RunBoundedTransfer(request, 9, 1000, &transferred));
    EXPECT_EQ(c.calls, request.calls);
    EXPECT_EQ(c.ok ? 9u : 77u, transferred);
    // Whatever happened, nothing is left that could still write into the
    // caller's buffer or the request's record after the transfer returned.
    EXPECT_FALSE(request.pending);
  }
}

TEST(BoundedTransfer, WaitsTheGivenTimeOutAndTakesNoCountPointer) {
  ScriptedRequest request;
  EXPECT_TRUE(RunBoundedTransfer(request, 9, 1234, nullptr));
  EXPECT_EQ(1234u, request.waitedMs);
}

}  // namespace
}  // namespace zavtor

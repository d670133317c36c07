/*
 * Tests HelloTiming, which decides how long a mount waits before answering a hello. Once the set
 * number of identical copies of the latest hello have arrived with nothing in between, the wait is
 * the answer time (3 ms here); until then it is kAnswerQuietMs. Another report or an answer starts
 * the count over.
 */
#include "tools/virtual_mount_host/hello_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace zavtor {
namespace {

const uint8_t kHelloA[kReportSize] = {0, 0xC0, 0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
const uint8_t kHelloB[kReportSize] = {0, 0xC7, 0x77, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47};

// Each step is what came last; the wait is what the mount then waits before
// it answers.
enum Step { A, B, Other, Answered };

TEST(HelloTiming, AnswersSoonOnlyOnceEveryCopyCame) {
  struct Case {
    const char* what;
    int copiesPerHello;
    std::vector<Step> steps;
    uint32_t wait;
  } cases[] = {
      {"one copy of a once-written hello", 1, {A}, 3},
      {"first of two copies", 2, {A}, kAnswerQuietMs},
      {"both copies", 2, {A, A}, 3},
      {"two different hellos are not copies", 2, {A, B}, kAnswerQuietMs},
      {"the latest hello counts afresh", 2, {A, B, B}, 3},
      {"a report between the copies", 2, {A, Other, A}, kAnswerQuietMs},
      {"after an answer a copy starts a new count", 2, {A, A, Answered, A}, kAnswerQuietMs},
      {"a level that writes nothing twice still answers", 0, {A}, 3},
  };
  for (const Case& c : cases) {
    // The second argument is the answer time that a complete hello gets.
    HelloTiming timing(c.copiesPerHello, 3);
    for (Step step : c.steps) {
      if (step == A) timing.HelloCame(kHelloA);
      if (step == B) timing.HelloCame(kHelloB);
      if (step == Other) timing.OtherReportCame();
      if (step == Answered) timing.Answered();
    }
    EXPECT_EQ(c.wait, timing.WaitMs()) << c.what;
    // Complete is true exactly when the short wait applies.
    EXPECT_EQ(c.wait == 3, timing.Complete()) << c.what;
  }
}

TEST(HelloTiming, AnswerTimeChangesWhileAHelloIsDue) {
  HelloTiming timing(2, kDefaultAnswerMs);
  timing.HelloCame(kHelloA);
  timing.HelloCame(kHelloA);
  EXPECT_EQ(kDefaultAnswerMs, timing.WaitMs());
  // A new answer time takes effect at once, even for a hello whose copies have already all
  // arrived.
  timing.SetAnswerMs(0);
  EXPECT_EQ(0u, timing.WaitMs());
}

}  // namespace
}  // namespace zavtor

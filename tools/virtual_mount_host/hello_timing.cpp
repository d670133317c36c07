/*
 * Counts identical hello copies written back to back, so that WaitMs gives the short answer time
 * once all expected copies came, and the longer quiet time otherwise.
 */
#include "tools/virtual_mount_host/hello_timing.h"

#include <cstring>

namespace zavtor {

HelloTiming::HelloTiming(int copiesPerHello, uint32_t answerMs)
    : copiesPerHello_(copiesPerHello < 1 ? 1 : copiesPerHello), answerMs_(answerMs) {}

void HelloTiming::HelloCame(const uint8_t report[kReportSize]) {
  const bool copy = copies_ > 0 && std::memcmp(last_, report, kReportSize) == 0;
  // A hello that differs from the last one, or comes after a reset, starts the count again at 1.
  copies_ = copy ? copies_ + 1 : 1;
  std::memcpy(last_, report, kReportSize);
}

void HelloTiming::OtherReportCame() { copies_ = 0; }

uint32_t HelloTiming::WaitMs() const { return Complete() ? answerMs_ : kAnswerQuietMs; }

void HelloTiming::Answered() { copies_ = 0; }

}  // namespace zavtor

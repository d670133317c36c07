// When a virtual mount answers a hello. The Manager writes each report, hello
// included, as many times back to back as the firmware level asks, and reads
// the answer to the latest copy. A real mount on USB answers within a few
// milliseconds, so the mount answers once it has seen every copy of a hello,
// after the answer time. A hello that came fewer times (or with another
// report between its copies) is answered only after a longer quiet time, so
// that a copy still on its way cannot make the Manager read a stale answer.
// No windows.h here.
#pragma once
#include <cstdint>

#include "server/device/mount_link.h"

namespace zavtor {

// The answer time a mount starts with, its bounds, and the quiet time of a
// hello whose copies did not all come.
constexpr uint32_t kDefaultAnswerMs = 2;
constexpr uint32_t kMaxAnswerMs = 500;
constexpr uint32_t kAnswerQuietMs = 100;

class HelloTiming {
 public:
  // `copiesPerHello`: how many times the Manager writes a hello to this
  // mount's firmware level (at least 1).
  HelloTiming(int copiesPerHello, uint32_t answerMs);

  void SetAnswerMs(uint32_t answerMs) { answerMs_ = answerMs; }
  uint32_t answerMs() const { return answerMs_; }

  // A report that the firmware answers (a hello) came.
  void HelloCame(const uint8_t report[kReportSize]);
  // Any other report came while an answer was due: the copies were not back
  // to back.
  void OtherReportCame();
  // How long the mount waits for a further report before it answers.
  uint32_t WaitMs() const;
  // True when every copy of the hello at hand has come.
  bool Complete() const { return copies_ >= copiesPerHello_; }
  // The answer was written (or dropped): the next hello counts afresh.
  void Answered();

 private:
  int copiesPerHello_;
  uint32_t answerMs_;
  int copies_ = 0;
  uint8_t last_[kReportSize] = {};
};

}  // namespace zavtor

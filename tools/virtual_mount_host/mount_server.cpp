#include "tools/virtual_mount_host/mount_server.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/device/mount_link.h"
#include "server/engine/device_reports.h"
#include "tools/virtual_mount_host/hello_timing.h"
#include "tools/virtual_mount_host/host_commands.h"
#include "tools/virtual_mount_host/pipe_io.h"

namespace zavtor {

namespace {

constexpr DWORD kPipeBufferBytes = 4096;
// Reports are read into a buffer larger than a report, so that a wrong length
// is seen as such rather than split into reports.
constexpr DWORD kReadBufferBytes = 64;
// An opener that stops reading must not hold the serving thread for long.
constexpr DWORD kReplyWriteTimeoutMs = 1000;
constexpr DWORD kRetryPauseMs = 100;

SRWLOCK sayLock = SRWLOCK_INIT;
bool quietHost = false;

// The decoded pairs of one report in plain words; the copies that pad a
// report are shown once.
std::string ReportWords(const std::vector<DecodedCommand>& log, size_t first) {
  std::string words;
  for (size_t i = first; i < log.size(); ++i) {
    bool copy = i > first && log[i].type == log[i - 1].type && log[i].value == log[i - 1].value;
    if (copy) continue;
    if (!words.empty()) words += "; ";
    words += VirtualFirmware::Describe(log[i]);
  }
  return words;
}

std::string CameraText(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += (text.empty() ? "" : ",") + std::to_string(code);
  return text.empty() ? "-" : text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%04x", value & 0xFFFFu);
  return text;
}

}  // namespace

void SetHostQuiet(bool quiet) { quietHost = quiet; }

void HostSay(const std::string& line) {
  if (quietHost) return;
  AcquireSRWLockExclusive(&sayLock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  ReleaseSRWLockExclusive(&sayLock);
}

MountServer::MountServer(int number, const VirtualMountEntry& entry, const std::string& string3,
                         uint32_t answerMs)
    : number_(number),
      entry_(entry),
      string3_(string3),
      firmware_(new VirtualFirmware(string3.empty() ? kDefaultMountVersion : string3)),
      answerMs_(answerMs) {
  ioEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

MountServer::~MountServer() {
  Stop();
  if (ioEvent_) CloseHandle(ioEvent_);
  if (stop_) CloseHandle(stop_);
}

bool MountServer::Start() {
  if (thread_) return true;
  if (!ioEvent_ || !stop_) return false;
  // One instance only: while an opener holds the mount, every other opener is
  // refused with "all pipe instances are busy", as a HID device opened
  // exclusively refuses them.
  pipe_ = CreateNamedPipeA(
      entry_.path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) return false;
  ResetEvent(stop_);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  if (!thread_) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    return false;
  }
  Say("plugged in at " + std::string(entry_.path));
  return true;
}

void MountServer::Stop() {
  if (!thread_) return;
  SetEvent(stop_);
  // Every wait of the serving thread also watches the stop event, and a
  // cancelled request completes promptly, so the thread ends soon; the pipe
  // is closed only once nothing uses it.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
  Say("gone");
}

void MountServer::SetFaults(const VirtualMountFaults& faults) {
  AcquireSRWLockExclusive(&lock_);
  faults_ = faults;
  ReleaseSRWLockExclusive(&lock_);
  Say("fault " + FaultsText(faults));
}

VirtualMountFaults MountServer::faults() const {
  AcquireSRWLockShared(&lock_);
  VirtualMountFaults faults = faults_;
  ReleaseSRWLockShared(&lock_);
  return faults;
}

void MountServer::SetAnswerMs(uint32_t answerMs) {
  AcquireSRWLockExclusive(&lock_);
  answerMs_ = answerMs;
  ReleaseSRWLockExclusive(&lock_);
}

uint32_t MountServer::answerMs() const {
  AcquireSRWLockShared(&lock_);
  uint32_t answerMs = answerMs_;
  ReleaseSRWLockShared(&lock_);
  return answerMs;
}

std::string MountServer::StateText() const {
  AcquireSRWLockShared(&lock_);
  const VirtualFirmware& f = *firmware_;
  std::string text = "mount=" + std::to_string(number_) + " path=" + entry_.path +
                     " vendor=" + Hex4(entry_.vendorId) + " product=" + Hex4(entry_.productId) +
                     " version=" + (string3_.empty() ? kNoVersionWord : string3_) +
                     " code=" + std::to_string(f.firmwareCode()) +
                     " present=" + (thread_ ? "1" : "0") + " fault=" + FaultsText(faults_) +
                     " opens=" + std::to_string(opens_) +
                     " received=" + std::to_string(received_) +
                     " hellos=" + std::to_string(f.hellosAnswered()) +
                     " replies=" + std::to_string(replies_) +
                     " answer_ms=" + std::to_string(answerMs_) +
                     " quiet_answers=" + std::to_string(quietAnswers_) +
                     " held_us=" + std::to_string(heldUs_) +
                     " reports=" + std::to_string(f.reportsTaken()) +
                     " repeats=" + std::to_string(f.repeatsIgnored()) +
                     " out_of_step=" + std::to_string(f.reportsOutOfStep()) +
                     " odd=" + std::to_string(oddReports_) + " pan=" + std::to_string(f.pan()) +
                     " tilt=" + std::to_string(f.tilt()) + " lamps=" + std::to_string(f.lamps()) +
                     " step_bits=" + std::to_string(f.stepBits()) +
                     " camera=" + CameraText(f.cameraCodes()) +
                     " log=" + std::to_string(f.log().size());
  ReleaseSRWLockShared(&lock_);
  return text;
}

std::string MountServer::LogText(uint32_t first, size_t maxBytes, size_t& total) const {
  AcquireSRWLockShared(&lock_);
  const std::vector<DecodedCommand>& log = firmware_->log();
  total = log.size();
  std::string text;
  char head[32];
  for (size_t i = first; i < log.size(); ++i) {
    std::snprintf(head, sizeof(head), "%u 0x%02x %d ", unsigned(i), unsigned(log[i].type),
                  log[i].value);
    std::string line = head + VirtualFirmware::Describe(log[i]) + "\n";
    if (text.size() + line.size() > maxBytes) break;
    text += line;
  }
  ReleaseSRWLockShared(&lock_);
  return text;
}

DWORD WINAPI MountServer::ThreadMain(void* server) {
  static_cast<MountServer*>(server)->Serve();
  return 0;
}

void MountServer::Serve() {
  for (;;) {
    PipeClient client = PipeAwaitClient(pipe_, ioEvent_, stop_);
    if (client == PipeClient::None) {
      if (WaitForSingleObject(stop_, kRetryPauseMs) == WAIT_OBJECT_0) return;
      DisconnectNamedPipe(pipe_);
      continue;
    }
    AcquireSRWLockExclusive(&lock_);
    ++opens_;
    ReleaseSRWLockExclusive(&lock_);
    Say("opened");
    // A client that came and went before the wait has nothing to serve.
    if (client == PipeClient::Connected) ServeOpener();
    // Free the single instance for the next opener (the probe opens and
    // closes, the link then opens again at once).
    DisconnectNamedPipe(pipe_);
    Say("closed");
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
  }
}

// A hello that the link writes twice gets one answer: the mount answers once
// every copy has come (or, with copies missing, once no further report has
// come for the quiet time), with the answer to the latest hello, which is the
// one the firmware expects the Manager to read. A queue of two answers would
// leave the Manager reading a stale one.
void MountServer::ServeOpener() {
  uint8_t answer[kReportSize] = {};
  HelloTiming timing(ProfileOf(firmware_->firmwareCode()).writesPerReport, answerMs());
  bool answerDue = false;
  LARGE_INTEGER lastReport = {};
  for (;;) {
    uint8_t report[kReadBufferBytes];
    DWORD got = 0;
    timing.SetAnswerMs(answerMs());
    PipeIoResult result = PipeTransfer(pipe_, ioEvent_, false, report, sizeof(report), got, stop_,
                                       answerDue ? timing.WaitMs() : INFINITE);
    if (result == PipeIoResult::TimedOut) {
      answerDue = false;
      const bool quiet = !timing.Complete();
      timing.Answered();
      if (!Answer(answer, lastReport, quiet)) return;
    } else if (result == PipeIoResult::Done && got == kReportSize) {
      QueryPerformanceCounter(&lastReport);
      if (TakeReport(report, answer)) {
        answerDue = true;
        timing.HelloCame(report);
      } else if (answerDue) {
        timing.OtherReportCame();
      }
    } else if (result == PipeIoResult::Done || result == PipeIoResult::TooLong) {
      AcquireSRWLockExclusive(&lock_);
      ++oddReports_;
      ReleaseSRWLockExclusive(&lock_);
      Say("ignored a report of " + std::to_string(got) +
          (result == PipeIoResult::TooLong ? "+" : "") + " bytes");
    } else {
      return;  // the opener closed, or the mount is being stopped
    }
  }
}

bool MountServer::TakeReport(const uint8_t report[9], uint8_t answer[9]) {
  AcquireSRWLockExclusive(&lock_);
  ++received_;
  size_t logBefore = firmware_->log().size();
  int outOfStepBefore = firmware_->reportsOutOfStep();
  bool answers = firmware_->HandleReport(report, answer);
  std::string words = ReportWords(firmware_->log(), logBefore);
  bool outOfStep = firmware_->reportsOutOfStep() != outOfStepBefore;
  ReleaseSRWLockExclusive(&lock_);

  if (!words.empty()) Say(words);
  if (outOfStep) Say("a report out of step with the key (not carried out)");
  return answers;
}

// Writes a hello's answer as the faults of the moment say; false when the
// mount is being stopped. The time since the last report is what the mount
// itself held the answer back, which a benchmark takes apart from the rest.
bool MountServer::Answer(const uint8_t answer[9], const LARGE_INTEGER& lastReport, bool quiet) {
  VirtualMountFaults faults = this->faults();
  if (faults.silent) {
    Say("hello left unanswered (silent)");
    return true;
  }
  if (faults.lateReplies && WaitForSingleObject(stop_, kLateReplyDelayMs) == WAIT_OBJECT_0)
    return false;
  LARGE_INTEGER now = {}, frequency = {};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const uint64_t heldUs =
      frequency.QuadPart > 0
          ? uint64_t(now.QuadPart - lastReport.QuadPart) * 1000000u / uint64_t(frequency.QuadPart)
          : 0;
  uint8_t reply[kReportSize];
  std::memcpy(reply, answer, sizeof(reply));
  DWORD length = faults.shortReplies ? kReportSize - 1 : kReportSize;
  DWORD done = 0;
  PipeIoResult result =
      PipeTransfer(pipe_, ioEvent_, true, reply, length, done, stop_, kReplyWriteTimeoutMs);
  if (result == PipeIoResult::Stopped) return false;
  if (result != PipeIoResult::Done) return true;
  AcquireSRWLockExclusive(&lock_);
  ++replies_;
  if (quiet) ++quietAnswers_;
  heldUs_ += heldUs;
  ReleaseSRWLockExclusive(&lock_);
  Say(std::string("hello answered") + (faults.lateReplies ? " late" : "") +
      (faults.shortReplies ? " short (8 bytes)" : ""));
  return true;
}

void MountServer::Say(const std::string& what) const {
  HostSay("mount " + std::to_string(number_) + " (" + (string3_.empty() ? "no version" : string3_) +
          "): " + what);
}

}  // namespace zavtor

// One virtual mount served on its own single-instance named pipe: a thread
// takes each 9-byte report an opener writes, hands it to the mount's firmware
// and writes back the firmware's answer, with the faults asked for. The
// firmware and its record outlive the pipe, so a mount that vanished keeps
// what it was told and can come back on the same path.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "server/device/virtual_mounts.h"
#include "tools/virtual_mount/virtual_firmware.h"

namespace zavtor {

// How long a late mount waits before it answers: past the link's time-out.
constexpr DWORD kLateReplyDelayMs = 1500;

// Console output of the host, one whole line at a time; off when quiet.
void SetHostQuiet(bool quiet);
void HostSay(const std::string& line);

class MountServer {
 public:
  // `entry` is what the mount publishes; `string3` its version text, empty
  // for a mount without one (its firmware then runs at the default level).
  // `answerMs` is how long after the last copy of a hello the mount answers.
  MountServer(int number, const VirtualMountEntry& entry, const std::string& string3,
              uint32_t answerMs);
  ~MountServer();
  MountServer(const MountServer&) = delete;
  MountServer& operator=(const MountServer&) = delete;

  // Creates the pipe and starts serving; false when the pipe cannot be made.
  bool Start();
  // Closes the pipe: openers see the mount gone. The firmware's state stays.
  void Stop();
  bool serving() const { return thread_ != nullptr; }

  const VirtualMountEntry& entry() const { return entry_; }
  void SetFaults(const VirtualMountFaults& faults);
  VirtualMountFaults faults() const;
  void SetAnswerMs(uint32_t answerMs);
  uint32_t answerMs() const;

  // "name=value" items of what the mount holds, separated by blanks.
  std::string StateText() const;
  // Decoded commands from `first` on, one "INDEX TYPE VALUE words" line each,
  // at most `maxBytes` of text; `total` gets the length of the whole log.
  std::string LogText(uint32_t first, size_t maxBytes, size_t& total) const;

 private:
  static DWORD WINAPI ThreadMain(void* server);
  void Serve();
  void ServeOpener();
  bool TakeReport(const uint8_t report[9], uint8_t answer[9]);
  bool Answer(const uint8_t answer[9], const LARGE_INTEGER& lastReport, bool quiet);
  void Say(const std::string& what) const;

  const int number_;
  const VirtualMountEntry entry_;
  const std::string string3_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE ioEvent_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;

  // Guards what the control thread reads while the serving thread works.
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  std::unique_ptr<VirtualFirmware> firmware_;
  VirtualMountFaults faults_;
  uint32_t answerMs_;
  uint32_t opens_ = 0;
  uint32_t received_ = 0;  // 9-byte reports, whatever became of them
  uint32_t replies_ = 0;
  uint32_t oddReports_ = 0;
  uint32_t quietAnswers_ = 0;  // hellos answered after the quiet time
  uint64_t heldUs_ = 0;        // time answers were held after the last report
};

}  // namespace zavtor

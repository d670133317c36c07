// A virtual mount: a model of the mount's firmware, the peer of the mount
// link. It answers hellos in both scrambling schemes, unscrambles each report
// the Manager writes, decodes its four command pairs into engine commands and
// keeps what a real mount would. Native tests drive it in-process; the
// virtual mount host serves it to other processes over a named pipe. No
// windows.h here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/firmware_keys.h"

namespace zavtor {

// One engine command as the firmware decoded it from a command pair.
struct DecodedCommand {
  int type = 0;   // pair type: 0x00 tilt, 0x10 camera, 0x20 pan, 0x30 channel 1, 0x40 lamps, >= 0x50 other
  int value = 0;  // the value carried by the pair (as sent, before any offset is undone)
};

// What the transport around the firmware does wrong on purpose. Honoured by
// every carrier of a virtual mount (the in-process test link and the host).
struct VirtualMountFaults {
  bool silent = false;        // read nothing back: every read of the Manager times out
  bool lateReplies = false;   // reply only after the Manager's read time-out
  bool shortReplies = false;  // reply with 8 bytes instead of 9
  bool vanished = false;      // the mount is gone: every transfer fails at once
};

class VirtualFirmware {
 public:
  explicit VirtualFirmware(const std::string& version);
  virtual ~VirtualFirmware() = default;

  // Takes one report the Manager wrote. Returns true and fills `reply` when the
  // mount answers it (a hello); false for command reports.
  bool HandleReport(const uint8_t report[9], uint8_t reply[9]);

  const std::string& version() const;
  int firmwareCode() const;

  // What the mount holds now.
  int pan() const;        // last pan channel value as received (0..255); -1 before any
  int tilt() const;       // last tilt channel value as received (0..255); -1 before any
  int lamps() const;      // last lamp pattern (low nibble); -1 before any
  int stepBits() const;   // last step-size bits of the lamp command (high part); -1 before any
  const std::vector<int>& cameraCodes() const;
  const std::vector<DecodedCommand>& log() const;  // every decoded pair, in order
  int hellosAnswered() const;
  int reportsOutOfStep() const;  // reports that did not decode (wrong key state)
  int reportsTaken() const;      // command reports decoded and carried out
  int repeatsIgnored() const;    // second writes of a report already taken

  // One line in plain words for a decoded command ("pan 128 (centre)",
  // "lamps: left up (value 26)", "camera code 105").
  static std::string Describe(const DecodedCommand& command);

 private:
  bool AnswerOlderHello(const uint8_t body[8], uint8_t reply[9]);
  bool AnswerNewerHello(const uint8_t body[8], uint8_t reply[9]);
  bool MatchesNewerHello(const uint8_t body[8], int pos) const;
  bool DecodeOlder(const uint8_t body[8], DecodedCommand pairs[4]) const;
  bool DecodeNewer(const uint8_t body[8], DecodedCommand pairs[4], int pos) const;
  void Carry(const DecodedCommand pairs[4]);

  std::string version_;
  int firmwareCode_;
  bool keyTableScheme_;
  KeyTable keyTable_{};
  uint8_t rollingKey_ = kK0;  // older scheme: the key the next report uses
  int keyPos_ = 0;            // newer scheme: where the next report starts
  uint8_t lastIssuedKey_ = kK0;
  int lastIssuedIndex_ = 0;
  uint8_t lastReport_[9] = {};
  bool haveLastReport_ = false;
  int pan_ = -1;
  int tilt_ = -1;
  int lamps_ = -1;
  int stepBits_ = -1;
  std::vector<int> cameraCodes_;
  std::vector<DecodedCommand> log_;
  int hellosAnswered_ = 0;
  int reportsOutOfStep_ = 0;
  int reportsTaken_ = 0;
  int repeatsIgnored_ = 0;
};

}  // namespace zavtor

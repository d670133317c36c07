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
  int pan() const;        // last pan channel value as received (0..255)
  int tilt() const;       // last tilt channel value as received (0..255)
  int lamps() const;      // last lamp pattern (low nibble)
  int stepBits() const;   // last step-size bits of the lamp command (high part)
  const std::vector<int>& cameraCodes() const;
  const std::vector<DecodedCommand>& log() const;  // every decoded pair, in order
  int hellosAnswered() const;
  int reportsOutOfStep() const;  // reports that did not decode (wrong key state)

  // One line in plain words for a decoded command ("pan to 12", "lamps 0101").
  static std::string Describe(const DecodedCommand& command);
};

}  // namespace zavtor

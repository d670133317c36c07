#include "tools/virtual_mount/virtual_firmware.h"

#include <cstring>

#include "server/engine/device_reports.h"

// How the mount and the Manager stay in step.
//
// Older scheme (firmware 1.0 .. 1.5). Every hello carries the key it is
// scrambled with (its first body byte is the key XOR 0xC0), so the mount
// never needs to know the Manager's key beforehand: it reads the key from the
// hello, answers with the next rolling key and its firmware code, both XORed
// with the hello's key, and from then on expects command reports scrambled
// with the key it handed out. If the Manager does not get or does not trust
// the answer, it falls back to K0 while the mount holds the new key; the two
// are out of step until the next hello, which again names its key.
//
// Newer scheme (firmware 1.6 .. 1.8). Both sides walk the same key table, two
// advances per command pair, eight per report. A hello is recognised by its
// second body byte 0xF0 (sent as it is) and by a table position it was
// scrambled from: the mount tries every position, the hello spelling out the
// low nibble of each position it reaches. It answers with an
// index q of its choosing (q XOR K0) and the table entry at q XORed with its
// firmware code; both sides then stand at q - 1 and walk eight advances over
// the reply, so the next command report starts at q + 7 on both sides.
//
// Either way a report is checked before it is carried out: the low bytes of
// the pairs carry fixed high nibbles once unscrambled, so a report scrambled
// with another key state does not decode and is counted as out of step. A
// command report moves the table position eight steps whether the mount
// could read it or not, as it does on the Manager's side, so a mount out of
// step stays out of step, recognisably, until the next hello. The
// Manager writes each report once or twice; a report equal to the one before
// it (with no hello between) is that second write and is not carried out
// again. A hello is answered every time, the latest answer being the one the
// Manager reads.

namespace zavtor {

namespace {

constexpr int kBodySize = kReportBodySize;
constexpr int kPairs = kPairsPerReport;
constexpr int kLowByteNibble = kPairLowBase >> 4;  // high nibble of every unscrambled low byte
constexpr int kHighestType = 0x6F;   // the highest pair high byte the mount knows

// The mount's walks of fresh keys and reply indexes: each hello gets a new one.
uint8_t NextRollingKey(uint8_t key) { return static_cast<uint8_t>(key * 13 + 0x5B); }
int NextReplyIndex(int index) { return (index + 89) % kKeyCycle; }

DecodedCommand Pair(int hi, int lowNibble) {
  DecodedCommand command;
  command.type = hi & 0xF0;
  command.value = (hi & 0x0F) * 16 + lowNibble;
  return command;
}

std::string ChannelWords(const char* name, int value) {
  std::string text = std::string(name) + " " + std::to_string(value);
  if (value == kChannelCentre) text += " (centre)";
  return text;
}

std::string LampWords(int value) {
  std::string words;
  if (value & kLampLeft) words += " left";
  if (value & kLampRight) words += " right";
  if (value & kLampUp) words += " up";
  if (value & kLampDown) words += " down";
  if (words.empty()) words = " none";
  return "lamps:" + words + " (value " + std::to_string(value) + ")";
}

}  // namespace

VirtualFirmware::VirtualFirmware(const std::string& version)
    : version_(version),
      firmwareCode_(FirmwareCodeFromVersion(version)),
      keyTableScheme_(ProfileOf(firmwareCode_).keyTable) {
  if (keyTableScheme_) BuildKeyTable(keyTable_);
}

bool VirtualFirmware::HandleReport(const uint8_t report[9], uint8_t reply[9]) {
  const uint8_t* body = report + 1;
  if (report[0] == 0) {
    const bool hello = keyTableScheme_ ? AnswerNewerHello(body, reply) : AnswerOlderHello(body, reply);
    if (hello) {
      ++hellosAnswered_;
      haveLastReport_ = false;
      return true;
    }
  }
  if (haveLastReport_ && std::memcmp(lastReport_, report, sizeof lastReport_) == 0) {
    ++repeatsIgnored_;
    return false;
  }
  std::memcpy(lastReport_, report, sizeof lastReport_);
  haveLastReport_ = true;

  DecodedCommand pairs[kPairs];
  const bool decoded = report[0] == 0 && (keyTableScheme_ ? DecodeNewer(body, pairs, keyPos_)
                                                          : DecodeOlder(body, pairs));
  if (keyTableScheme_) keyPos_ = (keyPos_ + 2 * kPairs) % kKeyCycle;
  if (!decoded) {
    ++reportsOutOfStep_;
    return false;
  }
  ++reportsTaken_;
  Carry(pairs);
  return false;
}

bool VirtualFirmware::AnswerOlderHello(const uint8_t body[8], uint8_t reply[9]) {
  const uint8_t k = body[0] ^ kHelloMark;
  if (body[1] != static_cast<uint8_t>(((k << 4) & 0xFF) ^ k)) return false;
  for (int i = 2; i < kBodySize; ++i) {
    if (body[i] != (k ^ kHelloFiller)) return false;
  }
  lastIssuedKey_ = NextRollingKey(lastIssuedKey_);
  rollingKey_ = lastIssuedKey_;
  std::memset(reply, 0, 9);
  reply[1] = rollingKey_ ^ k;
  reply[2] = static_cast<uint8_t>(firmwareCode_ ^ k);
  for (int i = 3; i < 9; ++i) reply[i] = k;  // plain zeros
  return true;
}

bool VirtualFirmware::AnswerNewerHello(const uint8_t body[8], uint8_t reply[9]) {
  if (body[1] != kHelloMarkNewer) return false;
  int from = 0;
  while (from < kKeyCycle && !MatchesNewerHello(body, from)) ++from;
  if (from == kKeyCycle) return false;

  lastIssuedIndex_ = NextReplyIndex(lastIssuedIndex_);
  const int q = lastIssuedIndex_;
  std::memset(reply, 0, 9);
  reply[1] = static_cast<uint8_t>(q ^ kK0);
  reply[2] = static_cast<uint8_t>(keyTable_[q] ^ firmwareCode_);
  keyPos_ = (q + kKeyCycle - 1) % kKeyCycle;
  for (int i = 1; i < 9; ++i) {
    const uint8_t a = AdvanceKey(keyTable_, keyPos_).a;
    if (i >= 3) reply[i] = a;  // plain zeros
  }
  return true;
}

// The hello from position `pos`: markers XORed with one advance each, and
// after each 0x40 the low nibble of the position its advance reaches.
bool VirtualFirmware::MatchesNewerHello(const uint8_t body[8], int pos) const {
  if ((body[0] ^ AdvanceKey(keyTable_, pos).a) != kHelloMark) return false;
  for (int i = 2; i < kBodySize; i += 2) {
    if ((body[i] ^ AdvanceKey(keyTable_, pos).a) != kHelloFiller) return false;
    const KeyStep step = AdvanceKey(keyTable_, pos);
    const int x = body[i + 1] ^ step.a;
    if ((x & 0xF0) != (step.b & 0xF0) || (x & 0x0F) != (pos & 0x0F)) return false;
  }
  return true;
}

// The first low byte carries the key's low nibble in its high nibble; the
// other low bytes keep the 0x8 of the pair encoding.
bool VirtualFirmware::DecodeOlder(const uint8_t body[8], DecodedCommand pairs[4]) const {
  uint8_t plain[kBodySize];
  for (int i = 0; i < kBodySize; ++i) plain[i] = body[i] ^ rollingKey_;
  if ((plain[1] >> 4) != (rollingKey_ & 0x0F)) return false;
  for (int i = 0; i < kPairs; ++i) {
    const int hi = plain[2 * i];
    const int lo = plain[2 * i + 1];
    if (hi > kHighestType || (i > 0 && (lo >> 4) != kLowByteNibble)) return false;
    pairs[i] = Pair(hi, lo & 0x0F);
  }
  return true;
}

// Unscrambled with a's low nibble, a low byte shows b's high nibble in its own.
bool VirtualFirmware::DecodeNewer(const uint8_t body[8], DecodedCommand pairs[4], int pos) const {
  for (int i = 0; i < kPairs; ++i) {
    const int hi = body[2 * i] ^ AdvanceKey(keyTable_, pos).a;
    const KeyStep step = AdvanceKey(keyTable_, pos);
    const int x = body[2 * i + 1] ^ step.a;
    if (hi > kHighestType || (x & 0xF0) != (step.b & 0xF0)) return false;
    pairs[i] = Pair(hi, x & 0x0F);
  }
  return true;
}

// The Manager pads a report with copies of its last pair, so a camera
// instruction repeated by the next pair of the same report is one instruction.
void VirtualFirmware::Carry(const DecodedCommand pairs[4]) {
  for (int i = 0; i < kPairs; ++i) {
    const DecodedCommand& c = pairs[i];
    log_.push_back(c);
    const bool copy = i > 0 && pairs[i - 1].type == c.type && pairs[i - 1].value == c.value;
    switch (c.type) {
      case kTypeTilt: tilt_ = c.value; break;
      case kTypePan: pan_ = c.value; break;
      case kTypeLamps:
        lamps_ = c.value & 0x0F;
        stepBits_ = c.value & 0xF0;
        break;
      case kTypeCamera:
        if (!copy) cameraCodes_.push_back(c.value);
        break;
      default: break;  // channel 1 and the start-up pair change nothing kept here
    }
  }
}

const std::string& VirtualFirmware::version() const { return version_; }
int VirtualFirmware::firmwareCode() const { return firmwareCode_; }
int VirtualFirmware::pan() const { return pan_; }
int VirtualFirmware::tilt() const { return tilt_; }
int VirtualFirmware::lamps() const { return lamps_; }
int VirtualFirmware::stepBits() const { return stepBits_; }
const std::vector<int>& VirtualFirmware::cameraCodes() const { return cameraCodes_; }
const std::vector<DecodedCommand>& VirtualFirmware::log() const { return log_; }
int VirtualFirmware::hellosAnswered() const { return hellosAnswered_; }
int VirtualFirmware::reportsOutOfStep() const { return reportsOutOfStep_; }
int VirtualFirmware::reportsTaken() const { return reportsTaken_; }
int VirtualFirmware::repeatsIgnored() const { return repeatsIgnored_; }

std::string VirtualFirmware::Describe(const DecodedCommand& command) {
  switch (command.type) {
    case kTypeTilt: return ChannelWords("tilt", command.value);
    case kTypePan: return ChannelWords("pan", command.value);
    case kTypeCamera: return "camera code " + std::to_string(command.value);
    case kTypeChannel1:
      return command.value == 0 ? "stop (channel 1 at 0)" : "channel 1 at " + std::to_string(command.value);
    case kTypeLamps: return LampWords(command.value);
    default: return "command " + std::to_string(command.type) + " value " + std::to_string(command.value);
  }
}

}  // namespace zavtor

#include "server/engine/device_reports.h"

#include <cmath>

namespace zavtor {

namespace {

// Searched in this order; the first found decides, so "1.10" is 1.1.
constexpr const char* kVersionMarks[] = {"1.0", "1.1", "1.2", "1.3", "1.4",
                                         "1.5", "1.6", "1.7", "1.8"};

constexpr FirmwareProfile kProfiles[] = {
    // code, writes per report, key table, auto-stop ms, start-up lamps
    {16, 2, false, 0, 3},     {17, 1, false, 0, 12},   {18, 1, false, 1000, 13},
    {19, 1, false, 1000, 7},  {20, 2, false, 1000, 14}, {21, 2, false, 0, 14},
    {22, 2, true, 3000, 11},  {23, 2, true, 0, 11},    {24, 2, true, 0, 11},
};

// -232/255: the Vantrel's channels cover a narrower range around the centre.
constexpr double kVantrelCompression = -0.9098039215686274;

constexpr int kCameraCodeMax = 127;
constexpr int kFirstPlainCommand = 65;

int64_t Cut(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

bool IsVantrel(int firmwareCode) { return ProfileOf(firmwareCode).keyTable; }

// A motor channel value as it goes on the wire: compressed on a Vantrel
// (except the stop value), offset to the centre and cut to one byte.
int64_t ChannelValue(int64_t v, int firmwareCode) {
  if (IsVantrel(firmwareCode)) v = CompressChannel(v);
  return Cut(v + kChannelCentre, 0, 255);
}

CommandPair MakePair(int64_t type, int64_t value) {
  // Truncating division: a negative value gives a negative remainder.
  return CommandPair{static_cast<uint8_t>((type + value / 16) & 0xFF),
                     static_cast<uint8_t>((kPairLowBase + value % 16) & 0xFF)};
}

}  // namespace

int FirmwareCodeFromVersion(const std::string& version) {
  for (int i = 0; i < static_cast<int>(sizeof kVersionMarks / sizeof kVersionMarks[0]); ++i) {
    if (version.find(kVersionMarks[i]) != std::string::npos) return kFirmwareFirst + i;
  }
  return kFirmwareDefault;
}

const FirmwareProfile& ProfileOf(int firmwareCode) {
  if (firmwareCode < kFirmwareFirst || firmwareCode > kFirmwareLast) firmwareCode = kFirmwareDefault;
  return kProfiles[firmwareCode - kFirmwareFirst];
}

const MountModel& ModelOf(int firmwareCode) { return IsVantrel(firmwareCode) ? kVantrel : kZavtor; }

int64_t CompressChannel(int64_t v) {
  if (v == kChannelStopValue) return v;
  return kChannelCentre - static_cast<int64_t>(std::trunc((v - kChannelCentre) * kVantrelCompression));
}

bool EncodeCommandPair(int command, int value, int firmwareCode, int stepIndex, CommandPair& pair) {
  // Wide arithmetic: negating or offsetting any int must not overflow.
  const int64_t v = value;
  switch (command) {
    case kCommandChannel1:
      pair = MakePair(kTypeChannel1, ChannelValue(v, firmwareCode));
      return true;
    case kCommandPan:
      pair = MakePair(kTypePan, ChannelValue(v, firmwareCode));
      return true;
    case kCommandTilt:
      pair = MakePair(kTypeTilt, ChannelValue(-v, firmwareCode));
      return true;
    case kCommandCamera:
      pair = MakePair(kTypeCamera, Cut(v < 0 ? -v : v, 0, kCameraCodeMax));
      return true;
    case kCommandLamps:
      if (stepIndex < 0 || stepIndex >= kStepIndexCount) stepIndex = kStepIndexDefault;
      pair = MakePair(kTypeLamps, v + kStepTable[stepIndex]);
      return true;
    default:
      if (command < kFirstPlainCommand) return false;
      pair = MakePair(command, v);
      return true;
  }
}

void ScrambleWithRollingKey(uint8_t key, uint8_t body[kReportBodySize]) {
  body[1] = static_cast<uint8_t>(((key << 4) & 0xF0) | (body[1] & 0x0F));
  for (int i = 0; i < kReportBodySize; ++i) body[i] ^= key;
}

void ScrambleWithKeyTable(const KeyTable& table, int& pos, uint8_t body[kReportBodySize]) {
  for (int i = 0; i < kReportBodySize; i += 2) {
    body[i] ^= AdvanceKey(table, pos).a;
    const KeyStep step = AdvanceKey(table, pos);
    body[i + 1] = MixLowByte(step, body[i + 1]);
  }
}

void OlderHello(uint8_t key, uint8_t body[kReportBodySize]) {
  body[0] = key ^ kHelloMark;
  body[1] = static_cast<uint8_t>(((key << 4) & 0xFF) ^ key);
  for (int i = 2; i < kReportBodySize; ++i) body[i] = key ^ kHelloFiller;
}

void NewerHello(const KeyTable& table, int& pos, uint8_t body[kReportBodySize]) {
  body[0] = kHelloMark ^ AdvanceKey(table, pos).a;
  body[1] = kHelloMarkNewer;
  // Each marker byte 0x40 is followed by the low nibble of the position its
  // advance reaches, so the mount can tell where the Manager stands.
  for (int i = 2; i < kReportBodySize; i += 2) {
    body[i] = kHelloFiller ^ AdvanceKey(table, pos).a;
    const KeyStep step = AdvanceKey(table, pos);
    body[i + 1] = MixLowByte(step, static_cast<uint8_t>(pos & 0x0F));
  }
}

int LancZoomRateCode(int zoomStep) {
  const double code = std::trunc((zoomStep - 1.0) * 7.0 + 64.0);
  if (code < 64.0) return 64;
  if (code > 127.0) return 127;
  return static_cast<int>(code);
}

}  // namespace zavtor

// The mount's report format: firmware codes and what each firmware level
// implies, the command pair encoding of every engine command, and the two
// scramblings of a report body. Pure functions over bytes, shared by the
// mount's per-device object and its tests. No windows.h here.
#pragma once
#include <cstdint>
#include <string>

#include "server/engine/firmware_keys.h"

namespace zavtor {

// Engine command numbers.
constexpr int kCommandChannel1 = 1;  // sent only by the auto-stop
constexpr int kCommandPan = 2;
constexpr int kCommandCamera = 3;
constexpr int kCommandTilt = 4;
constexpr int kCommandLamps = 64;
constexpr int kCommandStartup = 96;  // the type-0x60 pair of the start-up

// Pair types as they appear in the high byte.
constexpr int kTypeTilt = 0x00;
constexpr int kTypeCamera = 0x10;
constexpr int kTypePan = 0x20;
constexpr int kTypeChannel1 = 0x30;
constexpr int kTypeLamps = 0x40;

// The channel value that the Vantrel's compression leaves alone, and the one
// the auto-stop sends on channel 1; channel values are offset by the centre.
constexpr int kChannelStopValue = -128;
constexpr int kChannelCentre = 128;

// Firmware codes 16..24 stand for firmware 1.0..1.8.
constexpr int kFirmwareFirst = 16;
constexpr int kFirmwareLast = 24;
constexpr int kFirmwareDefault = 20;      // 1.4, also a version with no known level
constexpr int kFirmwareFirstVantrel = 22;  // 1.6 and later: key table, Vantrel
constexpr int kFirmwareLanc = 23;          // 1.7: camcorder through its LANC port
constexpr int kFirmwareLens = 24;          // 1.8: lens with a position scale

// Lamp values: the base that every move's lamp command carries, the direction
// bits added to it, and the step size bits added per step index.
constexpr int kLampBase = 16;
constexpr int kLampDown = 1;   // the negated tilt value fell
constexpr int kLampUp = 2;     // the negated tilt value rose
constexpr int kLampRight = 4;  // the pan value rose
constexpr int kLampLeft = 8;   // the pan value fell
constexpr int kStepIndexCount = 5;
constexpr int kStepIndexDefault = 4;  // adds nothing to a lamp value
constexpr int kStepTable[kStepIndexCount] = {16, 32, 64, 128, 0};

// Device-unit bounds of the two axes.
struct AxisLimits {
  int panMin;
  int panMax;
  int tiltMin;
  int tiltMax;
};
constexpr AxisLimits kAxisLimits = {-119, 125, -125, 120};

// What a firmware level implies.
struct FirmwareProfile {
  int code;
  int writesPerReport;  // how many times each report is written
  bool keyTable;        // newer scrambling (key table) instead of the rolling key
  uint32_t stopAfterMs;  // auto-stop delay; 0 = off
  int startupLamps;     // lamp value sent once the first hello succeeded
};

// Device units per client unit.
struct MountModel {
  const char* name;
  float scaleX;
  float scaleY;
};
constexpr MountModel kZavtor = {"Zavtor", 1.56f, -2.16f};
constexpr MountModel kVantrel = {"Vantrel", 1.21f, -2.02f};

// The first of "1.0" .. "1.8" found in the version string decides; none gives 20.
int FirmwareCodeFromVersion(const std::string& version);
// Profile of a code; a code outside 16..24 gets the profile of 20.
const FirmwareProfile& ProfileOf(int firmwareCode);
const MountModel& ModelOf(int firmwareCode);

// One command pair: high byte = type + value div 16, low byte = 0x80 + value
// mod 16 (truncating division), both kept to 8 bits.
struct CommandPair {
  uint8_t hi;
  uint8_t lo;
};
constexpr int kPairSize = 2;
constexpr uint8_t kPairLowBase = 0x80;

// The Vantrel's compression of a motor channel value (after the tilt negation).
int64_t CompressChannel(int64_t v);
// Encodes one engine command; false for command numbers that send nothing
// (below 1, and 5..63). `stepIndex` outside 0..4 is treated as 4.
bool EncodeCommandPair(int command, int value, int firmwareCode, int stepIndex, CommandPair& pair);

// Report bodies are bytes 1..8 of a report.
constexpr int kReportBodySize = 8;
constexpr int kPairsPerReport = 4;

// Marker bytes of a hello body (plain): the first byte, the newer scheme's
// second byte (sent as it is), and the filler between the position nibbles.
constexpr uint8_t kHelloMark = 0xC0;
constexpr uint8_t kHelloMarkNewer = 0xF0;
constexpr uint8_t kHelloFiller = 0x40;

// Older scrambling with the rolling key.
void ScrambleWithRollingKey(uint8_t key, uint8_t body[kReportBodySize]);
// Newer scrambling: two advances of `pos` per pair.
void ScrambleWithKeyTable(const KeyTable& table, int& pos, uint8_t body[kReportBodySize]);

// The hello report bodies of both schemes (the key table one advances `pos`
// seven times: byte 2 is sent as it is).
void OlderHello(uint8_t key, uint8_t body[kReportBodySize]);
void NewerHello(const KeyTable& table, int& pos, uint8_t body[kReportBodySize]);

// The low byte of a newer hello or command pair: the low nibble becomes
// value XOR a's low nibble, the high nibble that of a XOR b.
inline uint8_t MixLowByte(KeyStep step, uint8_t value) {
  return static_cast<uint8_t>(step.a ^ ((step.b ^ value) & 0x0F) ^ step.b);
}

// Camera code of the LANC zoom rate for a zoom step size: 64 for step 1, 7 more
// per step, kept to 64..127.
int LancZoomRateCode(int zoomStep);

}  // namespace zavtor

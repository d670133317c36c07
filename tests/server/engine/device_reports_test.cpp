/*
 * Checks the pure encoding helpers used to talk to a mount. A firmware version text is mapped to a
 * firmware code, and that code changes how a command value becomes a two-byte pair. Further tests
 * cover the generated key table and how it is stepped through, the rolling-key and key-table
 * scrambling of 8-byte bodies, and the hello bodies. The zoom-rate mapping for camera codes is
 * checked last.
 */
#include "server/engine/device_reports.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace zavtor {
namespace {

constexpr int kZ = kFirmwareDefault;  // a Zavtor (1.4)
constexpr int kV = kFirmwareFirstVantrel;

// The listed substrings are searched in a fixed order, and the first one found sets the code. A
// text with none of them gets 20, the same as "1.4". So "1.8 / 1.0" yields 16 because "1.0" is
// tried before "1.8".
TEST(FirmwareCode, FirstListedSubstringDecides) {
  struct Case {
    const char* version;
    int code;
  } cases[] = {
      {"1.0", 16},     {"--1.0", 16},  {"1.1", 17},    {"1.10", 17},  // "1.1" is searched before "1.8"
      {"V1.2", 18},    {"1.3", 19},    {"1.4", 20},    {"1.5", 21},
      {"1.6", 22},     {"1.7", 23},    {"1.8", 24},    {"2.0", 20},   // none of them
      {"", 20},        {"1.9", 20},    {"2.1.5", 21},  // holds "1.5"
      {"1.8 / 1.0", 16},  // the search order decides, not the position in the text
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, FirmwareCodeFromVersion(c.version)) << c.version;
}

// The hi byte carries the command's base in its high nibble and the value byte's high nibble below
// it. The lo byte is 0x80 plus the value byte's low nibble. For example, pan 127 is offset to 255
// (0xFF), giving 0x2F and 0x8F.
TEST(CommandPair, EncodingOfEveryCommand) {
  struct Case {
    int code, command, value, stepIndex;
    int hi, lo;
  } cases[] = {
      {kZ, kCommandPan, 0, 1, 0x28, 0x80},
      {kZ, kCommandPan, 127, 1, 0x2F, 0x8F},
      {kZ, kCommandPan, -128, 1, 0x20, 0x80},
      {kZ, kCommandPan, 300, 1, 0x2F, 0x8F},    // cut to 255
      {kZ, kCommandPan, -300, 1, 0x20, 0x80},   // cut to 0
      {kZ, kCommandTilt, 10, 1, 0x07, 0x86},    // negated: -10 + 128 = 118
      {kZ, kCommandTilt, -127, 1, 0x0F, 0x8F},  // 255
      {kZ, kCommandCamera, 105, 1, 0x16, 0x89},
      {kZ, kCommandCamera, -5, 1, 0x10, 0x85},
      {kZ, kCommandCamera, 300, 1, 0x17, 0x8F},  // cut to 127
      {kZ, kCommandChannel1, -128, 1, 0x30, 0x80},
      {kV, kCommandPan, 0, 1, 0x28, 0x8C},       // compressed to 12 first
      {kV, kCommandPan, -128, 1, 0x20, 0x80},    // the stop value is not compressed
      {kV, kCommandPan, 50, 1, 0x2B, 0x8A},      // 186
      {kV, kCommandPan, 127, 1, 0x2F, 0x8F},     // 256, cut to 255
      {kV, kCommandTilt, -10, 1, 0x09, 0x85},    // 10 after negation -> 21, 149
      {kV, kCommandTilt, 128, 1, 0x00, 0x80},    // -128 after negation stays
      {kV, kCommandChannel1, -128, 1, 0x30, 0x80},
      {kV, kCommandCamera, 105, 1, 0x16, 0x89},  // camera codes are not compressed
      {kZ, kCommandLamps, 16 + 4, 0, 0x42, 0x84},  // 36
      {kZ, kCommandLamps, 16, 4, 0x41, 0x80},
      {kZ, kCommandLamps, 16 + 8 + 2, 3, 0x49, 0x8A},  // 154
      {kZ, kCommandLamps, 16, 9, 0x41, 0x80},    // a step index off the table adds nothing
      {kZ, kCommandLamps, 16, -1, 0x41, 0x80},
      {kZ, kCommandStartup, 0, 1, 0x60, 0x80},
      {kZ, 65, 3, 1, 0x41, 0x83},
  };
  // ASSERT stops at the first command the encoder refuses, so the byte checks never read a pair
  // that was left unwritten.
  for (const Case& c : cases) {
    CommandPair pair{0, 0};
    ASSERT_TRUE(EncodeCommandPair(c.command, c.value, c.code, c.stepIndex, pair)) << c.command;
    EXPECT_EQ(c.hi, pair.hi) << "command " << c.command << " value " << c.value << " code " << c.code;
    EXPECT_EQ(c.lo, pair.lo) << "command " << c.command << " value " << c.value << " code " << c.code;
  }
}

// Each listed number must be refused. The pair is seeded with nonzero bytes, but only the return
// value is checked here.
TEST(CommandPair, OtherCommandNumbersSendNothing) {
  for (int command : {0, -1, 5, 32, 63, INT_MIN}) {
    CommandPair pair{0x11, 0x22};
    EXPECT_FALSE(EncodeCommandPair(command, 0, kZ, 1, pair)) << command;
  }
}

TEST(CommandPair, ExtremeValuesStayDefined) {
  // Negating or offsetting these in int would overflow; the channels cut them.
  CommandPair pair{0, 0};
  ASSERT_TRUE(EncodeCommandPair(kCommandTilt, INT_MIN, kV, 1, pair));
  EXPECT_EQ(0x0F, pair.hi);
  ASSERT_TRUE(EncodeCommandPair(kCommandCamera, INT_MIN, kZ, 1, pair));
  EXPECT_EQ(0x17, pair.hi);
  ASSERT_TRUE(EncodeCommandPair(kCommandPan, INT_MAX, kV, 1, pair));
  EXPECT_EQ(0x2F, pair.hi);
}

// The sum over the whole cycle checks every entry with one number, not just the first ten. The
// last three entries check where the cycle ends.
TEST(KeyTable, GeneratorInDoublePrecision) {
  // Reference values computed independently with the same double arithmetic.
  KeyTable table;
  BuildKeyTable(table);
  const int first[] = {0x3d, 0x4e, 0x41, 0x18, 0x87, 0xf4, 0x8b, 0x5a, 0x01, 0x3a};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], table[i]) << i;
  int sum = 0;
  for (int i = 0; i < kKeyCycle; ++i) sum += table[i];
  EXPECT_EQ(33956, sum);
  EXPECT_EQ(54, table[252]);
  EXPECT_EQ(kK0, table[253]);
  EXPECT_EQ(0, table[254]);
}

// Advancing from the last cycle position returns that entry and the first one, and wraps the
// position back to 0.
TEST(KeyTable, AdvanceCyclesOverTheFirst253) {
  KeyTable table;
  BuildKeyTable(table);
  int pos = 252;
  const KeyStep step = AdvanceKey(table, pos);
  EXPECT_EQ(0, pos);
  EXPECT_EQ(table[252], step.a);
  EXPECT_EQ(table[0], step.b);
}

// A table whose first entries are easy to follow by hand.
KeyTable HandTable() {
  // The uint8_t cast wraps each entry modulo 256, so entry 0 is 0x12 and entry 1 is 0x34.
  KeyTable table{};
  for (int i = 0; i < kKeyTableSize; ++i) table[i] = static_cast<uint8_t>(0x12 + 0x22 * i);
  return table;
}

TEST(Scrambling, RollingKey) {
  uint8_t body[8] = {0x28, 0x80, 0x28, 0x80, 0x28, 0x80, 0x28, 0x80};
  ScrambleWithRollingKey(0x5A, body);
  // Byte 2 takes the key's low nibble as its high nibble before the XOR.
  const uint8_t expected[8] = {0x72, 0xFA, 0x72, 0xDA, 0x72, 0xDA, 0x72, 0xDA};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], body[i]) << i;
}

TEST(Scrambling, KeyTable) {
  const KeyTable table = HandTable();
  uint8_t body[8] = {0x28, 0x8C, 0x28, 0x8C, 0x28, 0x8C, 0x28, 0x8C};
  int pos = 0;
  // The position moves on by one for each of the 8 bytes, so a 0 start ends at 8.
  ScrambleWithKeyTable(table, pos, body);
  const uint8_t expected[8] = {0x3A, 0x68, 0x7E, 0xE4, 0xB2, 0x60, 0xF6, 0x2C};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], body[i]) << i;
  EXPECT_EQ(8, pos);
}

TEST(Scrambling, HelloBodies) {
  uint8_t older[8];
  OlderHello(0x5A, older);
  const uint8_t olderExpected[8] = {0x9A, 0xFA, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(olderExpected[i], older[i]) << i;

  const KeyTable table = HandTable();
  uint8_t newer[8];
  int pos = 0;
  NewerHello(table, pos, newer);
  const uint8_t newerExpected[8] = {0xD2, 0xF0, 0x74, 0x25, 0x38, 0x2F, 0xFC, 0xD9};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(newerExpected[i], newer[i]) << i;
  EXPECT_EQ(7, pos);  // byte 2 takes no advance
}

// Step sizes 1 to 10 map to codes 64 to 127, so step 2 gives 71. Anything below 1, including
// INT_MIN, is held at 64, and anything above 10 is held at 127.
TEST(LancZoomRate, StepSizeToCameraCode) {
  const int cases[][2] = {{1, 64}, {2, 71}, {10, 127}, {0, 64}, {11, 127}, {INT_MAX, 127}, {INT_MIN, 64}};
  for (const auto& c : cases) EXPECT_EQ(c[1], LancZoomRateCode(c[0])) << c[0];
}

}  // namespace
}  // namespace zavtor

/*
 * Tests the mount's simulated firmware and the in-process link to it. A hand-written Manager plays
 * the other side: it sends hellos, checks the answers, and scrambles command reports with either
 * the rolling key or the key table, chosen by the firmware code's profile. Reports are carried out
 * only after a hello has matched the Manager's key state to the firmware's, and the firmware's
 * counters and log show what it did with each report. LinkBench shares one VirtualMount with a
 * VirtualMountLink, so a test can change the mount's present, claimed and faults fields between
 * link calls.
 */
#include "tools/virtual_mount/virtual_firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/device_reports.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

// The Manager's side of the conversation, by hand: hellos and command reports
// at a given key state, and the checks it makes on a hello's answer.
struct Manager {
  // The key table is built once here; `code` is the firmware code that every hello answer must
  // carry under its mask.
  explicit Manager(int code) : code(code) { BuildKeyTable(table); }

  bool Hello(VirtualFirmware& firmware) {
    uint8_t report[9] = {}, reply[9] = {};
    // The firmware code's profile picks the scheme: the key table for some levels, a single
    // rolling key for the others.
    if (ProfileOf(code).keyTable) {
      NewerHello(table, pos, report + 1);
      if (!firmware.HandleReport(report, reply)) return false;
      // The first answer byte, unmasked with kK0, names the firmware's table position q; the
      // second byte, XORed with the table entry at q, must give the firmware code.
      const int q = reply[1] ^ kK0;
      if (q >= kKeyTableSize || (table[q] ^ reply[2]) != code) return false;
      // Steps back one position, adding kKeyCycle first so that q = 0 wraps to kKeyCycle - 1. It
      // then advances the key eight times, ending where the firmware is expected to stand for the
      // next report.
      pos = (q + kKeyCycle - 1) % kKeyCycle;
      for (int i = 1; i < 9; ++i) AdvanceKey(table, pos);
      return true;
    }
    OlderHello(key, report + 1);
    if (!firmware.HandleReport(report, reply)) return false;
    // In the older scheme the second answer byte, masked by the current key, must give the
    // firmware code; the first byte is then folded into the key.
    if ((key ^ reply[2]) != code) return false;
    key = key ^ reply[1];
    return true;
  }

  void Report(const CommandPair (&pairs)[4], uint8_t report[9]) {
    // Byte 0 is the report id and must be 0; a report with id 1 is refused.
    report[0] = 0;
    for (int i = 0; i < 4; ++i) {
      report[1 + 2 * i] = pairs[i].hi;
      report[2 + 2 * i] = pairs[i].lo;
    }
    if (ProfileOf(code).keyTable)
      ScrambleWithKeyTable(table, pos, report + 1);
    else
      ScrambleWithRollingKey(key, report + 1);
  }

  // Sends one report; false when the firmware answered it (it never should).
  bool Send(VirtualFirmware& firmware, const CommandPair (&pairs)[4]) {
    uint8_t report[9], reply[9];
    Report(pairs, report);
    // HandleReport gives true only when it wrote a reply; a command report should never get one.
    return !firmware.HandleReport(report, reply);
  }

  int code;
  KeyTable table;
  // Position 0 and key kK0 are the starting state that the out-of-step test resets to.
  int pos = 0;
  uint8_t key = kK0;
};

CommandPair Pair(int command, int value, int code) {
  CommandPair pair{0, 0};
  // Every pair is encoded with the default step index.
  EncodeCommandPair(command, value, code, kStepIndexDefault, pair);
  return pair;
}

TEST(VirtualFirmware, AnswersHellosAndTakesReportsInBothSchemes) {
  for (const char* version : {"1.0", "1.4", "1.6", "1.8"}) {
    SCOPED_TRACE(version);
    VirtualFirmware firmware(version);
    Manager manager(firmware.firmwareCode());
    ASSERT_TRUE(manager.Hello(firmware));
    EXPECT_EQ(1, firmware.hellosAnswered());
    const int code = firmware.firmwareCode();
    const CommandPair pairs[4] = {Pair(kCommandPan, -128, code), Pair(kCommandTilt, 128, code),
                                  Pair(kCommandLamps, 16 + kLampLeft + kLampUp, code),
                                  Pair(kCommandCamera, 105, code)};
    ASSERT_TRUE(manager.Send(firmware, pairs));
    EXPECT_EQ(1, firmware.reportsTaken());
    EXPECT_EQ(0, firmware.pan());
    EXPECT_EQ(0, firmware.tilt());
    // The lamps value 16 + left + up splits into two parts: the lamp bits left | up and the step
    // bits 0x10 (the 16).
    EXPECT_EQ(kLampLeft | kLampUp, firmware.lamps());
    EXPECT_EQ(0x10, firmware.stepBits());
    EXPECT_EQ(std::vector<int>{105}, firmware.cameraCodes());
    // One log entry per pair in the report, so the camera pair is the fourth.
    ASSERT_EQ(4u, firmware.log().size());
    EXPECT_EQ(kTypeCamera, firmware.log()[3].type);
  }
}

TEST(VirtualFirmware, EveryKeyTablePositionCanGreet) {
  // Wherever the Manager stands in the table, its hello is recognised and
  // the walk that follows the answer is the mount's walk.
  for (int from = 0; from < kKeyCycle; ++from) {
    VirtualFirmware firmware("1.6");
    Manager manager(firmware.firmwareCode());
    // Starts the Manager at each position in turn, 0 to kKeyCycle - 1, before its hello.
    manager.pos = from;
    ASSERT_TRUE(manager.Hello(firmware)) << from;
    const CommandPair pan[4] = {Pair(kCommandPan, 7, 22), Pair(kCommandPan, 7, 22), Pair(kCommandPan, 7, 22),
                                Pair(kCommandPan, 7, 22)};
    ASSERT_TRUE(manager.Send(firmware, pan));
    ASSERT_EQ(1, firmware.reportsTaken()) << from;
  }
}

TEST(VirtualFirmware, OutOfStepReportsAreRecognisedUntilTheNextHello) {
  for (const char* version : {"1.3", "1.7"}) {
    SCOPED_TRACE(version);
    VirtualFirmware firmware(version);
    Manager manager(firmware.firmwareCode());
    ASSERT_TRUE(manager.Hello(firmware));
    const int code = firmware.firmwareCode();
    // The Manager loses its key state: it starts over as after a lost answer.
    manager.key = kK0;
    manager.pos = 0;
    for (int value = 0; value < 20; ++value) {
      const CommandPair pairs[4] = {Pair(kCommandPan, value, code), Pair(kCommandTilt, value, code),
                                    Pair(kCommandLamps, 16, code), Pair(kCommandCamera, value, code)};
      // The result is ignored: out-of-step reports get no answer either way.
      manager.Send(firmware, pairs);
    }
    EXPECT_EQ(20, firmware.reportsOutOfStep());
    EXPECT_EQ(0, firmware.reportsTaken());
    // -1 here means no pan command has been carried out on this firmware yet.
    EXPECT_EQ(-1, firmware.pan());
    EXPECT_TRUE(firmware.cameraCodes().empty());

    // A fresh hello brings the two sides back into step; the out-of-step count stays where it was.
    ASSERT_TRUE(manager.Hello(firmware));
    const CommandPair pairs[4] = {Pair(kCommandPan, 3, code), Pair(kCommandPan, 3, code),
                                  Pair(kCommandPan, 3, code), Pair(kCommandPan, 3, code)};
    ASSERT_TRUE(manager.Send(firmware, pairs));
    EXPECT_EQ(1, firmware.reportsTaken());
    EXPECT_EQ(20, firmware.reportsOutOfStep());
  }
}

TEST(VirtualFirmware, SecondWriteOfAReportIsNotCarriedOutAgain) {
  for (const char* version : {"1.4", "1.8"}) {
    SCOPED_TRACE(version);
    VirtualFirmware firmware(version);
    Manager manager(firmware.firmwareCode());
    ASSERT_TRUE(manager.Hello(firmware));
    const int code = firmware.firmwareCode();
    const CommandPair pairs[4] = {Pair(kCommandCamera, 2, code), Pair(kCommandCamera, 2, code),
                                  Pair(kCommandCamera, 2, code), Pair(kCommandCamera, 2, code)};
    uint8_t report[9], reply[9];
    manager.Report(pairs, report);
    // The same scrambled bytes are written twice, as a repeated write would carry them. The second
    // write is counted as a repeat, not as out of step.
    firmware.HandleReport(report, reply);
    firmware.HandleReport(report, reply);
    EXPECT_EQ(1, firmware.reportsTaken());
    EXPECT_EQ(1, firmware.repeatsIgnored());
    EXPECT_EQ(0, firmware.reportsOutOfStep());
    // The padding copies of a report are one camera instruction.
    EXPECT_EQ(std::vector<int>{2}, firmware.cameraCodes());
    EXPECT_EQ(4u, firmware.log().size());
  }
}

TEST(VirtualFirmware, RepeatedHelloIsAnsweredEachTime) {
  // The Manager writes a hello twice and reads once: the latest answer counts.
  for (const char* version : {"1.4", "1.8"}) {
    SCOPED_TRACE(version);
    VirtualFirmware firmware(version);
    Manager manager(firmware.firmwareCode());
    uint8_t report[9] = {}, first[9], second[9];
    if (ProfileOf(manager.code).keyTable)
      NewerHello(manager.table, manager.pos, report + 1);
    else
      OlderHello(manager.key, report + 1);
    ASSERT_TRUE(firmware.HandleReport(report, first));
    ASSERT_TRUE(firmware.HandleReport(report, second));
    EXPECT_EQ(2, firmware.hellosAnswered());
    // Each answer moves the firmware to a new key state, so the two replies must differ.
    EXPECT_NE(0, std::memcmp(first, second, 9));  // a fresh key state each time
  }
}

TEST(VirtualFirmware, ReportWithAnotherIdIsRefused) {
  VirtualFirmware firmware("1.4");
  // The first byte is 1, the report id; the hello bytes that follow are otherwise valid.
  uint8_t report[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0}, reply[9];
  OlderHello(kK0, report + 1);
  EXPECT_FALSE(firmware.HandleReport(report, reply));
  EXPECT_EQ(0, firmware.hellosAnswered());
  // A report with the wrong id counts as out of step, not as a hello.
  EXPECT_EQ(1, firmware.reportsOutOfStep());
}

TEST(VirtualFirmware, DescribesCommandsInPlainWords) {
  struct Case {
    int type, value;
    const char* words;
  } cases[] = {
      {kTypePan, 128, "pan 128 (centre)"},
      {kTypePan, 12, "pan 12"},
      {kTypeTilt, 118, "tilt 118"},
      {kTypeCamera, 105, "camera code 105"},
      {kTypeLamps, 16 + kLampLeft + kLampUp, "lamps: left up (value 26)"},
      {kTypeLamps, 16, "lamps: none (value 16)"},
      {kTypeLamps, 36, "lamps: right (value 36)"},
      {kTypeChannel1, 0, "stop (channel 1 at 0)"},
      {0x60, 0, "command 96 value 0"},
  };
  for (const Case& c : cases) {
    DecodedCommand command;
    command.type = c.type;
    command.value = c.value;
    // Describe is static: it needs only the command's type and value, not a firmware.
    EXPECT_EQ(c.words, VirtualFirmware::Describe(command));
  }
}

// The in-process link: counting rules and faults.
struct LinkBench {
  // `mount` is declared before `link`, so it is built first and is already set when the link's
  // constructor receives it.
  explicit LinkBench(const std::string& version) : mount(std::make_shared<VirtualMount>(version)), link(mount) {}
  bool Open() { return link.Open(record, kTransferTimeoutMs); }
  bool WriteHello() {
    uint8_t report[9] = {};
    OlderHello(kK0, report + 1);
    uint32_t n = 0;
    return link.Write(report, 9, &n);
  }
  bool Read(uint32_t* n) {
    uint8_t buffer[9] = {};
    return link.Read(buffer, 9, n);
  }
  TransferStats Reads() const {
    TransferStats r, w;
    // GetStats fills both read and write stats at once; Reads and Writes each keep one of them.
    link.GetStats(r, w);
    return r;
  }
  TransferStats Writes() const {
    TransferStats r, w;
    link.GetStats(r, w);
    return w;
  }

  std::shared_ptr<VirtualMount> mount;
  VirtualMountLink link;
  DeviceRecord record;
};

TEST(VirtualMountLink, OpenRefreshesTheVersionAndIsExclusive) {
  LinkBench bench("1.4");
  // A stale version in the record is replaced by the mount's version when the link opens.
  bench.record.version = "stale";
  ASSERT_TRUE(bench.Open());
  EXPECT_EQ("1.4", bench.record.version);
  EXPECT_TRUE(bench.mount->claimed);

  VirtualMountLink second(bench.mount);
  DeviceRecord other;
  // The mount is still claimed by the first link, so the second link fails to open, and its record
  // gets the default version.
  EXPECT_FALSE(second.Open(other, kTransferTimeoutMs));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(kDefaultMountVersion, other.version);

  bench.link.Close();
  EXPECT_FALSE(bench.mount->claimed);
  // After Close the claim is released. A mount with no version string then opens, and the record
  // keeps the default version.
  bench.mount->hasVersionString = false;
  EXPECT_TRUE(second.Open(other, kTransferTimeoutMs));
  EXPECT_EQ(kDefaultMountVersion, other.version);

  LinkBench absent("1.8");
  absent.mount->present = false;
  absent.record.version = "kept";
  // An absent mount fails to open and leaves the record's version untouched.
  EXPECT_FALSE(absent.Open());
  EXPECT_EQ("kept", absent.record.version);
}

TEST(VirtualMountLink, HelloAnswerIsReadOnce) {
  LinkBench bench("1.4");
  ASSERT_TRUE(bench.Open());
  ASSERT_TRUE(bench.WriteHello());
  uint32_t n = 0;
  EXPECT_TRUE(bench.Read(&n));
  EXPECT_EQ(9u, n);
  EXPECT_FALSE(bench.Read(&n));  // nothing more to read: a time-out
  // Both reads are counted in the total, but only the time-out is counted as failed.
  EXPECT_EQ(2u, bench.Reads().total);
  EXPECT_EQ(1u, bench.Reads().failed);
}

TEST(VirtualMountLink, Faults) {
  struct Case {
    const char* name;
    VirtualMountFaults faults;
    bool writeOk;
    uint32_t readBytes;
    int hellosAnswered;
  } cases[] = {
      {"silent", {true, false, false, false}, true, 0, 1},
      {"late", {false, true, false, false}, true, 0, 1},
      {"short", {false, false, true, false}, true, 8, 1},
      {"vanished", {false, false, false, true}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkBench bench("1.4");
    ASSERT_TRUE(bench.Open());
    bench.mount->faults = c.faults;
    EXPECT_EQ(c.writeOk, bench.WriteHello());
    uint32_t n = 0;
    EXPECT_FALSE(bench.Read(&n));
    // A short reply hands over 8 of the 9 bytes and still fails; the other faults hand over none.
    EXPECT_EQ(c.readBytes, n);
    EXPECT_EQ(c.hellosAnswered, bench.mount->firmware.hellosAnswered());
    EXPECT_EQ(1u, bench.Reads().failed);
    // Every failed read still clears the count of writes since the last read.
    EXPECT_EQ(0u, bench.Writes().writesSinceLastRead);

    // The answer was lost with that read: it does not turn up later.
    bench.mount->faults = VirtualMountFaults();
    EXPECT_FALSE(bench.Read(&n));
    // The earlier failed read and this one form a run of two.
    EXPECT_EQ(2u, bench.Reads().longestFailureRun);
  }
}

TEST(VirtualMountLink, ClosedLinkFailsAndStillCounts) {
  LinkBench bench("1.4");
  // On a link never opened, both the write and the read fail but are still counted in the totals.
  EXPECT_FALSE(bench.WriteHello());
  uint32_t n = 0;
  EXPECT_FALSE(bench.Read(&n));
  EXPECT_EQ(1u, bench.Writes().total);
  EXPECT_EQ(1u, bench.Reads().total);
  EXPECT_EQ(0, bench.mount->firmware.hellosAnswered());
}

TEST(VirtualMountLink, OnlyWholeReportsPass) {
  LinkBench bench("1.4");
  ASSERT_TRUE(bench.Open());
  uint8_t report[9] = {};
  OlderHello(kK0, report + 1);
  uint32_t n = 0;
  // An 8-byte write is refused as a whole and never reaches the firmware.
  EXPECT_FALSE(bench.link.Write(report, 8, &n));
  EXPECT_EQ(0, bench.mount->firmware.hellosAnswered());
  ASSERT_TRUE(bench.link.Write(report, 9, &n));
  uint8_t small[4] = {};
  EXPECT_FALSE(bench.link.Read(small, sizeof small, &n));  // never past the caller's buffer
  // The answer is 9 bytes, but only the 4 the buffer holds are delivered, and the read reports
  // failure.
  EXPECT_EQ(4u, n);
}

}  // namespace
}  // namespace zavtor

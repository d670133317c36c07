#include "server/engine/mount_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/engine/engine_test_fakes.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

using testing::FakeClock;
using testing::MemorySettingsStore;

constexpr char kPath[] = "\\\\?\\hid#vid_3125&pid_0001#7&1a2b3c&0&0000#{4d1e55b2}";

// A MountDevice wired to a virtual mount, a fake clock and settings in memory.
struct Bench {
  explicit Bench(const std::string& version) : mount(std::make_shared<VirtualMount>(version)) {
    device = std::make_unique<MountDevice>(std::make_unique<VirtualMountLink>(mount), store, clock);
  }
  bool Open() {
    DeviceRecord record;
    record.path = kPath;
    record.version = "as discovered";  // the link refreshes it
    return device->Open(record);
  }
  const VirtualFirmware& firmware() const { return mount->firmware; }
  // The pair of the last report the mount took (all four pairs when not buffering).
  DecodedCommand Last() const { return firmware().log().back(); }
  TransferStats WriteStats() const {
    TransferStats reads, writes;
    device->GetStats(reads, writes);
    return writes;
  }
  TransferStats ReadStats() const {
    TransferStats reads, writes;
    device->GetStats(reads, writes);
    return reads;
  }

  std::shared_ptr<VirtualMount> mount;
  MemorySettingsStore store;
  FakeClock clock;
  std::unique_ptr<MountDevice> device;
};

bool Same(const DecodedCommand& a, int type, int value) { return a.type == type && a.value == value; }

// One entry per report: the first of its four pairs.
std::vector<std::pair<int, int>> FirstPairs(const VirtualFirmware& firmware) {
  std::vector<std::pair<int, int>> pairs;
  const auto& log = firmware.log();
  for (size_t i = 0; i < log.size(); i += 4) pairs.emplace_back(log[i].type, log[i].value);
  return pairs;
}

TEST(MountDeviceOpen, StartUpPerFirmware) {
  struct Case {
    const char* version;
    int code;
    int lamps;  // start-up lamp value
    int writesPerReport;
    const char* model;
    float scaleX;
  } cases[] = {
      {"1.0", 16, 3, 2, "Zavtor", 1.56f},   {"1.1", 17, 12, 1, "Zavtor", 1.56f},
      {"1.2", 18, 13, 1, "Zavtor", 1.56f},  {"1.3", 19, 7, 1, "Zavtor", 1.56f},
      {"1.4", 20, 14, 2, "Zavtor", 1.56f},  {"1.5", 21, 14, 2, "Zavtor", 1.56f},
      {"1.6", 22, 11, 2, "Vantrel", 1.21f}, {"1.7", 23, 11, 2, "Vantrel", 1.21f},
      {"1.8", 24, 11, 2, "Vantrel", 1.21f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bench bench(c.version);
    std::vector<std::pair<uint32_t, int>> waits;  // wait, reports taken before it
    bench.clock.onSleep = [&](uint32_t ms) { waits.emplace_back(ms, bench.firmware().reportsTaken()); };
    ASSERT_TRUE(bench.Open());
    const MountDevice& d = *bench.device;
    EXPECT_TRUE(d.linkOpen());
    EXPECT_EQ(c.version, d.versionText());
    EXPECT_EQ(c.code, d.firmwareCode());
    EXPECT_EQ(c.model, d.model());
    EXPECT_FLOAT_EQ(c.scaleX, d.scaleX);
    EXPECT_EQ(c.writesPerReport, bench.firmware().hellosAnswered());  // every copy is answered
    EXPECT_EQ(0, bench.firmware().reportsOutOfStep());

    const auto reports = FirstPairs(bench.firmware());
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(std::make_pair(kTypeLamps, c.lamps), reports[0]);
    EXPECT_EQ(std::make_pair(kTypeLamps, 0), reports[1]);
    EXPECT_EQ(0x60, reports[2].first);
    EXPECT_EQ(0, reports[2].second);
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(std::make_pair(kStartupLampWaitMs, 1), waits[0]);
    // A second write of each report is recognised by the mount as such.
    EXPECT_EQ(c.writesPerReport == 2 ? bench.firmware().reportsTaken() : 0,
              bench.firmware().repeatsIgnored());
  }
}

TEST(MountDeviceOpen, LancCamcorderGetsItsZoomRate) {
  Bench bench("1.7");
  bench.store.stored[kPath].zoomStep = 3;
  ASSERT_TRUE(bench.Open());
  // 1.7 gets every camera instruction twice.
  EXPECT_EQ((std::vector<int>{78, 78}), bench.firmware().cameraCodes());
}

TEST(MountDeviceOpen, LensStepsWithTheirWaits) {
  Bench bench("1.8");
  DeviceSettings& stored = bench.store.stored[kPath];
  stored.autoFocusOn = 0;
  stored.digitalZoomOn = 1;
  stored.zoom = 150;  // cut to 100
  std::vector<std::pair<uint32_t, int>> waits;
  bench.clock.onSleep = [&](uint32_t ms) { waits.emplace_back(ms, bench.firmware().reportsTaken()); };
  const uint32_t start = bench.clock.now;
  ASSERT_TRUE(bench.Open());

  const std::vector<std::pair<int, int>> expected = {
      {kTypeLamps, 11},  {kTypeLamps, 0},    {0x60, 0},         {kTypeCamera, 104}, {kTypeCamera, 104},
      {kTypeCamera, 105}, {kTypeCamera, 105}, {kTypeCamera, 100}, {kTypeCamera, 100}};
  EXPECT_EQ(expected, FirstPairs(bench.firmware()));
  const std::vector<std::pair<uint32_t, int>> expectedWaits = {{500, 1}, {200, 5}, {200, 7}};
  EXPECT_EQ(expectedWaits, waits);
  EXPECT_EQ(900u, bench.clock.now - start);
  EXPECT_EQ(100, bench.device->zoomPos);
}

// The stored zoom reaches the lens within the range its digital zoom allows.
TEST(MountDeviceOpen, LensStartsWithinTheRangeOfItsDigitalZoom) {
  struct Case {
    int digitalZoomOn, storedZoom, sent;
  } cases[] = {{1, 80, 80}, {0, 80, 50}, {0, 50, 50}, {0, 30, 30}, {1, 150, 100}, {0, 150, 50}};
  for (const Case& c : cases) {
    Bench bench("1.8");
    DeviceSettings& stored = bench.store.stored[kPath];
    stored.digitalZoomOn = c.digitalZoomOn;
    stored.zoom = c.storedZoom;
    ASSERT_TRUE(bench.Open());
    SCOPED_TRACE(std::to_string(c.digitalZoomOn) + " " + std::to_string(c.storedZoom));
    const std::vector<std::pair<int, int>> pairs = FirstPairs(bench.firmware());
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(std::make_pair(int(kTypeCamera), c.sent), pairs.back());
    EXPECT_EQ(c.sent, bench.device->zoomPos);
  }
}

TEST(MountDeviceOpen, AppliesStoredSettingsButNotThePosition) {
  Bench bench("1.4");
  DeviceSettings& stored = bench.store.stored[kPath];
  stored.pan = 40;
  stored.tilt = -20;
  stored.step = 9;  // cut to 4
  stored.ledOn = 0;
  stored.bufferingOn = 1;
  stored.zoomSpeed = 5;
  ASSERT_TRUE(bench.Open());
  const MountDevice& d = *bench.device;
  EXPECT_EQ(0.0f, d.posX);
  EXPECT_EQ(0.0f, d.posY);
  EXPECT_EQ(4, d.stepIndex);
  EXPECT_EQ(0, d.ledOn);
  EXPECT_TRUE(d.buffering);
  EXPECT_EQ(5, d.zoomSpeed);
  EXPECT_EQ(1000u, d.stopAfter());

  Bench fresh("1.4");
  fresh.store.stored[kPath].step = -3;  // cut to 0
  ASSERT_TRUE(fresh.Open());
  EXPECT_EQ(0, fresh.device->stepIndex);
}

// Whatever the registry held for a mount (any 32-bit value in any field), the
// mount runs with values the commands can use and the next save writes them
// back in range: a zoom on the lens scale for every model, switches 0 or 1.
TEST(MountDeviceOpen, StoredValuesOfAnyContentAreSavedBackInRange) {
  struct Case {
    int32_t value;  // put into every field
    int32_t zoom, step, zoomStep, zoomSpeed, flag;  // saved back
  } cases[] = {
      {INT_MIN, 1, 0, 1, 0, 1},
      {-1, 1, 0, 1, 0, 1},
      {0, 1, 0, 1, 0, 0},
      {7, 7, 4, 7, 6, 1},
      {150, 100, 4, 10, 6, 1},
      {INT_MAX, 100, 4, 10, 6, 1},
  };
  for (const char* version : {"1.4", "1.7", "1.8"}) {
    for (const Case& c : cases) {
      Bench bench(version);
      DeviceSettings& stored = bench.store.stored[kPath];
      for (const DeviceSettingValue& value : kDeviceSettingValues) stored.*value.field = c.value;
      ASSERT_TRUE(bench.Open());
      bench.device->Close();
      const DeviceSettings& saved = bench.store.stored[kPath];
      SCOPED_TRACE(std::string(version) + " " + std::to_string(c.value));
      EXPECT_EQ(c.zoom, saved.zoom);
      EXPECT_EQ(c.step, saved.step);
      EXPECT_EQ(c.zoomStep, saved.zoomStep);
      EXPECT_EQ(c.zoomSpeed, saved.zoomSpeed);
      EXPECT_EQ(c.flag, saved.ledOn);
      EXPECT_EQ(c.flag, saved.bufferingOn);
      EXPECT_EQ(c.flag, saved.autoFocusOn);
      EXPECT_EQ(c.flag, saved.digitalZoomOn);
      EXPECT_EQ(0, saved.pan);  // a mount starts at its centre
      EXPECT_EQ(0, saved.tilt);
    }
  }
}

TEST(MountDeviceOpen, FailsWhenTheMountIsAbsentTakenOrSilent) {
  Bench absent("1.4");
  absent.mount->present = false;
  EXPECT_FALSE(absent.Open());
  EXPECT_FALSE(absent.device->linkOpen());

  Bench taken("1.4");
  taken.mount->claimed = true;  // opened by someone else
  EXPECT_FALSE(taken.Open());

  Bench silent("1.8");
  silent.mount->faults.silent = true;
  EXPECT_FALSE(silent.Open());
  EXPECT_EQ(5u, silent.ReadStats().failed);  // five hellos, none answered
  EXPECT_EQ(0, silent.firmware().reportsTaken());
}

TEST(MountDeviceClose, SavesTheSettingsAndClosesTheLink) {
  Bench bench("1.8");
  ASSERT_TRUE(bench.Open());
  MountDevice& d = *bench.device;
  d.posX = 125.0f;
  d.posY = -100.0f;
  d.zoomPos = 42;
  d.stepIndex = 2;
  d.zoomStep = 3;
  d.zoomSpeed = 4;
  d.ledOn = 0;
  d.buffering = true;
  d.autoFocus = 0;
  d.digitalZoom = 1;
  d.Close();
  EXPECT_FALSE(d.linkOpen());
  EXPECT_FALSE(bench.mount->claimed);
  ASSERT_EQ(1, bench.store.saves);
  const DeviceSettings& s = bench.store.stored[kPath];
  EXPECT_EQ(103, s.pan);   // trunc(125 / 1.21)
  EXPECT_EQ(49, s.tilt);   // trunc(-100 / -2.02)
  EXPECT_EQ(42, s.zoom);
  EXPECT_EQ(2, s.step);
  EXPECT_EQ(3, s.zoomStep);
  EXPECT_EQ(4, s.zoomSpeed);
  EXPECT_EQ(0, s.ledOn);
  EXPECT_EQ(1, s.bufferingOn);
  EXPECT_EQ(0, s.autoFocusOn);
  EXPECT_EQ(1, s.digitalZoomOn);

  bench.device.reset();  // already closed: nothing more to save
  EXPECT_EQ(1, bench.store.saves);
}

TEST(MountDeviceClose, DestructionSaves) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  bench.device->zoomStep = 7;
  bench.device.reset();
  EXPECT_EQ(1, bench.store.saves);
  EXPECT_EQ(7, bench.store.stored[kPath].zoomStep);
  EXPECT_FALSE(bench.mount->claimed);
}

TEST(MountDeviceClose, AFailedOpenLeavesTheStoredSettingsAlone) {
  // The settings were never read, so writing the start-up state back would
  // overwrite the mount's remembered step size, lens and options.
  Bench bench("1.4");
  bench.store.stored[kPath].step = 2;
  bench.store.stored[kPath].zoom = 33;
  bench.mount->faults.silent = true;
  ASSERT_FALSE(bench.Open());
  bench.device->Close();
  EXPECT_EQ(0, bench.store.saves);
  EXPECT_EQ(2, bench.store.stored[kPath].step);
  EXPECT_EQ(33, bench.store.stored[kPath].zoom);
}

TEST(MountDeviceSend, NothingWhileTheLinkIsClosed) {
  Bench bench("1.4");
  bench.device->SendChannel(kCommandPan, 5);
  bench.device->SendMove(5, 5);
  bench.device->SendCamera(3);
  bench.device->buffering = true;
  bench.device->SendChannel(kCommandPan, 5);
  bench.device->Flush();
  EXPECT_FALSE(bench.device->Hello());
  EXPECT_EQ(0u, bench.WriteStats().total);
  EXPECT_EQ(0, bench.device->pendingCount());
  EXPECT_FALSE(bench.device->moving());
}

// Every channel value arrives as sent, through either scrambling, over a long
// session that crosses the key table's cycle and the hellos of the readiness rule.
TEST(MountDeviceSend, BothScramblingsStayInStep) {
  for (const char* version : {"1.0", "1.3", "1.5", "1.6", "1.8"}) {
    SCOPED_TRACE(version);
    Bench bench(version);
    ASSERT_TRUE(bench.Open());
    const bool vantrel = bench.device->firmwareCode() >= kFirmwareFirstVantrel;
    for (int v = -128; v < 128; v += 3) {
      bench.device->SendMove(v, -v);
      const int pan = static_cast<int>(vantrel ? CompressChannel(v) : v) + 128;
      ASSERT_EQ(pan > 255 ? 255 : pan, bench.firmware().pan()) << v;
      const int tilt = static_cast<int>(vantrel ? CompressChannel(v) : v) + 128;  // tilt is negated
      ASSERT_EQ(tilt > 255 ? 255 : tilt, bench.firmware().tilt()) << v;
    }
    EXPECT_EQ(0, bench.firmware().reportsOutOfStep());
    EXPECT_GT(bench.firmware().hellosAnswered(), 3);
    EXPECT_GT(bench.firmware().reportsTaken(), 253);
  }
}

TEST(MountDeviceSend, CameraGoesTwiceOnTheCameraFirmwares) {
  for (const char* version : {"1.6", "1.7", "1.8"}) {
    Bench bench(version);
    ASSERT_TRUE(bench.Open());
    const size_t before = bench.firmware().cameraCodes().size();
    bench.device->SendCamera(-27);
    const size_t expected = bench.device->firmwareCode() == kFirmwareLanc ||
                                    bench.device->firmwareCode() == kFirmwareLens ? 2 : 1;
    ASSERT_EQ(before + expected, bench.firmware().cameraCodes().size()) << version;
    EXPECT_EQ(27, bench.firmware().cameraCodes().back());
  }
}

// The Manager's key state goes wrong when a hello's answer is lost: the mount
// has moved on to the key it handed out, the Manager starts over. Reports then
// fail to decode until the next hello brings both sides together again.
TEST(MountDeviceHello, ResynchronisesAfterALostAnswer) {
  for (const char* version : {"1.4", "1.8"}) {
    SCOPED_TRACE(version);
    Bench bench(version);
    ASSERT_TRUE(bench.Open());
    MountDevice& d = *bench.device;
    bench.mount->faults.lateReplies = true;
    EXPECT_FALSE(d.Hello());
    EXPECT_EQ(kK0, d.rollingKey());
    EXPECT_EQ(0, d.keyPos());
    bench.mount->faults.lateReplies = false;

    const int pan = bench.firmware().pan();
    d.SendChannel(kCommandPan, 10);
    d.SendChannel(kCommandPan, 20);
    EXPECT_EQ(2, bench.firmware().reportsOutOfStep());
    EXPECT_EQ(pan, bench.firmware().pan());

    EXPECT_TRUE(d.Hello());
    d.SendChannel(kCommandPan, -128);
    d.SendChannel(kCommandTilt, 128);  // negated: the stop value, on either model
    EXPECT_EQ(2, bench.firmware().reportsOutOfStep());
    EXPECT_EQ(0, bench.firmware().pan());
    EXPECT_EQ(0, bench.firmware().tilt());
  }
}

TEST(MountDeviceHello, WrongFirmwareCodeStaysOutOfStep) {
  // A 1.3 mount without its version string is taken for 1.0: its hello answers
  // fail the Manager's check, every report is refused, and the mount can tell.
  Bench bench("1.3");
  bench.mount->hasVersionString = false;
  ASSERT_TRUE(bench.Open());  // the hello was answered
  EXPECT_EQ(16, bench.device->firmwareCode());
  EXPECT_EQ(kK0, bench.device->rollingKey());
  for (int i = 0; i < 40; ++i) bench.device->SendChannel(kCommandPan, i);
  EXPECT_EQ(0, bench.firmware().reportsTaken());
  EXPECT_GT(bench.firmware().reportsOutOfStep(), 40);
}

// A link that answers every read from a list of prepared replies.
class ScriptedLink : public MountLink {
 public:
  explicit ScriptedLink(std::deque<std::vector<uint8_t>>* replies) : replies_(replies) {}
  bool Open(DeviceRecord& record, uint32_t) override {
    record.version = "1.8";
    open_ = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool Write(const uint8_t*, uint32_t length, uint32_t* transferred) override {
    *transferred = length;
    CountWrite(writes_, true);
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override {
    const bool ok = !replies_->empty() && length == kReportSize;
    if (ok) {
      std::copy(replies_->front().begin(), replies_->front().end(), buffer);
      replies_->pop_front();
      *transferred = length;
    }
    CountRead(reads_, writes_, ok);
    return ok;
  }
  void GetStats(TransferStats& reads, TransferStats& writes) const override {
    reads = reads_;
    writes = writes_;
  }

 private:
  std::deque<std::vector<uint8_t>>* replies_;
  bool open_ = false;
  TransferStats reads_, writes_;
};

std::vector<uint8_t> NewerReply(int q, uint8_t byte2) {
  return {0, static_cast<uint8_t>(q ^ kK0), byte2, 0, 0, 0, 0, 0, 0};
}

TEST(MountDeviceHello, ReplyIndexStaysInsideTheTable) {
  KeyTable table;
  BuildKeyTable(table);
  const uint8_t code = kFirmwareLens;
  struct Case {
    int q;
    uint8_t byte2;
    int keyPos;  // after the hello; -1: where the hello itself left it
  } cases[] = {
      {10, static_cast<uint8_t>(table[10] ^ code), 17},  // q - 1, then eight advances
      {0, static_cast<uint8_t>(table[0] ^ code), 7},
      {253, static_cast<uint8_t>(kK0 ^ code), 7},  // entry 253 holds K0
      {254, code, 8},                              // entry 254 holds 0
      {255, code, -1},                             // one past the table: not trusted
      {255, 0, -1},
      {10, static_cast<uint8_t>(table[10] ^ code ^ 1), -1},  // check fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    std::deque<std::vector<uint8_t>> replies = {NewerReply(0, static_cast<uint8_t>(table[0] ^ code))};
    MemorySettingsStore store;
    FakeClock clock;
    MountDevice device(std::make_unique<ScriptedLink>(&replies), store, clock);
    DeviceRecord record;
    record.path = kPath;
    ASSERT_TRUE(device.Open(record));
    const int before = device.keyPos();
    replies.push_back(NewerReply(c.q, c.byte2));
    EXPECT_TRUE(device.Hello());  // the answer was read, trusted or not
    EXPECT_EQ(c.keyPos < 0 ? (before + 7) % kKeyCycle : c.keyPos, device.keyPos());
  }
}

// Readiness: hellos only after 30 writes without a read; a mount whose reads
// ever failed five times in a row is refused even when a hello gets through.
TEST(MountDeviceReady, HellosAfterThirtyWrites) {
  Bench bench("1.3");  // one write per report
  ASSERT_TRUE(bench.Open());
  const int hellos = bench.firmware().hellosAnswered();
  int v = 0;
  while (bench.WriteStats().writesSinceLastRead < kWritesBeforeHello) bench.device->SendChannel(kCommandPan, ++v % 100);
  EXPECT_EQ(hellos, bench.firmware().hellosAnswered());
  bench.device->SendChannel(kCommandPan, 100);
  EXPECT_EQ(hellos + 1, bench.firmware().hellosAnswered());
  EXPECT_EQ(228, bench.firmware().pan());
  EXPECT_EQ(1u, bench.WriteStats().writesSinceLastRead);
}

TEST(MountDeviceReady, LongestReadFailureRunDecides) {
  for (int failures : {4, 5}) {
    SCOPED_TRACE(failures);
    Bench bench("1.3");
    ASSERT_TRUE(bench.Open());
    bench.mount->faults.silent = true;
    for (int i = 0; i < failures; ++i) EXPECT_FALSE(bench.device->Hello());
    bench.mount->faults.silent = false;
    int v = 0;
    while (bench.WriteStats().writesSinceLastRead < kWritesBeforeHello) bench.device->SendChannel(kCommandPan, ++v % 100);
    const int hellos = bench.firmware().hellosAnswered();
    bench.device->SendChannel(kCommandPan, 100);
    EXPECT_EQ(hellos + 1, bench.firmware().hellosAnswered());
    EXPECT_EQ(failures < 5, bench.firmware().pan() == 228);
  }
}

TEST(MountDeviceReady, FiveFailedHellosDropThePair) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  int v = 0;
  while (bench.WriteStats().writesSinceLastRead < kWritesBeforeHello) bench.device->SendChannel(kCommandPan, ++v % 100);
  const int pan = bench.firmware().pan();
  bench.mount->faults.silent = true;
  bench.device->SendChannel(kCommandPan, 100);
  EXPECT_EQ(pan, bench.firmware().pan());
  EXPECT_EQ(5u, bench.ReadStats().longestFailureRun);
}

TEST(MountDeviceBuffering, FourPairsToAReport) {
  Bench bench("1.8");
  ASSERT_TRUE(bench.Open());
  MountDevice& d = *bench.device;
  d.buffering = true;
  const int taken = bench.firmware().reportsTaken();
  d.SendChannel(kCommandPan, 0);
  d.SendChannel(kCommandTilt, 0);
  d.SendChannel(kCommandCamera, 9);
  EXPECT_EQ(taken, bench.firmware().reportsTaken());
  EXPECT_EQ(6, d.pendingCount());
  d.SendChannel(kCommandLamps, 16);
  EXPECT_EQ(taken + 1, bench.firmware().reportsTaken());
  EXPECT_EQ(0, d.pendingCount());
  const auto& log = bench.firmware().log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_TRUE(Same(log[log.size() - 4], kTypePan, 140));  // compressed 12 + 128
  EXPECT_TRUE(Same(log[log.size() - 3], kTypeTilt, 140));
  EXPECT_TRUE(Same(log[log.size() - 2], kTypeCamera, 9));
  EXPECT_TRUE(Same(log[log.size() - 1], kTypeLamps, 16 + 32));
}

TEST(MountDeviceBuffering, FlushFillsTheReportWithTheLastPair) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  MountDevice& d = *bench.device;
  d.buffering = true;
  const int taken = bench.firmware().reportsTaken();
  d.Flush();  // nothing collected: nothing sent
  EXPECT_EQ(taken, bench.firmware().reportsTaken());

  d.SendChannel(kCommandPan, 5);
  d.Flush();
  EXPECT_EQ(taken + 1, bench.firmware().reportsTaken());
  const auto& log = bench.firmware().log();
  for (size_t i = log.size() - 4; i < log.size(); ++i) EXPECT_TRUE(Same(log[i], kTypePan, 133)) << i;

  d.SendChannel(kCommandPan, 1);
  d.SendChannel(kCommandTilt, 2);
  d.Flush();
  EXPECT_TRUE(Same(log[log.size() - 4], kTypePan, 129));
  for (size_t i = log.size() - 3; i < log.size(); ++i) EXPECT_TRUE(Same(log[i], kTypeTilt, 126)) << i;
}

TEST(MountDeviceBuffering, NeverHoldsMoreThanFourPairs) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  MountDevice& d = *bench.device;
  // Five unanswered hellos make the mount untrusted for good; one answered
  // hello brings the key state back in step.
  bench.mount->faults.silent = true;
  for (int i = 0; i < 5; ++i) d.Hello();
  bench.mount->faults.silent = false;
  ASSERT_TRUE(d.Hello());
  int v = 0;
  while (bench.WriteStats().writesSinceLastRead < kWritesBeforeHello) d.SendChannel(kCommandPan, ++v % 100);

  d.buffering = true;
  const int taken = bench.firmware().reportsTaken();
  for (int value = 1; value <= 4; ++value) d.SendChannel(kCommandCamera, value);
  EXPECT_EQ(8, d.pendingCount());  // the flush was refused
  EXPECT_EQ(taken, bench.firmware().reportsTaken());

  // A fifth pair pushes out the oldest; the full buffer is flushed again and,
  // as the refused flush's hello started a new run of writes, goes out.
  d.SendChannel(kCommandCamera, 5);
  EXPECT_EQ(0, d.pendingCount());
  EXPECT_EQ(taken + 1, bench.firmware().reportsTaken());
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), bench.firmware().cameraCodes());
}

TEST(MountDeviceMove, DirectionLamps) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  MountDevice& d = *bench.device;
  d.stepIndex = 0;
  struct Step {
    int pan, tilt, ledOn;
    int lamps;  // low nibble as the mount shows it
  } steps[] = {
      {10, 0, 1, kLampRight},
      {10, 5, 1, kLampDown},           // tilt rose, so its negated channel value fell
      {5, -5, 1, kLampLeft | kLampUp},
      {5, -5, 1, 0},                   // no change
      {20, 20, 0, 0},                  // lamps off: still sent, with 16 only
      {20, 20, 1, 0},                  // the last values moved on while the lamps were off
      {30, 10, 1, kLampRight | kLampUp},
  };
  for (const Step& s : steps) {
    d.ledOn = s.ledOn;
    d.SendMove(s.pan, s.tilt);
    EXPECT_EQ(s.lamps, bench.firmware().lamps()) << s.pan << "," << s.tilt;
    EXPECT_EQ(0x20, bench.firmware().stepBits());  // 16 plus the step size bits of index 0
    EXPECT_EQ(s.pan + 128, bench.firmware().pan());
    EXPECT_EQ(128 - s.tilt, bench.firmware().tilt());
  }
  d.stepIndex = 3;
  d.SendMove(30, 10);
  EXPECT_EQ(0x90, bench.firmware().stepBits());
}

TEST(MountDeviceAutoStop, StopsAfterTheFirmwaresDelay) {
  struct Case {
    const char* version;
    uint32_t stopAfter;
  } cases[] = {{"1.2", 1000}, {"1.4", 1000}, {"1.6", 3000}, {"1.0", 0}, {"1.5", 0}, {"1.8", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bench bench(c.version);
    ASSERT_TRUE(bench.Open());
    MountDevice& d = *bench.device;
    EXPECT_EQ(c.stopAfter, d.stopAfter());
    d.CheckAutoStop();  // no move yet
    bench.clock.now += 5000;
    d.CheckAutoStop();
    const size_t quiet = bench.firmware().log().size();
    EXPECT_FALSE(d.moving());

    d.SendMove(10, 10);
    const size_t moved = bench.firmware().log().size();
    EXPECT_TRUE(d.moving());
    bench.clock.now += c.stopAfter;
    d.CheckAutoStop();  // not more than the delay yet
    EXPECT_EQ(moved, bench.firmware().log().size());
    bench.clock.now += 1;
    d.CheckAutoStop();
    if (c.stopAfter == 0) {
      EXPECT_TRUE(d.moving());
      EXPECT_EQ(moved, bench.firmware().log().size());
      continue;
    }
    EXPECT_FALSE(d.moving());
    EXPECT_TRUE(Same(bench.Last(), kTypeChannel1, 0));
    d.CheckAutoStop();  // fires once per move
    EXPECT_EQ(moved + 4, bench.firmware().log().size());
    EXPECT_GT(moved, quiet);
  }
}

TEST(MountDeviceAutoStop, ClockWrapsAround) {
  Bench bench("1.4");
  ASSERT_TRUE(bench.Open());
  bench.clock.now = 0xFFFFFF00u;
  bench.device->SendMove(10, 10);
  bench.clock.now += 1001;  // past zero
  bench.device->CheckAutoStop();
  EXPECT_FALSE(bench.device->moving());
  EXPECT_TRUE(Same(bench.Last(), kTypeChannel1, 0));
}

}  // namespace
}  // namespace zavtor

// engine_bench: one move as the device worker carries it out, in this
// process: the move request through the command language, the pan, tilt and
// lamp reports encoded, scrambled and written to an in-process virtual mount
// (whose firmware decodes them), the hello every 30 writes, and the status
// text built afterwards. The firmware model's share is timed apart by
// feeding a fresh firmware the same reports.
//   engine_bench [MOVES]     prints "engine COUNT MIN MEDIAN P95 MODEL_MEDIAN" in ns
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/command_language.h"
#include "server/engine/worker_requests.h"
#include "tools/bench/bench_table.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 100;  // moves per timed sample: the clock costs more than a move
constexpr char kBenchVersion[] = "1.4";

class CountingClock : public EngineClock {
 public:
  uint32_t NowMs() override { return now_++ / 8; }
  void SleepMs(uint32_t ms) override { now_ += ms * 8; }

 private:
  uint32_t now_ = 8000;
};

class NullStore : public DeviceSettingsStore {
 public:
  bool Load(const std::string&, DeviceSettings& settings) override {
    settings = DeviceSettings();
    return true;
  }
  bool Save(const std::string&, const DeviceSettings&) override { return true; }
};

// The link to the in-process mount, keeping a copy of each report written, so
// that the firmware's share can be timed on its own.
class RecordingLink : public VirtualMountLink {
 public:
  RecordingLink(std::shared_ptr<VirtualMount> mount, std::vector<std::vector<uint8_t>>& writes)
      : VirtualMountLink(std::move(mount)), writes_(writes) {}
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) override {
    if (recording) writes_.emplace_back(buffer, buffer + length);
    return VirtualMountLink::Write(buffer, length, transferred);
  }
  bool recording = false;

 private:
  std::vector<std::vector<uint8_t>>& writes_;
};

double NsSince(Clock::time_point start, int count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

int Run(int moves) {
  auto mount = std::make_shared<VirtualMount>(kBenchVersion);
  std::vector<std::vector<uint8_t>> writes;
  auto* link = new RecordingLink(mount, writes);
  NullStore store;
  CountingClock clock;
  MountDevice device(std::unique_ptr<MountLink>(link), store, clock);
  DeviceRecord record;
  record.path = "engine-bench";
  record.version = kBenchVersion;
  if (!device.Open(record)) {
    std::fprintf(stderr, "the in-process mount could not be opened\n");
    return 1;
  }
  ActivityList activity;
  const char* texts[2] = {"x=10.000000&y=5.000000", "x=-10.000000&y=-5.000000"};
  char status[kStatusTextSize];
  std::vector<double> samples;
  for (int done = 0, turn = 0; done < moves; done += kBatch) {
    link->recording = done == 0;  // one batch of reports is enough to replay
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i, ++turn) {
      ActivityStamp stamp{activity, record.path.c_str(), clock.NowMs()};
      RunMoveRequest(device, stamp, texts[turn & 1], kMoveAbsolute);
      BuildStatus(device, status, sizeof status);
    }
    samples.push_back(NsSince(start, kBatch));
  }
  const int taken = mount->firmware.reportsTaken();
  if (taken == 0 || mount->firmware.reportsOutOfStep() != 0) {
    std::fprintf(stderr, "the mount did not take the moves (%d taken, %d out of step)\n", taken,
                 mount->firmware.reportsOutOfStep());
    return 1;
  }

  // The model's share: the same reports (one batch's worth) fed to a fresh
  // firmware as often as the batches ran.
  std::vector<double> model;
  for (size_t round = 0; round < samples.size(); ++round) {
    VirtualFirmware firmware(kBenchVersion);
    uint8_t reply[kReportSize];
    const Clock::time_point start = Clock::now();
    for (const auto& report : writes)
      if (report.size() == kReportSize) firmware.HandleReport(report.data(), reply);
    model.push_back(NsSince(start, kBatch));
  }
  const bench::Summary s = bench::Summarize(samples);
  const bench::Summary m = bench::Summarize(model);
  std::printf("engine %zu %.1f %.1f %.1f %.1f\n", s.count * kBatch, s.min, s.median, s.p95, m.median);
  return 0;
}

}  // namespace
}  // namespace zavtor

int main(int argc, char** argv) {
  const int moves = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (moves < 100 || moves > 100000000) {
    std::fprintf(stderr, "usage: engine_bench [MOVES]   (100..100000000, default 200000)\n");
    return 2;
  }
  return zavtor::Run(moves);
}

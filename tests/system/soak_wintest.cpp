// Mounts plugged and unplugged a hundred times, some of them failing (a
// mount that never answers its hello, answers late or short) and the
// clients' own mounts vanishing while in use, while two clients keep moving.
// Afterwards the Manager holds what it held before (threads, handles,
// windows, mailbox entries, rows) and both clients drive their mounts again.
//
// The order of the cycles is seeded; the seed is printed, and
// ZAVTOR_SOAK_SEED replays a run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "common/shared_blocks.h"
#include "server/settings/settings_maps.h"
#include "tests/system/system_fixture.h"

namespace zavtor::testing {
namespace {

constexpr uint32_t kDefaultSeed = 4211;
constexpr int kCycles = 100;
constexpr DWORD kBackMs = 15000;
constexpr DWORD kSettleMs = 30000;
// Wine keeps a few handles of its own beside a process's (cached keys and
// sections of system libraries loaded on first use); no more than this.
constexpr int kHandleSlack = 8;

uint32_t Seed() {
  const char* text = std::getenv("ZAVTOR_SOAK_SEED");
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

std::string Describe(const ProcessCounts& counts) {
  return "threads " + std::to_string(counts.threads) + ", handles " +
         std::to_string(counts.handles) + ", windows " + std::to_string(counts.windows);
}

class SoakTest : public SystemTest {
 protected:
  // A mount of its own for one cycle: plugged, maybe failing, maybe served,
  // then gone (now and then vanishing first, as a pulled cable does).
  void ExtraMountCycle(std::mt19937& random) {
    static const char* versions[] = {"1.2", "1.4", "1.6", "1.7", "1.8"};
    static const char* faults[] = {"none", "none", "none", "silent", "late", "short"};
    const PluggedMount mount = host_->Plug(versions[random() % 5]);
    ASSERT_GE(mount.number, 0);
    plugged_.push_back(mount);
    const char* fault = faults[random() % 6];
    if (std::string(fault) != "none") host_->SetFault(mount.number, fault);
    if (std::string(fault) == "none" && random() % 3 == 0)
      Eventually([&] { return DeviceList().size() > 2 && DeviceList().back().deviceWindow != 0; },
                 3000);
    else
      Sleep(DWORD(random() % 400));
    if (random() % 4 == 0) {
      host_->SetFault(mount.number, "vanish");
      Sleep(DWORD(random() % 200));
    }
    host_->Send("unplug " + std::to_string(mount.number));
  }

  // A client's mount is pulled while in use and comes back.
  void VanishCycle(const PluggedMount& mount, int32_t number, std::mt19937& random) {
    host_->SetFault(mount.number, "vanish");
    EXPECT_TRUE(Eventually([&] { return !Served(number); }, kBackMs)) << "Plug_" << number;
    Sleep(DWORD(random() % 300));
    host_->SetFault(mount.number, "none");
    EXPECT_TRUE(Eventually([&] { return Served(number); }, kBackMs)) << "Plug_" << number;
  }
};

TEST_F(SoakTest, AHundredPlugCyclesWithFaultsLeaveTheManagerAsItWasAndClientsAttached) {
  const uint32_t seed = Seed();
  std::printf("soak seed %u (ZAVTOR_SOAK_SEED replays it)\n", unsigned(seed));
  RecordProperty("soak_seed", int(seed));
  std::mt19937 random(seed);
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.8", 1);
  ASSERT_GE(two.number, 0);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("alpha", 0), MakeMapEntry("beta", 1)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }, kServedMs));
  MovingClient alpha("alpha");
  MovingClient beta("beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Moving(one));
  ASSERT_TRUE(Moving(two));
  // One plug and unplug first, so that what the Manager loads once for its
  // first mount change is in the starting figures.
  ExtraMountCycle(random);
  ASSERT_TRUE(Eventually([] { return DeviceList().size() == 2; }, kBackMs));
  Sleep(kTickMs + kTickSlackMs);
  const ProcessCounts before = CountsOf(manager.process(), manager.id());
  const int32_t entries = MailboxEntryCount();
  const int rows = DeviceRowCount(manager.id());
  std::printf("before: %s, %d mailbox entries, %d rows\n", Describe(before).c_str(),
              int(entries), rows);

  const DWORD start = GetTickCount();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    if (cycle % 20 == 7) VanishCycle(one, 0, random);
    else if (cycle % 20 == 17) VanishCycle(two, 1, random);
    else ExtraMountCycle(random);
    ASSERT_TRUE(manager.Running()) << "the Manager died in cycle " << cycle << "; seed " << seed;
    if (HasFatalFailure()) return;
  }
  std::printf("%d cycles in %lu ms\n", kCycles, static_cast<unsigned long>(GetTickCount() - start));

  // Back to two mounts and two clients, each driving its own.
  EXPECT_TRUE(Eventually([] { return DeviceList().size() == 2 && Served(0) && Served(1); },
                         kSettleMs)) << DeviceList().size() << " listed";
  EXPECT_TRUE(Moving(one, kBackMs));
  EXPECT_TRUE(Moving(two, kBackMs));
  // Attached again: the row reads as at registration, or as when its
  // mount arrived while it waited.
  for (const auto& [name, number] : {std::pair<const char*, int>{"alpha", 0}, {"beta", 1}}) {
    const std::string status = ClientStatus(manager.id(), name);
    const std::string plug = "Plug_" + std::to_string(number);
    EXPECT_TRUE(status == "Current Device : " + plug || status == "Current Device " + plug)
        << name << ": " << status;
  }
  ASSERT_GT(before.handles, 0) << "the Manager's handles cannot be counted";
  ProcessCounts after;
  const bool settled = Eventually([&] {
    after = CountsOf(manager.process(), manager.id());
    return after.threads == before.threads && after.windows == before.windows &&
           after.handles <= before.handles + kHandleSlack && MailboxEntryCount() == entries &&
           DeviceRowCount(manager.id()) == rows;
  }, kSettleMs);
  EXPECT_TRUE(settled) << "before: " << Describe(before) << ", " << entries << " entries, " << rows
                       << " rows; after: " << Describe(after) << ", " << MailboxEntryCount()
                       << " entries, " << DeviceRowCount(manager.id()) << " rows; seed " << seed;
  std::printf("after: %s, %d mailbox entries, %d rows\n", Describe(after).c_str(),
              int(MailboxEntryCount()), DeviceRowCount(manager.id()));
  EXPECT_EQ(alpha.Quit(), 0);
  EXPECT_EQ(beta.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(Remembered("alpha"), 0);
  EXPECT_EQ(Remembered("beta"), 1);
}

}  // namespace
}  // namespace zavtor::testing

// Crashes around the Manager, under Wine with real processes: a client
// killed while it moves, the Manager killed while clients move, and a
// mailbox table with no free entry left.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/settings/settings_maps.h"
#include "tests/support/mailbox_text.h"
#include "tests/system/system_fixture.h"

namespace zavtor::testing {
namespace {

using CrashTest = SystemTest;

TEST_F(CrashTest, AClientKilledInTheMiddleOfMovingIsSweptWithinATickAndKeepsItsMount) {
  const PluggedMount mount = Plug("1.4", 0);
  ASSERT_GE(mount.number, 0);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("mover", 0)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0); }, kServedMs));
  const int32_t entriesBefore = MailboxEntryCount();

  MovingClient client("mover");
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(Moving(mount));
  EXPECT_EQ(ClientStatus(manager.id(), "mover"), "Current Device : Plug_0");
  EXPECT_EQ(MailboxEntryCount(), entriesBefore + 1);
  EXPECT_EQ(DeviceRowCount(manager.id()), 2);  // the mount and its user row

  client.Kill();
  const DWORD killed = GetTickCount();
  ASSERT_TRUE(Eventually([&] {
    return ClientStatus(manager.id(), "mover") == "Not Running, Use Device Plug_0 When Run";
  }, kTickMs + kTickSlackMs)) << ClientStatus(manager.id(), "mover");
  EXPECT_LE(GetTickCount() - killed, kTickMs + kTickSlackMs);
  EXPECT_EQ(DeviceRowCount(manager.id()), 1);
  EXPECT_EQ(MailboxEntryCount(), entriesBefore);
  // Its mount is remembered at once, not only when the Manager ends.
  EXPECT_EQ(Remembered("mover"), 0);

  // Started again, the program is handed its mount on its own.
  MovingClient again("mover");
  ASSERT_TRUE(again.Start());
  EXPECT_TRUE(Moving(mount));
  EXPECT_EQ(again.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_EQ(Remembered("mover"), 0);
}

TEST_F(CrashTest, AManagerKilledWhileClientsMoveIsStartedByTheirNextCallAndRebindsThem) {
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.8", 1);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("one", 0), MakeMapEntry("two", 1)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());  // also records the path clients start it from
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }, kServedMs));
  MovingClient first("one");
  MovingClient second("two");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(Moving(one));
  ASSERT_TRUE(Moving(two));
  const int32_t entriesBefore = MailboxEntryCount();

  manager.Kill();
  // Nobody but the clients starts a Manager now.
  ManagerRun next;
  ASSERT_TRUE(next.Adopt(kManagerStartMs + 5000));
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }, kServedMs));
  EXPECT_TRUE(Moving(one));
  EXPECT_TRUE(Moving(two));
  EXPECT_EQ(ClientStatus(next.id(), "one"), "Current Device : Plug_0");
  EXPECT_EQ(ClientStatus(next.id(), "two"), "Current Device : Plug_1");
  // One Manager only, and the dead one's worker entries do not stay taken.
  EXPECT_TRUE(Eventually([&] { return MailboxEntryCount() == entriesBefore; }, kTickMs + kTickSlackMs))
      << MailboxEntryCount() << " entries, " << entriesBefore << " before";
  EXPECT_EQ(first.Quit(), 0);
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(next.Close(), 0);
  EXPECT_EQ(Remembered("one"), 0);
  EXPECT_EQ(Remembered("two"), 1);
}

std::string FillerText(int index) { return "x=" + std::to_string(index) + "&y=1"; }

// Client windows of this process that hold mailbox entries as other
// programs' do; the Manager keeps an entry only while its window lives.
struct FillerWindows {
  bool open = MailboxTable::open();
  std::vector<HWND> windows;
  FillerWindows() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClientWindowClass;
    RegisterClassA(&windowClass);
  }
  ~FillerWindows() {
    for (HWND window : windows) {
      MailboxTable::remove(WindowKey(window));
      DestroyWindow(window);
    }
    if (open) MailboxTable::close();
  }
  uint32_t Add() {
    HWND window = CreateWindowExA(0, kClientWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) return 0;
    windows.push_back(window);
    return WindowKey(window);
  }
};

TEST_F(CrashTest, TheEntryPastAFullMailboxIsRefusedAndTheProgramToldUntilOneIsFree) {
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.6", 1);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("keeper", 0), MakeMapEntry("late", 1)}));
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }, kServedMs));
  MovingClient keeper("keeper");
  ASSERT_TRUE(keeper.Start());
  ASSERT_TRUE(Moving(one));

  // Other programs take every entry left, each with a request of its own.
  FillerWindows others;
  ASSERT_TRUE(others.open);
  std::vector<uint32_t> fillers;
  while (MailboxEntryCount() < kMailboxMaxEntries) {
    const int index = int(fillers.size());
    const uint32_t key = others.Add();
    ASSERT_NE(key, 0u) << index;
    ASSERT_TRUE(MailboxTable::insert(key));
    fillers.push_back(key);
    uint8_t area[kMailboxAreaSize];
    TextArea(FillerText(index), area);
    ASSERT_TRUE(MailboxTable::writeRequest(key, area));
  }
  EXPECT_FALSE(MailboxTable::insert(others.Add()));

  // The next program cannot have an entry: its open fails and says so.
  MovingClient late("late");
  EXPECT_FALSE(late.Start());
  EXPECT_EQ(late.ExitCode(kManagerCloseMs), 3);
  EXPECT_EQ(ClientStatus(manager.id(), "late"), "Not Running, Use Device Plug_1 When Run");
  EXPECT_NE(FindWindowA(kServerWindowClass, nullptr), nullptr);
  // Those that have one go on working.
  EXPECT_TRUE(Moving(one));
  EXPECT_EQ(MailboxEntryCount(), kMailboxMaxEntries);
  for (size_t i = 0; i < fillers.size(); ++i) {
    uint8_t area[kMailboxAreaSize] = {};
    ASSERT_TRUE(MailboxTable::readRequest(fillers[i], area)) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area)), FillerText(int(i)));
  }

  // One program ends: its entry is free, and the next program gets it.
  EXPECT_EQ(keeper.Quit(), 0);
  EXPECT_TRUE(Eventually([] { return MailboxEntryCount() < kMailboxMaxEntries; }, 5000));
  MovingClient again("late");
  ASSERT_TRUE(again.Start());
  EXPECT_TRUE(Moving(two));
  EXPECT_EQ(ClientStatus(manager.id(), "late"), "Current Device : Plug_1");
  // The filled entries outlived the upkeep ticks meanwhile.
  EXPECT_EQ(MailboxEntryCount(), kMailboxMaxEntries);
  EXPECT_EQ(again.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
}

}  // namespace
}  // namespace zavtor::testing

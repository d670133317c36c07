// The virtual mount host as a program of its own: its control language, the
// published list, one host at a time, the --send mode, openers that come and
// go, and a clean end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "server/device/hid_transport.h"
#include "server/device/virtual_mount_list.h"
#include "server/engine/mount_device.h"
#include "tests/support/child_process.h"
#include "server/engine/win_engine_clock.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor {
namespace {

using testing::HostProcess;
using testing::PluggedMount;

// Runs the host program with `args` and returns its exit code (-1 when it
// does not end within timeoutMs).
int RunHostProgram(const std::string& args, DWORD timeoutMs) {
  const char* exe = std::getenv("ZAVTOR_HOST_EXE");
  if (!exe) return -2;
  PROCESS_INFORMATION info = {};
  if (!testing::StartProgram(exe, args, info)) return -2;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
  else TerminateProcess(info.hProcess, 96);
  CloseHandle(info.hProcess);
  return int(code);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class VirtualMountHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Start()); }
  HostProcess host;
};

TEST_F(VirtualMountHostTest, AnswersEachCommand) {
  EXPECT_EQ("ok 0 ", host.Send("plug 1.4").substr(0, 5));
  EXPECT_EQ("ok 1 ", host.Send("plug - vendor=0x3125 product=0x0002").substr(0, 5));
  EXPECT_EQ("0x0002", host.State(1, "product"));
  EXPECT_EQ("-", host.State(1, "version"));
  EXPECT_EQ("16", host.State(1, "code"));  // no string 3: firmware 1.0
  struct Case {
    const char* command;
    const char* answerStart;
  } cases[] = {
      {"list", "ok 2"},
      {"state 1", "ok mount=1 "},
      {"log 0", "ok 0"},
      {"fault 0 late", "ok"},
      {"help", "ok"},
      {"state 5", "error no mount 5"},
      {"fault 5 silent", "error no mount 5"},
      {"fault 0 loud", "error unknown fault 'loud'"},
      {"jump", "error unknown command 'jump'"},
      {"", "error empty command"},
      {"unplug 1", "ok"},
      {"list", "ok 1"},
  };
  for (const Case& c : cases) {
    std::string answer = host.Send(c.command);
    EXPECT_EQ(c.answerStart, FirstLine(answer).substr(0, std::strlen(c.answerStart)))
        << c.command << " -> " << answer;
  }
  EXPECT_EQ("late", host.State(0, "fault"));
  EXPECT_EQ("error unknown command", host.Send(std::string(1000, 'x')).substr(0, 21));
  EXPECT_EQ("", host.Send(std::string(1100, 'x')));  // the client does not send it
}

TEST_F(VirtualMountHostTest, PublishedListFollowsTheMounts) {
  PluggedMount zavtor = host.Plug("1.4");
  PluggedMount other = host.Plug("1.8 vendor=0x046d product=0xc31c");
  PluggedMount plain = host.Plug("-");
  VirtualMountEntry entry;
  ASSERT_TRUE(FindPublishedVirtualMount(other.path.c_str(), entry));
  EXPECT_EQ(0x046D, entry.vendorId);
  EXPECT_EQ(0xC31C, entry.productId);
  EXPECT_EQ(3u, VirtualMountVersionLength(entry));
  ASSERT_TRUE(FindPublishedVirtualMount(plain.path.c_str(), entry));
  EXPECT_EQ(0u, VirtualMountVersionLength(entry));

  struct Step {
    std::string command;
    uint32_t listed;
    bool zavtorListed;
  } steps[] = {
      {"list", 3, true},
      {"fault " + std::to_string(zavtor.number) + " vanish", 2, false},
      {"fault " + std::to_string(zavtor.number) + " silent", 3, true},
      {"unplug " + std::to_string(zavtor.number), 2, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_EQ("ok", host.Send(step.command).substr(0, 2));
    VirtualMountList list;
    ASSERT_TRUE(ReadVirtualMountList(list));
    EXPECT_EQ(step.listed, list.count);
    EXPECT_EQ(step.zavtorListed, FindVirtualMount(list, zavtor.path.c_str()) != nullptr);
  }
  // A mount plugged into the freed slot comes back on the same path.
  EXPECT_EQ(zavtor.path, host.Plug("1.5").path);
}

TEST_F(VirtualMountHostTest, OneHostAtATime) {
  EXPECT_EQ(1, RunHostProgram("--quiet", 10000));
  EXPECT_EQ("ok 0", FirstLine(host.Send("list")));
}

TEST_F(VirtualMountHostTest, SendModeReportsTheAnswer) {
  struct Case {
    const char* args;
    int exitCode;
  } cases[] = {
      {"--send \"plug 1.8\"", 0},
      {"--send \"state 0\"", 0},
      {"--send \"state 9\"", 1},
      {"--help", 0},
      {"--plug", 1},  // usage
      {"--bogus", 1},
      {"--answer-ms 501", 1},  // past the bound: usage, no host
      {"--answer-ms", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.exitCode, RunHostProgram(c.args, 15000)) << c.args;
  EXPECT_EQ("1.8", host.State(0, "version"));
  ASSERT_TRUE(host.Stop());
  EXPECT_EQ(2, RunHostProgram("--send list", 15000));  // nobody answers
}

TEST_F(VirtualMountHostTest, ServesOpenersThatComeAndGo) {
  PluggedMount mount = host.Plug("1.4");
  DeviceRecord record;
  record.path = mount.path;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ProbeDevice(record, kMountVendorId, kMountProductId)) << i;
  // The host counts an opener once its thread has taken the connection,
  // which may be just after the probe has closed again.
  DWORD counting = GetTickCount();
  while (host.StateNumber(mount.number, "opens") < 20 && GetTickCount() - counting < 2000) Sleep(10);
  EXPECT_EQ(20, host.StateNumber(mount.number, "opens"));

  // Taken away while a link holds it: the host does not wait for the link,
  // and the link's transfers fail from then on.
  HidTransport link;
  ASSERT_TRUE(link.Open(record, kTransferTimeoutMs));
  DWORD start = GetTickCount();
  EXPECT_EQ("ok", host.Send("unplug " + std::to_string(mount.number)));
  EXPECT_LT(GetTickCount() - start, 2000u);
  uint8_t report[kReportSize] = {};
  uint32_t done = 0;
  EXPECT_FALSE(link.Write(report, kReportSize, &done));
  EXPECT_FALSE(ProbeDevice(record, kMountVendorId, kMountProductId));
}

// Every copy of a hello that the firmware level writes has come: the mount
// answers without the quiet wait, and the Manager's side reads the answer to
// the latest copy (its key then fits every report after it).
TEST_F(VirtualMountHostTest, AnswersAHelloOnceEveryCopyCame) {
  EXPECT_EQ("2", host.State(host.Plug("1.4").number, "answer_ms"));  // the default
  EXPECT_EQ("ok", host.Send("answer 0"));
  for (const char* version : {"1.4", "1.1", "1.8"}) {  // two, one and two copies
    SCOPED_TRACE(version);
    PluggedMount mount = host.Plug(version);
    EXPECT_EQ("0", host.State(mount.number, "answer_ms"));
    testing::MemorySettingsStore settings;
    WinEngineClock clock;
    MountDevice device(std::unique_ptr<MountLink>(new HidTransport), settings, clock);
    DeviceRecord record;
    record.path = mount.path;
    ASSERT_TRUE(device.Open(record));
    ASSERT_TRUE(device.Hello());
    device.SendMove(5, -5);
    TransferStats reads, writes;
    device.GetStats(reads, writes);
    ASSERT_TRUE(host.WaitForReceived(mount.number, writes.total));
    EXPECT_GE(host.StateNumber(mount.number, "replies"), 2);
    EXPECT_EQ(0, host.StateNumber(mount.number, "quiet_answers"));
    EXPECT_EQ(0, host.StateNumber(mount.number, "out_of_step"));
    EXPECT_GE(host.StateNumber(mount.number, "reports"), 1);
  }
  EXPECT_EQ("error an answer time is 0..500 ms", host.Send("answer 501"));
}

// A hello written once to a mount whose level writes it twice is still
// answered, after the quiet time.
TEST_F(VirtualMountHostTest, AnswersAHelloWithACopyMissingAfterTheQuietTime) {
  PluggedMount mount = host.Plug("1.4");
  DeviceRecord record;
  record.path = mount.path;
  HidTransport link;
  ASSERT_TRUE(link.Open(record, kTransferTimeoutMs));
  uint8_t hello[kReportSize] = {};
  OlderHello(kK0, hello + 1);
  uint32_t done = 0;
  ASSERT_TRUE(link.Write(hello, kReportSize, &done));
  uint8_t reply[kReportSize] = {};
  ASSERT_TRUE(link.Read(reply, kReportSize, &done));
  EXPECT_EQ(kReportSize, done);
  EXPECT_EQ(kFirmwareDefault, reply[2] ^ kK0);  // the firmware code, as the hello's key masks it
  // The host counts the answer once its write is done, which may be just
  // after the reader has it.
  const DWORD start = GetTickCount();
  while (host.StateNumber(mount.number, "quiet_answers") != 1 && GetTickCount() - start < 2000) Sleep(10);
  EXPECT_EQ(1, host.StateNumber(mount.number, "quiet_answers"));
}

TEST_F(VirtualMountHostTest, LogPagesFromAnyEntry) {
  PluggedMount mount = host.Plug("1.4");
  testing::MemorySettingsStore settings;
  WinEngineClock clock;
  MountDevice device(std::unique_ptr<MountLink>(new HidTransport), settings, clock);
  DeviceRecord record;
  record.path = mount.path;
  ASSERT_TRUE(device.Open(record));
  device.SendMove(3, 3);
  TransferStats reads, writes;
  device.GetStats(reads, writes);
  ASSERT_TRUE(host.WaitForReceived(mount.number, writes.total));

  std::vector<DecodedCommand> log = host.Log(mount.number);
  ASSERT_GE(log.size(), 12u);
  std::string page = host.Send("log " + std::to_string(mount.number) + " 10");
  EXPECT_EQ("ok " + std::to_string(log.size()), FirstLine(page));
  EXPECT_EQ("10 ", page.substr(page.find('\n') + 1, 3));
  std::string past = host.Send("log " + std::to_string(mount.number) + " 100000");
  EXPECT_EQ("ok " + std::to_string(log.size()) + "\n", past);
}

TEST_F(VirtualMountHostTest, QuitEndsTheHostAndItsMounts) {
  PluggedMount mount = host.Plug("1.4");
  DeviceRecord record;
  record.path = mount.path;
  HidTransport link;
  ASSERT_TRUE(link.Open(record, kTransferTimeoutMs));
  EXPECT_TRUE(host.Stop());  // quits by itself, also with a mount held open
  VirtualMountList list;
  EXPECT_FALSE(ReadVirtualMountList(list));
  uint8_t report[kReportSize] = {};
  uint32_t done = 0;
  EXPECT_FALSE(link.Write(report, kReportSize, &done));
}

}  // namespace
}  // namespace zavtor

// The HID link against virtual mounts served by the virtual mount host in a
// process of its own: open and transfers at both firmware families, the
// exclusive open, the time-out with its cancel, short and failed transfers,
// the counters, the probe and the published list.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/device/hid_transport.h"
#include "server/device/virtual_mount_list.h"
#include "server/engine/device_reports.h"
#include "server/engine/firmware_keys.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor {
namespace {

using testing::HostProcess;
using testing::PluggedMount;

constexpr uint8_t kGuard = 0xA5;

struct Report {
  uint8_t bytes[kReportSize] = {};
};

// A hello in the scheme of the firmware level, from the Manager's start state.
Report Hello(bool keyTable) {
  Report report;
  if (keyTable) {
    KeyTable table;
    BuildKeyTable(table);
    int pos = 0;
    NewerHello(table, pos, report.bytes + 1);
  } else {
    OlderHello(kK0, report.bytes + 1);
  }
  return report;
}

// Whether a hello reply names the firmware code, as the Manager checks it.
bool ReplyNamesCode(const uint8_t reply[kReportSize], bool keyTable, int code) {
  if (!keyTable) return (kK0 ^ reply[2]) == code;
  KeyTable table;
  BuildKeyTable(table);
  int q = reply[1] ^ kK0;
  return q < kKeyTableSize && (table[q] ^ reply[2]) == code;
}

DWORD ElapsedSince(DWORD start) { return GetTickCount() - start; }

class HidTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Start()); }

  // Plugs a mount and opens it with a 1000 ms time-out.
  PluggedMount PlugAndOpen(HidTransport& link, const std::string& args) {
    PluggedMount mount = host.Plug(args);
    EXPECT_FALSE(mount.path.empty()) << args;
    DeviceRecord record;
    record.path = mount.path;
    EXPECT_TRUE(link.Open(record, kTransferTimeoutMs)) << args;
    return mount;
  }

  bool WriteHello(HidTransport& link, bool keyTable) {
    Report hello = Hello(keyTable);
    uint32_t written = 0;
    return link.Write(hello.bytes, kReportSize, &written) && written == kReportSize;
  }

  HostProcess host;
};

TEST_F(HidTransportTest, OpensWritesAndReadsBothFirmwareFamilies) {
  struct Case {
    const char* version;
    bool keyTable;
    int code;
  } cases[] = {{"1.4", false, 20}, {"V1.8", true, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PluggedMount mount = host.Plug(c.version);
    ASSERT_FALSE(mount.path.empty());
    DeviceRecord record;
    record.path = mount.path;
    HidTransport link;
    ASSERT_TRUE(link.Open(record, kTransferTimeoutMs));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(c.version, record.version);

    ASSERT_TRUE(WriteHello(link, c.keyTable));
    Report reply;
    uint32_t read = 0;
    ASSERT_TRUE(link.Read(reply.bytes, kReportSize, &read));
    EXPECT_EQ(kReportSize, read);
    EXPECT_EQ(0, reply.bytes[0]);
    EXPECT_TRUE(ReplyNamesCode(reply.bytes, c.keyTable, c.code));

    TransferStats reads, writes;
    link.GetStats(reads, writes);
    EXPECT_EQ(1u, reads.total);
    EXPECT_EQ(0u, reads.failed);
    EXPECT_EQ(1u, writes.total);
    EXPECT_EQ(0u, writes.writesSinceLastRead);
    EXPECT_EQ(0u, reads.writesSinceLastRead);
    // The open probed the mount (one opener) and then held it (another).
    EXPECT_EQ(2, host.StateNumber(mount.number, "opens"));
    EXPECT_EQ(1, host.StateNumber(mount.number, "hellos"));
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    link.Close();  // closing twice is harmless
  }
}

TEST_F(HidTransportTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
  HidTransport first, second;
  PluggedMount mount = PlugAndOpen(first, "1.4");
  DeviceRecord record;
  record.path = mount.path;
  record.version = "unchanged";
  EXPECT_FALSE(second.Open(record, kTransferTimeoutMs));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_FALSE(ProbeDevice(record, kMountVendorId, kMountProductId));
  EXPECT_EQ("unchanged", record.version);
  uint32_t written = 0;
  Report hello = Hello(false);
  EXPECT_FALSE(second.Write(hello.bytes, kReportSize, &written));

  first.Close();
  EXPECT_TRUE(second.Open(record, kTransferTimeoutMs));
  EXPECT_EQ("1.4", record.version);
}

TEST_F(HidTransportTest, SilentMountTimesOutCancelsAndCounts) {
  HidTransport link;
  PluggedMount mount = PlugAndOpen(link, "1.4");
  ASSERT_TRUE(host.SetFault(mount.number, "silent"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteHello(link, false));

  Report reply;
  uint32_t read = 77;
  DWORD start = GetTickCount();
  EXPECT_FALSE(link.Read(reply.bytes, kReportSize, &read));
  DWORD took = ElapsedSince(start);
  EXPECT_GE(took, 950u);
  EXPECT_LT(took, 5000u);
  EXPECT_EQ(77u, read);

  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(1u, reads.total);
  EXPECT_EQ(1u, reads.failed);
  EXPECT_EQ(1u, reads.currentFailureRun);
  EXPECT_EQ(0u, writes.writesSinceLastRead);
  EXPECT_EQ(3u, writes.total);
  EXPECT_EQ(3, host.StateNumber(mount.number, "hellos"));
  // Its cancel completed within the bound: nothing was left to the system.
  EXPECT_EQ(0u, link.abandonedRequests());

  // The cancelled read left nothing pending: once the mount answers again, a
  // hello and its reply go through at once.
  ASSERT_TRUE(host.SetFault(mount.number, "none"));
  ASSERT_TRUE(WriteHello(link, false));
  start = GetTickCount();
  EXPECT_TRUE(link.Read(reply.bytes, kReportSize, &read));
  EXPECT_LT(ElapsedSince(start), 900u);
  EXPECT_TRUE(ReplyNamesCode(reply.bytes, false, 20));
}

// Fills a frame of its own with a pattern, lets time pass with the thread
// alertable (so whatever the system still owed an earlier call would be
// delivered now), and says whether the pattern survived. Called through a
// volatile pointer so that it keeps a frame of its own, at the depth where
// the link's transfer had its OVERLAPPED record.
bool FreshFrameSurvives(DWORD waitMs) {
  volatile uint8_t frame[8192];
  for (volatile uint8_t& b : frame) b = kGuard;
  SleepEx(waitMs, TRUE);
  for (volatile uint8_t& b : frame)
    if (b != kGuard) return false;
  return true;
}
bool (*volatile freshFrameSurvives)(DWORD) = FreshFrameSurvives;

// End to end: a reply that comes after the read gave up touches neither the
// read's buffer nor the stack it ran on, and is read by the next read. (That
// a cancelled request is settled before the transfer returns is shown
// step by step in bounded_transfer_test; this Wine completes cancellations
// inside CancelIo, so here the property is checked rather than provoked.)
TEST_F(HidTransportTest, LateReplyNeverLandsInMemoryOfAFinishedRead) {
  HidTransport link;
  PluggedMount mount = PlugAndOpen(link, "1.4");
  ASSERT_TRUE(host.SetFault(mount.number, "late"));
  ASSERT_TRUE(WriteHello(link, false));

  // The read's buffer sits between guard bytes on the heap.
  std::vector<uint8_t> block(3 * kReportSize, kGuard);
  uint8_t* buffer = block.data() + kReportSize;
  uint32_t read = 0;
  EXPECT_FALSE(link.Read(buffer, kReportSize, &read));

  // The mount answers about 500 ms after the read gave up.
  EXPECT_TRUE(freshFrameSurvives(1500));
  for (uint8_t b : block) ASSERT_EQ(kGuard, b);

  // The late answer waited in the mount's pipe for the next read.
  Report reply;
  DWORD start = GetTickCount();
  ASSERT_TRUE(link.Read(reply.bytes, kReportSize, &read));
  EXPECT_LT(ElapsedSince(start), 900u);
  EXPECT_TRUE(ReplyNamesCode(reply.bytes, false, 20));
  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(2u, reads.total);
  EXPECT_EQ(1u, reads.failed);
  EXPECT_EQ(0u, reads.currentFailureRun);
  EXPECT_EQ(1u, reads.longestFailureRun);
}

TEST_F(HidTransportTest, ShortReplyFailsAtOnceAndCounts) {
  HidTransport link;
  PluggedMount mount = PlugAndOpen(link, "1.4");
  ASSERT_TRUE(host.SetFault(mount.number, "short"));
  ASSERT_TRUE(WriteHello(link, false));
  Report reply;
  uint32_t read = 77;
  DWORD start = GetTickCount();
  EXPECT_FALSE(link.Read(reply.bytes, kReportSize, &read));
  EXPECT_LT(ElapsedSince(start), 900u);  // completed, not timed out
  EXPECT_EQ(77u, read);
  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(1u, reads.failed);
  EXPECT_EQ(1u, reads.currentFailureRun);
  EXPECT_EQ(1u, host.StateNumber(mount.number, "replies"));
}

TEST_F(HidTransportTest, MountThatStopsAnsweringDrivesTheReadFailureRunUp) {
  HidTransport link;
  PluggedMount mount = PlugAndOpen(link, "V1.8");
  auto exchange = [&]() {
    Report reply;
    uint32_t read = 0;
    EXPECT_TRUE(WriteHello(link, true));
    return link.Read(reply.bytes, kReportSize, &read);
  };
  struct Step {
    const char* fault;
    int exchanges;
    bool answered;
    uint32_t currentRun;
    uint32_t longestRun;
  } steps[] = {
      {"silent", 3, false, 3, 3},
      {"none", 1, true, 0, 3},
      {"silent", 2, false, 2, 3},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(host.SetFault(mount.number, step.fault));
    for (int i = 0; i < step.exchanges; ++i) EXPECT_EQ(step.answered, exchange());
    TransferStats reads, writes;
    link.GetStats(reads, writes);
    EXPECT_EQ(step.currentRun, reads.currentFailureRun) << step.fault;
    EXPECT_EQ(step.longestRun, reads.longestFailureRun) << step.fault;
  }
  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(6u, reads.total);
  EXPECT_EQ(5u, reads.failed);
}

TEST_F(HidTransportTest, VanishedMountFailsEveryTransferAndComesBackOnItsPath) {
  HidTransport link;
  PluggedMount mount = PlugAndOpen(link, "1.4");
  ASSERT_TRUE(host.SetFault(mount.number, "vanish"));
  Report report = Hello(false);
  uint32_t done = 0;
  DWORD start = GetTickCount();
  EXPECT_FALSE(link.Write(report.bytes, kReportSize, &done));
  EXPECT_FALSE(link.Read(report.bytes, kReportSize, &done));
  EXPECT_LT(ElapsedSince(start), 2500u);
  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(1u, writes.failed);
  EXPECT_EQ(1u, reads.failed);

  DeviceRecord record;
  record.path = mount.path;
  EXPECT_FALSE(ProbeDevice(record, kMountVendorId, kMountProductId));
  ASSERT_TRUE(host.SetFault(mount.number, "none"));
  link.Close();
  EXPECT_TRUE(link.Open(record, kTransferTimeoutMs));
  ASSERT_TRUE(WriteHello(link, false));
  EXPECT_TRUE(link.Read(report.bytes, kReportSize, &done));
}

TEST_F(HidTransportTest, ProbeTellsMountsFromOtherDevicesAndReadsTheVersion) {
  struct Case {
    const char* plug;
    bool isMount;
    const char* version;  // after the probe, which starts from "unchanged"
  } cases[] = {
      {"1.4", true, "1.4"},
      {"- ", true, "--1.0"},  // no string 3
      {"1.8 product=2", false, "unchanged"},
      {"1.4 vendor=0x046d", false, "unchanged"},
      {"V1.6-build-77-long-version", true, "V1.6-build-77-long-version"},
      {"123456789012345678901234567890", true, "123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plug);
    PluggedMount mount = host.Plug(c.plug);
    ASSERT_FALSE(mount.path.empty());
    DeviceRecord record;
    record.path = mount.path;
    record.version = "unchanged";
    EXPECT_EQ(c.isMount, ProbeDevice(record, kMountVendorId, kMountProductId));
    EXPECT_EQ(c.version, record.version);
    HidTransport link;
    record.version = "unchanged";
    EXPECT_EQ(c.isMount, link.Open(record, kTransferTimeoutMs));
    EXPECT_EQ(c.isMount, link.IsOpen());
    EXPECT_EQ(c.version, record.version);
    link.Close();
    EXPECT_EQ("ok", host.Send("unplug " + std::to_string(mount.number)));
  }
  DeviceRecord nowhere;
  nowhere.path = "\\\\.\\pipe\\zavtor_no_such_mount";
  EXPECT_FALSE(ProbeDevice(nowhere, kMountVendorId, kMountProductId));
}

TEST_F(HidTransportTest, ClosedLinkFailsAtOnceAndStillCounts) {
  HidTransport link;
  Report report;
  uint32_t done = 0;
  DWORD start = GetTickCount();
  EXPECT_FALSE(link.Write(report.bytes, kReportSize, &done));
  EXPECT_FALSE(link.Write(report.bytes, kReportSize, &done));
  EXPECT_FALSE(link.Read(report.bytes, kReportSize, &done));
  EXPECT_LT(ElapsedSince(start), 100u);
  TransferStats reads, writes;
  link.GetStats(reads, writes);
  EXPECT_EQ(2u, writes.total);
  EXPECT_EQ(2u, writes.longestFailureRun);
  EXPECT_EQ(1u, reads.failed);
  EXPECT_EQ(0u, writes.writesSinceLastRead);

  // Counters survive Close and start again only with the next open.
  PlugAndOpen(link, "1.4");
  EXPECT_FALSE(link.Write(nullptr, kReportSize, &done));  // no buffer: nothing is issued
  ASSERT_TRUE(WriteHello(link, false));
  link.Close();
  EXPECT_FALSE(link.Write(report.bytes, kReportSize, &done));
  link.GetStats(reads, writes);
  EXPECT_EQ(3u, writes.total);
  EXPECT_EQ(2u, writes.failed);
  EXPECT_EQ(1u, writes.currentFailureRun);
  EXPECT_EQ(3u, writes.writesSinceLastRead);
}

TEST_F(HidTransportTest, EnumerationListsPluggedMountsThatCanBeOpened) {
  std::vector<DeviceRecord> records;
  EXPECT_EQ(0u, EnumerateVirtualMounts(records, kMountVendorId, kMountProductId));
  PluggedMount zavtor = host.Plug("1.4");
  host.Plug("1.8 product=2");
  PluggedMount plain = host.Plug("-");
  PluggedMount held = host.Plug("1.7");
  PluggedMount vantrel = host.Plug("1.8");
  HidTransport holder;
  DeviceRecord heldRecord;
  heldRecord.path = held.path;
  ASSERT_TRUE(holder.Open(heldRecord, kTransferTimeoutMs));

  records.push_back(DeviceRecord());  // records are appended to what is there
  ASSERT_EQ(3u, EnumerateVirtualMounts(records, kMountVendorId, kMountProductId));
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ(zavtor.path, records[1].path);
  EXPECT_EQ("1.4", records[1].version);
  EXPECT_EQ(plain.path, records[2].path);
  EXPECT_EQ("--1.0", records[2].version);
  EXPECT_EQ(vantrel.path, records[3].path);
  EXPECT_EQ("1.8", records[3].version);

  EXPECT_EQ("ok", host.Send("unplug " + std::to_string(zavtor.number)));
  VirtualMountList list;
  ASSERT_TRUE(ReadVirtualMountList(list));
  EXPECT_EQ(4u, list.count);
  ASSERT_TRUE(host.Stop());
  EXPECT_FALSE(ReadVirtualMountList(list));
  EXPECT_EQ(0u, list.count);
}

// A pipe of this test that notes whether anyone opened it: instances of it
// listen until the test ends.
class ListeningPipe {
 public:
  ListeningPipe(const std::string& name, int instances) {
    for (int i = 0; i < instances; ++i) {
      Instance instance;
      instance.pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr);
      instance.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (instance.pipe != INVALID_HANDLE_VALUE &&
          !ConnectNamedPipe(instance.pipe, &instance.overlapped) &&
          GetLastError() == ERROR_PIPE_CONNECTED)
        SetEvent(instance.overlapped.hEvent);
      instances_.push_back(instance);
    }
  }
  ~ListeningPipe() {
    for (Instance& instance : instances_) {
      if (instance.pipe != INVALID_HANDLE_VALUE) {
        CancelIo(instance.pipe);
        DWORD ignored = 0;
        GetOverlappedResult(instance.pipe, &instance.overlapped, &ignored, TRUE);
        CloseHandle(instance.pipe);
      }
      CloseHandle(instance.overlapped.hEvent);
    }
  }
  ListeningPipe(const ListeningPipe&) = delete;
  ListeningPipe& operator=(const ListeningPipe&) = delete;

  bool listening() const {
    for (const Instance& instance : instances_)
      if (instance.pipe == INVALID_HANDLE_VALUE) return false;
    return !instances_.empty();
  }
  int openers() const {
    int count = 0;
    for (const Instance& instance : instances_)
      count += WaitForSingleObject(instance.overlapped.hEvent, 0) == WAIT_OBJECT_0;
    return count;
  }

 private:
  struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
  };
  std::vector<Instance> instances_;
};

VirtualMountEntry ListedMount(const std::string& path, const std::u16string& version) {
  VirtualMountEntry entry;
  EXPECT_TRUE(MakeVirtualMountEntry(path, kMountVendorId, kMountProductId, version, entry)) << path;
  return entry;
}

std::string FileText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot read>";
  char buffer[256];
  DWORD got = 0;
  if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
  CloseHandle(file);
  return text;
}

// Any process can publish the list of virtual mounts. Only the host's own
// pipe names are taken from it: a plain file, another program's pipe, or a
// pipe name with a way out of the pipe folder listed there with a mount's
// ids is not enumerated, not opened as a mount and never written.
TEST(PublishedVirtualMountList, PathsOtherThanTheHostsPipesAreNeverTakenFromIt) {
  char folder[MAX_PATH], file[MAX_PATH];
  ASSERT_TRUE(GetTempPathA(sizeof folder, folder));
  ASSERT_TRUE(GetTempFileNameA(folder, "zvm", 0, file));
  const std::string content = "a plain file that no mount link may write";
  {
    HANDLE handle = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(handle);
  }
  const std::string foreign = "\\\\.\\pipe\\zavtor_test_foreign_{6C1D2B8E-7A51-4F0B-9D55-3E0A9B2F1C77}";
  ListeningPipe foreignPipe(foreign, 2);
  ASSERT_TRUE(foreignPipe.listening());
  const std::string escape = std::string(kVirtualMountPipePrefix) + "1\\..\\..\\" + file;

  VirtualMountListWriter writer;
  ASSERT_TRUE(writer.Create());
  VirtualMountList list = {};
  for (const std::string& path : {std::string(file), foreign, escape})
    ASSERT_TRUE(PutVirtualMount(list, ListedMount(path, u"1.4")));
  ASSERT_TRUE(writer.Publish(list));

  std::vector<DeviceRecord> records;
  EXPECT_EQ(0u, EnumerateVirtualMounts(records, kMountVendorId, kMountProductId));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(0, foreignPipe.openers());

  // Named directly, they must pass the HID identity queries, which a file
  // and a pipe fail.
  for (const std::string& path : {std::string(file), foreign, escape}) {
    SCOPED_TRACE(path);
    DeviceRecord record;
    record.path = path;
    record.version = "unchanged";
    EXPECT_FALSE(ProbeDevice(record, kMountVendorId, kMountProductId));
    EXPECT_EQ("unchanged", record.version);
    HidTransport link;
    EXPECT_FALSE(link.Open(record, kTransferTimeoutMs));
    Report hello = Hello(false);
    uint32_t written = 0;
    EXPECT_FALSE(link.Write(hello.bytes, kReportSize, &written));
  }
  EXPECT_EQ(content, FileText(file));
  DeleteFileA(file);
}

// The version is string 3 converted exactly into the ANSI code page. A text
// with a character that the code page lacks would be replaced by a look-alike
// (full-width or superscript digits by plain ones) and so name another
// firmware level: such a mount keeps "--1.0".
TEST(PublishedVirtualMountList, VersionTextIsConvertedExactlyOrNotAtAll) {
  ASSERT_NE(GetACP(), UINT(CP_UTF8)) << "the cases assume a single-byte ANSI code page";
  struct Case {
    std::u16string units;
    const char* version;
  } cases[] = {
      {u"1.8", "1.8"},
      {u"V1.6-build-77", "V1.6-build-77"},
      {u"\uFF11.\uFF18", "--1.0"},        // full-width "1.8"
      {u"1.\u2078", "--1.0"},             // superscript eight
      {u"1.8\u0101", "--1.0"},            // a with macron, best fit "a"
      {u"1.8\u4E00", "--1.0"},            // no ANSI look-alike at all
      {u"", "--1.0"},                     // no string 3
  };
  const int slot = 15;  // no host runs in this test; the slot is free
  const std::string path = kVirtualMountPipePrefix + std::to_string(slot);
  VirtualMountListWriter writer;
  ASSERT_TRUE(writer.Create());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ListeningPipe mount(path, 1);
    ASSERT_TRUE(mount.listening());
    VirtualMountList list = {};
    ASSERT_TRUE(PutVirtualMount(list, ListedMount(path, c.units)));
    ASSERT_TRUE(writer.Publish(list));
    DeviceRecord record;
    record.path = path;
    record.version = "unchanged";
    EXPECT_TRUE(ProbeDevice(record, kMountVendorId, kMountProductId));
    EXPECT_EQ(c.version, record.version);
  }
}

}  // namespace
}  // namespace zavtor

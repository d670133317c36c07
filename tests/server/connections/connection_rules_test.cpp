// The Manager's decisions about client programs: reading a registration
// frame, refusing a name that runs already, what each requested device
// leads to, which rows belong to a program, and how climap remembers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/frames.h"
#include "server/connections/connection_rules.h"

namespace zavtor {
namespace {

// Builds a record that reads as a running program: MakeClientRecord sets the name and device, then
// the process id, thread id and window are filled in. At most size minus one bytes are copied, so
// the last byte of each text field keeps whatever MakeClientRecord left there.
ClientRecord Running(const char* name, const char* pid, const char* tid, uint32_t window,
                     int32_t device = -1) {
  ClientRecord record = MakeClientRecord(name, device);
  std::strncpy(record.processId, pid, sizeof record.processId - 1);
  std::strncpy(record.threadId, tid, sizeof record.threadId - 1);
  record.window = window;
  return record;
}

// Each record is copied into its own heap object, so the rows do not point into the argument
// vector.
ClientRows RowsOf(std::vector<ClientRecord> records) {
  ClientRows rows;
  for (const ClientRecord& record : records) rows.emplace_back(new ClientRecord(record));
  return rows;
}

// A registration frame as a client sends it; the header is not read here.
std::vector<uint8_t> RegisterFrame(int32_t device, const char* pid, const char* tid,
                                   const char* name, size_t size = 0) {
  // A size of 0 gives the real registration frame size; any other size builds a frame of that size
  // for the tests that must be refused.
  std::vector<uint8_t> frame(size ? size : FrameSizeOfKind(kFrameRegister), 0);
  RegisterPayload payload = {};
  payload.requestedDevice = device;
  // The payload starts zeroed, so shorter texts end with a zero; a text that fills its whole field
  // is left without one.
  std::strncpy(payload.processId, pid, sizeof payload.processId);
  std::strncpy(payload.threadId, tid, sizeof payload.threadId);
  std::strncpy(payload.appName, name, sizeof payload.appName);
  // Only as much of the payload as fits after kFramePayloadOffset is copied, so shorter frames
  // carry a cut payload.
  std::memcpy(frame.data() + kFramePayloadOffset, &payload,
              std::min(sizeof payload, frame.size() - kFramePayloadOffset));
  return frame;
}

TEST(ReadRegistration, TakesOnlyFramesOfExactlyTheRegistrationSize) {
  // The sizes just below and just above 556, and two much smaller ones, are all refused.
  for (size_t size : {size_t(555), size_t(557), size_t(300), size_t(264)}) {
    std::vector<uint8_t> frame = RegisterFrame(3, "12", "34", "app", size);
    Registration out;
    EXPECT_FALSE(ReadRegistration(frame.data(), frame.size(), 5, out)) << size;
  }
  std::vector<uint8_t> frame = RegisterFrame(3, "12", "34", "app");
  ASSERT_EQ(frame.size(), 556u);
  Registration out;
  // The third argument becomes the client's window, which is why 0x1234 comes back in
  // out.client.window.
  ASSERT_TRUE(ReadRegistration(frame.data(), frame.size(), 0x1234, out));
  EXPECT_EQ(out.requestedDevice, 3);
  EXPECT_STREQ(out.client.processId, "12");
  EXPECT_STREQ(out.client.threadId, "34");
  EXPECT_STREQ(out.client.programName, "app");
  EXPECT_EQ(out.client.window, 0x1234u);
  // Null data is refused even when the size is right.
  EXPECT_FALSE(ReadRegistration(nullptr, 556, 1, out));
}

TEST(ReadRegistration, UnterminatedFieldsEndInsideTheRecord) {
  // Every text field filled to its end without a zero: nothing may run
  // from one field into the next.
  std::vector<uint8_t> frame(556, 'A');
  // Zeroes the header and the first int32 of the payload, so the requested device reads as 0 and
  // only the text fields stay full of 'A'.
  std::memset(frame.data(), 0, kFramePayloadOffset + sizeof(int32_t));
  Registration out;
  ASSERT_TRUE(ReadRegistration(frame.data(), frame.size(), 1, out));
  // Lengths of 15 and 255 show that each text is cut inside its own field and does not run on into
  // the 'A' bytes of the next.
  EXPECT_EQ(std::strlen(out.client.processId), 15u);
  EXPECT_EQ(std::strlen(out.client.threadId), 15u);
  EXPECT_EQ(std::strlen(out.client.programName), 255u);
}

TEST(RegistrationRefused, OnlyAnotherRunningProgramOfTheSameNameRefuses) {
  const ClientRows rows = RowsOf({
      Running("cam", "10", "11", 0x100),
      MakeClientRecord("idle", 2),  // remembered, not running
      Running("other", "20", "21", 0x200),
  });
  // Refusal needs a running row with exactly the same name and a different process or thread. A
  // matching process, thread and window is the same program registering again. A remembered row
  // that is not running never refuses.
  struct Case {
    ClientRecord candidate;
    bool refused;
  } cases[] = {
      {Running("cam", "30", "31", 0x300), true},   // another process
      {Running("cam", "10", "12", 0x300), true},   // same process, other thread
      {Running("cam", "10", "11", 0x100), false},  // the same program again
      {Running("idle", "40", "41", 0x400), false}, // name not running
      {Running("Cam", "30", "31", 0x300), false},  // names compare exactly
      {Running("new", "50", "51", 0x500), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RegistrationRefused(rows, c.candidate), c.refused) << c.candidate.programName;
}

// -2 means the device is looked up in climap, and the first entry of the name wins, so "known"
// gives 3, not 7. A name missing from climap keeps -2 and gets a mailbox entry but no attachment.
// -1 and other negative values give -1 with neither a mailbox entry nor an attachment. A value of
// 0 or more is taken as it is.
TEST(PlanRegistration, EachRequestLeadsToItsDeviceMailboxAndAttachment) {
  const std::vector<ClientMapEntry> climap = {MakeMapEntry("known", 3),
                                              MakeMapEntry("none", -1),
                                              MakeMapEntry("known", 7)};
  struct Case {
    int32_t requested;
    const char* name;
    int32_t device;
    bool mailbox;
    bool attach;
  } cases[] = {
      {-2, "known", 3, true, true},    // first entry of the name counts
      {-2, "none", -1, true, false},   // remembered as no device
      {-2, "stranger", -2, true, false},  // unknown: waits for the user
      {-1, "known", -1, false, false}, // no device, no mailbox entry
      {0, "stranger", 0, true, true},
      {5, "known", 5, true, true},     // an explicit request wins over climap
      {-7, "known", -1, false, false}, // unknown negative: no device
  };
  for (const Case& c : cases) {
    const RegisterPlan plan = PlanRegistration(c.requested, climap, c.name);
    EXPECT_EQ(plan.device, c.device) << c.requested << " " << c.name;
    EXPECT_EQ(plan.mailbox, c.mailbox) << c.requested << " " << c.name;
    EXPECT_EQ(plan.attach, c.attach) << c.requested << " " << c.name;
  }
}

// Only the first "a" entry changes from 1 to 4, while index 2 keeps 9. The unknown name "c" is
// appended at the end. The lookup matches case exactly, so "A" returns the default -2.
TEST(RememberDevice, ReplacesTheFirstEntryOfTheNameOrAppends) {
  std::vector<ClientMapEntry> climap = {MakeMapEntry("a", 1), MakeMapEntry("b", 2),
                                        MakeMapEntry("a", 9)};
  RememberDevice(climap, "a", 4);
  RememberDevice(climap, "c", -1);
  ASSERT_EQ(climap.size(), 4u);
  EXPECT_EQ(climap[0].deviceNumber, 4);
  EXPECT_EQ(climap[2].deviceNumber, 9);
  EXPECT_STREQ(climap[3].name, "c");
  EXPECT_EQ(climap[3].deviceNumber, -1);
  EXPECT_EQ(RememberedDevice(climap, "a", -2), 4);
  EXPECT_EQ(RememberedDevice(climap, "A", -2), -2);
}

// The address of a static char serves only as a non-null marker that a device row has a worker.
DeviceWorker* SomeWorker() {
  static char worker;
  return reinterpret_cast<DeviceWorker*>(&worker);
}

std::unique_ptr<DeviceRow> Device(int32_t number, bool withWorker) {
  std::unique_ptr<DeviceRow> row = MakeDeviceRow("path", "1.4");
  row->number = number;
  if (withWorker) row->device = SomeWorker();
  return row;
}

// The expected index is the slot just below the device row: 1 for device 0 at index 0, and 4 for
// device 2 at index 3. Device 1 has no worker, 3 does not exist and -1 is negative, so all three
// give kNoRow.
TEST(AttachRowIndex, GoesBelowTheLastDeviceRowWithAWorker) {
  DeviceRows rows;
  rows.push_back(Device(0, true));
  rows.push_back(MakeUserRow(*rows[0], Running("x", "1", "1", 1)));
  rows.push_back(Device(1, false));  // failed: no worker
  rows.push_back(Device(2, true));
  struct Case {
    int32_t number;
    size_t index;
  } cases[] = {{0, 1}, {1, kNoRow}, {2, 4}, {3, kNoRow}, {-1, kNoRow}};
  for (const Case& c : cases) EXPECT_EQ(AttachRowIndex(rows, c.number), c.index) << c.number;
}

// Name, process and thread must all match, so index 2, from another thread, is left out. Row 3 is
// a device row, so it is not returned even though its user field equals me; the result is {1, 4}.
TEST(UserRowsOf, FindsOnlyUserRowsOfTheSameProgram) {
  const ClientRecord me = Running("cam", "1", "2", 0x10);
  DeviceRows rows;
  rows.push_back(Device(0, true));
  rows.push_back(MakeUserRow(*rows[0], me));
  rows.push_back(MakeUserRow(*rows[0], Running("cam", "1", "3", 0x11)));  // other thread
  rows.push_back(Device(1, true));
  rows.push_back(MakeUserRow(*rows[3], me));
  // A device row never counts, even with a matching record in it.
  rows[3]->user = me;
  EXPECT_EQ(UserRowsOf(rows, me), (std::vector<size_t>{1, 4}));
  EXPECT_TRUE(UserRowsOf(rows, Running("dog", "1", "2", 0x10)).empty());
}

// A running program shows "Current Device : Plug_N" for device 0 or more, and "Use No Device" for
// -1 or -2. A program that is not running gets the "When Run" wording.
TEST(ClientRowStatus, FollowsTheStateOfTheProgram) {
  struct Case {
    ClientRecord client;
    const char* refreshed;
  } cases[] = {
      {Running("a", "1", "1", 9, 4), "Current Device : Plug_4"},
      {Running("a", "1", "1", 9, -1), "Use No Device"},
      {Running("a", "1", "1", 9, -2), "Use No Device"},
      {MakeClientRecord("a", 4), "Not Running, Use Device Plug_4 When Run"},
      {MakeClientRecord("a", -1), "Not Running, Use No Device When Run"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefreshedStatusText(c.client), c.refreshed);
}

TEST(NotRunning, ClearsTextsAndWindowKeepsTheDevice) {
  // Stopping clears only the running marks; the name and device 6 stay, so the next run can use
  // that device again.
  const ClientRecord stopped = NotRunning(Running("cam", "10", "11", 0x100, 6));
  EXPECT_STREQ(stopped.processId, "");
  EXPECT_STREQ(stopped.threadId, "");
  EXPECT_EQ(stopped.window, 0u);
  EXPECT_EQ(stopped.deviceNumber, 6);
  EXPECT_STREQ(stopped.programName, "cam");
  EXPECT_FALSE(ClientRunning(stopped));
}

TEST(FormatTraceLine, CutsToTheBuffer) {
  Registration registration;
  registration.requestedDevice = -2;
  registration.client = Running("cam", "10", "11", 1);
  char line[128];
  FormatTraceLine(registration, line, sizeof line);
  EXPECT_STREQ(line, "id = cam pid = 10 tid = 11 dev_id = -2\n");
  char small[8];
  // An 8-byte buffer holds seven characters and the terminator, which gives "id = ca".
  FormatTraceLine(registration, small, sizeof small);
  EXPECT_STREQ(small, "id = ca");
}

}  // namespace
}  // namespace zavtor

// The records behind the two lists: the status texts a row is shown with,
// the rows a mount's number finds, and what a client row says.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "server/ui/client_status.h"
#include "server/ui/device_row.h"

namespace zavtor {
namespace {

// Stands for a started worker; rows only compare and hand on the pointer.
DeviceWorker* SomeWorker(int which = 0) {
  // Static storage keeps each address fixed for the whole run, so every call with the same index
  // returns the same pointer and the two indexes give pointers that compare unequal.
  static char workers[2];
  return reinterpret_cast<DeviceWorker*>(&workers[which]);
}

// Each case sets only inUse, the worker pointer and the state. The table shows that a user row is
// silent in every state, a row without a worker says "Failed to initialize" in every state, and an
// unknown state such as 7 gives empty text.
TEST(RowStatusText, FollowsTheRowsStateInTableOrder) {
  struct Case {
    int32_t inUse;
    bool hasDevice;
    int32_t state;
    const char* text;
  } cases[] = {
      {1, true, kRowOk, ""},  // a user row never says anything
      {1, false, kRowResetting, ""},
      {0, false, kRowOk, "Failed to initialize"},  // no worker wins over the state
      {0, false, kRowInitializing, "Failed to initialize"},
      {0, true, kRowOk, "OK"},
      {0, true, kRowInitializing, "Initializing..."},
      {0, true, kRowResetting, "Resetting..."},
      {0, true, kRowUnplug, "Please Unplug and Plug in the device"},
      {0, true, 7, ""},
  };
  for (const Case& c : cases) {
    DeviceRow row;
    row.inUse = c.inUse;
    row.device = c.hasDevice ? SomeWorker() : nullptr;
    row.state = c.state;
    // The loop has no case index, so the streamed fields are what names a failing case.
    EXPECT_STREQ(RowStatusText(row), c.text) << c.inUse << " " << c.hasDevice << " " << c.state;
  }
}

TEST(DeviceRow, FreshRowsStartInitialisingWithTheirFieldsCut) {
  const std::string longVersion = "1.8 build 2024-05-17 rev 3";
  // The version is 26 characters, and the expectation compares against its first 15, so the field
  // keeps 15 characters plus the terminator.
  std::unique_ptr<DeviceRow> row = MakeDeviceRow("\\\\.\\pipe\\m_0", longVersion.c_str());
  ASSERT_TRUE(row);
  EXPECT_STREQ(row->path, "\\\\.\\pipe\\m_0");
  EXPECT_STREQ(row->version, longVersion.substr(0, 15).c_str());
  // A fresh row has no mount number yet (-1) and its marker starts at offset 0 moving right; the
  // drawing rules later pull offset 0 up to 1.
  EXPECT_EQ(row->number, -1);
  EXPECT_EQ(row->state, kRowInitializing);
  EXPECT_EQ(row->device, nullptr);
  EXPECT_EQ(row->inUse, 0);
  EXPECT_EQ(row->markerOffset, 0);
  EXPECT_EQ(row->direction, 1);
  // Without a worker the deviceless text wins even though the state is initializing, as in the
  // table above.
  EXPECT_STREQ(RowStatusText(*row), "Failed to initialize");
  // A path too long for the field keeps its first 259 characters, ended.
  std::unique_ptr<DeviceRow> longPath = MakeDeviceRow(std::string(400, 'p').c_str(), nullptr);
  ASSERT_TRUE(longPath);
  EXPECT_EQ(std::strlen(longPath->path), kRowPathSize - 1);
  EXPECT_STREQ(longPath->version, "");
}

TEST(DeviceRow, AUserRowSharesItsMountsWorkerAndCarriesTheProgram) {
  std::unique_ptr<DeviceRow> mount = MakeDeviceRow("\\\\.\\pipe\\m_0", "1.4");
  mount->number = 3;
  mount->device = SomeWorker();
  mount->state = kRowOk;
  ClientRecord client = MakeClientRecord("Camera Studio", 3);
  // MakeClientRecord leaves processId empty, so the test fills it to see it copied into the user
  // row.
  std::strcpy(client.processId, "1234");
  client.window = 0x20a4e;
  // The user row copies the mount's number and worker pointer but starts again at initializing
  // with an empty name. Its status text stays empty because inUse is 1.
  std::unique_ptr<DeviceRow> user = MakeUserRow(*mount, client);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->inUse, 1);
  EXPECT_EQ(user->number, 3);
  EXPECT_EQ(user->device, mount->device);
  EXPECT_EQ(user->state, kRowInitializing);
  EXPECT_STREQ(user->user.programName, "Camera Studio");
  EXPECT_STREQ(user->user.processId, "1234");
  EXPECT_EQ(user->user.window, 0x20a4eu);
  EXPECT_STREQ(user->name, "");
  EXPECT_STREQ(RowStatusText(*user), "");
}

// Rows as a mount's removal and an overdue repair find them: device row 2,
// its user row, device row 5, device row 2 made again by an unplug mark.
class NumberedRows : public ::testing::Test {
 protected:
  // The order fixes the indexes the lookups return: 0 and 3 are device rows numbered 2, 1 is the
  // user row numbered 2, and 2 is the device row numbered 5.
  void SetUp() override {
    Add(2, 0);
    Add(2, 1);
    Add(5, 0);
    Add(2, 0);
  }
  void Add(int32_t number, int32_t inUse) {
    // Path and version play no part in the number lookups.
    rows_.push_back(MakeDeviceRow("p", "1.4"));
    rows_.back()->number = number;
    rows_.back()->inUse = inUse;
  }
  DeviceRows rows_;
};

// Every row with the number is returned, device or user, in ascending index order. An unknown
// number or an empty collection gives an empty vector.
TEST_F(NumberedRows, RemovalFindsEveryRowOfTheMount) {
  EXPECT_EQ(RowsNumbered(rows_, 2), (std::vector<size_t>{0, 1, 3}));
  EXPECT_EQ(RowsNumbered(rows_, 5), (std::vector<size_t>{2}));
  EXPECT_TRUE(RowsNumbered(rows_, 7).empty());
  EXPECT_TRUE(RowsNumbered(DeviceRows(), 2).empty());
}

// rows_.size() is the "not found" answer here and for IndexOfRow. After the pop, index 0 is the
// only device row numbered 2.
TEST_F(NumberedRows, UnplugMarkFindsTheLastDeviceRowAndSkipsUserRows) {
  EXPECT_EQ(LastDeviceRowNumbered(rows_, 2), 3u);
  EXPECT_EQ(LastDeviceRowNumbered(rows_, 5), 2u);
  EXPECT_EQ(LastDeviceRowNumbered(rows_, 7), rows_.size());
  rows_.pop_back();
  EXPECT_EQ(LastDeviceRowNumbered(rows_, 2), 0u);  // row 1 is a user row
  EXPECT_EQ(IndexOfRow(rows_, rows_[1].get()), 1u);
  // A row that lives outside rows_ is not found, even though its fields could equal one inside.
  DeviceRow stranger;
  EXPECT_EQ(IndexOfRow(rows_, &stranger), rows_.size());
}

// Window 0 means not running. A running client with number -1 has no device; one with a number of
// 0 or more has lost Plug_N. Any negative number, such as -2, counts as no device.
TEST(ClientStatusText, RunningOrNotWithOrWithoutAMount) {
  struct Case {
    uint32_t window;
    int32_t number;
    const char* text;
  } cases[] = {
      {0x1234, -1, "Use No Device"},
      {0x1234, 0, "Device Plug_0 lost"},
      {0x1234, 12, "Device Plug_12 lost"},
      {0, 3, "Not Running, Use Device Plug_3 When Run"},
      {0, -1, "Not Running, Use No Device When Run"},
      {0, -2, "Not Running, Use No Device When Run"},
  };
  for (const Case& c : cases) {
    ClientRecord record = MakeClientRecord("app", c.number);
    record.window = c.window;
    EXPECT_EQ(ClientStatusText(record), c.text) << c.window << " " << c.number;
  }
  // These two texts differ only by " :" and must stay apart.
  EXPECT_EQ(HandedOverStatusText(4), "Current Device : Plug_4");
  EXPECT_EQ(ArrivedStatusText(4), "Current Device Plug_4");
}

// 300 characters are cut to kClientNameSize - 1 plus the terminator. A fresh record has window 0,
// and the test expects it not to be running.
TEST(ClientRecord, ProgramNamesAreCutToTheirField) {
  const std::string longName(300, 'n');
  const ClientRecord record = MakeClientRecord(longName.c_str(), 7);
  EXPECT_EQ(std::strlen(record.programName), kClientNameSize - 1);
  EXPECT_EQ(record.deviceNumber, 7);
  EXPECT_EQ(record.window, 0u);
  EXPECT_STREQ(record.processId, "");
  EXPECT_FALSE(ClientRunning(record));
}

}  // namespace
}  // namespace zavtor

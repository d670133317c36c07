// The Zavtor object's rules over a stand-in link that records what it was
// asked: when a connection is made and retried, when the name may change,
// which move each move method makes, and what reaches the caller on failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "component/zavtor_members.h"

namespace zavtor {
namespace {

// Filled by each RecordingLink through log_: counts of links made and destroyed, the results the
// link's methods give back, and one line per call to Open, a move or Control.
struct LinkLog {
  int created = 0;
  int destroyed = 0;
  bool openResult = true;
  std::vector<std::string> calls;
  bool positionResult = true;
  int controlResult = 1;
  bool statusResult = true;
};

// Global because the link factory is a plain function with no context; the fixture points it at
// its own log for each test and clears it afterwards.
LinkLog* log_ = nullptr;

class RecordingLink final : public ClientLink {
 public:
  // For example, a null callback with popUp true records "open app popup".
  bool Open(const char* appName, DeviceNotification callback, void*, bool popUp) override {
    log_->calls.push_back(std::string("open ") + appName + (callback ? " callback" : "") +
                          (popUp ? " popup" : ""));
    return log_->openResult;
  }
  int GetDeviceList() override { return 0; }
  bool ResetEnumeration() override { return false; }
  int32_t NextDevice(char*) override { return -1; }
  bool UseDevice(int32_t) override { return false; }
  bool MoveAbsolute(float x, float y) override {
    // Coordinates are cut to int, so Move(4, 5) records "absolute 4 5".
    log_->calls.push_back("absolute " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    return false;  // the object does not care what the worker answered
  }
  bool MoveRelative(float x, float y) override {
    log_->calls.push_back("relative " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    return false;
  }
  int Control(const char* command) override {
    log_->calls.push_back(std::string("control ") + command);
    return log_->controlResult;
  }
  bool GetPosition(float* x, float* y) override {
    // On failure x and y are left alone, so a test can see whether the object copies anything.
    if (!log_->positionResult) return false;
    *x = 12.5f;
    *y = -3;
    return true;
  }
  bool GetStatus(char* text) override {
    if (!log_->statusResult) return false;
    std::snprintf(text, 1024, "version=1.4&devid=2");
    return true;
  }
  void SetPopUp(bool) override {}
  void ShowManager(bool) override {}
  bool IsManagerVisible() override { return false; }
  // Counts itself, then deletes itself, so destroyed equals created once the object has let every
  // link go.
  void Destroy() override {
    ++log_->destroyed;
    delete this;
  }
};

ClientLink* NewRecordingLink() {
  ++log_->created;
  return new RecordingLink;
}

class ZavtorMembersTest : public ::testing::Test {
 protected:
  void SetUp() override { log_ = &log; }
  void TearDown() override { log_ = nullptr; }
  LinkLog log;
};

TEST_F(ZavtorMembersTest, AnEmptyNameMakesNoLink) {
  ZavtorMembers members(NewRecordingLink);
  EXPECT_FALSE(members.Initialize(nullptr));
  EXPECT_FALSE(members.Initialize(""));
  EXPECT_EQ(log.created, 0);
  EXPECT_TRUE(members.CanRename());
}

TEST_F(ZavtorMembersTest, AFailedConnectionIsLetGoAndTriedAgain) {
  {
    ZavtorMembers members(NewRecordingLink);
    log.openResult = false;
    // The failed link is destroyed at once and the object stays closed, so the name may still
    // change and every call fails.
    EXPECT_FALSE(members.Initialize("app"));
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_FALSE(members.IsOpen());
    EXPECT_TRUE(members.CanRename());
    EXPECT_FALSE(members.Move(1, 2));
    EXPECT_FALSE(members.Control("led=on"));
    EXPECT_EQ(members.controlResult(), 0);
    log.openResult = true;
    EXPECT_TRUE(members.Initialize("app"));
    EXPECT_TRUE(members.Initialize("other"));  // open: at once, nothing new
    // Two links for three calls, and the log holds only the two opens under the first name.
    EXPECT_EQ(log.created, 2);
    EXPECT_FALSE(members.CanRename());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"open app popup", "open app popup"}));
  }
  // The object's end closes its connection.
  EXPECT_EQ(log.destroyed, 2);
}

TEST_F(ZavtorMembersTest, EveryNonZeroMoveMethodIsAbsolute) {
  ZavtorMembers members(NewRecordingLink);
  ASSERT_TRUE(members.Initialize("app"));
  log.calls.clear();
  for (int16_t method : {0, 1, 2, -1, 32767}) {
    members.moveMethod = method;
    // Move returns true even though the link reported failure.
    EXPECT_TRUE(members.Move(4, 5));
  }
  // MoveWith(0) moves relatively even while moveMethod is still 32767 from the loop.
  EXPECT_TRUE(members.MoveWith(0, 6, 7));
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"relative 4 5", "absolute 4 5", "absolute 4 5",
                                      "absolute 4 5", "absolute 4 5", "relative 6 7"}));
}

TEST_F(ZavtorMembersTest, ResultsReachTheCallerOnlyOnSuccess) {
  ZavtorMembers members(NewRecordingLink);
  float x = 1, y = 1;
  std::string status = "kept";
  // Before Initialize there is no link, so both calls fail and leave x, y and status as they were.
  EXPECT_FALSE(members.Position(x, y));
  EXPECT_FALSE(members.Status(status));
  ASSERT_TRUE(members.Initialize("app"));
  log.positionResult = false;
  log.statusResult = false;
  EXPECT_FALSE(members.Position(x, y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_FALSE(members.Status(status));
  EXPECT_EQ(status, "kept");
  log.positionResult = true;
  log.statusResult = true;
  EXPECT_TRUE(members.Position(x, y));
  EXPECT_EQ(x, 12.5f);
  EXPECT_EQ(y, -3);
  EXPECT_TRUE(members.Status(status));
  EXPECT_EQ(status, "version=1.4&devid=2");
  log.controlResult = 7;
  // The link's answer to Control reaches the caller through controlResult.
  EXPECT_TRUE(members.Control("pan_tilt_step_size=7"));
  EXPECT_EQ(members.controlResult(), 7);
  // A command that could not be put into text is not sent; its result is 0.
  EXPECT_TRUE(members.Control(nullptr));
  EXPECT_EQ(members.controlResult(), 0);
}

}  // namespace
}  // namespace zavtor

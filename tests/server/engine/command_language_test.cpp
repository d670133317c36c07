// The command language against a virtual mount: what each text changes in the
// mount's state, what reaches the firmware, and the status text it answers with.
#include "server/engine/command_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/mount_device.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

using testing::FakeClock;
using testing::MemorySettingsStore;

constexpr char kPath[] = "\\\\?\\hid#vid_3125&pid_0001#virtual";

// An opened mount of one firmware level, with marks that let a test look only
// at what reached the firmware after the mount's start-up.
class Mount {
 public:
  explicit Mount(const std::string& version, const DeviceSettings& stored = DeviceSettings())
      : virtualMount_(std::make_shared<VirtualMount>(version)),
        device(std::make_unique<VirtualMountLink>(virtualMount_), store_, clock_) {
    store_.stored[kPath] = stored;
    DeviceRecord record;
    record.path = kPath;
    record.version = version;
    opened = device.Open(record);
    Mark();
  }

  const VirtualFirmware& firmware() const { return virtualMount_->firmware; }

  void Mark() {
    commandMark_ = firmware().log().size();
    cameraMark_ = firmware().cameraCodes().size();
  }
  // Pairs the firmware decoded since the mark, in order.
  std::vector<DecodedCommand> Commands() const {
    const std::vector<DecodedCommand>& log = firmware().log();
    return std::vector<DecodedCommand>(log.begin() + commandMark_, log.end());
  }
  // Camera instructions the firmware carried out since the mark.
  std::vector<int> CameraCodes() const {
    const std::vector<int>& codes = firmware().cameraCodes();
    return std::vector<int>(codes.begin() + cameraMark_, codes.end());
  }

  // As the worker does it: lower-case, then handle.
  ControlResult Control(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    LowerCaseControlText(buffer.data(), buffer.size());
    return HandleControl(device, buffer.data());
  }

  std::string Status() const {
    char text[kStatusTextSize];
    size_t length = BuildStatus(device, text, sizeof text);
    EXPECT_EQ(length, std::string(text).size());
    return text;
  }

 private:
  std::shared_ptr<VirtualMount> virtualMount_;
  MemorySettingsStore store_;
  FakeClock clock_;

 public:
  MountDevice device;
  bool opened = false;

 private:
  size_t commandMark_ = 0;
  size_t cameraMark_ = 0;
};

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// ---- Move requests ---------------------------------------------------------

TEST(ParseMove, ReadsBothKeysByTheKeyRule) {
  struct Case {
    const char* text;
    bool ok;
    float x;
    float y;
  } cases[] = {
      {"x=1.500000&y=-2.250000", true, 1.5f, -2.25f},
      {"y=2&x=1", true, 1.0f, 2.0f},
      {"x= 3.25&y=  -1", true, 3.25f, -1.0f},   // leading blanks belong to the number
      {"x=12abc&y=7.5.1", true, 12.0f, 7.5f},   // conversion stops at the first stray character
      {"x=abc&y=1", true, 0.0f, 1.0f},          // no number reads as 0
      {"x=&y=", true, 0.0f, 0.0f},
      {"nx=3&x=5&y=1", true, 5.0f, 1.0f},       // an "x=" inside a word is skipped
      {"a=1 x=4&y=2", true, 4.0f, 2.0f},        // after a blank it counts
      {"x=1e2&y=-1E1", true, 100.0f, -10.0f},
      {"X=1&y=2", false, 0, 0},                 // move requests are not lower-cased
      {"x=1&Y=2", false, 0, 0},
      {"x=1", false, 0, 0},
      {"y=1", false, 0, 0},
      {"", false, 0, 0},
      {"nx=1&ny=2", false, 0, 0},
      {"x=nan&y=1", false, 0, 0},               // not a position on any axis
      {"x=1&y=-nan", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float x = 99.0f;
    float y = 99.0f;
    EXPECT_EQ(ParseMove(c.text, x, y), c.ok);
    EXPECT_EQ(x, c.ok ? c.x : 99.0f);
    EXPECT_EQ(y, c.ok ? c.y : 99.0f);
  }
  float x = 0;
  float y = 0;
  EXPECT_FALSE(ParseMove(nullptr, x, y));
}

TEST(ParseMove, InfinityIsAcceptedAndLeftToTheClamps) {
  float x = 0;
  float y = 0;
  ASSERT_TRUE(ParseMove("x=inf&y=-infinity", x, y));
  EXPECT_EQ(x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(y, -std::numeric_limits<float>::infinity());
}

// A value is held in 256 bytes: 255 characters fit, a longer one is refused
// whole rather than cut into a different number.
TEST(ParseMove, ValueLongerThan255CharactersIsRefused) {
  float x = 0;
  float y = 0;
  std::string fits = "x=1." + Repeat('0', 252) + "5&y=2";  // 255 characters of value
  ASSERT_TRUE(ParseMove(fits.c_str(), x, y));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);

  std::string tooLong = "x=2&y=1." + Repeat('0', 253) + "5";  // 256 characters
  x = 7;
  EXPECT_FALSE(ParseMove(tooLong.c_str(), x, y));
  EXPECT_EQ(x, 7.0f);
}

struct MoveCase {
  const char* version;
  bool absolute;
  float x;
  float y;
  float posX;  // device units after the move
  float posY;
  int pan;     // channel values as the firmware received them
  int tilt;
  const char* reported;  // "x=..&y=.." in the status text
};

// Scales, clamps at both ends of both axes (as floats), truncation toward zero
// and, on the Vantrel, the channel compression.
TEST(HandleMove, ScalesClampsAndSendsTruncatedChannels) {
  const MoveCase cases[] = {
      {"1.4", true, 10.0f, 5.0f, 10.0f * 1.56f, 5.0f * -2.16f, 143, 138, "x=10.000000&y=5.000000"},
      {"1.4", true, 1000.0f, 1000.0f, 125.0f, -125.0f, 253, 253, "x=80.128208&y=57.870368"},
      {"1.4", true, -1000.0f, -1000.0f, -119.0f, 120.0f, 9, 8, "x=-76.282054&y=-55.555553"},
      {"1.4", true, -0.9f, 0.4f, -0.9f * 1.56f, 0.4f * -2.16f, 127, 128, "x=-0.900000&y=0.400000"},
      {"1.4", true, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 125.0f, 120.0f,
       253, 8, "x=80.128208&y=-55.555553"},
      {"1.6", true, 10.0f, 5.0f, 10.0f * 1.21f, 5.0f * -2.02f, 151, 149, "x=10.000000&y=5.000000"},
      {"1.6", true, 1000.0f, -1000.0f, 125.0f, 120.0f, 254, 31, "x=103.305782&y=-59.405941"},
      {"1.6", true, -1000.0f, 1000.0f, -119.0f, -125.0f, 32, 254, "x=-98.347104&y=61.881189"},
      {"1.6", true, -0.9f, 0.4f, -0.9f * 1.21f, 0.4f * -2.02f, 139, 140, "x=-0.900000&y=0.400000"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " to " + std::to_string(c.x) + ", " + std::to_string(c.y));
    Mount mount(c.version);
    ASSERT_TRUE(mount.opened);
    HandleMove(mount.device, c.x, c.y, c.absolute);
    EXPECT_EQ(mount.device.posX, c.posX);
    EXPECT_EQ(mount.device.posY, c.posY);
    EXPECT_EQ(mount.firmware().pan(), c.pan);
    EXPECT_EQ(mount.firmware().tilt(), c.tilt);
    EXPECT_NE(mount.Status().find(std::string("&") + c.reported + "&"), std::string::npos) << mount.Status();
    EXPECT_EQ(mount.firmware().reportsOutOfStep(), 0);
  }
}

TEST(HandleMove, SendsPanThenTiltThenTheLamps) {
  Mount mount("1.4");
  HandleMove(mount.device, 10.0f, 5.0f, true);
  std::vector<DecodedCommand> sent = mount.Commands();
  ASSERT_FALSE(sent.empty());
  // Each report carries one pair four times.
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(sent[0].type, kTypePan);
  EXPECT_EQ(sent[4].type, kTypeTilt);
  EXPECT_EQ(sent[8].type, kTypeLamps);
}

TEST(HandleMove, RelativeMovesAddUpAndStopAtThePanLimit) {
  Mount mount("1.4");
  HandleMove(mount.device, 30.0f, -10.0f, false);
  HandleMove(mount.device, 30.0f, -10.0f, false);
  EXPECT_EQ(mount.device.posX, 30.0f * 1.56f + 30.0f * 1.56f);
  EXPECT_EQ(mount.firmware().pan(), 128 + 93);
  HandleMove(mount.device, 30.0f, 0.0f, false);
  EXPECT_EQ(mount.device.posX, 125.0f);
  EXPECT_EQ(mount.firmware().pan(), 253);
  // The reported x is the limit over the scale, 125 / 1.56.
  EXPECT_NE(mount.Status().find("&x=80.128208&"), std::string::npos) << mount.Status();
  // Back from the limit, not from where the unclamped sum would have been.
  HandleMove(mount.device, -10.0f, 0.0f, false);
  EXPECT_EQ(mount.device.posX, 125.0f + -10.0f * 1.56f);
}

TEST(HandleMove, ClosedLinkKeepsThePositionAndSendsNothingButStatusIsBuilt) {
  Mount mount("1.4");
  HandleMove(mount.device, 10.0f, 5.0f, true);
  mount.device.Close();
  mount.Mark();
  HandleMove(mount.device, 40.0f, -20.0f, true);
  HandleMove(mount.device, 40.0f, -20.0f, false);
  EXPECT_EQ(mount.device.posX, 10.0f * 1.56f);
  EXPECT_EQ(mount.device.posY, 5.0f * -2.16f);
  EXPECT_TRUE(mount.Commands().empty());
  EXPECT_EQ(mount.Status(), "version=1.4&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off");
}

TEST(HandleMove, NotANumberMovesNothing) {
  Mount mount("1.4");
  HandleMove(mount.device, 10.0f, 5.0f, true);
  mount.Mark();
  HandleMove(mount.device, std::nanf(""), 1.0f, true);
  HandleMove(mount.device, 1.0f, std::nanf(""), false);
  EXPECT_EQ(mount.device.posX, 10.0f * 1.56f);
  EXPECT_EQ(mount.device.posY, 5.0f * -2.16f);
  EXPECT_TRUE(mount.Commands().empty());
}

// ---- Control texts: options of every mount ---------------------------------

TEST(LowerCaseControlText, LowersUpToTheTerminatorOrTheSize) {
  char text[] = "LED=ON&Zoom=IN";
  LowerCaseControlText(text, sizeof text);
  EXPECT_STREQ(text, "led=on&zoom=in");
  char part[] = "ABCDEF";
  LowerCaseControlText(part, 3);
  EXPECT_STREQ(part, "abcDEF");
  LowerCaseControlText(nullptr, 10);  // nothing to do, nothing touched
}

// The lamps show the direction of the next move only while they are on.
TEST(HandleControl, LedFollowsTheLowerCasedValue) {
  Mount mount("1.4");
  ControlResult off = mount.Control("led=off");
  EXPECT_EQ(off.handled, 1);
  EXPECT_TRUE(off.wantsStatus);
  EXPECT_FALSE(off.repeat);
  HandleMove(mount.device, 10.0f, 0.0f, true);
  EXPECT_EQ(mount.firmware().lamps(), 0);
  EXPECT_NE(mount.Status().find("&led=off&"), std::string::npos);

  EXPECT_EQ(mount.Control("LED=ON").handled, 1);
  EXPECT_EQ(mount.device.ledOn, 1);
  HandleMove(mount.device, 20.0f, 0.0f, true);
  EXPECT_EQ(mount.firmware().lamps(), kLampRight);

  // Anything but "on" is off, including values a reader might take for yes.
  for (const char* other : {"led=1", "led=yes", "led=", "led=onn"}) {
    SCOPED_TRACE(other);
    mount.device.ledOn = 1;
    EXPECT_EQ(mount.Control(other).handled, 1);
    EXPECT_EQ(mount.device.ledOn, 0);
  }

  // The move request beside it is not lower-cased, so upper-case keys fail.
  float x = 0;
  float y = 0;
  EXPECT_FALSE(ParseMove("X=10&Y=0", x, y));
}

TEST(HandleControl, PanTiltStepSizeTakesEmptyOrUpToThreeDigits) {
  struct Case {
    const char* text;
    int handled;
    int stepIndex;  // afterwards; the mount starts at index 1
    int stepBits;   // high part of the next move's lamp command: the base 16
                    // plus the step size bits (the right lamp stays in the low part)
  } cases[] = {
      {"pan_tilt_step_size=0", 1, 0, 32},
      {"pan_tilt_step_size=1", 1, 0, 32},
      {"pan_tilt_step_size=3", 1, 2, 80},
      {"pan_tilt_step_size=5", 1, 4, 16},
      {"pan_tilt_step_size=9", 1, 4, 16},
      {"pan_tilt_step_size=999", 1, 4, 16},
      {"pan_tilt_step_size=", 1, 0, 32},          // empty reads as 0
      {"pan_tilt_step_size = 4", 1, 3, 144},      // blanks are dropped before matching
      {"pan_tilt_step_size=1000", 0, 1, 48},      // four digits
      {"pan_tilt_step_size=-1", 0, 1, 48},
      {"pan_tilt_step_size=2x", 0, 1, 48},
      {"pan_tilt_step_size=+2", 0, 1, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Mount mount("1.4");
    ASSERT_EQ(mount.device.stepIndex, 1);
    ControlResult result = mount.Control(c.text);
    EXPECT_EQ(result.handled, c.handled);
    EXPECT_EQ(result.wantsStatus, c.handled == 1);
    EXPECT_EQ(mount.device.stepIndex, c.stepIndex);
    HandleMove(mount.device, 1.0f, 0.0f, true);
    EXPECT_EQ(mount.firmware().stepBits(), c.stepBits);
    EXPECT_NE(mount.Status().find("&pan_tilt_step_size=" + std::to_string(c.stepIndex + 1) + "&"),
              std::string::npos);
  }
}

// The first key of the table that the text holds decides, not the first item
// of the text.
TEST(HandleControl, TableOrderDecidesNotTextOrder) {
  Mount mount("1.4");
  ControlResult result = mount.Control("buffering=on&led=off");
  EXPECT_EQ(result.handled, 1);
  EXPECT_EQ(mount.device.ledOn, 0);
  EXPECT_FALSE(mount.device.buffering);

  Mount camcorder("1.7");
  EXPECT_EQ(camcorder.Control("lanc_play&lanc_stop").handled, 1);
  EXPECT_EQ(camcorder.CameraCodes(), (std::vector<int>{25, 25}));
}

TEST(HandleControl, BufferingCollectsMovesUntilFlushedOrSwitchedOff) {
  Mount mount("1.4");
  EXPECT_EQ(mount.Control("buffering=ON").handled, 1);
  EXPECT_TRUE(mount.device.buffering);
  EXPECT_NE(mount.Status().find("&buffering=on"), std::string::npos);

  HandleMove(mount.device, 10.0f, 5.0f, true);  // three pairs, one short of a report
  EXPECT_TRUE(mount.Commands().empty());
  ControlResult flushed = mount.Control("flushbuffer");
  EXPECT_EQ(flushed.handled, 1);
  EXPECT_TRUE(flushed.wantsStatus);
  EXPECT_EQ(mount.firmware().pan(), 143);
  EXPECT_EQ(mount.firmware().tilt(), 138);
  EXPECT_TRUE(mount.device.buffering);

  mount.Mark();
  HandleMove(mount.device, -10.0f, 0.0f, true);
  EXPECT_TRUE(mount.Commands().empty());
  EXPECT_EQ(mount.Control("buffering=off").handled, 1);
  EXPECT_FALSE(mount.device.buffering);
  EXPECT_EQ(mount.firmware().pan(), 128 - 15);
  EXPECT_EQ(mount.device.pendingCount(), 0);
}

TEST(HandleControl, FlushBufferIsFoundAnywhereAndIsHarmlessWhenNotBuffering) {
  Mount mount("1.4");
  for (const char* text : {"flushbuffer", "please flush buffer now", "led=on&flushbuffer"}) {
    SCOPED_TRACE(text);
    ControlResult result = mount.Control(text);
    EXPECT_EQ(result.handled, 1);
    EXPECT_TRUE(result.wantsStatus);
  }
  EXPECT_TRUE(mount.Commands().empty());
}

TEST(HandleControl, UnknownTextsAreNotHandled) {
  Mount mount("1.7");
  for (const char* text : {"", "hello", "leds=on", "xled=on", "my_lanc_stop", "lancstop", "zoom", "led"}) {
    SCOPED_TRACE(text);
    ControlResult result = mount.Control(text);
    EXPECT_EQ(result.handled, 0);
    EXPECT_FALSE(result.wantsStatus);
    EXPECT_FALSE(result.repeat);
  }
  EXPECT_EQ(HandleControl(mount.device, nullptr).handled, 0);
  EXPECT_TRUE(mount.Commands().empty());
  EXPECT_EQ(mount.device.ledOn, 1);
}

// ---- Control texts: camcorder (1.7) and lens (1.8) -------------------------

struct CameraCase {
  const char* version;
  const char* text;
  std::vector<int> codes;  // what the firmware carried out, each code twice
  bool wantsStatus;
};

TEST(HandleControl, CameraCommandsGoOutTwice) {
  const CameraCase cases[] = {
      {"1.7", "lanc_toggle_record", {2, 2}, false},
      {"1.7", "lanc_fader", {20, 20}, false},
      {"1.7", "lanc_toggle_white_balance", {21, 21}, false},
      {"1.7", "lanc_exposure", {22, 22}, false},
      {"1.7", "lanc_shutter", {23, 23}, false},
      {"1.7", "lanc_reset_white_balance", {24, 24}, false},
      {"1.7", "lanc_stop", {25, 25}, false},
      {"1.7", "lanc_pause", {26, 26}, false},
      {"1.7", "lanc_play", {27, 27}, false},
      {"1.7", "lanc_record", {28, 28}, false},
      {"1.7", "toggle_auto_focus", {19, 19}, false},
      {"1.7", "LANC_STOP", {25, 25}, false},
      {"1.7", "lanc _ stop", {25, 25}, false},
      {"1.7", "focus=near", {3, 3}, true},
      {"1.7", "focus=far", {4, 4}, true},
      {"1.7", "focus=nearer", {4, 4}, true},
      {"1.7", "zoom=in", {6, 6}, true},   // zoom speed 1
      {"1.7", "zoom=out", {13, 13}, true},
      {"1.7", "raw_zoom_cmd=42", {42, 42}, false},
      {"1.7", "raw_zoom_cmd=300", {127, 127}, false},
      {"1.7", "raw_zoom_cmd=-5", {5, 5}, false},
      {"1.7", "raw_zoom_cmd=-99999999999", {127, 127}, false},
      {"1.8", "raw_zoom_cmd= 7", {7, 7}, false},
      {"1.8", "focus=near", {101, 101}, true},
      {"1.8", "focus=far", {102, 102}, true},
      {"1.8", "auto_focus=on", {103, 103}, true},
      {"1.8", "auto_focus=1", {104, 104}, true},
      {"1.8", "digital_zoom=on", {105, 105}, true},
      {"1.8", "digital_zoom=off", {106, 106}, true},
  };
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.text);
    Mount mount(c.version);
    ASSERT_TRUE(mount.opened);
    ControlResult result = mount.Control(c.text);
    EXPECT_EQ(result.handled, 1);
    EXPECT_EQ(result.wantsStatus, c.wantsStatus);
    EXPECT_FALSE(result.repeat);
    EXPECT_EQ(mount.CameraCodes(), c.codes);
    EXPECT_EQ(mount.firmware().reportsOutOfStep(), 0);
  }
}

struct RefusedCase {
  const char* version;
  const char* text;
  bool wantsStatus;  // the zoom and focus keys answer even a mount that cannot do them
};

// A command the firmware cannot do changes nothing and sends nothing.
TEST(HandleControl, CommandsForAnotherFirmwareAreRefused) {
  const RefusedCase cases[] = {
      {"1.4", "zoom=in", true},
      {"1.6", "zoom=home", true},
      {"1.5", "focus=near", true},
      {"1.4", "zoom_step_size=5", false},
      {"1.7", "auto_focus=off", false},
      {"1.7", "digital_zoom=off", false},
      {"1.7", "optical_zoom=500", false},
      {"1.8", "zoom_speed_ver17=3", false},
      {"1.8", "lanc_zoom_speed=3", false},
      {"1.8", "lanc_stop", false},
      {"1.8", "toggle_auto_focus", false},
      {"1.6", "raw_zoom_cmd=5", false},
      {"1.4", "lanc_record", false},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.text);
    Mount mount(c.version);
    ASSERT_TRUE(mount.opened);
    ControlResult result = mount.Control(c.text);
    EXPECT_EQ(result.handled, 0);
    EXPECT_EQ(result.wantsStatus, c.wantsStatus);
    EXPECT_FALSE(result.repeat);
    EXPECT_TRUE(mount.Commands().empty());
    EXPECT_EQ(mount.device.zoomPos, 100);
    EXPECT_EQ(mount.device.zoomStep, 1);
    EXPECT_EQ(mount.device.zoomSpeed, 1);
    EXPECT_EQ(mount.device.autoFocus, 1);
    EXPECT_EQ(mount.device.digitalZoom, 1);
  }
}

// Zoom home on the camcorder: 127, 18 and the zoom rate, and the worker is
// asked to run the text again on its next ticks. On the lens it is one step.
TEST(HandleControl, ZoomHomeRepeatsOnTheCamcorderOnly) {
  Mount camcorder("1.7");
  ControlResult home = camcorder.Control("zoom=home");
  EXPECT_EQ(home.handled, 1);
  EXPECT_TRUE(home.wantsStatus);
  EXPECT_TRUE(home.repeat);
  EXPECT_EQ(camcorder.CameraCodes(), (std::vector<int>{127, 127, 18, 18, 64, 64}));

  camcorder.Mark();
  EXPECT_EQ(camcorder.Control("zoom_step_size=10").handled, 1);
  EXPECT_TRUE(camcorder.Control("zoom=").repeat);
  EXPECT_EQ(camcorder.CameraCodes(), (std::vector<int>{127, 127, 127, 127, 18, 18, 127, 127}));

  Mount lens("1.8");
  ControlResult lensHome = lens.Control("zoom=home");
  EXPECT_EQ(lensHome.handled, 1);
  EXPECT_FALSE(lensHome.repeat);
  EXPECT_EQ(lens.device.zoomPos, 1);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{1, 1}));
}

TEST(HandleControl, CamcorderZoomSpeedIsClampedAndSendsNothing) {
  struct Case {
    const char* text;
    int speed;
    int zoomIn;
    int zoomOut;
  } cases[] = {
      {"lanc_zoom_speed=0", 0, 5, 12},
      {"lanc_zoom_speed=6", 6, 11, 18},
      {"lanc_zoom_speed=9", 6, 11, 18},
      {"lanc_zoom_speed=-4", 0, 5, 12},
      {"zoom_speed_ver17= 3", 3, 8, 15},  // raw text: the conversion skips the blank
      {"lanc_zoom_speed=4 fast", 4, 9, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Mount mount("1.7");
    ControlResult result = mount.Control(c.text);
    EXPECT_EQ(result.handled, 1);
    EXPECT_TRUE(result.wantsStatus);
    EXPECT_EQ(mount.device.zoomSpeed, c.speed);
    EXPECT_TRUE(mount.Commands().empty());
    mount.Control("zoom=in");
    mount.Control("zoom=out");
    EXPECT_EQ(mount.CameraCodes(), (std::vector<int>{c.zoomIn, c.zoomIn, c.zoomOut, c.zoomOut}));
  }
}

TEST(HandleControl, ZoomStepSizeWithBlanksAroundItsEquals) {
  struct Case {
    const char* version;
    const char* text;
    int handled;
    int zoomStep;
    std::vector<int> codes;  // the camcorder also gets the zoom rate
  } cases[] = {
      {"1.7", "zoom_step_size = 5", 1, 5, {92, 92}},
      {"1.7", "zoom_step_size=0", 1, 1, {64, 64}},
      {"1.7", "zoom_step_size=250", 1, 10, {127, 127}},
      {"1.8", " zoom_step_size= 3 ", 1, 3, {}},
      {"1.8", "zoom_step_size=", 1, 1, {}},
      {"1.8", "zoom_step_size=1234", 0, 1, {}},
      {"1.8", "zoom_step_size=two", 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.text);
    Mount mount(c.version);
    ControlResult result = mount.Control(c.text);
    EXPECT_EQ(result.handled, c.handled);
    EXPECT_EQ(result.wantsStatus, c.handled == 1);
    EXPECT_EQ(mount.device.zoomStep, c.zoomStep);
    EXPECT_EQ(mount.CameraCodes(), c.codes);
  }
}

TEST(HandleControl, LensZoomStaysOnItsScale) {
  Mount lens("1.8");
  EXPECT_EQ(lens.Control("zoom_step_size=4").handled, 1);
  EXPECT_EQ(lens.Control("zoom=in").handled, 1);  // 100 is the top
  EXPECT_EQ(lens.device.zoomPos, 100);
  EXPECT_EQ(lens.Control("zoom=out").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 96);
  lens.Control("zoom=home");
  lens.Control("zoom=out");  // 1 is the bottom
  EXPECT_EQ(lens.device.zoomPos, 1);
  lens.Control("zoom=in");
  EXPECT_EQ(lens.device.zoomPos, 5);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{100, 100, 96, 96, 1, 1, 1, 1, 5, 5}));
}

// Stored settings are not trusted to hold a step inside 1..10.
TEST(HandleControl, LensZoomStepsByAtMostTen) {
  DeviceSettings stored;
  stored.zoom = 60;
  stored.zoomStep = std::numeric_limits<int32_t>::max();
  Mount lens("1.8", stored);
  EXPECT_EQ(lens.Control("zoom=out").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 50);
  EXPECT_EQ(lens.Control("zoom=in").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 60);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{50, 50, 60, 60}));
}

// Without digital zoom the lens stops at the end of its optical range.
TEST(HandleControl, DigitalZoomOffKeepsTheLensOptical) {
  Mount lens("1.8");
  ControlResult off = lens.Control("digital_zoom=off");
  EXPECT_EQ(off.handled, 1);
  EXPECT_EQ(lens.device.digitalZoom, 0);
  EXPECT_EQ(lens.device.zoomPos, 50);  // cut from 100
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{106, 106}));

  lens.Mark();
  EXPECT_EQ(lens.Control("zoom=in").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 50);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{50, 50}));
  EXPECT_NE(lens.Status().find("&z=2600&"), std::string::npos) << lens.Status();

  lens.Mark();
  EXPECT_EQ(lens.Control("optical_zoom=30000").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 50);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{50, 50}));

  lens.Control("digital_zoom=on");
  lens.Mark();
  EXPECT_EQ(lens.Control("optical_zoom=30000").handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 100);
  EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{100, 100}));
  EXPECT_NE(lens.Status().find("&z=26000&"), std::string::npos) << lens.Status();
}

TEST(HandleControl, OpticalZoomMapsOntoTheLensScale) {
  struct Case {
    const char* text;
    int zoomPos;
    int reported;  // z in the status text
  } cases[] = {
      {"optical_zoom=100", 1, 100},
      {"optical_zoom=0", 1, 100},
      {"optical_zoom=-500", 1, 100},
      {"optical_zoom=1350", 25, 1324},
      {"optical_zoom= 1350", 25, 1324},   // raw text: the conversion skips the blank
      {"optical_zoom=1350mm", 25, 1324},
      {"optical_zoom=2600", 50, 2600},
      {"optical_zoom=2601", 51, 2601},
      {"optical_zoom=25999", 99, 25522},
      {"optical_zoom=26000", 100, 26000},
      {"optical_zoom=99999999999", 100, 26000},
      {"optical_zoom=", 1, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Mount lens("1.8");
    ControlResult result = lens.Control(c.text);
    EXPECT_EQ(result.handled, 1);
    EXPECT_TRUE(result.wantsStatus);
    EXPECT_EQ(lens.device.zoomPos, c.zoomPos);
    EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{c.zoomPos, c.zoomPos}));
    EXPECT_NE(lens.Status().find("&z=" + std::to_string(c.reported) + "&"), std::string::npos) << lens.Status();
  }
}

// A client that reads z from the status text and sends it back as
// optical_zoom leaves the lens where it was, at every position, with digital
// zoom on (all 100) and off (the 50 optical ones).
TEST(HandleControl, ZoomValueFromTheStatusLandsOnTheSamePosition) {
  for (bool digital : {true, false}) {
    Mount lens("1.8");
    lens.Control(digital ? "digital_zoom=on" : "digital_zoom=off");
    const int last = digital ? 100 : 50;
    for (int position = 1; position <= last; ++position) {
      SCOPED_TRACE(std::to_string(position) + (digital ? " digital" : " optical"));
      lens.device.zoomPos = position;
      const std::string status = lens.Status();
      const size_t at = status.find("&z=");
      ASSERT_NE(at, std::string::npos) << status;
      const std::string z = status.substr(at + 3, status.find('&', at + 3) - at - 3);
      lens.device.zoomPos = 0;
      lens.Mark();
      EXPECT_EQ(lens.Control("optical_zoom=" + z).handled, 1);
      EXPECT_EQ(lens.device.zoomPos, position) << "z=" << z;
      EXPECT_EQ(lens.CameraCodes(), (std::vector<int>{position, position}));
    }
  }
}

// Values between two reported ones keep the position that truncation gives:
// only a value that reaches the next position's reported value moves up.
TEST(HandleControl, ZoomValuesBetweenReportedOnesKeepTheirPosition) {
  struct Case {
    int value;
    int zoomPos;
  } cases[] = {
      {1323, 24}, {1324, 25}, {1374, 25}, {1375, 26},  // 25 reports 1324, 26 reports 1375
      {2599, 49}, {2600, 50}, {2601, 51},
      {25521, 98}, {25522, 99}, {25999, 99}, {26000, 100},
  };
  for (const Case& c : cases) {
    Mount lens("1.8");
    EXPECT_EQ(lens.Control("optical_zoom=" + std::to_string(c.value)).handled, 1);
    EXPECT_EQ(lens.device.zoomPos, c.zoomPos) << c.value;
  }
}

// A stored step or speed out of range is held to the range when the mount
// opens: the status text then names the value the commands use, and Close
// stores it back in range.
TEST(MountSettings, StoredZoomStepAndSpeedAreHeldToTheirRangeOnOpen) {
  struct Case {
    const char* version;
    int32_t zoomStep;
    int32_t zoomSpeed;
    const char* inStatus;
  } cases[] = {
      {"1.8", 250, 1, "&zoom_step_size=10&"},
      {"1.8", 0, 1, "&zoom_step_size=1&"},
      {"1.8", 7, 1, "&zoom_step_size=7&"},
      {"1.7", std::numeric_limits<int32_t>::max(), 99, "&zoom_step_size=10&zoom_speed=6"},
      {"1.7", std::numeric_limits<int32_t>::min(), -3, "&zoom_step_size=1&zoom_speed=0"},
      {"1.7", 4, 2, "&zoom_step_size=4&zoom_speed=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.zoomStep));
    DeviceSettings stored;
    stored.zoomStep = c.zoomStep;
    stored.zoomSpeed = c.zoomSpeed;
    Mount mount(c.version, stored);
    ASSERT_TRUE(mount.opened);
    EXPECT_NE(mount.Status().find(c.inStatus), std::string::npos) << mount.Status();
  }
}

// The optical-zoom key is looked for in the text as received: blanks inside
// the key hide it.
TEST(HandleControl, RawKeysAreNotFoundThroughBlanks) {
  Mount lens("1.8");
  ControlResult result = lens.Control("optical_zoom =500");
  EXPECT_EQ(result.handled, 0);
  EXPECT_TRUE(lens.Commands().empty());
}

// "zoom=" inside "digital_zoom=" is no zoom key: on a camcorder the text is
// refused as a lens command and answers no status.
TEST(HandleControl, KeysInsideOtherWordsAreSkipped) {
  Mount camcorder("1.7");
  ControlResult result = camcorder.Control("digital_zoom=in");
  EXPECT_EQ(result.handled, 0);
  EXPECT_FALSE(result.wantsStatus);
  EXPECT_TRUE(camcorder.Commands().empty());

  ControlResult behind = camcorder.Control("digital_zoom=in&zoom=in");
  EXPECT_EQ(behind.handled, 1);
  EXPECT_EQ(camcorder.CameraCodes(), (std::vector<int>{6, 6}));
}

// Values are held in 256 bytes. One that does not fit is refused whole, so a
// cut value never reaches the mount.
TEST(HandleControl, ValueLongerThan255CharactersIsRefused) {
  Mount lens("1.8");
  std::string fits = "optical_zoom=" + Repeat(' ', 251) + "1350";  // 255 characters
  ControlResult accepted = lens.Control(fits);
  EXPECT_EQ(accepted.handled, 1);
  EXPECT_EQ(lens.device.zoomPos, 25);

  lens.Mark();
  std::string tooLong = "optical_zoom=" + Repeat(' ', 252) + "2600";  // 256 characters
  ControlResult refused = lens.Control(tooLong);
  EXPECT_EQ(refused.handled, 0);
  EXPECT_FALSE(refused.wantsStatus);
  EXPECT_EQ(lens.device.zoomPos, 25);
  EXPECT_TRUE(lens.Commands().empty());

  EXPECT_EQ(lens.Control("led=" + Repeat('o', 600)).handled, 0);
  EXPECT_EQ(lens.device.ledOn, 1);
  // A key that takes no value does not care what follows it.
  Mount camcorder("1.7");
  EXPECT_EQ(camcorder.Control("lanc_stop=" + Repeat('x', 600)).handled, 1);
  EXPECT_EQ(camcorder.CameraCodes(), (std::vector<int>{25, 25}));
}

// Control texts are matched in a 1024-byte copy: 1023 characters at most.
TEST(HandleControl, TextLongerThan1023CharactersIsRefused) {
  Mount mount("1.4");
  std::string fits = "led=off&" + Repeat('a', 1015);
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_EQ(mount.Control(fits).handled, 1);
  EXPECT_EQ(mount.device.ledOn, 0);

  std::string tooLong = "led=on&" + Repeat('a', 1017);
  ASSERT_EQ(tooLong.size(), 1024u);
  ControlResult refused = mount.Control(tooLong);
  EXPECT_EQ(refused.handled, 0);
  EXPECT_FALSE(refused.wantsStatus);
  EXPECT_EQ(mount.device.ledOn, 0);
}

// ---- Status text -----------------------------------------------------------

TEST(BuildStatus, ExactTextPerFirmware) {
  struct Case {
    const char* version;
    bool moved;  // to (10, 5) before the controls
    std::vector<std::string> controls;
    const char* status;
  } cases[] = {
      {"1.4", false, {}, "version=1.4&x=0.000000&y=-0.000000&pan_tilt_step_size=2&led=on&buffering=off"},
      {"1.4", true, {"led=off", "pan_tilt_step_size=5", "buffering=on"},
       "version=1.4&x=10.000000&y=5.000000&pan_tilt_step_size=5&led=off&buffering=on"},
      {"1.6", true, {}, "version=1.6&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off"},
      {"1.7", true, {"zoom_step_size=7", "lanc_zoom_speed=4"},
       "version=1.7&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off"
       "&z=optical&zoom_step_size=7&zoom_speed=4"},
      {"1.8", true, {},
       "version=1.8&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off"
       "&z=26000&zoom_step_size=1&auto_focus=on&digital_zoom=on"},
      {"1.8", true, {"auto_focus=off", "digital_zoom=off", "zoom_step_size=2", "zoom=out"},
       "version=1.8&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off"
       "&z=2497&zoom_step_size=2&auto_focus=off&digital_zoom=off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Mount mount(c.version);
    if (c.moved) HandleMove(mount.device, 10.0f, 5.0f, true);
    for (const std::string& control : c.controls) EXPECT_EQ(mount.Control(control).handled, 1) << control;
    EXPECT_EQ(mount.Status(), c.status);
  }
}

TEST(BuildStatus, ReportsTheStoredSettingsOfTheMount) {
  DeviceSettings stored;
  stored.step = 3;
  stored.ledOn = 0;
  stored.bufferingOn = 1;
  stored.zoom = 60;
  stored.zoomStep = 4;
  stored.autoFocusOn = 0;
  stored.digitalZoomOn = 1;
  Mount lens("1.8", stored);
  EXPECT_EQ(lens.Status(),
            "version=1.8&x=0.000000&y=-0.000000&pan_tilt_step_size=4&led=off&buffering=on"
            "&z=6898&zoom_step_size=4&auto_focus=off&digital_zoom=on");
}

// The version is the mount's own text: whatever it holds, it cannot put an
// item of its own into the status text ahead of the real position.
TEST(BuildStatus, AVersionCannotAddItemsOfItsOwn) {
  const struct {
    const char* version;
    const char* shown;
  } cases[] = {
      {"1.4 x=99&y=99", "1.4_x=99_y=99"},
      {"1.4&x=-5", "1.4_x=-5"},
      {"x=1 y=2 1.4", "x=1_y=2_1.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Mount mount(c.version);
    ASSERT_TRUE(mount.opened);
    HandleMove(mount.device, 10.0f, 5.0f, true);
    EXPECT_EQ(mount.Status(), std::string("version=") + c.shown +
                                  "&x=10.000000&y=5.000000&pan_tilt_step_size=2&led=on&buffering=off");
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(ParseMove(mount.Status().c_str(), x, y));
    EXPECT_EQ(10.0f, x);
    EXPECT_EQ(5.0f, y);
  }
}

TEST(BuildStatus, StaysInsideASmallBuffer) {
  Mount mount("1.8");
  char text[24];
  std::memset(text, 'x', sizeof text);
  size_t length = BuildStatus(mount.device, text, sizeof text);
  EXPECT_EQ(length, sizeof text - 1);
  EXPECT_STREQ(text, "version=1.8&x=0.000000&");
  EXPECT_EQ(BuildStatus(mount.device, text, 0), 0u);
}

}  // namespace
}  // namespace zavtor

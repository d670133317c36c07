// The client library's rules that need no window: the Manager's start line,
// the "path" value, the status text with the device number, the position in
// it, the device enumeration and the frames' payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "component/client_rules.h"

namespace zavtor {
namespace {

// The expected line is the path in double quotes, one blank, then the fixed braced token, so a
// folder such as "Program Files" stays inside the program name instead of ending it at the first
// blank.
TEST(ServerCommandLine, QuotesThePathSoABlankCannotNameAnotherProgram) {
  char line[kCommandLineSize];
  ASSERT_TRUE(BuildServerCommandLine("C:\\Program Files\\Zavtor\\zavtor_server.exe", line,
                                     sizeof line));
  EXPECT_STREQ(line,
               "\"C:\\Program Files\\Zavtor\\zavtor_server.exe\" "
               "{11E0F3E3-B31E-4c6e-806E-B8B72A65EC45}");
}

TEST(ServerCommandLine, RefusesWhatCannotBeQuotedOrDoesNotFit) {
  char line[kCommandLineSize];
  EXPECT_FALSE(BuildServerCommandLine("", line, sizeof line));
  EXPECT_FALSE(BuildServerCommandLine(nullptr, line, sizeof line));
  // A quote inside the path would end the quoted program name early.
  EXPECT_FALSE(BuildServerCommandLine("C:\\a\" b\\zavtor_server.exe", line, sizeof line));
  // Exactly fitting: quotes (2), blank (1), token (38) and the terminator.
  const std::string path(20, 'p');
  // The buffer is sized to the exact need: 20 path characters plus 2 quotes is 22, the blank makes
  // 23, the 38-character token makes 61, and the terminator makes 62 bytes.
  char small[20 + 2 + 1 + 38 + 1];
  EXPECT_TRUE(BuildServerCommandLine(path.c_str(), small, sizeof small));
  EXPECT_FALSE(BuildServerCommandLine(path.c_str(), small, sizeof small - 1));
  // After the refused call one byte short, the buffer holds an empty string, not the full line the
  // previous call wrote, so a failure leaves no usable-looking command line behind.
  EXPECT_STREQ(small, "");
}

// Once setup recorded where it installed the Manager, "path" (which any
// user may write) must name exactly that file.
TEST(ServerPath, MustNameTheInstalledManagerOnceOneIsRecorded) {
  // A null installed value means setup recorded nothing, so any non-empty path passes; an empty
  // recorded value allows nothing; otherwise only letter case may differ, and a trailing blank or
  // a shortened extension is refused.
  const struct {
    const char* path;
    const char* installed;
    bool allowed;
  } cases[] = {
      {"C:\\windows\\zavtor_server.exe", nullptr, true},
      {"C:\\windows\\zavtor_server.exe", "C:\\windows\\zavtor_server.exe", true},
      {"c:\\WINDOWS\\Zavtor_Server.EXE", "C:\\windows\\zavtor_server.exe", true},
      {"C:\\users\\public\\zavtor_server.exe", "C:\\windows\\zavtor_server.exe", false},
      {"C:\\windows\\zavtor_server.exe ", "C:\\windows\\zavtor_server.exe", false},
      {"C:\\windows\\zavtor_server.ex", "C:\\windows\\zavtor_server.exe", false},
      {"C:\\windows\\zavtor_server.exe", "", false},
      {"", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    // Null pointers are replaced by placeholders before streaming, because inserting a null char
    // pointer into a stream is undefined.
    EXPECT_EQ(ServerPathAllowed(c.path, c.installed), c.allowed)
        << (c.path ? c.path : "(null)") << " / " << (c.installed ? c.installed : "(none)");
  }
}

TEST(PathValue, TakesOnlyAWholeStringPath) {
  struct Case {
    const char* label;
    std::string data;
    uint32_t type;
    bool ok;
    std::string path;
  };
  // 259 characters plus a terminator is the longest path taken; the 260-character case shows the
  // next length is refused outright rather than cut.
  const std::string longest(259, 'a');
  // Data strings are built with explicit lengths so embedded zeros survive; raw types 3 and 4 are
  // neither string type and are refused even when the bytes look like a path.
  const Case cases[] = {
      {"terminated", std::string("C:\\z.exe\0", 9), kRegistryStringType, true, "C:\\z.exe"},
      {"without terminator", "C:\\z.exe", kRegistryStringType, true, "C:\\z.exe"},
      {"expandable", std::string("C:\\z.exe\0", 9), kRegistryExpandStringType, true, "C:\\z.exe"},
      {"text after a zero is ignored", std::string("C:\\z.exe\0junk", 13), kRegistryStringType,
       true, "C:\\z.exe"},
      {"259 characters", longest, kRegistryStringType, true, longest},
      {"260 characters", std::string(260, 'a'), kRegistryStringType, false, ""},
      {"empty", std::string("\0", 1), kRegistryStringType, false, ""},
      {"no data", "", kRegistryStringType, false, ""},
      {"binary", std::string("C:\\z.exe\0", 9), 3, false, ""},
      {"dword", std::string("\1\0\0\0", 4), 4, false, ""},
  };
  for (const Case& c : cases) {
    char path[kPathValueSize];
    // Filling with 'x' first shows that every case writes a terminated result: a failure leaves an
    // empty string, not the old bytes.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(PathFromRegistryData(c.data.data(), c.data.size(), c.type, path), c.ok) << c.label;
    EXPECT_EQ(std::string(path), c.path) << c.label;
  }
}

// Copies at most kMailboxAreaSize bytes and zeroes the rest, so a text of exactly the area's size
// leaves no terminator at all.
void Reply(const std::string& text, uint8_t reply[kMailboxAreaSize]) {
  std::memset(reply, 0, kMailboxAreaSize);
  std::memcpy(reply, text.data(), std::min(text.size(), kMailboxAreaSize));
}

// The suffix is "&devid=" with the number in signed decimal, so negative values and the largest
// int32 appear as written.
TEST(StatusWithDevice, AppendsTheDeviceNumberWhateverItIs) {
  const struct {
    int32_t device;
    const char* expected;
  } cases[] = {
      {3, "version=1.4&x=1.000000&devid=3"},
      {-1, "version=1.4&x=1.000000&devid=-1"},
      {-2, "version=1.4&x=1.000000&devid=-2"},
      {2147483647, "version=1.4&x=1.000000&devid=2147483647"},
  };
  uint8_t reply[kMailboxAreaSize];
  Reply("version=1.4&x=1.000000", reply);
  for (const auto& c : cases) {
    char out[kStatusTextSize];
    StatusWithDevice(reply, c.device, out);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(StatusWithDevice, CutsALongStatusSoTheSuffixStillFits) {
  // The suffix "&devid=-2" is 9 characters, so the expected length is the smaller of length plus 9
  // and kStatusTextSize minus 1: 1000 gives 1009 while that stays under the limit, and a longer
  // status is cut so suffix and terminator still fit.
  for (size_t length : {1000u, 1014u, 1015u, 1016u, 1023u, 1024u}) {
    uint8_t reply[kMailboxAreaSize];
    // 1024 means a reply area without any terminator at all.
    Reply(std::string(length, 's'), reply);
    char out[kStatusTextSize];
    StatusWithDevice(reply, -2, out);
    const std::string text(out);
    ASSERT_LT(text.size(), kStatusTextSize) << length;
    EXPECT_EQ(text.substr(text.size() - 9), "&devid=-2") << length;
    EXPECT_EQ(text.size(), std::min<size_t>(length + 9, kStatusTextSize - 1)) << length;
  }
}

// "x=" inside "nx=" is not taken as the x axis; both axes must be present and numeric, and on any
// failure the caller's values stay as they were.
TEST(PositionFromStatus, ReadsBothAxesOrLeavesThemAlone) {
  const struct {
    const char* status;
    bool ok;
    float x, y;
  } cases[] = {
      {"version=1.4&x=20.000000&y=-4.999999&pan_tilt_step_size=3&devid=0", true, 20.0f,
       -4.999999f},
      {"version=1.8&x=1.5&y=-0.000000&devid=1", true, 1.5f, -0.0f},
      {"nx=3&x=5&y=6", true, 5.0f, 6.0f},  // nx= is not x=
      {"version=1.4&y=2", false, 0, 0},
      {"version=1.4&x=2", false, 0, 0},
      {"x=&y=2", false, 0, 0},
      {"x=abc&y=2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    float x = 77, y = 88;
    EXPECT_EQ(PositionFromStatus(c.status, x, y), c.ok) << c.status;
    // 77 and 88 are sentinels: a failed parse must leave both untouched.
    EXPECT_FLOAT_EQ(x, c.ok ? c.x : 77) << c.status;
    EXPECT_FLOAT_EQ(y, c.ok ? c.y : 88) << c.status;
  }
  float x = 1, y = 2;
  EXPECT_FALSE(PositionFromStatus(nullptr, x, y));
}

DeviceListEntry Entry(int32_t number, const char* name, uint32_t window) {
  DeviceListEntry entry = {};
  entry.deviceNumber = number;
  // The entry was zero-filled first and the copy stops one byte short of the field, so the name
  // always ends in a zero.
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  entry.deviceWindow = window;
  return entry;
}

// Next returns each cached device number in order and copies its name; past the end it keeps
// answering -1 with an empty name, Reset starts from the first entry again, and an empty cache
// gives -1 at once.
TEST(DeviceEnumeration, WalksTheCacheThenKeepsAnsweringMinusOne) {
  DeviceEnumeration devices;
  devices.Replace({Entry(0, "Plug_0", 10), Entry(7, "Plug_7", 0)});
  char name[kDeviceNameSize];
  EXPECT_EQ(devices.Next(name, sizeof name), 0);
  EXPECT_STREQ(name, "Plug_0");
  EXPECT_EQ(devices.Next(name, sizeof name), 7);
  EXPECT_STREQ(name, "Plug_7");
  for (int i = 0; i < 3; ++i) {
    std::strcpy(name, "stale");
    EXPECT_EQ(devices.Next(name, sizeof name), -1);
    EXPECT_STREQ(name, "");
  }
  devices.Reset();
  EXPECT_EQ(devices.Next(name, sizeof name), 0);
  devices.Replace({});
  EXPECT_EQ(devices.Next(name, sizeof name), -1);
}

TEST(DeviceListEntries, HoldsAtMostFiftyWithTerminatedNames) {
  DeviceListRecord record = {};
  for (int i = 0; i < kDeviceListMaxEntries; ++i) {
    record.entries[i].deviceNumber = i;
    std::memset(record.entries[i].name, 'n', kDeviceNameSize);  // no terminator
  }
  // The stored count is clamped to fifty, so 51 and the largest uint32 both give 50 entries, and
  // each unterminated name comes back cut to kDeviceNameSize minus 1 characters.
  for (uint32_t count : {0u, 1u, 50u, 51u, 0xFFFFFFFFu}) {
    record.count = count;
    const auto entries = EntriesOf(record);
    EXPECT_EQ(entries.size(), std::min<size_t>(count, 50)) << count;
    for (const auto& entry : entries) EXPECT_EQ(std::strlen(entry.name), kDeviceNameSize - 1);
  }
}

TEST(RegisterPayload, CarriesIdentifiersAsTextAndCutsTheName) {
  // Identifiers travel as decimal text: 4294967295 shows the process id is written as unsigned,
  // while the requested device -2 stays a signed number.
  RegisterPayload payload = BuildRegisterPayload(-2, 4294967295u, 12, "app");
  EXPECT_EQ(payload.requestedDevice, -2);
  EXPECT_STREQ(payload.processId, "4294967295");
  EXPECT_STREQ(payload.threadId, "12");
  EXPECT_STREQ(payload.appName, "app");
  const std::string longName(400, 'a');
  payload = BuildRegisterPayload(3, 1, 2, longName.c_str());
  // A 400-character name is cut to its first 255 characters; a null name becomes empty.
  EXPECT_EQ(std::string(payload.appName), longName.substr(0, 255));
  payload = BuildRegisterPayload(3, 1, 2, nullptr);
  EXPECT_STREQ(payload.appName, "");
}

TEST(DeviceChange, ReadsTheHandOverWithATerminatedName) {
  // The reader expects a 288-byte frame with the device number at offset 264, a 16-byte name at
  // 268 and the window at 284, so 284 plus 4 ends the frame exactly.
  uint8_t frame[288] = {};
  const int32_t number = 5;
  const uint32_t window = 0x1234;
  std::memcpy(frame + 264, &number, 4);
  // The name is 16 'q' bytes with no terminator; the reader returns only the first 15 and ends the
  // name itself.
  std::memset(frame + 268, 'q', 16);
  std::memcpy(frame + 284, &window, 4);
  DeviceChangePayload change = ReadDeviceChange(frame, sizeof frame);
  EXPECT_EQ(change.deviceNumber, 5);
  EXPECT_EQ(change.deviceWindow, 0x1234u);
  EXPECT_EQ(std::string(change.deviceName), std::string(15, 'q'));
  // Too short a frame gives nothing at all.
  change = ReadDeviceChange(frame, 287);
  // A frame one byte short yields a zeroed payload rather than partial fields.
  EXPECT_EQ(change.deviceNumber, 0);
  EXPECT_EQ(change.deviceWindow, 0u);
}

TEST(RequestArea, RefusesATextThatWouldBeCut) {
  uint8_t area[kMailboxAreaSize];
  // 1023 characters plus the terminator fill the area exactly, with the zero in its last byte.
  const std::string fits(1023, 'c');
  ASSERT_TRUE(RequestArea(fits.c_str(), area));
  EXPECT_EQ(area[1022], 'c');
  EXPECT_EQ(area[1023], 0);
  const std::string tooLong(1024, 'c');
  // A text that would need the last byte for a character is refused whole rather than sent cut; a
  // null text is refused too.
  EXPECT_FALSE(RequestArea(tooLong.c_str(), area));
  EXPECT_FALSE(RequestArea(nullptr, area));
  ASSERT_TRUE(RequestArea("led=on", area));
  EXPECT_STREQ(reinterpret_cast<char*>(area), "led=on");
  EXPECT_EQ(area[6], 0);
  EXPECT_EQ(area[1023], 0);
}

}  // namespace
}  // namespace zavtor

// Lasting mount names: numbers from the device map by lower-cased interface
// path, new paths numbered after the largest, and paths that cannot be kept.
#include "server/device/device_names.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace zavtor {
namespace {

struct Named {
  int32_t number;
  std::string name;
  std::string path;  // as NameDevice left the caller's path
};

Named Name(std::vector<DeviceMapEntry>& devmap, const std::string& path) {
  Named named{-99, "unset", path};
  named.number = NameDevice(devmap, named.path, named.name);
  return named;
}

TEST(NameDevice, FirstPathIsPlug0AndLaterNewPathsCountOn) {
  std::vector<DeviceMapEntry> devmap;
  Named first = Name(devmap, "\\\\?\\HID#VID_3125&PID_0001#7&1A#{4D1E55B2}");
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(first.name, "Plug_0");
  EXPECT_EQ(first.path, "\\\\?\\hid#vid_3125&pid_0001#7&1a#{4d1e55b2}");
  EXPECT_EQ(Name(devmap, "\\\\.\\pipe\\second").number, 1);
  // A known path, in any letter case, keeps its number and adds nothing.
  Named again = Name(devmap, "\\\\?\\hid#VID_3125&pid_0001#7&1a#{4D1E55B2}");
  EXPECT_EQ(again.number, 0);
  EXPECT_EQ(again.name, "Plug_0");
  ASSERT_EQ(devmap.size(), 2u);
  EXPECT_STREQ(devmap[0].name, "\\\\?\\hid#vid_3125&pid_0001#7&1a#{4d1e55b2}");
  EXPECT_STREQ(devmap[1].name, "\\\\.\\pipe\\second");
  EXPECT_EQ(devmap[1].deviceNumber, 1);
}

TEST(NameDevice, NewPathGetsOneMoreThanTheLargestStoredNumber) {
  struct Case {
    std::vector<int32_t> stored;
    int32_t next;
  } cases[] = {
      {{}, 0},
      {{0, 1, 4}, 5},  // gaps are not filled
      {{7, 2}, 8},
      {{-3}, 1},       // the largest is taken from 0 up
      // Nothing lies above the largest number: the lowest free one is used.
      {{INT_MAX, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<DeviceMapEntry> devmap;
    for (size_t i = 0; i < c.stored.size(); ++i)
      devmap.push_back(MakeMapEntry(("path" + std::to_string(i)).c_str(), c.stored[i]));
    Named named = Name(devmap, "new path");
    EXPECT_EQ(named.number, c.next) << c.stored.size();
    EXPECT_EQ(named.name, "Plug_" + std::to_string(c.next));
    ASSERT_EQ(devmap.size(), c.stored.size() + 1);
    EXPECT_EQ(devmap.back().deviceNumber, c.next);
  }
}

TEST(NameDevice, StoredEntryWithANegativeNumberGetsANewOne) {
  std::vector<DeviceMapEntry> devmap = {MakeMapEntry("a", 3), MakeMapEntry("b", -1)};
  Named named = Name(devmap, "B");
  EXPECT_EQ(named.number, 4);
  EXPECT_EQ(named.name, "Plug_4");
  ASSERT_EQ(devmap.size(), 2u);
  EXPECT_EQ(devmap[1].deviceNumber, 4);
  EXPECT_EQ(Name(devmap, "b").number, 4);
}

TEST(NameDevice, PathsThatDoNotFitAMapEntryAreNotNamed) {
  std::vector<DeviceMapEntry> devmap;
  // 259 characters fit with the terminator; 260 would be cut and could then
  // match another mount's path.
  EXPECT_EQ(Name(devmap, std::string(259, 'a')).number, 0);
  Named tooLong = Name(devmap, std::string(259, 'a') + "b");
  EXPECT_EQ(tooLong.number, -1);
  EXPECT_EQ(tooLong.name, "");
  EXPECT_EQ(Name(devmap, "").number, -1);
  EXPECT_EQ(devmap.size(), 1u);
}

// A removal looks its path up: a device that never was a mount (a mouse
// leaving) must not take a number, and a known path in any letter case
// finds its own.
TEST(FindDeviceNumber, LooksUpWithoutAdding) {
  const std::vector<DeviceMapEntry> devmap = {MakeMapEntry("\\\\?\\hid#mount_a", 0),
                                              MakeMapEntry("\\\\?\\hid#mount_b", 4),
                                              MakeMapEntry("\\\\?\\hid#damaged", -1)};
  struct Case {
    std::string path;
    int32_t number;
  } cases[] = {
      {"\\\\?\\hid#mount_b", 4},
      {"\\\\?\\HID#Mount_A", 0},
      {"\\\\?\\hid#mouse", -1},
      {"\\\\?\\hid#mount_", -1},  // a prefix of a known path is another path
      {"", -1},
      {std::string(300, 'a'), -1},
      {"\\\\?\\hid#damaged", -1},  // a stored negative number names nothing
  };
  for (const Case& c : cases) EXPECT_EQ(FindDeviceNumber(devmap, c.path), c.number) << c.path;
  // Nothing was added, and the next new mount still gets one more than 4.
  std::vector<DeviceMapEntry> copy = devmap;
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(NextDeviceNumber(copy), 5);
}

}  // namespace
}  // namespace zavtor

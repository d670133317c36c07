// The device list as the Manager writes it for clients: names cut to fit
// their field, and no more than the block's 50 entries.
#include "server/ui/device_list_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zavtor {
namespace {

TEST(AppendDeviceListEntry, NamesAreCutToFifteenCharactersAndTheRestStaysZero) {
  DeviceListRecord list = {};
  std::memset(&list.entries[1], 0xAB, sizeof list.entries[1]);  // left over from earlier use
  ASSERT_TRUE(AppendDeviceListEntry(list, 3, "Plug_3", 0x1a2b));
  ASSERT_TRUE(AppendDeviceListEntry(list, 2147483647, "Plug_2147483647x", 0));
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(list.entries[0].deviceNumber, 3);
  EXPECT_STREQ(list.entries[0].name, "Plug_3");
  EXPECT_EQ(list.entries[0].deviceWindow, 0x1a2bu);
  EXPECT_EQ(list.entries[1].deviceNumber, 2147483647);
  EXPECT_EQ(std::string(list.entries[1].name, sizeof list.entries[1].name),
            std::string("Plug_2147483647") + '\0');
  EXPECT_EQ(list.entries[1].deviceWindow, 0u);
  const char empty[kDeviceNameSize] = {};
  EXPECT_EQ(std::memcmp(list.entries[0].name + 6, empty, kDeviceNameSize - 6), 0);
}

TEST(AppendDeviceListEntry, TheFiftyFirstMountIsRefused) {
  DeviceListRecord list = {};
  for (int i = 0; i < kDeviceListMaxEntries; ++i)
    ASSERT_TRUE(AppendDeviceListEntry(list, i, "Plug", uint32_t(i + 1)));
  const DeviceListRecord full = list;
  EXPECT_FALSE(AppendDeviceListEntry(list, 50, "Plug_50", 51));
  EXPECT_EQ(std::memcmp(&list, &full, sizeof list), 0);
  EXPECT_EQ(list.count, 50u);
}

}  // namespace
}  // namespace zavtor

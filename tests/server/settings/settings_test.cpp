// The portable half of the settings store: map records and per-mount naming.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"

namespace zavtor {
namespace {

// The first two names are device paths that differ only in their last character, and they carry
// numbers 0 and 4. The third is a program name with -1, so a negative number must survive encoding
// as well.
std::vector<MapEntry> ThreeEntries() {
  return {MakeMapEntry("\\\\?\\hid#vid_3125&pid_0001#a", 0),
          MakeMapEntry("\\\\?\\hid#vid_3125&pid_0001#b", 4),
          MakeMapEntry("ptz viewer", -1)};
}

// The name field holds kMapNameSize bytes. A 300-character name keeps 259 characters, so the last
// byte of the field is always left for the terminator.
TEST(MapEntry, NameIsCutToKeepItsTerminatorAndTheRestIsZero) {
  std::string longName(300, 'p');
  MapEntry entry = MakeMapEntry(longName.c_str(), 7);
  EXPECT_EQ(std::string(259, 'p'), entry.name);
  EXPECT_EQ(7, entry.deviceNumber);
  // A null name gives an all-zero name field rather than a failure.
  MapEntry empty = MakeMapEntry(nullptr, 2);
  for (char c : empty.name) ASSERT_EQ('\0', c);
  MapEntry shortName = MakeMapEntry("abc", 0);
  for (size_t i = 3; i < kMapNameSize; ++i) ASSERT_EQ('\0', shortName.name[i]) << i;
}

// Each record is 264 bytes: a 260-byte name field followed by a 4-byte number. Three records make
// 3 × 264 = 792 bytes, and the second and third records start at 264 and 528.
TEST(MapImage, ThreeEntriesAre792BytesInListOrder) {
  std::vector<uint8_t> image = EncodeMap(ThreeEntries());
  ASSERT_EQ(792u, image.size());
  EXPECT_STREQ("\\\\?\\hid#vid_3125&pid_0001#b", reinterpret_cast<const char*>(&image[264]));
  // Device numbers little-endian at 260 of each record.
  const uint8_t four[] = {4, 0, 0, 0}, minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(&image[264 + 260], four, 4));
  // -1 is stored in two's complement, so all four of its little-endian bytes are 0xFF.
  EXPECT_EQ(0, std::memcmp(&image[528 + 260], minusOne, 4));

  std::vector<MapEntry> back = DecodeMap(image.data(), image.size());
  ASSERT_EQ(3u, back.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(ThreeEntries()[i].name, back[i].name);
    EXPECT_EQ(ThreeEntries()[i].deviceNumber, back[i].deviceNumber);
  }
  // An empty list encodes to no bytes at all, not to an empty record.
  EXPECT_TRUE(EncodeMap({}).empty());
}

// The encoder copies the name only up to its terminator and zero-fills the rest of the field.
// Stale text left after the terminator, and a field with no final terminator, never reach the
// image.
TEST(MapImage, OnlyTheTextOfANameIsStored) {
  MapEntry reused = MakeMapEntry("a long program name", 1);
  std::strcpy(reused.name, "abc");  // the old text stays after the terminator
  std::memset(reused.name + 200, 'x', 60);  // and no terminator at the end
  std::vector<uint8_t> image = EncodeMap({reused});
  ASSERT_EQ(264u, image.size());
  EXPECT_STREQ("abc", reinterpret_cast<const char*>(image.data()));
  for (size_t i = 3; i < kMapNameSize; ++i) ASSERT_EQ(0, image[i]) << i;
}

// The decoder keeps size / 264 whole records and ignores any remainder. For example, 263 bytes
// give 0 records, 527 give 1, and 1000 give 3. The padding bytes past 792 are 0x41, so a fourth
// record would show up if a partial one were read.
TEST(MapImage, ReadsWholeRecordsOnlyAndNeverPastTheData) {
  std::vector<uint8_t> full = EncodeMap(ThreeEntries());
  full.resize(1000, 0x41);
  const struct {
    size_t size;
    size_t entries;
  } cases[] = {{0, 0}, {1, 0}, {263, 0}, {264, 1}, {265, 1}, {527, 1}, {528, 2}, {792, 3},
               {800, 3}, {1000, 3}};
  for (const auto& c : cases) {
    // Exactly `size` bytes on the heap, so a read past them is caught.
    std::vector<uint8_t> data(full.begin(), full.begin() + c.size);
    // Because the vector holds exactly `size` bytes, a heap checker catches any read past the end.
    std::vector<MapEntry> list = DecodeMap(data.data(), data.size());
    ASSERT_EQ(c.entries, list.size()) << c.size << " bytes";
    if (c.entries == 3) {
      EXPECT_EQ(-1, list[2].deviceNumber);
    }
  }
  // A null pointer with a nonzero size decodes to an empty list instead of being read.
  EXPECT_TRUE(DecodeMap(nullptr, 264).empty());
}

// The name field has no zero byte, so the decoder keeps 259 characters and terminates the name
// itself. The number is taken from the four 'q' bytes (0x71 each).
TEST(MapImage, AStoredNameWithoutTerminatorIsCut) {
  std::vector<uint8_t> image(264, 'q');
  std::vector<MapEntry> list = DecodeMap(image.data(), image.size());
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(std::string(259, 'q'), list[0].name);
  EXPECT_EQ(0x71717171, list[0].deviceNumber);
}

// The key is the settings key, a backslash, and the path with ASCII letters lowercased and each
// backslash turned into '#'. An empty path gives an empty key name.
TEST(MountSettingsKey, LowerCasesAndTurnsBackslashesIntoHashes) {
  const struct {
    std::string path, key;
  } cases[] = {
      {"\\\\?\\HID#Vid_3125&Pid_0001#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}",
       "Software\\ZavtorServer\\##?#hid#vid_3125&pid_0001#7&1a2b&0&0000#"
       "{4d1e55b2-f16f-11cf-88cb-001111000030}"},
      {"VirtualMount_1", "Software\\ZavtorServer\\virtualmount_1"},
      {"already lower", "Software\\ZavtorServer\\already lower"},
      {"a\\B\\c", "Software\\ZavtorServer\\a#b#c"},
      {"\xC4\xD6-Z", "Software\\ZavtorServer\\\xC4\xD6-z"},  // only ASCII letters change
      {"", ""},  // no subkey: it would be the settings key itself
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, MountSettingsKeyName(c.path)) << c.path;
  // Paths that differ only in case share one key, so a mount's settings do not depend on how the
  // system spells its path.
  EXPECT_EQ(MountSettingsKeyName("\\\\?\\HID#VID_3125"), MountSettingsKeyName("\\\\?\\hid#vid_3125"));
}

// kDeviceSettingValues pairs each registry value name with a pointer to a member of
// DeviceSettings. A default-constructed record supplies the expected defaults.
TEST(DeviceSettingValues, TenNamedValuesInRecordOrderWithTheirDefaults) {
  const struct {
    const char* name;
    int32_t defaultValue;
  } expected[] = {{"pan", 0},       {"tilt", 0},       {"zoom", 100},     {"step", 1},
                  {"zoom_step", 1}, {"zoom_speed", 1}, {"is_led_on", 1},  {"is_buf_on", 0},
                  {"is_afs_on", 1}, {"is_dzm_on", 1}};
  const DeviceSettings defaults;
  DeviceSettings numbered;
  for (size_t i = 0; i < kDeviceSettingValueCount; ++i) {
    EXPECT_STREQ(expected[i].name, kDeviceSettingValues[i].name);
    EXPECT_EQ(expected[i].defaultValue, defaults.*kDeviceSettingValues[i].field)
        << expected[i].name;
    // Each field gets a distinct number (1000 + i) through the table's member pointer.
    numbered.*kDeviceSettingValues[i].field = int32_t(1000 + i);
  }
  // Every field has its own value: the record read as ten numbers in order.
  int32_t fields[kDeviceSettingValueCount];
  static_assert(sizeof(fields) == sizeof(DeviceSettings), "ten 32-bit fields");
  // The raw record is read back as ten numbers. This proves that table entry i is the i-th field
  // in memory and that no two entries point at the same field.
  std::memcpy(fields, &numbered, sizeof(fields));
  for (size_t i = 0; i < kDeviceSettingValueCount; ++i) EXPECT_EQ(int32_t(1000 + i), fields[i]);
}

}  // namespace
}  // namespace zavtor

// The settings store against the real registry: "path", the two maps and the
// per-mount subkeys. Each test starts without the three values and puts back
// what it found.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/device/device_names.h"
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"
#include "server/settings/device_settings_registry.h"
#include "server/settings/settings_registry.h"
#include "server/settings/settings_store.h"
#include "tests/server/engine/engine_test_fakes.h"
#include "tools/virtual_mount/virtual_mount_link.h"

namespace zavtor {
namespace {

// The path has mixed case, so every test also goes through the lowercasing done by
// MountSettingsKeyName.
const char kTestMount[] = "\\\\?\\HID#Vid_3125&Pid_0001#Zavtor_Settings_Test#{4D1E55B2-F16F}";

// A value under the settings key as the registry holds it, or absent.
struct RawValue {
  bool present = false;
  DWORD type = 0;
  // The bytes exactly as the registry returned them, including any terminator of a string value.
  std::vector<uint8_t> data;
};

// The value is read in two queries: the first only learns the size, the second fetches the data.
// If opening the key or either query fails, `present` stays false.
RawValue ReadRaw(const std::string& keyName, const char* name) {
  RawValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, kSettingsKeyAccess, &key) !=
      ERROR_SUCCESS)
    return value;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    // A zero-length value is queried with a null buffer, since data() of an empty vector need not
    // be usable.
    value.present = RegQueryValueExA(key, name, nullptr, &value.type,
                                     size ? value.data.data() : nullptr, &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return value;
}

// An absent RawValue means the value is deleted. Any delete error is ignored, so deleting a value
// that is already missing still counts as success.
void WriteRaw(const std::string& keyName, const char* name, const RawValue& value) {
  SettingsKey key(keyName);
  // ASSERT inside a void helper only returns from the helper. The calling test goes on, but it is
  // already marked as failed.
  ASSERT_NE(nullptr, key.get());
  if (!value.present) {
    RegDeleteValueA(key.get(), name);
    return;
  }
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.get(), name, 0, value.type,
                                          value.data.empty() ? nullptr : value.data.data(),
                                          DWORD(value.data.size())));
}

// Builds a present value from any bytes and any registry type, so tests can store types and sizes
// that the store itself never writes. A null pointer with size 0 gives empty data.
RawValue Value(DWORD type, const void* bytes, size_t size) {
  RawValue value;
  value.present = true;
  value.type = type;
  value.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  return value;
}

bool KeyExists(const std::string& keyName) {
  HKEY key = nullptr;
  // The key is opened in the same registry view (kSettingsKeyView) that the store uses. Otherwise
  // a key created by the store could look missing.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ | kSettingsKeyView, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::vector<MapEntry> ThreeEntries() {
  return {MakeMapEntry("\\\\?\\hid#vid_3125&pid_0001#first", 0),
          MakeMapEntry("\\\\?\\hid#vid_3125&pid_0001#second", 1),
          MakeMapEntry("\\\\?\\hid#vid_3125&pid_0001#third", 4)};
}

// Each test starts with the path and both map values removed and with no subkey for kTestMount.
// TearDown restores what SetUp found, so running the tests leaves the machine's settings as they
// were.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kValues) {
      saved_.push_back(ReadRaw(kSettingsKey, name));
      WriteRaw(kSettingsKey, name, RawValue());
    }
    // RegDeleteKeyExA removes only a key with no subkeys. Its result is ignored because the key is
    // usually not there.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(kTestMount).c_str(), kSettingsKeyView,
                    0);
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) WriteRaw(kSettingsKey, kValues[i], saved_[i]);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(kTestMount).c_str(), kSettingsKeyView,
                    0);
  }

  // The order here is the order of saved_, which TearDown relies on to write each value back under
  // its own name.
  static constexpr const char* kValues[] = {kPathValue, kDeviceMapValue, kClientMapValue};
  std::vector<RawValue> saved_;
};

TEST_F(SettingsStoreTest, PathIsTheExecutableWithItsTerminatorCounted) {
  ASSERT_TRUE(SavePath());
  char own[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, own, MAX_PATH);
  RawValue path = ReadRaw(kSettingsKey, kPathValue);
  ASSERT_TRUE(path.present);
  EXPECT_EQ(DWORD(REG_SZ), path.type);
  // The stored size counts the terminator, so the data is strlen + 1 bytes.
  ASSERT_EQ(std::strlen(own) + 1, path.data.size());
  EXPECT_STREQ(own, reinterpret_cast<const char*>(path.data.data()));
}

TEST_F(SettingsStoreTest, ThreeEntriesAre792BinaryBytesReadBackInOrder) {
  ASSERT_TRUE(SaveDeviceMap(ThreeEntries()));
  RawValue stored = ReadRaw(kSettingsKey, kDeviceMapValue);
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(DWORD(REG_BINARY), stored.type);
  // The registry holds exactly the bytes of EncodeMap, so the stored format and the portable
  // encoder agree.
  EXPECT_EQ(EncodeMap(ThreeEntries()), stored.data);
  ASSERT_EQ(792u, stored.data.size());

  // The list starts with a stale entry to show that loading replaces the list rather than
  // appending to it.
  std::vector<DeviceMapEntry> list = {MakeMapEntry("stale", 9)};
  ASSERT_TRUE(LoadDeviceMap(list));
  ASSERT_EQ(3u, list.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(ThreeEntries()[i].name, list[i].name);
    EXPECT_EQ(ThreeEntries()[i].deviceNumber, list[i].deviceNumber);
  }
}

TEST_F(SettingsStoreTest, AnEmptyMapDeletesItsValue) {
  ASSERT_TRUE(SaveClientMap({MakeMapEntry("ptz viewer", 2)}));
  ASSERT_TRUE(ReadRaw(kSettingsKey, kClientMapValue).present);
  // Saving an empty map returns false and removes the stored value instead of writing zero bytes.
  EXPECT_FALSE(SaveClientMap({}));
  EXPECT_FALSE(ReadRaw(kSettingsKey, kClientMapValue).present);
  std::vector<ClientMapEntry> list = {MakeMapEntry("stale", 9)};
  // With the value gone, loading reports false and still clears the stale list.
  EXPECT_FALSE(LoadClientMap(list));
  EXPECT_TRUE(list.empty());
}

// Each case must fail and clear the list. The text value that is exactly one record long shows
// that the type is checked, not only the size.
TEST_F(SettingsStoreTest, UnusableMapValuesGiveAnEmptyList) {
  const char text[] = "ptz viewer";
  std::vector<uint8_t> image = EncodeMap(ThreeEntries());
  const struct {
    const char* name;
    RawValue value;
  } cases[] = {
      {"text value", Value(REG_SZ, text, sizeof(text))},
      {"text value of record size", Value(REG_SZ, image.data(), 264)},
      {"empty binary value", Value(REG_BINARY, nullptr, 0)},
      {"32-bit value", Value(REG_DWORD, image.data(), 4)},
  };
  for (const auto& c : cases) {
    WriteRaw(kSettingsKey, kClientMapValue, c.value);
    std::vector<ClientMapEntry> list = {MakeMapEntry("stale", 9)};
    EXPECT_FALSE(LoadClientMap(list)) << c.name;
    EXPECT_TRUE(list.empty()) << c.name;
  }
}

TEST_F(SettingsStoreTest, APartialLastRecordIsDropped) {
  std::vector<uint8_t> image = EncodeMap(ThreeEntries());
  // 800 bytes hold three full records plus eight bytes of a fourth.
  image.resize(800, 0x7F);  // eight bytes of a fourth record
  WriteRaw(kSettingsKey, kDeviceMapValue, Value(REG_BINARY, image.data(), image.size()));
  std::vector<DeviceMapEntry> list;
  ASSERT_TRUE(LoadDeviceMap(list));
  ASSERT_EQ(3u, list.size());
  EXPECT_STREQ(ThreeEntries()[2].name, list[2].name);
  EXPECT_EQ(4, list[2].deviceNumber);

  // 100 bytes are fewer than one record. Loading still reports true, because a binary value is
  // there, but it yields an empty list. Contrast the empty binary value, which reports false.
  WriteRaw(kSettingsKey, kDeviceMapValue, Value(REG_BINARY, image.data(), 100));
  EXPECT_TRUE(LoadDeviceMap(list));
  EXPECT_TRUE(list.empty());
}

TEST_F(SettingsStoreTest, ANeverSeenMountGetsItsSubkeyAndTheDefaults) {
  DeviceSettings settings;
  // Every field is filled with 0x5A5A first, so any field the load left untouched would fail the
  // comparison.
  for (const DeviceSettingValue& value : kDeviceSettingValues) settings.*value.field = 0x5A5A;
  // Loading for a mount that has never been seen creates its subkey and returns the defaults.
  EXPECT_TRUE(LoadDeviceSettings(kTestMount, settings));
  EXPECT_TRUE(KeyExists(MountSettingsKeyName(kTestMount)));
  // These defaults are in record order, matching the table checked in settings_test.cpp.
  const int32_t expected[] = {0, 0, 100, 1, 1, 1, 1, 0, 1, 1};
  EXPECT_EQ(0, std::memcmp(expected, &settings, sizeof(expected)));
}

TEST_F(SettingsStoreTest, SavedSettingsLoadAgainUnderEitherCase) {
  DeviceSettings saved;
  saved.pan = -300;
  saved.tilt = 45;
  saved.zoom = 250;
  saved.step = 4;
  saved.zoomStep = 3;
  saved.zoomSpeed = 7;
  saved.ledOn = 0;
  saved.bufferingOn = 1;
  saved.autoFocusOn = 0;
  saved.digitalZoomOn = 1;
  RegistryDeviceSettingsStore registry;
  // The store is used through the DeviceSettingsStore reference, so the test covers the calls that
  // MountDevice makes.
  DeviceSettingsStore& store = registry;
  EXPECT_TRUE(store.Save(kTestMount, saved));

  std::string lower = kTestMount;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  DeviceSettings loaded;
  // A lowercased path reaches the same subkey, because the key name is lowercased anyway.
  EXPECT_TRUE(store.Load(lower, loaded));
  EXPECT_EQ(0, loaded.autoFocusOn);
  EXPECT_EQ(1, loaded.digitalZoomOn);
  EXPECT_EQ(0, std::memcmp(&saved, &loaded, sizeof(saved)));

  RawValue pan = ReadRaw(MountSettingsKeyName(kTestMount), "pan");
  ASSERT_TRUE(pan.present);
  EXPECT_EQ(DWORD(REG_DWORD), pan.type);
  const int32_t minus300 = -300;
  // The value is a REG_DWORD holding -300 in its little-endian two's-complement bytes.
  EXPECT_EQ(0, std::memcmp(&minus300, pan.data.data(), 4));
}

TEST_F(SettingsStoreTest, ValuesThatAreNotFourBytesCountAsMissing) {
  const std::string subkey = MountSettingsKeyName(kTestMount);
  const uint8_t eight[] = {7, 0, 0, 0, 9, 0, 0, 0}, seven[] = {7, 0, 0, 0};
  const char text[] = "abcdefg";
  // Only values of exactly four bytes are read. Longer, shorter, empty and text values all fall
  // back to their defaults.
  WriteRaw(subkey, "zoom", Value(REG_BINARY, eight, 8));       // longer: default 100
  WriteRaw(subkey, "step", Value(REG_BINARY, eight, 2));       // shorter: default 1
  WriteRaw(subkey, "zoom_speed", Value(REG_BINARY, eight, 0)); // empty: default 1
  WriteRaw(subkey, "is_afs_on", Value(REG_SZ, text, sizeof(text)));  // default 1
  // A four-byte value is accepted whatever its registry type, here REG_BINARY 7.
  WriteRaw(subkey, "zoom_step", Value(REG_BINARY, seven, 4));  // four bytes of any type count
  // Bytes 4 to 7 of `eight` are 9, 0, 0, 0, so tilt reads 9.
  WriteRaw(subkey, "tilt", Value(REG_DWORD, eight + 4, 4));
  DeviceSettings settings;
  // Setting -1 first makes sure each expected default was written by the load and was not already
  // there.
  settings.zoom = settings.step = settings.zoomSpeed = settings.autoFocusOn = -1;
  EXPECT_TRUE(LoadDeviceSettings(kTestMount, settings));
  EXPECT_EQ(100, settings.zoom);
  EXPECT_EQ(1, settings.step);
  EXPECT_EQ(1, settings.zoomSpeed);
  EXPECT_EQ(1, settings.autoFocusOn);
  EXPECT_EQ(7, settings.zoomStep);
  EXPECT_EQ(9, settings.tilt);
}

TEST_F(SettingsStoreTest, AnEmptyPathWritesNothing) {
  DeviceSettings settings;
  settings.pan = 55;
  // An empty path gives an empty key name, so saving succeeds without writing anything. In
  // particular, nothing lands in the settings key itself.
  EXPECT_TRUE(SaveDeviceSettings("", settings));
  EXPECT_FALSE(ReadRaw(kSettingsKey, "pan").present) << "wrote into the settings key itself";
  EXPECT_TRUE(LoadDeviceSettings("", settings));
  // Loading for an empty path also touches no key and fills in the defaults, so pan goes from 55
  // back to 0.
  EXPECT_EQ(0, settings.pan);
}

// Any bytes may stand in a map value: whatever was read is saved back as
// whole records, each name terminated and zero-padded, each number kept.
void ExpectSoundMapImage(const std::vector<MapEntry>& loaded, const RawValue& stored) {
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(DWORD(REG_BINARY), stored.type);
  ASSERT_EQ(loaded.size() * kMapEntrySize, stored.data.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    const uint8_t* record = &stored.data[i * kMapEntrySize];
    // strnlen stops at kMapNameSize. A length below it proves the name is terminated inside its
    // own field.
    const size_t length = strnlen(reinterpret_cast<const char*>(record), kMapNameSize);
    // The stored number follows the name field at offset kMapNameSize.
    ASSERT_LT(length, kMapNameSize) << i;
    EXPECT_EQ(0, std::memcmp(record, loaded[i].name, length)) << i;
    for (size_t j = length; j < kMapNameSize; ++j) ASSERT_EQ(0, record[j]) << i << " byte " << j;
    int32_t number;
    std::memcpy(&number, record + kMapNameSize, sizeof number);
    EXPECT_EQ(loaded[i].deviceNumber, number) << i;
  }
}

TEST_F(SettingsStoreTest, RandomMapValuesAreReadAsWholeRecordsAndSavedBackSound) {
  // A fixed seed makes every run write the same bytes, so a failure can be repeated.
  std::mt19937 random(20261212);
  // Sizes around the record size, a few records, and one far larger than
  // any Manager writes; bytes with and without zeros in the names.
  const size_t sizes[] = {1, 263, 264, 265, 527, 528, 1000, 2640, 2641, 1 << 20};
  const struct {
    const char* value;
    bool (*load)(std::vector<MapEntry>&);
    bool (*save)(const std::vector<MapEntry>&);
  } maps[] = {{kDeviceMapValue, LoadDeviceMap, SaveDeviceMap},
              {kClientMapValue, LoadClientMap, SaveClientMap}};
  for (const auto& map : maps) {
    for (size_t size : sizes) {
      for (bool zeros : {false, true}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) {
          b = uint8_t(random());
          // Without zeros, no name has a terminator inside its field, so each one must be cut to
          // 259 characters.
          if (!zeros && b == 0) b = 0x41;
        }
        SCOPED_TRACE(std::string(map.value) + " " + std::to_string(size) +
                     (zeros ? " with zeros" : " without zeros"));
        WriteRaw(kSettingsKey, map.value, Value(REG_BINARY, bytes.data(), bytes.size()));
        std::vector<MapEntry> list;
        // Loading reports true for every size, even 1 or 263 bytes, because a binary value is
        // present. Those sizes give an empty list.
        EXPECT_TRUE(map.load(list));
        ASSERT_EQ(size / kMapEntrySize, list.size());
        for (size_t i = 0; i < list.size(); ++i) {
          // The name as stored, cut to keep its terminator; the number as stored.
          const char* stored = reinterpret_cast<const char*>(&bytes[i * kMapEntrySize]);
          // The expected name is the stored bytes up to the first zero, or up to 259 bytes when
          // there is no zero.
          EXPECT_EQ(std::string(stored, strnlen(stored, kMapNameSize - 1)), list[i].name) << i;
          int32_t number;
          std::memcpy(&number, stored + kMapNameSize, sizeof number);
          EXPECT_EQ(number, list[i].deviceNumber) << i;
        }
        // An empty list is not saved back, since saving an empty map deletes the value and reports
        // false.
        if (list.empty()) continue;
        ASSERT_TRUE(map.save(list));
        ExpectSoundMapImage(list, ReadRaw(kSettingsKey, map.value));
      }
    }
  }
}

// A map damaged so that two paths hold one number and another none at all:
// once the mounts are named, the next save gives each path a number of its own.
TEST_F(SettingsStoreTest, AMapWithSharedOrNegativeNumbersIsSavedWithOneNumberPerPath) {
  const std::vector<MapEntry> damaged = {MakeMapEntry("\\\\?\\hid#a", 3), MakeMapEntry("\\\\?\\hid#b", 3),
                                         MakeMapEntry("\\\\?\\hid#c", -7)};
  std::vector<uint8_t> image = EncodeMap(damaged);
  WriteRaw(kSettingsKey, kDeviceMapValue, Value(REG_BINARY, image.data(), image.size()));
  std::vector<DeviceMapEntry> devmap;
  ASSERT_TRUE(LoadDeviceMap(devmap));
  std::vector<int32_t> numbers;
  // The test expects these results in call order: "B" matches b despite its case and moves off the
  // 3 that a already holds, getting 4; c moves off -7 to 5; a keeps 3.
  for (const char* path : {"\\\\?\\HID#B", "\\\\?\\hid#c", "\\\\?\\hid#a"}) {
    std::string named = path;
    std::string name;
    numbers.push_back(NameDevice(devmap, named, name));
  }
  EXPECT_EQ((std::vector<int32_t>{4, 5, 3}), numbers);
  // The saved list keeps the original order a, b, c with the numbers they were given, which is now
  // one distinct number per path.
  ASSERT_TRUE(SaveDeviceMap(devmap));
  std::vector<DeviceMapEntry> saved;
  ASSERT_TRUE(LoadDeviceMap(saved));
  ASSERT_EQ(3u, saved.size());
  EXPECT_EQ(3, saved[0].deviceNumber);
  EXPECT_EQ(4, saved[1].deviceNumber);
  EXPECT_EQ(5, saved[2].deviceNumber);
}

// Per-mount values of any type, size and content: a mount opened with them
// runs, and closing it writes every value back as a 32-bit value in range.
TEST_F(SettingsStoreTest, PerMountValuesOfAnyContentAreSavedBackInRange) {
  const std::string subkey = MountSettingsKeyName(kTestMount);
  // Each round shifts the extreme each value gets, so over rounds 0 to 3 every field receives
  // every one of the four extremes.
  const int32_t extremes[] = {INT_MIN, -1, INT_MAX, 0x12345678};
  // In round 4, odd-numbered values are this three-byte text, which the store treats as missing.
  const char text[] = "on";  // with its terminator: three bytes
  // Even-numbered values get four binary bytes, which are accepted and read as INT_MAX.
  const uint8_t four[] = {0xFF, 0xFF, 0xFF, 0x7F};
  for (const char* version : {"1.4", "1.7", "1.8"}) {
    for (size_t round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(version) + " round " + std::to_string(round));
      for (size_t i = 0; i < kDeviceSettingValueCount; ++i) {
        const char* name = kDeviceSettingValues[i].name;
        const int32_t v = extremes[(i + round) % 4];
        if (round == 4)
          WriteRaw(subkey, name, i % 2 ? Value(REG_SZ, text, sizeof text) : Value(REG_BINARY, four, 4));
        else
          WriteRaw(subkey, name, Value(REG_DWORD, &v, sizeof v));
      }
      // The mount is shared with its link, so the test can still inspect its firmware after the
      // device is closed.
      auto mount = std::make_shared<VirtualMount>(version);
      testing::FakeClock clock;
      RegistryDeviceSettingsStore store;
      MountDevice device(std::make_unique<VirtualMountLink>(mount), store, clock);
      DeviceRecord identity;
      identity.path = kTestMount;
      identity.version = version;
      // Open reads the per-mount values from the subkey written above.
      ASSERT_TRUE(device.Open(identity));
      // The checks below rely on Close rewriting every value, because round 4 left text values
      // that would otherwise fail the type and size checks.
      device.Close();
      EXPECT_EQ(0, mount->firmware.reportsOutOfStep());
      int32_t saved[kDeviceSettingValueCount];
      for (size_t i = 0; i < kDeviceSettingValueCount; ++i) {
        RawValue value = ReadRaw(subkey, kDeviceSettingValues[i].name);
        ASSERT_TRUE(value.present) << kDeviceSettingValues[i].name;
        EXPECT_EQ(DWORD(REG_DWORD), value.type) << kDeviceSettingValues[i].name;
        ASSERT_EQ(4u, value.data.size()) << kDeviceSettingValues[i].name;
        std::memcpy(&saved[i], value.data.data(), 4);
      }
      // Whatever pan and tilt were loaded, they are saved as 0.
      EXPECT_EQ(0, saved[0]);  // pan: a mount starts at its centre
      EXPECT_EQ(0, saved[1]);  // tilt
      // Each remaining value must land in its own range, however far out of range the loaded value
      // was.
      EXPECT_TRUE(saved[2] >= kLensZoomMin && saved[2] <= kLensZoomMax) << saved[2];
      EXPECT_TRUE(saved[3] >= 0 && saved[3] < kStepIndexCount) << saved[3];
      EXPECT_TRUE(saved[4] >= kZoomStepMin && saved[4] <= kZoomStepMax) << saved[4];
      EXPECT_TRUE(saved[5] >= 0 && saved[5] <= kLancZoomSpeedMax) << saved[5];
      // The last four values are switches, so only 0 and 1 are accepted.
      for (size_t i = 6; i < kDeviceSettingValueCount; ++i)
        EXPECT_TRUE(saved[i] == 0 || saved[i] == 1) << kDeviceSettingValues[i].name << " " << saved[i];
    }
  }
}

}  // namespace
}  // namespace zavtor

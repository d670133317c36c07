// The settings store against the real registry: "path", the two maps and the
// per-mount subkeys. Each test starts without the three values and puts back
// what it found.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "server/settings/device_settings_registry.h"
#include "server/settings/settings_registry.h"
#include "server/settings/settings_store.h"

namespace zavtor {
namespace {

const char kTestMount[] = "\\\\?\\HID#Vid_3125&Pid_0001#Zavtor_Settings_Test#{4D1E55B2-F16F}";

// A value under the settings key as the registry holds it, or absent.
struct RawValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> data;
};

RawValue ReadRaw(const std::string& keyName, const char* name) {
  RawValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, kSettingsKeyAccess, &key) !=
      ERROR_SUCCESS)
    return value;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    value.present = RegQueryValueExA(key, name, nullptr, &value.type,
                                     size ? value.data.data() : nullptr, &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return value;
}

void WriteRaw(const std::string& keyName, const char* name, const RawValue& value) {
  SettingsKey key(keyName);
  ASSERT_NE(nullptr, key.get());
  if (!value.present) {
    RegDeleteValueA(key.get(), name);
    return;
  }
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.get(), name, 0, value.type,
                                          value.data.empty() ? nullptr : value.data.data(),
                                          DWORD(value.data.size())));
}

RawValue Value(DWORD type, const void* bytes, size_t size) {
  RawValue value;
  value.present = true;
  value.type = type;
  value.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  return value;
}

bool KeyExists(const std::string& keyName) {
  HKEY key = nullptr;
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

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kValues) {
      saved_.push_back(ReadRaw(kSettingsKey, name));
      WriteRaw(kSettingsKey, name, RawValue());
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(kTestMount).c_str(), kSettingsKeyView,
                    0);
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) WriteRaw(kSettingsKey, kValues[i], saved_[i]);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, MountSettingsKeyName(kTestMount).c_str(), kSettingsKeyView,
                    0);
  }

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
  ASSERT_EQ(std::strlen(own) + 1, path.data.size());
  EXPECT_STREQ(own, reinterpret_cast<const char*>(path.data.data()));
}

TEST_F(SettingsStoreTest, ThreeEntriesAre792BinaryBytesReadBackInOrder) {
  ASSERT_TRUE(SaveDeviceMap(ThreeEntries()));
  RawValue stored = ReadRaw(kSettingsKey, kDeviceMapValue);
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(DWORD(REG_BINARY), stored.type);
  EXPECT_EQ(EncodeMap(ThreeEntries()), stored.data);
  ASSERT_EQ(792u, stored.data.size());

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
  EXPECT_FALSE(SaveClientMap({}));
  EXPECT_FALSE(ReadRaw(kSettingsKey, kClientMapValue).present);
  std::vector<ClientMapEntry> list = {MakeMapEntry("stale", 9)};
  EXPECT_FALSE(LoadClientMap(list));
  EXPECT_TRUE(list.empty());
}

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
  image.resize(800, 0x7F);  // eight bytes of a fourth record
  WriteRaw(kSettingsKey, kDeviceMapValue, Value(REG_BINARY, image.data(), image.size()));
  std::vector<DeviceMapEntry> list;
  ASSERT_TRUE(LoadDeviceMap(list));
  ASSERT_EQ(3u, list.size());
  EXPECT_STREQ(ThreeEntries()[2].name, list[2].name);
  EXPECT_EQ(4, list[2].deviceNumber);

  WriteRaw(kSettingsKey, kDeviceMapValue, Value(REG_BINARY, image.data(), 100));
  EXPECT_TRUE(LoadDeviceMap(list));
  EXPECT_TRUE(list.empty());
}

TEST_F(SettingsStoreTest, ANeverSeenMountGetsItsSubkeyAndTheDefaults) {
  DeviceSettings settings;
  for (const DeviceSettingValue& value : kDeviceSettingValues) settings.*value.field = 0x5A5A;
  EXPECT_TRUE(LoadDeviceSettings(kTestMount, settings));
  EXPECT_TRUE(KeyExists(MountSettingsKeyName(kTestMount)));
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
  DeviceSettingsStore& store = registry;
  EXPECT_TRUE(store.Save(kTestMount, saved));

  std::string lower = kTestMount;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  DeviceSettings loaded;
  EXPECT_TRUE(store.Load(lower, loaded));
  EXPECT_EQ(0, loaded.autoFocusOn);
  EXPECT_EQ(1, loaded.digitalZoomOn);
  EXPECT_EQ(0, std::memcmp(&saved, &loaded, sizeof(saved)));

  RawValue pan = ReadRaw(MountSettingsKeyName(kTestMount), "pan");
  ASSERT_TRUE(pan.present);
  EXPECT_EQ(DWORD(REG_DWORD), pan.type);
  const int32_t minus300 = -300;
  EXPECT_EQ(0, std::memcmp(&minus300, pan.data.data(), 4));
}

TEST_F(SettingsStoreTest, ValuesThatAreNotFourBytesCountAsMissing) {
  const std::string subkey = MountSettingsKeyName(kTestMount);
  const uint8_t eight[] = {7, 0, 0, 0, 9, 0, 0, 0}, seven[] = {7, 0, 0, 0};
  const char text[] = "abcdefg";
  WriteRaw(subkey, "zoom", Value(REG_BINARY, eight, 8));       // longer: default 100
  WriteRaw(subkey, "step", Value(REG_BINARY, eight, 2));       // shorter: default 1
  WriteRaw(subkey, "zoom_speed", Value(REG_BINARY, eight, 0)); // empty: default 1
  WriteRaw(subkey, "is_afs_on", Value(REG_SZ, text, sizeof(text)));  // default 1
  WriteRaw(subkey, "zoom_step", Value(REG_BINARY, seven, 4));  // four bytes of any type count
  WriteRaw(subkey, "tilt", Value(REG_DWORD, eight + 4, 4));
  DeviceSettings settings;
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
  EXPECT_TRUE(SaveDeviceSettings("", settings));
  EXPECT_FALSE(ReadRaw(kSettingsKey, "pan").present) << "wrote into the settings key itself";
  EXPECT_TRUE(LoadDeviceSettings("", settings));
  EXPECT_EQ(0, settings.pan);
}

}  // namespace
}  // namespace zavtor

// A hostile process beside the Manager and two good clients that move two
// mounts: it sends the Manager's window and the device windows random
// frames of every kind and size with forged and stale tokens, posts them
// random private and registered messages, and writes garbage into the
// mailbox and the device list block. The Manager and the good clients must
// carry on, lose no setting, and be consistent again once it stops.
//
// The hostile run is seeded; the seed is printed, and ZAVTOR_HOSTILE_SEED
// replays a run.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/frame_window.h"
#include "common/frames.h"
#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/device/mount_list_changes.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "tests/support/settings_view.h"
#include "tests/system/system_fixture.h"

namespace zavtor::testing {
namespace {

constexpr uint32_t kDefaultSeed = 20261213;
constexpr DWORD kHostileMs = 25000;
constexpr UINT kSendTimeoutMs = 200;
// Reports a mount takes from its client's moves during the attack, at the
// least: a few moves a second get through (each is three reports or more).
constexpr int kMinimumReports = 3 * 2 * int(kHostileMs / 1000);

// Top-level windows of one class.
struct ClassWindows {
  const char* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* collecting = reinterpret_cast<ClassWindows*>(param);
  char name[128] = {};
  if (GetClassNameA(window, name, sizeof name) && std::strcmp(name, collecting->className) == 0)
    collecting->found.push_back(window);
  return TRUE;
}

std::vector<HWND> WindowsOfClass(const char* className) {
  ClassWindows collecting = {className, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collecting));
  return collecting.found;
}

// A named block mapped for writing, as any program can map it.
struct RawBlock {
  HANDLE mapping = nullptr;
  uint8_t* view = nullptr;
  size_t size = 0;
  RawBlock(const char* name, size_t bytes) : size(bytes) {
    mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping) view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes));
  }
  ~RawBlock() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
  }
};

class Hostile {
 public:
  explicit Hostile(uint32_t seed) : random_(seed) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "zavtor_hostile_test_window";
    RegisterClassA(&windowClass);
    own_ = CreateWindowA(windowClass.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
    // A window that has gone: its tokens are stale.
    HWND gone = CreateWindowA(windowClass.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    dead_ = WindowKey(gone);
    DestroyWindow(gone);
    BuildFrameKeyTable(keys_, FramePartyKind::kClient);
    registered_ = {RegisterWindowMessageA("TaskbarCreated"),
                   RegisterWindowMessageA(kVirtualMountsChangedMessage)};
  }

  // One action a round until `ms` have passed; the number of actions.
  int Run(DWORD ms) {
    RefreshTargets();
    const DWORD start = GetTickCount();
    int actions = 0;
    while (GetTickCount() - start < ms) {
      if (actions % 200 == 0) RefreshTargets();
      switch (Pick(10)) {
        case 0: case 1: case 2: case 3: SendFrame(); break;
        case 4: case 5: case 6: PostPrivate(); break;
        case 7: case 8: SpoilMailbox(); break;
        default: SpoilDeviceList(); break;
      }
      ++actions;
      PumpOwnMessages();
      if (actions % 8 == 0) Sleep(1);
    }
    return actions;
  }

 private:
  uint32_t Pick(uint32_t below) { return uint32_t(random_() % below); }
  uint32_t Any() { return uint32_t(random_()); }

  void RefreshTargets() {
    targets_.clear();
    if (HWND manager = FindWindowA(kServerWindowClass, nullptr)) targets_.push_back(manager);
    for (HWND device : WindowsOfClass(kDeviceWindowClass)) targets_.push_back(device);
    clients_ = WindowsOfClass(kClientWindowClass);
  }
  HWND Target() { return targets_.empty() ? nullptr : targets_[Pick(uint32_t(targets_.size()))]; }
  uint32_t SomeWindowKey() {
    switch (Pick(5)) {
      case 0: return WindowKey(own_);
      case 1: return dead_;
      case 2: return clients_.empty() ? 0 : WindowKey(clients_[Pick(uint32_t(clients_.size()))]);
      case 3: return targets_.empty() ? 0 : WindowKey(Target());
      default: return Any();
    }
  }

  uint32_t FrameKind() {
    static const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFFFFFFu};
    const uint32_t pick = Pick(sizeof kinds / sizeof kinds[0] + 1);
    return pick < sizeof kinds / sizeof kinds[0] ? kinds[pick] : Any();
  }
  size_t FrameSize(uint32_t kind) {
    const size_t exact = FrameSizeOfKind(kind);
    const size_t sizes[] = {0, 1, 4, kFrameHeaderSize - 1, kFrameHeaderSize,
                            exact, exact + 1, exact ? exact - 1 : 2, kFrameMaxSize,
                            kFrameMaxSize + 1, 8192, size_t(Pick(4096))};
    return sizes[Pick(sizeof sizes / sizeof sizes[0])];
  }

  // A frame of any kind and size, with a token that is random, made for
  // another window than the one named as sender, made for a window that is
  // gone, or genuine for this process's own window, which is no client.
  void SendFrame() {
    HWND target = Target();
    if (!target) return;
    const uint32_t kind = FrameKind();
    const size_t size = FrameSize(kind);
    std::vector<uint8_t> data(size + 1);
    for (uint8_t& byte : data) byte = uint8_t(Any());
    uint32_t sender = SomeWindowKey();
    if (size >= kFrameHeaderSize) {
      FrameHeader header;
      std::memcpy(&header, data.data(), sizeof header);
      header.kind = Pick(8) ? kind : Any();
      int32_t slot = int32_t(Pick(kFrameKeyTableSize));
      switch (Pick(4)) {
        case 0:  // random token
          break;
        case 1: {  // the token of another window
          ComputeFrameToken(SomeWindowKey(), keys_.entries[slot], header.token);
          break;
        }
        case 2:  // stale: a window that has gone
          sender = dead_;
          ComputeFrameToken(sender, keys_.entries[slot], header.token);
          break;
        default:  // genuine, from a window that is no client
          sender = WindowKey(own_);
          ComputeFrameToken(sender, keys_.entries[slot], header.token);
          break;
      }
      if (Pick(6) == 0) slot = int32_t(Any());  // out of the table: clamped
      header.slot = slot;
      if (kind == kFrameRegister && size >= kFrameHeaderSize + sizeof(RegisterPayload) &&
          Pick(2)) {
        // A registration that looks real, names and all.
        RegisterPayload payload = {};
        payload.requestedDevice = int32_t(Pick(6)) - 3;
        std::snprintf(payload.processId, sizeof payload.processId, "%u", unsigned(Any() % 5000));
        std::snprintf(payload.threadId, sizeof payload.threadId, "%u", unsigned(Any() % 5000));
        std::snprintf(payload.appName, sizeof payload.appName, "%s",
                      Pick(2) ? "alpha" : "beta");
        std::memcpy(data.data() + kFramePayloadOffset, &payload, sizeof payload);
      }
      std::memcpy(data.data(), &header, sizeof header);
    }
    COPYDATASTRUCT copy = {};
    copy.dwData = Pick(10) ? kind : Any();
    copy.cbData = DWORD(size);
    copy.lpData = size ? data.data() : nullptr;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(target, WM_COPYDATA, WPARAM(uintptr_t(sender)),
                        reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
  }

  // A private message: mostly the ones the Manager and its workers use.
  void PostPrivate() {
    HWND target = Target();
    if (!target) return;
    UINT message = 0;
    switch (Pick(4)) {
      case 0: message = WM_USER + Pick(0x7FFF - WM_USER + 1); break;
      case 1: message = registered_[Pick(uint32_t(registered_.size()))]; break;
      default: message = WM_USER + 0x100 + Pick(12); break;
    }
    const WPARAM wParam = Pick(3) ? WPARAM(Pick(8)) : WPARAM(uintptr_t(SomeWindowKey()));
    LPARAM lParam = 0;
    switch (Pick(4)) {
      case 0: lParam = LPARAM(Pick(0x210)); break;  // small numbers, mouse messages among them
      case 1: lParam = LPARAM(uintptr_t(SomeWindowKey())); break;
      case 2: lParam = LPARAM(uintptr_t(Any())); break;
      default: lParam = LPARAM(uintptr_t(Any()) << 4); break;  // pointer-like
    }
    PostMessageA(target, message, wParam, lParam);
  }

  // Bytes anywhere in the table, its count, or the keys of entries in use;
  // now and then under the table's lock, mostly not.
  void SpoilMailbox() {
    RawBlock table(kMailboxBlockName, kMailboxUsedSize);
    if (!table.view) return;
    HANDLE lock = Pick(4) == 0 ? OpenMutexA(SYNCHRONIZE, FALSE, kMailboxMutexName) : nullptr;
    const bool held = lock && WaitForSingleObject(lock, 100) == WAIT_OBJECT_0;
    int32_t count = 0;
    std::memcpy(&count, table.view, sizeof count);
    switch (Pick(4)) {
      case 0: {
        const int32_t counts[] = {0, -1, 1, kMailboxMaxEntries, kMailboxMaxEntries + 1,
                                  int32_t(Any())};
        const int32_t value = counts[Pick(sizeof counts / sizeof counts[0])];
        std::memcpy(table.view, &value, sizeof value);
        break;
      }
      case 1: {
        const int used = count > 0 && count <= kMailboxMaxEntries ? count : 1;
        const uint32_t key = Any();
        std::memcpy(table.view + kMailboxEntriesOffset + size_t(Pick(uint32_t(used))) * kMailboxEntrySize,
                    &key, sizeof key);
        break;
      }
      default: {
        const size_t at = Pick(uint32_t(kMailboxUsedSize));
        const size_t length = std::min<size_t>(1 + Pick(64), kMailboxUsedSize - at);
        for (size_t i = 0; i < length; ++i) table.view[at + i] = uint8_t(Any());
        break;
      }
    }
    if (held) ReleaseMutex(lock);
    if (lock) CloseHandle(lock);
  }

  void SpoilDeviceList() {
    RawBlock list(kDeviceListBlockName, kDeviceListBlockSize);
    if (!list.view) return;
    if (Pick(8) == 0) {
      for (size_t i = 0; i < list.size; ++i) list.view[i] = uint8_t(Any());
      return;
    }
    const size_t at = Pick(uint32_t(kDeviceListBlockSize));
    const size_t length = std::min<size_t>(1 + Pick(32), kDeviceListBlockSize - at);
    for (size_t i = 0; i < length; ++i) list.view[at + i] = uint8_t(Any());
  }

  void PumpOwnMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  std::mt19937 random_;
  HWND own_ = nullptr;
  uint32_t dead_ = 0;
  FrameKeyTable keys_ = {};
  std::vector<UINT> registered_;
  std::vector<HWND> targets_;
  std::vector<HWND> clients_;
};

// hostile SEED MS: attacks for MS milliseconds; prints how many actions.
ZAVTOR_CHILD_MODE(hostile) {
  if (argc < 2) return 2;
  Hostile hostile(uint32_t(std::strtoul(argv[0], nullptr, 10)));
  const int actions = hostile.Run(DWORD(std::strtoul(argv[1], nullptr, 10)));
  std::printf("hostile: %d actions\n", actions);
  return 0;
}

uint32_t Seed() {
  const char* text = std::getenv("ZAVTOR_HOSTILE_SEED");
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// The status text without the position, which the clients change.
std::string StatusWithoutPosition(uint32_t deviceWindow) {
  uint8_t reply[kMailboxAreaSize] = {};
  if (!MailboxTable::readReply(deviceWindow, reply)) return "<no entry>";
  reply[kMailboxAreaSize - 1] = 0;
  std::string kept;
  std::string text = reinterpret_cast<const char*>(reply);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    if (item.rfind("x=", 0) != 0 && item.rfind("y=", 0) != 0) kept += item + "&";
    start = end + 1;
  }
  return kept;
}

std::string MailboxKeysText() {
  uint32_t keys[kMailboxMaxEntries];
  const int count = MailboxTable::keys(keys);
  std::string text;
  char key[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, " %x", unsigned(keys[i]));
    text += key;
  }
  return text;
}

uint32_t WorkerOf(int32_t number) {
  for (const DeviceListEntry& entry : DeviceList())
    if (entry.deviceNumber == number) return entry.deviceWindow;
  return 0;
}

// The per-mount values a test stores before the Manager reads them.
const DeviceSettings kStored = [] {
  DeviceSettings settings;
  settings.step = 4;
  settings.ledOn = 0;
  settings.bufferingOn = 1;
  settings.zoomSpeed = 3;
  return settings;
}();

void StoreSettings(const PluggedMount& mount, const DeviceSettings& settings) {
  const std::string key = MountSettingsKeyName(mount.path);
  for (const DeviceSettingValue& value : kDeviceSettingValues) {
    const DWORD number = DWORD(settings.*value.field);
    SetSettingsValue(key.c_str(), value.name, REG_DWORD, &number, sizeof number);
  }
}

DeviceSettings StoredSettings(const PluggedMount& mount) {
  DeviceSettings settings;
  const std::string key = MountSettingsKeyName(mount.path);
  for (const DeviceSettingValue& value : kDeviceSettingValues) {
    DWORD number = 0, size = sizeof number;
    if (GetSettingsValue(key.c_str(), value.name, RRF_RT_REG_DWORD, &number, &size) == ERROR_SUCCESS)
      settings.*value.field = int32_t(number);
  }
  return settings;
}

using HostileTest = SystemTest;

TEST_F(HostileTest, TheManagerAndGoodClientsCarryOnAndAreConsistentAfterwards) {
  const uint32_t seed = Seed();
  std::printf("hostile seed %u (ZAVTOR_HOSTILE_SEED replays it)\n", unsigned(seed));
  RecordProperty("hostile_seed", int(seed));
  const PluggedMount one = Plug("1.4", 0);
  const PluggedMount two = Plug("1.8", 1);
  ASSERT_GE(two.number, 0);
  StoreSettings(one, kStored);
  StoreSettings(two, kStored);
  ASSERT_TRUE(SetMap(kClientMapValue, {MakeMapEntry("alpha", 0), MakeMapEntry("beta", 1)}));
  const std::vector<MapEntry> devmap = SavedMap(kDeviceMapValue);
  ManagerRun manager;
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([] { return Served(0) && Served(1); }, kServedMs));
  MovingClient alpha("alpha");
  MovingClient beta("beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Moving(one));
  ASSERT_TRUE(Moving(two));
  ASSERT_TRUE(MailboxTable::open());

  const std::vector<DeviceListEntry> listBefore = DeviceList();
  const std::string statusOne = StatusWithoutPosition(WorkerOf(0));
  const std::string statusTwo = StatusWithoutPosition(WorkerOf(1));
  const int32_t entries = MailboxEntryCount();
  const int rows = DeviceRowCount(manager.id());
  ASSERT_EQ(rows, 4);

  const int receivedOne = Received(one);
  const int receivedTwo = Received(two);
  ChildProcess hostile;
  ASSERT_TRUE(hostile.Start("hostile", std::to_string(seed) + " " + std::to_string(kHostileMs)));
  EXPECT_EQ(hostile.Wait(kHostileMs + 30000), 0);
  ASSERT_TRUE(manager.Running()) << "the Manager died; seed " << seed;
  // The good clients went on moving their mounts meanwhile.
  EXPECT_GT(Received(one), receivedOne + kMinimumReports) << "seed " << seed;
  EXPECT_GT(Received(two), receivedTwo + kMinimumReports) << "seed " << seed;

  // Consistent again: the lists, the entries and the clients' work.
  EXPECT_TRUE(Moving(one, kTickMs + kTickSlackMs + 5000)) << "seed " << seed;
  EXPECT_TRUE(Moving(two, kTickMs + kTickSlackMs + 5000)) << "seed " << seed;
  EXPECT_TRUE(Eventually([&] {
    const std::vector<DeviceListEntry> list = DeviceList();
    return list.size() == listBefore.size() &&
           std::memcmp(list.data(), listBefore.data(), list.size() * sizeof list[0]) == 0;
  }, kTickMs + kTickSlackMs)) << "the device list block stays spoilt; seed " << seed;
  EXPECT_TRUE(Eventually([&] { return MailboxEntryCount() == entries; }, kTickMs + kTickSlackMs))
      << MailboxEntryCount() << " entries:" << MailboxKeysText() << "; " << entries
      << " before; seed " << seed;
  EXPECT_EQ(StatusWithoutPosition(WorkerOf(0)), statusOne);
  EXPECT_EQ(StatusWithoutPosition(WorkerOf(1)), statusTwo);
  EXPECT_EQ(ClientStatus(manager.id(), "alpha"), "Current Device : Plug_0");
  EXPECT_EQ(ClientStatus(manager.id(), "beta"), "Current Device : Plug_1");
  EXPECT_EQ(DeviceRowCount(manager.id()), rows);
  MailboxTable::close();

  // No setting lost: the maps and every mount's values as they were.
  EXPECT_EQ(alpha.Quit(), 0);
  EXPECT_EQ(beta.Quit(), 0);
  EXPECT_EQ(manager.Close(), 0);
  const std::vector<MapEntry> climap = SavedMap(kClientMapValue);
  ASSERT_EQ(climap.size(), 2u);
  EXPECT_STREQ(climap[0].name, "alpha");
  EXPECT_EQ(climap[0].deviceNumber, 0);
  EXPECT_STREQ(climap[1].name, "beta");
  EXPECT_EQ(climap[1].deviceNumber, 1);
  const std::vector<MapEntry> devmapAfter = SavedMap(kDeviceMapValue);
  ASSERT_EQ(devmapAfter.size(), devmap.size());
  for (size_t i = 0; i < devmap.size(); ++i) {
    EXPECT_STREQ(devmapAfter[i].name, devmap[i].name);
    EXPECT_EQ(devmapAfter[i].deviceNumber, devmap[i].deviceNumber);
  }
  for (const PluggedMount* mount : {&one, &two}) {
    DeviceSettings stored = StoredSettings(*mount);
    stored.pan = kStored.pan;  // the clients move it
    stored.tilt = kStored.tilt;
    EXPECT_EQ(std::memcmp(&stored, &kStored, sizeof stored), 0) << mount->path;
  }
}

}  // namespace
}  // namespace zavtor::testing

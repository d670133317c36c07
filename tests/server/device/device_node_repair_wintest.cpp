// The repairer against device nodes of the HID setup class and registry keys
// that the test creates: which node is restarted, which never is, and how a
// repair ends without the configuration manager, for a virtual mount, and when
// it hangs and its thread is ended.
#include <gtest/gtest.h>
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "server/device/device_node_repair.h"

namespace zavtor {
namespace {

const GUID kHidSetupClass = {0x745a17a0, 0x74d3, 0x11d0,
                             {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};
const char kHidClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

// Names unique to this run, so that the 64-bit and 32-bit runs and a test
// that died half way never meet each other's nodes.
std::string RunTag() {
  static unsigned counter = 0;
  char tag[40];
  snprintf(tag, sizeof(tag), "%lu_%u", GetCurrentProcessId(), ++counter);
  return tag;
}

bool SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

// A key under HKEY_LOCAL_MACHINE with one string value, deleted again with
// the keys it had to create.
class MachineKey {
 public:
  MachineKey(const std::string& parent, const std::string& leaf, const char* value,
             const std::string& text)
      : parent_(parent), full_(parent + "\\" + leaf) {
    HKEY key = nullptr;
    ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, full_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (ok_) {
      ok_ = SetText(key, value, text);
      RegCloseKey(key);
    }
  }
  ~MachineKey() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, full_.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, parent_.c_str());  // only when empty
  }
  bool ok() const { return ok_; }

 private:
  std::string parent_, full_;
  bool ok_ = false;
};

// A device node of the HID setup class, as the system would list a USB node
// of a mount, with its USB Enum key carrying a parent-id prefix.
struct NodeProperties {
  std::string description = "USB Human Interface Device";
  std::string location = "Zavtor";
  std::string symbolicName;  // empty: made from vidPid and instance
  std::string parentIdPrefix;
  // The made name has a single "#": "\??\USB#vidPid\instance". Read from
  // that "#" to its end it would still name the Enum key.
  bool singleHash = false;
};

class FakeNode {
 public:
  explicit FakeNode(NodeProperties wanted) {
    std::string tag = RunTag();
    instanceId_ = "ROOT\\HIDCLASS\\ZTEST" + tag;
    vidPid_ = "Vid_3125&Pid_T" + tag;
    std::string instance = "5&node" + tag;
    if (wanted.singleHash)
      wanted.symbolicName = "\\??\\USB#" + vidPid_ + "\\" + instance;
    else if (wanted.symbolicName.empty())
      wanted.symbolicName = "\\??\\USB#" + vidPid_ + "#" + instance + "#{a5dcbf10-6530-11d2}";
    devices_ = SetupDiCreateDeviceInfoList(&kHidSetupClass, nullptr);
    device_.cbSize = sizeof(device_);
    ok_ = devices_ != INVALID_HANDLE_VALUE &&
          SetupDiCreateDeviceInfoA(devices_, instanceId_.c_str(), &kHidSetupClass, nullptr,
                                   nullptr, 0, &device_) &&
          SetupDiRegisterDeviceInfo(devices_, &device_, 0, nullptr, nullptr, nullptr);
    registered_ = ok_;
    ok_ = ok_ && SetProperty(SPDRP_DEVICEDESC, wanted.description) &&
          SetProperty(SPDRP_LOCATION_INFORMATION, wanted.location) &&
          SetSymbolicName(wanted.symbolicName);
    if (ok_ && !wanted.parentIdPrefix.empty()) {
      enumKey_.reset(new MachineKey("SYSTEM\\CurrentControlSet\\Enum\\USB\\" + vidPid_, instance,
                                    "ParentIdPrefix", wanted.parentIdPrefix));
      ok_ = enumKey_->ok();
    }
  }
  ~FakeNode() {
    if (registered_) SetupDiRemoveDevice(devices_, &device_);
    if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
  }
  bool ok() const { return ok_; }
  const std::string& instanceId() const { return instanceId_; }

 private:
  bool SetProperty(DWORD property, const std::string& text) {
    return SetupDiSetDeviceRegistryPropertyA(devices_, &device_, property,
                                             reinterpret_cast<const BYTE*>(text.c_str()),
                                             DWORD(text.size() + 1));
  }
  bool SetSymbolicName(const std::string& name) {
    HKEY key = SetupDiCreateDevRegKeyA(devices_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                       nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return false;
    bool set = SetText(key, "SymbolicName", name);
    RegCloseKey(key);
    return set;
  }

  HDEVINFO devices_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_ = {};
  std::string instanceId_, vidPid_;
  std::unique_ptr<MachineKey> enumKey_;
  bool ok_ = false, registered_ = false;
};

// The nodes a repair asked the class installer to restart.
struct Restarts {
  std::vector<std::string> ids;
  static void Record(void* context, const char* instanceId) {
    static_cast<Restarts*>(context)->ids.push_back(instanceId);
  }
  RepairEnvironment Environment() {
    RepairEnvironment environment;
    environment.beforeRestart = Record;
    environment.context = this;
    return environment;
  }
};

std::string TargetPath(const std::string& prefix) {
  return "\\\\?\\hid#vid_3125&pid_0001#" + prefix + "&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

std::string UniquePrefix() { return "7&" + RunTag() + "&0"; }

TEST(DeviceNodeRepair, LocationSearchRestartsOnlyTheMountsParent) {
  struct Case {
    const char* what;
    const char* location;
    bool prefixInTarget;
    bool restarted;
  } cases[] = {
      {"the mount's own location", "Zavtor", true, true},
      {"another vendor's USB node holding the prefix", "USB Device", true, true},
      {"another vendor's USB node, other prefix", "USB Device", false, false},
      {"the mount's location, other prefix", "Zavtor", false, false},
      {"a hub port", "Port_#0001.Hub_#0002", true, false},
  };
  for (const Case& c : cases) {
    std::string prefix = UniquePrefix();
    NodeProperties wanted;
    wanted.location = c.location;
    wanted.parentIdPrefix = c.prefixInTarget ? prefix : UniquePrefix();
    FakeNode node(wanted);
    ASSERT_TRUE(node.ok()) << c.what;
    Restarts restarts;
    EXPECT_EQ(RepairDeviceNode(TargetPath(prefix).c_str(), restarts.Environment()), c.restarted)
        << c.what;
    EXPECT_EQ(restarts.ids, c.restarted ? std::vector<std::string>{node.instanceId()}
                                        : std::vector<std::string>{})
        << c.what;
    // The system's own environment finds the same node.
    EXPECT_EQ(RepairDeviceNode(TargetPath(prefix).c_str()), c.restarted) << c.what;
    // A search that finds nothing still ran to its end.
    DeviceNodeRepairer repairer;
    ASSERT_TRUE(repairer.Init(TargetPath(prefix).c_str())) << c.what;
    EXPECT_TRUE(repairer.Restart()) << c.what;
    EXPECT_EQ(repairer.restartedNode(), c.restarted) << c.what;
  }
}

TEST(DeviceNodeRepair, NodesThatMustNotBeRestarted) {
  std::string prefix = UniquePrefix();
  std::string target = TargetPath(prefix);
  struct Case {
    const char* what;
    NodeProperties wanted;
  } cases[] = {
      {"a symbolic name with a single #",
       {"USB Human Interface Device", "Zavtor", "", prefix, true}},
      {"another description", {"HID-compliant mouse", "Zavtor", "", prefix}},
  };
  for (const Case& c : cases) {
    FakeNode node(c.wanted);
    ASSERT_TRUE(node.ok()) << c.what;
    Restarts restarts;
    EXPECT_FALSE(RepairDeviceNode(target.c_str(), restarts.Environment())) << c.what;
    EXPECT_TRUE(restarts.ids.empty()) << c.what;
  }
}

// "NoDisplayClass" on the HID setup class, of a given type, for one test.
class HiddenHidClass {
 public:
  explicit HiddenHidClass(DWORD type) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHidClassKey, 0, KEY_ALL_ACCESS, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
    const BYTE data[4] = {};
    ok_ = key_ && RegSetValueExA(key_, "NoDisplayClass", 0, type, data,
                                 type == REG_SZ ? 1 : 4) == ERROR_SUCCESS;
  }
  ~HiddenHidClass() {
    if (!key_) return;
    RegDeleteValueA(key_, "NoDisplayClass");
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
};

TEST(DeviceNodeRepair, AHiddenClassIsNeverRestarted) {
  std::string prefix = UniquePrefix();
  NodeProperties wanted;
  wanted.parentIdPrefix = prefix;
  FakeNode node(wanted);
  ASSERT_TRUE(node.ok());
  for (DWORD type : {DWORD(REG_SZ), DWORD(REG_DWORD)}) {
    HiddenHidClass hidden(type);
    ASSERT_TRUE(hidden.ok());
    Restarts restarts;
    EXPECT_FALSE(RepairDeviceNode(TargetPath(prefix).c_str(), restarts.Environment()));
    EXPECT_TRUE(restarts.ids.empty()) << type;
  }
  // The same node with the class shown again is the mount's parent.
  Restarts restarts;
  EXPECT_TRUE(RepairDeviceNode(TargetPath(prefix).c_str(), restarts.Environment()));
  EXPECT_EQ(restarts.ids, std::vector<std::string>{node.instanceId()});
}

TEST(DeviceNodeRepair, EndsAtOnceWithoutTheConfigurationManager) {
  std::string prefix = UniquePrefix();
  NodeProperties wanted;
  wanted.parentIdPrefix = prefix;
  FakeNode node(wanted);
  ASSERT_TRUE(node.ok());
  struct Case {
    const char* library;
    const char* function;
  } cases[] = {{"zavtor_no_such_cfgmgr.dll", "CM_Get_DevNode_Status"},
               {"CfgMgr32.dll", "CM_No_Such_Function"}};
  for (const Case& c : cases) {
    Restarts restarts;
    RepairEnvironment environment = restarts.Environment();
    environment.libraryName = c.library;
    environment.statusFunctionName = c.function;
    DWORD start = GetTickCount();
    EXPECT_FALSE(RepairDeviceNode(TargetPath(prefix).c_str(), environment)) << c.library;
    EXPECT_LT(GetTickCount() - start, 3000u) << c.library;
    EXPECT_TRUE(restarts.ids.empty()) << c.library;

    DeviceNodeRepairer repairer(environment);
    EXPECT_FALSE(repairer.Init(TargetPath(prefix).c_str())) << c.library;
    EXPECT_FALSE(repairer.Restart()) << c.library;
  }
}

TEST(DeviceNodeRepair, AVirtualMountEndsAtOnceWithNothingRestarted) {
  // This node's prefix is part of every virtual mount's pipe name, so only
  // leaving pipes alone keeps it from being restarted.
  NodeProperties wanted;
  wanted.parentIdPrefix = "zavtor_virtual_mount";
  FakeNode node(wanted);
  ASSERT_TRUE(node.ok());
  const char* paths[] = {"\\\\.\\pipe\\zavtor_virtual_mount_{b2429f08-50e6-44c5}_0",
                         "\\\\.\\PIPE\\zavtor_virtual_mount_{b2429f08-50e6-44c5}_1"};
  for (const char* path : paths) {
    Restarts restarts;
    EXPECT_FALSE(RepairDeviceNode(path, restarts.Environment())) << path;
    EXPECT_TRUE(restarts.ids.empty()) << path;
  }
  // The same prefix in a device path is found, so the node itself is usable.
  Restarts restarts;
  EXPECT_TRUE(RepairDeviceNode("\\\\?\\hid#zavtor_virtual_mount#1", restarts.Environment()));
  EXPECT_EQ(restarts.ids, std::vector<std::string>{node.instanceId()});
}

TEST(DeviceNodeRepair, PathsThatDoNotFitAreRefused) {
  Restarts restarts;
  std::string longPath(MAX_PATH, 'a');
  EXPECT_FALSE(RepairDeviceNode(longPath.c_str(), restarts.Environment()));
  EXPECT_FALSE(RepairDeviceNode("", restarts.Environment()));
  EXPECT_FALSE(RepairDeviceNode(nullptr, restarts.Environment()));
  DeviceNodeRepairer repairer(restarts.Environment());
  EXPECT_FALSE(repairer.Init(longPath.c_str()));
  EXPECT_FALSE(repairer.Restart());
  EXPECT_TRUE(restarts.ids.empty());
}

TEST(DeviceNodeRepair, RegistrySearchFindsTheNodeThroughTheDeviceClassEntry) {
  std::string tag = RunTag();
  std::string usbInstance = "VID_3125&PID_T" + tag + "\\MI_00";
  std::string targetName = "USB#VID_3125&PID_T" + tag + "#0001";
  std::string target = "\\\\.\\00000000000000" + tag + "#{4d1e55b2-f16f-11cf}";
  std::string entry = target;
  for (char& c : entry)
    if (c == '\\') c = '#';
  MachineKey classEntry("System\\CurrentControlSet\\Control\\DeviceClasses\\{4d1e55b2-f16f-11cf}",
                        entry, "DeviceInstance", "HID\\ROOT&VID_3125&PID_T" + tag + "&MI_00");
  MachineKey usbEntry("Enum\\USB\\VID_3125&PID_T" + tag, "MI_00", "SymbolicName", targetName);
  ASSERT_TRUE(classEntry.ok() && usbEntry.ok());

  NodeProperties other, mount;
  other.location = mount.location = "";  // the registry search does not look at it
  other.symbolicName = "\\??\\USB#VID_3125&PID_0002#0001#{a5dcbf10}";
  mount.symbolicName = "\\??\\" + targetName + "#{a5dcbf10}";
  FakeNode otherNode(other), mountNode(mount);
  ASSERT_TRUE(otherNode.ok() && mountNode.ok());

  Restarts restarts;
  RepairEnvironment environment = restarts.Environment();
  environment.platformId = VER_PLATFORM_WIN32_WINDOWS;
  EXPECT_TRUE(RepairDeviceNode(target.c_str(), environment));
  EXPECT_EQ(restarts.ids, std::vector<std::string>{mountNode.instanceId()});

  // Another mount has no class entry: no symbolic name, so the search fails.
  Restarts none;
  environment = none.Environment();
  environment.platformId = VER_PLATFORM_WIN32_WINDOWS;
  const char* unknown = "\\\\.\\0000000000000099#{4d1e55b2-f16f-11cf}";
  EXPECT_FALSE(RepairDeviceNode(unknown, environment));
  DeviceNodeRepairer repairer(environment);
  ASSERT_TRUE(repairer.Init(unknown));
  EXPECT_FALSE(repairer.Restart());
  EXPECT_FALSE(repairer.restartedNode());
  EXPECT_TRUE(none.ids.empty());
}

// A class installer that hangs while holding a lock the rest of the process
// needs, until the test lets it go.
struct HangingInstaller {
  CRITICAL_SECTION lock;
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE left = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  HangingInstaller() { InitializeCriticalSection(&lock); }
  ~HangingInstaller() {
    // The repair's own thread is never ended: wait for it to let go.
    SetEvent(release);
    WaitForSingleObject(left, 10000);
    CloseHandle(entered);
    CloseHandle(release);
    CloseHandle(left);
    DeleteCriticalSection(&lock);
  }
  static void Hang(void* context, const char*) {
    HangingInstaller* self = static_cast<HangingInstaller*>(context);
    EnterCriticalSection(&self->lock);
    SetEvent(self->entered);
    WaitForSingleObject(self->release, 30000);
    LeaveCriticalSection(&self->lock);
    SetEvent(self->left);
  }
};

struct RepairCall {
  std::string path;
  RepairEnvironment environment;
};

DWORD WINAPI RepairThread(void* argument) {
  RepairCall* call = static_cast<RepairCall*>(argument);
  return RepairDeviceNode(call->path.c_str(), call->environment) ? 1 : 0;
}

// Whether the lock can be taken within `ms`.
bool CanTake(CRITICAL_SECTION& lock, DWORD ms) {
  DWORD start = GetTickCount();
  do {
    if (TryEnterCriticalSection(&lock)) {
      LeaveCriticalSection(&lock);
      return true;
    }
    Sleep(20);
  } while (GetTickCount() - start < ms);
  return false;
}

TEST(DeviceNodeRepair, AHangingRepairEndedForciblyLeavesNoLockHeld) {
  std::string prefix = UniquePrefix();
  NodeProperties wanted;
  wanted.parentIdPrefix = prefix;
  FakeNode node(wanted);
  ASSERT_TRUE(node.ok());

  HangingInstaller installer;
  RepairCall call{TargetPath(prefix), RepairEnvironment()};
  call.environment.beforeRestart = HangingInstaller::Hang;
  call.environment.context = &installer;
  HANDLE thread = CreateThread(nullptr, 0, RepairThread, &call, 0, nullptr);
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(installer.entered, 10000), WAIT_OBJECT_0);
  // The repair hangs: its thread is still running after a grace, as the
  // Manager finds it, and is ended.
  EXPECT_EQ(WaitForSingleObject(thread, 1000), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateThread(thread, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);

  // While the installer hangs, its lock is rightly held; once it finishes,
  // the lock comes free although the thread that started it was ended.
  EXPECT_FALSE(CanTake(installer.lock, 100));
  SetEvent(installer.release);
  EXPECT_TRUE(CanTake(installer.lock, 5000));
  EXPECT_EQ(WaitForSingleObject(installer.left, 5000), WAIT_OBJECT_0);

  // Later repairs still work.
  Restarts restarts;
  EXPECT_TRUE(RepairDeviceNode(TargetPath(prefix).c_str(), restarts.Environment()));
  EXPECT_EQ(restarts.ids, std::vector<std::string>{node.instanceId()});
}

}  // namespace
}  // namespace zavtor

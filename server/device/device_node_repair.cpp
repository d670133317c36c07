#include "server/device/device_node_repair.h"

#include <cstring>
#include <new>
#include <string>

#include "server/device/device_node_repair_rules.h"

namespace zavtor {

namespace {

// The system's setup class of HID devices, {745A17A0-74D3-11D0-B6FE-00A0C90F57DA}
// (not the HID interface class that discovery lists).
const GUID kHidSetupClass = {0x745a17a0, 0x74d3, 0x11d0,
                             {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

// A repair that the Manager has not ended by then is left to itself; the
// Manager gives up on it long before.
constexpr DWORD kRepairWorkWaitMs = 60000;

// A string value of an open key, read into a zeroed buffer of
// kRegistryTextSize bytes. A value of another type, one that does not fit, or
// one that fills the buffer without a terminator counts as absent: a cut name
// or prefix could match a node it does not belong to.
bool ReadKeyText(HKEY key, const char* valueName, std::string& text) {
  char buffer[kRegistryTextSize] = {};
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  LONG result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                 &size);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  if (size == sizeof(buffer) && buffer[sizeof(buffer) - 1] != '\0') return false;
  text.assign(buffer, strnlen(buffer, sizeof(buffer)));
  return true;
}

// A text property of a device into a zeroed buffer of kDescriptionTextSize
// bytes, read with one byte less.
bool ReadDeviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property,
                        std::string& text) {
  char buffer[kDescriptionTextSize] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, property, nullptr,
                                         reinterpret_cast<BYTE*>(buffer), sizeof(buffer) - 1,
                                         nullptr))
    return false;
  text = buffer;
  return true;
}

// The searches' questions answered from the information set, the
// configuration manager and the registry.
class SetupApiNodeSource : public DeviceNodeSource {
 public:
  SetupApiNodeSource(HDEVINFO devices, DevNodeStatusFunction status,
                     const RepairEnvironment& environment)
      : devices_(devices), status_(status), environment_(environment) {}

  bool restartedNode() const { return restartedNode_; }

  bool HasDevice(uint32_t index) override { return Enumerate(index); }

  void ReadCandidateFacts(uint32_t index, CandidateFacts& facts) override {
    if (!Enumerate(index)) return;
    ULONG status = 0, problem = 0;
    facts.statusRead = status_(&status, &problem, device_.DevInst, 0) == 0;
    facts.status = status;
    if (!facts.statusRead || (status & kNodeNoShowInDeviceManager)) return;
    facts.classHidden = IsClassHidden();
    if (facts.classHidden) return;
    ReadDeviceProperty(devices_, device_, SPDRP_DEVICEDESC, facts.description);
  }

  bool ReadLocation(uint32_t index, std::string& location) override {
    return Enumerate(index) &&
           ReadDeviceProperty(devices_, device_, SPDRP_LOCATION_INFORMATION, location);
  }

  bool ReadSymbolicName(uint32_t index, std::string& symbolicName) override {
    if (!Enumerate(index)) return false;
    HKEY key = SetupDiOpenDevRegKey(devices_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    bool read = ReadKeyText(key, "SymbolicName", symbolicName);
    RegCloseKey(key);
    return read;
  }

  bool ReadMachineText(const std::string& keyName, const char* valueName,
                       std::string& text) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    bool read = ReadKeyText(key, valueName, text);
    RegCloseKey(key);
    return read;
  }

  void RestartNode(uint32_t index) override {
    if (!Enumerate(index)) return;
    restartedNode_ = true;
    if (environment_.beforeRestart) {
      char instanceId[kDescriptionTextSize] = {};
      if (SetupDiGetDeviceInstanceIdA(devices_, &device_, instanceId, sizeof(instanceId) - 1,
                                      nullptr))
        environment_.beforeRestart(environment_.context, instanceId);
    }
    // Ask the class installer to stop and start the node again.
    SP_PROPCHANGE_PARAMS change = {};
    change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = DICS_PROPCHANGE;
    change.Scope = DICS_FLAG_GLOBAL;
    change.HwProfile = 0;
    static_assert(sizeof(change) == 20, "the class-install parameters are 20 bytes");
    if (!SetupDiSetClassInstallParamsA(devices_, &device_, &change.ClassInstallHeader,
                                       sizeof(change)))
      return;
    SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, devices_, &device_);
  }

 private:
  // Makes `device_` the device at `index`; false past the last one.
  bool Enumerate(uint32_t index) {
    if (index == current_) return true;
    device_ = SP_DEVINFO_DATA{};
    device_.cbSize = sizeof(device_);
    if (!SetupDiEnumDeviceInfo(devices_, index, &device_)) {
      current_ = kNone;
      return false;
    }
    current_ = index;
    return true;
  }

  // A class whose key has a value "NoDisplayClass", of whatever type, is
  // hidden; a class without a key is not.
  bool IsClassHidden() {
    HKEY key = SetupDiOpenClassRegKey(&device_.ClassGuid, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    bool hidden =
        RegQueryValueExA(key, "NoDisplayClass", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return hidden;
  }

  static constexpr uint32_t kNone = 0xffffffff;
  HDEVINFO devices_;
  DevNodeStatusFunction status_;
  const RepairEnvironment& environment_;
  SP_DEVINFO_DATA device_ = {};
  uint32_t current_ = kNone;
  bool restartedNode_ = false;
};

// Only the platform id is asked for, which the compatibility shims that made
// GetVersionExA deprecated leave alone.
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996)
#endif
DWORD SystemPlatformId() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(&version)) return VER_PLATFORM_WIN32_NT;
  return version.dwPlatformId;
}
#ifdef _MSC_VER
#pragma warning(pop)
#endif

// What the inner thread needs, owned by it alone: the caller's thread may be
// ended while the inner thread still runs.
struct RepairJob {
  char path[MAX_PATH];
  RepairEnvironment environment;
};

DWORD WINAPI RunRepairJob(void* argument) {
  RepairJob* job = static_cast<RepairJob*>(argument);
  bool done = false;
  {
    DeviceNodeRepairer repairer(job->environment);
    done = repairer.Init(job->path) && repairer.Restart() && repairer.restartedNode();
  }
  delete job;
  return done ? 1 : 0;
}

}  // namespace

DeviceNodeRepairer::DeviceNodeRepairer(const RepairEnvironment& environment)
    : environment_(environment) {}

DeviceNodeRepairer::~DeviceNodeRepairer() {
  if (library_) FreeLibrary(library_);
  if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
}

bool DeviceNodeRepairer::Init(const char* interfacePath) {
  if (devices_ != INVALID_HANDLE_VALUE || !interfacePath) return false;
  // A cut path could hold the parent-id prefix of another mount.
  size_t length = strnlen(interfacePath, sizeof(targetPath_));
  if (length == 0 || length >= sizeof(targetPath_)) return false;
  devices_ = SetupDiGetClassDevsA(&kHidSetupClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices_ == INVALID_HANDLE_VALUE) return false;
  memcpy(targetPath_, interfacePath, length + 1);
  library_ = LoadLibraryA(environment_.libraryName);
  if (!library_) return false;
  status_ = reinterpret_cast<DevNodeStatusFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library_, environment_.statusFunctionName)));
  return status_ != nullptr;
}

bool DeviceNodeRepairer::Restart() {
  if (!status_ || devices_ == INVALID_HANDLE_VALUE) return false;
  DWORD platform = environment_.platformId ? environment_.platformId : SystemPlatformId();
  SetupApiNodeSource source(devices_, status_, environment_);
  bool ran = platform == VER_PLATFORM_WIN32_WINDOWS ? RunRegistrySearch(source, targetPath_)
                                                     : RunLocationSearch(source, targetPath_);
  restartedNode_ = source.restartedNode();
  return ran;
}

bool RepairDeviceNode(const char* interfacePath) {
  return RepairDeviceNode(interfacePath, RepairEnvironment());
}

bool RepairDeviceNode(const char* interfacePath, const RepairEnvironment& environment) {
  // A virtual mount has no device node: nothing to look for.
  if (!interfacePath || IsPipePath(interfacePath)) return false;
  size_t length = strnlen(interfacePath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  RepairJob* job = new (std::nothrow) RepairJob;
  if (!job) return false;
  memcpy(job->path, interfacePath, length + 1);
  job->environment = environment;
  HANDLE worker = CreateThread(nullptr, 0, RunRepairJob, job, 0, nullptr);
  if (!worker) {
    delete job;
    return false;
  }
  // From here on this thread only waits: ending it forcibly leaves no lock
  // held. The job belongs to the inner thread.
  DWORD exitCode = 0;
  bool finished = WaitForSingleObject(worker, kRepairWorkWaitMs) == WAIT_OBJECT_0 &&
                  GetExitCodeThread(worker, &exitCode);
  CloseHandle(worker);
  return finished && exitCode == 1;
}

}  // namespace zavtor

// Restarting the USB device node above a failing mount, as if the user had
// unplugged and replugged it: the system then removes the mount and announces
// it again, and discovery brings it back as a fresh device. The decisions are
// in device_node_repair_rules.h; this is the Win32 side over SetupAPI, the
// configuration manager and the registry.
#pragma once
#include <windows.h>
#include <setupapi.h>

namespace zavtor {

// CM_Get_DevNode_Status of the configuration manager.
typedef DWORD(WINAPI* DevNodeStatusFunction)(ULONG* status, ULONG* problem, DWORD devInst,
                                             ULONG flags);

// Where a repair looks things up. The defaults are the system's; tests name a
// library that does not exist, pretend to be another platform, or watch the
// restarts. The texts and the context must outlive the repair's inner thread.
struct RepairEnvironment {
  const char* libraryName = "CfgMgr32.dll";
  const char* statusFunctionName = "CM_Get_DevNode_Status";
  // VER_PLATFORM_WIN32_WINDOWS (1) takes the registry search, anything else
  // the location search; 0 asks the system.
  DWORD platformId = 0;
  // Called with the device instance id of a node just before the class
  // installer is asked to restart it.
  void (*beforeRestart)(void* context, const char* instanceId) = nullptr;
  void* context = nullptr;
};

// One repair: the present devices of the HID setup class, the target path and
// the configuration manager, all released by the destructor.
class DeviceNodeRepairer {
 public:
  explicit DeviceNodeRepairer(const RepairEnvironment& environment = RepairEnvironment());
  virtual ~DeviceNodeRepairer();
  DeviceNodeRepairer(const DeviceNodeRepairer&) = delete;
  DeviceNodeRepairer& operator=(const DeviceNodeRepairer&) = delete;

  // False when the devices cannot be listed, the path does not fit, or the
  // configuration manager or its status function is missing.
  bool Init(const char* interfacePath);
  // True when a search ran to its end or restarted a node; false without the
  // status function or when the registry search finds no symbolic name.
  bool Restart();
  // Whether Restart asked the class installer to restart a node.
  bool restartedNode() const { return restartedNode_; }

 private:
  HDEVINFO devices_ = INVALID_HANDLE_VALUE;
  char targetPath_[MAX_PATH] = {};
  HMODULE library_ = nullptr;
  DevNodeStatusFunction status_ = nullptr;
  RepairEnvironment environment_;
  bool restartedNode_ = false;
};

// The body of a repair thread: Init and Restart for the mount's interface
// path; true when a device node was restarted. A virtual mount's path (a
// named pipe) ends at once with false.
//
// The work runs on an inner thread that this call waits for. The caller's
// thread may be ended forcibly when the repair hangs: it is then inside that
// wait and holds no lock, while the inner thread, which may hold the heap,
// loader or SetupAPI locks, is never ended and lets them go when it finishes.
bool RepairDeviceNode(const char* interfacePath);
bool RepairDeviceNode(const char* interfacePath, const RepairEnvironment& environment);

}  // namespace zavtor

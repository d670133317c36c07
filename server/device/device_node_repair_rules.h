// Finding the USB device node above a failing mount, so that it can be
// restarted as if the user had unplugged and replugged the mount. The rules
// and both searches live here without windows.h; the Win32 repairer answers
// the questions a search asks (DeviceNodeSource) from SetupAPI, the
// configuration manager and the registry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zavtor {

// Status bit of a device node that Device Manager does not show.
constexpr uint32_t kNodeNoShowInDeviceManager = 0x40000000;

// The description every candidate node carries, and the locations a USB node
// of a mount reports on the Windows NT family.
constexpr char kCandidateDescription[] = "USB Human Interface Device";
constexpr char kGenericUsbLocation[] = "USB Device";
constexpr char kMountLocation[] = "Zavtor";

// Texts read from the system are held in buffers of these sizes, terminator
// included. A value that does not fit counts as absent: a cut name or prefix
// would match nodes it does not belong to.
constexpr size_t kRegistryTextSize = 260;
constexpr size_t kDescriptionTextSize = 1024;

// What the candidate test (a-d) looks at for one device of the information
// set, in the order it looks.
struct CandidateFacts {
  bool statusRead = false;   // the configuration manager answered for the node
  uint32_t status = 0;       // the node's status bits
  bool classHidden = false;  // the setup class key has "NoDisplayClass"
  std::string description;   // the device description property
};

bool IsRepairCandidate(const CandidateFacts& facts);

// e: the location a mount's USB node reports.
bool IsMountLocation(const std::string& location);

// g: the text between the first and the last "#" of a symbolic name, with every
// "#" inside turned into a backslash ("USB#Vid_1&Pid_2#5&abc#{...}" gives
// "Vid_1&Pid_2\5&abc"). False when there are not two different "#" or the
// text between them is empty.
bool UsbInstanceFromSymbolicName(const std::string& symbolicName, std::string& instance);

// i: whether the target path holds the parent-id prefix (plain, case-sensitive).
// An empty prefix is in every path and so never names the mount's parent.
bool PathHoldsParentIdPrefix(const std::string& targetPath, const std::string& prefix);

// Registry search, s1 and s2: the target path from its first "{" to its end,
// and the whole path with every backslash turned into "#". False without "{".
bool DeviceClassEntryNames(const std::string& targetPath, std::string& interfaceClass,
                           std::string& classEntry);

// s4: from "...&VID..." the text after that "&", with its last "&" turned into
// a backslash. False without "&VID" or without a further "&".
bool UsbInstanceFromDeviceInstance(const std::string& deviceInstance, std::string& instance);

// Whether a device's own symbolic name contains the target's. An empty target
// name is contained in every name and so matches nothing.
bool SymbolicNameMatches(const std::string& ownName, const std::string& targetName);

// Interface paths of virtual mounts are named pipes: no device node lies above
// them, so a repair for one has nothing to do.
bool IsPipePath(const char* path);

// Registry key names the searches open under HKEY_LOCAL_MACHINE.
std::string UsbEnumKeyNt(const std::string& usbInstance);      // h
std::string DeviceClassesKey(const std::string& interfaceClass,
                             const std::string& classEntry);   // s3
std::string UsbEnumKey9x(const std::string& usbInstance);      // s5

// The questions a search asks about the devices of the HID setup class, by
// their index in the information set. Every text is read into a buffer of the
// size named above; a text that is missing or does not fit gives false.
class DeviceNodeSource {
 public:
  virtual ~DeviceNodeSource() = default;
  // False once the index is past the last device: the search ends there.
  virtual bool HasDevice(uint32_t index) = 0;
  // Fills the facts in the candidate test's order; it may stop at the first
  // fact that already rules the device out.
  virtual void ReadCandidateFacts(uint32_t index, CandidateFacts& facts) = 0;
  virtual bool ReadLocation(uint32_t index, std::string& location) = 0;
  // The "SymbolicName" value of the device's hardware key.
  virtual bool ReadSymbolicName(uint32_t index, std::string& symbolicName) = 0;
  // A string value of a key under HKEY_LOCAL_MACHINE.
  virtual bool ReadMachineText(const std::string& keyName, const char* valueName,
                               std::string& text) = 0;
  // Asks the class installer to restart the node; its outcome is not examined.
  virtual void RestartNode(uint32_t index) = 0;
};

// Candidate test a-d over the source's facts for one device.
bool IsRepairCandidateAt(DeviceNodeSource& source, uint32_t index);

// Windows NT family: restarts the first candidate whose USB node reports a
// mount location and whose parent-id prefix the target path holds. True when
// the search ran to its end or restarted a node.
bool RunLocationSearch(DeviceNodeSource& source, const std::string& targetPath);

// Windows 95/98/Me: finds the target's USB symbolic name through the device
// class entry, then restarts the first candidate whose symbolic name contains
// it. False when the target's symbolic name cannot be found.
bool RunRegistrySearch(DeviceNodeSource& source, const std::string& targetPath);

}  // namespace zavtor

/*
 * Decides which USB device node is the parent of a mount's interface path, asking all its
 * questions through a DeviceNodeSource indexed by device. RunLocationSearch walks the devices in
 * order, keeps the candidates whose facts pass, then matches a candidate whose location, symbolic
 * name and registry ParentIdPrefix lead back to the target path. RunRegistrySearch first derives
 * the target's USB symbolic name from the DeviceClasses and Enum\USB keys, then picks the first
 * candidate whose own symbolic name contains it. Either search restarts at most one node and then
 * stops.
 */
#include "server/device/device_node_repair_rules.h"

#include <cctype>
#include <cstring>

namespace zavtor {

bool IsRepairCandidate(const CandidateFacts& facts) {
  // Every test must pass; status facts that could not be read reject the device.
  return facts.statusRead && (facts.status & kNodeNoShowInDeviceManager) == 0 &&
         !facts.classHidden && facts.description == kCandidateDescription;
}

bool IsMountLocation(const std::string& location) {
  return location == kGenericUsbLocation || location == kMountLocation;
}

bool UsbInstanceFromSymbolicName(const std::string& symbolicName, std::string& instance) {
  size_t first = symbolicName.find('#');
  size_t last = symbolicName.rfind('#');
  // Needs two distinct '#' with text between them; e.g. "a#b#c#d" gives "b#c", then "b\c".
  if (first == std::string::npos || first == last || last == first + 1) return false;
  instance = symbolicName.substr(first + 1, last - first - 1);
  for (char& c : instance)
    if (c == '#') c = '\\';
  return true;
}

bool PathHoldsParentIdPrefix(const std::string& targetPath, const std::string& prefix) {
  // An empty prefix would be found in any path, so it never matches.
  return !prefix.empty() && targetPath.find(prefix) != std::string::npos;
}

bool DeviceClassEntryNames(const std::string& targetPath, std::string& interfaceClass,
                           std::string& classEntry) {
  // E.g. "ab\c{d}" gives the class "{d}" and the entry "ab#c{d}"; a path without '{' is rejected.
  size_t brace = targetPath.find('{');
  if (brace == std::string::npos) return false;
  interfaceClass = targetPath.substr(brace);
  classEntry = targetPath;
  for (char& c : classEntry)
    if (c == '\\') c = '#';
  return true;
}

bool UsbInstanceFromDeviceInstance(const std::string& deviceInstance, std::string& instance) {
  size_t vid = deviceInstance.find("&VID");
  if (vid == std::string::npos) return false;
  // The text from "VID" on, with its last '&' turned into a backslash; e.g. "X&VID_1&PID_2&3"
  // gives "VID_1&PID_2\3".
  std::string tail = deviceInstance.substr(vid + 1);
  size_t last = tail.rfind('&');
  if (last == std::string::npos) return false;
  tail[last] = '\\';
  instance = tail;
  return true;
}

bool SymbolicNameMatches(const std::string& ownName, const std::string& targetName) {
  // A substring match; an empty target would match every name, so it is rejected.
  return !targetName.empty() && ownName.find(targetName) != std::string::npos;
}

bool IsPipePath(const char* path) {
  if (!path) return false;
  // "\\.\pipe\" or "\\?\pipe\", in any letter case.
  static const char kPipe[] = "pipe\\";
  // A shorter string fails at its terminator, so no character after it is read.
  if (path[0] != '\\' || path[1] != '\\' || (path[2] != '.' && path[2] != '?') || path[3] != '\\')
    return false;
  for (size_t i = 0; kPipe[i]; ++i) {
    // Lower-casing each character lets "PIPE\" match as well; the cast keeps tolower's argument in
    // range.
    if (std::tolower(static_cast<unsigned char>(path[4 + i])) != kPipe[i]) return false;
  }
  return true;
}

std::string UsbEnumKeyNt(const std::string& usbInstance) {
  return "SYSTEM\\CurrentControlSet\\Enum\\USB\\" + usbInstance;
}

std::string DeviceClassesKey(const std::string& interfaceClass, const std::string& classEntry) {
  return "System\\CurrentControlSet\\Control\\DeviceClasses\\" + interfaceClass + "\\" +
         classEntry;
}

// The 9x layout of the USB enumeration key, with no SYSTEM\CurrentControlSet part.
std::string UsbEnumKey9x(const std::string& usbInstance) { return "Enum\\USB\\" + usbInstance; }

bool IsRepairCandidateAt(DeviceNodeSource& source, uint32_t index) {
  CandidateFacts facts;
  source.ReadCandidateFacts(index, facts);
  return IsRepairCandidate(facts);
}

namespace {

// e-i for one candidate: whether its USB node is the mount's parent.
bool IsMountParent(DeviceNodeSource& source, uint32_t index, const std::string& targetPath) {
  std::string location, symbolicName, usbInstance, prefix;
  // Each failed step skips this candidate, and the search goes on with the next device.
  if (!source.ReadLocation(index, location) || !IsMountLocation(location)) return false;
  if (!source.ReadSymbolicName(index, symbolicName)) return false;
  if (!UsbInstanceFromSymbolicName(symbolicName, usbInstance)) return false;
  // The target path must contain the prefix stored under this USB node's key.
  if (!source.ReadMachineText(UsbEnumKeyNt(usbInstance), "ParentIdPrefix", prefix)) return false;
  return PathHoldsParentIdPrefix(targetPath, prefix);
}

// s1-s5: the USB symbolic name of the target's device.
bool FindTargetSymbolicName(DeviceNodeSource& source, const std::string& targetPath,
                            std::string& symbolicName) {
  std::string interfaceClass, classEntry, deviceInstance, usbInstance;
  if (!DeviceClassEntryNames(targetPath, interfaceClass, classEntry)) return false;
  if (!source.ReadMachineText(DeviceClassesKey(interfaceClass, classEntry), "DeviceInstance",
                              deviceInstance))
    return false;
  if (!UsbInstanceFromDeviceInstance(deviceInstance, usbInstance)) return false;
  return source.ReadMachineText(UsbEnumKey9x(usbInstance), "SymbolicName", symbolicName) &&
         !symbolicName.empty();
}

}  // namespace

bool RunLocationSearch(DeviceNodeSource& source, const std::string& targetPath) {
  for (uint32_t index = 0; source.HasDevice(index); ++index) {
    if (!IsRepairCandidateAt(source, index)) continue;
    if (!IsMountParent(source, index, targetPath)) continue;
    source.RestartNode(index);
    // Only the first matching node is restarted.
    return true;
  }
  // True even when nothing matched; whether a node was restarted is tracked by the source.
  return true;
}

bool RunRegistrySearch(DeviceNodeSource& source, const std::string& targetPath) {
  std::string targetName;
  // This is the only way the registry search returns false.
  if (!FindTargetSymbolicName(source, targetPath, targetName)) return false;
  for (uint32_t index = 0; source.HasDevice(index); ++index) {
    if (!IsRepairCandidateAt(source, index)) continue;
    std::string ownName;
    if (!source.ReadSymbolicName(index, ownName)) continue;
    if (!SymbolicNameMatches(ownName, targetName)) continue;
    source.RestartNode(index);
    return true;
  }
  return true;
}

}  // namespace zavtor

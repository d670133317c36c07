// Which virtual mounts came and went between the list the Manager knows and
// the list the virtual mount host publishes now. The host announces each
// change with a notice, and the Manager then compares the two lists and hands
// every difference to the same arrival and removal code that serves HID
// notifications. No windows.h here.
#pragma once
#include <string>
#include <vector>

namespace zavtor {

// The registered window message that tells Manager windows that the list of
// virtual mounts has changed. It carries nothing: the Manager reads the list.
constexpr char kVirtualMountsChangedMessage[] =
    "zavtor_virtual_mounts_changed_{6C1B7C5E-3F0A-4D8E-9B7B-2E5A61D4F0A3}";

struct MountListChanges {
  std::vector<std::string> arrived;  // published now, not known: in list order
  std::vector<std::string> removed;  // known, no longer published: in known order
};

// Paths are compared without regard to letter case, as the system compares
// interface paths; a path listed twice counts once.
MountListChanges CompareMountLists(const std::vector<std::string>& known,
                                   const std::vector<std::string>& published);

}  // namespace zavtor

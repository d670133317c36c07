// The list of virtual mounts that a virtual mount host publishes, so that the
// Manager reaches a virtual mount through the same HID link as a real one.
// A virtual mount is a single-instance named pipe; the list answers what a
// real mount answers through the HID library: its vendor and product ids and
// its string descriptor 3. The layout is the same for 32-bit and 64-bit
// processes. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zavtor {

// Named objects of the list. The host creates them; readers only open them.
constexpr char kVirtualMountListBlockName[] =
    "zavtor_virtual_mounts_{1FABF36B-9200-40EE-A38B-066629952C5B}";
constexpr char kVirtualMountListMutexName[] =
    "zavtor_virtual_mounts_lock_{A19F7D46-85A7-4D91-9796-5A5B9EF768D8}";

// Every virtual mount is a pipe named by this prefix and the mount's slot
// number in decimal digits. The list answers only for such paths: anything
// else named in it (a file, another pipe, a real HID path) is not a virtual
// mount, whatever the list says.
constexpr char kVirtualMountPipePrefix[] =
    "\\\\.\\pipe\\zavtor_virtual_mount_{b2429f08-50e6-44c5-a339-911afd769b9a}_";
// A slot number has at most this many digits.
constexpr size_t kVirtualMountSlotDigits = 9;

// String descriptor 3 (the version) is read into a buffer of this many bytes.
constexpr size_t kVersionDescriptorBytes = 60;
constexpr size_t kVersionDescriptorUnits = kVersionDescriptorBytes / 2;

constexpr uint32_t kVirtualMountMaxEntries = 16;
constexpr size_t kVirtualMountPathSize = 260;

struct VirtualMountEntry {
  char path[kVirtualMountPathSize];  // pipe path, zero-terminated
  uint16_t vendorId;
  uint16_t productId;
  // UTF-16 text of string descriptor 3, zero-padded; a full field carries no
  // terminator, as a full descriptor buffer would not. All zero: no string 3.
  uint16_t version[kVersionDescriptorUnits];
};
static_assert(sizeof(VirtualMountEntry) == 324, "virtual mount entry layout");

struct VirtualMountList {
  uint32_t count;
  VirtualMountEntry entries[kVirtualMountMaxEntries];
};
static_assert(sizeof(VirtualMountList) == 4 + 16 * 324, "virtual mount list layout");
static_assert(offsetof(VirtualMountList, entries) == 4, "virtual mount list layout");

// Interface paths name system objects, whose names ignore letter case.
bool SameMountPath(const char* a, const char* b);

// True for a virtual mount's pipe path: the prefix (in any letter case), then
// 1 to kVirtualMountSlotDigits decimal digits and nothing else, so no "..",
// separator or other name can follow it to lead somewhere else.
bool IsVirtualMountPath(const char* path);

// Number of usable entries: the stored count, cut to the table.
uint32_t VirtualMountCount(const VirtualMountList& list);

// The entry with `path`, or nullptr. Only a virtual mount's pipe path is
// looked up; an entry whose path lacks its terminator never matches.
const VirtualMountEntry* FindVirtualMount(const VirtualMountList& list, const char* path);

// Fills `entry`; false when the path does not fit with its terminator or the
// version has more units than the descriptor field.
bool MakeVirtualMountEntry(const std::string& path, uint16_t vendorId, uint16_t productId,
                           const std::u16string& version, VirtualMountEntry& entry);

// Adds `entry`, replacing one with the same path; false when the list is full.
bool PutVirtualMount(VirtualMountList& list, const VirtualMountEntry& entry);
// Removes the entry with `path` and closes the gap; false when absent.
bool RemoveVirtualMount(VirtualMountList& list, const char* path);

// Units of the version text before its terminator (or the whole field).
size_t VirtualMountVersionLength(const VirtualMountEntry& entry);

}  // namespace zavtor

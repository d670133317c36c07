// The published list of virtual mounts, which any process can write: the
// count is held to the table, only a virtual mount's own pipe path is ever
// found, and an entry without its terminator never matches; the host's own
// edits keep the list sound.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/device/mount_list_changes.h"
#include "server/device/virtual_mounts.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

void CheckLookup(const VirtualMountList& list, const std::string& path) {
  FUZZ_CHECK(VirtualMountCount(list) <= kVirtualMountMaxEntries);
  const VirtualMountEntry* found = FindVirtualMount(list, path.c_str());
  if (!found) return;
  FUZZ_CHECK(IsVirtualMountPath(path.c_str()));
  FUZZ_CHECK(found >= list.entries && found < list.entries + VirtualMountCount(list));
  FUZZ_CHECK(fuzz::TerminatedWithin(found->path, sizeof found->path));
  FUZZ_CHECK(SameMountPath(found->path, path.c_str()));
  FUZZ_CHECK(VirtualMountVersionLength(*found) <= kVersionDescriptorUnits);
}

// What the host does to its own list: put and remove keep the count in the
// table and the entry findable exactly while it is listed.
void CheckEdits(VirtualMountList& list, const std::string& path, const std::u16string& version) {
  VirtualMountEntry entry;
  if (!MakeVirtualMountEntry(path, 0x3125, 0x0001, version, entry)) return;
  FUZZ_CHECK(fuzz::TerminatedWithin(entry.path, sizeof entry.path));
  const bool put = PutVirtualMount(list, entry);
  if (put && IsVirtualMountPath(path.c_str())) FUZZ_CHECK(FindVirtualMount(list, path.c_str()) != nullptr);
  if (RemoveVirtualMount(list, path.c_str())) FUZZ_CHECK(list.count < kVirtualMountMaxEntries);
  FUZZ_CHECK(VirtualMountCount(list) <= kVirtualMountMaxEntries);
}

// The Manager's comparison of the mounts it knows with the list published
// now: every arrival is published and was not known, every removal was known
// and is not published, and no path (in any letter case) comes twice.
void CheckChanges(const VirtualMountList& list, const std::string& path) {
  std::vector<std::string> known = {path.c_str(), kVirtualMountPipePrefix + std::string("0")};
  std::vector<std::string> published;
  for (uint32_t i = 0; i < VirtualMountCount(list); ++i)
    published.emplace_back(list.entries[i].path, strnlen(list.entries[i].path, kVirtualMountPathSize));
  const MountListChanges changes = CompareMountLists(known, published);
  auto listed = [](const std::vector<std::string>& paths, const std::string& p) {
    for (const std::string& q : paths)
      if (SameMountPath(q.c_str(), p.c_str())) return true;
    return false;
  };
  for (const std::string& p : changes.arrived) FUZZ_CHECK(listed(published, p) && !listed(known, p));
  for (const std::string& p : changes.removed) FUZZ_CHECK(listed(known, p) && !listed(published, p));
  for (const std::vector<std::string>* paths : {&changes.arrived, &changes.removed})
    for (size_t i = 0; i < paths->size(); ++i)
      for (size_t j = i + 1; j < paths->size(); ++j)
        FUZZ_CHECK(!SameMountPath((*paths)[i].c_str(), (*paths)[j].c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string path = input.ConsumeRandomLengthString(300);
  // Paths of the host's own shape reach the lookup more often than chance would.
  if (input.ConsumeBool()) path = kVirtualMountPipePrefix + path;
  const std::string versionBytes = input.ConsumeRandomLengthString(80);
  const std::u16string version(versionBytes.begin(), versionBytes.end());
  VirtualMountList list;
  std::memset(&list, 0, sizeof list);
  const std::vector<uint8_t> block = input.ConsumeRemainingBytes<uint8_t>();
  if (!block.empty()) std::memcpy(&list, block.data(), std::min(block.size(), sizeof list));
  CheckLookup(list, path);
  CheckChanges(list, path);
  CheckEdits(list, path, version);
  CheckLookup(list, path);
  return 0;
}

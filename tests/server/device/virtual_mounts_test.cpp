/*
 * Tests the helpers for a fixed-size table of virtual mounts that another process writes. They
 * cover path comparison that ignores letter case only, recognising the host's numbered pipe names,
 * and entries whose path and version must fit their fields. They also cover putting, finding and
 * removing entries, including reads of a damaged table that must stay inside its bounds.
 */
#include "server/device/virtual_mounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zavtor {
namespace {

// The prefix followed by n in decimal, the form IsVirtualMountPath accepts.
std::string PipePath(int n) { return kVirtualMountPipePrefix + std::to_string(n); }

// Raises ASCII letters only; digits and signs are left unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

VirtualMountEntry Entry(const std::string& path, const std::u16string& version = u"1.4") {
  VirtualMountEntry entry;
  EXPECT_TRUE(MakeVirtualMountEntry(path, 0x3125, 0x0001, version, entry));
  return entry;
}

TEST(VirtualMountPath, ComparisonIgnoresLetterCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"\\\\.\\pipe\\Mount_0", "\\\\.\\PIPE\\mount_0", true},
      {"\\\\.\\pipe\\mount_0", "\\\\.\\pipe\\mount_0", true},
      {"\\\\.\\pipe\\mount_0", "\\\\.\\pipe\\mount_01", false},
      {"\\\\.\\pipe\\mount_01", "\\\\.\\pipe\\mount_0", false},
      {"", "", true},
      {"a", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.same, SameMountPath(c.a, c.b)) << c.a << " / " << c.b;
}

// Only the host's own pipes are virtual mounts. Anything else a list names
// (a file, another pipe, a real HID path, or the prefix with a way out of
// the pipe folder behind it) must go through the HID identity queries.
TEST(VirtualMountPath, OnlyTheHostsPipeNamesAreVirtualMounts) {
  // A virtual mount path is the prefix, in any letter case, followed by one to nine decimal digits
  // and nothing else.
  const std::string prefix = kVirtualMountPipePrefix;
  struct Case {
    std::string path;
    bool virtualMount;
  } cases[] = {
      {prefix + "0", true},
      {prefix + "15", true},
      {Upper(prefix) + "3", true},
      {prefix + "123456789", true},
      {prefix + "1234567890", false},  // more digits than a slot has
      {prefix, false},
      {prefix + "1a", false},
      {prefix + "-1", false},
      {prefix + "1 ", false},
      {prefix + "1\\..\\..\\C:\\data.bin", false},
      {prefix + "1/../../C:/data.bin", false},
      {prefix.substr(0, prefix.size() - 1) + "7", false},
      {"C:\\users\\data.bin", false},
      {"\\\\.\\pipe\\zavtor_virtual_mount_test_0", false},
      {"\\\\?\\hid#vid_3125&pid_0001#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.virtualMount, IsVirtualMountPath(c.path.c_str())) << c.path;
}

TEST(VirtualMountListRules, EntriesOfOtherPathsAreNeverFound) {
  VirtualMountList list = {};
  const std::string file = "C:\\users\\data.bin";
  const std::string escape = PipePath(1) + "\\..\\..\\C:\\data.bin";
  // Put accepts entries for any path; only the lookup refuses those that are not the host's pipe
  // names.
  ASSERT_TRUE(PutVirtualMount(list, Entry(file)));
  ASSERT_TRUE(PutVirtualMount(list, Entry(escape)));
  ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(2))));
  EXPECT_EQ(nullptr, FindVirtualMount(list, file.c_str()));
  EXPECT_EQ(nullptr, FindVirtualMount(list, escape.c_str()));
  EXPECT_NE(nullptr, FindVirtualMount(list, PipePath(2).c_str()));
}

TEST(VirtualMountEntryFields, PathAndVersionMustFitTheirFields) {
  VirtualMountEntry entry;
  // A 259-character path fits, with its terminator at index 259. A 260-character path and an empty
  // path are refused.
  EXPECT_TRUE(MakeVirtualMountEntry(std::string(259, 'p'), 1, 2, u"", entry));
  EXPECT_EQ('\0', entry.path[259]);
  EXPECT_FALSE(MakeVirtualMountEntry(std::string(260, 'p'), 1, 2, u"", entry));
  EXPECT_FALSE(MakeVirtualMountEntry("", 1, 2, u"", entry));

  // A version may fill all kVersionDescriptorUnits units with no terminator, so its length comes
  // from VirtualMountVersionLength. One unit more is refused.
  std::u16string full(kVersionDescriptorUnits, u'9');
  ASSERT_TRUE(MakeVirtualMountEntry("p", 0x3125, 0x0002, full, entry));
  EXPECT_EQ(kVersionDescriptorUnits, VirtualMountVersionLength(entry));  // no terminator needed
  EXPECT_EQ(0x0002, entry.productId);
  EXPECT_FALSE(MakeVirtualMountEntry("p", 1, 2, full + u"9", entry));

  ASSERT_TRUE(MakeVirtualMountEntry("p", 1, 2, u"V1.8", entry));
  EXPECT_EQ(4u, VirtualMountVersionLength(entry));
  EXPECT_EQ(0, entry.version[4]);
  ASSERT_TRUE(MakeVirtualMountEntry("p", 1, 2, u"", entry));
  EXPECT_EQ(0u, VirtualMountVersionLength(entry));  // no string 3
}

TEST(VirtualMountListRules, PutReplacesByPathAndStopsWhenFull) {
  VirtualMountList list = {};
  ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(0))));
  ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(1))));
  // Put matches paths without regard to letter case, so this replaces slot 0's entry rather than
  // adding one. Its version "1.8" has '8' at index 2.
  VirtualMountEntry upper = Entry(Upper(PipePath(0)), u"1.8");
  ASSERT_TRUE(PutVirtualMount(list, upper));
  EXPECT_EQ(2u, list.count);
  const VirtualMountEntry* found = FindVirtualMount(list, PipePath(0).c_str());
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(u'8', found->version[2]);

  // The table takes kVirtualMountMaxEntries entries; one more new path is refused and the count
  // stays at the maximum.
  for (int i = 2; i < int(kVirtualMountMaxEntries); ++i) ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(i))));
  EXPECT_FALSE(PutVirtualMount(list, Entry(PipePath(99))));
  EXPECT_EQ(kVirtualMountMaxEntries, list.count);
}

TEST(VirtualMountListRules, RemoveClosesTheGap) {
  VirtualMountList list = {};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(i))));
  // Removal shifts the later entries down in order and clears the freed last slot. Removing the
  // same path again finds nothing.
  EXPECT_TRUE(RemoveVirtualMount(list, PipePath(0).c_str()));
  EXPECT_FALSE(RemoveVirtualMount(list, PipePath(0).c_str()));
  ASSERT_EQ(2u, list.count);
  EXPECT_EQ(PipePath(1), list.entries[0].path);
  EXPECT_EQ(PipePath(2), list.entries[1].path);
  EXPECT_EQ('\0', list.entries[2].path[0]);
  EXPECT_EQ(nullptr, FindVirtualMount(list, PipePath(0).c_str()));
}

// The list is read from a block that another process writes: a damaged count
// or an unterminated path must not make a reader run past the table or a path.
TEST(VirtualMountListRules, DamagedListIsReadWithinItsBounds) {
  VirtualMountList list = {};
  ASSERT_TRUE(PutVirtualMount(list, Entry(PipePath(0))));
  // A count beyond the table is read as kVirtualMountMaxEntries, so lookups scan only the table
  // and still find slot 0.
  list.count = 0xFFFFFFFFu;
  EXPECT_EQ(kVirtualMountMaxEntries, VirtualMountCount(list));
  EXPECT_NE(nullptr, FindVirtualMount(list, PipePath(0).c_str()));
  EXPECT_EQ(nullptr, FindVirtualMount(list, PipePath(5).c_str()));

  // A path field with no terminator matches no string of kVirtualMountPathSize characters, so
  // neither lookup nor removal takes it for a match.
  std::memset(list.entries[0].path, 'p', sizeof(list.entries[0].path));
  EXPECT_EQ(nullptr, FindVirtualMount(list, std::string(kVirtualMountPathSize, 'p').c_str()));
  EXPECT_FALSE(RemoveVirtualMount(list, std::string(kVirtualMountPathSize, 'p').c_str()));
}

}  // namespace
}  // namespace zavtor

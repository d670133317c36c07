// The repair's decisions and both searches over tables of device properties.
#include "server/device/device_node_repair_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zavtor {
namespace {

// Target interface path used by the prefix and location tests; it contains the parent-id prefix
// "7&2f0e9a1&0", so any case whose prefix is a substring of it holds.
const char kTarget[] =
    "\\\\?\\hid#vid_3125&pid_0001#7&2f0e9a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// IsRepairCandidate needs all of: the status was read, the status lacks the 0x40000000 bit even
// among other bits, the class is not hidden, and the description equals "USB Human Interface
// Device" exactly, with no case folding or trimming.
TEST(RepairRules, CandidateTest) {
  struct Case {
    const char* what;
    // Fields in order: statusRead, status, classHidden, description, as the later tests set them
    // by name.
    CandidateFacts facts;
    bool candidate;
  } cases[] = {
      {"all four hold", {true, 0x0180200a, false, "USB Human Interface Device"}, true},
      {"status not read", {false, 0, false, "USB Human Interface Device"}, false},
      {"hidden from Device Manager", {true, 0x40000000, false, "USB Human Interface Device"}, false},
      {"hidden bit among others", {true, 0x4000000a, false, "USB Human Interface Device"}, false},
      {"class has NoDisplayClass", {true, 0, true, "USB Human Interface Device"}, false},
      {"other description", {true, 0, false, "HID-compliant mouse"}, false},
      {"description case differs", {true, 0, false, "USB human interface device"}, false},
      {"description with trailing blank", {true, 0, false, "USB Human Interface Device "}, false},
      {"empty description", {true, 0, false, ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRepairCandidate(c.facts), c.candidate) << c.what;
}

// Only the exact, case-sensitive texts "USB Device" and "Zavtor" count as mount locations; a
// trailing blank or a hub port location does not.
TEST(RepairRules, MountLocations) {
  struct Case {
    const char* location;
    bool mount;
  } cases[] = {{"USB Device", true},  {"Zavtor", true},     {"zavtor", false},
               {"USB Device ", false}, {"Port_#0001.Hub_#0002", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsMountLocation(c.location), c.mount) << c.location;
}

// The instance is the text between the first and the last "#", with each "#" inside it turned into
// a backslash, so "USB#a#b#c#{x}" gives "a\b\c"; fewer than two "#" or nothing between them fails.
TEST(RepairRules, SymbolicNameCutting) {
  struct Case {
    const char* symbolic;
    bool ok;
    const char* instance;
  } cases[] = {
      {"\\??\\USB#Vid_3125&Pid_0001#5&1d2c3b4a&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true,
       "Vid_3125&Pid_0001\\5&1d2c3b4a&0&2"},
      // Every "#" between the first and the last becomes a backslash.
      {"USB#a#b#c#{x}", true, "a\\b\\c"},
      {"USB#Vid_3125&Pid_0001", false, ""},  // a single "#"
      {"no hash at all", false, ""},
      {"", false, ""},
      {"USB##{x}", false, ""},  // nothing between the two
      {"#x#", true, "x"},
  };
  for (const Case& c : cases) {
    // Preset so a failed cut can be seen to leave the output untouched.
    std::string instance = "unchanged";
    EXPECT_EQ(UsbInstanceFromSymbolicName(c.symbolic, instance), c.ok) << c.symbolic;
    // A failed cut leaves the caller's text alone.
    EXPECT_EQ(instance, c.ok ? c.instance : "unchanged") << c.symbolic;
  }
}

// A case-sensitive substring test of the prefix against kTarget; an empty prefix is refused even
// though it would trivially be a substring.
TEST(RepairRules, ParentIdPrefixTest) {
  struct Case {
    const char* prefix;
    bool holds;
  } cases[] = {
      {"7&2f0e9a1&0", true},
      {"7&2F0E9A1&0", false},  // case-sensitive
      {"8&2f0e9a1&0", false},
      {"", false},  // an empty prefix names nobody
      {"7", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathHoldsParentIdPrefix(kTarget, c.prefix), c.holds) << c.prefix;
}

TEST(RepairRules, RegistrySearchNames) {
  // The class is the "{...}" part after the last "#", and the entry is the whole path with each
  // backslash turned into "#", so "\\.\" becomes "##.#".
  std::string interfaceClass, entry;
  ASSERT_TRUE(DeviceClassEntryNames("\\\\.\\0000000000000012#{4d1e55b2-f16f}", interfaceClass,
                                    entry));
  EXPECT_EQ(interfaceClass, "{4d1e55b2-f16f}");
  EXPECT_EQ(entry, "##.#0000000000000012#{4d1e55b2-f16f}");
  EXPECT_EQ(DeviceClassesKey(interfaceClass, entry),
            "System\\CurrentControlSet\\Control\\DeviceClasses\\{4d1e55b2-f16f}\\"
            "##.#0000000000000012#{4d1e55b2-f16f}");
  // A path with no class part yields no names.
  EXPECT_FALSE(DeviceClassEntryNames("\\\\.\\no-class", interfaceClass, entry));

  struct Case {
    const char* deviceInstance;
    bool ok;
    const char* instance;
  } cases[] = {
      {"HID\\ROOT&VID_3125&PID_0001\\1&2", true, "VID_3125&PID_0001\\1\\2"},
      {"USB\\X&VID_3125&PID_0001&REV_0100", true, "VID_3125&PID_0001\\REV_0100"},
      {"USB\\VID_3125&PID_0001", false, ""},  // no "&VID"
      {"X&VID_3125", false, ""},              // nothing to turn into a backslash
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string instance = "unchanged";
    EXPECT_EQ(UsbInstanceFromDeviceInstance(c.deviceInstance, instance), c.ok) << c.deviceInstance;
    EXPECT_EQ(instance, c.ok ? c.instance : "unchanged") << c.deviceInstance;
  }
  // The 9x key sits under "Enum\USB", the NT key under "SYSTEM\CurrentControlSet\Enum\USB"; both
  // only prefix the instance.
  EXPECT_EQ(UsbEnumKey9x("VID_3125&PID_0001\\REV"), "Enum\\USB\\VID_3125&PID_0001\\REV");
  EXPECT_EQ(UsbEnumKeyNt("Vid_1&Pid_2\\5&a"), "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1&Pid_2\\5&a");

  // The match is containment of the second text in the full symbolic name; an empty text never
  // matches.
  EXPECT_TRUE(SymbolicNameMatches("\\??\\USB#VID_1#x#{g}", "USB#VID_1#x"));
  EXPECT_FALSE(SymbolicNameMatches("\\??\\USB#VID_1#x#{g}", "USB#VID_2#x"));
  EXPECT_FALSE(SymbolicNameMatches("\\??\\USB#VID_1#x#{g}", ""));
}

// A pipe path is "\\.\" or "\\?\" followed by "pipe\" in any letter case; the trailing backslash
// is required, and null or empty input is refused.
TEST(RepairRules, PipePaths) {
  struct Case {
    const char* path;
    bool pipe;
  } cases[] = {
      {"\\\\.\\pipe\\zavtor_virtual_mount_{b2429f08}_0", true},
      {"\\\\.\\PIPE\\x", true},
      {"\\\\?\\pipe\\x", true},
      {kTarget, false},
      {"\\\\.\\pipex", false},
      {"\\\\.\\pip", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPipePath(c.path), c.pipe) << (c.path ? c.path : "null");
}

// A device of the HID setup class as a search sees it.
struct FakeNode {
  // Each optional below reads as failure when empty, letting a case drop one property.
  CandidateFacts facts;
  std::optional<std::string> location;
  std::optional<std::string> symbolicName;
};

// Serves devices and machine registry texts from memory and records which indices had facts read
// and which were restarted, so tests can check both which node a search picked and where it
// stopped.
class FakeSource : public DeviceNodeSource {
 public:
  std::vector<FakeNode> nodes;
  // Keyed by key and value name joined with "|", the same form ReadMachineText looks up.
  std::map<std::string, std::string> machineTexts;  // "key|value" -> text
  std::vector<uint32_t> restarted;
  std::vector<uint32_t> factsRead;

  void SetMachineText(const std::string& key, const std::string& value, const std::string& text) {
    machineTexts[key + "|" + value] = text;
  }

  // Indices from 0 up to the node count exist; the first missing index ends a search's walk.
  bool HasDevice(uint32_t index) override { return index < nodes.size(); }
  // at() throws on an index past the end, so a search reading a device HasDevice denied fails the
  // test.
  void ReadCandidateFacts(uint32_t index, CandidateFacts& facts) override {
    factsRead.push_back(index);
    facts = nodes.at(index).facts;
  }
  bool ReadLocation(uint32_t index, std::string& location) override {
    return Give(nodes.at(index).location, location);
  }
  bool ReadSymbolicName(uint32_t index, std::string& name) override {
    return Give(nodes.at(index).symbolicName, name);
  }
  // A key and value pair that was never set reads as missing, not as empty text.
  bool ReadMachineText(const std::string& key, const char* value, std::string& text) override {
    auto found = machineTexts.find(key + "|" + value);
    if (found == machineTexts.end()) return false;
    text = found->second;
    return true;
  }
  void RestartNode(uint32_t index) override { restarted.push_back(index); }

 private:
  static bool Give(const std::optional<std::string>& from, std::string& to) {
    if (!from) return false;
    to = *from;
    return true;
  }
};

// Facts that pass IsRepairCandidate, as the first CandidateTest case shows.
const CandidateFacts kGoodFacts{true, 0x0180200a, false, "USB Human Interface Device"};

FakeNode UsbNode(const char* location, const char* symbolic) {
  return FakeNode{kGoodFacts, std::string(location), std::string(symbolic)};
}

// A USB node whose Enum key has `prefix` as its parent-id prefix.
void AddUsbNode(FakeSource& source, const char* location, const char* vidPid, const char* instance,
                const char* prefix) {
  // The symbolic name cuts to vidPid + "\" + instance, and the prefix is stored under UsbEnumKeyNt
  // of that same instance, so a search that cuts the name and reads that key finds it.
  std::string symbolic = std::string("\\??\\USB#") + vidPid + "#" + instance + "#{a5dcbf10}";
  source.nodes.push_back(UsbNode(location, symbolic.c_str()));
  // A null prefix leaves the value absent rather than empty.
  if (prefix)
    source.SetMachineText(UsbEnumKeyNt(std::string(vidPid) + "\\" + instance), "ParentIdPrefix",
                          prefix);
}

// A restart needs a mount location and a non-empty stored prefix that kTarget contains.
TEST(LocationSearch, RestartsTheNodeWhosePrefixTheTargetHolds) {
  struct Case {
    const char* what;
    const char* location;
    const char* prefix;
    bool restarted;
  } cases[] = {
      {"mount location, prefix in path", "Zavtor", "7&2f0e9a1&0", true},
      {"other vendor's USB Device, prefix in path", "USB Device", "7&2f0e9a1&0", true},
      {"other vendor's USB Device, other prefix", "USB Device", "7&99aa&0", false},
      {"mount location, other prefix", "Zavtor", "7&99aa&0", false},
      {"other location", "Port_#0002.Hub_#0001", "7&2f0e9a1&0", false},
      {"no prefix value", "Zavtor", nullptr, false},
      {"empty prefix value", "Zavtor", "", false},
  };
  for (const Case& c : cases) {
    FakeSource source;
    AddUsbNode(source, c.location, "Vid_3125&Pid_0001", "5&1d2c&0&2", c.prefix);
    // The search returns true whether or not it restarted anything.
    EXPECT_TRUE(RunLocationSearch(source, kTarget)) << c.what;
    EXPECT_EQ(source.restarted, c.restarted ? std::vector<uint32_t>{0} : std::vector<uint32_t>{})
        << c.what;
  }
}

// Nodes 4 and 5 pass the candidate test but fail on the symbolic name, so their facts are read
// without a restart.
TEST(LocationSearch, OnlyCandidatesAreRestartedAndTheFirstMatchEndsTheSearch) {
  FakeSource source;
  // 0: every later test passes, but its class is hidden.
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&a&0&1", "7&2f0e9a1&0");
  source.nodes[0].facts.classHidden = true;
  // 1: not shown in Device Manager.
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&b&0&1", "7&2f0e9a1&0");
  source.nodes[1].facts.status |= kNodeNoShowInDeviceManager;
  // 2: the configuration manager does not know it.
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&c&0&1", "7&2f0e9a1&0");
  source.nodes[2].facts.statusRead = false;
  // 3: a mouse.
  AddUsbNode(source, "USB Device", "Vid_0001&Pid_0002", "5&d&0&1", "7&2f0e9a1&0");
  source.nodes[3].facts.description = "HID-compliant mouse";
  // 4: a symbolic name with a single "#".
  source.nodes.push_back(UsbNode("Zavtor", "\\??\\USB#Vid_3125&Pid_0001"));
  // 5: no symbolic name at all.
  source.nodes.push_back(FakeNode{kGoodFacts, std::string("Zavtor"), std::nullopt});
  // 6: the mount's parent; 7 would match too but comes after it.
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&e&0&1", "7&2f0e9a1&0");
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&f&0&1", "7&2f0e9a1&0");

  EXPECT_TRUE(RunLocationSearch(source, kTarget));
  EXPECT_EQ(source.restarted, std::vector<uint32_t>{6});
  // Facts were read for nodes 0 to 6 but not 7: the search stopped at its first restart.
  EXPECT_EQ(source.factsRead, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// With no devices at all, or with no match, the search still returns true.
TEST(LocationSearch, RunsToTheEndWhenNothingMatches) {
  FakeSource empty;
  EXPECT_TRUE(RunLocationSearch(empty, kTarget));
  FakeSource source;
  AddUsbNode(source, "USB Device", "Vid_0001&Pid_0002", "5&d&0&1", "6&other&0");
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&e&0&1", nullptr);
  EXPECT_TRUE(RunLocationSearch(source, kTarget));
  EXPECT_TRUE(source.restarted.empty());
  EXPECT_EQ(source.factsRead.size(), 2u);
}

// The pipe path does not contain "7&2f0e9a1&0", so the stored prefix cannot match it.
TEST(LocationSearch, APipePathHoldsNoPrefixOfARealNode) {
  FakeSource source;
  AddUsbNode(source, "Zavtor", "Vid_3125&Pid_0001", "5&e&0&1", "7&2f0e9a1&0");
  EXPECT_TRUE(RunLocationSearch(source, "\\\\.\\pipe\\zavtor_virtual_mount_{b2429f08}_0"));
  EXPECT_TRUE(source.restarted.empty());
}

// The registry search for the target path of a Windows 98 style mount.
const char kTarget9x[] = "\\\\.\\0000000000000012#{4d1e55b2-f16f}";

// Builds the chain the registry search follows: the class entry names the device instance, which
// cuts to "VID_3125&PID_0001\MI_00", whose 9x Enum key holds the symbolic name.
void SetUpTarget9x(FakeSource& source, const char* symbolicName) {
  std::string interfaceClass, entry;
  ASSERT_TRUE(DeviceClassEntryNames(kTarget9x, interfaceClass, entry));
  source.SetMachineText(DeviceClassesKey(interfaceClass, entry), "DeviceInstance",
                        "HID\\ROOT&VID_3125&PID_0001&MI_00");
  if (symbolicName)
    source.SetMachineText("Enum\\USB\\VID_3125&PID_0001\\MI_00", "SymbolicName", symbolicName);
}

// Node 0 has another VID and node 1 a hidden class, so only node 2 is restarted.
TEST(RegistrySearch, RestartsTheCandidateContainingTheTargetsSymbolicName) {
  FakeSource source;
  SetUpTarget9x(source, "USB#VID_3125&PID_0001#0001");
  source.nodes.push_back(UsbNode("", "\\??\\USB#VID_0001&PID_0002#0001#{g}"));
  source.nodes.push_back(UsbNode("", "\\??\\USB#VID_3125&PID_0001#0001#{g}"));
  source.nodes[1].facts.classHidden = true;  // never restarted
  source.nodes.push_back(UsbNode("", "\\??\\USB#VID_3125&PID_0001#0001#{g}"));
  EXPECT_TRUE(RunRegistrySearch(source, kTarget9x));
  EXPECT_EQ(source.restarted, std::vector<uint32_t>{2});
}

// Each case breaks the chain before any device is looked at; the second path's class entry was
// never stored, since SetUpTarget9x writes only kTarget9x's.
TEST(RegistrySearch, FailsWithoutTheTargetsSymbolicName) {
  struct Case {
    const char* what;
    const char* path;
    const char* symbolicName;
  } cases[] = {
      {"no class text in the path", "\\\\.\\0000000000000012", "USB#VID_3125&PID_0001#0001"},
      {"no class entry for another path", "\\\\.\\0000000000000013#{4d1e55b2-f16f}",
       "USB#VID_3125&PID_0001#0001"},
      {"no Enum entry", kTarget9x, nullptr},
      {"empty symbolic name", kTarget9x, ""},
  };
  for (const Case& c : cases) {
    FakeSource source;
    SetUpTarget9x(source, c.symbolicName);
    source.nodes.push_back(UsbNode("", "\\??\\USB#VID_3125&PID_0001#0001#{g}"));
    EXPECT_FALSE(RunRegistrySearch(source, c.path)) << c.what;
    EXPECT_TRUE(source.restarted.empty()) << c.what;
    EXPECT_TRUE(source.factsRead.empty()) << c.what;  // no device is even looked at
  }
}

// Unlike a broken chain, a chain that resolves returns true even when no node matches, and every
// node's facts are still read.
TEST(RegistrySearch, RunsToTheEndWhenNoCandidateMatches) {
  FakeSource source;
  SetUpTarget9x(source, "USB#VID_3125&PID_0001#0001");
  source.nodes.push_back(UsbNode("", "\\??\\USB#VID_3125&PID_0001#0002#{g}"));
  // A node with no location or symbolic name is read and skipped without failing the search.
  source.nodes.push_back(FakeNode{kGoodFacts, std::nullopt, std::nullopt});
  EXPECT_TRUE(RunRegistrySearch(source, kTarget9x));
  EXPECT_TRUE(source.restarted.empty());
  EXPECT_EQ(source.factsRead.size(), 2u);
}

}  // namespace
}  // namespace zavtor

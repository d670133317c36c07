// The repair's reading of texts that the system and the registry hand it:
// symbolic names, device instances, interface paths and the facts of each
// device of the HID class. Every text it cuts out lies inside the one it came
// from; a search visits each device at most once and restarts at most one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>
#include <string>

#include "server/device/device_node_repair_rules.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

std::string Hashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '#');
  return text;
}

void CheckTexts(const std::string& text) {
  std::string instance;
  if (UsbInstanceFromSymbolicName(text, instance)) {
    FUZZ_CHECK(!instance.empty() && instance.find('#') == std::string::npos);
    // Between the first and the last "#", with "#" turned into backslashes.
    const size_t first = text.find('#');
    const size_t last = text.rfind('#');
    FUZZ_CHECK(first != last && Hashes(instance) == Hashes(text.substr(first + 1, last - first - 1)));
  }
  std::string interfaceClass, classEntry;
  if (DeviceClassEntryNames(text, interfaceClass, classEntry)) {
    FUZZ_CHECK(!interfaceClass.empty() && interfaceClass[0] == '{');
    FUZZ_CHECK(text.size() >= interfaceClass.size() &&
               text.compare(text.size() - interfaceClass.size(), interfaceClass.size(), interfaceClass) == 0);
    FUZZ_CHECK(classEntry.size() == text.size() && classEntry.find('\\') == std::string::npos);
  }
  if (UsbInstanceFromDeviceInstance(text, instance)) FUZZ_CHECK(instance.size() < text.size());
  IsPipePath(text.c_str());
  FUZZ_CHECK(!SymbolicNameMatches(text, ""));
  FUZZ_CHECK(!PathHoldsParentIdPrefix(text, ""));
}

// A set of HID devices whose every answer comes from the input.
class ScriptedSource : public DeviceNodeSource {
 public:
  ScriptedSource(FuzzedDataProvider& input, uint32_t devices) : input_(input), devices_(devices) {}
  bool HasDevice(uint32_t index) override {
    FUZZ_CHECK(visited_.insert(index).second || index >= devices_);
    return index < devices_;
  }
  void ReadCandidateFacts(uint32_t index, CandidateFacts& facts) override {
    FUZZ_CHECK(index < devices_);
    facts.statusRead = input_.ConsumeBool();
    facts.status = input_.ConsumeBool() ? kNodeNoShowInDeviceManager : input_.ConsumeIntegral<uint32_t>();
    facts.classHidden = input_.ConsumeBool();
    facts.description = input_.ConsumeBool() ? kCandidateDescription : Text();
  }
  bool ReadLocation(uint32_t, std::string& location) override {
    location = input_.ConsumeBool() ? kMountLocation : Text();
    return input_.ConsumeBool();
  }
  bool ReadSymbolicName(uint32_t, std::string& name) override {
    name = Text();
    return input_.ConsumeBool();
  }
  bool ReadMachineText(const std::string& keyName, const char*, std::string& text) override {
    FUZZ_CHECK(!keyName.empty());
    text = Text();
    return input_.ConsumeBool();
  }
  void RestartNode(uint32_t index) override {
    FUZZ_CHECK(index < devices_);
    ++restarts;
  }
  int restarts = 0;

 private:
  std::string Text() { return input_.ConsumeRandomLengthString(kDescriptionTextSize); }
  FuzzedDataProvider& input_;
  uint32_t devices_;
  std::set<uint32_t> visited_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool registrySearch = input.ConsumeBool();
  const uint32_t devices = input.ConsumeIntegralInRange<uint32_t>(0, 8);
  const std::string target = input.ConsumeRandomLengthString(300);
  CheckTexts(target);
  ScriptedSource source(input, devices);
  if (registrySearch)
    RunRegistrySearch(source, target);
  else
    RunLocationSearch(source, target);
  FUZZ_CHECK(source.restarts <= 1);
  return 0;
}

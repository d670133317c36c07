// The virtual mount host's two inputs from other processes: command lines on
// its control pipe, and the reports a mount link writes to a virtual mount.
// A command is either refused with a reason or names a mount the host can
// have; the firmware model takes any report stream and answers only hellos,
// each with a whole report.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "server/device/virtual_mounts.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/virtual_mount/virtual_firmware.h"
#include "tools/virtual_mount_host/hello_timing.h"
#include "tools/virtual_mount_host/host_commands.h"

using namespace zavtor;

namespace {

const char* const kVersions[] = {"1.0", "1.3", "1.5", "1.6", "1.7", "1.8", "", "--1.0"};

void CheckCommand(const std::string& line) {
  HostCommand command;
  std::string error;
  if (!ParseHostCommand(line, command, error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  switch (command.kind) {
    case HostCommandKind::Plug:
      FUZZ_CHECK(command.version.size() <= kVersionDescriptorUnits);
      break;
    case HostCommandKind::Unplug:
    case HostCommandKind::Fault:
    case HostCommandKind::State:
    case HostCommandKind::Log:
      FUZZ_CHECK(command.mount >= 0 && command.mount < int(kVirtualMountMaxEntries));
      break;
    case HostCommandKind::Answer:
      FUZZ_CHECK(command.answerMs <= kMaxAnswerMs);
      break;
    default:
      break;
  }
  const int faults = int(command.faults.silent) + int(command.faults.lateReplies) +
                     int(command.faults.shortReplies) + int(command.faults.vanished);
  FUZZ_CHECK(faults <= 1);
  FUZZ_CHECK(!FaultsText(command.faults).empty());
}

void CheckReports(FuzzedDataProvider& input) {
  VirtualFirmware firmware(kVersions[input.ConsumeIntegralInRange<size_t>(0, 7)]);
  while (input.remaining_bytes() >= 9) {
    uint8_t report[9];
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(9);
    std::memcpy(report, bytes.data(), 9);
    uint8_t reply[9];
    std::memset(reply, 0xEE, sizeof reply);
    const int hellos = firmware.hellosAnswered();
    const bool answered = firmware.HandleReport(report, reply);
    FUZZ_CHECK(answered == (firmware.hellosAnswered() == hellos + 1));
  }
  for (const DecodedCommand& command : firmware.log()) FUZZ_CHECK(!VirtualFirmware::Describe(command).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CheckCommand(input.ConsumeRemainingBytesAsString());
    return 0;
  }
  CheckReports(input);
  return 0;
}

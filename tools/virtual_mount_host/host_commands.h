// The virtual mount host's control language: one line of text per command,
// answered by a text that starts with "ok" or "error". Parsing and the help
// text are here; the host carries the commands out. No windows.h here.
#pragma once
#include <cstdint>
#include <string>

#include "server/device/mount_link.h"
#include "tools/virtual_mount_host/hello_timing.h"
#include "tools/virtual_mount/virtual_firmware.h"

namespace zavtor {

enum class HostCommandKind { Plug, Unplug, Fault, Answer, State, Log, List, Quit, Help };

struct HostCommand {
  HostCommandKind kind = HostCommandKind::Help;
  std::string version;                   // plug: string 3; empty = the mount has none
  uint16_t vendorId = kMountVendorId;    // plug
  uint16_t productId = kMountProductId;  // plug
  int mount = -1;                        // unplug, fault, state, log: mount number
  VirtualMountFaults faults;             // fault: the one fault asked for (or none)
  uint32_t first = 0;                    // log: first entry to show
  uint32_t answerMs = 0;                 // answer: the hello answer time
};

// The text that plug takes as "no string 3".
constexpr char kNoVersionWord[] = "-";

// Parses one command line. On failure `error` says why.
bool ParseHostCommand(const std::string& line, HostCommand& command, std::string& error);

// An answer time in milliseconds, 0..kMaxAnswerMs (decimal, the whole text).
bool ParseAnswerMs(const std::string& text, uint32_t& answerMs);

// "none", or the faults that are on, joined by "+" ("silent", "late+short").
std::string FaultsText(const VirtualMountFaults& faults);

// What the control language offers, for the usage text and "help".
const char* HostCommandHelp();

}  // namespace zavtor

/*
 * Turns one line of control text into a HostCommand. The line is split on whitespace, and its
 * first word is looked up in a verb table that fixes the command kind and the allowed word count.
 * The remaining words are then checked for that kind: plug options, answer time, mount number,
 * fault name or log position. ParseHostCommand resets the command first; on a bad word it fills
 * `error` with a readable message and returns false. FaultsText and HostCommandHelp give the text
 * printed back for faults and for help.
 */
#include "tools/virtual_mount_host/host_commands.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "server/device/virtual_mounts.h"

namespace zavtor {

namespace {

// Splits on any run of whitespace, so leading, trailing or repeated blanks and tabs yield no empty
// words, and a blank line gives an empty vector.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Decimal or 0x-hexadecimal, the whole word, within 0..maxValue.
bool ParseNumber(const std::string& text, unsigned long maxValue, unsigned long& value) {
  // A leading sign is refused because strtoul would accept "+5" and would wrap "-1" to a huge
  // value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // Base 0 takes decimal and 0x-hex, and it also reads a leading 0 as octal, so "010" here is
  // eight.
  value = std::strtoul(text.c_str(), &end, 0);
  // The end pointer must reach the terminator, so "12x" fails at the 'x'; for example "0x10" with
  // a maximum of 0xFFFF gives 16.
  return *end == '\0' && value <= maxValue;
}

bool ParseMount(const std::string& text, int& mount) {
  unsigned long value = 0;
  if (!ParseNumber(text, kVirtualMountMaxEntries - 1, value)) return false;
  mount = int(value);
  return true;
}

bool ParseFault(const std::string& name, VirtualMountFaults& faults) {
  // Clearing all faults first means a fault command leaves exactly the named fault on, and "none"
  // leaves every one off.
  faults = VirtualMountFaults();
  if (name == "none") return true;
  if (name == "silent") faults.silent = true;
  else if (name == "late") faults.lateReplies = true;
  else if (name == "short") faults.shortReplies = true;
  else if (name == "vanish") faults.vanished = true;
  else return false;
  return true;
}

// plug VERSION [vendor=N] [product=N]
bool ParsePlug(const std::vector<std::string>& words, HostCommand& command, std::string& error) {
  if (words.size() < 2) {
    error = "plug needs a version (or " + std::string(kNoVersionWord) + " for none)";
    return false;
  }
  // The word "-" (kNoVersionWord) is stored as an empty version, meaning the mount has no string
  // 3.
  command.version = words[1] == kNoVersionWord ? "" : words[1];
  if (command.version.size() > kVersionDescriptorUnits) {
    error = "a version has at most " + std::to_string(kVersionDescriptorUnits) + " characters";
    return false;
  }
  // Each option after the version must be vendor=N or product=N with N in 0..0xFFFF. A repeated
  // option overwrites the earlier one, and an absent option keeps the default from HostCommand;
  // "vendor=" fails because its number is empty.
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    unsigned long value = 0;
    if (equals == std::string::npos || !ParseNumber(word.substr(equals + 1), 0xFFFF, value) ||
        (name != "vendor" && name != "product")) {
      error = "unknown plug option '" + word + "'";
      return false;
    }
    (name == "vendor" ? command.vendorId : command.productId) = uint16_t(value);
  }
  return true;
}

// minWords and maxWords count the verb itself; for example log takes 2 or 3 words, "log 0" or "log
// 0 5".
struct Verb {
  const char* word;
  HostCommandKind kind;
  size_t minWords;
  size_t maxWords;
};

const Verb kVerbs[] = {
    {"plug", HostCommandKind::Plug, 2, 4},   {"unplug", HostCommandKind::Unplug, 2, 2},
    {"fault", HostCommandKind::Fault, 3, 3}, {"answer", HostCommandKind::Answer, 2, 2},
    {"state", HostCommandKind::State, 2, 2},
    {"log", HostCommandKind::Log, 2, 3},     {"list", HostCommandKind::List, 1, 1},
    {"quit", HostCommandKind::Quit, 1, 1},   {"help", HostCommandKind::Help, 1, 1},
};

}  // namespace

bool ParseHostCommand(const std::string& line, HostCommand& command, std::string& error) {
  command = HostCommand();
  std::vector<std::string> words = Words(line);
  if (words.empty()) {
    error = "empty command";
    return false;
  }
  const Verb* verb = nullptr;
  // The loop does not stop at a match, but the verb words are distinct, so at most one entry
  // matches.
  for (const Verb& v : kVerbs)
    if (words[0] == v.word) verb = &v;
  if (!verb) {
    error = "unknown command '" + words[0] + "' (try help)";
    return false;
  }
  // The word count is checked before any indexing, so the later uses of words[1] and words[2] stay
  // in range for each verb.
  if (words.size() < verb->minWords || words.size() > verb->maxWords) {
    error = "wrong number of words for " + words[0] + " (try help)";
    return false;
  }
  command.kind = verb->kind;
  // Plug and Answer return early because their second word is not a mount number.
  if (command.kind == HostCommandKind::Plug) return ParsePlug(words, command, error);
  if (command.kind == HostCommandKind::Answer) {
    if (ParseAnswerMs(words[1], command.answerMs)) return true;
    error = "an answer time is 0.." + std::to_string(kMaxAnswerMs) + " ms";
    return false;
  }
  // A minimum of two words picks unplug, fault, state and log, whose second word is a mount; list,
  // quit and help have none.
  if (verb->minWords >= 2 && !ParseMount(words[1], command.mount)) {
    error = "'" + words[1] + "' is not a mount number";
    return false;
  }
  if (command.kind == HostCommandKind::Fault && !ParseFault(words[2], command.faults)) {
    error = "unknown fault '" + words[2] + "'";
    return false;
  }
  unsigned long first = 0;
  // FIRST is optional; without it command.first stays 0 from the reset above.
  if (command.kind == HostCommandKind::Log && words.size() == 3) {
    if (!ParseNumber(words[2], 0xFFFFFFFFul, first)) {
      error = "'" + words[2] + "' is not a log position";
      return false;
    }
    command.first = uint32_t(first);
  }
  return true;
}

bool ParseAnswerMs(const std::string& text, uint32_t& answerMs) {
  // Decimal only: "010" is ten milliseconds, not eight.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // The at-most-nine-digit check above keeps this value below one billion, so it fits in unsigned
  // long before the range check.
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value > kMaxAnswerMs) return false;
  answerMs = uint32_t(value);
  return true;
}

// Names are joined in the fixed order silent, late, short, vanish, using the same words ParseFault
// accepts; with late and short on the text is "late+short".
std::string FaultsText(const VirtualMountFaults& faults) {
  std::string text;
  auto add = [&text](bool on, const char* name) {
    if (!on) return;
    if (!text.empty()) text += "+";
    text += name;
  };
  add(faults.silent, "silent");
  add(faults.lateReplies, "late");
  add(faults.shortReplies, "short");
  add(faults.vanished, "vanish");
  return text.empty() ? "none" : text;
}

const char* HostCommandHelp() {
  return "commands (one per line):\n"
         "  plug VERSION [vendor=N] [product=N]\n"
         "      plug in a mount whose string 3 reads VERSION (\"-\": it has none);\n"
         "      ids default to vendor=0x3125 product=0x0001. Answers \"ok N PATH\".\n"
         "  unplug N            take mount N away for good\n"
         "  fault N FAULT       none    answer normally (brings a vanished mount back)\n"
         "                      silent  take reports but never answer a hello\n"
         "                      late    answer hellos 1500 ms late (after the read time-out)\n"
         "                      short   answer hellos with 8 bytes instead of 9\n"
         "                      vanish  close the pipe and leave the list, keeping the state\n"
         "  answer MS           every mount answers a hello MS ms (0..500, default 2)\n"
         "                      after the last of the copies the Manager writes of it;\n"
         "                      a hello with copies missing waits 100 ms of quiet\n"
         "  state N             what mount N holds and has seen: ids, version, opens,\n"
         "                      received (reports), hellos, pan, tilt, lamps, camera, ...\n"
         "  log N [FIRST]       the decoded commands from entry FIRST on, one per line:\n"
         "                      \"INDEX TYPE VALUE words\"\n"
         "  list                the mounts with their paths\n"
         "  quit                unplug everything and end the host\n"
         "  help                this text\n";
}

}  // namespace zavtor

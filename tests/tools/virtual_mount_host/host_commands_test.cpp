/*
 * Tests the parsing of the host's control language. ParseHostCommand turns one line into a
 * HostCommand or fills `error`; ParseAnswerMs reads a bounded answer time; FaultsText names the
 * faults that are switched on.
 */
#include "tools/virtual_mount_host/host_commands.h"

#include <gtest/gtest.h>

namespace zavtor {
namespace {

TEST(HostCommandParsing, PlugTakesVersionAndIds) {
  struct Case {
    const char* line;
    const char* version;
    uint16_t vendor;
    uint16_t product;
  } cases[] = {
      {"plug 1.4", "1.4", 0x3125, 0x0001},
      {"  plug   V1.8  \r\n", "V1.8", 0x3125, 0x0001},
      {"plug - ", "", 0x3125, 0x0001},  // no string 3
      {"plug 1.8 product=2", "1.8", 0x3125, 0x0002},
      {"plug 1.4 vendor=0x046d product=0xC31C", "1.4", 0x046D, 0xC31C},
      {"plug 123456789012345678901234567890", "123456789012345678901234567890", 0x3125, 1},
  };
  for (const Case& c : cases) {
    HostCommand command;
    std::string error;
    ASSERT_TRUE(ParseHostCommand(c.line, command, error)) << c.line << ": " << error;
    EXPECT_EQ(HostCommandKind::Plug, command.kind);
    EXPECT_EQ(c.version, command.version) << c.line;
    EXPECT_EQ(c.vendor, command.vendorId) << c.line;
    EXPECT_EQ(c.product, command.productId) << c.line;
  }
}

TEST(HostCommandParsing, MountCommands) {
  HostCommand command;
  std::string error;
  ASSERT_TRUE(ParseHostCommand("fault 3 late", command, error));
  EXPECT_EQ(HostCommandKind::Fault, command.kind);
  EXPECT_EQ(3, command.mount);
  EXPECT_EQ("late", FaultsText(command.faults));
  ASSERT_TRUE(ParseHostCommand("fault 0 none", command, error));
  EXPECT_EQ("none", FaultsText(command.faults));
  for (const char* fault : {"silent", "short", "vanish"}) {
    // 15 is the last valid mount number; 16 is refused below.
    ASSERT_TRUE(ParseHostCommand(std::string("fault 15 ") + fault, command, error));
    EXPECT_EQ(fault, FaultsText(command.faults));
  }
  ASSERT_TRUE(ParseHostCommand("log 2 40", command, error));
  EXPECT_EQ(HostCommandKind::Log, command.kind);
  EXPECT_EQ(2, command.mount);
  EXPECT_EQ(40u, command.first);
  // Without a first entry, log starts at entry 0.
  ASSERT_TRUE(ParseHostCommand("log 2", command, error));
  EXPECT_EQ(0u, command.first);
  ASSERT_TRUE(ParseHostCommand("unplug 0", command, error));
  EXPECT_EQ(HostCommandKind::Unplug, command.kind);
  ASSERT_TRUE(ParseHostCommand("list", command, error));
  EXPECT_EQ(HostCommandKind::List, command.kind);
  // Commands that name no mount leave it at -1.
  EXPECT_EQ(-1, command.mount);
}

TEST(HostCommandParsing, RefusesWhatItCannotCarryOut) {
  const char* lines[] = {
      "",
      "   ",
      "jump 1",
      "plug",
      "plug 1234567890123456789012345678901",  // longer than string 3 holds
      "plug 1.4 vendor=0x10000",
      "plug 1.4 vendor=-1",
      "plug 1.4 colour=3",
      "plug 1.4 product",
      "plug 1.4 vendor=1 product=2 extra=3",
      "unplug",
      "unplug 16",  // past the last slot
      "unplug x",
      "unplug -1",
      "fault 1",
      "fault 1 loud",
      "state 1 2",
      "log 1 -3",
      "log 1 2x",
      "list all",
  };
  for (const char* line : lines) {
    HostCommand command;
    std::string error;
    // Every refusal also gives a non-empty reason.
    EXPECT_FALSE(ParseHostCommand(line, command, error)) << "'" << line << "'";
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(HostCommandParsing, AnswerTimeIsBoundedDecimalMilliseconds) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ms;
  } cases[] = {
      {"0", true, 0},      {"2", true, 2},      {"010", true, 10},  // decimal, not octal
      {"500", true, 500},  {"501", false, 0},   {"", false, 0},
      {"-1", false, 0},    {"+5", false, 0},    {"0x10", false, 0},
      {"5ms", false, 0},   {"4294967298", false, 0},  // would wrap to 2 in 32 bits
  };
  for (const Case& c : cases) {
    uint32_t ms = 777;
    EXPECT_EQ(c.ok, ParseAnswerMs(c.text, ms)) << "'" << c.text << "'";
    EXPECT_EQ(c.ok ? c.ms : 777u, ms) << c.text;  // a refused text leaves the value alone
  }
  HostCommand command;
  std::string error;
  ASSERT_TRUE(ParseHostCommand("answer 7", command, error)) << error;
  EXPECT_EQ(HostCommandKind::Answer, command.kind);
  EXPECT_EQ(7u, command.answerMs);
  EXPECT_EQ(-1, command.mount);
  // answer needs exactly one in-bound decimal argument.
  for (const char* line : {"answer", "answer 600", "answer 2 3", "answer x"}) {
    EXPECT_FALSE(ParseHostCommand(line, command, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(HostCommandParsing, FaultsTextJoinsWhatIsOn) {
  VirtualMountFaults faults;
  EXPECT_EQ("none", FaultsText(faults));
  faults.lateReplies = true;
  faults.shortReplies = true;
  // The faults that are on are joined with '+', late before short.
  EXPECT_EQ("late+short", FaultsText(faults));
}

}  // namespace
}  // namespace zavtor

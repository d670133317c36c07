// Setup's decisions: options, version strings and their order, when the
// component is installed, the retry texts, the Manager's plan and paths.
#include "setup/setup_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace zavtor::setup {
namespace {

// Only "/quiet" is known, with "/" or "-" and in any case; repeats are allowed, and any other
// argument, empty or partial, makes the parse fail.
TEST(Options, KnowsOnlyQuiet) {
  const struct {
    std::vector<const char*> args;
    bool ok;
    bool quiet;
  } cases[] = {
      {{}, true, false},
      {{"/quiet"}, true, true},
      {{"-QUIET"}, true, true},
      {{"/Quiet", "/quiet"}, true, true},
      {{"/quiet2"}, false, false},
      {{"/quie"}, false, false},
      {{"quiet"}, false, false},
      {{"/quiet", "/x"}, false, false},
      {{""}, false, false},
  };
  for (const auto& c : cases) {
    Options options;
    options.quiet = true;  // must be reset by the parse
    EXPECT_EQ(ParseOptions(int(c.args.size()), c.args.data(), options), c.ok)
        << (c.args.empty() ? "(none)" : c.args[0]);
    // Options are checked only after a successful parse.
    if (c.ok) {
      EXPECT_EQ(options.quiet, c.quiet);
    }
  }
  const char* refused[] = {"/bogus", "/quiet"};
  // AsksForQuiet finds "/quiet" even beside an argument that makes ParseOptions fail; the count
  // limits what it looks at, so with 1 only "/bogus" is seen.
  EXPECT_TRUE(AsksForQuiet(2, refused));
  EXPECT_FALSE(AsksForQuiet(1, refused));
}

TEST(FileVersionText, ReadsFourNumbersWithBlanksAnywhere) {
  const struct {
    const char* text;
    bool ok;
    FileVersion version;
  } cases[] = {
      {"1, 0, 0, 12", true, {{1, 0, 0, 12}}},
      {"1,0,0,12", true, {{1, 0, 0, 12}}},
      {" 1 , 0 ,0 , 1 3 ", true, {{1, 0, 0, 13}}},
      {"2147483647, 0, 0, -2147483648", true, {{INT32_MAX, 0, 0, INT32_MIN}}},
      {"2147483648, 0, 0, 0", false, {}},
      {"1, 0, 0, -2147483649", false, {}},
      {"99999999999999999999, 0, 0, 0", false, {}},
      {"1, 0, 0", false, {}},
      {"1, 0, 0, 1, 5", false, {}},
      {"1.0.0.1", false, {}},
      {"1, 0, , 1", false, {}},
      {"1, 0, 0, 1a", false, {}},
      {"1, 0, --1, 1", false, {}},
      {"1, 0, 1-, 1", false, {}},
      {"", false, {}},
      {nullptr, false, {}},
  };
  for (const auto& c : cases) {
    FileVersion version;
    // Shows whether a refused text wrote to the version.
    version.part[0] = 77;
    const char* label = c.text ? c.text : "(null)";
    ASSERT_EQ(ParseFileVersion(c.text, version), c.ok) << label;
    if (c.ok) {
      EXPECT_EQ(CompareVersions(version, c.version), 0) << label;
    } else {
      EXPECT_EQ(version.part[0], 77) << label << ": a refused text leaves the version alone";
    }
  }
}

TEST(FileVersionOrder, ComparesMajorFirstAsSignedNumbers) {
  const struct {
    FileVersion a, b;
    int order;
  } cases[] = {
      {{{1, 0, 0, 1}}, {{1, 0, 0, 1}}, 0},
      {{{1, 0, 0, 2}}, {{1, 0, 0, 1}}, 1},
      {{{1, 0, 1, 0}}, {{1, 0, 0, 99}}, 1},
      {{{2, 0, 0, 0}}, {{1, 9, 9, 9}}, 1},
      {{{0, 9, 0, 0}}, {{1, 0, 0, 0}}, -1},
      {{{-1, 0, 0, 0}}, {{0, 0, 0, 0}}, -1},
      {{{10, 0, 0, 0}}, {{9, 0, 0, 0}}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order);
    // Here the exact values -1, 0 and 1 are required, and swapping the arguments must negate the
    // result.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order);
    EXPECT_EQ(IsNewer(c.a, c.b), c.order > 0);
  }
}

TEST(Component, IsInstalledWhenMissingOrOlderThan1009) {
  // The first argument tells whether the component was found and the second is its number; 1009
  // and above count as current.
  EXPECT_TRUE(ComponentNeedsInstall(false, 0));
  EXPECT_TRUE(ComponentNeedsInstall(false, 5000));  // no probe: its number means nothing
  EXPECT_TRUE(ComponentNeedsInstall(true, 1008));
  // Numbers are compared signed, so -1 is below 1009.
  EXPECT_TRUE(ComponentNeedsInstall(true, -1));
  EXPECT_FALSE(ComponentNeedsInstall(true, 1009));
  EXPECT_FALSE(ComponentNeedsInstall(true, 1010));
}

TEST(RetryNote, NamesOneOrSeveralPrograms) {
  char text[256];
  // One program gets the singular wording; from two on the count is written out.
  ASSERT_TRUE(ClientsRunningMessage(1, text, sizeof text));
  EXPECT_STREQ(text,
               "Setup has found that a program is using Zavtor / Vantrel. Please close the user "
               "program and retry");
  ASSERT_TRUE(ClientsRunningMessage(2, text, sizeof text));
  EXPECT_STREQ(text,
               "Setup has found that 2 programs are using Zavtor / Vantrel. Please close all the "
               "user programs and retry");
  ASSERT_TRUE(ClientsRunningMessage(1024, text, sizeof text));
  EXPECT_NE(std::strstr(text, " 1024 programs "), nullptr);
  // With no programs running there is no message to build.
  EXPECT_FALSE(ClientsRunningMessage(0, text, sizeof text));
  char small[20];
  EXPECT_FALSE(ClientsRunningMessage(2, small, sizeof small));  // refused, not cut
  EXPECT_STREQ(kManagerRunningMessage,
               "Setup has found that Zavtor / Vantrel Manager is running.  Please exit it and retry");
}

TEST(ManagerPlanning, UpgradesOnlyAnOlderInstalledManager) {
  const FileVersion carried{{1, 0, 0, 5}};
  const FileVersion older{{1, 0, 0, 4}}, same{{1, 0, 0, 5}}, newer{{1, 0, 1, 0}};
  // nullptr means no installed Manager was found.
  EXPECT_EQ(PlanManager(carried, nullptr), ManagerPlan::kFirstInstall);
  EXPECT_EQ(PlanManager(carried, &older), ManagerPlan::kUpgrade);
  EXPECT_EQ(PlanManager(carried, &same), ManagerPlan::kLeave);
  // An installed Manager equal to or newer than the carried one is left as it is.
  EXPECT_EQ(PlanManager(carried, &newer), ManagerPlan::kLeave);
}

TEST(ExitCodes, EveryFailingStepHasItsOwnCodeAndText) {
  const int codes[] = {kExitBadCommandLine, kExitNotAdministrator, kExitKeyAccess,
                       kExitClientsRunning, kExitComponentExtract, kExitComponentRegister,
                       kExitComponent64, kExitManagerExtract, kExitSettingsKey,
                       kExitManagerRunning, kExitManagerCopy, kExitManagerRecord,
                       kExitInstalledRecord};
  std::set<int> seen;
  std::set<std::string> texts;
  for (int code : codes) {
    EXPECT_NE(code, kExitOk);
    // insert reports false for a duplicate, so every code and every text must be distinct.
    EXPECT_TRUE(seen.insert(code).second) << code;
    EXPECT_TRUE(texts.insert(ExitCodeText(code)).second) << code;
  }
  // A code outside the list gets the generic text.
  EXPECT_STREQ(ExitCodeText(9999), "Setup failed.");
}

TEST(Paths, JoinWithOneBackslashOrRefuse) {
  // 18 bytes hold 17 characters plus the terminator.
  char out[18];
  EXPECT_TRUE(JoinPath("C:\\windows", "a.dll", out, sizeof out));
  EXPECT_STREQ(out, "C:\\windows\\a.dll");
  // The folder already ends in a backslash, so no second one is added.
  EXPECT_TRUE(JoinPath("C:\\", "a.dll", out, sizeof out));
  EXPECT_STREQ(out, "C:\\a.dll");
  EXPECT_TRUE(JoinPath("C:\\windows", "ab.dll", out, sizeof out));  // exactly 17 characters
  EXPECT_FALSE(JoinPath("C:\\windows", "abc.dll", out, sizeof out));
  // A refused join leaves the output empty rather than cut.
  EXPECT_STREQ(out, "");
  // An empty folder is refused.
  EXPECT_FALSE(JoinPath("", "a.dll", out, sizeof out));
}

}  // namespace
}  // namespace zavtor::setup

// The Manager's command-line rules: the tail, key values, handle numbers, the
// start mode chosen for a tail and the line that starts the next hand-over
// step.
#include "server/ui/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "server/ui/instance_names.h"

namespace zavtor {
namespace {

// The tail is the part of the line after the program name and any blanks and tabs. A quoted name
// ends at its closing quote, even with no blank after it. An unquoted name ends at the first blank
// or tab. An unclosed quote swallows the whole line.
TEST(CommandTail, SkipsTheProgramNameAndTheBlanksBehindIt) {
  struct Case {
    const char* line;
    const char* tail;
  } cases[] = {
      {"", ""},
      {"zavtor_server.exe", ""},
      {"C:\\Windows\\zavtor_server.exe {11E0F3E3-B31E-4c6e-806E-B8B72A65EC45}",
       "{11E0F3E3-B31E-4c6e-806E-B8B72A65EC45}"},
      {"\"C:\\Program Files\\z\\zavtor_server.exe\"  \t x y", "x y"},
      {"\"C:\\a b\\zavtor_server.exe\"x", "x"},
      {"\"unclosed quote never ends", ""},
      {"prog\targ", "arg"},
      {"prog   ", ""},
      // Unquoted, a blank in the folder ends the program name early.
      {"C:\\Program Files\\z\\zavtor_server.exe token", "Files\\z\\zavtor_server.exe token"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CommandTail(c.line), c.tail) << c.line;
}

// The key is found as a plain substring anywhere, and the value runs up to the next '&' or the
// end. Blanks are part of the value.
TEST(GetCommandParam, CopiesUpToAmpersandOrEnd) {
  struct Case {
    const char* line;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"wait_for_object=12&clone_to=C:\\a.exe", "wait_for_object=", true, "12"},
      {"wait_for_object=12&clone_to=C:\\a.exe", "clone_to=", true, "C:\\a.exe"},
      {"wait_for_object=12&clone_to=C:\\a.exe", "delete=", false, ""},
      {"xclone_to=1", "clone_to=", true, "1"},  // a plain substring anywhere
      {"delete=", "delete=", true, ""},
      {"delete=a&delete=b", "delete=", true, "a"},  // the first occurrence wins
      {"delete=C:\\with blank\\b.exe", "delete=", true, "C:\\with blank\\b.exe"},
      {"", "delete=", false, ""},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a key that is not found leaves the buffer untouched.
    char out[kCommandPathSize] = "untouched";
    EXPECT_EQ(GetCommandParam(c.line, c.key, out, sizeof(out)), c.found) << c.line;
    EXPECT_STREQ(out, c.found ? c.value : "untouched") << c.line;
  }
}

// A 5-byte buffer takes four characters and the terminator. The call still reports the key as
// found even though the value was cut.
TEST(GetCommandParam, CutsALongValueToTheBuffer) {
  char out[5];
  ASSERT_TRUE(GetCommandParam("k=123456789", "k=", out, sizeof(out)));
  EXPECT_STREQ(out, "1234");
}

// Reading is like the C library: leading whitespace, an optional sign, and digits until the first
// other character. A sign followed by a blank gives 0. Values that do not fit are clamped to
// LLONG_MAX or LLONG_MIN instead of overflowing.
TEST(ParseDecimal, ReadsLikeTheCLibraryWithoutOverflow) {
  struct Case {
    const char* text;
    long long value;
  } cases[] = {
      {"1234", 1234},       {"  42abc", 42}, {"+7", 7},     {"-9", -9},
      {"", 0},              {"abc", 0},      {"- 5", 0},    {"\t 08", 8},
      {"99999999999999999999999", LLONG_MAX}, {"-99999999999999999999999", LLONG_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

struct PlanCase {
  const char* tail;
  StartMode mode;
  long long waitHandle;
  const char* path;
};

TEST(PlanStart, ChoosesTheModeForEachTail) {
  // A path of kCommandPathSize characters leaves no room for the terminator, so the plan keeps the
  // mode and handle but leaves the path empty.
  const std::string longPath(kCommandPathSize, 'p');
  const std::string longClone = "wait_for_object=8&clone_to=" + longPath;
  // The tail must match a token exactly and case-sensitively, or it falls back to registering
  // only. clone_to and delete count only together with wait_for_object, and clone_to wins over
  // delete. A wait value that is not in 1..2147483647 becomes 0, which means "do not wait".
  const PlanCase cases[] = {
      {"", StartMode::kRegisterOnly, 0, ""},
      {"{11E0F3E3-B31E-4c6e-806E-B8B72A65EC45}", StartMode::kClientLaunch, 0, ""},
      {"{11E0F3E3-B31E-4c6e-806E-B8B72A65EC46}", StartMode::kRegisterAndRun, 0, ""},
      // Tokens compare exactly and case-sensitively against the whole tail.
      {"{11e0f3e3-b31e-4c6e-806e-b8b72a65ec45}", StartMode::kRegisterOnly, 0, ""},
      {"{11E0F3E3-B31E-4c6e-806E-B8B72A65EC45} ", StartMode::kRegisterOnly, 0, ""},
      {"x {11E0F3E3-B31E-4c6e-806E-B8B72A65EC45}", StartMode::kRegisterOnly, 0, ""},
      // A handle without a clone or delete key changes nothing.
      {"wait_for_object=123", StartMode::kRegisterOnly, 0, ""},
      {"wait_for_object=123&other=1", StartMode::kRegisterOnly, 0, ""},
      // Clone and delete count only behind a handle key.
      {"clone_to=C:\\a.exe", StartMode::kRegisterOnly, 0, ""},
      {"delete=C:\\b.exe", StartMode::kRegisterOnly, 0, ""},
      {"wait_for_object=124&clone_to=C:\\w\\zavtor_server.exe", StartMode::kCloneStep, 124,
       "C:\\w\\zavtor_server.exe"},
      {"wait_for_object=88&delete=C:\\w\\zavtor_server_newer.exe", StartMode::kPostUpdate, 88,
       "C:\\w\\zavtor_server_newer.exe"},
      // clone_to wins over delete.
      {"wait_for_object=4&delete=b&clone_to=a", StartMode::kCloneStep, 4, "a"},
      // Pseudo handles, zero and numbers no handle can have mean "do not wait".
      {"wait_for_object=-1&delete=b", StartMode::kPostUpdate, 0, "b"},
      {"wait_for_object=-2&clone_to=a", StartMode::kCloneStep, 0, "a"},
      {"wait_for_object=0&delete=b", StartMode::kPostUpdate, 0, "b"},
      {"wait_for_object=abc&delete=b", StartMode::kPostUpdate, 0, "b"},
      {"wait_for_object=4294967296&delete=b", StartMode::kPostUpdate, 0, "b"},
      {"wait_for_object=2147483647&delete=b", StartMode::kPostUpdate, 2147483647, "b"},
      // A path that does not fit is not cut into some other path.
      {longClone.c_str(), StartMode::kCloneStep, 8, ""},
  };
  for (const PlanCase& c : cases) {
    StartPlan plan;
    PlanStart(c.tail, plan);
    EXPECT_EQ(plan.mode, c.mode) << c.tail;
    EXPECT_EQ(plan.waitHandle, c.waitHandle) << c.tail;
    EXPECT_STREQ(plan.path, c.path) << c.tail;
  }
}

// kCommandPathSize - 1 characters plus the terminator fill the buffer exactly.
TEST(PlanStart, ALongestPathStillFits) {
  const std::string path(kCommandPathSize - 1, 'p');
  const std::string tail = "wait_for_object=8&delete=" + path;
  StartPlan plan;
  PlanStart(tail.c_str(), plan);
  EXPECT_EQ(plan.mode, StartMode::kPostUpdate);
  EXPECT_EQ(plan.path, path);
}

// The line is the quoted target, one blank, then wait_for_object=<handle>&<key><own path>, with
// the own path unquoted even when it contains blanks.
TEST(BuildHandOverLine, NamesTheTargetAndThisProcess) {
  char line[kHandOverLineSize];
  ASSERT_TRUE(BuildHandOverLine("C:\\dl dir\\zavtor_server_newer.exe", 452, kCloneToKey,
                                "C:\\Program Files\\zavtor_server.exe", line, sizeof(line)));
  EXPECT_STREQ(line,
               "\"C:\\dl dir\\zavtor_server_newer.exe\" "
               "wait_for_object=452&clone_to=C:\\Program Files\\zavtor_server.exe");
}

TEST(BuildHandOverLine, TheReceiverReadsItBack) {
  const char* target = "C:\\Program Files\\z\\zavtor_server.exe";
  const char* own = "C:\\Program Files\\z\\zavtor_server_newer.exe";
  char line[kHandOverLineSize];
  ASSERT_TRUE(BuildHandOverLine(target, 2000, kDeleteKey, own, line, sizeof(line)));
  StartPlan plan;
  // The built line is read back the way the started process would read it: tail first, then plan.
  PlanStart(CommandTail(line), plan);
  EXPECT_EQ(plan.mode, StartMode::kPostUpdate);
  EXPECT_EQ(plan.waitHandle, 2000);
  EXPECT_STREQ(plan.path, own);
}

TEST(BuildHandOverLine, RefusesLinesTheReceiverWouldMisread) {
  char line[kHandOverLineSize];
  // An "&" would end the path value early.
  EXPECT_FALSE(BuildHandOverLine("C:\\t.exe", 4, kDeleteKey, "C:\\a&b\\s.exe", line, sizeof(line)));
  // A quote in the target would end the quoted program name early.
  EXPECT_FALSE(BuildHandOverLine("C:\\t\".exe", 4, kDeleteKey, "C:\\s.exe", line, sizeof(line)));
  // A cut line would name another file.
  char small[40];
  // 40 bytes cannot hold this line. The builder refuses it instead of cutting it.
  EXPECT_FALSE(BuildHandOverLine("C:\\t.exe", 4, kDeleteKey, "C:\\some\\long\\path.exe", small,
                                 sizeof(small)));
  // Two 600-character paths do not fit in kHandOverLineSize.
  const std::string longPath(600, 'p');
  EXPECT_FALSE(BuildHandOverLine(longPath.c_str(), 4, kCloneToKey, longPath.c_str(), line,
                                 sizeof(line)));
}

// Every line the builder accepts is read back by the receiver as the same
// step; one the receiver would read as another step is refused.
TEST(BuildHandOverLine, PathsHoldingAKeyAreAcceptedOnlyWhenReadBackWhole) {
  // The builder accepts a line only if PlanStart reads back the same mode, handle and path. A
  // delete path containing "clone_to=" would be read as a clone step, since clone_to is found
  // anywhere and wins. A clone path containing "delete=" still reads as a clone step. A key inside
  // the path is harmless after the real key, because the first occurrence wins. A path too long
  // for kCommandPathSize, and handles of -1 and 0x80000000, are refused.
  const std::string longPath(kCommandPathSize, 'p');
  struct Case {
    const char* key;
    const char* ownPath;
    long long handle;
    bool built;
  } cases[] = {
      {kDeleteKey, "C:\\clone_to=old\\zavtor_server_newer.exe", 8, false},  // read as a clone step
      {kDeleteKey, "C:\\delete=old\\zavtor_server_newer.exe", 8, true},
      {kDeleteKey, "C:\\wait_for_object=9\\zavtor_server_newer.exe", 8, true},
      {kCloneToKey, "C:\\clone_to=old\\zavtor_server.exe", 8, true},
      {kCloneToKey, "C:\\delete=old\\zavtor_server.exe", 8, true},
      {kCloneToKey, "C:\\Program Files\\zavtor_server.exe", 8, true},
      {kCloneToKey, longPath.c_str(), 8, false},  // cut on reading
      {kDeleteKey, "C:\\z.exe", -1, false},                  // no handle the receiver waits for
      {kDeleteKey, "C:\\z.exe", 0x80000000LL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + c.ownPath);
    char line[kHandOverLineSize];
    const bool built =
        BuildHandOverLine("C:\\dl\\zavtor_server_newer.exe", c.handle, c.key, c.ownPath, line, sizeof line);
    EXPECT_EQ(c.built, built);
    if (!built) continue;
    StartPlan plan;
    PlanStart(CommandTail(line), plan);
    // c.key holds one of the two key constants, so comparing pointers picks the expected mode.
    EXPECT_EQ(plan.mode, c.key == kCloneToKey ? StartMode::kCloneStep : StartMode::kPostUpdate);
    EXPECT_EQ(plan.waitHandle, c.handle);
    EXPECT_STREQ(plan.path, c.ownPath);
  }
}

TEST(RunningFlagName, OneNamePerExecutableFile) {
  char a[kRunningFlagNameSize], b[kRunningFlagNameSize], c[kRunningFlagNameSize];
  // Paths that differ only in letter case and slash direction must give the same name.
  RunningFlagName("C:\\Windows\\zavtor_server.exe", a);
  RunningFlagName("c:/WINDOWS/Zavtor_Server.EXE", b);
  RunningFlagName("C:\\Windows\\zavtor_server_newer.exe", c);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  // The name must contain no backslash and must start with the fixed prefix.
  EXPECT_EQ(std::string(a).find('\\'), std::string::npos);
  EXPECT_EQ(std::string(a).rfind("zavtor_server_running_", 0), 0u);
}

}  // namespace
}  // namespace zavtor

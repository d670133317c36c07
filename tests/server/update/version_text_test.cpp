/*
 * Checks ParseVersionText and version order for both texts it reads: the file version block
 * separated by commas and the update host's answer separated by dots. The parse takes a pointer, a
 * length and a separator, needs four parts, and on failure leaves its output untouched. Parts
 * beyond int range are held at the bound and non-numeric parts read 0. CompareVersions gives a
 * sign and IsNewer must agree with it.
 */
#include "server/update/version_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

struct ParseCase {
  const char* name;
  std::string text;
  char separator;
  bool ok;
  // Compared only when ok is true.
  Version expected;
};

TEST(VersionText, ParsesTheTextsOfBothSources) {
  const ParseCase cases[] = {
      {"file block", "1, 0, 0, 12", ',', true, {{1, 0, 0, 12}}},
      {"host answer", "1.0.0.13", '.', true, {{1, 0, 0, 13}}},
      {"blanks and line end", " 1 . 0 . 0 . 13\r\n", '.', true, {{1, 0, 0, 13}}},
      {"tabs are blanks", "\t2.\t1.0.0", '.', true, {{2, 1, 0, 0}}},
      {"three parts", "1.0.1", '.', false, {}},
      {"empty", "", '.', false, {}},
      {"wrong separator", "1, 0, 0, 12", '.', false, {}},
      {"fifth part ignored", "1.2.3.4.5", '.', true, {{1, 2, 3, 4}}},
      {"trailing text ignored", "3.4.5.6beta", '.', true, {{3, 4, 5, 6}}},
      {"empty parts read 0", "1...", '.', true, {{1, 0, 0, 0}}},
      {"letters read 0", "x.y.z.w", '.', true, {{0, 0, 0, 0}}},
      {"signs", "-1.+2.0.0", '.', true, {{-1, 2, 0, 0}}},
      {"too large is held", "99999999999.0.0.4294967296", '.', true, {{2147483647, 0, 0, 2147483647}}},
      {"too small is held", "-99999999999.0.0.0", '.', true, {{-2147483647 - 1, 0, 0, 0}}},
      {"html page", "<html>404 not found</html>", '.', false, {}},
  };
  for (const ParseCase& c : cases) {
    Version parsed;
    // A value no case produces, showing whether a failed parse wrote to the result.
    parsed.part[0] = 77;
    bool ok = ParseVersionText(c.text.data(), c.text.size(), c.separator, parsed);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(parsed.part[0], 77) << c.name << ": a failed parse leaves the result alone";
      continue;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parsed.part[i], c.expected.part[i]) << c.name << " part " << i;
  }
}

TEST(VersionText, StopsAtTheGivenLengthAndAtNul) {
  std::string text = "1.2.3.4";
  Version parsed;
  // A length of 5 leaves three parts, so the parse fails although the string goes on.
  EXPECT_FALSE(ParseVersionText(text.data(), 5, '.', parsed));  // "1.2.3"
  std::string withNul("1.2\0.3.4", 8);
  // The NUL ends the text after "1.2", two parts only.
  EXPECT_FALSE(ParseVersionText(withNul.data(), withNul.size(), '.', parsed));
  EXPECT_FALSE(ParseVersionText(nullptr, 10, '.', parsed));
}

TEST(VersionText, LooksAtNoMoreThan255NonBlankCharacters) {
  // The fourth separator sits behind the 255th non-blank character.
  std::string padding(250, '0');
  std::string near = "1.2." + padding + "3.4";  // '.' before "4" is character 256
  Version parsed;
  // The fourth separator falls outside the limit, so only three parts are seen.
  EXPECT_FALSE(ParseVersionText(near.data(), near.size(), '.', parsed));
  // Blanks do not count against the limit.
  std::string blanks = std::string(1000, ' ') + "1.2.3.4";
  // 1000 leading spaces pass because only non-blank characters are counted.
  ASSERT_TRUE(ParseVersionText(blanks.data(), blanks.size(), '.', parsed));
  EXPECT_EQ(parsed.part[3], 4);
}

TEST(VersionText, ComparesMajorFirst) {
  struct Case {
    Version a, b;
    int sign;
  } cases[] = {
      {{{1, 0, 0, 12}}, {{1, 0, 0, 12}}, 0},
      {{{1, 0, 0, 13}}, {{1, 0, 0, 12}}, 1},
      {{{1, 0, 1, 0}}, {{1, 0, 0, 99}}, 1},
      {{{2, 0, 0, 0}}, {{1, 9, 9, 9}}, 1},
      {{{0, 9, 9, 9}}, {{1, 0, 0, 0}}, -1},
      {{{-1, 0, 0, 0}}, {{0, 0, 0, 0}}, -1},
  };
  for (const Case& c : cases) {
    int got = CompareVersions(c.a, c.b);
    // Reduces the result to its sign, since only the sign is checked here.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
    // IsNewer must be true only when the first version is strictly greater, and false for equal
    // ones.
    EXPECT_EQ(IsNewer(c.a, c.b), c.sign > 0);
    EXPECT_EQ(IsNewer(c.b, c.a), c.sign < 0);
  }
}

}  // namespace
}  // namespace zavtor

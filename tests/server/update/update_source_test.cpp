/*
 * Checks the update source rules as plain functions: which host strings may be used, how a stored
 * port maps into 1 to 65535 with 80 as fallback, and how the download path is built next to the
 * executable. Each case is a direct input and expected output, with no registry or network
 * involved.
 */
#include "server/update/update_source.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

TEST(UpdateSource, HostNamesAreLettersDigitsDotsAndDashes) {
  struct Case {
    std::string host;
    bool usable;
  } cases[] = {
      {kDefaultUpdateHost, true},
      {"127.0.0.1", true},
      {"Update-1.Example.invalid", true},
      {"", false},
      {"host name", false},
      {"host\r\nX: y", false},
      {"host:8080", false},
      {"\\\\server\\share", false},
      {"host/path", false},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableHost(c.host.c_str()), c.usable) << c.host;
  EXPECT_FALSE(IsUsableHost(nullptr));
}

TEST(UpdateSource, PortsOutsideTheRangeGiveTheDefault) {
  struct Case {
    int64_t stored;
    uint16_t port;
  } cases[] = {{8080, 8080}, {1, 1}, {65535, 65535}, {0, 80}, {-1, 80}, {65536, 80}, {0xFFFFFFFFLL, 80}};
  for (const Case& c : cases) EXPECT_EQ(UsablePort(c.stored), c.port) << c.stored;
}

TEST(UpdateSource, DownloadGoesNextToTheExecutable) {
  char out[260];
  ASSERT_TRUE(BuildDownloadPath("C:\\Windows\\zavtor_server.exe", out, sizeof(out)));
  EXPECT_STREQ(out, "C:\\Windows\\zavtor_server_newer.exe");
  // The dot in folder "a.b" is not taken for an extension; only the part after the last backslash
  // is replaced.
  ASSERT_TRUE(BuildDownloadPath("C:\\a.b\\c\\x.exe", out, sizeof(out)));
  EXPECT_STREQ(out, "C:\\a.b\\c\\zavtor_server_newer.exe");
  // A bare file name has no folder to put the download in, so it is refused.
  EXPECT_FALSE(BuildDownloadPath("zavtor_server.exe", out, sizeof(out)));
  // "C:" + the file name and its terminator fit exactly; one byte less does not.
  size_t exact = 2 + sizeof(kDownloadFileName);
  EXPECT_TRUE(BuildDownloadPath("C:\\x.exe", out, exact));
  EXPECT_FALSE(BuildDownloadPath("C:\\x.exe", out, exact - 1));
}

}  // namespace
}  // namespace zavtor

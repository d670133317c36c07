/*
 * Tests the HTTP helpers behind the update download. BuildGetRequest writes a one-line GET request
 * into a caller's buffer. SplitResponse finds the first blank line and reports where the body
 * lies. IsAcceptedResponse then reads the same bytes through those parts to decide whether the
 * answer counts. GrownCapacity sizes the receive buffer as it fills, capped at kMaxResponseBytes.
 * The split must come before the acceptance check, because the check works only from the parts it
 * returns.
 */
#include "server/update/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

TEST(HttpRequest, IsOneLineAndABlankLine) {
  char out[128];
  // The path is passed without its leading slash, and the request adds it.
  ASSERT_TRUE(BuildGetRequest("KamroWeb/download/zavtor_server.exe", out, sizeof(out)));
  EXPECT_STREQ(out, "GET /KamroWeb/download/zavtor_server.exe HTTP/1.0\r\n\r\n");
  // Exactly fitting, and one byte short.
  std::string expected = "GET /a HTTP/1.0\r\n\r\n";
  // The request is 19 characters, so it needs a 20-byte buffer for the terminating NUL. A 19-byte
  // buffer is refused.
  EXPECT_TRUE(BuildGetRequest("a", out, expected.size() + 1));
  EXPECT_FALSE(BuildGetRequest("a", out, expected.size()));
  // Characters that would end the request line or add a header.
  for (const char* bad : {"a\r\nHost: x", "a b", "a\n"}) EXPECT_FALSE(BuildGetRequest(bad, out, sizeof(out))) << bad;
}

// hasHeader says whether a full CRLF CRLF was found. body is the text expected after it, or the
// whole response when none was found.
struct SplitCase {
  const char* name;
  std::string response;
  bool hasHeader;
  std::string body;
};

TEST(HttpResponse, SplitsAtTheFirstBlankLine) {
  const SplitCase cases[] = {
      {"header and body", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n1.0.0.13", true, "1.0.0.13"},
      {"no blank line", "1.0.0.13\r\n", false, "1.0.0.13\r\n"},
      {"only a blank line", "\r\n\r\n", true, ""},
      {"empty body", "HTTP/1.0 200 OK\r\n\r\n", true, ""},
      {"second blank line in body", "H\r\n\r\nx\r\n\r\ny", true, "x\r\n\r\ny"},
      {"blank line cut short", "HTTP/1.0 200 OK\r\n\r", false, "HTTP/1.0 200 OK\r\n\r"},
      {"empty", "", false, ""},
      {"binary body", std::string("H\r\n\r\n\0MZ\0", 9), true, std::string("\0MZ\0", 4)},
  };
  for (const SplitCase& c : cases) {
    // In the cut-short case, "\r\n\r" is not a blank line, so the whole response is body. The
    // binary case gives explicit lengths so the NUL bytes stay in, showing the split counts bytes
    // rather than stopping at a NUL.
    ResponseParts parts = SplitResponse(c.response.data(), c.response.size());
    EXPECT_EQ(parts.hasHeader, c.hasHeader) << c.name;
    // Guards the substr below: an offset past the end would throw instead of failing the case.
    ASSERT_LE(parts.bodyOffset + parts.bodyLength, c.response.size()) << c.name;
    EXPECT_EQ(c.response.substr(parts.bodyOffset, parts.bodyLength), c.body) << c.name;
  }
}

struct AcceptCase {
  const char* name;
  std::string response;
  bool accepted;
};

// A response with no header is taken whole as the body and accepted. Otherwise the status code
// must be exactly 200. Content-Length, matched in any case and with blanks allowed around its
// value, must be a number within range that equals the body length. A lone CR or LF anywhere in
// the header refuses the response, even when the length is right.
TEST(HttpResponse, AcceptsOnlyAnOkAnswerOfTheDeclaredLength) {
  const AcceptCase cases[] = {
      {"ok 1.0", "HTTP/1.0 200 OK\r\n\r\nbody", true},
      {"ok 1.1 without reason", "HTTP/1.1 200\r\n\r\nbody", true},
      {"no header at all", "1.0.0.13", true},
      {"not found", "HTTP/1.0 404 Not Found\r\n\r\n1.0.0.99", false},
      {"server error", "HTTP/1.0 500 Oops\r\n\r\n", false},
      {"2000 is not 200", "HTTP/1.0 2000 OK\r\n\r\nx", false},
      {"redirect", "HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n", false},
      {"garbage status", "\x7f\x45LF 200\r\n\r\nx", false},
      {"empty status line", "\r\n\r\n", false},
      {"length matches", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", true},
      {"length name in any case", "HTTP/1.0 200 OK\r\ncontent-LENGTH:4 \r\n\r\nbody", true},
      {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nbody", false},
      {"body too long", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nbody", false},
      {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: four\r\n\r\nbody", false},
      {"length empty", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nbody", false},
      {"length beyond the cap", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nbody", false},
      {"other headers ignored", "HTTP/1.0 200 OK\r\nServer: x\r\nX-Length: 9\r\n\r\nbody", true},
      // A lone CR or LF must not hide the next line (its length) from the check.
      {"lone CR before a wrong length", "HTTP/1.0 200 OK\r\nServer: x\rContent-Length: 9\r\n\r\nbody", false},
      {"lone CR before a right length", "HTTP/1.0 200 OK\r\nServer: x\rContent-Length: 4\r\n\r\nbody", false},
      {"bare LF in a line", "HTTP/1.0 200 OK\r\nServer: x\nContent-Length: 9\r\n\r\nbody", false},
      {"CR ending the status line", "HTTP/1.0 200 OK\r\r\n\r\nbody", false},
  };
  for (const AcceptCase& c : cases) {
    // The acceptance check sees the header only through the parts from the split, so both get the
    // same buffer.
    ResponseParts parts = SplitResponse(c.response.data(), c.response.size());
    EXPECT_EQ(IsAcceptedResponse(c.response.data(), parts), c.accepted) << c.name;
  }
}

// The capacity is twice the need, clamped to the cap: 4097 gives 8194, and anything from half the
// cap upward gives the cap. A need above the cap gives 0, meaning no buffer is allowed.
TEST(HttpResponse, BufferGrowsToTwiceTheNeedUpToTheCap) {
  EXPECT_EQ(GrownCapacity(4097), 8194u);
  EXPECT_EQ(GrownCapacity(kMaxResponseBytes / 2), kMaxResponseBytes);
  EXPECT_EQ(GrownCapacity(kMaxResponseBytes / 2 + 1), kMaxResponseBytes);
  EXPECT_EQ(GrownCapacity(kMaxResponseBytes), kMaxResponseBytes);
  EXPECT_EQ(GrownCapacity(kMaxResponseBytes + 1), 0u);
}

}  // namespace
}  // namespace zavtor

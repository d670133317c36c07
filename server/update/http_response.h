// The HTTP/1.0 exchange of the update check, as far as it is text: the
// request line, where the answer's body starts, whether the header accepts the
// answer, and how the receive buffer grows. Portable: no windows.h.
#pragma once
#include <cstddef>

namespace zavtor {

// The receive buffer starts with this capacity and never grows past the cap:
// an answer longer than the cap fails, so an endless body cannot use up the
// Manager's memory. The cap is far above the Manager's executable.
constexpr size_t kInitialResponseCapacity = 4096;
constexpr size_t kMaxResponseBytes = 32u * 1024u * 1024u;
constexpr size_t kReceiveChunk = 1024;

// "GET /<path> HTTP/1.0\r\n\r\n" into `out`; false when it does not fit or the
// path holds a character that would end the request line early.
bool BuildGetRequest(const char* path, char* out, size_t size);

struct ResponseParts {
  bool hasHeader = false;  // a blank line ended a header
  size_t headerLength = 0;  // up to, not including, the blank line
  size_t bodyOffset = 0;
  size_t bodyLength = 0;
};

// The first "\r\n\r\n" ends the header and the body follows it; without one the
// whole answer is the body.
ResponseParts SplitResponse(const char* data, size_t length);

// A header, when there is one, must say "HTTP/1.x 200" and, when it names a
// Content-Length, name the body's length exactly: an error page or a cut
// answer is refused here rather than read as a version or saved as a program.
// Header lines end with "\r\n"; a CR or LF anywhere else refuses the answer.
// An answer without a header is accepted as it is.
bool IsAcceptedResponse(const char* data, const ResponseParts& parts);

// The capacity that holds `needed` bytes: twice `needed`, but never more
// than kMaxResponseBytes; 0 when `needed` is over the cap.
size_t GrownCapacity(size_t needed);

}  // namespace zavtor

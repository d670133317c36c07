#include "server/update/http_response.h"

#include <cstring>

namespace zavtor {

namespace {

constexpr char kRequestHead[] = "GET /";
constexpr char kRequestTail[] = " HTTP/1.0\r\n\r\n";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// "HTTP/1.0 200 OK" or "HTTP/1.1 200": the version, one blank, then 200 as
// the whole code.
bool IsStatusOk(const char* line, size_t length) {
  constexpr char kPrefix[] = "HTTP/1.";
  constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  if (length < kPrefixLength + 5 || std::memcmp(line, kPrefix, kPrefixLength) != 0) return false;
  const char* rest = line + kPrefixLength + 1;  // behind the minor version digit
  size_t restLength = length - kPrefixLength - 1;
  if (restLength < 4 || rest[0] != ' ' || std::memcmp(rest + 1, "200", 3) != 0) return false;
  return restLength == 4 || rest[4] == ' ';
}

// The decimal value behind "Content-Length:"; false when it is not a plain
// number or runs past the cap.
bool ReadContentLength(const char* value, size_t length, size_t& out) {
  size_t at = 0;
  while (at < length && (value[at] == ' ' || value[at] == '\t')) ++at;
  if (at == length) return false;
  size_t number = 0;
  for (; at < length && value[at] >= '0' && value[at] <= '9'; ++at) {
    number = number * 10 + size_t(value[at] - '0');
    if (number > kMaxResponseBytes) return false;
  }
  while (at < length && (value[at] == ' ' || value[at] == '\t')) ++at;
  if (at != length) return false;
  out = number;
  return true;
}

// Where the header line from `start` ends: at its "\r\n", or at the end of
// the header for the last line. A CR or LF anywhere else is no line end and
// no header character: reading past it would hide the next line from the
// checks, so the whole answer is refused.
constexpr size_t kMalformedLine = static_cast<size_t>(-1);
size_t HeaderLineEnd(const char* header, size_t start, size_t length) {
  for (size_t i = start; i < length; ++i) {
    if (header[i] == '\n') return kMalformedLine;
    if (header[i] != '\r') continue;
    return (i + 1 < length && header[i + 1] == '\n') ? i : kMalformedLine;
  }
  return length;
}

}  // namespace

bool BuildGetRequest(const char* path, char* out, size_t size) {
  if (!path || !out || size == 0) return false;
  for (const char* c = path; *c; ++c) {
    if (*c == '\r' || *c == '\n' || *c == ' ') return false;
  }
  size_t needed = sizeof(kRequestHead) - 1 + std::strlen(path) + sizeof(kRequestTail);
  if (needed > size) return false;
  std::strcpy(out, kRequestHead);
  std::strcat(out, path);
  std::strcat(out, kRequestTail);
  return true;
}

ResponseParts SplitResponse(const char* data, size_t length) {
  ResponseParts parts;
  parts.bodyLength = length;
  for (size_t i = 0; data && i + 4 <= length; ++i) {
    if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
      parts.hasHeader = true;
      parts.headerLength = i;
      parts.bodyOffset = i + 4;
      parts.bodyLength = length - i - 4;
      break;
    }
  }
  return parts;
}

bool IsAcceptedResponse(const char* data, const ResponseParts& parts) {
  if (!parts.hasHeader) return true;
  const char* header = data;
  size_t length = parts.headerLength;
  bool first = true;
  size_t start = 0;
  while (start <= length) {
    size_t lineEnd = HeaderLineEnd(header, start, length);
    if (lineEnd == kMalformedLine) return false;
    const char* line = header + start;
    size_t lineLength = lineEnd - start;
    if (first) {
      if (!IsStatusOk(line, lineLength)) return false;
      first = false;
    } else if (StartsWithNoCase(line, lineLength, "content-length:")) {
      size_t declared = 0;
      constexpr size_t kName = sizeof("content-length:") - 1;
      if (!ReadContentLength(line + kName, lineLength - kName, declared)) return false;
      if (declared != parts.bodyLength) return false;
    }
    // Lines end with "\r\n"; step over both.
    start = lineEnd + 2;
  }
  return true;
}

size_t GrownCapacity(size_t needed) {
  if (needed > kMaxResponseBytes) return 0;
  size_t doubled = needed * 2;
  return doubled > kMaxResponseBytes ? kMaxResponseBytes : doubled;
}

}  // namespace zavtor

#include "server/update/version_text.h"

#include <climits>

namespace zavtor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The number that a part's leading digits spell, like atoi but held within
// the 32-bit range instead of overflowing on a long run of digits.
int32_t ReadPart(const char* part, size_t length) {
  size_t at = 0;
  bool negative = false;
  if (at < length && (part[at] == '-' || part[at] == '+')) negative = part[at++] == '-';
  long long value = 0;
  for (; at < length && part[at] >= '0' && part[at] <= '9'; ++at) {
    value = value * 10 + (part[at] - '0');
    if (value > INT_MAX) value = INT_MAX + 1LL;  // stays just past either limit
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int32_t(value);
}

}  // namespace

bool ParseVersionText(const char* text, size_t length, char separator, Version& out) {
  if (!text) return false;
  char compact[kMaxVersionTextChars];
  size_t used = 0;
  for (size_t i = 0; i < length && text[i] != '\0' && used < sizeof(compact); ++i) {
    if (!IsBlank(text[i])) compact[used++] = text[i];
  }
  Version parsed;
  size_t part = 0;
  size_t start = 0;
  for (size_t i = 0; i <= used && part < 4; ++i) {
    if (i == used || compact[i] == separator) {
      parsed.part[part++] = ReadPart(compact + start, i - start);
      start = i + 1;
    }
  }
  if (part < 4) return false;
  out = parsed;
  return true;
}

int CompareVersions(const Version& a, const Version& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  }
  return 0;
}

bool IsNewer(const Version& candidate, const Version& own) {
  return CompareVersions(candidate, own) > 0;
}

}  // namespace zavtor

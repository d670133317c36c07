// What every harness shares: a check that turns a broken promise into a
// crash libFuzzer records (with the input that caused it), and the worker's
// way of reading a text out of a 1024-byte mailbox area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace zavtor::fuzz {

// A text of at most `size` - 1 bytes with its terminator, as a receiver makes
// it from bytes that anybody could have written.
inline void TerminatedCopy(const uint8_t* data, size_t length, char* out, size_t size) {
  if (length > size - 1) length = size - 1;
  if (length) std::memcpy(out, data, length);
  std::memset(out + length, 0, size - length);
}

// True when `text` holds a terminator within its first `size` bytes.
inline bool TerminatedWithin(const char* text, size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

}  // namespace zavtor::fuzz

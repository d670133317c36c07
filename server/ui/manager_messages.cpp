/*
 * Makes and frees the fixed-size, zero-filled text copies that posted messages carry.
 */
#include "server/ui/manager_messages.h"

#include <cstring>
#include <new>

namespace zavtor {

char* NewPostedText(const char* text) {
  char* copy = new (std::nothrow) char[kPostedTextSize]();
  if (!copy) return nullptr;
  // Copying at most kPostedTextSize - 1 bytes into the zeroed buffer always leaves a terminating
  // zero.
  std::strncpy(copy, text, kPostedTextSize - 1);
  return copy;
}

void ReleasePostedText(char* text) { delete[] text; }

}  // namespace zavtor

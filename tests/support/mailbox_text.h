// A text laid into a mailbox area the way requesters write it: zero-filled
// behind the text, cut to 1023 characters so it always ends inside the area.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "common/shared_names.h"

namespace zavtor::testing {

inline void TextArea(const std::string& text, uint8_t area[kMailboxAreaSize]) {
  std::memset(area, 0, kMailboxAreaSize);
  std::strncpy(reinterpret_cast<char*>(area), text.c_str(), kMailboxAreaSize - 1);
}

}  // namespace zavtor::testing

// Conversions between automation strings and the ANSI texts of the client
// library.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace zavtor {

// `text` in the ANSI code page into `out` (size bytes with the
// terminator). False when it does not fit or cannot be converted; a null or
// empty BSTR gives "".
bool AnsiFromBstr(BSTR text, char* out, int size);

// A new BSTR of an ANSI text; null when out of memory.
BSTR BstrFromAnsi(const std::string& text);

}  // namespace zavtor

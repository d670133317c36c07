/*
 * Converts text between BSTRs and the ANSI code page: into a caller's fixed buffer, which is
 * filled whole or left empty, and from a std::string into a new BSTR sized by a first measuring
 * call.
 */
#include "component/bstr_text.h"

#include <vector>

namespace zavtor {

bool AnsiFromBstr(BSTR text, char* out, int size) {
  if (!out || size <= 0) return false;
  out[0] = 0;
  const UINT length = SysStringLen(text);
  if (length == 0) return true;
  // The whole text or nothing: a cut name or command would mean another.
  const int written = WideCharToMultiByte(CP_ACP, 0, text, int(length), out, size - 1, nullptr,
                                          nullptr);
  // Zero means the text needed more than size-1 bytes or could not be converted; the buffer is
  // emptied so no partial text remains.
  if (written <= 0) {
    out[0] = 0;
    return false;
  }
  out[written] = 0;
  return true;
}

BSTR BstrFromAnsi(const std::string& text) {
  if (text.empty()) return SysAllocStringLen(nullptr, 0);
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, UINT(length));
  if (!result) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), result, length);
  return result;
}

}  // namespace zavtor

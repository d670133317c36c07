// A client program's first steps in the Windows tests: create the component's
// Zavtor object through IZavtorDirect and open a connection as `name`,
// trying again for up to `retryMs` while the Manager is not reachable. The
// caller has initialised COM and links the component's ids.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "zavtor_dual_com.h"

namespace zavtor::testing {

// The object (nullptr when it cannot be created) and whether open said S_OK.
inline IZavtorDirect* OpenDirectClient(const char* name, DWORD retryMs, bool& opened) {
  opened = false;
  IZavtorDirect* direct = nullptr;
  if (FAILED(CoCreateInstance(CLSID_Zavtor, nullptr, CLSCTX_INPROC_SERVER, IID_IZavtorDirect,
                              reinterpret_cast<void**>(&direct))))
    return nullptr;
  wchar_t wide[256] = {};
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 255);
  BSTR text = SysAllocString(wide);
  const DWORD start = GetTickCount();
  HRESULT result = direct->open(text);
  while (result != S_OK && GetTickCount() - start < retryMs) {
    Sleep(200);
    result = direct->open(text);
  }
  SysFreeString(text);
  opened = result == S_OK;
  return direct;
}

}  // namespace zavtor::testing

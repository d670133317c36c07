// The Zavtor class: IZavtor (dual, for scripts and compiled clients) and
// IZavtorDirect (vtable only) over one ZavtorMembers. It can be aggregated.
// Every member answers S_OK or S_FALSE and leaves its out-parameters alone
// on S_FALSE; only creation reports errors.
#pragma once
#include <windows.h>
#include <objbase.h>

namespace zavtor {

HRESULT CreateZavtor(IUnknown* outer, REFIID riid, void** out);

// The ZavtorVersion class: GetVersion answers 1009. It cannot be
// aggregated.
HRESULT CreateZavtorVersion(IUnknown* outer, REFIID riid, void** out);

}  // namespace zavtor

// The DLL's module state: its instance handle, the lock count that
// DllCanUnloadNow answers from (live objects, class factory references and
// server locks), and the IZavtor type information, loaded once and kept
// for the module's lifetime.
#pragma once
#include <windows.h>
#include <oaidl.h>

namespace zavtor {

void ModuleAttach(HINSTANCE instance);
void ModuleDetach(bool processEnding);
HINSTANCE ModuleInstance();

void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

// The type information of IZavtor's vtable interface, loaded from the
// registered type library (or, failing that, from the one in this module).
// Null when neither loads. The module keeps its own reference.
ITypeInfo* ZavtorTypeInfo();

// This module's full path; false when it does not fit.
bool ModulePath(char* path, DWORD size);
bool ModulePathW(wchar_t* path, DWORD size);

}  // namespace zavtor

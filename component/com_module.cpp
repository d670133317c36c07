/*
 * Keeps the DLL's shared state: the instance handle stored at attach, an interlocked lock count,
 * and the IZavtor type information behind a critical section. ModuleAttach has to run before any
 * other call because it initializes that critical section, and ModuleDetach deletes it. The type
 * information is loaded on the first request, then shared as a borrowed pointer until detach.
 */
#include "component/com_module.h"

#include "zavtor_dual_com.h"

namespace zavtor {

namespace {

// Set only by ModuleAttach. The GetModuleFileName calls below pass it so that they name this DLL
// and not the host program.
HINSTANCE instance_ = nullptr;
// Changed only through Interlocked calls, because objects on any thread lock and unlock the
// module.
LONG locks_ = 0;
CRITICAL_SECTION typeInfoLock_;
// Holds the module's one reference from the first successful load until ModuleDetach.
ITypeInfo* typeInfo_ = nullptr;

// A dual interface's type information comes as the dispatch part; the
// vtable part behind it is what DispInvoke calls through.
ITypeInfo* InterfacePart(ITypeLib* library) {
  ITypeInfo* info = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(IID_IZavtor, &info))) return nullptr;
  HREFTYPE vtablePart = 0;
  ITypeInfo* vtable = nullptr;
  // With -1, GetRefTypeOfImplType on a dual interface's dispatch part yields the paired vtable
  // interface. If either call fails, the dispatch part is returned as it is.
  if (SUCCEEDED(info->GetRefTypeOfImplType(-1, &vtablePart)) &&
      SUCCEEDED(info->GetRefTypeInfo(vtablePart, &vtable))) {
    info->Release();
    return vtable;
  }
  return info;
}

ITypeLib* LoadLibraryTypes() {
  ITypeLib* library = nullptr;
  if (SUCCEEDED(LoadRegTypeLib(LIBID_ZAVTOR_DUAL_COMLib, 1, 0, 0x409, &library))) return library;
  wchar_t path[MAX_PATH];
  // Fallback: the type library stored in this module's own file, loaded without registering it.
  if (ModulePathW(path, MAX_PATH) && SUCCEEDED(LoadTypeLibEx(path, REGKIND_NONE, &library)))
    return library;
  return nullptr;
}

}  // namespace

void ModuleAttach(HINSTANCE instance) {
  instance_ = instance;
  InitializeCriticalSection(&typeInfoLock_);
}

void ModuleDetach(bool processEnding) {
  // When the process ends, the system libraries may be gone already; the
  // reference goes with the process.
  if (typeInfo_ && !processEnding) typeInfo_->Release();
  typeInfo_ = nullptr;
  DeleteCriticalSection(&typeInfoLock_);
}

HINSTANCE ModuleInstance() { return instance_; }

void ModuleLock() { InterlockedIncrement(&locks_); }
void ModuleUnlock() { InterlockedDecrement(&locks_); }
// A compare-exchange of 0 with 0 is an atomic read. It writes 0 only where the value is already 0.
LONG ModuleLockCount() { return InterlockedCompareExchange(&locks_, 0, 0); }

ITypeInfo* ZavtorTypeInfo() {
  EnterCriticalSection(&typeInfoLock_);
  // A failed load leaves typeInfo_ null, so the next call tries again.
  if (!typeInfo_) {
    if (ITypeLib* library = LoadLibraryTypes()) {
      typeInfo_ = InterfacePart(library);
      library->Release();
    }
  }
  ITypeInfo* info = typeInfo_;
  LeaveCriticalSection(&typeInfoLock_);
  return info;
}

bool ModulePath(char* path, DWORD size) {
  const DWORD length = GetModuleFileNameA(instance_, path, size);
  // GetModuleFileName returns `size` when it truncates, so a length equal to `size` counts as not
  // fitting.
  return length > 0 && length < size;
}

bool ModulePathW(wchar_t* path, DWORD size) {
  const DWORD length = GetModuleFileNameW(instance_, path, size);
  return length > 0 && length < size;
}

}  // namespace zavtor

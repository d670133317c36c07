// The DLL's entry points and its class table with one class factory per
// class.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include "component/com_module.h"
#include "component/registration.h"
#include "component/zavtor_object.h"
#include "zavtor_dual_com.h"

namespace zavtor {

namespace {

using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);

// Class factories are static; a reference to one holds the module like a
// live object does.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(Creator create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IClassFactory are offered, and every other interface gets E_NOINTERFACE.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    // The factories are static and never deleted. A reference moves the module lock count instead,
    // and the returned counts are fixed numbers, not a tally.
    ModuleLock();
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ModuleUnlock();
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    // The creator function handles aggregation and the interface query itself.
    return create_(outer, riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ModuleLock();
    else ModuleUnlock();
    return S_OK;
  }

 private:
  Creator create_;
};

// One static factory per class, each bound to its own creation function.
ClassFactory zavtorFactory(CreateZavtor);
ClassFactory versionFactory(CreateZavtorVersion);

struct ClassEntry {
  const CLSID* clsid;
  ClassFactory* factory;
};

// DllGetClassObject searches this table. A CLSID missing here gets CLASS_E_CLASSNOTAVAILABLE even
// when it is registered.
const ClassEntry kClasses[] = {
    {&CLSID_Zavtor, &zavtorFactory},
    {&CLSID_ZavtorVersion, &versionFactory},
};

}  // namespace

}  // namespace zavtor

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    zavtor::ModuleAttach(instance);
    // Thread attach and detach calls are not needed, so DllMain then sees only process events.
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    // A non-null `reserved` at detach means the process is ending, not a FreeLibrary. ModuleDetach
    // then skips releasing the type information.
    zavtor::ModuleDetach(reserved != nullptr);
  }
  return TRUE;
}

// S_OK only while no object, factory reference or server lock is outstanding.
STDAPI DllCanUnloadNow() { return zavtor::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& entry : zavtor::kClasses)
    if (clsid == *entry.clsid) return entry.factory->QueryInterface(riid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllRegisterServer() { return zavtor::RegisterComponent(); }

STDAPI DllUnregisterServer() { return zavtor::UnregisterComponent(); }

// The ZavtorVersion class: the setup program asks it for the installed
// component's version. Besides IZavtorVersion it answers IDispatch with its
// one member, so a script can create it and read GetVersion as the call's
// result.
#include <new>

#include "component/com_module.h"
#include "component/zavtor_members.h"
#include "component/zavtor_object.h"
#include "zavtor_dual_com.h"

namespace zavtor {

namespace {

// The one DISPID this object answers: GetIDsOfNames gives it for the name GetVersion, and Invoke
// accepts no other.
constexpr DISPID kGetVersionId = 1;

// Its creator holds the first reference, and each live object keeps the module locked from
// construction until the last Release deletes it.
class ZavtorVersionObject final : public IZavtorVersion, public IDispatch {
 public:
  ZavtorVersionObject() { ModuleLock(); }
  ~ZavtorVersionObject() { ModuleUnlock(); }
  ZavtorVersionObject(const ZavtorVersionObject&) = delete;
  ZavtorVersionObject& operator=(const ZavtorVersionObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the IZavtorVersion base, so both requests give the same pointer
    // and identity comparisons hold.
    if (riid == IID_IUnknown || riid == IID_IZavtorVersion) *out = static_cast<IZavtorVersion*>(this);
    else if (riid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return ULONG(left);
  }

  HRESULT STDMETHODCALLTYPE GetVersion(int* ver) override {
    // A null pointer gives S_FALSE, not an error code, and nothing is written.
    if (!ver) return S_FALSE;
    *ver = kComponentVersion;
    return S_OK;
  }

  // A dispatch interface of one member, without type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  // Starts at one for the creator; CreateZavtorVersion releases that reference after
  // QueryInterface, leaving only the caller's.
  LONG refs_ = 1;
};

HRESULT ZavtorVersionObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                           DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    // Only the first name can match, ignoring case; later entries would name parameters, which
    // this member lacks. Example: {"getversion"} gives {1} and S_OK; {"GetVersion", "x"} gives {1,
    // -1} and DISP_E_UNKNOWNNAME.
    const bool known = i == 0 && names[0] && lstrcmpiW(names[0], L"GetVersion") == 0;
    ids[i] = known ? kGetVersionId : DISPID_UNKNOWN;
    if (!known) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT ZavtorVersionObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO*, UINT*) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (id != kGetVersionId) return DISP_E_MEMBERNOTFOUND;
  // Both a call and a property read work, so a script may write obj.GetVersion with or without
  // parentheses.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  int version = 0;
  GetVersion(&version);
  // A caller that discards the result passes null and still gets S_OK.
  if (result) {
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = version;
  }
  return S_OK;
}

}  // namespace

HRESULT CreateZavtorVersion(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) ZavtorVersionObject;
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, out);
  // Drops the creation reference: on success the caller keeps the one from QueryInterface, and on
  // E_NOINTERFACE the count reaches zero and the object is deleted.
  object->Release();
  return hr;
}

}  // namespace zavtor

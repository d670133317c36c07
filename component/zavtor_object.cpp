/*
 * A COM object that serves the dual IZavtor and IZavtorDirect interfaces and can be aggregated.
 * The object's own unknown, Inner, owns the reference count. Its public IUnknown methods forward
 * to the aggregator, or to Inner when there is none. State and link calls live in ZavtorMembers,
 * and these methods only convert BSTRs, check pointers and map results. Most failures come back as
 * S_FALSE, not as error codes. IDispatch runs through the module's shared type information, so
 * scripted calls reach the same vtable methods.
 */
#include "component/zavtor_object.h"

#include <new>
#include <string>

#include "component/bstr_text.h"
#include "component/com_module.h"
#include "component/zavtor_members.h"
#include "zavtor_dual_com.h"

namespace zavtor {

namespace {

class ZavtorObject final : public IZavtor, public IZavtorDirect {
 public:
  // Members start in declaration order, so inner_ exists before outer_ takes its address. The
  // module lock keeps the DLL loaded while the object lives, and the destructor releases it.
  explicit ZavtorObject(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) {
    ModuleLock();
  }
  ~ZavtorObject() {
    // appName_ may be null, and SysFreeString accepts that.
    SysFreeString(appName_);
    ModuleUnlock();
  }
  ZavtorObject(const ZavtorObject&) = delete;
  ZavtorObject& operator=(const ZavtorObject&) = delete;

  IUnknown* inner() { return &inner_; }

  // IUnknown of both interfaces: the controlling unknown's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // When the object is aggregated, queries and reference counts go to the aggregator, so clients
    // see one object.
    return outer_->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  // IDispatch, over the type library's description of IZavtor.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argumentError) override;

  // IZavtor.
  HRESULT STDMETHODCALLTYPE initialize() override;
  HRESULT STDMETHODCALLTYPE move() override;
  HRESULT STDMETHODCALLTYPE get_x(float* value) override { return Axis(value, true); }
  HRESULT STDMETHODCALLTYPE put_x(float value) override;
  HRESULT STDMETHODCALLTYPE get_y(float* value) override { return Axis(value, false); }
  HRESULT STDMETHODCALLTYPE put_y(float value) override;
  HRESULT STDMETHODCALLTYPE get_move_method(short* value) override;
  HRESULT STDMETHODCALLTYPE put_move_method(short value) override;
  HRESULT STDMETHODCALLTYPE get_app_name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_app_name(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_control_cmd(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_control_result(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_zvtr_info(BSTR* value) override;

  // IZavtorDirect.
  HRESULT STDMETHODCALLTYPE open(BSTR appName) override;
  HRESULT STDMETHODCALLTYPE move_absolute(float x, float y) override;
  HRESULT STDMETHODCALLTYPE move_relative(float x, float y) override;
  HRESULT STDMETHODCALLTYPE get_position(float* x, float* y) override;
  HRESULT STDMETHODCALLTYPE control(BSTR command, LONG* result) override;
  HRESULT STDMETHODCALLTYPE status(BSTR* text) override;

 private:
  // The object's own unknown: the one an aggregating object holds.
  class Inner final : public IUnknown {
   public:
    explicit Inner(ZavtorObject* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // The count starts at 1, the creation reference, and reaching 0 deletes the whole object.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
      const LONG left = InterlockedDecrement(&refs_);
      if (left == 0) delete owner_;
      return ULONG(left);
    }

   private:
    ZavtorObject* owner_;
    LONG refs_ = 1;
  };

  static HRESULT Result(bool ok) { return ok ? S_OK : S_FALSE; }
  HRESULT Axis(float* value, bool pan);
  HRESULT Status(BSTR* text);

  Inner inner_;
  IUnknown* outer_;
  ZavtorMembers members_{CreateClientLink};
  BSTR appName_ = nullptr;
};

HRESULT STDMETHODCALLTYPE ZavtorObject::Inner::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown gives Inner itself, which keeps the identity an aggregator relies on. IDispatch and
  // IZavtor share one vtable.
  if (riid == IID_IUnknown) *out = static_cast<IUnknown*>(this);
  else if (riid == IID_IDispatch || riid == IID_IZavtor)
    *out = static_cast<IZavtor*>(owner_);
  else if (riid == IID_IZavtorDirect)
    *out = static_cast<IZavtorDirect*>(owner_);
  else
    return E_NOINTERFACE;
  // For the IZavtor and IZavtorDirect pointers this AddRef goes through outer_.
  static_cast<IUnknown*>(*out)->AddRef();
  return S_OK;
}

HRESULT ZavtorObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ZavtorObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // The pointer is borrowed from the module cache, so the caller gets its own reference here.
  ITypeInfo* typeInfo = ZavtorTypeInfo();
  if (!typeInfo) return TYPE_E_CANTLOADLIBRARY;
  typeInfo->AddRef();
  *info = typeInfo;
  return S_OK;
}

HRESULT ZavtorObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                    DISPID* ids) {
  // IDispatch requires IID_NULL here.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* typeInfo = ZavtorTypeInfo();
  if (!typeInfo) return TYPE_E_CANTLOADLIBRARY;
  return DispGetIDsOfNames(typeInfo, names, count, ids);
}

HRESULT ZavtorObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* typeInfo = ZavtorTypeInfo();
  if (!typeInfo) return TYPE_E_CANTLOADLIBRARY;
  // DispInvoke calls IZavtor's vtable methods by their dispatch ids. A scripted property such as x
  // ends in get_x or put_x.
  return DispInvoke(static_cast<IZavtor*>(this), typeInfo, id, flags, params, result, exception,
                    argumentError);
}

HRESULT ZavtorObject::initialize() {
  // Already open: succeeds without converting the name again.
  if (members_.IsOpen()) return S_OK;
  char name[kAnsiTextSize];
  // A name that does not convert into the buffer opens nothing.
  if (!AnsiFromBstr(appName_, name, sizeof name)) return S_FALSE;
  return Result(members_.Initialize(name));
}

// Uses the target and method stored through put_x, put_y and put_move_method.
HRESULT ZavtorObject::move() { return Result(members_.Move(members_.x, members_.y)); }

// Reads the live position from the link, not the stored target. After put_x(5), get_x returns
// wherever the link reports.
HRESULT ZavtorObject::Axis(float* value, bool pan) {
  float x = 0, y = 0;
  // A null pointer, no open link or no answer gives S_FALSE with *value untouched.
  if (!value || !members_.Position(x, y)) return S_FALSE;
  *value = pan ? x : y;
  return S_OK;
}

HRESULT ZavtorObject::put_x(float value) {
  members_.x = value;
  return S_OK;
}

HRESULT ZavtorObject::put_y(float value) {
  members_.y = value;
  return S_OK;
}

HRESULT ZavtorObject::get_move_method(short* value) {
  if (!value) return S_FALSE;
  *value = members_.moveMethod;
  return S_OK;
}

HRESULT ZavtorObject::put_move_method(short value) {
  members_.moveMethod = value;
  return S_OK;
}

HRESULT ZavtorObject::get_app_name(BSTR* value) {
  if (!value) return S_FALSE;
  // Copies by length so that the caller owns a separate string.
  BSTR copy = SysAllocStringLen(appName_, SysStringLen(appName_));
  if (!copy) return S_FALSE;
  *value = copy;
  return S_OK;
}

HRESULT ZavtorObject::put_app_name(BSTR value) {
  // Refused once open, so the name stays the one the link was opened with.
  if (!members_.CanRename()) return S_FALSE;
  BSTR copy = nullptr;
  // A null value clears the name, and a failed copy keeps the old one.
  if (value && !(copy = SysAllocStringLen(value, SysStringLen(value)))) return S_FALSE;
  SysFreeString(appName_);
  appName_ = copy;
  return S_OK;
}

HRESULT ZavtorObject::put_control_cmd(BSTR value) {
  // When not open: S_FALSE, with the stored result unchanged.
  if (!members_.IsOpen()) return S_FALSE;
  char command[kAnsiTextSize];
  // A text that does not convert whole is not sent; its result is 0.
  return Result(members_.Control(AnsiFromBstr(value, command, sizeof command) ? command : nullptr));
}

HRESULT ZavtorObject::get_control_result(LONG* value) {
  if (!value) return S_FALSE;
  *value = members_.controlResult();
  return S_OK;
}

HRESULT ZavtorObject::Status(BSTR* text) {
  std::string status;
  if (!text || !members_.Status(status)) return S_FALSE;
  // A failed BSTR allocation gives S_FALSE, and *text is left alone.
  BSTR result = BstrFromAnsi(status);
  if (!result) return S_FALSE;
  *text = result;
  return S_OK;
}

// zvtr_info and status report the same text.
HRESULT ZavtorObject::get_zvtr_info(BSTR* value) { return Status(value); }

HRESULT ZavtorObject::open(BSTR appName) {
  // An open object succeeds at once and ignores the new name.
  if (members_.IsOpen()) return S_OK;
  if (!appName) return S_FALSE;
  // Open was ruled out above, so this fails only when the copy fails.
  if (put_app_name(appName) != S_OK) return S_FALSE;
  return initialize();
}

// Method 1 is absolute and 0 is relative, whatever moveMethod holds.
HRESULT ZavtorObject::move_absolute(float x, float y) { return Result(members_.MoveWith(1, x, y)); }

HRESULT ZavtorObject::move_relative(float x, float y) { return Result(members_.MoveWith(0, x, y)); }

HRESULT ZavtorObject::get_position(float* x, float* y) {
  float newX = 0, newY = 0;
  // Both outputs stay untouched unless both pointers are set and the position is read.
  if (!x || !y || !members_.Position(newX, newY)) return S_FALSE;
  *x = newX;
  *y = newY;
  return S_OK;
}

HRESULT ZavtorObject::control(BSTR command, LONG* result) {
  // A command that does not convert is still S_OK, with *result 0.
  if (!result || put_control_cmd(command) != S_OK) return S_FALSE;
  *result = members_.controlResult();
  return S_OK;
}

HRESULT ZavtorObject::status(BSTR* text) { return Status(text); }

}  // namespace

// Creates an object and returns the requested interface through its inner unknown.
HRESULT CreateZavtor(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregating object must ask for the inner unknown.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  // nothrow turns an allocation failure into E_OUTOFMEMORY instead of an exception crossing the
  // COM boundary.
  auto* object = new (std::nothrow) ZavtorObject(outer);
  if (!object) return E_OUTOFMEMORY;
  IUnknown* inner = object->inner();
  const HRESULT hr = inner->QueryInterface(riid, out);
  // A successful query leaves one reference, the caller's. A failed one takes the count from 1 to
  // 0, and the object is deleted.
  inner->Release();  // the creation reference; a failed query deletes it
  return hr;
}

}  // namespace zavtor

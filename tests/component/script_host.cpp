// A small script host for the tests: runs a VBScript or JScript file with
// the system's script engines in a process of this build's bitness, with a
// "WScript" object that offers Echo and Arguments as the system's host does.
// Wine's own script host always runs as a 32-bit process, so the 64-bit
// component is driven from scripts through this one.
//   script_host.exe VBScript|JScript FILE [ARGUMENTS...]
// Exit code 0 when the script ran to its end without an error.
#include <initguid.h>

#include <windows.h>
#include <activscp.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Converts with the ANSI code page; the measured length counts the terminator, so the buffer is
// trimmed to it afterwards, and a failed conversion yields an empty string.
std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? size_t(length) : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// Mirror of Wide in the other direction, with the same terminator trimming and empty result on
// failure.
std::string Narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? size_t(length) : 1, '\0');
  if (length > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(strlen(narrow.c_str()));
  return narrow;
}

// An IDispatch of named members, each answered by Call.
class SimpleDispatch : public IDispatch {
 public:
  // Objects start with one reference owned by whoever calls new, and Release deletes them when the
  // count reaches zero.
  virtual ~SimpleDispatch() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return DISP_E_BADINDEX;
  }
  // Only the first name, the member itself, is resolved; any further names (named parameters) get
  // DISPID_UNKNOWN and make the whole call report DISP_E_UNKNOWNNAME, e.g. {"Item", "index"}
  // fails.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = i == 0 ? IdOf(names[0]) : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // The invoke flags are ignored, so a property get and a method call with the same arguments
  // reach Call alike.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    std::vector<VARIANT*> args;  // in call order
    // rgvarg holds arguments last-first; walking it backwards puts the script's first argument at
    // args[0], e.g. with cArgs 2 args is {rgvarg[1], rgvarg[0]}.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
    VARIANT ignored;
    VariantInit(&ignored);
    // When the caller wants no result, Call writes into a local variant that is cleared at once.
    const HRESULT hr = Call(id, args, result ? result : &ignored);
    VariantClear(&ignored);
    return hr;
  }

 protected:
  virtual DISPID IdOf(const wchar_t* name) = 0;
  virtual HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) = 0;

 private:
  LONG refs_ = 1;
};

class Arguments final : public SimpleDispatch {
 public:
  explicit Arguments(std::vector<std::wstring> values) : values_(std::move(values)) {}
  // Public so Host can answer WScript.Arguments(n) directly; the index is coerced to a long, so a
  // script may pass 1, 1.0 or "1", and anything outside 0 to size-1 gives DISP_E_BADINDEX.
  HRESULT Item(const std::vector<VARIANT*>& args, VARIANT* result) {
    VARIANT index;
    VariantInit(&index);
    if (args.size() != 1 || FAILED(VariantChangeType(&index, args[0], 0, VT_I4)) ||
        index.lVal < 0 || size_t(index.lVal) >= values_.size())
      return DISP_E_BADINDEX;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(values_[size_t(index.lVal)].c_str());
    return S_OK;
  }

 protected:
  DISPID IdOf(const wchar_t* name) override {
    // Count serves VBScript and length serves JScript; both map to the same id and return the
    // number of values.
    if (!lstrcmpiW(name, L"Count") || !lstrcmpiW(name, L"length")) return 1;
    // Mapping Item to DISPID_VALUE makes it the default member, so Arguments(0) and
    // Arguments.Item(0) both reach Item.
    if (!lstrcmpiW(name, L"Item")) return DISPID_VALUE;
    return DISPID_UNKNOWN;
  }
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override {
    if (id == DISPID_VALUE) return Item(args, result);
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_I4;
    result->lVal = LONG(values_.size());
    return S_OK;
  }

 private:
  std::vector<std::wstring> values_;
};

class Host final : public SimpleDispatch {
 public:
  // Takes over the caller's reference to arguments, which the destructor gives back.
  explicit Host(Arguments* arguments) : arguments_(arguments) {}
  ~Host() override { arguments_->Release(); }

 protected:
  DISPID IdOf(const wchar_t* name) override {
    if (!lstrcmpiW(name, L"Echo")) return 1;
    if (!lstrcmpiW(name, L"Arguments")) return 2;
    return DISPID_UNKNOWN;
  }
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override {
    if (id == 1) return Echo(args);
    if (id != 2) return DISP_E_MEMBERNOTFOUND;
    // With an index, the value is returned straight away rather than the collection.
    if (!args.empty()) return arguments_->Item(args, result);  // WScript.Arguments(0)
    // The returned dispatch carries its own reference for the script engine to release.
    arguments_->AddRef();
    result->vt = VT_DISPATCH;
    result->pdispVal = arguments_;
    return S_OK;
  }

 private:
  // Each argument is coerced to a string and joined with single spaces on one line; the first
  // argument that cannot be converted makes the call fail before anything is printed.
  static HRESULT Echo(const std::vector<VARIANT*>& args) {
    std::string line;
    for (VARIANT* arg : args) {
      VARIANT text;
      VariantInit(&text);
      if (FAILED(VariantChangeType(&text, arg, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
      if (!line.empty()) line += " ";
      line += Narrow(text.bstrVal ? text.bstrVal : L"");
      VariantClear(&text);
    }
    std::printf("%s\n", line.c_str());
    // Flushed so that output reaches a pipe in order with the process's other output.
    std::fflush(stdout);
    return S_OK;
  }

  Arguments* arguments_;
};

// Lives on the stack of RunScript, so its reference counting is a no-op and it must outlive every
// engine call that can reach it.
class Site final : public IActiveScriptSite {
 public:
  explicit Site(IDispatch* host) : host_(host) {}
  // Set by OnScriptError and read by RunScript once the script has run.
  bool failed = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IActiveScriptSite) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IActiveScriptSite*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item,
                                        ITypeInfo** info) override {
    // Both outputs are cleared first so the engine never sees stale pointers, even for an unknown
    // name.
    if (info) *info = nullptr;
    if (item) *item = nullptr;
    if (lstrcmpiW(name, L"WScript")) return TYPE_E_ELEMENTNOTFOUND;
    // Type information is never supplied; the host object is handed out only when the engine asks
    // for the IUnknown.
    if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
      host_->AddRef();
      *item = host_;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  // Reports the error text on stderr, frees the strings the error object filled in, and only
  // records the failure, leaving RunScript to turn it into exit code 6.
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info = {};
    error->GetExceptionInfo(&info);
    std::fprintf(stderr, "script error: %s\n",
                 info.bstrDescription ? Narrow(info.bstrDescription).c_str() : "?");
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    failed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

 private:
  IDispatch* host_;
};

// Returns 3 for an unknown language ProgID, 4 when the engine cannot be created, 5 when any setup
// or parse step fails, 6 when the script reported an error and 0 otherwise.
int RunScript(const wchar_t* language, const std::wstring& code, IDispatch* host) {
  CLSID engineClass;
  if (FAILED(CLSIDFromProgID(language, &engineClass))) return 3;
  IActiveScript* engine = nullptr;
  if (FAILED(CoCreateInstance(engineClass, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              reinterpret_cast<void**>(&engine))))
    return 4;
  IActiveScriptParse* parse = nullptr;
  Site site(host);
  int code_ = 5;
  if (SUCCEEDED(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse))) &&
      SUCCEEDED(engine->SetScriptSite(&site)) && SUCCEEDED(parse->InitNew()) &&
      SUCCEEDED(engine->AddNamedItem(L"WScript", SCRIPTITEM_ISVISIBLE)) &&
      SUCCEEDED(parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                       SCRIPTTEXT_ISVISIBLE, nullptr, nullptr)) &&
      SUCCEEDED(engine->SetScriptState(SCRIPTSTATE_CONNECTED)))
    code_ = site.failed ? 6 : 0;
  if (parse) parse->Release();
  // Close makes the engine let go of the site and named items before the stack-held site goes out
  // of scope.
  engine->Close();
  engine->Release();
  return code_;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 covers a missing language or file, an unreadable or empty file, and a failed COM
  // initialisation.
  if (argc < 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  // The file is read as raw bytes and later widened with the ANSI code page, so no byte-order mark
  // or UTF-8 handling is applied.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return 2;
  std::vector<std::wstring> values;
  for (int i = 3; i < argc; ++i) values.push_back(Wide(argv[i]));
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  // Host takes over the single reference of the new Arguments, so releasing host below frees both.
  auto* host = new Host(new Arguments(values));
  const int result = RunScript(Wide(argv[1]).c_str(), Wide(text), host);
  host->Release();
  CoUninitialize();
  return result;
}

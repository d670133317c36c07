// The COM component as clients meet it, under Wine with real processes: the
// registration that regsvr32 writes and removes, the classes created by
// CoCreateInstance (early-bound, late-bound through IDispatch, aggregated),
// the members' results without a Manager, and the example programs and
// scripts of the client guide moving a virtual mount through a stand-in
// Manager window and a real device worker of this test.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/shared_blocks.h"
#include "component/registration_table.h"
#include "server/engine/device_worker.h"
#include "tests/component/settings_path.h"
#include "tests/component/stand_in_manager.h"
#include "tests/support/child_process.h"
#include "tools/virtual_mount/virtual_mount_link.h"
#include "zavtor_dual_com.h"

namespace zavtor {
namespace {

using testing::SavedServerPath;
using testing::StandInManager;

// Upper bound for each child program; RunProgram kills one that runs longer with exit code 96 and
// reports -1.
constexpr DWORD kProgramMs = 60000;

// Reads an environment variable, giving an empty string when it is unset, and turns forward
// slashes into backslashes so the path suits Windows programs and the registry comparison of the
// module path.
std::string WindowsPath(const char* variable) {
  const char* value = std::getenv(variable);
  std::string path = value ? value : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string SystemProgram(const char* name) {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

// Runs `exe` with `args`; its output comes back through a file.
int RunProgram(const std::string& exe, const std::string& args, std::string& output) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // The serial number, together with the process id, gives each run its own output file, so runs
  // within this process never share one.
  static int serial = 0;
  const std::string file = std::string(temp) + "zavtor_com_output_" +
                           std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
  // The handle is made inheritable so StartProgram can pass it on to the child for its output.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -2;
  PROCESS_INFORMATION info = {};
  const bool started = testing::StartProgram(exe, args, info, out);
  // Closed right after the start; from here only the child writes to the file.
  CloseHandle(out);
  // -2 stays as the result when the program could not be started, matching the -2 for a file that
  // could not be created; a timeout gives -1.
  DWORD code = DWORD(-2);
  if (started) {
    // The programs talk to windows of this thread's process; their threads
    // answer on their own, so a plain wait is enough.
    if (WaitForSingleObject(info.hProcess, kProgramMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(info.hProcess, &code);
    } else {
      TerminateProcess(info.hProcess, 96);
      code = DWORD(-1);
    }
    CloseHandle(info.hProcess);
  }
  // The file is read and deleted whether or not the program started, so no output files stay in
  // the temporary folder.
  std::ifstream in(file, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileA(file.c_str());
  // Carriage returns are dropped so the output splits into lines on '\n' alone and compares with
  // plain expected strings.
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return int(code);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each '\n', and a final newline yields no empty last line, so the count equals
  // the printed lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every key and value below `root` of HKEY_CLASSES_ROOT as "key|name=value"
// lines ("key|" for a key itself, "@" for a default value).
void CollectTree(HKEY parent, const std::string& path, std::set<std::string>& out) {
  HKEY key = nullptr;
  // A key that does not exist adds nothing, which is how an unregistered tree reads as an empty
  // set.
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  out.insert(path + "|");
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    // The sizes are in-out parameters, so they are set afresh for each value; the zeroed data
    // keeps a text value terminated.
    char data[1024] = {};
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataSize) != ERROR_SUCCESS)
      break;
    // An unnamed default value is written as "@" and any value that is not REG_SZ as "<not text>",
    // so only text contents take part in the comparison.
    out.insert(path + "|" + (name[0] ? name : "@") + "=" + (type == REG_SZ ? data : "<not text>"));
  }
  // Child names are gathered before recursing, so the key can be closed first; each child is then
  // opened again by its full path from the parent.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const std::string& child : children) CollectTree(parent, path + "\\" + child, out);
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The six roots whose whole trees RegisteredContent collects: for each of the two registered
// classes, its versioned ProgID, its version-independent ProgID and its CLSID key.
const char* const kRoots[] = {
    "Zavtor_dual_com.Zavtor.1",        "Zavtor_dual_com.Zavtor",
    "CLSID\\{4DDE2928-74A4-4309-AC89-9015CA3BD9B4}", "Zavtor_dual_com.ZavtorVersion.1",
    "Zavtor_dual_com.ZavtorVersion",   "CLSID\\{3FB31F45-A340-4991-9480-BB61228FBF38}",
};
const char kTypeLibKey[] = "TypeLib\\{6859D6D1-29FE-43AE-ADBF-87E84D6ADD8C}";

std::set<std::string> RegisteredContent() {
  std::set<std::string> content;
  for (const char* root : kRoots) CollectTree(HKEY_CLASSES_ROOT, root, content);
  return content;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The module path's case is the system's to choose: values of
// InprocServer32 are compared in lower case.
std::set<std::string> ComparableContent() {
  std::set<std::string> content;
  for (std::string line : RegisteredContent()) {
    // 17 is the length of "InprocServer32|@=", so only the module path after it is lowered and the
    // key names keep their case.
    const size_t value = line.find("InprocServer32|@=");
    if (value != std::string::npos) line = line.substr(0, value + 17) + Lower(line.substr(value + 17));
    content.insert(line);
  }
  return content;
}

class ComTest : public ::testing::Test {
 protected:
  // Registration runs once for the suite; each test then asserts it succeeded instead of
  // registering again.
  static void SetUpTestSuite() {
    dll_ = WindowsPath("ZAVTOR_COM_DLL");
    std::string output;
    // regsvr32 /s runs silently, so success is taken from its exit code 0 alone.
    registered_ = RunProgram(SystemProgram("regsvr32.exe"), "/s \"" + dll_ + "\"", output) == 0;
  }
  // Unregisters once after the last test; the result is ignored.
  static void TearDownTestSuite() {
    std::string output;
    RunProgram(SystemProgram("regsvr32.exe"), "/u /s \"" + dll_ + "\"", output);
  }
  void SetUp() override {
    ASSERT_TRUE(registered_);
    // Each test runs in a single-threaded apartment, matching the Apartment threading model the
    // Zavtor class is registered with.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Removing "path" before each test keeps the component from starting a real Manager.
    testing::DeleteServerPath();
  }
  void TearDown() override { CoUninitialize(); }

  static std::string dll_;
  static bool registered_;
  SavedServerPath savedPath_;
};

std::string ComTest::dll_;
bool ComTest::registered_ = false;

TEST_F(ComTest, RegistrationWritesExactlyTheListedContentAndUnregistrationRemovesIt) {
  const std::string zavtor = "CLSID\\{4DDE2928-74A4-4309-AC89-9015CA3BD9B4}";
  const std::string version = "CLSID\\{3FB31F45-A340-4991-9480-BB61228FBF38}";
  // Each key appears as "key|" and each value as "key|name=value"; the module path is lowered, as
  // ComparableContent makes it.
  std::set<std::string> expected = {
      "Zavtor_dual_com.Zavtor.1|", "Zavtor_dual_com.Zavtor.1|@=Zavtor Class",
      "Zavtor_dual_com.Zavtor.1\\CLSID|",
      "Zavtor_dual_com.Zavtor.1\\CLSID|@={4DDE2928-74A4-4309-AC89-9015CA3BD9B4}",
      "Zavtor_dual_com.Zavtor|", "Zavtor_dual_com.Zavtor|@=Zavtor Class",
      "Zavtor_dual_com.Zavtor\\CLSID|",
      "Zavtor_dual_com.Zavtor\\CLSID|@={4DDE2928-74A4-4309-AC89-9015CA3BD9B4}",
      "Zavtor_dual_com.Zavtor\\CurVer|", "Zavtor_dual_com.Zavtor\\CurVer|@=Zavtor_dual_com.Zavtor.1",
      zavtor + "|", zavtor + "|@=Zavtor Class", zavtor + "\\ProgID|",
      zavtor + "\\ProgID|@=Zavtor_dual_com.Zavtor.1", zavtor + "\\VersionIndependentProgID|",
      zavtor + "\\VersionIndependentProgID|@=Zavtor_dual_com.Zavtor", zavtor + "\\Programmable|",
      zavtor + "\\InprocServer32|", zavtor + "\\InprocServer32|@=" + Lower(dll_),
      zavtor + "\\InprocServer32|ThreadingModel=Apartment", zavtor + "\\TypeLib|",
      zavtor + "\\TypeLib|@={6859D6D1-29FE-43AE-ADBF-87E84D6ADD8C}",
      "Zavtor_dual_com.ZavtorVersion.1|", "Zavtor_dual_com.ZavtorVersion.1|@=ZavtorVersion Class",
      "Zavtor_dual_com.ZavtorVersion.1\\CLSID|",
      "Zavtor_dual_com.ZavtorVersion.1\\CLSID|@={3FB31F45-A340-4991-9480-BB61228FBF38}",
      "Zavtor_dual_com.ZavtorVersion|", "Zavtor_dual_com.ZavtorVersion|@=ZavtorVersion Class",
      "Zavtor_dual_com.ZavtorVersion\\CLSID|",
      "Zavtor_dual_com.ZavtorVersion\\CLSID|@={3FB31F45-A340-4991-9480-BB61228FBF38}",
      version + "|", version + "|@=ZavtorVersion Class", version + "\\ProgID|",
      version + "\\ProgID|@=Zavtor_dual_com.ZavtorVersion.1",
      version + "\\VersionIndependentProgID|",
      version + "\\VersionIndependentProgID|@=Zavtor_dual_com.ZavtorVersion",
      version + "\\InprocServer32|", version + "\\InprocServer32|@=" + Lower(dll_),
      version + "\\InprocServer32|ThreadingModel=both",
  };
  // Set equality means nothing may be missing and nothing extra may be written under the six
  // roots.
  EXPECT_EQ(ComparableContent(), expected);
  // The type library is registered for this bitness; the class that only
  // the resources describe is not registered at all.
  const std::string typeLib = std::string(kTypeLibKey) + "\\1.0\\409\\" +
                              (sizeof(void*) == 8 ? "win64" : "win32");
  // The type library's key is version 1.0, locale 409, with a win64 or win32 subkey chosen by
  // pointer size.
  EXPECT_TRUE(KeyExists(typeLib));
  EXPECT_TRUE(KeyExists("Interface\\{7C9D31C6-03C0-421E-BF7B-160AB517B654}"));
  // Neither the ProgID nor the CLSID of the class that only the resources describe may exist.
  EXPECT_FALSE(KeyExists("Zavtor_dual_com.ZavtorC"));
  EXPECT_FALSE(KeyExists("CLSID\\{47A1E16C-B0E7-4711-9588-95763B112DB9}"));

  std::string output;
  // After unregistration the collected trees, the type library key and the interface key must all
  // be gone.
  ASSERT_EQ(RunProgram(SystemProgram("regsvr32.exe"), "/u /s \"" + dll_ + "\"", output), 0);
  EXPECT_TRUE(RegisteredContent().empty());
  EXPECT_FALSE(KeyExists(typeLib));
  EXPECT_FALSE(KeyExists("Interface\\{7C9D31C6-03C0-421E-BF7B-160AB517B654}"));
  // Unregistering what is gone succeeds, and registering twice writes the
  // same content once.
  EXPECT_EQ(RunProgram(SystemProgram("regsvr32.exe"), "/u /s \"" + dll_ + "\"", output), 0);
  // Registering twice must yield the same set, so a second run adds nothing and breaks nothing.
  ASSERT_EQ(RunProgram(SystemProgram("regsvr32.exe"), "/s \"" + dll_ + "\"", output), 0);
  ASSERT_EQ(RunProgram(SystemProgram("regsvr32.exe"), "/s \"" + dll_ + "\"", output), 0);
  EXPECT_EQ(ComparableContent(), expected);
}

// Deleter for ComPtr: releases the single reference the pointer owns and skips a null pointer.
template <typename T>
struct Released {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Released<T>>;

// Returns null on any failing HRESULT; on success the smart pointer takes over the one reference
// CoCreateInstance handed out.
template <typename T>
ComPtr<T> Create(const CLSID& clsid, const IID& iid) {
  T* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                              reinterpret_cast<void**>(&object))))
    return nullptr;
  return ComPtr<T>(object);
}

struct Bstr {
  // A null text gives a null BSTR, which SysFreeString accepts in the destructor.
  explicit Bstr(const wchar_t* text) : value(text ? SysAllocString(text) : nullptr) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// An outer object that aggregates a Zavtor and forwards what it does not
// know to the inner unknown.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown with itself, the identity COM requires of the controlling object, and hands
  // every other interface to the inner object's own unknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    // Before the inner object exists only IUnknown is available.
    return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // The count starts at 1 for the object on the stack and Release never deletes, so tests can read
  // refs to see delegation.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST_F(ComTest, VersionAnswers1009AndRefusesAggregation) {
  auto version = Create<IZavtorVersion>(CLSID_ZavtorVersion, IID_IZavtorVersion);
  ASSERT_TRUE(version);
  int value = 0;
  EXPECT_EQ(version->GetVersion(&value), S_OK);
  EXPECT_EQ(value, 1009);
  Outer outer;
  IUnknown* inner = nullptr;
  // The version class may not be aggregated: it answers CLASS_E_NOAGGREGATION and leaves the out
  // pointer null.
  EXPECT_EQ(CoCreateInstance(CLSID_ZavtorVersion, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
}

TEST_F(ComTest, ZavtorCanBeAggregated) {
  Outer outer;
  // Aggregation asks for the inner unknown; anything else is refused.
  IZavtor* refused = nullptr;
  // COM allows aggregation only when the inner object's IUnknown is requested, so asking for
  // IZavtor with an outer object must fail.
  EXPECT_EQ(CoCreateInstance(CLSID_Zavtor, &outer, CLSCTX_INPROC_SERVER, IID_IZavtor,
                             reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  // The inner unknown lands in outer.inner, so the outer's QueryInterface forwards to it from here
  // on.
  ASSERT_EQ(CoCreateInstance(CLSID_Zavtor, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IZavtor* zavtor = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IZavtor, reinterpret_cast<void**>(&zavtor)), S_OK);
  // The interface's IUnknown is the outer object's.
  const ULONG before = outer.refs;
  // An AddRef through the interface raises the outer's count by one, showing that the inner object
  // delegates its reference counting.
  zavtor->AddRef();
  EXPECT_EQ(outer.refs, before + 1);
  IUnknown* identity = nullptr;
  ASSERT_EQ(zavtor->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  zavtor->Release();
  // IZavtorDirect must be reachable from the aggregated interface too; the Release calls around it
  // balance this query and the earlier one through the outer.
  IZavtorDirect* direct = nullptr;
  ASSERT_EQ(zavtor->QueryInterface(IID_IZavtorDirect, reinterpret_cast<void**>(&direct)), S_OK);
  direct->Release();
  zavtor->Release();
  // Releasing the inner unknown, the last reference the outer holds, must bring its count to zero.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(ComTest, DispatchIdentifiersFollowTheTypeLibrary) {
  auto zavtor = Create<IDispatch>(CLSID_Zavtor, IID_IDispatch);
  ASSERT_TRUE(zavtor);
  const struct {
    const wchar_t* name;
    DISPID id;
  } members[] = {{L"initialize", 1}, {L"move", 5},      {L"x", 6},
                 {L"y", 7},          {L"move_method", 8}, {L"app_name", 9},
                 {L"control_cmd", 10}, {L"control_result", 11}, {L"zvtr_info", 12}};
  // GetIDsOfNames is asked with locale 0x409 for each name, and each must map to the fixed
  // identifier in the table.
  for (const auto& member : members) {
    LPOLESTR name = const_cast<LPOLESTR>(member.name);
    DISPID id = -99;
    EXPECT_EQ(zavtor->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id), S_OK) << member.id;
    EXPECT_EQ(id, member.id);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(L"no_such_member");
  DISPID id = 0;
  EXPECT_EQ(zavtor->GetIDsOfNames(IID_NULL, &unknown, 1, 0x409, &id), DISP_E_UNKNOWNNAME);
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(zavtor->GetTypeInfo(0, 0x409, nullptr), E_POINTER);
  UINT count = 0;
  EXPECT_EQ(zavtor->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // put app_name and get it back through Invoke, as a script does.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"late bound");
  // A property put passes its value as a named argument with DISPID_PROPERTYPUT, as scripting
  // hosts do.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put = {&value, &named, 1, 1};
  // DISPID 9 is app_name in the table above; the put and the get below both go through Invoke.
  EXPECT_EQ(zavtor->Invoke(9, IID_NULL, 0x409, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                           nullptr),
            S_OK);
  VariantClear(&value);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(zavtor->Invoke(9, IID_NULL, 0x409, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_STREQ(result.bstrVal, L"late bound");
  // VariantClear frees the BSTR the property get returned.
  VariantClear(&result);
}

// Without a Manager (none runs and no "path" is recorded) every member that
// needs one answers S_FALSE and leaves its out-parameters alone; a later
// initialize tries again.
TEST_F(ComTest, WithoutAManagerMembersAnswerSFalse) {
  auto zavtor = Create<IZavtor>(CLSID_Zavtor, IID_IZavtor);
  ASSERT_TRUE(zavtor);
  // initialize answers S_FALSE when no application name was set yet.
  EXPECT_EQ(zavtor->initialize(), S_FALSE);  // no name
  Bstr name(L"no manager");
  EXPECT_EQ(zavtor->put_app_name(name.value), S_OK);
  // With a name but neither a running Manager nor a recorded "path", initialize cannot connect.
  EXPECT_EQ(zavtor->initialize(), S_FALSE);  // nothing to reach
  float x = 42;
  EXPECT_EQ(zavtor->get_x(&x), S_FALSE);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(zavtor->move(), S_FALSE);
  // A sentinel pointer that is never dereferenced shows get_zvtr_info leaves its out-parameter
  // untouched on failure.
  BSTR info = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(zavtor->get_zvtr_info(&info), S_FALSE);
  EXPECT_EQ(info, reinterpret_cast<BSTR>(0x1));
  Bstr command(L"led=on");
  EXPECT_EQ(zavtor->put_control_cmd(command.value), S_FALSE);
  long result = -5;
  // control_result answers S_OK with 0 even though the command was not sent.
  EXPECT_EQ(zavtor->get_control_result(&result), S_OK);
  EXPECT_EQ(result, 0);
  // The name may still change, as no connection was made.
  Bstr other(L"other name");
  EXPECT_EQ(zavtor->put_app_name(other.value), S_OK);

  IZavtorDirect* direct = nullptr;
  ASSERT_EQ(zavtor->QueryInterface(IID_IZavtorDirect, reinterpret_cast<void**>(&direct)), S_OK);
  float y = 7;
  x = 6;
  // A null name for open is refused just like a name with nothing to reach.
  EXPECT_EQ(direct->open(nullptr), S_FALSE);
  EXPECT_EQ(direct->open(name.value), S_FALSE);
  EXPECT_EQ(direct->move_absolute(1, 2), S_FALSE);
  EXPECT_EQ(direct->get_position(&x, &y), S_FALSE);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 7);
  result = 9;
  EXPECT_EQ(direct->control(command.value, &result), S_FALSE);
  EXPECT_EQ(result, 9);

  // Once a Manager is there, the next initialize connects.
  StandInManager manager;
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(zavtor->initialize(), S_OK);
  ASSERT_FALSE(manager.Registrations().empty());
  EXPECT_EQ(manager.Registrations()[0].appName, "no manager");
  // The name is fixed now.
  EXPECT_EQ(zavtor->put_app_name(other.value), S_FALSE);
  BSTR kept = nullptr;
  ASSERT_EQ(zavtor->get_app_name(&kept), S_OK);
  EXPECT_STREQ(kept, L"no manager");
  SysFreeString(kept);
  // open on a connected object answers S_OK whatever name it is given.
  EXPECT_EQ(direct->open(other.value), S_OK);  // open already
  direct->Release();
  // Releasing the last reference closes the link, and the Manager's last recorded registration is
  // the unregister request.
  zavtor.reset();
  EXPECT_EQ(manager.Registrations().back().device, kRequestUnregister);
}

TEST_F(ComTest, TheModuleCanUnloadOnlyWithoutLiveObjects) {
  // Loading the module directly gives the export addresses, so the unload rule can be checked from
  // factory to object to server lock.
  HMODULE module = LoadLibraryA(dll_.c_str());
  ASSERT_NE(module, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // Through void*: the system hands out every export as one function type.
  auto canUnload = reinterpret_cast<CanUnload>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_TRUE(canUnload && getClassObject);
  // With nothing created yet the module may unload.
  EXPECT_EQ(canUnload(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_Zavtor, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);  // a factory reference holds the module
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  factory->Release();
  // The factory is gone but the instance it made still holds the module.
  EXPECT_EQ(canUnload(), S_FALSE);  // the object does
  object->Release();
  EXPECT_EQ(canUnload(), S_OK);
  EXPECT_EQ(getClassObject(CLSID_ZavtorVersion, IID_IClassFactory,
                           reinterpret_cast<void**>(&factory)),
            S_OK);
  // A server lock keeps the module loaded after the factory itself is released, until
  // LockServer(FALSE) undoes it.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);  // a server lock does
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnload(), S_OK);
  // This CLSID is the one the registration test finds unregistered; DllGetClassObject must refuse
  // it with CLASS_E_CLASSNOTAVAILABLE.
  const CLSID unknown = {0x47A1E16C, 0xB0E7, 0x4711, {0x95, 0x88, 0x95, 0x76, 0x3B, 0x11, 0x2D, 0xB9}};
  EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  FreeLibrary(module);
}

// A virtual 1.4 mount with its worker, and a stand-in Manager that gives it
// to every application.
class ComWithManagerTest : public ComTest {
 protected:
  // Order matters: the mailbox table opens before the worker writes its status, the Manager starts
  // before the worker that is given its window, and the device is listed only once the worker
  // reports the opened mount. Each example's application name is remembered with device 3, so
  // registering with the remembered device hands over this worker.
  void SetUp() override {
    ComTest::SetUp();
    ASSERT_TRUE(MailboxTable::open());
    ASSERT_TRUE(manager_.Start());
    mount_ = std::make_shared<VirtualMount>("1.4");
    worker_ = std::make_unique<DeviceWorker>(std::make_unique<VirtualMountLink>(mount_));
    DeviceRecord identity;
    identity.path = "\\\\?\\virtual#com_test";
    identity.name = "Plug_3";
    ASSERT_TRUE(worker_->Start(identity, manager_.window()));
    ASSERT_TRUE(WaitOpened());
    manager_.AddDevice({3, "Plug_3", worker_->window()});
    for (const char* name : {"zavtor example", "vbs example", "js example", "cpp example"})
      manager_.Remember(name, 3);
  }
  void TearDown() override {
    // Torn down in reverse: the worker stops before its Manager goes and before the mailbox table
    // closes.
    worker_->Stop();
    manager_.Stop();
    MailboxTable::close();
    ComTest::TearDown();
  }
  bool WaitOpened() {
    // 150 tries of 100 ms bound the wait at about 15 seconds.
    for (int i = 0; i < 150; ++i) {
      uint8_t reply[kMailboxAreaSize] = {};
      // The status begins with "version=1.4&" only once the worker has learned the mount's
      // firmware version.
      if (MailboxTable::readReply(WindowKey(worker_->window()), reply) &&
          std::string(reinterpret_cast<char*>(reply)).rfind("version=1.4&", 0) == 0)
        return true;
      Sleep(100);
    }
    return false;
  }

  StandInManager manager_;
  std::shared_ptr<VirtualMount> mount_;
  std::unique_ptr<DeviceWorker> worker_;
};

TEST_F(ComWithManagerTest, EarlyBoundMembersMoveTheMount) {
  auto zavtor = Create<IZavtor>(CLSID_Zavtor, IID_IZavtor);
  ASSERT_TRUE(zavtor);
  Bstr name(L"zavtor example");
  ASSERT_EQ(zavtor->put_app_name(name.value), S_OK);
  ASSERT_EQ(zavtor->initialize(), S_OK);
  EXPECT_EQ(zavtor->initialize(), S_OK);  // once open, at once
  // Move method 2 is absolute like 1.
  const struct {
    short method;
    float x, y, expectedX, expectedY;
  } moves[] = {{2, 20, 10, 20, 10}, {0, -5, 2, 15, 12}, {1, -30, 0, -30, 0}};
  for (const auto& m : moves) {
    zavtor->put_move_method(m.method);
    zavtor->put_x(m.x);
    zavtor->put_y(m.y);
    EXPECT_EQ(zavtor->move(), S_OK);
    float x = 0, y = 0;
    EXPECT_EQ(zavtor->get_x(&x), S_OK);
    EXPECT_EQ(zavtor->get_y(&y), S_OK);
    EXPECT_NEAR(x, m.expectedX, 0.01) << m.method;
    EXPECT_NEAR(y, m.expectedY, 0.01) << m.method;
  }
  Bstr command(L"led=off");
  EXPECT_EQ(zavtor->put_control_cmd(command.value), S_OK);
  long result = 0;
  EXPECT_EQ(zavtor->get_control_result(&result), S_OK);
  // led=off is a command the worker accepts, so the result is 1.
  EXPECT_EQ(result, 1);
  BSTR info = nullptr;
  ASSERT_EQ(zavtor->get_zvtr_info(&info), S_OK);
  std::wstring text(info);
  SysFreeString(info);
  EXPECT_EQ(text.rfind(L"version=1.4&x=-30.", 0), 0u);
  EXPECT_NE(text.find(L"led=off"), std::wstring::npos);
  // The status ends with the device number the Manager handed over, 3.
  EXPECT_EQ(text.substr(text.size() - 8), L"&devid=3");
}

TEST_F(ComWithManagerTest, TheCompiledExampleMovesTheMount) {
  std::string output;
  // The application name is quoted so its two words reach the program as one argument, matching a
  // name remembered in SetUp.
  ASSERT_EQ(RunProgram(WindowsPath("ZAVTOR_EXAMPLE_CLIENT_EXE"), "\"cpp example\"", output), 0)
      << output;
  const std::vector<std::string> lines = Lines(output);
  // Six lines: position, control result and status after the first move and command, then the same
  // three after the second.
  ASSERT_EQ(lines.size(), 6u) << output;
  EXPECT_EQ(lines[0], "position 20.00 10.00");
  EXPECT_EQ(lines[1], "control 1");
  EXPECT_EQ(lines[2].rfind("status version=1.4&x=20.000000&y=10.000000&", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].substr(lines[2].size() - 8), "&devid=3");
  EXPECT_EQ(lines[3], "position 15.00 12.00");
  EXPECT_EQ(lines[4], "control 1");
  EXPECT_NE(lines[5].find("led=on"), std::string::npos) << lines[5];
  // By the time the program ends, the Manager's last registration is an unregister request.
  EXPECT_EQ(manager_.Registrations().back().device, kRequestUnregister);
}

// The scripts run under the system's script host where it has this build's
// bitness (Wine's is 32-bit only), and under the test's own host of this
// bitness in every build.
std::vector<std::string> ScriptHosts() {
#if defined(_WIN64)
  // 64-bit builds use only the test's own host, since the system's script host there is 32-bit
  // only.
  return {"own host"};
#else
  return {"cscript", "own host"};
#endif
}

int RunScript(const std::string& host, const std::string& script, const std::string& args,
              std::string& output) {
  // cscript gets //nologo so its banner does not add lines to the output being counted.
  if (host == "cscript")
    return RunProgram(SystemProgram("cscript.exe"), "//nologo \"" + script + "\" " + args, output);
  // Any script not ending in ".vbs", in any letter case, is run as JScript by the own host.
  const bool vbs = Lower(script.substr(script.size() - 4)) == ".vbs";
  return RunProgram(WindowsPath("ZAVTOR_SCRIPT_HOST_EXE"),
                    std::string(vbs ? "VBScript" : "JScript") + " \"" + script + "\" " + args,
                    output);
}

TEST_F(ComWithManagerTest, TheScriptExamplesMoveTheMount) {
  for (const std::string& host : ScriptHosts()) {
    for (const char* variable : {"ZAVTOR_EXAMPLE_VBS", "ZAVTOR_EXAMPLE_JS"}) {
      // Each script gets the application name remembered for it in SetUp.
      const std::string name = std::string(variable) == "ZAVTOR_EXAMPLE_VBS" ? "vbs example"
                                                                              : "js example";
      std::string output;
      ASSERT_EQ(RunScript(host, WindowsPath(variable), "\"" + name + "\"", output), 0)
          << host << " " << variable << ": " << output;
      // The raw output is printed so a failing run shows what each host produced.
      std::printf("%s, %s:\n%s", host.c_str(), variable, output.c_str());
      const std::vector<std::string> lines = Lines(output);
      // Five lines: position and status after the first move, position after the second, the
      // control result, and a final status with led=off and device 3.
      ASSERT_EQ(lines.size(), 5u) << output;
      EXPECT_EQ(lines[0], "position 20.00 10.00") << host << " " << variable;
      EXPECT_EQ(lines[1].rfind("status version=1.4&x=20.000000&y=10.000000&", 0), 0u) << lines[1];
      EXPECT_EQ(lines[2], "position 15.00 12.00") << host << " " << variable;
      EXPECT_EQ(lines[3], "control 1") << host << " " << variable;
      EXPECT_NE(lines[4].find("led=off"), std::string::npos) << lines[4];
      EXPECT_EQ(lines[4].substr(lines[4].size() - 8), "&devid=3") << lines[4];
      // The last registration both names this script's application and is the unregister request,
      // so each run closed its own link.
      EXPECT_EQ(manager_.Registrations().back().appName, name);
      EXPECT_EQ(manager_.Registrations().back().device, kRequestUnregister);
    }
  }
}

TEST_F(ComTest, ScriptsMeetTheEdgeCasesWithoutAManager) {
  for (const std::string& host : ScriptHosts()) {
    for (const char* variable : {"ZAVTOR_EDGE_VBS", "ZAVTOR_EDGE_JS"}) {
      std::string output;
      // With no Manager running and no "path" recorded, the scripts must still exit with 0.
      ASSERT_EQ(RunScript(host, WindowsPath(variable), "", output), 0) << host << output;
      // Both languages must print the same eight lines except the last, which reads differently in
      // VBScript and JScript.
      const bool vbs = std::string(variable) == "ZAVTOR_EDGE_VBS";
      const std::vector<std::string> expected = {
          "name after initialize without one []",
          "control_result before initialize 0",
          "move_method 2",
          "x before initialize 0",
          "name [edge case]",
          "info []",
          "version 1009",
          vbs ? "versioned name created IZavtor" : "versioned name created object",
      };
      EXPECT_EQ(Lines(output), expected) << host << " " << variable;
    }
  }
}

}  // namespace
}  // namespace zavtor

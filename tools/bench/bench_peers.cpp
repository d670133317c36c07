#include "tools/bench/bench_peers.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/frames.h"
#include "tools/demo_client/demo_client.h"

namespace zavtor::bench {

namespace {

constexpr DWORD kPeerEndMs = 10000;
constexpr DWORD kPeerIdleMs = 600000;  // a peer left alone this long ends

std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

LRESULT CALLBACK EchoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Waits for `event` while handling this thread's messages; false on quit or
// after the idle bound.
bool PumpUntil(HANDLE event, HANDLE quit) {
  HANDLE both[2] = {event, quit};
  for (;;) {
    const DWORD which = MsgWaitForMultipleObjects(2, both, FALSE, kPeerIdleMs, QS_ALLINPUT);
    if (which == WAIT_OBJECT_0) return true;
    if (which != WAIT_OBJECT_0 + 2) return false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// echo TAG: a bare window that answers every WM_COPYDATA with 1.
int EchoPeer(const std::string& tag) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = EchoProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kEchoWindowClass;
  if (!RegisterClassA(&wc)) return 3;
  HWND window = CreateWindowExA(0, kEchoWindowClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (!window) return 3;
  HANDLE ready = BenchEvent(tag + ".ready", true);
  HANDLE quit = BenchEvent(tag + ".quit", true);
  SetEvent(ready);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  PumpUntil(never, quit);
  DestroyWindow(window);
  return 0;
}

// mover TAG NAME DLL MOVES: opens a connection as NAME, then on each TAG.go
// makes MOVES absolute moves and signals TAG.done, until TAG.quit. Exit 3:
// never opened; 4: a move was not sent.
int MoverPeer(const std::string& tag, const std::string& name, const std::string& dll, int moves) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  IZavtorDirect* direct = CreateDirect(dll);
  int code = 3;
  if (direct && OpenDirect(direct, name)) {
    code = 0;
    HANDLE go = BenchEvent(tag + ".go", false);
    HANDLE done = BenchEvent(tag + ".done", false);
    HANDLE quit = BenchEvent(tag + ".quit", true);
    SetEvent(BenchEvent(tag + ".ready", true));
    for (int turn = 0; code == 0 && PumpUntil(go, quit);) {
      for (int i = 0; i < moves; ++i, ++turn)
        if (!MoveDirect(direct, float(turn % 2 ? 10 : -10), float(turn % 3))) code = 4;
      SetEvent(done);
    }
  }
  if (direct) direct->Release();
  CoUninitialize();
  return code;
}

// crowd TAG PREFIX COUNT: registers COUNT client windows named PREFIX-N with
// the Manager, each asking for its remembered mount as the component does
// (the Manager gives such a window a mailbox entry; these names have no
// mount, so they wait), answers the Manager's messages until TAG.quit, and
// exits with the number it registered.
int CrowdPeer(const std::string& tag, const std::string& prefix, int count) {
  std::vector<std::unique_ptr<DemoClient>> clients;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<DemoClient> client(new DemoClient);
    const std::string name = prefix + "-" + std::to_string(i);
    if (!client->Open(kRequestRememberedDevice, name.c_str())) break;
    clients.push_back(std::move(client));
  }
  HANDLE quit = BenchEvent(tag + ".quit", true);
  SetEvent(BenchEvent(tag + ".ready", true));
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  PumpUntil(never, quit);
  const int registered = int(clients.size());
  clients.clear();  // each unregisters
  return registered;
}

}  // namespace

Peer::~Peer() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 97);
    WaitForSingleObject(process_, kPeerEndMs);
  }
  CloseHandle(process_);
}

bool Peer::Start(const std::string& mode, const std::string& args) {
  std::string line = "\"" + OwnPath() + "\" --peer " + mode + " " + args;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  return true;
}

int Peer::Wait(DWORD timeoutMs) {
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return int(code);
}

std::string BenchTag(const std::string& name) {
  return "zavtor_bench_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

HANDLE BenchEvent(const std::string& name, bool manualReset) {
  return CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, name.c_str());
}

IZavtorDirect* CreateDirect(const std::string& dll) {
  HMODULE module = LoadLibraryA(dll.c_str());  // stays loaded for the process
  if (!module) return nullptr;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  if (!get || FAILED(get(CLSID_Zavtor, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  IZavtorDirect* direct = nullptr;
  factory->CreateInstance(nullptr, IID_IZavtorDirect, reinterpret_cast<void**>(&direct));
  factory->Release();
  return direct;
}

bool OpenDirect(IZavtorDirect* direct, const std::string& name) {
  wchar_t wide[256] = {};
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 255);
  BSTR text = SysAllocString(wide);
  const HRESULT opened = direct->open(text);
  SysFreeString(text);
  return opened == S_OK;
}

bool MoveDirect(IZavtorDirect* direct, float x, float y) {
  return direct->move_absolute(x, y) == S_OK;
}

int RunPeerIfAsked(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "--peer") != 0) return -1;
  const std::string mode = argv[2];
  const std::string tag = argv[3];
  if (mode == "echo") return EchoPeer(tag);
  if (mode == "mover" && argc == 7) return MoverPeer(tag, argv[4], argv[5], std::atoi(argv[6]));
  if (mode == "crowd" && argc == 6) return CrowdPeer(tag, argv[4], std::atoi(argv[5]));
  return 2;
}

}  // namespace zavtor::bench

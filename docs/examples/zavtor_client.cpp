// A compiled client: the same steps as the script examples, once through
// IZavtorDirect and once through IZavtor, early-bound with the installed
// header (zavtor_dual_com.h) and identifiers (zavtor_dual_com_i.c).
//   zavtor_client.exe [application name]
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "zavtor_dual_com.h"

namespace {

void PrintStatus(BSTR status) { std::printf("status %ls\n", status ? status : L""); }

// Through IZavtorDirect: coordinates as arguments, S_FALSE on failure.
int DriveDirect(IZavtorDirect* direct, const wchar_t* name) {
  BSTR appName = SysAllocString(name);
  const HRESULT opened = direct->open(appName);
  SysFreeString(appName);
  if (opened != S_OK) {
    std::printf("the Manager could not be reached\n");
    return 1;
  }
  direct->move_absolute(20.0f, 10.0f);
  float x = 0, y = 0;
  if (direct->get_position(&x, &y) == S_OK) std::printf("position %.2f %.2f\n", x, y);
  BSTR command = SysAllocString(L"led=off");
  long result = 0;
  direct->control(command, &result);
  SysFreeString(command);
  std::printf("control %ld\n", result);
  BSTR status = nullptr;
  if (direct->status(&status) == S_OK) PrintStatus(status);
  SysFreeString(status);
  return 0;
}

// Through IZavtor: the members a script uses, as properties and methods.
int DriveDual(IZavtor* zavtor) {
  zavtor->put_move_method(0);
  zavtor->put_x(-5.0f);
  zavtor->put_y(2.0f);
  if (zavtor->move() != S_OK) return 1;
  float x = 0, y = 0;
  if (zavtor->get_x(&x) == S_OK && zavtor->get_y(&y) == S_OK)
    std::printf("position %.2f %.2f\n", x, y);
  BSTR command = SysAllocString(L"led=on");
  zavtor->put_control_cmd(command);
  SysFreeString(command);
  long result = 0;
  zavtor->get_control_result(&result);
  std::printf("control %ld\n", result);
  BSTR status = nullptr;
  if (zavtor->get_zvtr_info(&status) == S_OK) PrintStatus(status);
  SysFreeString(status);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t name[256] = L"zavtor example";
  if (argc > 1) MultiByteToWideChar(CP_ACP, 0, argv[1], -1, name, 256);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  IZavtorDirect* direct = nullptr;
  int code = 3;
  if (SUCCEEDED(CoCreateInstance(CLSID_Zavtor, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IZavtorDirect, reinterpret_cast<void**>(&direct)))) {
    code = DriveDirect(direct, name);
    // The same object answers IZavtor; both share one connection.
    IZavtor* zavtor = nullptr;
    if (code == 0 &&
        SUCCEEDED(direct->QueryInterface(IID_IZavtor, reinterpret_cast<void**>(&zavtor)))) {
      code = DriveDual(zavtor);
      zavtor->Release();
    }
    // Releasing the last reference closes the connection with the Manager.
    direct->Release();
  }
  CoUninitialize();
  std::fflush(stdout);
  return code;
}

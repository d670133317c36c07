/*
 * Registers the component by writing each table row under HKEY_CLASSES_ROOT, then registering the
 * type library read from this module's file. Unregistering deletes the trees of rows that own
 * their key and then unregisters the type library. A missing key or library counts as removed, so
 * either operation may be repeated.
 */
#include "component/registration.h"

#include <oleauto.h>
#include <olectl.h>

#include <cstring>
#include <string>

#include "component/com_module.h"
#include "component/registration_table.h"
#include "zavtor_dual_com.h"

namespace zavtor {

namespace {

// Deletes a key and everything below it. A key that is absent counts as success.
LONG DeleteTree(const char* key) {
  const LONG result = RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) {
    // ERROR_SUCCESS is returned whatever this call yields.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, key);  // RegDeleteTree leaves the key itself
    return ERROR_SUCCESS;
  }
  return result;
}

LONG WriteRow(const RegistrationRow& row, const char* modulePath) {
  // Force-remove clears stale subkeys and values before the key is recreated.
  if (row.flags & kRowForceRemove) {
    const LONG removed = DeleteTree(row.key);
    if (removed != ERROR_SUCCESS) return removed;
  }
  HKEY key = nullptr;
  LONG result = RegCreateKeyExA(HKEY_CLASSES_ROOT, row.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  // A row without a value only creates the key, and `result` stays the creation result.
  if (row.value) {
    // The marker becomes this module's path, so the InprocServer32 rows name the DLL wherever it
    // lies.
    const char* value = std::strcmp(row.value, kModulePathMarker) == 0 ? modulePath : row.value;
    result = RegSetValueExA(key, row.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            DWORD(std::strlen(value) + 1));
  }
  RegCloseKey(key);
  return result;
}

// Pointer size picks the system kind: 8-byte pointers give SYS_WIN64.
SYSKIND OwnSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

bool TypeLibRegistered() {
  // Must match the version and locale passed to UnRegisterTypeLib. A 64-bit build checks
  // "TypeLib\\<id>\\1.0\\409\\win64".
  std::string key = std::string("TypeLib\\") + kTypeLibIdText + "\\1.0\\409\\" +
                    (OwnSysKind() == SYS_WIN64 ? "win64" : "win32");
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

}  // namespace

HRESULT RegisterComponent() {
  char modulePath[MAX_PATH];
  wchar_t modulePathW[MAX_PATH];
  // The ANSI path goes into registry values, and the wide one to LoadTypeLibEx.
  if (!ModulePath(modulePath, MAX_PATH) || !ModulePathW(modulePathW, MAX_PATH))
    return SELFREG_E_CLASS;
  size_t count = 0;
  const RegistrationRow* rows = RegistrationRows(count);
  // Rows are written in table order. The first failure stops and leaves the earlier rows in place.
  for (size_t i = 0; i < count; ++i) {
    const LONG result = WriteRow(rows[i], modulePath);
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  }
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(modulePathW, REGKIND_REGISTER, &library);
  if (FAILED(hr)) return hr;
  library->Release();
  return S_OK;
}

HRESULT UnregisterComponent() {
  size_t count = 0;
  const RegistrationRow* rows = RegistrationRows(count);
  HRESULT hr = S_OK;
  for (size_t i = 0; i < count; ++i) {
    // Rows without kRowOwnsKey lie inside an owned tree and go with it.
    if (!(rows[i].flags & kRowOwnsKey)) continue;
    const LONG result = DeleteTree(rows[i].key);
    // Every owned key is tried even after a failure, and the last failure is reported.
    if (result != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(result);
  }
  // A type library that is not registered is as good as unregistered.
  const HRESULT typeLib = UnRegisterTypeLib(LIBID_ZAVTOR_DUAL_COMLib, 1, 0, 0x409, OwnSysKind());
  // A type-library failure counts only while its key still exists, and never replaces an earlier
  // key error.
  if (FAILED(typeLib) && TypeLibRegistered() && SUCCEEDED(hr)) hr = typeLib;
  return hr;
}

}  // namespace zavtor

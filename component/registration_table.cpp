/*
 * Holds the registration table for both classes, one row per registry value or bare key. The rows
 * go parent before subkey because registration writes them in order. Only the top-level ProgID and
 * CLSID keys own their tree, and only the Zavtor CLSID key is cleared before it is rewritten.
 */
#include "component/registration_table.h"

namespace zavtor {

namespace {

// The key paths of the two class keys. They are undefined after the table so they do not leak into
// other code.
#define ZAVTOR_CLSID "CLSID\\{4DDE2928-74A4-4309-AC89-9015CA3BD9B4}"
#define VERSION_CLSID "CLSID\\{3FB31F45-A340-4991-9480-BB61228FBF38}"

// The automation class is marked Apartment and the version class "both". Each has its
// InprocServer32 default value replaced by the module path when written.
const RegistrationRow kRows[] = {
    // Zavtor: the automation class.
    {"Zavtor_dual_com.Zavtor.1", nullptr, "Zavtor Class", kRowOwnsKey},
    {"Zavtor_dual_com.Zavtor.1\\CLSID", nullptr, kZavtorClsidText, 0},
    {"Zavtor_dual_com.Zavtor", nullptr, "Zavtor Class", kRowOwnsKey},
    {"Zavtor_dual_com.Zavtor\\CLSID", nullptr, kZavtorClsidText, 0},
    {"Zavtor_dual_com.Zavtor\\CurVer", nullptr, "Zavtor_dual_com.Zavtor.1", 0},
    {ZAVTOR_CLSID, nullptr, "Zavtor Class", kRowOwnsKey | kRowForceRemove},
    {ZAVTOR_CLSID "\\ProgID", nullptr, "Zavtor_dual_com.Zavtor.1", 0},
    {ZAVTOR_CLSID "\\VersionIndependentProgID", nullptr, "Zavtor_dual_com.Zavtor", 0},
    {ZAVTOR_CLSID "\\Programmable", nullptr, nullptr, 0},
    {ZAVTOR_CLSID "\\InprocServer32", nullptr, kModulePathMarker, 0},
    {ZAVTOR_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", 0},
    {ZAVTOR_CLSID "\\TypeLib", nullptr, kTypeLibIdText, 0},
    // ZavtorVersion: the version probe.
    {"Zavtor_dual_com.ZavtorVersion.1", nullptr, "ZavtorVersion Class", kRowOwnsKey},
    {"Zavtor_dual_com.ZavtorVersion.1\\CLSID", nullptr, kZavtorVersionClsidText, 0},
    {"Zavtor_dual_com.ZavtorVersion", nullptr, "ZavtorVersion Class", kRowOwnsKey},
    {"Zavtor_dual_com.ZavtorVersion\\CLSID", nullptr, kZavtorVersionClsidText, 0},
    {VERSION_CLSID, nullptr, "ZavtorVersion Class", kRowOwnsKey},
    {VERSION_CLSID "\\ProgID", nullptr, "Zavtor_dual_com.ZavtorVersion.1", 0},
    {VERSION_CLSID "\\VersionIndependentProgID", nullptr, "Zavtor_dual_com.ZavtorVersion", 0},
    {VERSION_CLSID "\\InprocServer32", nullptr, kModulePathMarker, 0},
    {VERSION_CLSID "\\InprocServer32", "ThreadingModel", "both", 0},
};

#undef ZAVTOR_CLSID
#undef VERSION_CLSID

}  // namespace

// The count comes from the array size, so a new row needs no other change.
const RegistrationRow* RegistrationRows(size_t& count) {
  count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace zavtor

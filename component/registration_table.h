// What registering the component writes under HKEY_CLASSES_ROOT, as rows of
// data. Registration walks the rows and writes each; unregistration deletes
// the trees of the rows that own their key. No windows.h here.
#pragma once
#include <cstddef>

namespace zavtor {

// Row flags.
constexpr unsigned kRowOwnsKey = 1;     // unregistration deletes this key's tree
constexpr unsigned kRowForceRemove = 2;  // registration deletes the tree first

// Stands for the full path of the module being registered.
constexpr char kModulePathMarker[] = "%MODULE%";

struct RegistrationRow {
  const char* key;        // below HKEY_CLASSES_ROOT
  const char* valueName;  // nullptr: the key's default value
  const char* value;      // nullptr: the key only
  unsigned flags;
};

// The rows of the two registered classes, parents before their subkeys.
const RegistrationRow* RegistrationRows(size_t& count);

// Text identifiers that the rows and the code share.
constexpr char kZavtorClsidText[] = "{4DDE2928-74A4-4309-AC89-9015CA3BD9B4}";
constexpr char kZavtorVersionClsidText[] = "{3FB31F45-A340-4991-9480-BB61228FBF38}";
constexpr char kTypeLibIdText[] = "{6859D6D1-29FE-43AE-ADBF-87E84D6ADD8C}";

}  // namespace zavtor

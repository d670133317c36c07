// Writing and removing the component's registration: the rows of
// registration_table.h under HKEY_CLASSES_ROOT and the type library.
#pragma once
#include <windows.h>

namespace zavtor {

HRESULT RegisterComponent();
// Removing what is not there counts as success, so both may run twice.
HRESULT UnregisterComponent();

}  // namespace zavtor

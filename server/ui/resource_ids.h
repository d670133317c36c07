// Resource identifiers of zavtor_server, shared by the resource script and the
// code; plain macros so that the resource compiler reads them too.
#pragma once

#define IDI_MANAGER 101

// Resource identifiers of zavtor_server, shared by the resource script and the
// code; plain macros so that the resource compiler reads them too.
#pragma once

#define IDI_MANAGER 101
// The power-supply note and the control that names the mount.
#define IDD_POWER_SUPPLY 106
#define IDC_POWER_SUPPLY_NAME 1006

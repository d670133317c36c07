// Resource identifiers of zavtor_server, shared by the resource script and the
// code; plain macros so that the resource compiler reads them too.
#pragma once

#define IDI_MANAGER 101
// The power-supply note and the control that names the mount.
#define IDD_POWER_SUPPLY 106
#define IDC_POWER_SUPPLY_NAME 1006
// The close dialog and its two choices.
#define IDD_CLOSE 102
#define IDC_CLOSE_COMPLETELY 1000
#define IDC_MINIMIZE_TO_TRAY 1001

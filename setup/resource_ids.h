// Resource identifiers of zavtor_setup, shared by the resource script and the
// code; plain macros so that the resource compiler reads them too.
#pragma once

// The carried programs (custom resource types, language 1033).
#define SETUP_COM_TYPE "ZAVTOR_COM"
#define SETUP_SERVER_TYPE "ZAVTOR_SERVER"
#define IDR_COMPONENT 127     // zavtor_com.dll of the setup's own bitness (32-bit)
#define IDR_SERVER 128        // zavtor_server.exe
#define IDR_COMPONENT_64 129  // the 64-bit zavtor_com.dll, installed on 64-bit Windows

// The retry note.
#define IDD_RETRY 102
#define IDC_RETRY_TEXT 1001

// The administrator login.
#define IDD_LOGIN 114
#define IDC_LOGIN_USER 1002
#define IDC_LOGIN_PASSWORD 1003

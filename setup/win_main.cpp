// zavtor_setup: installs the component and the Manager it carries.
//   zavtor_setup.exe [/quiet]
// Exit code 0 on success, otherwise the code of the step that failed.
#include <windows.h>

#include <cstdlib>

#include "setup/setup_install.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  zavtor::setup::Options options;
  if (!zavtor::setup::ParseOptions(__argc - 1, __argv + 1, options)) {
    // An unattended run asked for no dialogs, even with a wrong argument.
    if (!zavtor::setup::AsksForQuiet(__argc - 1, __argv + 1))
      MessageBoxA(nullptr, zavtor::setup::ExitCodeText(zavtor::setup::kExitBadCommandLine),
                  "Setup", MB_OK | MB_ICONERROR);
    return zavtor::setup::kExitBadCommandLine;
  }
  return zavtor::setup::RunSetup(instance, options);
}

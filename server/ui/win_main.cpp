// Entry of zavtor_server, the Zavtor / Vantrel Manager.
#include <windows.h>

#include "server/ui/command_line.h"
#include "server/ui/manager_entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The tail is taken from the full command line by the Manager's own rule
  // rather than the runtime's, so that both compilers see the same text.
  return zavtor::RunManager(instance, zavtor::CommandTail(GetCommandLineA()));
}

// The installation as a whole: rights, the settings key, the component of
// each bitness and the Manager.
#pragma once
#include <windows.h>

#include "setup/setup_rules.h"

namespace zavtor::setup {

// Runs setup; returns the exit code (kExitOk on success). Without `quiet`,
// a failure is also shown to the user, naming the step.
int RunSetup(HINSTANCE instance, const Options& options);

}  // namespace zavtor::setup

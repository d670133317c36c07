// Stands in for the device node repair until it is built: a repair finds
// nothing to restart and reports at once. It is linked into the program
// only, so tests can give the repair threads a repair of their own.
#include "server/ui/repair_threads.h"

namespace zavtor {

bool RepairDeviceNode(const char*) { return false; }

}  // namespace zavtor

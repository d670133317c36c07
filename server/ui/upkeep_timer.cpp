#include "server/ui/upkeep_timer.h"

#include <mmsystem.h>

#include <string>

#include "server/connections/client_connections.h"
#include "server/device/device_names.h"
#include "server/engine/activity_records.h"
#include "server/ui/device_list.h"
#include "server/ui/main_window.h"
#include "server/ui/power_supply_dialog.h"
#include "server/ui/repair_threads.h"

namespace zavtor {

namespace {

// At most one mount per tick, so two failing mounts are named one after
// the other.
void WatchPower(ManagerWindow& manager) {
  char path[kActivityPathSize] = {};
  if (!ProcessActivityList().TakeLossWarning(kPowerWarningLosses, path)) return;
  std::string lower = path;
  std::string name;
  if (NameDevice(manager.devmap, lower, name) < 0) return;
  ShowPowerSupplyNote(manager, name.c_str());
}

}  // namespace

void OnTimer(ManagerWindow& manager, WPARAM timerId) {
  if (timerId != kUpkeepTimerId) return;
  RunUpkeep(manager, timeGetTime());
}

void RunUpkeep(ManagerWindow& manager, uint32_t nowMs) {
  WatchPower(manager);
  SweepDeadClients(manager);
  SweepMailboxEntries(manager);
  // Any process can write into the device list block: it is written anew
  // each tick, so damage lasts one tick at most.
  PublishDeviceList(manager);
  EndOverdueRepairs(manager, nowMs);
}

}  // namespace zavtor

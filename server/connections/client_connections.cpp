// Registration of client programs comes with the client connections; until
// then no client row is running and no user row exists, so each operation
// below does only what the Manager does today: frames are refused, and a
// mount that leaves takes its rows with it.
#include "server/connections/client_connections.h"

#include <vector>

#include "server/ui/device_list.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"

namespace zavtor {

LRESULT OnClientFrame(ManagerWindow&, HWND, const COPYDATASTRUCT*) { return 0; }

void FindClients(ManagerWindow&) {}

void OnWorkerNoticeForClients(ManagerWindow&, bool, int32_t) {}

void OnDeviceAdded(ManagerWindow&, int32_t) {}

void OnDeviceRemoved(ManagerWindow& manager, int32_t number) {
  const std::vector<size_t> doomed = RowsNumbered(manager.deviceRows, number);
  const size_t selected = SelectedDeviceRow(manager);
  // From the last, so the indices before stay right.
  for (size_t i = doomed.size(); i-- > 0;) {
    if (doomed[i] == selected) SetArrowButtons(manager, false);
    DeleteRow(manager, doomed[i]);
  }
  PublishDeviceList(manager);
}

void UseOrStopDevice(ManagerWindow&) {}

void SweepDeadClients(ManagerWindow&) {}

void RecordAllClients(ManagerWindow&) {}

bool AttachClient(ManagerWindow&, const ClientRecord&) { return false; }

void DetachClient(ManagerWindow&, const ClientRecord&) {}

}  // namespace zavtor

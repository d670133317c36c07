#include "server/ui/list_drawing.h"

#include <string>
#include <vector>

#include "server/ui/drawing.h"
#include "server/ui/main_window.h"
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

// The record behind a list item's parameter, but only one this window holds:
// the parameter is read back from the list and is trusted no further.
DeviceRow* DeviceRowOf(const ManagerWindow& manager, LPARAM param) {
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows)
    if (reinterpret_cast<LPARAM>(row.get()) == param) return row.get();
  return nullptr;
}

const ClientRecord* ClientRowOf(const ManagerWindow& manager, LPARAM param) {
  for (const std::unique_ptr<ClientRecord>& row : manager.clientRows)
    if (reinterpret_cast<LPARAM>(row.get()) == param) return row.get();
  return nullptr;
}

// Whether the list shows the item as selected now; the notice's own state
// bits do not carry the selection of a full-row-select list reliably.
bool ItemSelected(HWND list, DWORD_PTR item) {
  return (SendMessageA(list, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

CellDecision DecideDeviceCell(void* context, const NMLVCUSTOMDRAW& draw, ActivityMarker** marker) {
  const auto& manager = *static_cast<const ManagerWindow*>(context);
  DeviceRow* row = DeviceRowOf(manager, draw.nmcd.lItemlParam);
  const bool selected = ItemSelected(draw.nmcd.hdr.hwndFrom, draw.nmcd.dwItemSpec);
  if (!row) return DecideDeviceListCell(nullptr, selected, draw.iSubItem);
  const DeviceRowLook look = {row->inUse != 0, row->device != nullptr};
  if (look.userRow) *marker = &row->marker;
  return DecideDeviceListCell(&look, selected, draw.iSubItem);
}

CellDecision DecideClientCell(void* context, const NMLVCUSTOMDRAW& draw, ActivityMarker**) {
  const auto& manager = *static_cast<const ManagerWindow*>(context);
  const ClientRecord* record = ClientRowOf(manager, draw.nmcd.lItemlParam);
  const bool selected = ItemSelected(draw.nmcd.hdr.hwndFrom, draw.nmcd.dwItemSpec);
  if (!record) return DecideClientListCell(nullptr, selected);
  std::vector<std::string> programs;
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows)
    if (row->inUse != 0) programs.emplace_back(row->user.programName);
  const ClientRowLook look = {ClientRunning(*record),
                              ProgramIsAttached(programs, record->programName)};
  return DecideClientListCell(&look, selected);
}

bool DescribeDeviceRow(void* context, LPARAM param, RowUser& user, ActivityMarker** marker) {
  const auto& manager = *static_cast<const ManagerWindow*>(context);
  DeviceRow* row = DeviceRowOf(manager, param);
  if (!row) return false;
  user = {row->inUse != 0, row->user.window};
  *marker = &row->marker;
  return true;
}

}  // namespace

LRESULT OnListCustomDraw(ManagerWindow& manager, int listId, NMLVCUSTOMDRAW& draw) {
  if (listId == kDeviceListId) return AnswerListCustomDraw(draw, DecideDeviceCell, &manager);
  if (listId == kClientListId) return AnswerListCustomDraw(draw, DecideClientCell, &manager);
  return CDRF_DODEFAULT;
}

void OnActivityTick(ManagerWindow& manager, WPARAM clientWindow) {
  // Client windows are kept as 32-bit handles; anything wider is nobody's.
  if (uint64_t(clientWindow) >> 32 != 0) return;
  TickActivity(manager.deviceList, uint64_t(clientWindow), DescribeDeviceRow, &manager);
}

}  // namespace zavtor

/*
 * Keeps the lower list view and ManagerWindow::clientRows in step: row i of the control always
 * shows clientRows[i], and its item parameter points at that same heap record. Each add, delete
 * and empty call changes the control and the vector together. The window must be made with
 * CreateClientList before rows are added through SendMessageA. RemoveUserProgram also edits climap
 * and saves it, so the list and the stored client map change together.
 */
#include "server/ui/client_list.h"

#include <commctrl.h>

#include <cstring>
#include <new>
#include <string>

#include "server/settings/settings_store.h"
#include "server/ui/client_status.h"
#include "server/ui/main_window.h"
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

// Single selection, so SelectedClientRow's one index is the whole selection.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                             LVS_SINGLESEL | LVS_NOSORTHEADER;
constexpr int kStatusColumn = 1;
constexpr const char* kColumnTitles[4] = {"User Program", "Status", "PID", "TID"};

void SetItemText(HWND list, size_t index, int column, const char* text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void AddColumns(HWND list) {
  RECT inside = {};
  GetClientRect(list, &inside);
  // Widths come from the list's inside width at creation; SizeClientColumns recomputes them with
  // ClientColumnWidths on later resizes.
  const std::array<int, 4> widths = ClientColumnWidthsAtCreation(inside.right - inside.left);
  for (int column = 0; column < 4; ++column) {
    LVCOLUMNA columnInfo = {};
    columnInfo.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    columnInfo.fmt = LVCFMT_LEFT;
    columnInfo.cx = widths[column];
    columnInfo.pszText = const_cast<char*>(kColumnTitles[column]);
    columnInfo.iSubItem = column;
    SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(column), reinterpret_cast<LPARAM>(&columnInfo));
  }
}

void FillFromClientMap(ManagerWindow& manager) {
  // Goes through AddClientRow, so two climap entries with the same name leave only the later one's
  // row.
  for (const ClientMapEntry& entry : manager.climap)
    AddClientRow(manager, MakeClientRecord(entry.name, entry.deviceNumber));
}

// The first climap entry with exactly `name`; climap.size() when none.
size_t ClientMapIndex(const ManagerWindow& manager, const char* name) {
  for (size_t i = 0; i < manager.climap.size(); ++i)
    if (std::strcmp(manager.climap[i].name, name) == 0) return i;
  return manager.climap.size();
}

}  // namespace

bool CreateClientList(ManagerWindow& manager, const RECT& client) {
  const Box box = ClientListBox({client.left, client.top, client.right, client.bottom});
  manager.clientList = CreateWindowExA(
      0, WC_LISTVIEWA, "", kListStyle, box.x, box.y, box.width, box.height, manager.window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kClientListId)), manager.instance, nullptr);
  if (!manager.clientList) return false;
  SendMessageA(manager.clientList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  AddColumns(manager.clientList);
  FillFromClientMap(manager);
  return true;
}

void SizeClientColumns(HWND list, int width) {
  const std::array<int, 4> widths = ClientColumnWidths(width);
  for (int column = 0; column < 4; ++column)
    SendMessageA(list, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(widths[column], 0));
}

size_t AddClientRow(ManagerWindow& manager, const ClientRecord& record) {
  // Walks backwards so that a deletion shifts only rows already visited. For rows A, B, A and a
  // new A: i=2 is deleted, i=1 is kept, i=0 is deleted, leaving B.
  for (size_t i = manager.clientRows.size(); i-- > 0;)
    if (std::strcmp(manager.clientRows[i]->programName, record.programName) == 0)
      DeleteClientRow(manager, i);
  std::unique_ptr<ClientRecord> copy(new (std::nothrow) ClientRecord(record));
  // When the copy cannot be allocated, the returned size is no row index, and callers can tell by
  // comparing it with clientRows.size().
  if (!copy) return manager.clientRows.size();
  // The copy's texts end inside their fields whatever the caller's did.
  copy->processId[kClientIdTextSize - 1] = 0;
  copy->threadId[kClientIdTextSize - 1] = 0;
  copy->programName[kClientNameSize - 1] = 0;
  // Taken before the move; moving the unique_ptr keeps the record's address, so lParam stays valid
  // until the row is deleted.
  ClientRecord* stored = copy.get();
  // Duplicates are already gone, so this equals the control's item count and the new item lands
  // last.
  const size_t index = manager.clientRows.size();
  manager.clientRows.push_back(std::move(copy));
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = int(index);
  item.pszText = stored->programName;
  item.lParam = reinterpret_cast<LPARAM>(stored);
  SendMessageA(manager.clientList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  SetItemText(manager.clientList, index, kStatusColumn, ClientStatusText(*stored).c_str());
  SetItemText(manager.clientList, index, 2, stored->processId);
  SetItemText(manager.clientList, index, 3, stored->threadId);
  return index;
}

void DeleteClientRow(ManagerWindow& manager, size_t index) {
  if (index >= manager.clientRows.size()) return;
  // The item goes before its record, so no list item is left holding a pointer to freed memory.
  SendMessageA(manager.clientList, LVM_DELETEITEM, WPARAM(index), 0);
  manager.clientRows.erase(manager.clientRows.begin() + std::ptrdiff_t(index));
}

void EmptyClientList(ManagerWindow& manager) {
  // The handle is still null when CreateClientList never made the control, yet the records are
  // dropped anyway.
  if (manager.clientList) SendMessageA(manager.clientList, LVM_DELETEALLITEMS, 0, 0);
  manager.clientRows.clear();
}

void SetClientStatus(ManagerWindow& manager, size_t index, const char* text) {
  if (index < manager.clientRows.size()) SetItemText(manager.clientList, index, kStatusColumn, text);
}

void RemoveUserProgram(ManagerWindow& manager) {
  const size_t index = SelectedClientRow(manager);
  if (index >= manager.clientRows.size()) return;
  // A running program's row stays.
  if (ClientRunning(*manager.clientRows[index])) return;
  // Copied because DeleteClientRow frees the record that holds the name.
  const std::string name = manager.clientRows[index]->programName;
  DeleteClientRow(manager, index);
  const size_t entry = ClientMapIndex(manager, name.c_str());
  if (entry < manager.climap.size())
    manager.climap.erase(manager.climap.begin() + std::ptrdiff_t(entry));
  // Saved even when no entry matched; an emptied climap deletes the stored value.
  SaveClientMap(manager.climap);
}

size_t SelectedClientRow(const ManagerWindow& manager) {
  const LRESULT index =
      SendMessageA(manager.clientList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
  // LVM_GETNEXTITEM gives -1 when nothing is selected, which maps to the past-the-end index.
  return index < 0 ? manager.clientRows.size() : size_t(index);
}

}  // namespace zavtor

// The lower list of the main window: one row per client program the Manager
// knows, running or remembered from climap. The records live in
// ManagerWindow::clientRows in list order; each list item's parameter points
// at its record.
#pragma once
#include <windows.h>

#include "server/connections/client_record.h"

namespace zavtor {

struct ManagerWindow;

// Creates the list in the lower half of the client rectangle and fills it
// from climap (every program not running); false when it cannot be made.
bool CreateClientList(ManagerWindow& manager, const RECT& client);
void SizeClientColumns(HWND list, int width);

// Adds `record` as the last row, after deleting every row with the same
// program name; its status follows from the record. Returns its index.
size_t AddClientRow(ManagerWindow& manager, const ClientRecord& record);
// Deletes the row at `index` and releases its record.
void DeleteClientRow(ManagerWindow& manager, size_t index);
void EmptyClientList(ManagerWindow& manager);
// Writes `text` into the "Status" cell of the row at `index`.
void SetClientStatus(ManagerWindow& manager, size_t index, const char* text);

// Button 3: the selected program, when it is not running, is forgotten:
// its row goes and its entry leaves climap, which is saved.
void RemoveUserProgram(ManagerWindow& manager);

// Index of the selected row; clientRows.size() when none is selected.
size_t SelectedClientRow(const ManagerWindow& manager);

}  // namespace zavtor

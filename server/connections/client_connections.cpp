// The Manager's side of client connections, on the main window's thread.
// The decisions live in connection_rules.h; this file applies them to the
// two lists, the mailbox table, the workers and the client windows.
//
// Records of the client list are copied before any call that may change the
// list: AddClientRow deletes every row of the same name, the one passed in
// included.
#include "server/connections/client_connections.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "server/connections/connection_rules.h"
#include "server/device/device_names.h"
#include "server/engine/device_worker.h"
#include "server/engine/worker_messages.h"
#include "server/settings/settings_store.h"
#include "server/ui/button_rules.h"
#include "server/ui/client_list.h"
#include "server/ui/client_status.h"
#include "server/ui/device_list.h"
#include "server/ui/main_controls.h"
#include "server/ui/main_window.h"
#include "server/ui/window_layout.h"

namespace zavtor {

namespace {

// A worker's window thread is this process's own, but a busy one must not
// hold the main thread for ever.
constexpr UINT kWorkerSendTimeoutMs = 1000;

HWND WindowOfKey(uint32_t key) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(key)); }

bool IsClientWindow(HWND window) {
  if (!window || !IsWindow(window)) return false;
  char name[128] = {};
  if (!GetClassNameA(window, name, sizeof name)) return false;
  return std::strcmp(name, kClientWindowClass) == 0;
}

bool ClientWindowAlive(const ClientRecord& client) {
  return client.window != 0 && IsWindow(WindowOfKey(client.window));
}

// Frames go out from the main window with its own key table.
LRESULT SendManagerFrame(ManagerWindow& manager, HWND receiver, uint32_t kind,
                         const void* payload, size_t size) {
  FrameParty party;
  party.own = manager.window;
  party.keys = manager.frameKeys;
  const LRESULT result = SendFrame(party, receiver, kind, payload, size);
  manager.frameKeys.index = party.keys.index;
  return result;
}

void SendDeviceChange(ManagerWindow& manager, uint32_t client, int32_t number,
                      const std::string& name, HWND worker) {
  DeviceChangePayload change = {};
  change.deviceNumber = number;
  std::strncpy(change.deviceName, name.c_str(), sizeof change.deviceName - 1);
  change.deviceWindow = WindowKey(worker);
  SendManagerFrame(manager, WindowOfKey(client), kFrameDeviceChange, &change, sizeof change);
}

// Waits for the worker's answer; frames that clients send meanwhile are
// handled during the wait, so the rows may have changed when it returns.
void TellWorkerWindow(HWND worker, DeviceRequest request, uint32_t client) {
  if (!worker) return;
  DWORD_PTR ignored = 0;
  SendWorkerRequest(worker, request, static_cast<LPARAM>(client),
                    kWorkerSendTimeoutMs, &ignored);
}

// The name of mount `number` as its device row shows it.
std::string NameOfDevice(const ManagerWindow& manager, int32_t number) {
  const size_t index = LastDeviceRowNumbered(manager.deviceRows, number);
  if (index < manager.deviceRows.size()) return manager.deviceRows[index]->name;
  return DeviceName(number);
}

void SetClientCell(ManagerWindow& manager, size_t index, int column, const char* text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(manager.clientList, LVM_SETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void RedrawDeviceRow(ManagerWindow& manager, size_t index) {
  SendMessageA(manager.deviceList, LVM_REDRAWITEMS, WPARAM(index), LPARAM(index));
}

void SaveClientChoices(const ManagerWindow& manager) {
  // A window whose creation failed never loaded the map: saving would erase it.
  if (manager.mapsLoaded) SaveClientMap(manager.climap);
}

// The program's client row takes its device number and shows it; rows of
// the same name that are not running go.
void RefreshClientRow(ManagerWindow& manager, const ClientRecord& client) {
  for (size_t i = manager.clientRows.size(); i-- > 0;) {
    ClientRecord& row = *manager.clientRows[i];
    if (SameClient(row, client) && ClientRunning(row)) {
      row.deviceNumber = client.deviceNumber;
      SetClientStatus(manager, i, RefreshedStatusText(row).c_str());
    } else if (std::strcmp(row.programName, client.programName) == 0 && !ClientRunning(row)) {
      DeleteClientRow(manager, i);
    }
  }
}

// Records the device number of the program's client row in climap; -1 and
// nothing recorded when it has no row.
int32_t RecordClient(ManagerWindow& manager, const ClientRecord& client) {
  const size_t index = ClientRowOf(manager.clientRows, client);
  if (index >= manager.clientRows.size()) return -1;
  const int32_t number = manager.clientRows[index]->deviceNumber;
  RememberDevice(manager.climap, client.programName, number);
  SaveClientChoices(manager);
  return number;
}

// The list of mounts as clients see it: device rows in list order, with
// the worker's window once it serves its mount.
void AnswerDeviceList(ManagerWindow& manager, HWND client) {
  const DeviceListRecord list = BuildDeviceListRecord(manager);
  if (!DeviceListBlock::write(list) && list.count != 0) return;
  DeviceListPayload payload = {};
  std::memcpy(payload.entries, list.entries, sizeof payload.entries);
  SendManagerFrame(manager, client, kFrameDeviceList, &payload, sizeof payload);
}

void TraceRegistration(const Registration& registration) {
  char line[512];
  FormatTraceLine(registration, line, sizeof line);
  // Nothing is logged: the line goes nowhere.
}

// False, with nothing changed, when the program needs a mailbox entry and
// the table has none free: its requests could never reach a worker, so it is
// refused and its open fails, rather than being told it is connected.
bool Register(ManagerWindow& manager, const Registration& registration) {
  TraceRegistration(registration);
  const RegisterPlan plan = PlanRegistration(registration.requestedDevice, manager.climap,
                                             registration.client.programName);
  ClientRecord client = registration.client;
  client.deviceNumber = plan.device;
  if (plan.mailbox && !MailboxTable::insert(client.window)) return false;
  DetachClient(manager, client);
  AddClientRow(manager, client);
  RefreshClientRow(manager, client);
  const bool attached = plan.attach && AttachClient(manager, client);
  UpdateButtons(manager);
  if (!attached) PopUpManager(manager);
  return true;
}

void Unregister(ManagerWindow& manager, const ClientRecord& sender) {
  MailboxTable::remove(sender.window);
  const size_t index = ClientRowOf(manager.clientRows, sender);
  // Only the window that registered the program ends its run.
  if (index < manager.clientRows.size() && ClientRunning(*manager.clientRows[index]) &&
      manager.clientRows[index]->window == sender.window) {
    ClientRecord client = *manager.clientRows[index];
    client.deviceNumber = RecordClient(manager, client);
    DetachClient(manager, client);
    RefreshClientRow(manager, client);
    AddClientRow(manager, NotRunning(client));
  }
  UpdateButtons(manager);
}

void UseSelectedDevice(ManagerWindow& manager) {
  const size_t device = SelectedDeviceRow(manager);
  const size_t index = SelectedClientRow(manager);
  if (device >= manager.deviceRows.size() || index >= manager.clientRows.size()) return;
  if (manager.deviceRows[device]->inUse != 0 || !ClientRunning(*manager.clientRows[index]))
    return;
  manager.clientRows[index]->deviceNumber = manager.deviceRows[device]->number;
  const ClientRecord client = *manager.clientRows[index];
  // A program that registered without a device has no mailbox entry yet;
  // without one its requests would fail at the worker, so a full table
  // leaves it as it is.
  if (!MailboxTable::insert(client.window)) return;
  DetachClient(manager, client);
  RefreshClientRow(manager, client);
  AttachClient(manager, client);
}

void StopUsingSelectedDevice(ManagerWindow& manager) {
  const size_t device = SelectedDeviceRow(manager);
  if (device >= manager.deviceRows.size() || manager.deviceRows[device]->inUse == 0) return;
  ClientRecord client = manager.deviceRows[device]->user;
  const int32_t old = manager.deviceRows[device]->number;
  const std::string name = NameOfDevice(manager, old);
  client.deviceNumber = -1;
  const size_t index = ClientRowOf(manager.clientRows, client);
  if (index < manager.clientRows.size()) manager.clientRows[index]->deviceNumber = -1;
  DetachClient(manager, client);
  RefreshClientRow(manager, client);
  AddClientRow(manager, client);
  if (ClientWindowAlive(client)) SendDeviceChange(manager, client.window, old, name, nullptr);
}

// "Use Device When Run" (a mount selected) and "Use No Device When Run".
void ChooseForNextRun(ManagerWindow& manager, bool withDevice) {
  const size_t index = SelectedClientRow(manager);
  if (index >= manager.clientRows.size() || ClientRunning(*manager.clientRows[index])) return;
  int32_t number = -1;
  if (withDevice) {
    const size_t device = SelectedDeviceRow(manager);
    if (device >= manager.deviceRows.size() || manager.deviceRows[device]->inUse != 0) return;
    number = manager.deviceRows[device]->number;
  }
  ClientRecord& client = *manager.clientRows[index];
  client.deviceNumber = number;
  SetClientStatus(manager, index, ClientStatusText(client).c_str());
  RecordClient(manager, client);
}

// A user row whose program will not be served by its mount any more: the
// program learns it has no device window, and its client row says it waits.
void DropUserRow(ManagerWindow& manager, size_t index) {
  ClientRecord client = manager.deviceRows[index]->user;
  client.deviceNumber = manager.deviceRows[index]->number;
  if (ClientWindowAlive(client))
    SendDeviceChange(manager, client.window, client.deviceNumber,
                     NameOfDevice(manager, client.deviceNumber), nullptr);
  DeleteRow(manager, index);
  AddClientRow(manager, client);
}

BOOL CALLBACK CollectClientWindow(HWND window, LPARAM found) {
  char name[128] = {};
  if (GetClassNameA(window, name, sizeof name) && std::strcmp(name, kClientWindowClass) == 0)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The windows that may own a mailbox entry: client and device windows, all
// of them top-level. Their handles as EnumWindows gives them are the full
// ones; a number that only names one of them in part (Windows also takes a
// handle's low word alone) is no owner.
BOOL CALLBACK CollectEntryOwner(HWND window, LPARAM found) {
  char name[128] = {};
  if (GetClassNameA(window, name, sizeof name) &&
      (std::strcmp(name, kClientWindowClass) == 0 || std::strcmp(name, kDeviceWindowClass) == 0))
    reinterpret_cast<std::vector<uint32_t>*>(found)->push_back(WindowKey(window));
  return TRUE;
}

}  // namespace

LRESULT OnClientFrame(ManagerWindow& manager, HWND sender, const COPYDATASTRUCT* data) {
  if (!data) return 0;
  FrameParty party;
  party.own = manager.window;
  party.keys = manager.frameKeys;
  if (!CheckFrame(party, reinterpret_cast<WPARAM>(sender), data)) return 0;
  if (data->dwData != kFrameRegister && data->dwData != kFrameListRequest) return 0;
  // Answers and hand-overs go to the sender: only a client window is one.
  if (!IsClientWindow(sender)) return 0;
  if (data->dwData == kFrameListRequest) {
    AnswerDeviceList(manager, sender);
    return 1;
  }
  Registration registration;
  if (!ReadRegistration(static_cast<const uint8_t*>(data->lpData), data->cbData,
                        WindowKey(sender), registration))
    return 0;
  if (registration.requestedDevice == kRequestUnregister) {
    Unregister(manager, registration.client);
    return 1;
  }
  if (RegistrationRefused(manager.clientRows, registration.client)) return 0;
  return Register(manager, registration) ? 1 : 0;
}

void FindClients(ManagerWindow& manager) {
  std::vector<HWND> clients;
  EnumWindows(CollectClientWindow, reinterpret_cast<LPARAM>(&clients));
  // Sent after the enumeration: each client registers again while its frame
  // is outstanding, and the list changes meanwhile.
  for (HWND client : clients)
    if (IsWindow(client)) SendManagerFrame(manager, client, kFrameReRegister, nullptr, 0);
}

void OnWorkerNoticeForClients(ManagerWindow& manager, bool opened, int32_t number) {
  if (opened) {
    const size_t deviceIndex = LastDeviceRowNumbered(manager.deviceRows, number);
    if (deviceIndex >= manager.deviceRows.size()) return;
    const DeviceRow& deviceRow = *manager.deviceRows[deviceIndex];
    if (!deviceRow.device) return;
    const HWND worker = deviceRow.device->window();
    const std::string name = deviceRow.name;
    for (size_t i = 0; i < manager.deviceRows.size(); ++i) {
      const DeviceRow& row = *manager.deviceRows[i];
      if (row.inUse == 0 || row.number != number) continue;
      if (ClientWindowAlive(row.user)) SendDeviceChange(manager, row.user.window, number, name, worker);
      RedrawDeviceRow(manager, i);
    }
    return;
  }
  bool dropped = false;
  for (size_t i = manager.deviceRows.size(); i-- > 0;) {
    if (i >= manager.deviceRows.size()) continue;
    const DeviceRow& row = *manager.deviceRows[i];
    if (row.inUse == 0 || row.number != number) continue;
    DropUserRow(manager, i);
    dropped = true;
  }
  if (dropped) {
    UpdateButtons(manager);
    PopUpManager(manager);
  }
}

void OnDeviceAdded(ManagerWindow& manager, int32_t number) {
  std::vector<ClientRecord> waiting;
  for (const std::unique_ptr<ClientRecord>& row : manager.clientRows)
    if (ClientRunning(*row) && row->deviceNumber == number && number >= 0) waiting.push_back(*row);
  for (const ClientRecord& client : waiting) {
    if (!AttachClient(manager, client)) continue;
    const size_t index = ClientRowOf(manager.clientRows, client);
    SetClientStatus(manager, index, ArrivedStatusText(number).c_str());
  }
  if (!waiting.empty()) UpdateButtons(manager);
}

void OnDeviceRemoved(ManagerWindow& manager, int32_t number) {
  const std::vector<size_t> doomed = RowsNumbered(manager.deviceRows, number);
  const size_t selected = SelectedDeviceRow(manager);
  // From the last, so the indices before stay right; a mount's user rows
  // sit below it and go before it.
  for (size_t i = doomed.size(); i-- > 0;) {
    const size_t index = doomed[i];
    if (index >= manager.deviceRows.size()) continue;
    if (index == selected) SetArrowButtons(manager, false);
    if (manager.deviceRows[index]->inUse != 0) DropUserRow(manager, index);
    else DeleteRow(manager, index);
  }
  PublishDeviceList(manager);
  UpdateButtons(manager);
}

void UseOrStopDevice(ManagerWindow& manager) {
  char caption[64] = {};
  GetWindowTextA(ButtonWindow(manager, kUseDeviceButtonId), caption, sizeof caption);
  // The button may be pressed by a message from anywhere: each action checks
  // the selection it needs.
  if (std::strcmp(caption, kUseDeviceText) == 0) UseSelectedDevice(manager);
  else if (std::strcmp(caption, kStopUsingDeviceText) == 0) StopUsingSelectedDevice(manager);
  else if (std::strcmp(caption, kUseDeviceWhenRunText) == 0) ChooseForNextRun(manager, true);
  else if (std::strcmp(caption, kUseNoDeviceWhenRunText) == 0) ChooseForNextRun(manager, false);
  UpdateButtons(manager);
}

void SweepDeadClients(ManagerWindow& manager) {
  bool changed = false;
  for (size_t i = 0; i < manager.clientRows.size(); ++i) {
    ClientRecord& row = *manager.clientRows[i];
    if (row.window == 0 || IsWindow(WindowOfKey(row.window))) continue;
    const ClientRecord client = row;
    // A program that died attached to a mount is given it again next time,
    // as if it had ended properly.
    if (!UserRowsOf(manager.deviceRows, client).empty()) RecordClient(manager, client);
    DetachClient(manager, client);
    MailboxTable::remove(client.window);
    row = NotRunning(client);
    SetClientStatus(manager, i, ClientStatusText(row).c_str());
    SetClientCell(manager, i, 2, "");
    SetClientCell(manager, i, 3, "");
    changed = true;
  }
  // User rows of programs without a client row.
  for (size_t i = manager.deviceRows.size(); i-- > 0;) {
    if (i >= manager.deviceRows.size()) continue;
    const DeviceRow& row = *manager.deviceRows[i];
    if (row.inUse == 0 || row.user.window == 0 || IsWindow(WindowOfKey(row.user.window)))
      continue;
    ClientRecord client = row.user;
    client.deviceNumber = row.number;
    RememberDevice(manager.climap, client.programName, client.deviceNumber);
    SaveClientChoices(manager);
    DetachClient(manager, client);
    MailboxTable::remove(client.window);
    RefreshClientRow(manager, client);
    AddClientRow(manager, NotRunning(client));
    changed = true;
  }
  if (changed) UpdateButtons(manager);
}

void SweepMailboxEntries(ManagerWindow& manager) {
  // The keys first, then the windows: a program makes its window before it
  // inserts that window's entry, so every entry read here has its window
  // among those found after. The other way round, a program starting in
  // between would lose its new entry.
  uint32_t keys[kMailboxMaxEntries];
  const int count = MailboxTable::keys(keys);
  std::vector<uint32_t> owners;
  EnumWindows(CollectEntryOwner, reinterpret_cast<LPARAM>(&owners));
  std::vector<uint32_t> kept;
  for (int i = 0; i < count; ++i) {
    const bool owned = std::find(owners.begin(), owners.end(), keys[i]) != owners.end();
    const bool duplicate = std::find(kept.begin(), kept.end(), keys[i]) != kept.end();
    if (!owned || duplicate) MailboxTable::remove(keys[i]);
    else kept.push_back(keys[i]);
  }
  // Inserting a present key changes nothing.
  for (const std::unique_ptr<ClientRecord>& row : manager.clientRows)
    if (ClientRunning(*row) && row->deviceNumber >= 0 && ClientWindowAlive(*row))
      MailboxTable::insert(row->window);
}

void RecordAllClients(ManagerWindow& manager) {
  for (const std::unique_ptr<ClientRecord>& row : manager.clientRows)
    RememberDevice(manager.climap, row->programName, row->deviceNumber);
  for (const std::unique_ptr<DeviceRow>& row : manager.deviceRows) {
    if (row->inUse == 0) continue;
    const size_t index = ClientRowOf(manager.clientRows, row->user);
    if (index < manager.clientRows.size())
      RememberDevice(manager.climap, row->user.programName,
                     manager.clientRows[index]->deviceNumber);
  }
}

bool AttachClient(ManagerWindow& manager, const ClientRecord& record) {
  const ClientRecord client = record;
  const int32_t number = client.deviceNumber;
  if (number < 0) return false;
  const size_t below = AttachRowIndex(manager.deviceRows, number);
  if (below == kNoRow) {
    AddClientRow(manager, client);  // "Device Plug_%d lost"
    return false;
  }
  const DeviceRow& deviceRow = *manager.deviceRows[below - 1];
  std::unique_ptr<DeviceRow> userRow = MakeUserRow(deviceRow, client);
  if (!userRow) return false;
  userRow->number = number;
  userRow->state = kRowInitializing;
  // Taken before the worker is told: the rows may change during that wait.
  const HWND worker = deviceRow.device ? deviceRow.device->window() : nullptr;
  const bool served = worker && deviceRow.state == kRowOk;
  const std::string name = deviceRow.name;
  InsertRow(manager, std::move(userRow), below);
  TellWorkerWindow(worker, kRequestAddClient, client.window);
  if (served) SendDeviceChange(manager, client.window, number, name, worker);
  return true;
}

// The rows go first and the workers are told afterwards: a row index taken
// before telling a worker may name another row once the wait is over (other
// clients' frames are handled during it), and deleting a mount's own row
// by such an index let its worker go with it.
void DetachClient(ManagerWindow& manager, const ClientRecord& record) {
  const ClientRecord client = record;
  std::vector<std::pair<HWND, uint32_t>> told;
  const std::vector<size_t> rows = UserRowsOf(manager.deviceRows, client);
  for (size_t i = rows.size(); i-- > 0;) {
    const DeviceRow& row = *manager.deviceRows[rows[i]];
    if (row.device) told.emplace_back(row.device->window(), row.user.window);
    DeleteRow(manager, rows[i]);
  }
  for (const auto& worker : told) TellWorkerWindow(worker.first, kRequestRemoveClient, worker.second);
}

}  // namespace zavtor

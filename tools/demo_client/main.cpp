// demo_client: drives a mount through the Manager the way a client program
// will: it finds the mount in the Manager's device list, writes its requests
// into its own mailbox entry, sends move and control frames to the mount's
// device window and prints the status text the worker publishes.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/demo_client/demo_client.h"

namespace {

const char kUsage[] =
    "demo_client - drives a mount through the running Zavtor / Vantrel Manager\n"
    "\n"
    "  demo_client [--mount N]\n"
    "      Moves mount Plug_N (default: the first mount with a device window)\n"
    "      absolutely and relatively, turns its lamp off and sets step size 3,\n"
    "      printing the worker's answer and status text after each request.\n"
    "      It registers with the Manager as \"demo_client\" for that mount.\n"
    "  demo_client --list [--wait COUNT]\n"
    "      Prints the Manager's device list; with --wait, first waits up to\n"
    "      30 s until COUNT mounts have a device window (exit code 1 if not).\n"
    "  demo_client --show-manager\n"
    "      Shows the Manager's window, as its tray menu's \"Show\" does.\n"
    "  demo_client --click-row N\n"
    "      Clicks row N of the Manager's device list, as the mouse would.\n"
    "  demo_client --click-client-row N\n"
    "      Clicks row N of the Manager's client list.\n"
    "  demo_client --press ID\n"
    "      Presses button ID of the Manager's window (2 \"Use Device\" and its\n"
    "      other captions, 4 Left, 5 Right, 6 UP, 7 Down, 8 Home move the mount\n"
    "      of the selected row).\n"
    "  demo_client --close-manager\n"
    "      Closes the Manager through its window and waits up to 15 s for it\n"
    "      to end (exit code 1 if it does not).\n";

constexpr DWORD kListWaitMs = 30000;
constexpr DWORD kListPollMs = 100;
constexpr DWORD kManagerEndMs = 15000;

size_t OpenedCount(const std::vector<zavtor::DeviceListEntry>& list) {
  size_t opened = 0;
  for (const zavtor::DeviceListEntry& entry : list) opened += entry.deviceWindow != 0;
  return opened;
}

int List(size_t wanted) {
  std::vector<zavtor::DeviceListEntry> list = zavtor::ReadDeviceList();
  for (DWORD waited = 0; OpenedCount(list) < wanted && waited < kListWaitMs;
       waited += kListPollMs) {
    Sleep(kListPollMs);
    list = zavtor::ReadDeviceList();
  }
  std::printf("device list: %u mount(s)\n", unsigned(list.size()));
  for (const zavtor::DeviceListEntry& entry : list)
    std::printf("mount %d %s window %x\n", int(entry.deviceNumber), entry.name,
                unsigned(entry.deviceWindow));
  return OpenedCount(list) >= wanted ? 0 : 1;
}

int CloseManager() {
  HWND window = FindWindowA(zavtor::kServerWindowClass, nullptr);
  if (!window) {
    std::printf("no Manager is running\n");
    return 1;
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(window, WM_CLOSE, 0, 0);
  const bool ended = process && WaitForSingleObject(process, kManagerEndMs) == WAIT_OBJECT_0;
  if (process) CloseHandle(process);
  std::printf(ended ? "the Manager has ended\n" : "the Manager did not end\n");
  return ended ? 0 : 1;
}

// The tray menu's "Show"/"Hide" command toggles; it is sent only while the
// window is hidden.
int ShowManager() {
  constexpr WPARAM kShowHideCommand = 1001;
  HWND window = FindWindowA(zavtor::kServerWindowClass, nullptr);
  if (!window) {
    std::printf("no Manager is running\n");
    return 1;
  }
  if (!IsWindowVisible(window)) PostMessageA(window, WM_COMMAND, kShowHideCommand, 0);
  for (int i = 0; i < 50 && !IsWindowVisible(window); ++i) Sleep(100);
  const bool shown = IsWindowVisible(window) != FALSE;
  std::printf(shown ? "the Manager's window is shown\n" : "the Manager's window stays hidden\n");
  return shown ? 0 : 1;
}

// A click on a row of the device list (control 0) or the client list
// (control 1): the list selects it and tells the Manager, which enables the
// buttons that fit.
int ClickRow(int listId, int row) {
  const char* listName = listId == 0 ? "device list" : "client list";
  HWND window = FindWindowA(zavtor::kServerWindowClass, nullptr);
  HWND list = window ? GetDlgItem(window, listId) : nullptr;
  if (!list || row < 0) {
    std::printf("no Manager window with a %s\n", listName);
    return 1;
  }
  HWND header = FindWindowExA(list, nullptr, WC_HEADERA, nullptr);
  RECT bar = {};
  if (header) GetWindowRect(header, &bar);
  // The row height follows the list's font: the list says how much taller
  // it would be with one row more (a question without pointers, so it can
  // be asked of another process).
  auto viewHeight = [list](int rows) {
    return int(HIWORD(SendMessageA(list, LVM_APPROXIMATEVIEWRECT, WPARAM(rows), MAKELPARAM(-1, -1))));
  };
  int rowHeight = viewHeight(2) - viewHeight(1);
  if (rowHeight <= 0) rowHeight = 16;
  const LPARAM at = MAKELPARAM(30, (bar.bottom - bar.top) + row * rowHeight + rowHeight / 2);
  PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(list, WM_LBUTTONUP, 0, at);
  Sleep(300);
  const LRESULT selected = SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
  std::printf("row %d of the %s is %s\n", row, listName,
              selected == row ? "selected" : "not selected");
  return selected == row ? 0 : 1;
}

int PressButton(int id) {
  HWND window = FindWindowA(zavtor::kServerWindowClass, nullptr);
  HWND button = window ? GetDlgItem(window, id) : nullptr;
  if (!button || !IsWindowEnabled(button)) {
    std::printf("button %d is not there or not enabled\n", id);
    return 1;
  }
  DWORD_PTR result = 0;
  SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
  std::printf("button %d pressed\n", id);
  return 0;
}

// The mount numbered `number`, or the first with a device window for -1.
bool PickMount(int number, zavtor::DeviceListEntry& picked) {
  for (const zavtor::DeviceListEntry& entry : zavtor::ReadDeviceList()) {
    if (number < 0 ? entry.deviceWindow != 0 : entry.deviceNumber == number) {
      picked = entry;
      return true;
    }
  }
  return false;
}

void ShowAnswer(const char* request, LRESULT answer, HWND device) {
  std::string status;
  if (!zavtor::ReadDeviceStatus(device, status)) status = "(the device window has no entry)";
  std::printf("%-34s -> answer %d\n  status: %s\n", request, int(answer), status.c_str());
}

int Drive(int number) {
  zavtor::DeviceListEntry mount = {};
  if (!PickMount(number, mount)) {
    if (number < 0) std::printf("the Manager lists no opened mount\n");
    else std::printf("the Manager lists no mount Plug_%d\n", number);
    return 2;
  }
  const HWND device = zavtor::DeviceWindowOf(mount);
  std::printf("driving %s through device window %x\n", mount.name, unsigned(mount.deviceWindow));
  zavtor::DemoClient client;
  // Registered for the very mount it drives: the Manager lists the demo
  // under it and gives the client window its mailbox entry.
  if (!client.Open(mount.deviceNumber)) {
    std::printf("the Manager did not register the demo client\n");
    return 2;
  }
  struct Move {
    const char* what;
    uint32_t method;
    double x, y;
  } moves[] = {
      {"move absolute to x=20 y=10", 1, 20, 10},
      {"move relative by x=-10 y=-15", 0, -10, -15},
  };
  bool ok = true;
  for (const Move& move : moves) {
    const LRESULT answer = client.Move(device, move.method, move.x, move.y);
    ShowAnswer(move.what, answer, device);
    ok = ok && answer == 1;
  }
  for (const char* text : {"led=off", "pan_tilt_step_size=3"}) {
    const LRESULT answer = client.Control(device, text);
    ShowAnswer((std::string("control ") + text).c_str(), answer, device);
    ok = ok && answer == 1;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return Drive(-1);
  if (argc == 3 && std::strcmp(argv[1], "--mount") == 0) return Drive(std::atoi(argv[2]));
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return List(0);
  if (argc == 4 && std::strcmp(argv[1], "--list") == 0 && std::strcmp(argv[2], "--wait") == 0)
    return List(size_t(std::strtoul(argv[3], nullptr, 10)));
  if (argc == 2 && std::strcmp(argv[1], "--close-manager") == 0) return CloseManager();
  if (argc == 2 && std::strcmp(argv[1], "--show-manager") == 0) return ShowManager();
  if (argc == 3 && std::strcmp(argv[1], "--click-row") == 0) return ClickRow(0, std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--click-client-row") == 0)
    return ClickRow(1, std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--press") == 0) return PressButton(std::atoi(argv[2]));
  std::fputs(kUsage, stdout);
  return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 1;
}

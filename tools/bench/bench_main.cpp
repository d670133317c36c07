// zavtor_bench: times the path from a client to a virtual mount under Wine
// and prints the benchmark's table. It needs a running virtual mount host;
// it plugs its mounts, tells the Manager through devmap and climap which
// program uses which mount, starts the Manager, measures each row beside the
// floor it is compared with, and closes the Manager through its close dialog.
//   zavtor_bench --server EXE --com DLL [--moves N] [--idle-s S] [--crowd N]
//                [--engine "COUNT MIN MEDIAN P95 MODEL"] [--table FILE]
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/block_codec.h"
#include "common/frame_window.h"
#include "common/shared_blocks.h"
#include "common/shared_names.h"
#include "server/device/hid_transport.h"
#include "server/settings/device_settings.h"
#include "server/settings/settings_maps.h"
#include "tools/bench/bench_peers.h"
#include "tools/bench/bench_table.h"
#include "tools/demo_client/demo_client.h"
#include "tools/demo_client/manager_close.h"
#include "tools/virtual_mount_host/host_control.h"

namespace zavtor::bench {
namespace {

constexpr int kMounts = 8;
constexpr char kMountVersion[] = "1.4";
constexpr DWORD kStartMs = 30000;
constexpr DWORD kPeerMs = 60000;
constexpr int kParallelRounds = 5;
constexpr int kIdleWindowS = 5;
constexpr int kMoveAbsolute = 1;

struct Options {
  std::string server, com, table, engine;
  int moves = 2000;
  int idleSeconds = 30;
  // Crowd clients: the mailbox's entries less the mounts' and the bench's own.
  int crowd = kMailboxMaxEntries - kMounts - 1;
};

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

std::string Host(const std::string& command) {
  std::string reply;
  SendHostCommand(command, reply);
  return reply;
}

// One number of "state N" ("hellos", "held_us", ...); -1 when absent.
double HostNumber(const std::string& state, const char* name) {
  const std::string key = std::string(" ") + name + "=";
  const size_t at = state.find(key);
  return at == std::string::npos ? -1 : std::atof(state.c_str() + at + key.size());
}

// The mount's counts: hello exchanges are the answers it wrote (each copy
// of a hello is answered by the firmware, only the latest is written).
struct MountCounters {
  double hellos = 0, heldUs = 0, received = 0, quiet = 0, copies = 0;
};

MountCounters Counters(int mount) {
  const std::string state = Host("state " + std::to_string(mount));
  return {HostNumber(state, "replies"), HostNumber(state, "held_us"), HostNumber(state, "received"),
          HostNumber(state, "quiet_answers"), HostNumber(state, "hellos")};
}

bool SetMap(const char* value, const std::vector<MapEntry>& entries) {
  const std::vector<uint8_t> data = EncodeMap(entries);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                      KEY_SET_VALUE | kSettingsKeyView, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result = RegSetValueExA(key, value, 0, REG_BINARY, data.data(), DWORD(data.size()));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

int ServedMounts() {
  DeviceListRecord list = {};
  if (!DeviceListBlock::read(list)) return 0;
  int served = 0;
  for (uint32_t i = 0; i < list.count && i < uint32_t(kDeviceListMaxEntries); ++i)
    if (list.entries[i].deviceWindow != 0) ++served;
  return served;
}

template <typename Test>
bool Eventually(Test test, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!test()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(100);
  }
  return true;
}

// ---- floors -------------------------------------------------------------

// A WM_COPYDATA of a move frame's size to a bare window of another process:
// the raw round trip. The peer stays up so that its samples can be taken
// between the samples of a row, under the same load.
class Echo {
 public:
  ~Echo() { Stop(); }
  bool Start() {
    const std::string tag = BenchTag("echo");
    HANDLE ready = BenchEvent(tag + ".ready", true);
    quit_ = BenchEvent(tag + ".quit", true);
    const bool up = peer_.Start("echo", tag) && WaitForSingleObject(ready, kPeerMs) == WAIT_OBJECT_0;
    CloseHandle(ready);
    window_ = up ? FindWindowA(kEchoWindowClass, nullptr) : nullptr;
    own_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    for (int i = 0; i < 50 && window_; ++i) RoundTrip();  // the first ones warm up
    return window_ != nullptr;
  }
  double RoundTrip() {
    std::vector<uint8_t> frame(kFrameHeaderSize + sizeof(CommandPayload), 0x5A);
    COPYDATASTRUCT data = {kFrameMove, DWORD(frame.size()), frame.data()};
    DWORD_PTR result = 0;
    const double start = NowMs();
    SendMessageTimeoutA(window_, WM_COPYDATA, WPARAM(own_), LPARAM(&data), SMTO_NORMAL,
                        kFrameSendTimeoutMs, &result);
    return NowMs() - start;
  }
  void Stop() {
    if (quit_) SetEvent(quit_);
    peer_.Wait(kPeerMs);
    if (quit_) CloseHandle(quit_);
    if (own_) DestroyWindow(own_);
    quit_ = nullptr;
    own_ = nullptr;
  }

 private:
  Peer peer_;
  HANDLE quit_ = nullptr;
  HWND window_ = nullptr;
  HWND own_ = nullptr;
};

// Single 9-byte report writes through the Manager's HID link to a virtual
// mount of its own, before the Manager runs (it would hold the mount).
std::vector<double> LinkWrites(int count) {
  std::vector<double> samples;
  std::istringstream reply(Host(std::string("plug ") + kMountVersion));
  std::string ok, path;
  int number = -1;
  if (!(reply >> ok >> number >> path) || ok != "ok") return samples;
  {
    DeviceRecord record;
    record.path = path;
    HidTransport link;
    if (link.Open(record, kTransferTimeoutMs)) {
      uint8_t report[kReportSize] = {};
      for (int i = 0; i < count + 50; ++i) {
        report[1] = uint8_t(i);  // not a repeat of the one before
        uint32_t done = 0;
        const double start = NowMs();
        link.Write(report, kReportSize, &done);
        if (i >= 50) samples.push_back(NowMs() - start);
      }
    }
  }
  Host("unplug " + std::to_string(number));
  return samples;
}

// The floor of a move: a raw round trip plus the link's writes of one move.
std::vector<double> MoveFloor(const std::vector<double>& raw, const std::vector<double>& writes,
                              int writesPerMove) {
  std::vector<double> floor;
  if (writesPerMove < 1) return floor;
  for (size_t i = 0; i < raw.size() && (i + 1) * size_t(writesPerMove) <= writes.size(); ++i) {
    double sum = raw[i];
    for (int w = 0; w < writesPerMove; ++w) sum += writes[i * size_t(writesPerMove) + size_t(w)];
    floor.push_back(sum);
  }
  return floor;
}

// A named block read as the client library reads its reply area: under the
// block's named mutex, the whole area copied out.
class BlockReader {
 public:
  BlockReader() {
    const std::string name = BenchTag("block");
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  DWORD(kMailboxMappingSize), name.c_str());
    mutex_ = CreateMutexA(nullptr, FALSE, (name + ".lock").c_str());
    if (mapping_) view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~BlockReader() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (mutex_) CloseHandle(mutex_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  bool ok() const { return view_ && mutex_; }
  double Read() {
    const double start = NowMs();
    if (WaitForSingleObject(mutex_, kLockTimeoutMs) == WAIT_OBJECT_0) {
      std::memcpy(area_, view_ + kMailboxEntriesOffset + kMailboxReplyOffset, sizeof area_);
      ReleaseMutex(mutex_);
    }
    return NowMs() - start;
  }

 private:
  HANDLE mapping_ = nullptr;
  HANDLE mutex_ = nullptr;
  uint8_t* view_ = nullptr;
  uint8_t area_[kMailboxAreaSize] = {};  // a member, so the copy is not left out
};

// ---- the Manager and its clients ----------------------------------------

class Manager {
 public:
  ~Manager() { Close(); }
  bool Start(const std::string& exe) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kServerReadyEventName);
    if (!ready) return false;
    ResetEvent(ready);
    std::string line = "\"" + exe + "\" " + kRegisterAndRunToken;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    bool ok = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info) != 0;
    if (ok) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      ok = WaitForSingleObject(ready, kStartMs) == WAIT_OBJECT_0;
    }
    CloseHandle(ready);
    return ok;
  }
  HANDLE process() const { return process_; }
  void Close() {
    if (!process_) return;
    HWND window = FindWindowA(kServerWindowClass, nullptr);
    if (window) CloseManagerCompletely(window);
    if (WaitForSingleObject(process_, 15000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the Manager did not end through its close dialog; ending it\n");
      TerminateProcess(process_, 97);
      WaitForSingleObject(process_, 15000);
    }
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

// Wine answers GetProcessTimes and GetProcessMemoryInfo about another
// process with zeros, so the figures are also read where Wine keeps them:
// the Linux process of the Manager, found under Z:\proc by its command line
// and this Wine prefix.
std::string ReadWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (text.size() < (1u << 20) && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  CloseHandle(file);
  return text;
}

std::string LinuxProcessOf(const char* program) {
  char prefix[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH)) return "";
  const std::string ownPrefix = std::string("WINEPREFIX=") + prefix + '\0';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  std::string match;
  do {
    const std::string name = found.cFileName;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "Z:\\proc\\" + name + "\\";
    if (ReadWhole(dir + "cmdline").find(program) == std::string::npos) continue;
    if (ReadWhole(dir + "environ").find(ownPrefix) != std::string::npos) match = dir;
  } while (match.empty() && FindNextFileA(search, &found));
  FindClose(search);
  return match;
}

// User and system time of a Linux process, in ms; -1 when unreadable.
double LinuxCpuMs(const std::string& dir) {
  const std::string stat = ReadWhole(dir + "stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  double user = -1, system = -1;
  for (int i = 3; fields >> field && i <= 15; ++i) {  // field 3 is the state
    if (i == 14) user = std::atof(field.c_str());
    if (i == 15) system = std::atof(field.c_str());
  }
  return user < 0 || system < 0 ? -1 : (user + system) * 10.0;  // 100 ticks a second
}

// One "Name: N kB" line of /proc/N/status, in MiB; -1 when absent.
double LinuxStatusMiB(const std::string& dir, const char* name) {
  const std::string status = ReadWhole(dir + "status");
  const size_t at = status.find(std::string("\n") + name + ":");
  return at == std::string::npos ? -1 : std::atof(status.c_str() + at + std::strlen(name) + 2) / 1024.0;
}

double CpuMs(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return -1;
  auto ms = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

// ---- rows ---------------------------------------------------------------

// A run of moves. The mount's counters are read before and after the run
// only: a query of the host between the moves would disturb them.
struct MoveRun {
  std::vector<double> samples;  // each call, ms
  std::vector<double> raw;      // a raw round trip after each call, ms
  double hellosPerMove = 0, heldMsPerMove = 0, writesPerMove = 0, quietAnswers = 0;
  int typicalWrites = 0;  // the command report writes of a move (hello copies left out)
};

MoveRun TimeMoves(IZavtorDirect* direct, int mount, int count, Echo& echo) {
  MoveRun run;
  const MountCounters first = Counters(mount);
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    MoveDirect(direct, float(i % 2 ? 12 : -12), float(i % 5));
    run.samples.push_back(NowMs() - start);
    run.raw.push_back(echo.RoundTrip());
  }
  const MountCounters last = Counters(mount);
  if (count > 0) {
    run.hellosPerMove = (last.hellos - first.hellos) / count;
    run.heldMsPerMove = (last.heldUs - first.heldUs) / 1000.0 / count;
    run.writesPerMove = (last.received - first.received) / count;
    run.quietAnswers = last.quiet - first.quiet;
    const double commandWrites = (last.received - first.received) - (last.copies - first.copies);
    run.typicalWrites = int(commandWrites / count + 0.5);
  }
  return run;
}

// The mount model's share: the time it held its hello answers, on average
// per move; the move's mean less that share against the floor's mean.
std::string MoveNote(const MoveRun& run, const Row& row) {
  char text[500];
  const double mean = row.value.mean;
  const double manager = mean - run.heldMsPerMove;
  std::snprintf(text, sizeof text,
                "hello exchanges/move %.3f, the mount held its answers %s ms/move (%.0f answers "
                "after the quiet time), writes/move %.2f; mean %s ms, less the mount's hold %s ms "
                "(ratio to the floor's mean %s)",
                run.hellosPerMove, Figure(run.heldMsPerMove).c_str(), run.quietAnswers,
                run.writesPerMove, Figure(mean).c_str(), Figure(manager).c_str(),
                row.floor.mean > 0 ? Figure(manager / row.floor.mean).c_str() : "-");
  return text;
}

// Times `call` and after each call `floor` (which returns its own time).
template <typename Call, typename Floor>
void TimePairs(int count, Call call, Floor floor, std::vector<double>& samples,
               std::vector<double>& floors) {
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    call(i);
    samples.push_back(NowMs() - start);
    floors.push_back(floor());
  }
}

template <typename Call>
std::vector<double> TimeCalls(int count, Call call) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    call(i);
    samples.push_back(NowMs() - start);
  }
  return samples;
}

Row MakeRow(const std::string& name, const std::string& unit, const std::vector<double>& value,
            const std::vector<double>* floor, Goal goal, const std::string& note = "") {
  Row row;
  row.name = name;
  row.unit = unit;
  row.value = Summarize(value);
  row.hasFloor = floor != nullptr;
  if (floor) row.floor = Summarize(*floor);
  row.goal = goal;
  row.note = note;
  return row;
}

// The number of mailbox entries in use, as the table's head counts them; -1
// when the table cannot be opened.
int MailboxEntriesInUse() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kMailboxBlockName);
  if (!mapping) return -1;
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  const int count = view ? int(MailboxCount(view)) : -1;
  if (view) UnmapViewOfFile(view);
  CloseHandle(mapping);
  return count;
}

HWND WorkerWindow(int32_t number) {
  for (const DeviceListEntry& entry : ReadDeviceList())
    if (entry.deviceNumber == number) return DeviceWindowOf(entry);
  return nullptr;
}

// Where a move's time goes, in turns under the same load: a move through
// the component, the same move frame sent by a client window of this
// process (no component), and a control text that the worker reads and
// refuses without touching the mount (the message path alone). Shown as a
// row of its own, with the frame move as its figures and the steps in its
// note.
Row StepsRow(IZavtorDirect* direct, const MoveRun& move, const std::vector<double>& writes,
             int count) {
  DemoClient frames;
  const HWND worker = WorkerWindow(0);
  std::vector<double> viaComponent, frameMoves, refused;
  int carried = 0;
  if (worker && frames.Open(kRequestRememberedDevice, "bench frames")) {
    for (int i = 0; i < count; ++i) {
      const float x = float(i % 2 ? 12 : -12), y = float(i % 5);
      double start = NowMs();
      MoveDirect(direct, x, y);
      viaComponent.push_back(NowMs() - start);
      start = NowMs();
      carried += int(frames.Move(worker, kMoveAbsolute, -x, y));
      frameMoves.push_back(NowMs() - start);
      start = NowMs();
      frames.Control(worker, "no_such_item=1");
      refused.push_back(NowMs() - start);
    }
  }
  frames.Close();
  Row row = MakeRow("move by frames", "ms", frameMoves, nullptr, {GoalKind::None, 0});
  if (frameMoves.empty() || carried == 0) {
    row.note = "not measured: no client window of this process could move the mount";
    return row;
  }
  const double component = Summarize(viaComponent).median;
  const double path = Summarize(refused).median;
  char text[500];
  std::snprintf(text, sizeof text,
                "the move frame without the component (%d of %d carried out), in turns with a "
                "move through the component (median %s ms) and a control text the worker "
                "refuses (the message path, median %s ms); so the component adds %s ms, and "
                "moving the mount and publishing its status take %s ms, of which %d link "
                "writes take %s ms at the floor",
                carried, count, Figure(component).c_str(), Figure(path).c_str(),
                Figure(component - row.value.median).c_str(),
                Figure(row.value.median - path).c_str(), move.typicalWrites,
                Figure(move.typicalWrites * Summarize(writes).median).c_str());
  row.note = text;
  return row;
}

struct Movers {
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<std::string> tags;
  std::vector<HANDLE> go, done, quit;
};

bool StartMovers(Movers& movers, const Options& options, int movesPerRound) {
  for (int i = 0; i < kMounts; ++i) {
    const std::string tag = BenchTag("mover" + std::to_string(i));
    HANDLE ready = BenchEvent(tag + ".ready", true);
    movers.go.push_back(BenchEvent(tag + ".go", false));
    movers.done.push_back(BenchEvent(tag + ".done", false));
    movers.quit.push_back(BenchEvent(tag + ".quit", true));
    std::unique_ptr<Peer> peer(new Peer);
    const std::string args = tag + " \"bench p" + std::to_string(i) + "\" \"" + options.com + "\" " +
                             std::to_string(movesPerRound);
    if (!peer->Start("mover", args)) return false;
    HANDLE both[2] = {ready, peer->process()};
    const bool opened = WaitForMultipleObjects(2, both, FALSE, kPeerMs) == WAIT_OBJECT_0;
    CloseHandle(ready);
    movers.peers.push_back(std::move(peer));
    if (!opened) return false;
  }
  return true;
}

// Total moves per second of the eight movers, one figure per round.
std::vector<double> ParallelRates(Movers& movers, int movesPerRound) {
  std::vector<double> rates;
  for (int round = 0; round < kParallelRounds; ++round) {
    const double start = NowMs();
    for (HANDLE go : movers.go) SetEvent(go);
    if (WaitForMultipleObjects(DWORD(movers.done.size()), movers.done.data(), TRUE, kPeerMs * 5) != WAIT_OBJECT_0)
      break;
    rates.push_back(double(kMounts * movesPerRound) * 1000.0 / (NowMs() - start));
  }
  return rates;
}

void StopMovers(Movers& movers) {
  for (HANDLE quit : movers.quit) SetEvent(quit);
  for (auto& peer : movers.peers) peer->Wait(kPeerMs);
  for (auto* list : {&movers.go, &movers.done, &movers.quit})
    for (HANDLE event : *list) CloseHandle(event);
}

// The Manager's CPU share of one core over windows of kIdleWindowS seconds,
// from GetProcessTimes and, beside it, from its Linux process.
struct IdleFigures {
  std::vector<double> windows, linuxWindows;
};

IdleFigures IdleCpu(HANDLE manager, const std::string& linuxDir, int seconds) {
  IdleFigures figures;
  for (int elapsed = 0; elapsed < seconds; elapsed += kIdleWindowS) {
    const double cpu = CpuMs(manager);
    const double linuxCpu = linuxDir.empty() ? -1 : LinuxCpuMs(linuxDir);
    const double start = NowMs();
    Sleep(kIdleWindowS * 1000);
    const double wall = NowMs() - start;
    figures.windows.push_back((CpuMs(manager) - cpu) * 100.0 / wall);
    if (linuxCpu >= 0) figures.linuxWindows.push_back((LinuxCpuMs(linuxDir) - linuxCpu) * 100.0 / wall);
  }
  return figures;
}

double PrivateMiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters))
    return -1;
  return double(counters.PrivateUsage) / (1024.0 * 1024.0);
}

// "COUNT MIN MEDIAN P95 MODEL" in ns from the native engine bench.
Row EngineRow(const std::string& figures) {
  Row row;
  row.name = "engine";
  row.unit = "us";
  row.goal = {GoalKind::ValueAtMost, 1.0};
  double count = 0, min = 0, median = 0, p95 = 0, model = 0;
  if (std::sscanf(figures.c_str(), "%lf %lf %lf %lf %lf", &count, &min, &median, &p95, &model) != 5) {
    row.note = "not measured (no native figures given)";
    return row;
  }
  row.value.count = size_t(count);
  row.value.min = min / 1000;
  row.value.median = median / 1000;
  row.value.p95 = p95 / 1000;
  row.note = "native, release build, batches of 100 moves; the firmware model's share " +
             Figure(model / 1000) + " us; includes building the status text";
  return row;
}

int Fail(const char* what) {
  std::fprintf(stderr, "zavtor_bench: %s\n", what);
  return 1;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--server") o.server = value;
    else if (name == "--com") o.com = value;
    else if (name == "--table") o.table = value;
    else if (name == "--engine") o.engine = value;
    else if (name == "--moves") o.moves = std::atoi(value);
    else if (name == "--idle-s") o.idleSeconds = std::atoi(value);
    else if (name == "--crowd") o.crowd = std::atoi(value);
    else return false;
  }
  return argc % 2 == 1 && !o.server.empty() && !o.com.empty() && o.moves >= 20 &&
         o.idleSeconds >= kIdleWindowS && o.crowd >= 0;
}

int Run(const Options& options) {
  std::vector<Row> rows;
  std::printf("floors: the echo peer, and the link's writes before the Manager holds the mounts\n");
  Echo echo;
  const std::vector<double> writes = LinkWrites(options.moves * 8);
  if (!echo.Start() || writes.empty()) return Fail("the floors could not be measured");

  std::vector<MapEntry> devmap, climap;
  for (int i = 0; i < kMounts; ++i) {
    std::istringstream reply(Host(std::string("plug ") + kMountVersion));
    std::string ok, path;
    int number = -1;
    if (!(reply >> ok >> number >> path) || ok != "ok") return Fail("a mount could not be plugged");
    CharLowerA(&path[0]);
    devmap.push_back(MakeMapEntry(path.c_str(), i));
    climap.push_back(MakeMapEntry(("bench p" + std::to_string(i)).c_str(), i));
  }
  climap.push_back(MakeMapEntry("bench", 0));
  if (!SetMap(kDeviceMapValue, devmap) || !SetMap(kClientMapValue, climap))
    return Fail("devmap and climap could not be written");

  std::printf("the Manager starts with %d mounts\n", kMounts);
  Manager manager;
  if (!manager.Start(options.server)) return Fail("the Manager did not start");
  if (!DeviceListBlock::open() || !Eventually([] { return ServedMounts() == kMounts; }, kStartMs))
    return Fail("the Manager did not serve every mount");

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("no COM");
  IZavtorDirect* direct = CreateDirect(options.com);
  if (!direct || !OpenDirect(direct, "bench")) return Fail("the component did not connect");
  // Warm-up: the worker handed over and the first hellos behind us.
  for (int i = 0; i < 100; ++i) MoveDirect(direct, float(i % 2), 0);

  std::printf("move, status, control (%d each)\n", options.moves);
  MoveRun move = TimeMoves(direct, 0, options.moves, echo);
  const std::vector<double> moveFloor = MoveFloor(move.raw, writes, move.typicalWrites);
  Row moveRow = MakeRow("move", "ms", move.samples, &moveFloor, {GoalKind::RatioAtMost, 1.5});
  moveRow.note = "floor = raw round trip + " + std::to_string(move.typicalWrites) +
                 " link writes; " + MoveNote(move, moveRow);
  rows.push_back(moveRow);

  BlockReader block;
  std::vector<double> status, mappingReads;
  if (block.ok())
    TimePairs(
        options.moves,
        [&](int) {
          BSTR text = nullptr;
          direct->status(&text);
          SysFreeString(text);
        },
        [&] { return block.Read(); }, status, mappingReads);
  rows.push_back(MakeRow("status", "ms", status, &mappingReads, {GoalKind::RatioAtMost, 2.0},
                         "zvtr_info through IZavtorDirect::status; floor = a named block's "
                         "area copied under its named mutex"));
  BSTR ledOn = SysAllocString(L"led=on");
  std::vector<double> control, controlRaw;
  TimePairs(
      options.moves,
      [&](int) {
        long result = 0;
        direct->control(ledOn, &result);
      },
      [&] { return echo.RoundTrip(); }, control, controlRaw);
  SysFreeString(ledOn);
  const std::vector<double> controlFloor = MoveFloor(controlRaw, writes, move.typicalWrites);
  rows.push_back(MakeRow("control", "ms", control, &controlFloor, {GoalKind::RatioAtMost, 1.5},
                         "\"led=on\"; floor = the move floor, taken between the calls"));

  rows.push_back(StepsRow(direct, move, writes, options.moves));

  std::printf("parallel: %d clients, %d rounds\n", kMounts, kParallelRounds);
  direct->Release();  // the movers and the idle clients are the eight others
  direct = nullptr;
  const int perRound = std::max(20, options.moves / 10);
  Movers movers;
  std::vector<double> rates;
  if (StartMovers(movers, options, perRound)) rates = ParallelRates(movers, perRound);
  const Summary single = Summarize(move.samples);
  const std::vector<double> eightSingles = {kMounts * 1000.0 / single.mean};
  const size_t parallelRow = rows.size();
  rows.push_back(MakeRow("parallel", "moves/s", rates, &eightSingles, {GoalKind::RatioAtLeast, 0.8},
                         "8 client processes moving 8 mounts, " + std::to_string(perRound) +
                             " moves each per round; floor = 8 x the single client's rate (1000 / mean move ms)"));

  std::printf("idle: %d s with %d mounts and %d clients\n", options.idleSeconds, kMounts,
              int(movers.peers.size()));
  const std::string linuxDir = LinuxProcessOf("zavtor_server.exe");
  std::printf("the Manager's Linux process: %s\n", linuxDir.empty() ? "not found" : linuxDir.c_str());
  const IdleFigures idle = IdleCpu(manager.process(), linuxDir, options.idleSeconds);
  const Summary windowsIdle = Summarize(idle.windows);
  const Summary linuxIdle = Summarize(idle.linuxWindows);
  rows.push_back(MakeRow(
      "idle", "%", idle.windows, nullptr, {GoalKind::ValueAtMost, 0.5},
      "the Manager's CPU (GetProcessTimes) in % of one core per " + std::to_string(kIdleWindowS) +
          " s window, mean over " + std::to_string(options.idleSeconds) + " s " +
          Figure(windowsIdle.mean) + " %; its Linux process's user + system time (10 ms ticks): "
          "median " + Figure(linuxIdle.median) + " %, mean " + Figure(linuxIdle.mean) +
          " %; the wineserver's work for it is not counted"));
  const double mib = PrivateMiB(manager.process());
  const double rssAnon = linuxDir.empty() ? -1 : LinuxStatusMiB(linuxDir, "RssAnon");
  const double rss = linuxDir.empty() ? -1 : LinuxStatusMiB(linuxDir, "VmRSS");
  std::vector<double> memory;
  if (mib > 0) memory.push_back(mib);
  else if (rssAnon > 0) memory.push_back(rssAnon);
  rows.push_back(MakeRow(
      "memory", "MiB", memory, nullptr, {GoalKind::ValueAtMost, 16},
      (mib > 0 ? std::string("the Manager's PrivateUsage (GetProcessMemoryInfo)")
               : "the Manager's private resident memory (RssAnon of its Linux process; "
                 "GetProcessMemoryInfo gave " + Figure(mib) + " under Wine); VmRSS " + Figure(rss) +
                     " MiB with Wine's shared libraries") +
          ", after the idle row"));
  StopMovers(movers);
  // The movers' entries go with them; the mounts' own must stay.
  Sleep(1000);
  const int leftAfterMovers = MailboxEntriesInUse();
  rows[parallelRow].note += "; mailbox entries after the movers ended: " +
                            std::to_string(leftAfterMovers) + " (the " + std::to_string(kMounts) +
                            " mounts' own)";
  rows.push_back(EngineRow(options.engine));

  std::printf("scale: the mailbox filled by crowd clients (%d entries in use before)\n",
              MailboxEntriesInUse());
  direct = CreateDirect(options.com);
  if (!direct || !OpenDirect(direct, "bench")) return Fail("the component did not connect again");
  for (int i = 0; i < 100; ++i) MoveDirect(direct, float(i % 2), 0);
  const MoveRun empty = TimeMoves(direct, 0, options.moves, echo);
  constexpr int kCrowdPeers = 4;
  std::vector<std::unique_ptr<Peer>> crowd;
  std::vector<HANDLE> crowdQuit;
  for (int p = 0; p < kCrowdPeers; ++p) {
    const int share = options.crowd / kCrowdPeers + (p < options.crowd % kCrowdPeers ? 1 : 0);
    const std::string tag = BenchTag("crowd" + std::to_string(p));
    HANDLE ready = BenchEvent(tag + ".ready", true);
    crowdQuit.push_back(BenchEvent(tag + ".quit", true));
    std::unique_ptr<Peer> peer(new Peer);
    if (peer->Start("crowd", tag + " crowd" + std::to_string(p) + " " + std::to_string(share)))
      WaitForSingleObject(ready, kPeerMs * 5);
    CloseHandle(ready);
    crowd.push_back(std::move(peer));
  }
  const int inUse = MailboxEntriesInUse();
  const MoveRun crowded = TimeMoves(direct, 0, options.moves, echo);
  for (HANDLE quit : crowdQuit) SetEvent(quit);
  int registered = 0;
  for (auto& peer : crowd) registered += std::max(0, peer->Wait(kPeerMs * 2));
  for (HANDLE quit : crowdQuit) CloseHandle(quit);
  Row scale = MakeRow("scale", "ms", crowded.samples, &empty.samples, {GoalKind::RatioAtMost, 1.1});
  scale.note = std::to_string(registered) + " crowd client windows registered by 4 processes (" +
               "mailbox entries in use: " + std::to_string(inUse) + " of " + std::to_string(kMailboxMaxEntries) +
               "); floor = the same moves just before, with the crowd absent; " +
               MoveNote(crowded, scale);
  rows.push_back(scale);

  direct->Release();
  manager.Close();
  CoUninitialize();
  for (int i = 0; i < kMounts; ++i) Host("unplug " + std::to_string(i));

  const std::string table = FormatTable(rows);
  std::printf("\n%s", table.c_str());
  if (!options.table.empty()) std::ofstream(options.table, std::ios::binary) << table;
  return 0;
}

}  // namespace
}  // namespace zavtor::bench

int main(int argc, char** argv) {
  const int peer = zavtor::bench::RunPeerIfAsked(argc, argv);
  if (peer >= 0) return peer;
  zavtor::bench::Options options;
  if (!zavtor::bench::ParseOptions(argc, argv, options)) {
    std::fputs("usage: zavtor_bench --server EXE --com DLL [--moves N] [--idle-s S] [--crowd N]\n"
               "                    [--engine \"COUNT MIN MEDIAN P95 MODEL\"] [--table FILE]\n",
               stderr);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return zavtor::bench::Run(options);
}

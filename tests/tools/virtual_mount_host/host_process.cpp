/*
 * Runs the virtual mount host as a child process for one test and talks to it over its control
 * pipe through SendHostCommand. Start first asks any host already running to quit, then launches
 * the program named by ZAVTOR_HOST_EXE and waits until it answers. The destructor asks the host to
 * quit and kills it with exit code 97 if it has not ended in time. Log builds a mount's full log
 * by requesting it page by page.
 */
#include "tests/tools/virtual_mount_host/host_process.h"

#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"
#include "tools/virtual_mount_host/host_control.h"

namespace zavtor::testing {

namespace {

constexpr DWORD kHostStartMs = 15000;
constexpr DWORD kHostEndMs = 10000;
constexpr DWORD kLeftoverProbeMs = 200;

}  // namespace

HostProcess::~HostProcess() {
  if (!process_) return;
  // If the host will not quit when asked, it is killed and given kHostEndMs to end; the handle is
  // closed either way.
  if (!Stop()) {
    TerminateProcess(process_, 97);
    WaitForSingleObject(process_, kHostEndMs);
  }
  CloseHandle(process_);
}

bool HostProcess::Start() {
  std::string reply;
  // A reply within 200 ms means an earlier host is still serving. It is told to quit and given
  // half a second to go before the new host starts.
  if (SendHostCommand("quit", reply, kLeftoverProbeMs)) Sleep(500);
  const char* exe = std::getenv("ZAVTOR_HOST_EXE");
  // Refuses to start a second host while this object still holds one.
  if (!exe || process_) return false;
  PROCESS_INFORMATION info = {};
  if (!StartProgram(exe, "--quiet", info)) return false;
  process_ = info.hProcess;
  // Started means the host answered list within 15 s and was still running afterwards.
  return SendHostCommand("list", reply, kHostStartMs) &&
         WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool HostProcess::Stop() {
  if (!process_) return false;
  // A host that has already ended counts as stopped.
  if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return true;
  std::string reply;
  SendHostCommand("quit", reply);
  return WaitForSingleObject(process_, kHostEndMs) == WAIT_OBJECT_0;
}

std::string HostProcess::Send(const std::string& command) {
  std::string reply;
  SendHostCommand(command, reply);
  return reply;
}

PluggedMount HostProcess::Plug(const std::string& args) {
  PluggedMount mount;
  std::istringstream reply(Send("plug " + args));
  std::string ok;
  // A good reply is "ok NUMBER PATH"; any other reply gives a default mount with number -1 and an
  // empty path.
  if (reply >> ok >> mount.number >> mount.path && ok == "ok") return mount;
  return PluggedMount();
}

bool HostProcess::SetFault(int mount, const char* fault) {
  return Send("fault " + std::to_string(mount) + " " + fault) == "ok";
}

std::string HostProcess::State(int mount, const char* name) {
  std::string value;
  return HostMountState(mount, name, value) ? value : "";
}

int HostProcess::StateNumber(int mount, const char* name) {
  std::string value = State(mount, name);
  // An absent item gives -99; text that atoi cannot read gives 0.
  return value.empty() ? -99 : std::atoi(value.c_str());
}

bool HostProcess::WaitForReceived(int mount, uint32_t reports, DWORD timeoutMs) {
  return WaitForHostReports(mount, reports, timeoutMs);
}

std::vector<DecodedCommand> HostProcess::Log(int mount) {
  std::vector<DecodedCommand> log;
  for (;;) {
    // Each request starts at the count already collected, so every page continues where the last
    // one ended. A reply is a head line "ok TOTAL" followed by lines "INDEX TYPE VALUE", with TYPE
    // in hex.
    std::istringstream reply(Send("log " + std::to_string(mount) + " " + std::to_string(log.size())));
    std::string ok;
    size_t total = 0;
    if (!(reply >> ok >> total) || ok != "ok") return log;
    size_t before = log.size();
    std::string line;
    std::getline(reply, line);  // rest of the head line
    while (std::getline(reply, line)) {
      std::istringstream fields(line);
      size_t index = 0;
      std::string type;
      DecodedCommand command;
      if (!(fields >> index >> type >> command.value)) break;
      command.type = int(std::strtol(type.c_str(), nullptr, 16));
      log.push_back(command);
    }
    // Stops once TOTAL entries are in hand, or when a page adds nothing, so an empty page cannot
    // make the loop run forever.
    if (log.size() >= total || log.size() == before) return log;
  }
}

}  // namespace zavtor::testing

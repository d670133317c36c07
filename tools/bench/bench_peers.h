// The processes the benchmark runs beside itself, all copies of its own
// program started with "--peer MODE ...": a bare window that answers
// WM_COPYDATA (the raw round trip), a client that moves its mount in rounds
// when told to (the parallel row, then idle), and a crowd of registered
// client windows that fill the Manager's mailbox table (the scale row).
#pragma once
#include <windows.h>

#include <string>

#include "zavtor_dual_com.h"

namespace zavtor::bench {

// The window class of the echo peer.
constexpr char kEchoWindowClass[] = "zavtor_bench_echo_{5C2B0F1E-7A4D-4E51-9C64-2D7E3A8B1F90}";

// Runs the peer mode named in argv[2] when argv[1] is "--peer"; -1 otherwise.
int RunPeerIfAsked(int argc, char** argv);

// A started peer; killed by the destructor if it still runs.
class Peer {
 public:
  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool Start(const std::string& mode, const std::string& args);
  // Waits up to timeoutMs; the exit code, or -1 when it still runs.
  int Wait(DWORD timeoutMs);
  HANDLE process() const { return process_; }

 private:
  HANDLE process_ = nullptr;
};

// Named events shared with the peers, "zavtor_bench_<id>_<name>".
HANDLE BenchEvent(const std::string& name, bool manualReset);
std::string BenchTag(const std::string& name);

// The Zavtor object of the component in `dll`, created through its class
// factory (the component need not be registered). Null on failure.
IZavtorDirect* CreateDirect(const std::string& dll);
// open() under `name`; true when the Manager took the registration.
bool OpenDirect(IZavtorDirect* direct, const std::string& name);
bool MoveDirect(IZavtorDirect* direct, float x, float y);

}  // namespace zavtor::bench

// The ground of the whole-system tests: a virtual mount host for the test
// program's run, the component registered, mounts plugged under numbers the
// Manager takes from devmap, and client processes that move their mount in
// a loop until told to stop.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/manager_session.h"
#include "tests/tools/virtual_mount_host/host_process.h"

namespace zavtor::testing {

// The Manager's upkeep tick, and room for a loaded Wine around it.
constexpr DWORD kTickMs = 5000;
constexpr DWORD kTickSlackMs = 2500;
constexpr DWORD kServedMs = 20000;

// A client process (this program's "moving_client" mode) that opens a
// connection through IZavtorDirect and then moves its mount to and fro
// until it is told to quit or is killed.
class MovingClient {
 public:
  explicit MovingClient(std::string name);
  ~MovingClient();
  MovingClient(const MovingClient&) = delete;
  MovingClient& operator=(const MovingClient&) = delete;

  // Starts it and waits until its connection is open (true) or it gave up;
  // `retryMs` lets it try to open again for that long.
  bool Start(DWORD retryMs = 0);
  // Moves the component accepted so far (it had a worker to send them to).
  uint32_t Sent() const;
  int Quit();
  void Kill();
  int ExitCode(DWORD timeoutMs) { return child_.Wait(timeoutMs); }
  DWORD id() const { return GetProcessId(child_.handle()); }

 private:
  std::string name_;
  std::string tag_;
  HANDLE open_ = nullptr, quit_ = nullptr, counter_ = nullptr;
  volatile LONG* sent_ = nullptr;
  ChildProcess child_;
};

class SystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Plugs a mount of `version` and has the Manager number it `number`.
  PluggedMount Plug(const std::string& version, int32_t number);
  // Reports the mount has taken so far.
  int Received(const PluggedMount& mount) { return host_->StateNumber(mount.number, "received"); }
  // True when the mount takes new reports within `timeoutMs`: its client's
  // moves arrive.
  bool Moving(const PluggedMount& mount, DWORD timeoutMs = kServedMs);

  static HostProcess* host_;
  static bool hostStarted_;
  static bool registered_;
  std::vector<PluggedMount> plugged_;
};

}  // namespace zavtor::testing

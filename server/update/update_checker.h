// The update worker: a thread that waits for a check request or the stop
// event, runs one check per request (update_check.h) and reports exactly one
// result per check. The main window owns the checker; the report is how the
// result gets back to it.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "server/update/update_check.h"

namespace zavtor {

// Called on the worker thread once per check: `ready` with the verified
// download's path, or not ready with an empty path. Never called once Stop
// has returned.
using UpdateReport = std::function<void(bool ready, const std::string& path)>;

// What a check runs against; by default everything comes from this
// executable and the settings key.
struct UpdateCheckerOptions {
  bool useOwnIdentity = true;
  UpdateIdentity identity;  // when not useOwnIdentity
  std::string targetPath;   // empty: next to this executable
  bool useStoredSource = true;
  std::string host;  // when not useStoredSource
  uint16_t port = 80;
  NetTimeouts timeouts;
};

class UpdateChecker {
 public:
  UpdateChecker() = default;
  virtual ~UpdateChecker();  // stops the worker
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the worker; succeeds at once when it already runs. False when an
  // event or the thread could not be created: no checks then.
  bool Start(UpdateReport report, UpdateCheckerOptions options = UpdateCheckerOptions());
  // Wakes the worker for one check.
  void RequestCheck();
  // Ends the worker through its stop event, which also ends a check in
  // progress. Waits up to kStopWaitMs; a worker still busy then (only name
  // resolution cannot be interrupted) is left to end by itself and reports
  // nothing more.
  void Stop();
  bool running() const { return thread_ != nullptr; }

  static constexpr DWORD kStopWaitMs = 3000;

 private:
  struct Shared;
  static DWORD WINAPI WorkerMain(void* parameter);

  std::shared_ptr<Shared> shared_;
  HANDLE thread_ = nullptr;
};

}  // namespace zavtor

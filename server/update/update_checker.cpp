/*
 * Runs update checks on a worker thread that sleeps until asked to check or to stop. Start builds
 * the state shared with the worker and gives the worker its own reference to it. RequestCheck sets
 * the check event; Stop sets the stop event, which also cancels a download in progress, and waits
 * a bounded time for the worker to end.
 */
#include "server/update/update_checker.h"

#include <mutex>

#include "server/update/update_source.h"
#include "server/update/version_block.h"

namespace zavtor {

// What the worker thread uses. The thread holds its own reference, so a
// worker that outlives Stop never touches freed memory; `detached` then
// silences its report.
struct UpdateChecker::Shared {
  HANDLE stopEvent = nullptr;
  HANDLE checkEvent = nullptr;
  UpdateCheckerOptions options;
  std::mutex reportLock;
  bool detached = false;
  UpdateReport report;

  ~Shared() {
    if (stopEvent) CloseHandle(stopEvent);
    if (checkEvent) CloseHandle(checkEvent);
  }

  // The callback runs with the lock held, so once Stop has set `detached` no report is in progress
  // or still to come.
  void Report(bool ready, const std::string& path) {
    std::lock_guard<std::mutex> hold(reportLock);
    if (!detached && report) report(ready, path);
  }

  void RunOneCheck();
};

void UpdateChecker::Shared::RunOneCheck() {
  UpdateCheckSetup setup;
  setup.cancel = stopEvent;
  setup.timeouts = options.timeouts;
  setup.own = options.identity;
  setup.targetPath = options.targetPath;
  if (options.useStoredSource) {
    ReadUpdateSource(setup.host, setup.port);
  } else {
    setup.host = options.host;
    setup.port = options.port;
  }
  if (setup.targetPath.empty()) {
    char own[MAX_PATH];
    char target[MAX_PATH];
    if (!OwnExecutablePath(own) || !BuildDownloadPath(own, target, sizeof(target))) {
      Report(false, std::string());
      return;
    }
    setup.targetPath = target;
  }
  UpdateCheckOutcome outcome = RunUpdateCheck(setup);
  // A check ended by Stop reports nothing; Stop is tearing the window down.
  if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
    // A verified download that will never be reported is removed rather than left at the target.
    if (outcome == UpdateCheckOutcome::kReady) DeleteFileA(setup.targetPath.c_str());
    return;
  }
  if (outcome == UpdateCheckOutcome::kReady)
    Report(true, setup.targetPath);
  else
    Report(false, std::string());
}

DWORD WINAPI UpdateChecker::WorkerMain(void* parameter) {
  // Copies the heap reference and frees it; the copy keeps Shared alive until the worker returns.
  std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(parameter);
  delete static_cast<std::shared_ptr<Shared>*>(parameter);
  HANDLE events[2] = {shared->stopEvent, shared->checkEvent};
  for (;;) {
    DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // Both events are manual-reset and stopEvent comes first, so a set stop wins over a pending
    // check.
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      // Cleared before the check, so a request arriving during it sets the event again and starts
      // one more pass; several such requests merge into one.
      ResetEvent(shared->checkEvent);
      shared->RunOneCheck();
    } else if (woke == WAIT_FAILED) {
      // The handles are this object's own and stay open while it runs; a
      // failed wait would only repeat, so the worker ends.
      break;
    }
  }
  return 0;
}

UpdateChecker::~UpdateChecker() { Stop(); }

bool UpdateChecker::Start(UpdateReport report, UpdateCheckerOptions options) {
  // A second Start while running keeps the first report and options.
  if (thread_) return true;
  auto shared = std::make_shared<Shared>();
  shared->report = std::move(report);
  shared->options = std::move(options);
  if (shared->options.useOwnIdentity) shared->options.identity = ReadOwnIdentity();
  shared->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  shared->checkEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!shared->stopEvent || !shared->checkEvent) return false;
  auto* handOff = new std::shared_ptr<Shared>(shared);
  HANDLE thread = CreateThread(nullptr, 0, &WorkerMain, handOff, 0, nullptr);
  if (!thread) {
    // The thread never ran, so its reference is freed here.
    delete handOff;
    return false;
  }
  shared_ = std::move(shared);
  thread_ = thread;
  return true;
}

void UpdateChecker::RequestCheck() {
  if (shared_) SetEvent(shared_->checkEvent);
}

void UpdateChecker::Stop() {
  if (!thread_) return;
  SetEvent(shared_->stopEvent);
  if (WaitForSingleObject(thread_, kStopWaitMs) != WAIT_OBJECT_0) {
    std::lock_guard<std::mutex> hold(shared_->reportLock);
    shared_->detached = true;
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  shared_.reset();
}

}  // namespace zavtor

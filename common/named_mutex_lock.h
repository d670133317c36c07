// Holds a named mutex that guards a shared block, for one operation, waiting
// at most kLockTimeoutMs. Only a plain successful wait counts: when the
// previous owner died holding the mutex (WAIT_ABANDONED) the block may be
// half written, so the mutex is released at once and the operation fails;
// the next caller then finds the mutex free. A null mutex is never held.
#pragma once
#include <windows.h>

#include "common/shared_names.h"

namespace zavtor {

class NamedMutexLock {
 public:
  explicit NamedMutexLock(HANDLE mutex) : mutex_(mutex) {
    if (!mutex_) return;
    DWORD result = WaitForSingleObject(mutex_, kLockTimeoutMs);
    if (result == WAIT_OBJECT_0) {
      held_ = true;
    } else if (result == WAIT_ABANDONED) {
      ReleaseMutex(mutex_);
    }
  }
  ~NamedMutexLock() {
    if (held_) ReleaseMutex(mutex_);
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

}  // namespace zavtor

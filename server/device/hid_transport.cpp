#include "server/device/hid_transport.h"

#include "server/device/hid_identity.h"

namespace zavtor {

namespace {

constexpr DWORD kExclusiveOpenFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED;

// A request that is still in the system's hands may write into its OVERLAPPED
// record and the caller's buffer until it completes, and both are gone once
// the transfer returns. So after cancelling, the transfer waits for the
// cancelled request to finish; cancellation completes it promptly.
void CancelAndSettle(HANDLE device, OVERLAPPED& overlapped) {
  CancelIo(device);
  DWORD ignored = 0;
  GetOverlappedResult(device, &overlapped, &ignored, TRUE);
}

}  // namespace

bool ProbeDevice(DeviceRecord& record, uint16_t vendorId, uint16_t productId) {
  const char* path = record.path.c_str();
  HANDLE device = OpenMountPath(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (device == INVALID_HANDLE_VALUE) return false;
  uint16_t foundVendor = 0, foundProduct = 0;
  bool isMount = QueryMountIds(device, path, foundVendor, foundProduct) &&
                 foundVendor == vendorId && foundProduct == productId;
  if (isMount) {
    // A mount without a usable string 3 is taken as firmware 1.0.
    record.version = kDefaultMountVersion;
    QueryMountVersion(device, path, record.version);
  }
  CloseHandle(device);
  return isMount;
}

HidTransport::~HidTransport() {
  // Every transfer has finished before it returned, so nothing is pending.
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  if (event_) CloseHandle(event_);
}

bool HidTransport::Open(DeviceRecord& record, uint32_t timeoutMs) {
  Close();
  if (!ProbeDevice(record, kMountVendorId, kMountProductId)) return false;
  // Share mode 0: while we hold the mount, every other opener is refused.
  handle_ = OpenMountPath(record.path.c_str(), 0, kExclusiveOpenFlags);
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  timeoutMs_ = timeoutMs;
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event_) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return false;
  }
  reads_ = TransferStats();
  writes_ = TransferStats();
  return true;
}

void HidTransport::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CancelIo(handle_);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  if (event_) {
    CloseHandle(event_);
    event_ = nullptr;
  }
}

bool HidTransport::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && event_; }

bool HidTransport::Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) {
  bool ok = Transfer(buffer, nullptr, length, transferred);
  CountWrite(writes_, ok);
  return ok;
}

bool HidTransport::Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
  bool ok = Transfer(nullptr, buffer, length, transferred);
  CountRead(reads_, writes_, ok);
  return ok;
}

void HidTransport::GetStats(TransferStats& reads, TransferStats& writes) const {
  reads = reads_;
  writes = writes_;
}

// One overlapped transfer: `source` for a write, `target` for a read.
bool HidTransport::Transfer(const uint8_t* source, uint8_t* target, uint32_t length,
                            uint32_t* transferred) {
  if (!IsOpen()) return false;
  ResetEvent(event_);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_;
  DWORD done = 0;
  // A request that completes at once signals the event just as a pending one
  // does later. One the system refused outright was never queued: there is
  // nothing to wait for or cancel.
  BOOL issued = source ? WriteFile(handle_, source, length, &done, &overlapped)
                       : ReadFile(handle_, target, length, &done, &overlapped);
  if (!issued && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(event_, timeoutMs_) != WAIT_OBJECT_0) {
    CancelAndSettle(handle_, overlapped);
    return false;
  }
  ResetEvent(event_);
  if (!GetOverlappedResult(handle_, &overlapped, &done, FALSE)) {
    CancelAndSettle(handle_, overlapped);
    return false;
  }
  // A short transfer has completed: there is nothing left to cancel.
  if (done != length) return false;
  if (transferred) *transferred = done;
  return true;
}

}  // namespace zavtor

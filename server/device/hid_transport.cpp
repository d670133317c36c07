#include "server/device/hid_transport.h"

#include <cstring>
#include <new>
#include <vector>

#include "server/device/bounded_transfer.h"
#include "server/device/hid_identity.h"

namespace zavtor {

namespace {

constexpr DWORD kExclusiveOpenFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED;

}  // namespace

// The OVERLAPPED record and the bytes of one transfer live on the heap, not
// on the caller's stack: a request whose cancel never completes keeps them,
// and the caller's buffer is only copied to or from once the request is done.
struct HidTransport::TransferRecord {
  OVERLAPPED overlapped = {};
  std::vector<uint8_t> bytes;
};

// One overlapped request on the mount's handle, signalled through the
// transport's event.
class OverlappedRequest : public PendingRequest {
 public:
  OverlappedRequest(HidTransport& link, HidTransport::TransferRecord& record, bool write)
      : link_(link), record_(record), write_(write) {
    record_.overlapped = OVERLAPPED();
    record_.overlapped.hEvent = link_.event_;
  }

  bool Start() override {
    ResetEvent(link_.event_);
    const DWORD length = DWORD(record_.bytes.size());
    BOOL issued = write_ ? WriteFile(link_.handle_, record_.bytes.data(), length, nullptr,
                                     &record_.overlapped)
                         : ReadFile(link_.handle_, record_.bytes.data(), length, nullptr,
                                    &record_.overlapped);
    return issued || GetLastError() == ERROR_IO_PENDING;
  }
  bool WaitDone(uint32_t timeoutMs) override {
    return WaitForSingleObject(link_.event_, timeoutMs) == WAIT_OBJECT_0;
  }
  bool Outcome(uint32_t& transferred) override {
    ResetEvent(link_.event_);
    DWORD done = 0;
    if (!GetOverlappedResult(link_.handle_, &record_.overlapped, &done, FALSE)) return false;
    transferred = done;
    return true;
  }
  void Cancel() override { CancelIo(link_.handle_); }
  bool Settle(uint32_t timeoutMs) override {
    // A request that failed on completion is done already, and Outcome has
    // reset its event; one still pending signals the event when it ends.
    if (!HasOverlappedIoCompleted(&record_.overlapped))
      WaitForSingleObject(link_.event_, timeoutMs);
    return HasOverlappedIoCompleted(&record_.overlapped);
  }
  void Abandon() override { link_.AbandonRequest(); }

 private:
  HidTransport& link_;
  HidTransport::TransferRecord& record_;
  bool write_;
};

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

HidTransport::HidTransport() = default;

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

// One overlapped transfer: `source` for a write, `target` for a read; a
// missing buffer fails at once, like a closed link.
bool HidTransport::Transfer(const uint8_t* source, uint8_t* target, uint32_t length,
                            uint32_t* transferred) {
  if (!IsOpen() || (!source && !target)) return false;
  if (!record_) record_.reset(new (std::nothrow) TransferRecord);
  if (!record_) return false;
  TransferRecord& record = *record_;
  record.bytes.assign(length, 0);
  if (source) std::memcpy(record.bytes.data(), source, length);
  OverlappedRequest request(*this, record, source != nullptr);
  uint32_t done = 0;
  if (!RunBoundedTransfer(request, length, timeoutMs_, &done)) return false;
  if (target) std::memcpy(target, record.bytes.data(), done);
  if (transferred) *transferred = done;
  return true;
}

// The request's record, its bytes and the event it signals stay with the
// system for good; the next transfer gets a record and an event of its own,
// so a late completion can neither write into memory in use nor wake a wait
// of another request. Without a new event the link fails every transfer.
void HidTransport::AbandonRequest() {
  ++abandoned_;
  (void)record_.release();  // deliberately leaked
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace zavtor

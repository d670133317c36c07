#include "server/device/hid_transport.h"

#include "server/device/bounded_transfer.h"
#include "server/device/hid_identity.h"

namespace zavtor {

namespace {

constexpr DWORD kExclusiveOpenFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED;

// One overlapped request on the mount's handle, signalled through the
// transport's event. The OVERLAPPED record lives here, on the transfer's
// stack, and the bounded transfer settles any cancelled request before the
// record goes.
class OverlappedRequest : public PendingRequest {
 public:
  OverlappedRequest(HANDLE device, HANDLE event, const uint8_t* source, uint8_t* target,
                    uint32_t length)
      : device_(device), event_(event), source_(source), target_(target), length_(length) {
    overlapped_.hEvent = event;
  }

  bool Start() override {
    ResetEvent(event_);
    BOOL issued = source_ ? WriteFile(device_, source_, length_, nullptr, &overlapped_)
                          : ReadFile(device_, target_, length_, nullptr, &overlapped_);
    return issued || GetLastError() == ERROR_IO_PENDING;
  }
  bool WaitDone(uint32_t timeoutMs) override {
    return WaitForSingleObject(event_, timeoutMs) == WAIT_OBJECT_0;
  }
  bool Outcome(uint32_t& transferred) override {
    ResetEvent(event_);
    DWORD done = 0;
    if (!GetOverlappedResult(device_, &overlapped_, &done, FALSE)) return false;
    transferred = done;
    return true;
  }
  void Cancel() override { CancelIo(device_); }
  void Settle() override {
    DWORD ignored = 0;
    GetOverlappedResult(device_, &overlapped_, &ignored, TRUE);
  }

 private:
  HANDLE device_;
  HANDLE event_;
  const uint8_t* source_;
  uint8_t* target_;
  DWORD length_;
  OVERLAPPED overlapped_ = {};
};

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

// One overlapped transfer: `source` for a write, `target` for a read; a
// missing buffer fails at once, like a closed link.
bool HidTransport::Transfer(const uint8_t* source, uint8_t* target, uint32_t length,
                            uint32_t* transferred) {
  if (!IsOpen() || (!source && !target)) return false;
  OverlappedRequest request(handle_, event_, source, target, length);
  return RunBoundedTransfer(request, length, timeoutMs_, transferred);
}

}  // namespace zavtor

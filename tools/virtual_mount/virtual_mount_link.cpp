#include "tools/virtual_mount/virtual_mount_link.h"

#include <cstring>
#include <utility>

namespace zavtor {

namespace {

constexpr uint32_t kShortReplySize = kReportSize - 1;

}  // namespace

VirtualMountLink::VirtualMountLink(std::shared_ptr<VirtualMount> mount) : mount_(std::move(mount)) {}

VirtualMountLink::~VirtualMountLink() { Close(); }

// Like the HID link: close first, refuse a mount that is absent or opened by
// someone else, refresh the version, zero the counters.
bool VirtualMountLink::Open(DeviceRecord& record, uint32_t /*timeoutMs*/) {
  Close();
  if (!mount_ || !mount_->present || mount_->claimed) return false;
  record.version = mount_->hasVersionString ? mount_->firmware.version() : kDefaultMountVersion;
  mount_->claimed = true;
  open_ = true;
  replyWaiting_ = false;
  reads_ = TransferStats();
  writes_ = TransferStats();
  return true;
}

void VirtualMountLink::Close() {
  if (!open_) return;
  mount_->claimed = false;
  open_ = false;
  replyWaiting_ = false;
}

bool VirtualMountLink::IsOpen() const { return open_; }

bool VirtualMountLink::Reachable() const { return open_ && mount_->present && !mount_->faults.vanished; }

bool VirtualMountLink::Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) {
  bool ok = false;
  if (Reachable() && length == kReportSize) {
    uint8_t reply[kReportSize] = {};
    if (mount_->firmware.HandleReport(buffer, reply)) {
      std::memcpy(reply_, reply, kReportSize);
      replyWaiting_ = true;
    }
    if (transferred) *transferred = length;
    ok = true;
  }
  CountWrite(writes_, ok);
  return ok;
}

bool VirtualMountLink::Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
  const bool ok = Transfer(buffer, length, transferred);
  CountRead(reads_, writes_, ok);
  return ok;
}

// A read takes the waiting answer, if the faults let it through. A silent
// mount's answer never arrives and a late one arrives after the time-out, so
// both are lost to this read and to every later one.
bool VirtualMountLink::Transfer(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
  if (!Reachable()) return false;
  const bool waiting = replyWaiting_;
  replyWaiting_ = false;
  const VirtualMountFaults& faults = mount_->faults;
  if (!waiting || faults.silent || faults.lateReplies) return false;
  const uint32_t size = faults.shortReplies ? kShortReplySize : kReportSize;
  const uint32_t copied = size < length ? size : length;
  std::memcpy(buffer, reply_, copied);
  if (transferred) *transferred = copied;
  return copied == length && length == kReportSize;
}

void VirtualMountLink::GetStats(TransferStats& reads, TransferStats& writes) const {
  reads = reads_;
  writes = writes_;
}

}  // namespace zavtor

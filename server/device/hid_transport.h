// The HID link to one mount: exclusive overlapped open, 9-byte transfers
// bounded by a time-out, per-direction counters. Real mounts and virtual
// mounts (named pipes of the virtual mount host) go through the same code.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "server/device/mount_link.h"

namespace zavtor {

// Opens the record's path for shared access, checks the ids and refreshes the
// record's version; true for a mount with those ids. A record that fails
// keeps its version.
bool ProbeDevice(DeviceRecord& record, uint16_t vendorId, uint16_t productId);

class HidTransport : public MountLink {
 public:
  HidTransport();
  ~HidTransport() override;
  HidTransport(const HidTransport&) = delete;
  HidTransport& operator=(const HidTransport&) = delete;

  bool Open(DeviceRecord& record, uint32_t timeoutMs) override;
  void Close() override;
  bool IsOpen() const override;
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  void GetStats(TransferStats& reads, TransferStats& writes) const override;

  // Cancelled requests that never completed, left to the system with their
  // memory since this transport was made.
  uint32_t abandonedRequests() const { return abandoned_; }

  // What the system may write into while a request is outstanding.
  struct TransferRecord;

 private:
  friend class OverlappedRequest;
  bool Transfer(const uint8_t* source, uint8_t* target, uint32_t length, uint32_t* transferred);
  void AbandonRequest();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;  // manual reset, reused by every transfer
  // Reused by every transfer, and given up with the request it carries when
  // that request never completes its cancel.
  std::unique_ptr<TransferRecord> record_;
  uint32_t abandoned_ = 0;
  uint32_t timeoutMs_ = kTransferTimeoutMs;
  TransferStats reads_;
  TransferStats writes_;
};

}  // namespace zavtor

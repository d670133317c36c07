// The HID link to one mount: exclusive overlapped open, 9-byte transfers
// bounded by a time-out, per-direction counters. Real mounts and virtual
// mounts (named pipes of the virtual mount host) go through the same code.
#pragma once
#include <windows.h>

#include <cstdint>

#include "server/device/mount_link.h"

namespace zavtor {

// Opens the record's path for shared access, checks the ids and refreshes the
// record's version; true for a mount with those ids. A record that fails
// keeps its version.
bool ProbeDevice(DeviceRecord& record, uint16_t vendorId, uint16_t productId);

class HidTransport : public MountLink {
 public:
  HidTransport() = default;
  ~HidTransport() override;
  HidTransport(const HidTransport&) = delete;
  HidTransport& operator=(const HidTransport&) = delete;

  bool Open(DeviceRecord& record, uint32_t timeoutMs) override;
  void Close() override;
  bool IsOpen() const override;
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  void GetStats(TransferStats& reads, TransferStats& writes) const override;

 private:
  bool Transfer(const uint8_t* source, uint8_t* target, uint32_t length, uint32_t* transferred);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;  // manual reset, reused by every transfer
  uint32_t timeoutMs_ = kTransferTimeoutMs;
  TransferStats reads_;
  TransferStats writes_;
};

}  // namespace zavtor

// An in-process mount link to a virtual mount: the firmware model behind the
// same counting rules as the HID link, with the faults a carrier can put on
// it. Tests keep the VirtualMount to look at what reached the firmware and to
// change faults while a MountDevice owns the link. No windows.h here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "server/device/mount_link.h"
#include "tools/virtual_mount/virtual_firmware.h"

namespace zavtor {

// A mount on a virtual bus.
struct VirtualMount {
  explicit VirtualMount(const std::string& version) : firmware(version) {}

  VirtualFirmware firmware;
  VirtualMountFaults faults;
  bool present = true;           // plugged in: Open can find it
  bool hasVersionString = true;  // string descriptor 3 holds the firmware's version
  bool claimed = false;          // opened (exclusively) by a link
};

class VirtualMountLink : public MountLink {
 public:
  explicit VirtualMountLink(std::shared_ptr<VirtualMount> mount);
  ~VirtualMountLink() override;
  VirtualMountLink(const VirtualMountLink&) = delete;
  VirtualMountLink& operator=(const VirtualMountLink&) = delete;

  bool Open(DeviceRecord& record, uint32_t timeoutMs) override;
  void Close() override;
  bool IsOpen() const override;
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
  void GetStats(TransferStats& reads, TransferStats& writes) const override;

 private:
  bool Reachable() const;
  bool Transfer(uint8_t* buffer, uint32_t length, uint32_t* transferred);

  std::shared_ptr<VirtualMount> mount_;
  bool open_ = false;
  uint8_t reply_[kReportSize] = {};
  bool replyWaiting_ = false;  // the mount's latest answer, not yet read
  TransferStats reads_;
  TransferStats writes_;
};

}  // namespace zavtor

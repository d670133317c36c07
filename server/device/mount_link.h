// The narrow seam between a mount's per-device logic and the wire. On Windows
// the HID link (HidTransport) implements it for HID devices and virtual mounts
// alike; native tests plug in a link to an in-process virtual mount. No
// windows.h here.
#pragma once
#include <cstdint>
#include <string>

namespace zavtor {

// Every transfer the system makes is one report of this size: byte 0 is the
// report id (always 0), bytes 1..8 the four command pairs.
constexpr uint32_t kReportSize = 9;
constexpr uint32_t kTransferTimeoutMs = 1000;
constexpr uint16_t kMountVendorId = 0x3125;
constexpr uint16_t kMountProductId = 0x0001;
constexpr char kDefaultMountVersion[] = "--1.0";

// One mount as discovery describes it.
struct DeviceRecord {
  std::string path;                          // interface path as the system gives it
  std::string version = kDefaultMountVersion;  // from string descriptor 3
  std::string name;                          // "Plug_%d"; empty until named
};

// Counters of one direction. The read side keeps writesSinceLastRead at 0.
struct TransferStats {
  uint32_t total = 0;
  uint32_t failed = 0;
  uint32_t currentFailureRun = 0;
  uint32_t longestFailureRun = 0;
  uint32_t writesSinceLastRead = 0;
};

// The counting rules, shared by every link so that they cannot drift apart.
void CountWrite(TransferStats& writes, bool ok);
void CountRead(TransferStats& reads, TransferStats& writes, bool ok);

class MountLink {
 public:
  virtual ~MountLink() = default;
  // Opens the mount exclusively and refreshes record.version; zeroes the counters.
  virtual bool Open(DeviceRecord& record, uint32_t timeoutMs) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Write(const uint8_t* buffer, uint32_t length, uint32_t* transferred) = 0;
  virtual bool Read(uint8_t* buffer, uint32_t length, uint32_t* transferred) = 0;
  virtual void GetStats(TransferStats& reads, TransferStats& writes) const = 0;
};

}  // namespace zavtor

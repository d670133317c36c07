// One open mount: its firmware level, its scrambling state kept in step with
// the firmware through hellos, the per-mount state that the command language
// reads and changes, buffering, direction lamps and the auto-stop. The mount
// is reached through a MountLink (the HID link on Windows, a virtual mount in
// tests); waits and times come from an EngineClock. Used by the worker's
// threads only, one at a time: no lock. No windows.h here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "server/device/mount_link.h"
#include "server/engine/device_reports.h"
#include "server/engine/engine_clock.h"
#include "server/engine/firmware_keys.h"
#include "server/settings/device_settings.h"

namespace zavtor {

// The readiness rule: hellos are due after this many writes without a read,
// up to this many are tried, and a mount whose reads ever failed this many
// times in a row is not trusted.
constexpr uint32_t kWritesBeforeHello = 30;
constexpr int kHelloAttempts = 5;
constexpr uint32_t kReadFailureRunRefused = 5;

// Waits of the start-up sequence.
constexpr uint32_t kStartupLampWaitMs = 500;
constexpr uint32_t kLensStepWaitMs = 200;

// Camera codes of the lens (firmware 1.8).
constexpr int kLensAutoFocusOn = 103;
constexpr int kLensAutoFocusOff = 104;
constexpr int kLensDigitalZoomOn = 105;
constexpr int kLensDigitalZoomOff = 106;
constexpr int kLensZoomMin = 1;
constexpr int kLensZoomMax = 100;
constexpr int kLensZoomOpticalMax = 50;  // the last position without digital zoom
// Zoom step size (both camera kinds) and the camcorder's zoom speed.
constexpr int kZoomStepMin = 1;
constexpr int kZoomStepMax = 10;
constexpr int kLancZoomSpeedMax = 6;

class MountDevice {
 public:
  MountDevice(std::unique_ptr<MountLink> link, DeviceSettingsStore& settings, EngineClock& clock);
  virtual ~MountDevice();  // closes like Close()
  MountDevice(const MountDevice&) = delete;
  MountDevice& operator=(const MountDevice&) = delete;

  // The start-up sequence: opens the link, greets the mount, brings it to a
  // known state and applies the stored settings. False when the link cannot be
  // opened or the mount never answers a hello.
  bool Open(const DeviceRecord& identity);
  // Saves the settings under the device path and closes the link.
  void Close();

  // Encodes one engine command and sends it, or collects it while buffering.
  void SendChannel(int command, int value);
  // Pan and tilt channel values, then the direction lamps; restarts the
  // auto-stop clock.
  void SendMove(int pan, int tilt);
  // A camera instruction; firmware 1.7 and 1.8 get it twice in a row.
  void SendCamera(int code);
  // The LANC zoom rate for a zoom step size (firmware 1.7).
  void SendLancZoomRate(int zoomStep);
  // Sends the collected pairs (buffering), unless there are none or the mount
  // is not ready; then they stay collected.
  void Flush();

  // One hello exchange; true when the mount's reply could be read.
  bool Hello();
  // The readiness rule; false means the pair or pairs at hand are not sent.
  bool EnsureReady();
  // Called on every worker timer tick: stops a move that has run long enough.
  void CheckAutoStop();

  // Link and identity.
  bool linkOpen() const { return linkOpen_; }
  const DeviceRecord& identity() const { return identity_; }
  const std::string& versionText() const { return identity_.version; }
  void GetStats(TransferStats& reads, TransferStats& writes) const;

  // Firmware level and model, set by Open.
  int firmwareCode() const { return firmwareCode_; }
  int writesPerReport() const { return writesPerReport_; }
  const std::string& model() const { return model_; }
  const AxisLimits& limits() const { return limits_; }

  // Scrambling, buffering and auto-stop state.
  uint8_t rollingKey() const { return rollingKey_; }
  int keyPos() const { return keyPos_; }
  int pendingCount() const { return pendingCount_; }
  bool moving() const { return moving_; }
  uint32_t moveTime() const { return moveTime_; }
  uint32_t stopAfter() const { return stopAfter_; }

  // The per-mount state that the command language reads and changes. Open
  // sets the scales and loads the rest from the stored settings; Close saves it.
  float posX = 0.0f;    // target position in device units (pan)
  float posY = 0.0f;    // target position in device units (tilt)
  float scaleX = kZavtor.scaleX;  // device units per client unit
  float scaleY = kZavtor.scaleY;
  int stepIndex = kStepIndexDefault;  // pan/tilt step size, 0..4
  int ledOn = 1;                      // direction lamps follow moves
  bool buffering = false;             // commands are collected four to a report
  int zoomPos = 100;                  // lens position (firmware 1.8), 1..100
  int zoomStep = 1;                   // zoom step size, 1..10
  int zoomSpeed = 1;                  // zoom speed (firmware 1.7), 0..6
  int autoFocus = 1;                  // lens auto focus (firmware 1.8)
  int digitalZoom = 1;                // lens digital zoom (firmware 1.8)

 private:
  void Reset();
  void ApplySettings();
  void SendStartupLens();
  bool HelloOlder();
  bool HelloNewer();
  void Collect(CommandPair pair);
  void SendBody(uint8_t body[kReportBodySize]);
  void WriteReport(const uint8_t report[kReportSize]);
  bool ReadReport(uint8_t report[kReportSize]);

  std::unique_ptr<MountLink> link_;
  DeviceSettingsStore& settings_;
  EngineClock& clock_;
  DeviceRecord identity_;
  bool linkOpen_ = false;
  bool settingsLoaded_ = false;  // Close saves only what Open loaded
  int firmwareCode_ = kFirmwareDefault;
  int writesPerReport_ = 2;
  uint8_t rollingKey_ = kK0;
  KeyTable keyTable_{};
  int keyPos_ = 0;
  uint8_t pendingPairs_[kReportBodySize] = {};
  int pendingCount_ = 0;  // bytes used in pendingPairs_: 0, 2, 4, 6 or 8
  int lastPan_ = 0;
  int lastTilt_ = 0;
  AxisLimits limits_ = kAxisLimits;
  std::string model_ = kZavtor.name;
  uint32_t moveTime_ = 0;
  bool moving_ = false;
  uint32_t stopAfter_ = 0;
};

}  // namespace zavtor

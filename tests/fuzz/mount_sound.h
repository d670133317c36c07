// What a mount's state and saved values must hold after any run: the
// position within the axis limits, each value within the range the commands
// use, each switch 0 or 1.
#pragma once
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"
#include "server/settings/device_settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace zavtor::fuzz {

inline bool IsSwitch(int32_t v) { return v == 0 || v == 1; }

inline void CheckPosition(const MountDevice& device) {
  const AxisLimits& limits = device.limits();
  FUZZ_CHECK(device.posX >= limits.panMin && device.posX <= limits.panMax);
  FUZZ_CHECK(device.posY >= limits.tiltMin && device.posY <= limits.tiltMax);
}

inline void CheckSoundSettings(const DeviceSettings& saved) {
  FUZZ_CHECK(saved.zoom >= kLensZoomMin && saved.zoom <= kLensZoomMax);
  FUZZ_CHECK(saved.step >= 0 && saved.step < kStepIndexCount);
  FUZZ_CHECK(saved.zoomStep >= kZoomStepMin && saved.zoomStep <= kZoomStepMax);
  FUZZ_CHECK(saved.zoomSpeed >= 0 && saved.zoomSpeed <= kLancZoomSpeedMax);
  FUZZ_CHECK(IsSwitch(saved.ledOn) && IsSwitch(saved.bufferingOn));
  FUZZ_CHECK(IsSwitch(saved.autoFocusOn) && IsSwitch(saved.digitalZoomOn));
}

}  // namespace zavtor::fuzz

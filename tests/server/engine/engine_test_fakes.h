// Stand-ins for the Manager's clock and settings store in native tests.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/engine/engine_clock.h"
#include "server/settings/device_settings.h"

namespace zavtor::testing {

// A clock that moves only when told to, or when the code under test waits.
class FakeClock : public EngineClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    if (onSleep) onSleep(ms);
    now += ms;
  }
  uint32_t now = 1000;
  std::function<void(uint32_t)> onSleep;
};

class MemorySettingsStore : public DeviceSettingsStore {
 public:
  bool Load(const std::string& path, DeviceSettings& settings) override {
    ++loads;
    auto it = stored.find(path);
    settings = it == stored.end() ? DeviceSettings() : it->second;
    return true;
  }
  bool Save(const std::string& path, const DeviceSettings& settings) override {
    ++saves;
    stored[path] = settings;
    return true;
  }
  std::map<std::string, DeviceSettings> stored;
  int loads = 0;
  int saves = 0;
};

}  // namespace zavtor::testing

#include "server/ui/button_rules.h"

namespace zavtor {

namespace {

using C = ButtonChange;

// Only a program's row is selected: a program that is not running can be
// told to use no mount when it runs, and can be removed.
ButtonPlan ClientOnly(const ClientSelection& client) {
  ButtonPlan plan;
  plan.arrows = C::kDisable;
  if (client.running) {
    plan.first = C::kDisable;
    plan.remove = C::kDisable;
    return plan;
  }
  plan.remove = C::kEnable;
  if (client.deviceNumber >= 0) {
    plan.first = C::kEnable;
    plan.firstText = kUseNoDeviceWhenRunText;
  } else {
    plan.first = C::kDisable;
  }
  return plan;
}

// Only a mount's row is selected: its head can be moved, and a program's row
// under it can be detached.
ButtonPlan DeviceOnly(const DeviceSelection& device) {
  ButtonPlan plan;
  plan.remove = C::kDisable;
  if (device.hasDevice) {
    plan.first = C::kDisable;
    plan.arrows = C::kEnable;
  }
  if (device.userRow) {
    plan.first = C::kEnable;
    plan.firstText = kStopUsingDeviceText;
  }
  return plan;
}

// Both: the program can be given the mount, now or when it runs.
ButtonPlan Both(const DeviceSelection& device, const ClientSelection& client) {
  ButtonPlan plan;
  plan.remove = C::kDisable;
  plan.first = C::kDisable;
  if (device.hasDevice) plan.arrows = C::kEnable;
  if (!client.running) {
    plan.first = C::kEnable;
    plan.firstText = kUseDeviceWhenRunText;
  } else if (device.hasDevice) {
    plan.first = C::kEnable;
    plan.firstText = kUseDeviceText;
  }
  return plan;
}

}  // namespace

ButtonPlan PlanButtons(const DeviceSelection& device, const ClientSelection& client) {
  if (device.selected && client.selected) return Both(device, client);
  if (device.selected) return DeviceOnly(device);
  if (client.selected) return ClientOnly(client);
  ButtonPlan plan;
  plan.arrows = C::kDisable;
  plan.first = C::kDisable;
  plan.remove = C::kDisable;
  return plan;
}

}  // namespace zavtor

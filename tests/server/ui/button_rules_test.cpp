// Which buttons the main window offers for each selection of its two lists.
#include "server/ui/button_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zavtor {
namespace {

using C = ButtonChange;

// One selection of the two lists and the change the plan must give for the arrows, the first
// button, that button's caption and the remove button.
struct Case {
  const char* what;
  DeviceSelection device;
  ClientSelection client;
  C arrows, first;
  // firstText is compared as text, not by pointer.
  const char* firstText;  // nullptr: the caption stays
  C remove;
};

// Fields are positional. The first is true in every selected row.
const DeviceSelection kNoDevice = {};
// kDeviceRow and kFailedDeviceRow differ only in the second field, which the cases call having a
// worker. The third field marks a user row.
const DeviceSelection kDeviceRow = {true, true, false};
const DeviceSelection kFailedDeviceRow = {true, false, false};
const DeviceSelection kUserRow = {true, true, true};
const DeviceSelection kUserRowOfFailedMount = {true, false, true};
const ClientSelection kNoClient = {};
// In a program's row, the second field is true when the cases call it running. The last field is a
// device number, and -1 is used for "no mount".
const ClientSelection kRunning = {true, true, 2};
const ClientSelection kRunningNoDevice = {true, true, -1};
const ClientSelection kRemembered = {true, false, 0};
const ClientSelection kRememberedNoDevice = {true, false, -1};

// kKeep leaves a button as it is. A failed mount keeps the arrows unchanged rather than disabling
// them, and only a program row that is not running ever enables remove.
TEST(PlanButtons, EverySelectionCase) {
  const Case cases[] = {
      {"nothing selected", kNoDevice, kNoClient, C::kDisable, C::kDisable, nullptr, C::kDisable},
      // A program's row only.
      {"program not running, with a mount", kNoDevice, kRemembered, C::kDisable, C::kEnable,
       kUseNoDeviceWhenRunText, C::kEnable},
      {"program not running, no mount", kNoDevice, kRememberedNoDevice, C::kDisable,
       C::kDisable, nullptr, C::kEnable},
      {"program running", kNoDevice, kRunning, C::kDisable, C::kDisable, nullptr, C::kDisable},
      {"program running, no mount", kNoDevice, kRunningNoDevice, C::kDisable, C::kDisable,
       nullptr, C::kDisable},
      // A mount's row only.
      {"device row with a worker", kDeviceRow, kNoClient, C::kEnable, C::kDisable, nullptr,
       C::kDisable},
      {"device row without a worker", kFailedDeviceRow, kNoClient, C::kKeep, C::kKeep, nullptr,
       C::kDisable},
      {"user row", kUserRow, kNoClient, C::kEnable, C::kEnable, kStopUsingDeviceText,
       C::kDisable},
      {"user row of a failed mount", kUserRowOfFailedMount, kNoClient, C::kKeep, C::kEnable,
       kStopUsingDeviceText, C::kDisable},
      // Both.
      {"device row and a running program", kDeviceRow, kRunning, C::kEnable, C::kEnable,
       kUseDeviceText, C::kDisable},
      {"failed device row and a running program", kFailedDeviceRow, kRunning, C::kKeep,
       C::kDisable, nullptr, C::kDisable},
      {"device row and a program not running", kDeviceRow, kRemembered, C::kEnable, C::kEnable,
       kUseDeviceWhenRunText, C::kDisable},
      {"failed device row and a program not running", kFailedDeviceRow, kRememberedNoDevice,
       C::kKeep, C::kEnable, kUseDeviceWhenRunText, C::kDisable},
      {"user row and a running program", kUserRow, kRunningNoDevice, C::kEnable, C::kEnable,
       kUseDeviceText, C::kDisable},
  };
  for (const Case& c : cases) {
    const ButtonPlan plan = PlanButtons(c.device, c.client);
    EXPECT_EQ(plan.arrows, c.arrows) << c.what;
    EXPECT_EQ(plan.first, c.first) << c.what;
    // A null caption is turned into "<keep>" on both sides, so a missing caption can be compared
    // without reading a null pointer.
    EXPECT_EQ(std::string(plan.firstText ? plan.firstText : "<keep>"),
              std::string(c.firstText ? c.firstText : "<keep>"))
        << c.what;
    EXPECT_EQ(plan.remove, c.remove) << c.what;
  }
}

}  // namespace
}  // namespace zavtor

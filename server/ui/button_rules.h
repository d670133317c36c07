// Which buttons of the main window are usable for the rows selected in the
// two lists, and what the first button says. The window only applies the
// plan. No windows.h here.
#pragma once
#include <cstdint>

namespace zavtor {

// The selected row of the device list, if any.
struct DeviceSelection {
  bool selected = false;
  bool hasDevice = false;  // the row has a worker
  bool userRow = false;    // a program's row under its mount
};

// The selected row of the client list, if any.
struct ClientSelection {
  bool selected = false;
  bool running = false;      // the program has a client window
  int32_t deviceNumber = -1; // the mount it uses or asks for
};

enum class ButtonChange { kKeep, kEnable, kDisable };

// Captions of the first button; each names the action UseOrStopDevice takes.
constexpr char kUseDeviceText[] = "Use Device";
constexpr char kStopUsingDeviceText[] = "Stop Using Device";
constexpr char kUseDeviceWhenRunText[] = "Use Device When Run";
constexpr char kUseNoDeviceWhenRunText[] = "Use No Device When Run";

struct ButtonPlan {
  ButtonChange arrows = ButtonChange::kKeep;  // the five move buttons together
  ButtonChange first = ButtonChange::kKeep;   // "Use Device" and its other captions
  const char* firstText = nullptr;            // nullptr: the caption stays
  ButtonChange remove = ButtonChange::kKeep;  // "Remove User Program"
};

ButtonPlan PlanButtons(const DeviceSelection& device, const ClientSelection& client);

}  // namespace zavtor

// The power-supply note (dialog 106): a modeless, topmost dialog, hidden
// for the life of the main window and shown by the upkeep tick when a mount
// keeps dropping off the bus right after requests. Its button opens the
// order page for an external power supply.
#pragma once
#include <windows.h>

namespace zavtor {

struct ManagerWindow;

// Where "Order Power Supply" leads.
constexpr char kPowerSupplyOrderPage[] =
    "https://order.zavtor.example/Kamro/purchase/cart.php?Item=2002-0003";

// Creates the dialog hidden, owned by the main window; false when it
// cannot be made.
bool CreatePowerSupplyDialog(ManagerWindow& manager);

// Names the mount `name` in the note, and shows it when the Manager pop-up
// flag is set.
void ShowPowerSupplyNote(ManagerWindow& manager, const char* name);

}  // namespace zavtor

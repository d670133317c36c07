// The two modeless update dialogs: 104 asks whether to upgrade now, 105 says
// that no newer version is available. Both are created hidden, shown when a
// check ends, and hide themselves again on the user's answer.
#pragma once
#include <windows.h>

#include <functional>

namespace zavtor {

enum class UpdateDialog { kUpgradeQuestion, kNoNewerVersion };

// Called on the dialog's thread with the user's answer: true only for "Yes"
// of the upgrade question; "No", "OK" and the close box give false.
using UpdateDialogAnswer = std::function<void(bool yes)>;

// Creates the dialog hidden, owned by `owner`, with the icon `appIcon` (the
// Manager's) as its own; nullptr when it cannot be created.
HWND CreateUpdateDialog(HINSTANCE instance, HWND owner, UpdateDialog which, HICON appIcon,
                        UpdateDialogAnswer answer);

// Shows the dialog in front of other windows.
void ShowUpdateDialog(HWND dialog);

}  // namespace zavtor

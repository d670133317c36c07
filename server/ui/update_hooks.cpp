#include "server/ui/update_hooks.h"

#include <cstdint>
#include <string>

#include "server/ui/command_line.h"
#include "server/ui/hand_over.h"
#include "server/ui/main_window.h"
#include "server/ui/manager_messages.h"
#include "server/ui/resource_ids.h"
#include "server/update/update_dialogs.h"

namespace zavtor {

namespace {

// The table's cookies are 32 bits; a wider value was never handed out.
// LPARAM is signed: read it unsigned, or a 32-bit build would see half the
// cookies as negative.
bool TakeItem(ManagerWindow& manager, LPARAM cookie, PostedKind kind, std::string& text) {
  uint64_t value = uint64_t(ULONG_PTR(cookie));
  return value != 0 && value <= UINT32_MAX &&
         manager.postedItems.Take(uint32_t(value), kind, text);
}

void PostAnswer(ManagerWindow& manager, bool yes, const std::string& path) {
  PostOwnedText(manager, WM_UPDATE_ANSWER, yes ? 1 : 0, PostedKind::kUpdateAnswer, path);
}

// Runs on the update worker's thread: the table is shared with it, the
// window is only posted to.
void PostResult(ManagerWindow& manager, bool ready, const std::string& path) {
  if (!PostOwnedText(manager, WM_UPDATE_RESULT, ready ? 1 : 0, PostedKind::kUpdateResult, path) &&
      ready)
    DeleteFileA(path.c_str());  // nobody will ask about it
}

}  // namespace

bool StartUpdateParts(ManagerWindow& manager) {
  ManagerWindow* owner = &manager;
  manager.updateChecker.Start(
      [owner](bool ready, const std::string& path) { PostResult(*owner, ready, path); });
  HICON icon = LoadIconA(manager.instance, MAKEINTRESOURCEA(IDI_MANAGER));
  manager.upgradeQuestion.Attach(CreateUpdateDialog(
      manager.instance, manager.window, UpdateDialog::kUpgradeQuestion, icon, [owner](bool yes) {
        std::string path;
        path.swap(owner->keptUpdatePath);  // the dialog forgets it with its answer
        PostAnswer(*owner, yes, path);
      }));
  manager.noNewerVersion.Attach(CreateUpdateDialog(manager.instance, manager.window,
                                                   UpdateDialog::kNoNewerVersion, icon,
                                                   [owner](bool) { PostAnswer(*owner, false, ""); }));
  return manager.upgradeQuestion.window() && manager.noNewerVersion.window();
}

void RequestUpdateCheck(ManagerWindow& manager) {
  // Any program can post command 1000; one check at a time.
  if (manager.checkInProgress || manager.promptOpen || !manager.updateChecker.running()) return;
  manager.checkInProgress = true;
  manager.updateChecker.RequestCheck();
}

void OnUpdateResult(ManagerWindow& manager, WPARAM ready, LPARAM cookie) {
  std::string path;
  if (!TakeItem(manager, cookie, PostedKind::kUpdateResult, path)) return;
  const bool upgrade = ready == 1 && !path.empty();
  HWND dialog = upgrade ? manager.upgradeQuestion.window() : manager.noNewerVersion.window();
  if (!dialog) {
    // Nobody can be asked: the check ends as if the answer were "No".
    if (upgrade) DeleteFileA(path.c_str());
    manager.checkInProgress = false;
    return;
  }
  manager.promptOpen = true;
  if (upgrade) manager.keptUpdatePath = path;
  ShowUpdateDialog(dialog);
}

void OnUpdateAnswer(ManagerWindow& manager, WPARAM yes, LPARAM cookie) {
  std::string path;
  if (!TakeItem(manager, cookie, PostedKind::kUpdateAnswer, path)) return;
  manager.checkInProgress = false;
  manager.promptOpen = false;
  if (path.empty()) return;
  if (yes != 1) {
    DeleteFileA(path.c_str());
    return;
  }
  // The new program waits for this process to end; a failed start leaves
  // this Manager running and the download in place.
  if (StartHandOver(path.c_str(), kCloneToKey)) DestroyWindow(manager.window);
}

void StopUpdateParts(ManagerWindow& manager) { manager.updateChecker.Stop(); }

}  // namespace zavtor

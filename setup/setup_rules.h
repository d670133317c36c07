// What setup decides, apart from doing it: the command line, the exit code
// of every step that can fail, the version rules, the texts it shows and the
// plan for the Manager. No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor::setup {

// Exit codes. Every step that can fail has its own, so an unattended
// install tells which one did.
enum ExitCode : int {
  kExitOk = 0,
  kExitBadCommandLine = 1,
  kExitNotAdministrator = 2,    // no rights, and none were obtained
  kExitKeyAccess = 3,           // the settings key's access list could not be changed
  kExitClientsRunning = 4,      // /quiet, and client programs use the component
  kExitComponentExtract = 5,
  kExitComponentRegister = 6,
  kExitComponent64 = 7,         // the 64-bit component: written or registered
  kExitManagerExtract = 8,      // the carried Manager or its version
  kExitSettingsKey = 9,
  kExitManagerRunning = 10,     // /quiet, and an older Manager runs
  kExitManagerCopy = 11,
  kExitManagerRecord = 12,      // the new Manager did not record its path
  kExitInstalledRecord = 13,    // the installed location could not be recorded
};

// The text that tells the user which step failed; never null.
const char* ExitCodeText(int code);

struct Options {
  bool quiet = false;
};

// Arguments as the C runtime splits them (program name excluded). "/quiet"
// and "-quiet", in any case, are the only ones known; anything else fails.
bool ParseOptions(int argc, const char* const* argv, Options& options);
// Whether any argument asks for quiet, so a refused line still shows nothing.
bool AsksForQuiet(int argc, const char* const* argv);

// Four numbers, major first, compared lexicographically.
struct FileVersion {
  int32_t part[4] = {0, 0, 0, 0};
};

// The "FileVersion" string of a version block: four decimal numbers
// separated by ",", blanks anywhere ignored. Each number must fit a signed
// 32-bit value; anything else (fewer or more parts, other characters, empty
// parts) is refused, so an odd string never counts as a version.
bool ParseFileVersion(const char* text, FileVersion& version);
int CompareVersions(const FileVersion& a, const FileVersion& b);  // <0, 0, >0
bool IsNewer(const FileVersion& candidate, const FileVersion& installed);

// The component is (re)installed when no version probe could be created or
// when the installed one reports less than this.
constexpr int32_t kCurrentComponentVersion = 1009;
bool ComponentNeedsInstall(bool probeCreated, int32_t reportedVersion);

// The retry note for running client programs (count > 0) into `out`.
bool ClientsRunningMessage(int count, char* out, size_t outSize);
extern const char kManagerRunningMessage[];

// What becomes of the Manager.
enum class ManagerPlan {
  kFirstInstall,  // no Manager with a version is known: copy to the Windows folder, let it record itself
  kUpgrade,       // the installed one is older: replace it (once no Manager runs)
  kLeave,         // the installed one is as new or newer
};
// `installedVersion` is null when no installed Manager with a readable
// version block is known.
ManagerPlan PlanManager(const FileVersion& carried, const FileVersion* installedVersion);

// Joins a folder and a file name with one backslash into `out` (at most
// outSize-1 characters); refuses rather than cuts.
bool JoinPath(const char* folder, const char* name, char* out, size_t outSize);

}  // namespace zavtor::setup

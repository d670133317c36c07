// Setup's decisions, kept apart from the calls that carry them out.
#include "setup/setup_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zavtor::setup {

namespace {

// Each row pairs an exit code with the text ExitCodeText returns for it. A code without a row gets
// the generic text instead.
struct ExitText {
  int code;
  const char* text;
};

// ExitCodeText searches this table from the top, so if a code appeared twice only its first row
// could ever be returned.
constexpr ExitText kExitTexts[] = {
    {kExitOk, "Setup has finished."},
    {kExitBadCommandLine, "Setup was started with an unknown argument. The only one it knows is /quiet."},
    {kExitNotAdministrator, "Setup needs administrator rights and did not obtain them."},
    {kExitKeyAccess, "Setup could not open the settings key to all users."},
    {kExitClientsRunning, "Programs are using Zavtor / Vantrel, so the component was not installed."},
    {kExitComponentExtract, "Setup could not write the component file."},
    {kExitComponentRegister, "Setup could not register the component."},
    {kExitComponent64, "Setup could not install or register the 64-bit component."},
    {kExitManagerExtract, "Setup could not write the Zavtor / Vantrel Manager or read its version."},
    {kExitSettingsKey, "Setup could not create or open the settings key."},
    {kExitManagerRunning, "Zavtor / Vantrel Manager is running, so it was not upgraded."},
    {kExitManagerCopy, "Setup could not copy the Zavtor / Vantrel Manager into place."},
    {kExitManagerRecord, "The Zavtor / Vantrel Manager did not record its location."},
    {kExitInstalledRecord, "Setup could not record where the Zavtor / Vantrel Manager is installed."},
};

// Accepts '/' or '-' followed by "quiet" in any letter case and nothing after it. "/QUIET" passes,
// "/quiet2" fails the final terminator test and "/qui" fails when its terminator is compared with
// 'e'. Because comparison stops at the first mismatch, reading never passes arg's terminator. The
// argument must not be null; both callers check this first.
bool IsQuietOption(const char* arg) {
  if (arg[0] != '/' && arg[0] != '-') return false;
  const char kQuiet[] = "quiet";
  size_t i = 0;
  for (; kQuiet[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(arg[i + 1])) != kQuiet[i]) return false;
  }
  return arg[i + 1] == '\0';
}

// One number of a version: optional sign, digits, blanks anywhere. The value
// is built in 64 bits and refused once it leaves the signed 32-bit range.
bool ParsePart(const char* begin, const char* end, int32_t& value) {
  bool negative = false, sawSign = false, sawDigit = false;
  int64_t number = 0;
  for (const char* c = begin; c != end; ++c) {
    // Blanks are skipped wherever they occur, so "1 2" reads as 12.
    if (*c == ' ' || *c == '\t') continue;
    // A sign counts only once and only before any digit. In "-+1" the '+' and in "1-" the '-'
    // reach the digit test and are refused.
    if ((*c == '-' || *c == '+') && !sawSign && !sawDigit) {
      sawSign = true;
      negative = *c == '-';
      continue;
    }
    if (*c < '0' || *c > '9') return false;
    sawDigit = true;
    number = number * 10 + (*c - '0');
    // The bound is one over INT32_MAX so that "-2147483648" can still be read. It also stops a
    // long run of digits from growing the 64-bit value further. "+2147483648" passes here and is
    // refused after the sign is applied.
    if (number > int64_t(INT32_MAX) + 1) return false;
  }
  // An empty part, a part of blanks or a lone sign has no digit and is refused.
  if (!sawDigit) return false;
  if (negative) number = -number;
  if (number > INT32_MAX || number < INT32_MIN) return false;
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

const char* ExitCodeText(int code) {
  for (const ExitText& row : kExitTexts) {
    if (row.code == code) return row.text;
  }
  return "Setup failed.";
}

// Options are reset first, so they hold only what this call saw. With no arguments the result is
// true and quiet stays false. A null or unknown argument refuses the whole line, while a repeated
// "/quiet" is accepted.
bool ParseOptions(int argc, const char* const* argv, Options& options) {
  options = Options{};
  for (int i = 0; i < argc; ++i) {
    if (!argv[i] || !IsQuietOption(argv[i])) return false;
    options.quiet = true;
  }
  return true;
}

// Unlike ParseOptions, one quiet argument among unknown ones is enough. For example {"/x",
// "/quiet"} gives true, so the refused line shows no message box.
bool AsksForQuiet(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && IsQuietOption(argv[i])) return true;
  }
  return false;
}

// The numbers go into a local copy, so `version` is left untouched on any refusal. "1,2,3" fails
// at index 2, where no comma is found before the last part. "1,2,3,4,5" fails at index 3, where a
// comma is still found.
bool ParseFileVersion(const char* text, FileVersion& version) {
  if (!text) return false;
  FileVersion parsed;
  const char* begin = text;
  for (int index = 0; index < 4; ++index) {
    const char* end = std::strchr(begin, ',');
    const bool last = index == 3;
    if (last != (end == nullptr)) return false;  // exactly three commas
    // The last part runs to the terminator.
    if (!end) end = begin + std::strlen(begin);
    if (!ParsePart(begin, end, parsed.part[index])) return false;
    begin = end + 1;
  }
  version = parsed;
  return true;
}

// The first part that differs decides. For example 1,10,0,0 against 1,9,9,9 gives 1 at index 1.
// Parts compare as signed values, so -1 counts as older than 0.
int CompareVersions(const FileVersion& a, const FileVersion& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  }
  return 0;
}

bool IsNewer(const FileVersion& candidate, const FileVersion& installed) {
  return CompareVersions(candidate, installed) > 0;
}

// A reported 1009 needs no install and 1008 does. When no probe was created, the reported version
// is not looked at.
bool ComponentNeedsInstall(bool probeCreated, int32_t reportedVersion) {
  return !probeCreated || reportedVersion < kCurrentComponentVersion;
}

const char kManagerRunningMessage[] =
    "Setup has found that Zavtor / Vantrel Manager is running.  Please exit it and retry";

// Returns false for a null or empty buffer, a count of zero or less, or a text cut short by
// snprintf (written at least outSize).
bool ClientsRunningMessage(int count, char* out, size_t outSize) {
  if (!out || outSize == 0 || count <= 0) return false;
  int written;
  if (count == 1) {
    written = std::snprintf(out, outSize,
                            "Setup has found that a program is using Zavtor / Vantrel. Please close "
                            "the user program and retry");
  } else {
    written = std::snprintf(out, outSize,
                            "Setup has found that %d programs are using Zavtor / Vantrel. Please "
                            "close all the user programs and retry",
                            count);
  }
  return written > 0 && size_t(written) < outSize;
}

// Equal versions give kLeave, because IsNewer requires strictly greater.
ManagerPlan PlanManager(const FileVersion& carried, const FileVersion* installedVersion) {
  if (!installedVersion) return ManagerPlan::kFirstInstall;
  return IsNewer(carried, *installedVersion) ? ManagerPlan::kUpgrade : ManagerPlan::kLeave;
}

// "C:\\Windows" with "a.exe" gives "C:\\Windows\\a.exe", and a folder already ending in a
// backslash gets none added. Refusing an empty folder also keeps folderLength - 1 from wrapping
// around. After a cut, out is emptied.
bool JoinPath(const char* folder, const char* name, char* out, size_t outSize) {
  if (!folder || !name || !out || outSize == 0 || folder[0] == '\0') return false;
  const size_t folderLength = std::strlen(folder);
  const bool slash = folder[folderLength - 1] == '\\';
  const int written = std::snprintf(out, outSize, "%s%s%s", folder, slash ? "" : "\\", name);
  if (written <= 0 || size_t(written) >= outSize) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace zavtor::setup

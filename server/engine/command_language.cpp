#include "server/engine/command_language.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/block_codec.h"
#include "server/engine/device_reports.h"
#include "server/engine/mount_device.h"

namespace zavtor {
namespace {

// Camcorder (firmware 1.7) camera codes.
constexpr int kLancZoomInBase = 5;    // + zoom speed 0..6
constexpr int kLancZoomOutBase = 12;  // + zoom speed 0..6
constexpr int kLancZoomHomeFirst = 127;
constexpr int kLancZoomHomeSecond = 18;
constexpr int kLancFocusNear = 3;
constexpr int kLancFocusFar = 4;

// Lens (firmware 1.8) camera codes and ranges; the lens position is itself
// the camera code that moves the lens there.
constexpr int kLensFocusNear = 101;
constexpr int kLensFocusFar = 102;

// The optical-zoom scale that clients see: 100..2600 is the optical range
// (lens positions 1..50), 2601..26000 the digital one (51..100).
constexpr int kOpticalZoomMin = 100;
constexpr int kOpticalZoomLimit = 2600;
constexpr int kOpticalZoomMax = 26000;
constexpr double kOpticalPerPosition = 0.0196;
constexpr double kDigitalPerPosition = 0.0020941065857515277;
constexpr double kPositionPerOptical = 51.02040816326531;
constexpr double kPositionPerDigital = 477.53061224489795;

// A small number is empty or has at most this many digits.
constexpr size_t kSmallNumberDigits = 3;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Positions are clamped as floats; a value beyond a bound becomes the bound.
float ClampAxis(float v, int lo, int hi) {
  if (v > static_cast<float>(hi)) return static_cast<float>(hi);
  if (v < static_cast<float>(lo)) return static_cast<float>(lo);
  return v;
}

// The key rule: `key` counts at the start of `text` or right after a blank or
// "&". Looks one character further than a value may hold, so that an
// over-long value is seen and refused rather than cut into another value.
enum class KeyLookup { kAbsent, kFound, kTooLong };

KeyLookup FindKey(const char* text, const char* key, char (&value)[kControlValueSize]) {
  char held[kControlValueSize + 1];
  if (!findValue(text, key, held, sizeof held)) return KeyLookup::kAbsent;
  size_t length = std::strlen(held);
  if (length >= kControlValueSize) return KeyLookup::kTooLong;
  std::memcpy(value, held, length + 1);
  return KeyLookup::kFound;
}

// The standard decimal-to-integer reading (leading blanks, a sign, digits,
// anything after them ignored, no digits 0), kept inside the int range with
// room for negation.
int ReadInteger(const char* value) {
  long v = std::strtol(value, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < -INT_MAX) return -INT_MAX;
  return static_cast<int>(v);
}

// Empty or one to three digits.
bool IsSmallNumber(const char* value) {
  size_t length = std::strlen(value);
  if (length > kSmallNumberDigits) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
  }
  return true;
}

// True when `text` ends within `maxLength` characters; reads no further.
bool HasAtMost(const char* text, size_t maxLength) {
  for (size_t i = 0; i <= maxLength; ++i) {
    if (!text[i]) return true;
  }
  return false;
}

void CopyWithoutBlanks(const char* text, char (&compact)[kControlTextSize]) {
  size_t used = 0;
  for (; *text && used + 1 < sizeof compact; ++text) {
    if (*text != ' ') compact[used++] = *text;
  }
  compact[used] = '\0';
}

bool IsCamcorder(const MountDevice& device) { return device.firmwareCode() == kFirmwareLanc; }

// After a lens step the position stays on the lens scale, and within its
// optical part while digital zoom is off.
void KeepLensInRange(MountDevice& device) {
  if (device.zoomPos > kLensZoomMax) device.zoomPos = kLensZoomMax;
  if (!device.digitalZoom && device.zoomPos > kLensZoomOpticalMax) device.zoomPos = kLensZoomOpticalMax;
  if (device.zoomPos < kLensZoomMin) device.zoomPos = kLensZoomMin;
}

void MoveLens(MountDevice& device) {
  KeepLensInRange(device);
  device.SendCamera(device.zoomPos);
}

int OpticalFromLensPosition(int position);

// The status text reports each position as a truncated value just below the
// position's exact start, so truncating on the way back would land one
// position lower. A value that reaches the reported value of the next
// position is taken as that position; every other value keeps the position
// that truncation gives it.
int LensPositionFromOptical(int v, bool digitalZoom) {
  v = Clamp(v, kOpticalZoomMin, kOpticalZoomMax);
  if (!digitalZoom && v > kOpticalZoomLimit) v = kOpticalZoomLimit;
  int position =
      v <= kOpticalZoomLimit
          ? static_cast<int>((v - kOpticalZoomMin) * kOpticalPerPosition + kLensZoomMin)
          : static_cast<int>((v - (kOpticalZoomLimit + 1)) * kDigitalPerPosition + (kLensZoomOpticalMax + 1));
  if (position < kLensZoomMax && OpticalFromLensPosition(position + 1) <= v) ++position;
  return position;
}

int OpticalFromLensPosition(int position) {
  if (position >= kLensZoomMin && position <= kLensZoomOpticalMax) {
    return static_cast<int>((position - kLensZoomMin) * kPositionPerOptical + kOpticalZoomMin);
  }
  if (position > kLensZoomOpticalMax && position <= kLensZoomMax) {
    return static_cast<int>((position - (kLensZoomOpticalMax + 1)) * kPositionPerDigital +
                            (kOpticalZoomLimit + 1));
  }
  return position;
}

// ---- The control keys ------------------------------------------------------

struct ControlArgs {
  const char* text;  // the value as written (empty for keys without one)
  int number;        // the value read as a number
  int code;          // the camera code of a plain camera command
};
// Carries out one control key; true asks the worker to repeat the text.
using ControlAction = bool (*)(MountDevice& device, const ControlArgs& args);

bool FlushBuffer(MountDevice& device, const ControlArgs&) {
  if (device.buffering) device.Flush();
  return false;
}

bool Zoom(MountDevice& device, const ControlArgs& args) {
  bool in = std::strcmp(args.text, "in") == 0;
  bool out = std::strcmp(args.text, "out") == 0;
  if (IsCamcorder(device)) {
    int speed = Clamp(device.zoomSpeed, 0, kLancZoomSpeedMax);
    if (in || out) {
      device.SendCamera(speed + (in ? kLancZoomInBase : kLancZoomOutBase));
      return false;
    }
    // Zoom home: the camcorder needs it held, so the worker repeats it.
    device.SendCamera(kLancZoomHomeFirst);
    device.SendCamera(kLancZoomHomeSecond);
    device.SendLancZoomRate(device.zoomStep);
    return true;
  }
  // The step comes from stored settings too, which may hold anything.
  int step = Clamp(device.zoomStep, kZoomStepMin, kZoomStepMax);
  if (in) {
    device.zoomPos += step;
  } else if (out) {
    device.zoomPos -= step;
  } else {
    device.zoomPos = kLensZoomMin;
  }
  MoveLens(device);
  return false;
}

bool Focus(MountDevice& device, const ControlArgs& args) {
  bool toNear = std::strcmp(args.text, "near") == 0;
  if (IsCamcorder(device)) {
    device.SendCamera(toNear ? kLancFocusNear : kLancFocusFar);
  } else {
    device.SendCamera(toNear ? kLensFocusNear : kLensFocusFar);
  }
  return false;
}

bool ZoomStepSize(MountDevice& device, const ControlArgs& args) {
  device.zoomStep = Clamp(args.number, kZoomStepMin, kZoomStepMax);
  if (IsCamcorder(device)) device.SendLancZoomRate(device.zoomStep);
  return false;
}

bool AutoFocus(MountDevice& device, const ControlArgs& args) {
  device.autoFocus = std::strcmp(args.text, "on") == 0 ? 1 : 0;
  device.SendCamera(device.autoFocus ? kLensAutoFocusOn : kLensAutoFocusOff);
  return false;
}

bool DigitalZoom(MountDevice& device, const ControlArgs& args) {
  device.digitalZoom = std::strcmp(args.text, "on") == 0 ? 1 : 0;
  device.SendCamera(device.digitalZoom ? kLensDigitalZoomOn : kLensDigitalZoomOff);
  if (!device.digitalZoom && device.zoomPos > kLensZoomOpticalMax) device.zoomPos = kLensZoomOpticalMax;
  return false;
}

bool OpticalZoom(MountDevice& device, const ControlArgs& args) {
  device.zoomPos = LensPositionFromOptical(args.number, device.digitalZoom != 0);
  MoveLens(device);
  return false;
}

bool ZoomSpeed(MountDevice& device, const ControlArgs& args) {
  device.zoomSpeed = Clamp(args.number, 0, kLancZoomSpeedMax);
  return false;
}

bool CameraCode(MountDevice& device, const ControlArgs& args) {
  device.SendCamera(args.code);
  return false;
}

bool RawZoomCommand(MountDevice& device, const ControlArgs& args) {
  device.SendCamera(args.number);
  return false;
}

bool PanTiltStepSize(MountDevice& device, const ControlArgs& args) {
  device.stepIndex = Clamp(args.number - 1, 0, kStepIndexCount - 1);
  return false;
}

bool Led(MountDevice& device, const ControlArgs& args) {
  device.ledOn = std::strcmp(args.text, "on") == 0 ? 1 : 0;
  return false;
}

bool Buffering(MountDevice& device, const ControlArgs& args) {
  if (std::strcmp(args.text, "on") == 0) {
    device.buffering = true;
  } else if (device.buffering) {
    device.Flush();
    device.buffering = false;
  }
  return false;
}

// Where a key is looked for: by the key rule in the text without blanks or in
// the text as received, or anywhere in the text without blanks.
enum class SearchIn { kCompact, kRaw, kCompactAnywhere };
// What the value must be: none is read, a word compared whole, empty or one to
// three digits, or any integer text.
enum class ValueKind { kNone, kWord, kSmallNumber, kInteger };
// The firmware a key needs.
enum class Needs { kAny, kCamcorderOrLens, kCamcorder, kLens };
// When a status text follows: never, after a handled key, or whenever the key
// was found (the zoom and focus keys answer even a mount that cannot do them).
enum class Status { kNever, kWhenHandled, kWhenFound };

struct ControlKey {
  const char* key;
  SearchIn searchIn;
  ValueKind value;
  Needs needs;
  Status status;
  ControlAction action;
  int code;  // camera code for CameraCode
};

// Searched in this order; the first key found decides.
constexpr ControlKey kControlKeys[] = {
    {"flushbuffer", SearchIn::kCompactAnywhere, ValueKind::kNone, Needs::kAny, Status::kWhenHandled, FlushBuffer, 0},
    {"zoom=", SearchIn::kCompact, ValueKind::kWord, Needs::kCamcorderOrLens, Status::kWhenFound, Zoom, 0},
    {"focus=", SearchIn::kCompact, ValueKind::kWord, Needs::kCamcorderOrLens, Status::kWhenFound, Focus, 0},
    {"zoom_step_size=", SearchIn::kCompact, ValueKind::kSmallNumber, Needs::kCamcorderOrLens, Status::kWhenHandled,
     ZoomStepSize, 0},
    {"auto_focus=", SearchIn::kCompact, ValueKind::kWord, Needs::kLens, Status::kWhenHandled, AutoFocus, 0},
    {"digital_zoom=", SearchIn::kCompact, ValueKind::kWord, Needs::kLens, Status::kWhenHandled, DigitalZoom, 0},
    {"optical_zoom=", SearchIn::kRaw, ValueKind::kInteger, Needs::kLens, Status::kWhenHandled, OpticalZoom, 0},
    {"zoom_speed_ver17=", SearchIn::kRaw, ValueKind::kInteger, Needs::kCamcorder, Status::kWhenHandled, ZoomSpeed, 0},
    {"lanc_zoom_speed=", SearchIn::kRaw, ValueKind::kInteger, Needs::kCamcorder, Status::kWhenHandled, ZoomSpeed, 0},
    {"lanc_toggle_record", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 2},
    {"lanc_fader", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 20},
    {"lanc_toggle_white_balance", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode,
     21},
    {"lanc_exposure", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 22},
    {"lanc_shutter", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 23},
    {"lanc_reset_white_balance", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode,
     24},
    {"lanc_stop", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 25},
    {"lanc_pause", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 26},
    {"lanc_play", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 27},
    {"lanc_record", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 28},
    {"toggle_auto_focus", SearchIn::kCompact, ValueKind::kNone, Needs::kCamcorder, Status::kNever, CameraCode, 19},
    {"raw_zoom_cmd=", SearchIn::kRaw, ValueKind::kInteger, Needs::kCamcorderOrLens, Status::kNever, RawZoomCommand, 0},
    {"pan_tilt_step_size=", SearchIn::kCompact, ValueKind::kSmallNumber, Needs::kAny, Status::kWhenHandled,
     PanTiltStepSize, 0},
    {"led=", SearchIn::kCompact, ValueKind::kWord, Needs::kAny, Status::kWhenHandled, Led, 0},
    {"buffering=", SearchIn::kCompact, ValueKind::kWord, Needs::kAny, Status::kWhenHandled, Buffering, 0},
};

bool FirmwareAllows(Needs needs, int firmwareCode) {
  switch (needs) {
    case Needs::kAny:
      return true;
    case Needs::kCamcorderOrLens:
      return firmwareCode == kFirmwareLanc || firmwareCode == kFirmwareLens;
    case Needs::kCamcorder:
      return firmwareCode == kFirmwareLanc;
    case Needs::kLens:
      return firmwareCode == kFirmwareLens;
  }
  return false;
}

// Finds the key of `entry`; on kFound `value` holds its value ("" for keys
// that take none, whatever follows them).
KeyLookup Find(const ControlKey& entry, const char* raw, const char* compact, char (&value)[kControlValueSize]) {
  const char* text = entry.searchIn == SearchIn::kRaw ? raw : compact;
  if (entry.searchIn == SearchIn::kCompactAnywhere) {
    value[0] = '\0';
    return std::strstr(text, entry.key) ? KeyLookup::kFound : KeyLookup::kAbsent;
  }
  KeyLookup found = FindKey(text, entry.key, value);
  if (entry.value == ValueKind::kNone && found != KeyLookup::kAbsent) {
    value[0] = '\0';
    return KeyLookup::kFound;
  }
  return found;
}

// Runs a found key: refused when its value is too long, the firmware cannot
// do it or a step size is malformed; otherwise carried out.
ControlResult Run(MountDevice& device, const ControlKey& entry, KeyLookup found, const char* value) {
  ControlResult result;
  result.wantsStatus = entry.status == Status::kWhenFound;
  if (found == KeyLookup::kTooLong || !FirmwareAllows(entry.needs, device.firmwareCode())) return result;
  if (entry.value == ValueKind::kSmallNumber && !IsSmallNumber(value)) return result;
  ControlArgs args = {value, ReadInteger(value), entry.code};
  result.repeat = entry.action(device, args);
  result.handled = 1;
  result.wantsStatus = entry.status != Status::kNever;
  return result;
}

// Adds what snprintf wrote to `used`, keeping it inside the buffer when the
// text was cut.
void Advance(size_t& used, int written, size_t size) {
  if (written < 0) return;
  used += static_cast<size_t>(written);
  if (used >= size) used = size - 1;
}

// The version comes from the mount (its string descriptor 3), so it may hold
// anything. Clients find the status items by name at the start of the text or
// behind a blank or "&"; a version holding either could add an item of its
// own ("1.4 x=99") ahead of the real one. Both are shown as "_" instead.
std::string StatusVersion(const std::string& version) {
  std::string shown = version;
  for (char& c : shown)
    if (c == '&' || c == ' ') c = '_';
  return shown;
}

}  // namespace

bool ParseMove(const char* text, float& x, float& y) {
  if (!text) return false;
  float read[2];
  const char* keys[2] = {"x=", "y="};
  for (int i = 0; i < 2; ++i) {
    char value[kControlValueSize];
    if (FindKey(text, keys[i], value) != KeyLookup::kFound) return false;
    read[i] = std::strtof(value, nullptr);
    // A position that is not a number has no place on an axis.
    if (std::isnan(read[i])) return false;
  }
  x = read[0];
  y = read[1];
  return true;
}

void HandleMove(MountDevice& device, float x, float y, bool absolute) {
  if (!device.linkOpen() || std::isnan(x) || std::isnan(y)) return;
  float panTarget = x * device.scaleX;
  float tiltTarget = y * device.scaleY;
  if (!absolute) {
    panTarget += device.posX;
    tiltTarget += device.posY;
  }
  const AxisLimits& limits = device.limits();
  device.posX = ClampAxis(panTarget, limits.panMin, limits.panMax);
  device.posY = ClampAxis(tiltTarget, limits.tiltMin, limits.tiltMax);
  device.SendMove(static_cast<int>(device.posX), static_cast<int>(device.posY));
}

void LowerCaseControlText(char* text, size_t size) {
  if (!text) return;
  for (size_t i = 0; i < size && text[i]; ++i) {
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
}

ControlResult HandleControl(MountDevice& device, const char* text) {
  if (!text || !HasAtMost(text, kControlTextSize - 1)) return ControlResult();
  char compact[kControlTextSize];
  CopyWithoutBlanks(text, compact);
  for (const ControlKey& entry : kControlKeys) {
    char value[kControlValueSize];
    KeyLookup found = Find(entry, text, compact, value);
    if (found != KeyLookup::kAbsent) return Run(device, entry, found, value);
  }
  return ControlResult();
}

size_t BuildStatus(const MountDevice& device, char* text, size_t size) {
  if (!text || size == 0) return 0;
  size_t used = 0;
  int written = std::snprintf(text, size, "version=%s&x=%f&y=%f&pan_tilt_step_size=%d&led=%s&buffering=%s",
                              StatusVersion(device.versionText()).c_str(),
                              static_cast<double>(device.posX) / static_cast<double>(device.scaleX),
                              static_cast<double>(device.posY) / static_cast<double>(device.scaleY),
                              device.stepIndex + 1, device.ledOn ? "on" : "off", device.buffering ? "on" : "off");
  Advance(used, written, size);
  if (device.firmwareCode() == kFirmwareLanc) {
    written = std::snprintf(text + used, size - used, "&z=optical&zoom_step_size=%d&zoom_speed=%d", device.zoomStep,
                            device.zoomSpeed);
    Advance(used, written, size);
  } else if (device.firmwareCode() == kFirmwareLens) {
    written = std::snprintf(text + used, size - used, "&z=%d&zoom_step_size=%d&auto_focus=%s&digital_zoom=%s",
                            OpticalFromLensPosition(device.zoomPos), device.zoomStep,
                            device.autoFocus ? "on" : "off", device.digitalZoom ? "on" : "off");
    Advance(used, written, size);
  }
  return used;
}

}  // namespace zavtor

#include "server/engine/mount_device.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zavtor {

namespace {

int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// Truncation toward zero that stays defined for any float the state may hold.
int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

MountDevice::MountDevice(std::unique_ptr<MountLink> link, DeviceSettingsStore& settings,
                         EngineClock& clock)
    : link_(std::move(link)), settings_(settings), clock_(clock) {}

MountDevice::~MountDevice() { Close(); }

bool MountDevice::Open(const DeviceRecord& identity) {
  settingsLoaded_ = false;
  linkOpen_ = false;
  identity_ = identity;
  if (!link_ || !link_->Open(identity_, kTransferTimeoutMs)) return false;
  linkOpen_ = true;
  Reset();

  bool answered = false;
  for (int i = 0; i < kHelloAttempts && !answered; ++i) answered = Hello();
  if (!answered) return false;
  const FirmwareProfile& profile = ProfileOf(firmwareCode_);
  SendChannel(kCommandLamps, profile.startupLamps);
  clock_.SleepMs(kStartupLampWaitMs);
  SendChannel(kCommandLamps, 0);
  SendChannel(kCommandStartup, 0);

  const MountModel& mountModel = ModelOf(firmwareCode_);
  model_ = mountModel.name;
  scaleX = mountModel.scaleX;
  scaleY = mountModel.scaleY;
  moveTime_ = clock_.NowMs();
  moving_ = false;
  stopAfter_ = profile.stopAfterMs;

  ApplySettings();
  if (firmwareCode_ == kFirmwareLanc) SendLancZoomRate(zoomStep);
  if (firmwareCode_ == kFirmwareLens) SendStartupLens();
  return true;
}

// Firmware level and key state from the (refreshed) version string, and the
// state every freshly opened mount starts from.
void MountDevice::Reset() {
  firmwareCode_ = FirmwareCodeFromVersion(identity_.version);
  const FirmwareProfile& profile = ProfileOf(firmwareCode_);
  writesPerReport_ = profile.writesPerReport;
  rollingKey_ = kK0;
  keyPos_ = 0;
  if (profile.keyTable) BuildKeyTable(keyTable_);

  posX = 0.0f;
  posY = 0.0f;
  moving_ = false;
  buffering = false;
  pendingCount_ = 0;
  lastPan_ = 0;
  lastTilt_ = 0;
  limits_ = kAxisLimits;
  ledOn = 1;
  stepIndex = kStepIndexDefault;
}

// The stored pan and tilt are kept for the record only: a mount always starts
// at its centre.
void MountDevice::ApplySettings() {
  DeviceSettings stored;
  settings_.Load(identity_.path, stored);
  // Held to what the commands can use, so that the status text reports the
  // values in use and Close stores them back in range, whatever the registry
  // held: a zoom of any model lies on the lens scale, a switch is 0 or 1.
  zoomPos = Clamp(stored.zoom, kLensZoomMin, kLensZoomMax);
  stepIndex = Clamp(stored.step, 0, kStepIndexCount - 1);
  zoomStep = Clamp(stored.zoomStep, kZoomStepMin, kZoomStepMax);
  zoomSpeed = Clamp(stored.zoomSpeed, 0, kLancZoomSpeedMax);
  ledOn = stored.ledOn != 0 ? 1 : 0;
  buffering = stored.bufferingOn != 0;
  autoFocus = stored.autoFocusOn != 0 ? 1 : 0;
  digitalZoom = stored.digitalZoomOn != 0 ? 1 : 0;
  settingsLoaded_ = true;
}

// The lens takes its options one at a time, each after a short pause. With
// digital zoom off the lens is sent no position of the digital range, as a
// zoom command would not send one either.
void MountDevice::SendStartupLens() {
  zoomPos = Clamp(zoomPos, kLensZoomMin, digitalZoom ? kLensZoomMax : kLensZoomOpticalMax);
  SendCamera(autoFocus ? kLensAutoFocusOn : kLensAutoFocusOff);
  clock_.SleepMs(kLensStepWaitMs);
  SendCamera(digitalZoom ? kLensDigitalZoomOn : kLensDigitalZoomOff);
  clock_.SleepMs(kLensStepWaitMs);
  SendCamera(zoomPos);
}

// Saving is tied to a completed load: a mount that never got as far as its
// stored settings must not overwrite them with the start-up values.
void MountDevice::Close() {
  if (settingsLoaded_) {
    DeviceSettings stored;
    stored.pan = TruncToInt32(posX / scaleX);  // in client units, as the status text reports them
    stored.tilt = TruncToInt32(posY / scaleY);
    stored.zoom = zoomPos;
    stored.step = stepIndex;
    stored.zoomStep = zoomStep;
    stored.zoomSpeed = zoomSpeed;
    stored.ledOn = ledOn;
    stored.bufferingOn = buffering ? 1 : 0;
    stored.autoFocusOn = autoFocus;
    stored.digitalZoomOn = digitalZoom;
    settings_.Save(identity_.path, stored);
    settingsLoaded_ = false;
  }
  if (link_ && link_->IsOpen()) link_->Close();
  linkOpen_ = false;
}

void MountDevice::GetStats(TransferStats& reads, TransferStats& writes) const {
  reads = TransferStats();
  writes = TransferStats();
  if (link_) link_->GetStats(reads, writes);
}

void MountDevice::SendChannel(int command, int value) {
  if (!linkOpen_) return;
  CommandPair pair;
  if (!EncodeCommandPair(command, value, firmwareCode_, stepIndex, pair)) return;
  if (buffering) {
    Collect(pair);
    return;
  }
  if (!EnsureReady()) return;
  uint8_t body[kReportBodySize];
  for (int i = 0; i < kReportBodySize; i += kPairSize) {
    body[i] = pair.hi;
    body[i + 1] = pair.lo;
  }
  SendBody(body);
}

// The buffer never holds more than four pairs. When it is full because the
// mount refused the flush, the oldest pair gives way: the newest positions
// are the ones worth sending once the mount is ready again.
void MountDevice::Collect(CommandPair pair) {
  if (pendingCount_ == kReportBodySize) {
    std::memmove(pendingPairs_, pendingPairs_ + kPairSize, kReportBodySize - kPairSize);
    pendingCount_ -= kPairSize;
  }
  pendingPairs_[pendingCount_] = pair.hi;
  pendingPairs_[pendingCount_ + 1] = pair.lo;
  pendingCount_ += kPairSize;
  if (pendingCount_ == kReportBodySize) Flush();
}

void MountDevice::Flush() {
  if (!linkOpen_ || pendingCount_ < kPairSize) return;
  if (!EnsureReady()) return;
  uint8_t body[kReportBodySize];
  std::memcpy(body, pendingPairs_, pendingCount_);
  for (int i = pendingCount_; i < kReportBodySize; i += kPairSize) {
    body[i] = pendingPairs_[pendingCount_ - kPairSize];
    body[i + 1] = pendingPairs_[pendingCount_ - 1];
  }
  pendingCount_ = 0;
  SendBody(body);
}

void MountDevice::SendMove(int pan, int tilt) {
  if (!linkOpen_) return;
  SendChannel(kCommandPan, pan);
  SendChannel(kCommandTilt, tilt);
  int lamps = kLampBase;
  if (ledOn) {
    if (pan > lastPan_) lamps += kLampRight;
    if (pan < lastPan_) lamps += kLampLeft;
    // The tilt channel carries the negated value: it rises when tilt falls.
    if (tilt < lastTilt_) lamps += kLampUp;
    if (tilt > lastTilt_) lamps += kLampDown;
  }
  lastPan_ = pan;
  lastTilt_ = tilt;
  SendChannel(kCommandLamps, lamps);
  moveTime_ = clock_.NowMs();
  moving_ = true;
}

void MountDevice::SendCamera(int code) {
  SendChannel(kCommandCamera, code);
  if (firmwareCode_ == kFirmwareLanc || firmwareCode_ == kFirmwareLens) SendChannel(kCommandCamera, code);
}

void MountDevice::SendLancZoomRate(int step) { SendCamera(LancZoomRateCode(step)); }

void MountDevice::CheckAutoStop() {
  if (!moving_ || stopAfter_ == 0) return;
  if (static_cast<uint32_t>(clock_.NowMs() - moveTime_) <= stopAfter_) return;
  SendChannel(kCommandChannel1, kChannelStopValue);
  moving_ = false;
}

bool MountDevice::EnsureReady() {
  TransferStats reads, writes;
  GetStats(reads, writes);
  if (writes.writesSinceLastRead < kWritesBeforeHello) return true;
  for (int i = 0; i < kHelloAttempts; ++i) {
    if (!Hello()) continue;
    GetStats(reads, writes);
    return reads.longestFailureRun < kReadFailureRunRefused;
  }
  return false;
}

bool MountDevice::Hello() {
  if (!linkOpen_) return false;
  return ProfileOf(firmwareCode_).keyTable ? HelloNewer() : HelloOlder();
}

// The older hello carries the key it is scrambled with; the mount answers
// with its firmware code and the next rolling key, both XORed with that key.
bool MountDevice::HelloOlder() {
  const uint8_t k = rollingKey_;
  uint8_t report[kReportSize] = {};
  OlderHello(k, report + 1);
  for (int i = 0; i < writesPerReport_; ++i) WriteReport(report);
  uint8_t reply[kReportSize] = {};
  if (!ReadReport(reply)) {
    rollingKey_ = kK0;
    return false;
  }
  rollingKey_ = ((k ^ reply[2]) == firmwareCode_) ? static_cast<uint8_t>(k ^ reply[1]) : kK0;
  return true;
}

// The newer hello tells the mount where the Manager stands in the key table;
// the mount answers with a table index q (masked with K0) and proves it knows
// the table by the entry at q XORed with its firmware code. Position q - 1
// then scrambles the rest of the reply, and the walk goes on from there.
bool MountDevice::HelloNewer() {
  uint8_t report[kReportSize] = {};
  NewerHello(keyTable_, keyPos_, report + 1);
  for (int i = 0; i < writesPerReport_; ++i) WriteReport(report);
  uint8_t reply[kReportSize] = {};
  if (!ReadReport(reply)) {
    keyPos_ = 0;
    return false;
  }
  // q may come out as 255, one past the table: no entry can vouch for it, so
  // such a reply leaves the key position where the hello left it.
  const int q = reply[1] ^ kK0;
  if (q < kKeyTableSize && (keyTable_[q] ^ reply[2]) == firmwareCode_) {
    keyPos_ = (q + kKeyCycle - 1) % kKeyCycle;
    for (int i = 1; i < static_cast<int>(kReportSize); ++i) reply[i] ^= AdvanceKey(keyTable_, keyPos_).a;
  }
  return true;
}

void MountDevice::SendBody(uint8_t body[kReportBodySize]) {
  if (ProfileOf(firmwareCode_).keyTable)
    ScrambleWithKeyTable(keyTable_, keyPos_, body);
  else
    ScrambleWithRollingKey(rollingKey_, body);
  uint8_t report[kReportSize] = {};
  std::memcpy(report + 1, body, kReportBodySize);
  for (int i = 0; i < writesPerReport_; ++i) WriteReport(report);
}

// A failed write is only counted by the link: the report is written as many
// times as the firmware wants whatever became of each write.
void MountDevice::WriteReport(const uint8_t report[kReportSize]) {
  uint32_t written = 0;
  link_->Write(report, kReportSize, &written);
}

bool MountDevice::ReadReport(uint8_t report[kReportSize]) {
  uint32_t read = 0;
  return link_->Read(report, kReportSize, &read) && read == kReportSize;
}

}  // namespace zavtor

// A client's registration frame as the Manager reads it, from any window:
// only a frame of exactly its size is read, every text of the record ends
// inside its field and is the sender's text; the plan it leads to asks for a
// device only as the request and climap allow; the traced line stays in its
// buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "common/frames.h"
#include "server/connections/connection_rules.h"
#include "server/settings/settings_maps.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

template <size_t N>
void CheckField(const char (&field)[N], const uint8_t* sent, size_t sentSize) {
  FUZZ_CHECK(fuzz::TerminatedWithin(field, N));
  const size_t length = std::strlen(field);
  FUZZ_CHECK(length < sentSize && std::memcmp(field, sent, length) == 0);
  // Cut only where the sender's text went on past what a field can hold.
  if (length < sentSize - 1 && length < N - 1) FUZZ_CHECK(sent[length] == 0);
}

void CheckPlan(int32_t requested, const std::vector<ClientMapEntry>& climap, const char* name) {
  const RegisterPlan plan = PlanRegistration(requested, climap, name);
  if (plan.attach) FUZZ_CHECK(plan.device >= 0 && plan.mailbox);
  if (requested >= 0) FUZZ_CHECK(plan.device == requested && plan.attach);
  if (requested < 0 && requested != kRequestRememberedDevice)
    FUZZ_CHECK(plan.device == kRequestNoDevice && !plan.mailbox);
  if (requested == kRequestRememberedDevice)
    FUZZ_CHECK(plan.device == RememberedDevice(climap, name, kRequestRememberedDevice));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t sender = input.ConsumeIntegral<uint32_t>();
  const size_t traceSize = input.ConsumeIntegralInRange<size_t>(1, 400);
  const bool exact = input.ConsumeBool();
  const std::vector<uint8_t> stored = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1200));
  std::vector<uint8_t> frame = input.ConsumeRemainingBytes<uint8_t>();
  const size_t frameSize = FrameSizeOfKind(kFrameRegister);
  if (exact) frame.resize(frameSize, 0);
  // An exact-size copy: a read past the frame is an ASan report.
  Registration registration;
  const bool read = ReadRegistration(frame.empty() ? nullptr : frame.data(), frame.size(), sender, registration);
  FUZZ_CHECK(read == (frame.size() == frameSize));
  if (!read) return 0;
  const uint8_t* payload = frame.data() + kFramePayloadOffset;
  int32_t requested;
  std::memcpy(&requested, payload, sizeof requested);
  FUZZ_CHECK(registration.requestedDevice == requested && registration.client.window == sender);
  CheckField(registration.client.processId, payload + offsetof(RegisterPayload, processId), kIdTextSize);
  CheckField(registration.client.threadId, payload + offsetof(RegisterPayload, threadId), kIdTextSize);
  CheckField(registration.client.programName, payload + offsetof(RegisterPayload, appName), kAppNameSize);

  std::vector<ClientMapEntry> climap = DecodeMap(stored.empty() ? nullptr : stored.data(), stored.size());
  const char* name = registration.client.programName;
  CheckPlan(requested, climap, name);
  const int32_t number = input.ConsumeIntegral<int32_t>();
  RememberDevice(climap, name, number);
  FUZZ_CHECK(RememberedDevice(climap, name, -99) == number);

  std::unique_ptr<char[]> trace(new char[traceSize]);
  FormatTraceLine(registration, trace.get(), traceSize);
  FUZZ_CHECK(fuzz::TerminatedWithin(trace.get(), traceSize));
  return 0;
}

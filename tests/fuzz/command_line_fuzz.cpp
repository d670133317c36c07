// The Manager's command line, which any program that starts it chooses: the
// tail stays inside the line, every value is terminated inside its buffer,
// numbers read as the C library reads them, a wait handle is never a pseudo
// handle, and a hand-over line that was built reads back as the very step it
// was built for.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/ui/command_line.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

// Three keys the Manager reads, plus an empty key, which strstr finds in every line, and two keys
// made of separator characters.
const char* const kKeys[] = {kWaitForObjectKey, kCloneToKey, kDeleteKey, "", "&", "="};

void CheckTail(const std::string& line) {
  const char* tail = CommandTail(line.c_str());
  // The tail may be the line's terminator itself, but never a point past it.
  FUZZ_CHECK(tail >= line.c_str() && tail <= line.c_str() + std::strlen(line.c_str()));
  StartPlan plan;
  PlanStart(tail, plan);
  FUZZ_CHECK(fuzz::TerminatedWithin(plan.path, sizeof plan.path));
  FUZZ_CHECK(plan.waitHandle >= 0 && plan.waitHandle <= 0x7fffffff);
  // Only the clone and post-update modes carry a wait handle and a path; any other mode leaves
  // both empty.
  if (plan.mode != StartMode::kCloneStep && plan.mode != StartMode::kPostUpdate)
    FUZZ_CHECK(plan.waitHandle == 0 && plan.path[0] == '\0');
}

void CheckParam(const std::string& line, const char* key, size_t outSize) {
  std::unique_ptr<char[]> out(new char[outSize ? outSize : 1]);
  std::memset(out.get(), 'P', outSize ? outSize : 1);
  const bool found = GetCommandParam(line.c_str(), key, out.get(), outSize);
  // Found exactly when the key occurs anywhere in the line, even inside another value.
  FUZZ_CHECK(found == (std::strstr(line.c_str(), key) != nullptr));
  if (found && outSize) {
    FUZZ_CHECK(fuzz::TerminatedWithin(out.get(), outSize));
    FUZZ_CHECK(std::strchr(out.get(), '&') == nullptr);
  }
}

void CheckDecimal(const std::string& text) {
  errno = 0;
  const long long expected = std::strtoll(text.c_str(), nullptr, 10);
  // strtoll gives 0 for no digits and saturates at LLONG_MAX or LLONG_MIN on overflow, so
  // ParseDecimal must do the same.
  FUZZ_CHECK(ParseDecimal(text.c_str()) == expected);
}

void CheckHandOver(const std::string& target, long long handle, bool clone, const std::string& ownPath,
                   size_t outSize) {
  const char* key = clone ? kCloneToKey : kDeleteKey;
  std::unique_ptr<char[]> out(new char[outSize]);
  // A line that could not be built is skipped; a built one must plan back to the same mode, handle
  // and path.
  if (!BuildHandOverLine(target.c_str(), handle, key, ownPath.c_str(), out.get(), outSize)) return;
  FUZZ_CHECK(fuzz::TerminatedWithin(out.get(), outSize));
  StartPlan plan;
  PlanStart(CommandTail(out.get()), plan);
  FUZZ_CHECK(plan.mode == (clone ? StartMode::kCloneStep : StartMode::kPostUpdate));
  FUZZ_CHECK(plan.waitHandle == handle);
  FUZZ_CHECK(std::strcmp(plan.path, ownPath.c_str()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t choice = input.ConsumeIntegral<uint8_t>();
  // Bit 0 picks a hand-over line; bit 1 allows any handle, not only 1 to 0x7fffffff; bit 2 draws
  // the buffer size; bit 3 chooses clone over delete.
  if (choice & 1) {
    const std::string target = input.ConsumeRandomLengthString(300);
    const long long handle = (choice & 2) ? input.ConsumeIntegral<long long>()
                                          : input.ConsumeIntegralInRange<long long>(1, 0x7fffffff);
    const size_t outSize = (choice & 4) ? input.ConsumeIntegralInRange<size_t>(1, 1100) : kHandOverLineSize;
    const std::string ownPath = input.ConsumeRemainingBytesAsString();
    CheckHandOver(target, handle, (choice & 8) != 0, ownPath, outSize);
    // A line shaped like a started program, with ownPath as its arguments, also goes through the
    // tail checks.
    CheckTail(std::string("\"") + target + "\" " + ownPath);
    return 0;
  }
  // The bits above bit 0 choose the key: choice 4 gives (4 >> 1) % 6 = 2, which is kDeleteKey.
  const char* key = kKeys[(choice >> 1) % (sizeof kKeys / sizeof kKeys[0])];
  const size_t outSize = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string line = input.ConsumeRemainingBytesAsString();
  CheckTail(line);
  CheckParam(line, key, outSize);
  CheckDecimal(line);
  return 0;
}

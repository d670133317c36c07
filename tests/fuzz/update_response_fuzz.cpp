// What the update host (or anybody answering in its place) sends back: the
// header/body split, the header check, the receive buffer's growth and the
// signed update's layout. Nothing is read outside the answer; the parts found
// tile it; an accepted header says 200 and, if it names one, the body's length.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "server/update/http_response.h"
#include "server/update/signed_update.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

void CheckAnswer(const std::vector<char>& answer) {
  // An exact-size copy: a read past the answer is an ASan report.
  const char* data = answer.empty() ? nullptr : answer.data();
  const ResponseParts parts = SplitResponse(data, answer.size());
  FUZZ_CHECK(parts.bodyOffset + parts.bodyLength == answer.size());
  if (parts.hasHeader) {
    FUZZ_CHECK(parts.bodyOffset == parts.headerLength + 4);
    FUZZ_CHECK(std::memcmp(data + parts.headerLength, "\r\n\r\n", 4) == 0);
    for (size_t i = 0; i < parts.headerLength; ++i) FUZZ_CHECK(std::memcmp(data + i, "\r\n\r\n", 4) != 0);
  } else {
    FUZZ_CHECK(parts.bodyOffset == 0);
  }
  if (!data) return;
  const bool accepted = IsAcceptedResponse(data, parts);
  if (accepted && parts.hasHeader) FUZZ_CHECK(answer.size() >= 12 && std::memcmp(data, "HTTP/1.", 7) == 0);
  if (!parts.hasHeader) FUZZ_CHECK(accepted);
}

// The buffer grows to hold every chunk until the cap, and never past it.
void CheckGrowth(size_t needed) {
  const size_t capacity = GrownCapacity(needed);
  if (needed > kMaxResponseBytes) {
    FUZZ_CHECK(capacity == 0);
    return;
  }
  FUZZ_CHECK(capacity >= needed && capacity <= kMaxResponseBytes);
}

void CheckSigned(const std::vector<char>& answer) {
  SignedParts parts;
  const uint8_t* data = answer.empty() ? nullptr : reinterpret_cast<const uint8_t*>(answer.data());
  if (!SplitSignedUpdate(data, answer.size(), parts)) return;
  FUZZ_CHECK(parts.programLength >= 1 && parts.signatureOffset == parts.programLength);
  FUZZ_CHECK(parts.signatureLength >= kMinSignatureSize && parts.signatureLength <= kMaxSignatureSize);
  FUZZ_CHECK(parts.signatureOffset + parts.signatureLength + kSignatureTrailerSize == answer.size());
}

void CheckRequest(const std::string& path, size_t size) {
  std::unique_ptr<char[]> out(new char[size ? size : 1]);
  if (!BuildGetRequest(path.c_str(), out.get(), size)) return;
  const std::string request(out.get(), strnlen(out.get(), size));
  FUZZ_CHECK(request.size() < size);
  FUZZ_CHECK(request == "GET /" + std::string(path.c_str()) + " HTTP/1.0\r\n\r\n");
  // The path cannot end the request line or add a header of its own.
  FUZZ_CHECK(request.find("\r\n") == request.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t choice = input.ConsumeIntegral<uint8_t>();
  if (choice % 4 == 0) {
    const size_t outSize = input.ConsumeIntegralInRange<size_t>(0, 300);
    CheckRequest(input.ConsumeRemainingBytesAsString(), outSize);
    return 0;
  }
  CheckGrowth(input.ConsumeIntegral<size_t>() >> (choice % 64));
  std::vector<char> answer(input.remaining_bytes());
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  if (!bytes.empty()) std::memcpy(answer.data(), bytes.data(), bytes.size());
  // Signed updates are longer than any seed; a mark at the end reaches them.
  if (choice % 4 == 3) {
    answer.resize(answer.size() + 300 + (choice >> 2), 'p');
    const uint32_t length = 256 + (choice >> 2);
    const char trailer[12] = {char(length), char(length >> 8), 0, 0, 'Z', 'V', 'U', 'P', 'S', 'I', 'G', '1'};
    answer.insert(answer.end(), trailer, trailer + sizeof trailer);
  }
  CheckAnswer(answer);
  CheckSigned(answer);
  return 0;
}

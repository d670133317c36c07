// Posted messages to the main window carry only a cookie and a kind, and any
// program can post any pair. Whatever sequence of puts by the Manager's own
// threads and takes by forged or genuine messages: a take finds exactly the
// item that was put under that cookie and kind, once; the table stays bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>

#include "server/ui/posted_items.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  PostedItems items(input.ConsumeIntegral<uint64_t>());
  struct Given {
    PostedKind kind;
    std::string text;
  };
  std::map<uint32_t, Given> given;  // what the Manager's threads put and still own
  while (input.remaining_bytes() > 0) {
    const uint8_t op = input.ConsumeIntegral<uint8_t>();
    const PostedKind kind = PostedKind(input.ConsumeIntegralInRange<uint32_t>(0, 4));
    if (op % 3 == 0) {
      const std::string text = input.ConsumeRandomLengthString(300);
      const uint32_t cookie = items.Put(kind, text);
      if (cookie == 0) {
        FUZZ_CHECK(text.size() > kMaxPostedTextLength || items.Size() == kMaxPostedItems);
        continue;
      }
      FUZZ_CHECK(given.count(cookie) == 0);
      given[cookie] = Given{kind, text};
      continue;
    }
    // A message: a genuine cookie now and then, otherwise a forged one.
    uint32_t cookie = input.ConsumeIntegral<uint32_t>();
    if ((op & 0x80) && !given.empty()) cookie = std::next(given.begin(), op % given.size())->first;
    const auto it = given.find(cookie);
    if (op % 3 == 1) {
      std::string text = "unchanged";
      const bool taken = items.Take(cookie, kind, text);
      const bool expected = it != given.end() && it->second.kind == kind;
      FUZZ_CHECK(taken == expected);
      if (!taken) {
        FUZZ_CHECK(text == "unchanged");
        continue;
      }
      FUZZ_CHECK(text == it->second.text);
      given.erase(it);
    } else {
      FUZZ_CHECK(items.Drop(cookie) == (it != given.end()));
      if (it != given.end()) given.erase(it);
    }
    FUZZ_CHECK(items.Size() == given.size() && items.Size() <= kMaxPostedItems);
  }
  return 0;
}

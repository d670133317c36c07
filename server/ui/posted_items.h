// Things handed to the main window inside posted messages: a repair's
// result, the update worker's download and a dialog's answer. Any program can
// post any message to the window, so a message never carries a pointer.
// The sender puts the item here first and posts only the cookie it gets; the
// window takes the item back by that cookie and kind. A cookie nobody was
// given, or one of another kind, finds nothing and the message is ignored.
// No windows.h here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zavtor {

enum class PostedKind : uint32_t {
  kRepairDone = 1,    // text: the repaired mount's interface path
  kUpdateResult = 2,  // text: the downloaded program's path
  kUpdateAnswer = 3,  // text: the downloaded program's path
};

// Outstanding items are few (a repair per mount, an update); the bound keeps
// a sender that never gets its messages through from growing the table.
constexpr size_t kMaxPostedItems = 128;
constexpr size_t kMaxPostedTextLength = 259;

class PostedItems {
 public:
  // Cookies come from a generator seeded with `seed`; the default seeds it
  // from the system's random source, so they cannot be guessed.
  PostedItems();
  explicit PostedItems(uint64_t seed);
  PostedItems(const PostedItems&) = delete;
  PostedItems& operator=(const PostedItems&) = delete;

  // Keeps `text` under a new non-zero cookie; 0 when the table is full or
  // the text is longer than kMaxPostedTextLength. Any thread may call it.
  uint32_t Put(PostedKind kind, const std::string& text);
  // Removes the item with `cookie` and `kind`, copying its text out; false,
  // with nothing changed, when there is none.
  bool Take(uint32_t cookie, PostedKind kind, std::string& text);
  // Forgets the item with `cookie` whatever its kind (its message will not
  // come, or will no longer be wanted).
  bool Drop(uint32_t cookie);
  size_t Size() const;

 private:
  struct Item {
    uint32_t cookie;
    PostedKind kind;
    std::string text;
  };
  uint32_t NextCookie();  // with the lock held

  mutable std::mutex lock_;
  std::vector<Item> items_;
  uint64_t state_;
};

}  // namespace zavtor

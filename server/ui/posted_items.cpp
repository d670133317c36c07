/*
 * Keeps short texts under random 32-bit cookies, so a posted message can carry a cookie instead of
 * a pointer. Put stores a text under a fresh cookie. Take removes it only when both cookie and
 * kind match, and Drop removes it by cookie alone. One mutex guards both the table and the
 * generator state that NextCookie advances.
 */
#include "server/ui/posted_items.h"

#include <random>

namespace zavtor {

namespace {

uint64_t RandomSeed() {
  std::random_device source;
  return (uint64_t(source()) << 32) ^ source();
}

}  // namespace

PostedItems::PostedItems() : PostedItems(RandomSeed()) {}

// A zero seed is replaced with a fixed non-zero value, because an all-zero xorshift state only
// ever yields zero.
PostedItems::PostedItems(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}

// xorshift64*: cheap, and with a random seed the next cookie cannot be told
// from the ones before it by a program that only sees none of them.
uint32_t PostedItems::NextCookie() {
  for (;;) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const uint32_t cookie = uint32_t((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    // Zero is Put's failure value, and a cookie already held would make Take ambiguous, so both
    // are drawn again.
    if (cookie == 0) continue;
    bool used = false;
    for (const Item& item : items_) used = used || item.cookie == cookie;
    if (!used) return cookie;
  }
}

uint32_t PostedItems::Put(PostedKind kind, const std::string& text) {
  if (text.size() > kMaxPostedTextLength) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (items_.size() >= kMaxPostedItems) return 0;
  const uint32_t cookie = NextCookie();
  items_.push_back({cookie, kind, text});
  return cookie;
}

bool PostedItems::Take(uint32_t cookie, PostedKind kind, std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].cookie != cookie || items_[i].kind != kind) continue;
    text = std::move(items_[i].text);
    items_.erase(items_.begin() + std::ptrdiff_t(i));
    return true;
  }
  return false;
}

bool PostedItems::Drop(uint32_t cookie) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].cookie != cookie) continue;
    items_.erase(items_.begin() + std::ptrdiff_t(i));
    return true;
  }
  return false;
}

size_t PostedItems::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return items_.size();
}

}  // namespace zavtor

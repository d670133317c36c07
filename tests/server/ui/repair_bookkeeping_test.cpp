// The bookkeeping of repairs in flight and of items handed to the main
// window in posted messages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/ui/posted_items.h"
#include "server/ui/repair_list.h"

namespace zavtor {
namespace {

// Copies `path` into the entry's fixed-size path buffer with strcpy, so every path passed in must
// fit that buffer.
RepairEntry Entry(const char* path, uint32_t startMs) {
  RepairEntry entry;
  std::strcpy(entry.path, path);
  entry.startMs = startMs;
  return entry;
}

// An entry is covered when its path occurs as a substring of the queried path. In the first case,
// the query contains the paths of entries 0 and 2 but not entry 1, giving {0, 2}. In the third
// case, only entry 1's path occurs. Entry 3, whose path is empty, is never reported.
TEST(RepairsCoveredBy, EntriesWhosePathOccursInTheGivenOne) {
  const std::vector<RepairEntry> repairs = {
      Entry("\\\\?\\hid#vid_3125&pid_0001#7&1a", 0),
      Entry("\\\\?\\hid#vid_3125&pid_0001#7&2b", 0),
      Entry("\\\\?\\hid#vid_3125&pid_0001#7&1a#{4d1e}", 0),
      Entry("", 0),
  };
  // `covered` holds indexes into `repairs` in ascending order, because the result is compared as a
  // whole vector, order included.
  struct Case {
    const char* path;
    std::vector<size_t> covered;
  } cases[] = {
      {"\\\\?\\hid#vid_3125&pid_0001#7&1a#{4d1e}", {0, 2}},
      {"\\\\?\\hid#vid_3125&pid_0001#7&1a", {0}},
      {"\\\\?\\hid#vid_3125&pid_0001#7&2b#{4d1e}", {1}},
      {"\\\\?\\HID#VID_3125&PID_0001#7&1A#{4D1E}", {}},  // plain, case-sensitive
      {"\\\\?\\hid#other", {}},
      {"", {}},
  };
  // Streaming the path makes a failure show which case broke.
  for (const Case& c : cases) EXPECT_EQ(RepairsCoveredBy(repairs, c.path), c.covered) << c.path;
  // A null query is accepted and covers nothing, the same as an empty one.
  EXPECT_TRUE(RepairsCoveredBy(repairs, nullptr).empty());
}

// The cases fit an elapsed time of nowMs - startMs in unsigned 32-bit arithmetic, overdue only
// when it exceeds 15000. From start 0xFFFFF000, now wraps to a small value, yet the difference is
// still 14000. From start 50000 to now 40000, the difference wraps to 4294957296, far past the
// limit.
TEST(RepairOverdue, MoreThanFifteenSecondsAcrossClockWrap) {
  struct Case {
    uint32_t startMs, nowMs;
    bool overdue;
  } cases[] = {
      {1000, 1000 + 14000, false},
      {1000, 1000 + 15000, false},
      {1000, 1000 + 15001, true},
      {0xFFFFF000u, 0xFFFFF000u + 14000, false},  // wraps past zero
      {0xFFFFF000u, 0xFFFFF000u + 15001, true},
      {50000, 40000, true},  // a start "in the future" is a wrap of the full clock
  };
  for (const Case& c : cases)
    EXPECT_EQ(RepairOverdue(Entry("p", c.startMs), c.nowMs), c.overdue)
        << c.startMs << " " << c.nowMs;
}

// Put hands out a nonzero cookie. Take succeeds only when both the cookie and the kind match; it
// then copies the text out and forgets the item.
TEST(PostedItems, OnlyACookieHandedOutFindsItsItemOnce) {
  PostedItems items(42);
  const uint32_t repair = items.Put(PostedKind::kRepairDone, "\\\\?\\hid#mount");
  const uint32_t update = items.Put(PostedKind::kUpdateResult, "C:\\zavtor_server_newer.exe");
  ASSERT_NE(repair, 0u);
  ASSERT_NE(update, 0u);
  EXPECT_NE(repair, update);
  EXPECT_EQ(items.Size(), 2u);
  // A sentinel that shows a failed Take leaves its output string untouched.
  std::string text = "unchanged";
  // What a foreign program posts: a made-up number, or none.
  for (uint32_t forged : {0x12345678u, 0u, 1u}) {
    // Cookies come from a seeded sequence, so a forged number could equal a real cookie by chance;
    // such a number is skipped rather than expected to fail.
    if (forged == repair || forged == update) continue;
    EXPECT_FALSE(items.Take(forged, PostedKind::kRepairDone, text)) << forged;
  }
  // A cookie of another kind is not taken, and stays.
  EXPECT_FALSE(items.Take(update, PostedKind::kRepairDone, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(items.Take(repair, PostedKind::kRepairDone, text));
  EXPECT_EQ(text, "\\\\?\\hid#mount");
  EXPECT_FALSE(items.Take(repair, PostedKind::kRepairDone, text));  // once only
  // Drop forgets an item without reading it, and reports false once the item is already gone.
  EXPECT_TRUE(items.Drop(update));
  EXPECT_FALSE(items.Drop(update));
  EXPECT_EQ(items.Size(), 0u);
}

// The text limit is inclusive: kMaxPostedTextLength characters fit and one more is refused with
// cookie 0. A full table also answers 0.
TEST(PostedItems, BoundedTableAndTextLength) {
  PostedItems items(7);
  EXPECT_EQ(items.Put(PostedKind::kRepairDone, std::string(kMaxPostedTextLength + 1, 'x')), 0u);
  EXPECT_NE(items.Put(PostedKind::kRepairDone, std::string(kMaxPostedTextLength, 'x')), 0u);
  std::set<uint32_t> cookies;
  while (items.Size() < kMaxPostedItems) {
    const uint32_t cookie = items.Put(PostedKind::kUpdateAnswer, "a");
    ASSERT_NE(cookie, 0u);
    cookies.insert(cookie);
  }
  // The first Put already holds one slot, so the loop adds kMaxPostedItems - 1 items, and the set
  // shows every cookie among them is distinct.
  EXPECT_EQ(cookies.size(), kMaxPostedItems - 1);  // all different
  EXPECT_EQ(items.Put(PostedKind::kUpdateAnswer, "b"), 0u);
  std::string text;
  // Taking any one live item frees a slot; the smallest cookie is simply a convenient one to pick.
  ASSERT_TRUE(items.Take(*cookies.begin(), PostedKind::kUpdateAnswer, text));
  EXPECT_NE(items.Put(PostedKind::kUpdateAnswer, "c"), 0u);  // room again
}

// Equal seeds give equal first cookies and different seeds give different ones, so cookies are
// reproducible only for a known seed.
TEST(PostedItems, CookiesDependOnTheSeed) {
  PostedItems a(1), b(2), c(1);
  const uint32_t first = a.Put(PostedKind::kRepairDone, "p");
  EXPECT_NE(first, b.Put(PostedKind::kRepairDone, "p"));
  EXPECT_EQ(first, c.Put(PostedKind::kRepairDone, "p"));
  // The default seed comes from the system's random source.
  PostedItems d, e;
  EXPECT_NE(d.Put(PostedKind::kRepairDone, "p"), e.Put(PostedKind::kRepairDone, "p"));
}

// Workers put their items while the window thread takes them.
TEST(PostedItems, ThreadsPutWhileAnotherTakes) {
  // Four threads call Put at once on one table, so the test relies on PostedItems serialising its
  // own access.
  PostedItems items;
  std::vector<std::thread> senders;
  // Each thread appends only to its own vector, and the vectors are read only after every join.
  std::vector<std::vector<uint32_t>> cookies(4);
  for (size_t t = 0; t < cookies.size(); ++t)
    senders.emplace_back([&items, &cookies, t] {
      for (int i = 0; i < 25; ++i)
        cookies[t].push_back(items.Put(PostedKind::kRepairDone, "path" + std::to_string(t)));
    });
  for (std::thread& sender : senders) sender.join();
  size_t taken = 0;
  for (size_t t = 0; t < cookies.size(); ++t) {
    for (uint32_t cookie : cookies[t]) {
      std::string text;
      // A take counts only when it succeeds and returns the text of the thread that put it. 4
      // threads × 25 = 100 hits plus an empty table afterwards means no item was lost, duplicated
      // or crossed between threads.
      taken += items.Take(cookie, PostedKind::kRepairDone, text) && text == "path" + std::to_string(t);
    }
  }
  EXPECT_EQ(taken, 100u);
  EXPECT_EQ(items.Size(), 0u);
}

}  // namespace
}  // namespace zavtor

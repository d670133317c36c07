/*
 * Tests the block codec: device-list records stored as a scrambled, checksummed image and loaded
 * back; the mailbox key text and its byte scramble; the mailbox table kept in a raw byte buffer;
 * and findValue's "name=" lookup. The table tests work on a zeroed buffer of kMailboxUsedSize
 * bytes. Its count is the first four bytes and its entries start at kMailboxEntriesOffset, and the
 * fixture's helpers reach into that layout directly. Several cases store counts outside 0..1024 to
 * check that they are clamped before the table is read or grown.
 */
#include "common/block_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zavtor {
namespace {

// memcpy reads four bytes from any offset, aligned or not, in host byte order.
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Three entries: names "Plug_1" to "Plug_3", device numbers 1 to 3 and windows 0x10000 to 0x10002.
DeviceListRecord SampleRecord() {
  DeviceListRecord record = {};
  record.count = 3;
  for (int i = 0; i < 3; ++i) {
    record.entries[i].deviceNumber = i + 1;
    std::snprintf(record.entries[i].name, sizeof(record.entries[i].name), "Plug_%d", i + 1);
    record.entries[i].deviceWindow = 0x10000u + uint32_t(i);
  }
  return record;
}

TEST(DeviceListKey, IsSevenLowerCaseLetters) {
  uint8_t key[kDeviceListKeyLength];
  BuildDeviceListKey(key);
  for (uint8_t c : key) EXPECT_TRUE(c >= 'a' && c <= 'z') << int(c);
}

TEST(DeviceList, RoundTripGivesSame1204Bytes) {
  DeviceListRecord plain = SampleRecord();
  uint8_t image[kDeviceListBlockSize];
  StoreDeviceList(plain, image);
  // The image must differ from the raw record, so it is not stored plain, yet it must load back
  // byte for byte.
  EXPECT_NE(0, std::memcmp(image, &plain, kDeviceListChecksumOffset)) << "stored plain";

  DeviceListRecord back = {};
  ASSERT_TRUE(LoadDeviceList(image, back));
  EXPECT_EQ(0, std::memcmp(&back, &plain, kDeviceListChecksumOffset));
}

TEST(DeviceList, ChecksumIsByteSumOfScrambledImage) {
  uint8_t image[kDeviceListBlockSize];
  StoreDeviceList(SampleRecord(), image);
  uint32_t sum = 0;
  // The sum is of unsigned bytes in 32 bits and is compared with the four bytes stored at the
  // checksum offset.
  for (size_t i = 0; i < kDeviceListChecksumOffset; ++i) sum += image[i];
  EXPECT_EQ(sum, U32At(image + kDeviceListChecksumOffset));
}

TEST(DeviceList, AnyFlippedScrambledByteFailsTheRead) {
  uint8_t image[kDeviceListBlockSize];
  StoreDeviceList(SampleRecord(), image);
  // Flipping the low bit of the first byte, an early byte, a middle byte and the last scrambled
  // byte must each make the read fail.
  for (size_t i : {size_t(0), size_t(5), size_t(600), kDeviceListChecksumOffset - 1}) {
    uint8_t damaged[kDeviceListBlockSize];
    std::memcpy(damaged, image, sizeof(image));
    damaged[i] ^= 0x01;
    DeviceListRecord out;
    EXPECT_FALSE(LoadDeviceList(damaged, out)) << "byte " << i;
  }
}

TEST(DeviceList, NeverWrittenOrOverfullListIsRefused) {
  uint8_t image[kDeviceListBlockSize] = {};  // as a first opener leaves it
  DeviceListRecord out;
  EXPECT_FALSE(LoadDeviceList(image, out));

  DeviceListRecord plain = SampleRecord();
  // A count of 50 loads and 51 is refused, so 50 is the largest count accepted.
  for (uint32_t count : {50u, 51u}) {
    plain.count = count;
    StoreDeviceList(plain, image);
    EXPECT_EQ(count <= 50, LoadDeviceList(image, out)) << count;
  }
}

// The returned length counts the terminator: "1a2b" gives 5 and zero gives "0" with 2. A 9-byte
// buffer holds eight hex digits and the terminator.
TEST(MailboxKeyText, IsLowerHexWithItsZero) {
  struct Case { uint32_t key; const char* text; size_t length; } cases[] = {
      {0x1a2b, "1a2b", 5}, {0, "0", 2}, {0xFFFFFFFFu, "ffffffff", 9}, {0x10, "10", 3}};
  for (const Case& c : cases) {
    char text[9];
    EXPECT_EQ(c.length, MailboxKeyText(c.key, text));
    EXPECT_STREQ(c.text, text);
  }
}

TEST(MailboxScramble, KeyTextIncludesItsZeroSoEveryFifthByteIsKept) {
  uint8_t plain[kMailboxAreaSize];
  for (size_t i = 0; i < sizeof(plain); ++i) plain[i] = uint8_t('a' + i % 26);
  uint8_t scrambled[kMailboxAreaSize];
  ScrambleMailboxArea(0x1a2b, plain, scrambled);
  const char key[5] = {'1', 'a', '2', 'b', 0};
  for (size_t i = 0; i < kMailboxAreaSize; ++i) {
    // Byte i is XORed with key-text byte i % 5. The fifth key byte is the terminator 0, so bytes
    // 4, 9, 14 and so on come out unchanged, and applying the scramble twice restores the plain
    // bytes.
    ASSERT_EQ(uint8_t(plain[i] ^ key[i % 5]), scrambled[i]) << i;
    if (i % 5 == 4) {
      ASSERT_EQ(plain[i], scrambled[i]) << i;
    }
  }
  uint8_t back[kMailboxAreaSize];
  ScrambleMailboxArea(0x1a2b, scrambled, back);
  EXPECT_EQ(0, std::memcmp(plain, back, sizeof(plain)));
}

class MailboxTableTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> table = std::vector<uint8_t>(kMailboxUsedSize, 0);
  uint8_t* t() { return table.data(); }
  uint8_t* Entry(int i) { return t() + kMailboxEntriesOffset + size_t(i) * kMailboxEntrySize; }
  // Written as a raw int32 so that negative and oversized counts can be planted.
  void SetCount(int32_t count) { std::memcpy(t(), &count, 4); }
  bool EntryIsZero(int i) {
    for (size_t b = 0; b < kMailboxEntrySize; ++b)
      if (Entry(i)[b]) return false;
    return true;
  }
};

TEST_F(MailboxTableTest, InsertAddsOnceAndFindsFirstMatch) {
  EXPECT_TRUE(MailboxInsert(t(), 0x100));
  EXPECT_TRUE(MailboxInsert(t(), 0x200));
  // Inserting a key that is already present returns true and adds nothing. MailboxFindEntry
  // returns the entry's address in the table, Entry(1) for the second key.
  EXPECT_TRUE(MailboxInsert(t(), 0x100));  // already present: nothing changes
  EXPECT_EQ(2, MailboxCount(t()));
  EXPECT_EQ(Entry(1), MailboxFindEntry(t(), 0x200));
  EXPECT_EQ(nullptr, MailboxFindEntry(t(), 0x300));
}

TEST_F(MailboxTableTest, FullTableRefusesNewKeyButAcceptsPresentOne) {
  // Keys 1 to 1024 fill the table. A new key is then refused, while a present one such as 512 is
  // still accepted with the count unchanged.
  for (uint32_t k = 1; k <= 1024; ++k) ASSERT_TRUE(MailboxInsert(t(), k));
  EXPECT_EQ(1024, MailboxCount(t()));
  EXPECT_FALSE(MailboxInsert(t(), 5000));
  EXPECT_TRUE(MailboxInsert(t(), 512));
  EXPECT_EQ(1024, MailboxCount(t()));
}

TEST_F(MailboxTableTest, DamagedCountIsClampedBeforeUse) {
  // A stored -5 is treated as empty, so the insert leaves a count of 1. A stored 5000 is treated
  // as a full 1024, so the insert adds nothing and the count reads 1024.
  struct Case { int32_t stored; int32_t afterInsert; } cases[] = {{-5, 1}, {5000, 1024}};
  for (const Case& c : cases) {
    std::fill(table.begin(), table.end(), 0);
    SetCount(c.stored);
    MailboxInsert(t(), 0x77);
    EXPECT_EQ(c.afterInsert, MailboxCount(t())) << c.stored;
    EXPECT_EQ(nullptr, MailboxFindEntry(t(), 0xDEAD));  // the scan stays inside the table
  }
}

TEST_F(MailboxTableTest, KeysListsTheEntriesInUseWithinTheClampedCount) {
  uint32_t keys[kMailboxMaxEntries];
  for (uint32_t k : {0xA0u, 0xB0u, 0xC0u}) MailboxInsert(t(), k);
  ASSERT_EQ(3, MailboxKeys(t(), keys));
  EXPECT_EQ(0xB0u, keys[1]);
  // These cases reuse the three entries above. -1 lists none, 0x7FFFFFFF lists the clamped 1024
  // and 0 lists none.
  struct Case { int32_t stored; int listed; } cases[] = {{-1, 0}, {0x7FFFFFFF, 1024}, {0, 0}};
  for (const Case& c : cases) {
    SetCount(c.stored);
    EXPECT_EQ(c.listed, MailboxKeys(t(), keys)) << c.stored;
  }
}

TEST_F(MailboxTableTest, RemovingTheMiddleOfThreeMovesTheLastIntoItsSlot) {
  for (uint32_t k : {0xA0u, 0xB0u, 0xC0u}) MailboxInsert(t(), k);
  // Marks the last entry's reply so the test can see that the whole entry moves, not just its key.
  Entry(2)[kMailboxReplyOffset] = 'c';
  MailboxRemove(t(), 0xB0);
  EXPECT_EQ(2, MailboxCount(t()));
  EXPECT_EQ(0xC0u, U32At(Entry(1)));
  EXPECT_EQ('c', Entry(1)[kMailboxReplyOffset]);
  // The slot the moved entry left must be fully zeroed.
  EXPECT_TRUE(EntryIsZero(2));
}

TEST_F(MailboxTableTest, RemoveLastOnlyAndUnknown) {
  MailboxInsert(t(), 0xA0);
  MailboxRemove(t(), 0xB0);  // unknown key: nothing
  EXPECT_EQ(1, MailboxCount(t()));
  // The request byte checks that removing the only entry zeroes all of it.
  Entry(0)[kMailboxRequestOffset] = 'x';
  MailboxRemove(t(), 0xA0);
  EXPECT_EQ(0, MailboxCount(t()));
  EXPECT_TRUE(EntryIsZero(0));

  for (uint32_t k : {0xA0u, 0xB0u}) MailboxInsert(t(), k);
  // Removing the last entry moves nothing and zeroes that slot.
  MailboxRemove(t(), 0xB0);  // the last one
  EXPECT_EQ(1, MailboxCount(t()));
  EXPECT_EQ(0xA0u, U32At(Entry(0)));
  EXPECT_TRUE(EntryIsZero(1));
  MailboxRemove(t(), 0xC0);
  MailboxRemove(table.data(), 0xA0);
  MailboxRemove(table.data(), 0xA0);  // empty table: nothing
  EXPECT_EQ(0, MailboxCount(t()));
}

TEST(FindValue, KeyRuleAndValueEnd) {
  struct Case {
    const char* text;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"nx=3&x=5", "x=", true, "5"},
      {"x=1.5", "x=", true, "1.5"},
      {"x=1&y=2", "z=", false, ""},
      {"x=1&y=2", "y=", true, "2"},
      {"a=1 x=7&b=2", "x=", true, "7"},
      {"x=&y=2", "x=", true, ""},
      {"X=4", "x=", false, ""},
      {"", "x=", false, ""},
  };
  for (const Case& c : cases) {
    char value[32] = "unchanged";
    EXPECT_EQ(c.found, findValue(c.text, c.name, value, sizeof(value))) << c.text;
    if (c.found) {
      EXPECT_STREQ(c.value, value) << c.text;
    }
  }
}

TEST(FindValue, LongValueIsCutToTheBuffer) {
  std::string text = "led=" + std::string(300, 'o');
  char value[8];
  // A value longer than the buffer is cut to size - 1 characters and still counts as found.
  ASSERT_TRUE(findValue(text.c_str(), "led=", value, sizeof(value)));
  EXPECT_STREQ("ooooooo", value);
}

}  // namespace
}  // namespace zavtor

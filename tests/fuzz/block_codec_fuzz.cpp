// The two shared blocks that any process can write: the device list image
// (refused unless its checksum and count hold, and stored back byte for byte
// when accepted) and the mailbox table (a damaged count or duplicate keys
// never lead a scan or a write outside the table).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

#include "common/block_codec.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zavtor;

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CheckDeviceListImage(const std::vector<uint8_t>& image) {
  DeviceListRecord plain;
  if (LoadDeviceList(image.data(), plain)) {
    FUZZ_CHECK(plain.count <= uint32_t(kDeviceListMaxEntries));
    std::vector<uint8_t> again(kDeviceListBlockSize);
    StoreDeviceList(plain, again.data());
    FUZZ_CHECK(again == image);
  }
  // Read as a plain record instead: whatever it holds, a list with a count
  // in range is stored so that it loads back unchanged.
  std::memcpy(&plain, image.data(), kDeviceListBlockSize);
  plain.count %= uint32_t(kDeviceListMaxEntries + 1);
  std::vector<uint8_t> stored(kDeviceListBlockSize);
  StoreDeviceList(plain, stored.data());
  DeviceListRecord back;
  FUZZ_CHECK(LoadDeviceList(stored.data(), back));
  FUZZ_CHECK(std::memcmp(&back, &plain, kDeviceListChecksumOffset) == 0);
}

void CheckMailboxArea(uint32_t key, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> area(image.begin(), image.begin() + kMailboxAreaSize);
  std::vector<uint8_t> scrambled(kMailboxAreaSize);
  std::vector<uint8_t> back(kMailboxAreaSize);
  ScrambleMailboxArea(key, area.data(), scrambled.data());
  ScrambleMailboxArea(key, scrambled.data(), back.data());
  FUZZ_CHECK(back == area);
}

bool OnEntryBoundary(const uint8_t* table, const uint8_t* entry) {
  const size_t offset = size_t(entry - table);
  return offset >= kMailboxEntriesOffset && offset < kMailboxUsedSize &&
         (offset - kMailboxEntriesOffset) % kMailboxEntrySize == 0;
}

// A table whose count and first entries came from another process, then the
// Manager's and the workers' operations on it.
void CheckMailboxTable(FuzzedDataProvider& input) {
  // Only counts and keys are ever written below (areas move between entries
  // but stay zero), so clearing those readies the table for the next input.
  static std::vector<uint8_t> table(kMailboxUsedSize);
  std::memset(table.data(), 0, 4);
  for (int i = 0; i < kMailboxMaxEntries; ++i)
    std::memset(table.data() + kMailboxEntriesOffset + size_t(i) * kMailboxEntrySize, 0, 4);
  const std::vector<uint8_t> head = input.ConsumeBytes<uint8_t>(4 + 8 * 4);
  if (!head.empty()) std::memcpy(table.data(), head.data(), std::min<size_t>(head.size(), 4));
  for (size_t i = 4; i + 4 <= head.size(); i += 4)
    std::memcpy(table.data() + kMailboxEntriesOffset + (i / 4 - 1) * kMailboxEntrySize, &head[i], 4);
  if (input.ConsumeBool()) {  // far entries too, where a damaged count reaches
    const uint32_t farKey = input.ConsumeIntegral<uint32_t>();
    std::memcpy(table.data() + kMailboxEntriesOffset + 1023 * kMailboxEntrySize, &farKey, 4);
  }
  for (int ops = 0; ops < 64 && input.remaining_bytes() > 0; ++ops) {
    const uint8_t op = input.ConsumeIntegral<uint8_t>() % 3;
    const uint32_t key = input.ConsumeIntegralInRange<uint32_t>(0, 12);
    const int32_t countBefore = MailboxCount(table.data());
    const bool validBefore = countBefore >= 0 && countBefore <= kMailboxMaxEntries;
    if (op == 0) {
      const bool inserted = MailboxInsert(table.data(), key);
      if (inserted) {
        uint8_t* entry = MailboxFindEntry(table.data(), key);
        FUZZ_CHECK(entry && OnEntryBoundary(table.data(), entry) && ReadU32(entry) == key);
      } else {
        FUZZ_CHECK(MailboxCount(table.data()) == kMailboxMaxEntries);
      }
    } else if (op == 1) {
      const bool present = MailboxFindEntry(table.data(), key) != nullptr;
      MailboxRemove(table.data(), key);
      if (validBefore) FUZZ_CHECK(MailboxCount(table.data()) == countBefore - (present ? 1 : 0));
    } else {
      uint8_t* entry = MailboxFindEntry(table.data(), key);
      if (entry) FUZZ_CHECK(OnEntryBoundary(table.data(), entry) && ReadU32(entry) == key);
    }
    // An insert repairs a damaged count; nothing makes a sound count unsound.
    const int32_t count = MailboxCount(table.data());
    if (op == 0 || validBefore) FUZZ_CHECK(count >= 0 && count <= kMailboxMaxEntries);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDeviceListBlockSize) {
    std::vector<uint8_t> image(kDeviceListBlockSize, 0);
    if (size) std::memcpy(image.data(), data, size);
    CheckDeviceListImage(image);
    FuzzedDataProvider input(data, size);
    CheckMailboxTable(input);
    return 0;
  }
  std::vector<uint8_t> image(data, data + kDeviceListBlockSize);
  CheckDeviceListImage(image);
  std::vector<uint8_t> area(data, data + kMailboxAreaSize);
  CheckMailboxArea(ReadU32(data), area);
  FuzzedDataProvider input(data + kDeviceListBlockSize, size - kDeviceListBlockSize);
  CheckMailboxTable(input);
  return 0;
}

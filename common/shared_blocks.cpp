/*
 * Holds this process's handles to the three named shared-memory blocks and runs the shared rules
 * on their views. OpenBlock counts opens under an SRW lock: only the first opens the mapping, its
 * named mutex and a view, zero-filling them when this process created the mapping, and the last
 * CloseBlock drops them. Locked operations take the named mutex through NamedMutexLock and call
 * the block_codec rules; mailbox requests are stored scrambled, replies copied unchanged.
 */
#include "common/shared_blocks.h"

#include <windows.h>

#include <cstring>

#include "common/block_codec.h"
#include "common/named_mutex_lock.h"

namespace zavtor {

namespace {

struct Block {
  const char* mappingName;
  const char* mutexName;  // nullptr: the block has no lock
  DWORD mappingSize;
  DWORD zeroFillSize;
  HANDLE mapping = nullptr;
  HANDLE mutex = nullptr;
  uint8_t* view = nullptr;
  // Opens in this process not yet matched by a close; the handles exist only while this is above
  // zero.
  int openCount = 0;
};

Block deviceList{kDeviceListBlockName, kDeviceListMutexName, kDeviceListBlockSize,
                 kDeviceListBlockSize};
Block mailbox{kMailboxBlockName, kMailboxMutexName, kMailboxMappingSize, kMailboxUsedSize};
Block popupFlag{kPopupFlagBlockName, nullptr, kPopupFlagBlockSize, kPopupFlagBlockSize};

// Guards only the open counts and handles of this process's blocks, never the
// shared data (that is what the named mutexes are for).
SRWLOCK openLock = SRWLOCK_INIT;

void CloseHandles(Block& block) {
  if (block.view) UnmapViewOfFile(block.view);
  if (block.mutex) CloseHandle(block.mutex);
  if (block.mapping) CloseHandle(block.mapping);
  block.view = nullptr;
  block.mutex = nullptr;
  block.mapping = nullptr;
}

bool CreateBlock(Block& block) {
  block.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     block.mappingSize, block.mappingName);
  if (!block.mapping) return false;
  // Read at once, before CreateMutexA can overwrite the last error; ERROR_ALREADY_EXISTS means
  // another process made the block, whose contents are then kept as found.
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (block.mutexName) {
    block.mutex = CreateMutexA(nullptr, FALSE, block.mutexName);
    if (!block.mutex) {
      CloseHandle(block.mapping);
      block.mapping = nullptr;
      return false;
    }
  }
  // A failed view fails the open, and OpenBlock then closes the mapping and
  // the mutex at once: a block that could not be mapped holds nothing.
  block.view = static_cast<uint8_t*>(MapViewOfFile(block.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!block.view) return false;
  if (!existed) {
    std::memset(block.view, 0, block.zeroFillSize);
    // A newly created pop-up block starts with its flag set, so getFlag reads true until someone
    // stores 0.
    if (&block == &popupFlag) block.view[0] = 1;
  }
  return true;
}

bool OpenBlock(Block& block) {
  AcquireSRWLockExclusive(&openLock);
  bool ok = true;
  if (block.openCount == 0) ok = CreateBlock(block);
  if (ok) ++block.openCount;
  else CloseHandles(block);
  ReleaseSRWLockExclusive(&openLock);
  return ok;
}

void CloseBlock(Block& block) {
  AcquireSRWLockExclusive(&openLock);
  if (block.openCount > 0 && --block.openCount == 0) CloseHandles(block);
  ReleaseSRWLockExclusive(&openLock);
}

// The mutex that guards a block's operations; a block that is not open has
// none, so its operations fail.
HANDLE LockOf(const Block& block) { return block.view ? block.mutex : nullptr; }

// Null when the key has no entry. For an entry at index 2 the entry starts at 4 + 2*2052 = 4108,
// its request area at 4112 and its reply area at 5136.
uint8_t* MailboxArea(uint32_t key, size_t areaOffset) {
  uint8_t* entry = MailboxFindEntry(mailbox.view, key);
  return entry ? entry + areaOffset : nullptr;
}

}  // namespace

namespace DeviceListBlock {

bool open() { return OpenBlock(deviceList); }
void close() { CloseBlock(deviceList); }

bool write(const DeviceListRecord& record) {
  NamedMutexLock lock(LockOf(deviceList));
  if (!lock.held()) return false;
  // The checksum is computed over the scrambled bytes and replaces whatever the record's own
  // checksum field held.
  StoreDeviceList(record, deviceList.view);
  return true;
}

bool read(DeviceListRecord& record) {
  NamedMutexLock lock(LockOf(deviceList));
  if (!lock.held()) return false;
  // LoadDeviceList fills the record before it checks, so on false the record still holds the
  // unscrambled bytes.
  return LoadDeviceList(deviceList.view, record);
}

}  // namespace DeviceListBlock

namespace MailboxTable {

bool open() { return OpenBlock(mailbox); }
void close() { CloseBlock(mailbox); }

bool insert(uint32_t key) {
  NamedMutexLock lock(LockOf(mailbox));
  // False also when the table already holds 1024 keys; a key already present counts as inserted.
  return lock.held() && MailboxInsert(mailbox.view, key);
}

bool remove(uint32_t key) {
  NamedMutexLock lock(LockOf(mailbox));
  if (!lock.held()) return false;
  MailboxRemove(mailbox.view, key);
  return true;
}

bool readRequest(uint32_t key, uint8_t out[kMailboxAreaSize]) {
  NamedMutexLock lock(LockOf(mailbox));
  if (!lock.held()) return false;
  uint8_t* area = MailboxArea(key, kMailboxRequestOffset);
  if (!area) return false;
  ScrambleMailboxArea(key, area, out);
  return true;
}

bool writeRequest(uint32_t key, const uint8_t in[kMailboxAreaSize]) {
  NamedMutexLock lock(LockOf(mailbox));
  if (!lock.held()) return false;
  uint8_t* area = MailboxArea(key, kMailboxRequestOffset);
  if (!area) return false;
  uint8_t scrambled[kMailboxAreaSize];
  // With key 0x1a2b the text is "1a2b" plus its zero, length 5, so every fifth byte is XORed with
  // zero and kept as is.
  ScrambleMailboxArea(key, in, scrambled);
  std::memset(area, 0, kMailboxAreaSize);
  std::memcpy(area, scrambled, kMailboxAreaSize);
  return true;
}

bool writeReply(uint32_t key, const uint8_t in[kMailboxAreaSize]) {
  if (!mailbox.view) return false;
  uint8_t* area = MailboxArea(key, kMailboxReplyOffset);
  if (!area) return false;
  std::memset(area, 0, kMailboxAreaSize);
  std::memcpy(area, in, kMailboxAreaSize);
  return true;
}

bool readReply(uint32_t key, uint8_t out[kMailboxAreaSize]) {
  if (!mailbox.view) return false;
  uint8_t* area = MailboxArea(key, kMailboxReplyOffset);
  if (!area) return false;
  std::memcpy(out, area, kMailboxAreaSize);
  return true;
}

int keys(uint32_t out[kMailboxMaxEntries]) {
  NamedMutexLock lock(LockOf(mailbox));
  // -1 keeps a failed lock apart from an empty table, which gives 0.
  if (!lock.held()) return -1;
  return MailboxKeys(mailbox.view, out);
}

}  // namespace MailboxTable

namespace PopupFlagBlock {

bool open() { return OpenBlock(popupFlag); }
void close() { CloseBlock(popupFlag); }

void setFlag(uint8_t value, int position) {
  // The pop-up block has no mutex, so the byte is written without a lock; a position such as 2000
  // is clamped to 1023.
  if (!popupFlag.view) return;
  if (position < 0) position = 0;
  if (position >= int(kPopupFlagBlockSize)) position = int(kPopupFlagBlockSize) - 1;
  popupFlag.view[position] = value;
}

bool getFlag() { return !popupFlag.view || popupFlag.view[0] != 0; }

}  // namespace PopupFlagBlock

}  // namespace zavtor

// The three named shared-memory blocks as process-wide singletons. Each is
// created by whichever process opens it first (zero-filled) and used as found
// by later openers. Locked operations wait at most 1000 ms for the block's
// named mutex and fail without touching the block otherwise.
#pragma once
#include <cstdint>

#include "common/shared_names.h"

namespace zavtor {

// open() may be called more than once in a process (one client messaging
// thread per connection); the handles go away with the matching last close().
namespace DeviceListBlock {
bool open();
void close();
bool write(const DeviceListRecord& record);
bool read(DeviceListRecord& record);
}  // namespace DeviceListBlock

namespace MailboxTable {
bool open();
void close();
bool insert(uint32_t key);
bool remove(uint32_t key);
bool readRequest(uint32_t key, uint8_t out[kMailboxAreaSize]);
bool writeRequest(uint32_t key, const uint8_t in[kMailboxAreaSize]);
// Without the lock: readers may see a partly written reply, which the next
// write replaces.
bool writeReply(uint32_t key, const uint8_t in[kMailboxAreaSize]);
bool readReply(uint32_t key, uint8_t out[kMailboxAreaSize]);
// The keys of the entries in use, in table order; their number, or -1 when
// the lock could not be had.
int keys(uint32_t out[kMailboxMaxEntries]);
}  // namespace MailboxTable

namespace PopupFlagBlock {
bool open();
void close();
void setFlag(uint8_t value, int position);
bool getFlag();  // true when the block is not mapped
}  // namespace PopupFlagBlock

}  // namespace zavtor

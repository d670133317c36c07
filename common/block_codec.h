// Rules of the shared blocks that work on plain byte buffers: device list
// scrambling and checksum, the mailbox table's entry rules and scrambling, and
// the query-string lookup. The Win32 layer (shared_blocks) calls these on the
// mapped views while it holds the named mutex.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/shared_names.h"

namespace zavtor {

// Builds the 7-letter device list key from byte constants.
void BuildDeviceListKey(uint8_t key[kDeviceListKeyLength]);

// Copies a plain 1208-byte record into `image`, scrambles bytes 0..1203 and
// stores the byte sum of the scrambled bytes at 1204.
void StoreDeviceList(const DeviceListRecord& plain, uint8_t* image);
// Unscrambles a copy of `image` into `plain`; false when the checksum fails
// or the count is above 50.
bool LoadDeviceList(const uint8_t* image, DeviceListRecord& plain);

// "%x" text of a mailbox key, with its zero; returns its length including the
// zero (L + 1). `text` must hold 9 bytes.
size_t MailboxKeyText(uint32_t key, char text[9]);
// Scrambles (or unscrambles: the operation is its own inverse) one 1024-byte
// area with the key text of `key`.
void ScrambleMailboxArea(uint32_t key, const uint8_t* in, uint8_t* out);

// Mailbox table rules on the used part of the table (kMailboxUsedSize bytes).
bool MailboxInsert(uint8_t* table, uint32_t key);
void MailboxRemove(uint8_t* table, uint32_t key);
// Entry holding `key`, or nullptr. The first match wins.
uint8_t* MailboxFindEntry(uint8_t* table, uint32_t key);
int32_t MailboxCount(const uint8_t* table);
// The keys of the entries in use (the count clamped as every scan clamps
// it) into `out`; returns their number.
int MailboxKeys(const uint8_t* table, uint32_t out[kMailboxMaxEntries]);

// Finds `name` (with its "=") at the start of `text` or right after a blank or
// "&" and copies its value up to the next "&" into `value` (always
// zero-terminated, cut to valueSize - 1 characters). False when absent.
bool findValue(const char* text, const char* name, char* value, size_t valueSize);

}  // namespace zavtor

// Key material shared with the mount's firmware: the initial key K0 and the
// key table of the newer scrambling. The Manager and the virtual mount both
// build their tables here, so the two cannot drift apart. No windows.h here.
#pragma once
#include <array>
#include <cstdint>

namespace zavtor {

// The initial rolling key of the older scrambling, and the mask of the hello
// reply's index byte in the newer one.
constexpr uint8_t kK0 = 0xA7;

// The generator behind the key table: a multiplicative congruential generator
// modulo 2^31 - 1, from this seed with this multiplier; entry 0 is fixed.
constexpr uint32_t kKeyTableSeed = 713838051;
constexpr uint32_t kKeyTableMultiplier = 48271;
constexpr uint8_t kKeyTableEntry0 = 0x3D;

// 255 entries: positions cycle over the first 253; entry 253 holds K0 and
// entry 254 holds 0 (reachable only through the hello reply's index).
constexpr int kKeyTableSize = 255;
constexpr int kKeyCycle = 253;
using KeyTable = std::array<uint8_t, kKeyTableSize>;

void BuildKeyTable(KeyTable& table);

// One advance of a key position: the entry at the old position (a) and at
// the new one (b).
struct KeyStep {
  uint8_t a;
  uint8_t b;
};
KeyStep AdvanceKey(const KeyTable& table, int& pos);

}  // namespace zavtor

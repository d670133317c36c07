#include "server/engine/firmware_keys.h"

#include <cmath>

namespace zavtor {

namespace {

constexpr double kModulus = 2147483647.0;  // 2^31 - 1
// The firmware applies the reciprocal of the modulus as this very constant;
// the table must come out bit for bit as the firmware's, so the arithmetic is
// done in double precision exactly this way.
constexpr double kReciprocal = 4.656612875245797e-10;

}  // namespace

void BuildKeyTable(KeyTable& table) {
  table[0] = kKeyTableEntry0;
  double x = kKeyTableSeed;
  int previous = kKeyTableEntry0;
  for (int i = 1; i < kKeyCycle; ++i) {
    x = x * kKeyTableMultiplier;
    x = x - std::trunc(x * kReciprocal) * kModulus;
    // x may stray just below 0 through rounding: the remainder then is
    // negative and stays so, as in the firmware.
    const int64_t r = static_cast<int64_t>(std::trunc(x));
    int b = static_cast<int>(r % 255);
    if ((previous ^ b) > 239) b = (b - 128) & 0xFF;
    table[i] = static_cast<uint8_t>(b & 0xFF);
    previous = table[i];
  }
  table[kKeyCycle] = kK0;
  table[kKeyCycle + 1] = 0;
}

KeyStep AdvanceKey(const KeyTable& table, int& pos) {
  const int old = pos;
  pos = (pos + 1) % kKeyCycle;
  return KeyStep{table[old], table[pos]};
}

}  // namespace zavtor

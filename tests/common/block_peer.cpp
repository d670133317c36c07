// Peer of the cross-bitness test, built for both bitnesses. It reads what the
// test wrote into the named blocks and answers through them:
//   block_peer.exe CLIENT_KEY DEVICE_KEY
// expects the device list written by the test and the request "x=10&y=-5" for
// CLIENT_KEY, then writes "led=on" as its own request for DEVICE_KEY, the
// reply "status from peer" for CLIENT_KEY and a device list of its own.
// Exit code 0 when everything it read matched.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/shared_blocks.h"
#include "tests/support/mailbox_text.h"

using namespace zavtor;
using zavtor::testing::TextArea;

namespace {

int Exchange(uint32_t clientKey, uint32_t deviceKey) {
  DeviceListRecord record = {};
  if (!DeviceListBlock::read(record)) return 10;
  if (record.count != 2 || record.entries[1].deviceNumber != -3 ||
      std::strcmp(record.entries[1].name, "Plug_12") != 0 ||
      record.entries[1].deviceWindow != 0xFEDC0123u)
    return 11;
  uint8_t area[kMailboxAreaSize];
  if (!MailboxTable::readRequest(clientKey, area)) return 12;
  if (std::strcmp(reinterpret_cast<char*>(area), "x=10&y=-5") != 0) return 13;

  if (!MailboxTable::insert(deviceKey)) return 14;
  TextArea("led=on", area);
  if (!MailboxTable::writeRequest(deviceKey, area)) return 15;
  TextArea("status from peer", area);
  if (!MailboxTable::writeReply(clientKey, area)) return 16;
  record.count = 1;
  record.entries[0].deviceNumber = sizeof(void*) == 8 ? 64 : 32;
  std::strcpy(record.entries[0].name, "peer");
  record.entries[0].deviceWindow = 0x80000001u;
  std::memset(&record.entries[1], 0, sizeof(record.entries[1]));
  if (!DeviceListBlock::write(record)) return 17;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (!MailboxTable::open() || !DeviceListBlock::open()) return 3;
  int result = Exchange(uint32_t(std::strtoul(argv[1], nullptr, 16)),
                        uint32_t(std::strtoul(argv[2], nullptr, 16)));
  DeviceListBlock::close();
  MailboxTable::close();
  return result;
}

// A process of the other bitness maps the same named blocks: the fixed-size,
// little-endian layouts with 32-bit handle fields must mean the same to both.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/shared_blocks.h"
#include "tests/support/child_process.h"

namespace zavtor {
namespace {

TEST(CrossBitness, DeviceListAndMailboxRequestsTravelBothWays) {
  const char* peerExe = std::getenv("ZAVTOR_PEER_EXE");
  ASSERT_NE(nullptr, peerExe) << "ZAVTOR_PEER_EXE names the other bitness's block_peer.exe";
  ASSERT_TRUE(MailboxTable::open());
  ASSERT_TRUE(DeviceListBlock::open());

  const uint32_t clientKey = 0x1a2b, deviceKey = 0x80070;
  DeviceListRecord record = {};
  record.count = 2;
  record.entries[1].deviceNumber = -3;
  std::strcpy(record.entries[1].name, "Plug_12");
  record.entries[1].deviceWindow = 0xFEDC0123u;
  ASSERT_TRUE(DeviceListBlock::write(record));
  ASSERT_TRUE(MailboxTable::insert(clientKey));
  uint8_t area[kMailboxAreaSize] = {};
  std::strcpy(reinterpret_cast<char*>(area), "x=10&y=-5");
  ASSERT_TRUE(MailboxTable::writeRequest(clientKey, area));

  // The peer is started without "--child": it is a program of its own.
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(testing::StartProgram(peerExe, "1a2b 80070", info));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 30000));
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  ASSERT_EQ(0u, code) << "the peer saw something else than what was written";

  ASSERT_TRUE(MailboxTable::readRequest(deviceKey, area));
  EXPECT_STREQ("led=on", reinterpret_cast<char*>(area));
  ASSERT_TRUE(MailboxTable::readReply(clientKey, area));
  EXPECT_STREQ("status from peer", reinterpret_cast<char*>(area));
  DeviceListRecord back = {};
  ASSERT_TRUE(DeviceListBlock::read(back));
  EXPECT_EQ(1u, back.count);
  EXPECT_EQ(sizeof(void*) == 8 ? 32 : 64, back.entries[0].deviceNumber) << "peer of the other bitness";
  EXPECT_STREQ("peer", back.entries[0].name);
  EXPECT_EQ(0x80000001u, back.entries[0].deviceWindow);

  DeviceListBlock::close();
  MailboxTable::close();
}

}  // namespace
}  // namespace zavtor

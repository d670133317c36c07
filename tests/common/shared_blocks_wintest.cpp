// The named blocks with real separate processes: creation and zero-fill,
// scrambled exchange, the 1000 ms lock bound and abandoned mutexes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "common/block_codec.h"
#include "common/shared_blocks.h"
#include "tests/support/child_process.h"
#include "tests/support/mailbox_text.h"

namespace zavtor {
namespace {

using testing::ChildProcess;
using testing::TextArea;

// Mailbox key shared by the test and its peers.
constexpr uint32_t kTestKey = 0x1a2b;
// Named events that pace a peer and the test. The peer signals ready once its setup is in place,
// and the test signals done to let the peer end.
const char kReadyEvent[] = "zavtor_test_peer_ready";
const char kDoneEvent[] = "zavtor_test_peer_done";

// Stops at the first block that fails to open; CloseAll calls close on all three blocks in reverse
// order.
bool OpenAll() { return MailboxTable::open() && DeviceListBlock::open() && PopupFlagBlock::open(); }
void CloseAll() {
  PopupFlagBlock::close();
  DeviceListBlock::close();
  MailboxTable::close();
}

// Maps a block by name without going through the block code, to look at or
// damage the raw bytes.
class RawView {
 public:
  explicit RawView(const char* name) {
    // Opens an existing mapping only, so a view exists only while some process holds the block
    // open; otherwise bytes() stays null.
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    // A size of 0 maps the whole mapping.
    if (mapping_) view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~RawView() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
  }
  uint8_t* bytes() const { return view_; }

 private:
  HANDLE mapping_ = nullptr;
  uint8_t* view_ = nullptr;
};

// Peer: first opener. Checks the zero-fill, leaves marks, waits to be released.
ZAVTOR_CHILD_MODE(first_opener) {
  (void)argc;
  (void)argv;
  if (!OpenAll()) return 1;
  RawView mailboxBytes(kMailboxBlockName), listBytes(kDeviceListBlockName);
  // A newly created block must be zero up to its used size.
  for (size_t i = 0; i < kMailboxUsedSize; ++i)
    if (mailboxBytes.bytes()[i]) return 2;
  for (size_t i = 0; i < kDeviceListBlockSize; ++i)
    if (listBytes.bytes()[i]) return 3;
  // The first opener finds the flag set. Clearing it lets the later opener see that the blocks
  // were not created again.
  if (!PopupFlagBlock::getFlag()) return 4;
  PopupFlagBlock::setFlag(0, 0);
  uint8_t area[kMailboxAreaSize];
  TextArea("version=1.4&x=0.000000", area);
  // insert comes first because the reads and writes fail for a key that has no entry.
  if (!MailboxTable::insert(kTestKey) || !MailboxTable::writeReply(kTestKey, area)) return 5;
  TextArea("x=10&y=-5", area);
  if (!MailboxTable::writeRequest(kTestKey, area)) return 6;
  DeviceListRecord record = {};
  record.count = 1;
  record.entries[0].deviceNumber = 7;
  std::strcpy(record.entries[0].name, "Plug_7");
  record.entries[0].deviceWindow = 0x2040;
  if (!DeviceListBlock::write(record)) return 7;
  // Waiting keeps this process's hold on the blocks while the test reads them.
  testing::SignalTestEvent(kReadyEvent);
  testing::WaitTestEvent(kDoneEvent, 20000);
  CloseAll();
  return 0;
}

// Peer: owns a block mutex for argv[1] milliseconds, then releases it.
ZAVTOR_CHILD_MODE(hold_mutex) {
  if (argc < 2) return 1;
  // Given the name of an existing mutex, this opens the same mutex the block code uses.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[0]);
  if (!mutex || WaitForSingleObject(mutex, 1000) != WAIT_OBJECT_0) return 2;
  // Signalled only after the peer takes ownership, so the test's timing starts with the mutex
  // already held.
  testing::SignalTestEvent(kReadyEvent);
  Sleep(DWORD(std::atoi(argv[1])));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

// Peer: owns a block mutex and ends without releasing it.
ZAVTOR_CHILD_MODE(abandon_mutex) {
  if (argc < 1) return 1;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[0]);
  if (!mutex || WaitForSingleObject(mutex, 1000) != WAIT_OBJECT_0) return 2;
  // Ends while still owning the mutex, which leaves it abandoned; the exit code is still 0.
  ExitProcess(0);
}

// Peer: succeeds when it can take the mutex within 200 ms.
ZAVTOR_CHILD_MODE(take_mutex) {
  if (argc < 1) return 1;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[0]);
  DWORD result = WaitForSingleObject(mutex, 200);
  // An abandoned wait also gives ownership, so the mutex is released either way, but only a clean
  // WAIT_OBJECT_0 returns 0.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
  return result == WAIT_OBJECT_0 ? 0 : 3;
}

class SharedBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ready_ = testing::CreateTestEvent(kReadyEvent);
    done_ = testing::CreateTestEvent(kDoneEvent);
  }
  void TearDown() override {
    // Releases a first_opener peer that is still waiting if the test stopped early.
    SetEvent(done_);
    CloseAll();
    CloseHandle(ready_);
    CloseHandle(done_);
  }
  HANDLE ready_ = nullptr;
  HANDLE done_ = nullptr;
};

TEST_F(SharedBlocksTest, LaterOpenerFindsTheFirstOpenersContentUntouched) {
  ChildProcess peer;
  ASSERT_TRUE(peer.Start("first_opener"));
  // Wait(0) in the message reports the peer's exit code if it failed before signalling.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready_, 10000)) << "peer exit " << peer.Wait(0);

  // Opened while the peer still holds the blocks, so this process is a later opener.
  ASSERT_TRUE(OpenAll());
  EXPECT_FALSE(PopupFlagBlock::getFlag()) << "the flag the peer cleared was reset";
  uint8_t area[kMailboxAreaSize];
  ASSERT_TRUE(MailboxTable::readReply(kTestKey, area));
  EXPECT_STREQ("version=1.4&x=0.000000", reinterpret_cast<char*>(area));
  ASSERT_TRUE(MailboxTable::readRequest(kTestKey, area));
  EXPECT_STREQ("x=10&y=-5", reinterpret_cast<char*>(area));
  DeviceListRecord record = {};
  ASSERT_TRUE(DeviceListBlock::read(record));
  EXPECT_EQ(1u, record.count);
  EXPECT_EQ(7, record.entries[0].deviceNumber);
  EXPECT_STREQ("Plug_7", record.entries[0].name);
  EXPECT_EQ(0x2040u, record.entries[0].deviceWindow);

  // The request is stored scrambled with "1a2b\0": every fifth byte is plain.
  {
    RawView raw(kMailboxBlockName);
    // Finds the key's entry in the raw view, then the request area inside it.
    const uint8_t* stored = MailboxFindEntry(raw.bytes(), kTestKey) + kMailboxRequestOffset;
    uint8_t plain[kMailboxAreaSize];
    TextArea("x=10&y=-5", plain);
    for (size_t i = 0; i < kMailboxAreaSize; ++i)
      EXPECT_EQ(i % 5 == 4, plain[i] == stored[i]) << i;
  }

  SetEvent(done_);
  // The peer exits with 0 only when all of its own checks passed.
  EXPECT_EQ(0, peer.Wait(10000));
  CloseAll();

  // The last closer ended the blocks: the next opener is first again.
  ASSERT_TRUE(OpenAll());
  EXPECT_TRUE(PopupFlagBlock::getFlag());
  EXPECT_FALSE(MailboxTable::readReply(kTestKey, area));
}

TEST_F(SharedBlocksTest, FlippedScrambledByteFailsTheRead) {
  ASSERT_TRUE(OpenAll());
  DeviceListRecord record = {};
  record.count = 2;
  record.entries[1].deviceNumber = 3;
  ASSERT_TRUE(DeviceListBlock::write(record));
  RawView raw(kDeviceListBlockName);
  // Flipping one stored byte makes read fail, and flipping it back restores a good read.
  raw.bytes()[100] ^= 0x20;
  DeviceListRecord out;
  EXPECT_FALSE(DeviceListBlock::read(out));
  raw.bytes()[100] ^= 0x20;
  EXPECT_TRUE(DeviceListBlock::read(out));
  EXPECT_EQ(3, out.entries[1].deviceNumber);
}

TEST_F(SharedBlocksTest, MutexHeldElsewhereFailsAfterTheBoundWithoutTouchingTheBlock) {
  ASSERT_TRUE(OpenAll());
  ASSERT_TRUE(MailboxTable::insert(kTestKey));
  uint8_t before[kMailboxAreaSize], area[kMailboxAreaSize];
  TextArea("x=1", before);
  ASSERT_TRUE(MailboxTable::writeRequest(kTestKey, before));

  ChildProcess holder;
  // The holder keeps the mailbox mutex for 3500 ms, long enough for the three failing calls below,
  // each bounded at about 1000 ms.
  ASSERT_TRUE(holder.Start("hold_mutex", std::string(kMailboxMutexName) + " 3500"));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready_, 10000));

  TextArea("x=2", area);
  DWORD start = GetTickCount();
  EXPECT_FALSE(MailboxTable::writeRequest(kTestKey, area));
  DWORD waited = GetTickCount() - start;
  // The lower bound, a little under 1000 ms, allows for tick resolution; the upper bound shows
  // that the call gives up instead of waiting for the holder.
  EXPECT_GE(waited, 950u);
  EXPECT_LT(waited, 2500u);
  EXPECT_FALSE(MailboxTable::insert(0x99));
  EXPECT_FALSE(MailboxTable::remove(kTestKey));

  EXPECT_EQ(0, holder.Wait(10000));
  ASSERT_TRUE(MailboxTable::readRequest(kTestKey, area));
  // The timed-out write left the earlier request in place, and the refused insert added no entry.
  EXPECT_STREQ("x=1", reinterpret_cast<char*>(area));
  EXPECT_EQ(nullptr, MailboxFindEntry(RawView(kMailboxBlockName).bytes(), 0x99));
}

TEST_F(SharedBlocksTest, DeviceListLockHeldElsewhereFailsBothWays) {
  ASSERT_TRUE(OpenAll());
  DeviceListRecord record = {};
  record.count = 1;
  ASSERT_TRUE(DeviceListBlock::write(record));
  ChildProcess holder;
  // 3000 ms covers one failed write and one failed read, each taking the lock bound.
  ASSERT_TRUE(holder.Start("hold_mutex", std::string(kDeviceListMutexName) + " 3000"));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready_, 10000));
  record.count = 9;
  EXPECT_FALSE(DeviceListBlock::write(record));
  DeviceListRecord out;
  EXPECT_FALSE(DeviceListBlock::read(out));
  EXPECT_EQ(0, holder.Wait(10000));
  ASSERT_TRUE(DeviceListBlock::read(out));
  EXPECT_EQ(1u, out.count);
}

TEST_F(SharedBlocksTest, AbandonedMutexIsNeverLeftOwned) {
  ASSERT_TRUE(OpenAll());
  ChildProcess quitter;
  ASSERT_TRUE(quitter.Start("abandon_mutex", kMailboxMutexName));
  ASSERT_EQ(0, quitter.Wait(10000));

  // The first operation after the abandonment fails; the mutex is free again.
  EXPECT_FALSE(MailboxTable::insert(0x42));
  ChildProcess taker;
  ASSERT_TRUE(taker.Start("take_mutex", kMailboxMutexName));
  // take_mutex returns 0 only on a clean acquisition, so the failed insert must have released the
  // abandoned mutex.
  EXPECT_EQ(0, taker.Wait(10000));
  EXPECT_TRUE(MailboxTable::insert(0x42));
}

TEST_F(SharedBlocksTest, LookupsWithoutAnEntryOrABlockFail) {
  uint8_t area[kMailboxAreaSize] = {};
  EXPECT_FALSE(MailboxTable::readRequest(kTestKey, area)) << "block not open";
  EXPECT_FALSE(MailboxTable::writeReply(kTestKey, area));
  EXPECT_FALSE(MailboxTable::insert(kTestKey));
  DeviceListRecord record = {};
  EXPECT_FALSE(DeviceListBlock::write(record));
  EXPECT_TRUE(PopupFlagBlock::getFlag()) << "no view answers true";

  ASSERT_TRUE(OpenAll());
  // The block is open, but key 0x5555 was never inserted, so every lookup fails.
  EXPECT_FALSE(MailboxTable::readRequest(0x5555, area));
  EXPECT_FALSE(MailboxTable::writeRequest(0x5555, area));
  EXPECT_FALSE(MailboxTable::readReply(0x5555, area));
  EXPECT_FALSE(MailboxTable::writeReply(0x5555, area));
}

TEST_F(SharedBlocksTest, FlagPositionIsClamped) {
  ASSERT_TRUE(OpenAll());
  RawView raw(kPopupFlagBlockName);
  // Positions below 0 write byte 0, and positions above 1023 write byte 1023.
  struct Case { int position; size_t written; } cases[] = {{-7, 0}, {0, 0}, {5000, 1023}, {1024, 1023}};
  for (const Case& c : cases) {
    std::memset(raw.bytes(), 0, kPopupFlagBlockSize);
    PopupFlagBlock::setFlag(9, c.position);
    // setFlag writes its first argument as the byte at the clamped position.
    EXPECT_EQ(9, raw.bytes()[c.written]) << c.position;
  }
  std::memset(raw.bytes(), 0, kPopupFlagBlockSize);
  // With the whole block zero the flag reads false; a 1 at position 0 makes it true.
  EXPECT_FALSE(PopupFlagBlock::getFlag());
  PopupFlagBlock::setFlag(1, 0);
  EXPECT_TRUE(PopupFlagBlock::getFlag());
}

TEST_F(SharedBlocksTest, OpenTwiceNeedsTwoCloses) {
  // Opens are counted, so after two opens one close leaves the block usable.
  ASSERT_TRUE(MailboxTable::open());
  ASSERT_TRUE(MailboxTable::open());
  ASSERT_TRUE(MailboxTable::insert(0x31));
  MailboxTable::close();
  uint8_t area[kMailboxAreaSize] = {};
  EXPECT_TRUE(MailboxTable::readReply(0x31, area));
  MailboxTable::close();
  // After the second close the block is no longer open here, so the read fails.
  EXPECT_FALSE(MailboxTable::readReply(0x31, area));
}

}  // namespace
}  // namespace zavtor

// The update check against the loopback update host, in this process: what
// is downloaded, what is refused, and what is left at the target path.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "server/settings/device_settings.h"
#include "server/update/signed_update.h"
#include "server/update/update_check.h"
#include "server/update/update_checker.h"
#include "server/update/update_signature.h"
#include "server/update/update_source.h"
#include "tests/server/update/update_fixtures.h"
#include "tools/update_server/loopback_update_server.h"

namespace zavtor {
namespace {

constexpr char kSignedV13[] = "signed_v13_test_update_key.exe";
constexpr char kSignedV12[] = "signed_v12_test_update_key.exe";
constexpr char kSignedOtherCompany[] = "signed_v13_other_company_test_update_key.exe";
constexpr char kForeignSignedV13[] = "signed_v13_foreign_key.exe";
// Written to the target path before each check. If this text is still there afterwards, the check
// did not touch the file.
constexpr char kStale[] = "left over from an earlier check";

// What the running Manager says of itself in these tests.
UpdateIdentity OwnV12() {
  UpdateIdentity own;
  own.version.part[0] = 1;
  own.version.part[3] = 12;
  own.companyKnown = own.productKnown = true;
  own.company = "Zavtor";
  own.product = "Zavtor / Vantrel Manager";
  return own;
}

// One second each for connect, send and receive, which keeps the silent-host tests between 900 and
// 2400 ms.
NetTimeouts ShortTimeouts() {
  NetTimeouts t;
  t.connectMs = t.sendMs = t.receiveMs = 1000;
  return t;
}

// Each test gets a fresh temporary folder with the target path inside it. TearDown stops the host
// before removing the folder.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder("zavtor_update_check");
    ASSERT_FALSE(folder_.empty());
    target_ = folder_ + "\\zavtor_server_newer.exe";
  }
  void TearDown() override {
    server_.Stop();
    RemoveFolder(folder_);
  }
  // Reads the port from server_ when called, so it must come after Start. The port stays valid
  // after Stop, which the no-host test relies on.
  UpdateCheckSetup Setup(HANDLE cancel = nullptr) {
    UpdateCheckSetup setup;
    setup.host = "127.0.0.1";
    setup.port = server_.port();
    setup.own = OwnV12();
    setup.targetPath = target_;
    setup.cancel = cancel;
    setup.timeouts = ShortTimeouts();
    return setup;
  }

  LoopbackUpdateServer server_;
  std::string folder_;
  std::string target_;
};

// The program part of a signed fixture: what the Manager must save.
std::string ProgramOf(const std::string& signedData) {
  SignedParts parts;
  EXPECT_TRUE(SplitSignedUpdate(reinterpret_cast<const uint8_t*>(signedData.data()),
                                signedData.size(), parts));
  return signedData.substr(0, parts.programLength);
}

// Takes a copy, so the fixture string itself stays intact.
std::string Tampered(std::string data) {
  data[data.size() / 2] ^= 0x20;  // inside the program, the signature untouched
  return data;
}

// After the check the target holds one of three things: the stale text, nothing (the file was
// removed), or exactly the program part.
enum class Left { kStale, kNothing, kProgram };

struct CheckCase {
  const char* name;
  ServedPath version;
  ServedPath download;
  UpdateCheckOutcome outcome;
  int downloads;  // download requests the host saw
  Left left;      // what the target path holds afterwards
};

TEST_F(UpdateCheckTest, DownloadsOnlyANewerSignedManagerOfTheSameMaker) {
  const std::string signedV13 = ReadFixture(kSignedV13);
  ASSERT_FALSE(signedV13.empty());
  const std::string program = ProgramOf(signedV13);
  // The saved file must equal the program alone, without signature or trailer.
  ASSERT_EQ(program, ReadManagerV13()) << "the signing step adds a trailer and nothing else";
  using A = ServedAnswer;
  using O = UpdateCheckOutcome;
  const CheckCase cases[] = {
      {"same version", {A::kNormal, "1.0.0.12"}, {A::kNormal, signedV13}, O::kNoUpdate, 0, Left::kStale},
      {"older version", {A::kNormal, "1.0.0.11"}, {A::kNormal, signedV13}, O::kNoUpdate, 0, Left::kStale},
      {"three parts", {A::kNormal, "1.0.1"}, {A::kNormal, signedV13}, O::kNoUpdate, 0, Left::kStale},
      {"blanks and line end", {A::kNormal, " 1 . 0 . 0 . 13\r\n"}, {A::kNormal, signedV13}, O::kReady, 1,
       Left::kProgram},
      {"version without header", {A::kNoHeader, "1.0.0.13"}, {A::kNormal, signedV13}, O::kReady, 1,
       Left::kProgram},
      {"slow but steady", {A::kSlow, "1.0.0.13"}, {A::kNormal, signedV13}, O::kReady, 1, Left::kProgram},
      {"error page naming a version", {A::kErrorPage, "9.9.9.9"}, {A::kNormal, signedV13}, O::kNoUpdate, 0,
       Left::kStale},
      {"garbage version", {A::kGarbage, ""}, {A::kNormal, signedV13}, O::kNoUpdate, 0, Left::kStale},
      {"closed without answer", {A::kRefuse, ""}, {A::kNormal, signedV13}, O::kNoUpdate, 0, Left::kStale},
      {"download is an error page", {A::kNormal, "1.0.0.13"}, {A::kErrorPage, signedV13}, O::kNoUpdate, 1,
       Left::kStale},
      {"download closed early", {A::kNormal, "1.0.0.13"}, {A::kRefuse, ""}, O::kNoUpdate, 1, Left::kStale},
      {"unsigned download", {A::kNormal, "1.0.0.13"}, {A::kNormal, ReadManagerV13()}, O::kRejected, 1,
       Left::kNothing},
      {"tampered download", {A::kNormal, "1.0.0.13"}, {A::kNormal, Tampered(signedV13)}, O::kRejected, 1,
       Left::kNothing},
      {"signed with a foreign key", {A::kNormal, "1.0.0.13"}, {A::kNormal, ReadFixture(kForeignSignedV13)},
       O::kRejected, 1, Left::kNothing},
      {"another company", {A::kNormal, "1.0.0.13"}, {A::kNormal, ReadFixture(kSignedOtherCompany)},
       O::kRejected, 1, Left::kNothing},
      {"signed but not newer inside", {A::kNormal, "1.0.0.13"}, {A::kNormal, ReadFixture(kSignedV12)},
       O::kRejected, 1, Left::kNothing},
  };
  // The host is restarted and the stale text rewritten for every case. One version request per
  // case shows each check asks for the version exactly once.
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServerConfig config;
    config.version = c.version;
    config.download = c.download;
    config.slowPauseMs = 150;
    ASSERT_TRUE(server_.Start(config));
    ASSERT_TRUE(WriteWholeFile(target_, kStale));
    EXPECT_EQ(RunUpdateCheck(Setup()), c.outcome);
    EXPECT_EQ(server_.versionRequests(), 1);
    EXPECT_EQ(server_.downloadRequests(), c.downloads);
    std::string left;
    bool exists = ReadWholeFile(target_, left);
    switch (c.left) {
      case Left::kStale:
        EXPECT_EQ(left, kStale);
        break;
      case Left::kNothing:
        EXPECT_FALSE(exists);
        break;
      case Left::kProgram:
        // Compared as a bool so a failure prints the byte count instead of two whole programs.
        EXPECT_TRUE(left == program) << "saved " << left.size() << " bytes";
        break;
    }
    // Deleting the target here keeps one case's result from reaching the next.
    server_.Stop();
    DeleteFileA(target_.c_str());
  }
}

// An endless body must stop at the buffer cap and leave no file, well within a minute.
TEST_F(UpdateCheckTest, AnEndlessBodyFailsAtTheCap) {
  UpdateServerConfig config;
  config.version = {ServedAnswer::kNormal, "1.0.0.13"};
  config.download = {ServedAnswer::kEndless, ""};
  ASSERT_TRUE(server_.Start(config));
  DWORD start = GetTickCount();
  EXPECT_EQ(RunUpdateCheck(Setup()), UpdateCheckOutcome::kNoUpdate);
  EXPECT_LT(GetTickCount() - start, 60000u);
  EXPECT_FALSE(FileExists(target_));
  // An endless version answer fails the same way.
  config.version = {ServedAnswer::kEndless, ""};
  // Changes the running host's answers without restarting it. The download count stays at 1
  // because an endless version answer never leads to a download.
  server_.SetConfig(config);
  EXPECT_EQ(RunUpdateCheck(Setup()), UpdateCheckOutcome::kNoUpdate);
  EXPECT_EQ(server_.downloadRequests(), 1);
}

TEST_F(UpdateCheckTest, SilentHostFailsWithinTheReceiveTimeOut) {
  // A silent host never answers, and a slow one pauses 2500 ms, longer than the one-second receive
  // time-out.
  for (ServedAnswer silentAt : {ServedAnswer::kSilent, ServedAnswer::kSlow}) {
    UpdateServerConfig config;
    config.version = {ServedAnswer::kNormal, "1.0.0.13"};
    config.download = {silentAt, ReadFixture(kSignedV13)};
    config.slowPauseMs = 2500;  // longer than the receive time-out
    ASSERT_TRUE(server_.Start(config));
    DWORD start = GetTickCount();
    EXPECT_EQ(RunUpdateCheck(Setup()), UpdateCheckOutcome::kNoUpdate);
    DWORD took = GetTickCount() - start;
    // At least 900 ms shows the check waited for the time-out. Under 2400 ms shows it did not wait
    // out the slow pause.
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 2400u);
    EXPECT_FALSE(FileExists(target_));
    server_.Stop();
  }
}

// Starting and stopping the host yields a port where nothing listens, so the connect is refused
// quickly.
TEST_F(UpdateCheckTest, NoHostAtThePortFailsAtOnce) {
  UpdateServerConfig config;
  ASSERT_TRUE(server_.Start(config));
  UpdateCheckSetup setup = Setup();
  server_.Stop();  // the port is free again, nobody listens
  DWORD start = GetTickCount();
  EXPECT_EQ(RunUpdateCheck(setup), UpdateCheckOutcome::kNoUpdate);
  EXPECT_LT(GetTickCount() - start, 3000u);
  // A .invalid name never resolves, so the lookup fails.
  setup.host = "no-such-host.invalid";
  EXPECT_EQ(RunUpdateCheck(setup), UpdateCheckOutcome::kNoUpdate);
}

// Passes the setup to the thread and brings the outcome back.
struct CheckRun {
  UpdateCheckSetup* setup;
  UpdateCheckOutcome outcome;
};

DWORD WINAPI RunCheckOnThread(void* parameter) {
  auto* run = static_cast<CheckRun*>(parameter);
  run->outcome = RunUpdateCheck(*run->setup);
  return 0;
}

TEST_F(UpdateCheckTest, TheCancelEventEndsAWaitingCheck) {
  UpdateServerConfig config;
  config.version = {ServedAnswer::kSilent, ""};
  ASSERT_TRUE(server_.Start(config));
  // A manual-reset event, initially unset, so the check sees it until it is closed.
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  UpdateCheckSetup setup = Setup(cancel);
  setup.timeouts = NetTimeouts();  // five seconds: the cancel must come first
  // The outcome starts as kReady, so kNoUpdate afterwards proves the thread wrote it.
  CheckRun run = {&setup, UpdateCheckOutcome::kReady};
  HANDLE thread = CreateThread(nullptr, 0, RunCheckOnThread, &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Gives the thread time to connect and start waiting on the silent host. The zero-time wait then
  // confirms it has not finished.
  Sleep(400);
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT)) << "waits for the silent host";
  DWORD start = GetTickCount();
  SetEvent(cancel);
  EXPECT_EQ(WaitForSingleObject(thread, 2000), DWORD(WAIT_OBJECT_0));
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_EQ(run.outcome, UpdateCheckOutcome::kNoUpdate);
  CloseHandle(thread);
  CloseHandle(cancel);
}

TEST(UpdateSignature, HoldsOnlyForTheSignedBytesUnderTheBuiltInKey) {
  std::string signedV13 = ReadFixture(kSignedV13);
  ASSERT_FALSE(signedV13.empty());
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  size_t programLength = 0;
  EXPECT_TRUE(VerifySignedUpdate(bytes(signedV13), signedV13.size(), programLength));
  // A 256-byte signature, matching the key's 256-byte modulus, lies between the program and the
  // trailer.
  EXPECT_EQ(programLength, signedV13.size() - 256 - kSignatureTrailerSize);
  std::string badSignature = signedV13;
  // Flips a bit inside the signature, ten bytes past the program.
  badSignature[programLength + 10] ^= 1;
  std::string foreign = ReadFixture(kForeignSignedV13);
  // The program alone, with no signature or trailer.
  std::string cut = signedV13.substr(0, programLength);
  for (const std::string* bad : {&badSignature, &foreign, &cut}) {
    size_t ignored = 0;
    EXPECT_FALSE(VerifySignedUpdate(bytes(*bad), bad->size(), ignored));
  }
  // A signature of the wrong length for the key is refused before CNG sees it.
  RsaPublicKey key = BuiltInUpdateKey();
  EXPECT_EQ(key.modulusLength, 256u);
  // 255 bytes, one short of the modulus length.
  EXPECT_FALSE(VerifySignature(key, bytes(signedV13), programLength, bytes(signedV13) + programLength, 255));
}

// The worker: one report per check, and Stop ends it promptly through its
// stop event even while a check waits on a silent host.
class UpdateCheckerTest : public UpdateCheckTest {
 protected:
  // Uses OwnV12 instead of the running program's identity, and the loopback host instead of the
  // stored source.
  UpdateCheckerOptions Options() {
    UpdateCheckerOptions options;
    options.useOwnIdentity = false;
    options.identity = OwnV12();
    options.targetPath = target_;
    options.useStoredSource = false;
    options.host = "127.0.0.1";
    options.port = server_.port();
    options.timeouts = ShortTimeouts();
    return options;
  }
  // Atomic because the report callback runs on the worker thread while the test reads the counts.
  struct Reports {
    std::atomic<int> ready{0};
    std::atomic<int> notReady{0};
    int total() const { return ready + notReady; }
  };
  // The target is captured by copy. Only a ready report with the target path, or a not-ready
  // report with an empty path, is counted; any other report counts nowhere and shows up as a
  // missing total.
  UpdateReport Collect(Reports& reports) {
    std::string target = target_;
    return [&reports, target](bool ready, const std::string& path) {
      if (ready && path == target) ++reports.ready;
      if (!ready && path.empty()) ++reports.notReady;
    };
  }
  // Polls every 20 ms until the total is reached or the time runs out, then checks once more.
  static bool WaitFor(const Reports& reports, int total, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
      if (reports.total() >= total) return true;
      Sleep(20);
    }
    return reports.total() >= total;
  }
};

TEST_F(UpdateCheckerTest, ReportsExactlyOncePerCheck) {
  UpdateServerConfig config;
  config.version = {ServedAnswer::kNormal, "1.0.0.13"};
  config.download = {ServedAnswer::kNormal, ReadFixture(kSignedV13)};
  ASSERT_TRUE(server_.Start(config));
  Reports reports;
  UpdateChecker checker;
  ASSERT_TRUE(checker.Start(Collect(reports), Options()));
  EXPECT_TRUE(checker.Start(Collect(reports), Options())) << "a running worker is kept";
  checker.RequestCheck();
  ASSERT_TRUE(WaitFor(reports, 1, 10000));
  EXPECT_EQ(reports.ready, 1);
  EXPECT_TRUE(FileExists(target_));
  // Now nothing newer: the second check reports "not ready" once.
  config.version.body = "1.0.0.12";
  server_.SetConfig(config);
  checker.RequestCheck();
  ASSERT_TRUE(WaitFor(reports, 2, 10000));
  // Leaves time for any extra report before counting.
  Sleep(300);
  EXPECT_EQ(reports.ready, 1);
  EXPECT_EQ(reports.notReady, 1);
  checker.Stop();
  EXPECT_FALSE(checker.running());
  // Two version requests, one per RequestCheck, show the second Start added no check.
  EXPECT_EQ(server_.versionRequests(), 2);
}

TEST_F(UpdateCheckerTest, StopEndsACheckThatWaitsOnASilentHost) {
  UpdateServerConfig config;
  config.version = {ServedAnswer::kSilent, ""};
  ASSERT_TRUE(server_.Start(config));
  Reports reports;
  UpdateChecker checker;
  UpdateCheckerOptions options = Options();
  options.timeouts = NetTimeouts();  // the stop must not wait for the time-out
  ASSERT_TRUE(checker.Start(Collect(reports), options));
  checker.RequestCheck();
  // Waits up to two seconds for the version request, so Stop arrives while the check is waiting on
  // the silent host.
  for (int i = 0; i < 100 && server_.versionRequests() == 0; ++i) Sleep(20);
  ASSERT_EQ(server_.versionRequests(), 1);
  DWORD start = GetTickCount();
  checker.Stop();
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_FALSE(checker.running());
  // Gives a late report time to arrive before checking there was none.
  Sleep(300);
  EXPECT_EQ(reports.total(), 0) << "a check ended by Stop reports nothing";
}

// Stop before any Start and repeated Stops must do no harm. No check is requested, so no cycle may
// report.
TEST(UpdateCheckerLifetime, StopWithoutStartAndRepeatedStops) {
  UpdateChecker checker;
  checker.Stop();
  checker.RequestCheck();  // no worker: nothing happens
  EXPECT_FALSE(checker.running());
  int reports = 0;
  UpdateCheckerOptions options;
  options.useStoredSource = false;
  options.host = "127.0.0.1";
  for (int cycle = 0; cycle < 5; ++cycle) {
    ASSERT_TRUE(checker.Start([&reports](bool, const std::string&) { ++reports; }, options));
    checker.Stop();
    checker.Stop();
  }
  EXPECT_EQ(reports, 0);
}

// Any program allowed to write the settings key can set these values, so
// what they hold is checked before it is used.
TEST(UpdateSource, StoredHostAndPortAreUsedOnlyWhenSound) {
  // Raw registry values: a type (0: missing) and the stored bytes.
  struct Value {
    DWORD type;
    const char* bytes;
    size_t size;
  };
  const std::string longHost(300, 'a');
  // Type 0 makes put only delete the value.
  const Value none = {0, "", 0};
  const Value local = {REG_SZ, "127.0.0.1", 10};
  // Port values are raw REG_DWORD bytes, low byte first.
  const Value port8080 = {REG_DWORD, "\x90\x1f\x00\x00", 4};
  const Value port81 = {REG_DWORD, "\x51\x00\x00\x00", 4};
  struct Case {
    const char* name;
    Value host, port;
    const char* expectedHost;
    uint16_t expectedPort;
  } cases[] = {
      {"both set", local, port8080, "127.0.0.1", 8080},
      {"neither set", none, none, kDefaultUpdateHost, kDefaultUpdatePort},
      {"host only", {REG_SZ, "updates.example.invalid", 24}, none, "updates.example.invalid", 80},
      {"host with a blank", {REG_SZ, "evil host", 10}, port81, kDefaultUpdateHost, 81},
      {"host as a number", {REG_DWORD, "\x01\x00\x00\x7f", 4}, port81, kDefaultUpdateHost, 81},
      {"host not terminated", {REG_SZ, "10.0.0.1", 8}, port81, "10.0.0.1", 81},
      {"host too long", {REG_SZ, longHost.c_str(), longHost.size() + 1}, port81, kDefaultUpdateHost, 81},
      {"port zero", local, {REG_DWORD, "\x00\x00\x00\x00", 4}, "127.0.0.1", 80},
      {"port too large", local, {REG_DWORD, "\x70\x11\x01\x00", 4}, "127.0.0.1", 80},
      {"port as text", local, {REG_SZ, "8080", 5}, "127.0.0.1", 80},
      {"port of two bytes", local, {REG_BINARY, "\x90\x1f", 2}, "127.0.0.1", 80},
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS | kSettingsKeyView, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // Deletes first, so a missing value is truly absent rather than left over from the previous
  // case.
  auto put = [key](const char* name, const Value& v) {
    RegDeleteValueA(key, name);
    if (v.type)
      RegSetValueExA(key, name, 0, v.type, reinterpret_cast<const BYTE*>(v.bytes), DWORD(v.size));
  };
  for (const Case& c : cases) {
    put(kUpdateHostValue, c.host);
    put(kUpdatePortValue, c.port);
    std::string host;
    uint16_t port = 0;
    ReadUpdateSource(host, port);
    EXPECT_EQ(host, c.expectedHost) << c.name;
    EXPECT_EQ(port, c.expectedPort) << c.name;
  }
  // Removes both values afterwards, so later runs start without them.
  RegDeleteValueA(key, kUpdateHostValue);
  RegDeleteValueA(key, kUpdatePortValue);
  RegCloseKey(key);
}

}  // namespace
}  // namespace zavtor

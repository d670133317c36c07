// A small HTTP server on the loopback address that stands in for the update
// host: it answers the version check and the download, and can answer badly
// on purpose (slowly, not at all, with garbage, an error page or an endless
// body). It never listens on any other address. Used by the update tests and
// by update_server.exe for trying the update by hand.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zavtor {

enum class ServedAnswer {
  kNormal,     // "HTTP/1.0 200 OK", Content-Length, the body
  kNoHeader,   // the body alone, no header and no blank line
  kSlow,       // kNormal in 64-byte pieces, `slowPauseMs` apart
  kSilent,     // reads the request and never answers; the connection stays open
  kGarbage,    // bytes without meaning and without a blank line
  kErrorPage,  // "HTTP/1.0 404 Not Found" with the body as the page
  kEndless,    // a 200 header, then body bytes until the client gives up
  kRefuse,     // closes the connection without a byte
};

struct ServedPath {
  ServedAnswer answer = ServedAnswer::kNormal;
  std::string body;
};

struct UpdateServerConfig {
  ServedPath version;   // KamroWeb/download/check_version.php?exe=zavtor_server.exe
  ServedPath download;  // KamroWeb/download/zavtor_server.exe
  DWORD slowPauseMs = 100;
  bool logRequests = false;  // print each request's path on standard output
};

class LoopbackUpdateServer {
 public:
  LoopbackUpdateServer() = default;
  ~LoopbackUpdateServer();
  LoopbackUpdateServer(const LoopbackUpdateServer&) = delete;
  LoopbackUpdateServer& operator=(const LoopbackUpdateServer&) = delete;

  // Listens on 127.0.0.1 at `port` (0: any free port). False when it cannot.
  bool Start(const UpdateServerConfig& config, uint16_t port = 0);
  void Stop();
  uint16_t port() const { return port_; }
  void SetConfig(const UpdateServerConfig& config);

  // Requests seen for each path since the start.
  int versionRequests() const { return versionRequests_; }
  int downloadRequests() const { return downloadRequests_; }
  int otherRequests() const { return otherRequests_; }

 private:
  static DWORD WINAPI AcceptMain(void* self);
  void Serve(SOCKET client);
  bool SendSome(SOCKET client, const char* data, size_t length);
  bool Pause(DWORD ms);

  SOCKET listener_ = INVALID_SOCKET;
  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  uint16_t port_ = 0;
  bool wsaStarted_ = false;
  std::mutex configLock_;
  UpdateServerConfig config_;
  std::atomic<int> versionRequests_{0};
  std::atomic<int> downloadRequests_{0};
  std::atomic<int> otherRequests_{0};
};

}  // namespace zavtor

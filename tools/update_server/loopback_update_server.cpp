/*
 * Runs a one-thread HTTP/1.0 server bound to 127.0.0.1. Start brings up Winsock, binds and
 * listens, then launches AcceptMain, which accepts clients one at a time, hands each to Serve,
 * then shuts it down and closes it. Serve reads the request path, copies the configuration under
 * its lock, counts the request and answers with the ServedAnswer chosen for that path. One
 * manual-reset stop event ends it all: socket waits and pauses poll it, so Stop can set it, join
 * the thread and then release the listener, the event and Winsock.
 */
#include "tools/update_server/loopback_update_server.h"

#include <cstdio>
#include <cstring>

#include "server/update/update_source.h"

namespace zavtor {

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kRequestWaitMs = 5000;

// Waits until `socket` can be read or written, or `stop` is set, or `ms`
// pass; true when it is ready.
bool WaitSocket(SOCKET socket, bool forWrite, HANDLE stop, DWORD ms) {
  DWORD waited = 0;
  for (;;) {
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval poll = {0, LONG(kPollMs * 1000)};
    int ready = forWrite ? select(0, nullptr, &set, nullptr, &poll)
                         : select(0, &set, nullptr, nullptr, &poll);
    // select returns 1 when ready and SOCKET_ERROR on failure, so only a positive count means
    // ready; timeouts keep looping in 50 ms steps, so a 5000 ms wait gives up after 100 polls.
    if (ready != 0) return ready > 0;
    waited += kPollMs;
    if (waited >= ms) return false;
  }
}

// The request line's path, without the leading "/".
std::string ReadRequestPath(SOCKET client, HANDLE stop) {
  std::string request;
  char chunk[512];
  // Stops at the blank line that ends the headers, at 8192 bytes, after 5 s of silence, or when
  // the peer closes; whatever arrived is still parsed.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
    if (!WaitSocket(client, false, stop, kRequestWaitMs)) break;
    int got = recv(client, chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    request.append(chunk, size_t(got));
  }
  if (request.compare(0, 5, "GET /") != 0) return std::string();
  size_t end = request.find(' ', 5);
  // "GET /abc HTTP/1.0" yields "abc"; a query string stays part of the path, and a request not
  // starting with "GET /" gives an empty path.
  return end == std::string::npos ? std::string() : request.substr(5, end - 5);
}

std::string Header(const char* status, size_t length, bool withLength) {
  char header[160];
  if (withLength)
    std::snprintf(header, sizeof(header), "HTTP/1.0 %s\r\nContent-Length: %zu\r\n\r\n", status, length);
  else
    std::snprintf(header, sizeof(header), "HTTP/1.0 %s\r\n\r\n", status);
  return header;
}

}  // namespace

LoopbackUpdateServer::~LoopbackUpdateServer() { Stop(); }

bool LoopbackUpdateServer::Start(const UpdateServerConfig& config, uint16_t port) {
  // A second Start while running keeps the current thread and does not apply the new
  // configuration.
  if (thread_) return true;
  versionRequests_ = downloadRequests_ = otherRequests_ = 0;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  wsaStarted_ = true;
  SetConfig(config);
  stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never another address
  address.sin_port = htons(port);
  int length = sizeof(address);
  // Any failed step goes through Stop, which releases whatever was created so far.
  if (!stopEvent_ || listener_ == INVALID_SOCKET ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Stop();
    return false;
  }
  // Reading back the bound address turns a requested port 0 into the port the system picked.
  port_ = ntohs(address.sin_port);
  thread_ = CreateThread(nullptr, 0, &AcceptMain, this, 0, nullptr);
  if (!thread_) {
    Stop();
    return false;
  }
  return true;
}

void LoopbackUpdateServer::Stop() {
  if (stopEvent_) SetEvent(stopEvent_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);  // every wait inside polls the stop event
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  listener_ = INVALID_SOCKET;
  if (stopEvent_) CloseHandle(stopEvent_);
  stopEvent_ = nullptr;
  // The flag pairs the one successful WSAStartup with one WSACleanup; a repeated Stop finds every
  // handle already cleared.
  if (wsaStarted_) WSACleanup();
  wsaStarted_ = false;
}

void LoopbackUpdateServer::SetConfig(const UpdateServerConfig& config) {
  std::lock_guard<std::mutex> hold(configLock_);
  config_ = config;
}

DWORD WINAPI LoopbackUpdateServer::AcceptMain(void* parameter) {
  auto* self = static_cast<LoopbackUpdateServer*>(parameter);
  for (;;) {
    // False here means either the stop event or a select error; only the stop ends the thread.
    if (!WaitSocket(self->listener_, false, self->stopEvent_, INFINITE)) {
      if (WaitForSingleObject(self->stopEvent_, 0) == WAIT_OBJECT_0) return 0;
      continue;
    }
    SOCKET client = accept(self->listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // Clients are served one after another, so a kSilent or kEndless answer holds back later
    // connections until it finishes.
    self->Serve(client);
    // Let the client read what was sent before the connection goes.
    shutdown(client, SD_SEND);
    closesocket(client);
  }
}

bool LoopbackUpdateServer::Pause(DWORD ms) {
  // True when the full time passed; false as soon as Stop has set the event.
  return WaitForSingleObject(stopEvent_, ms) != WAIT_OBJECT_0;
}

bool LoopbackUpdateServer::SendSome(SOCKET client, const char* data, size_t length) {
  while (length > 0) {
    if (!WaitSocket(client, true, stopEvent_, kRequestWaitMs)) return false;
    int sent = send(client, data, int(length), 0);
    if (sent <= 0) return false;
    data += sent;
    length -= size_t(sent);
  }
  return true;
}

void LoopbackUpdateServer::Serve(SOCKET client) {
  std::string path = ReadRequestPath(client, stopEvent_);
  // Copied under the lock so a SetConfig from another thread cannot change the answer partway
  // through.
  UpdateServerConfig config;
  {
    std::lock_guard<std::mutex> hold(configLock_);
    config = config_;
  }
  if (config.logRequests) {
    std::printf("request for /%s\n", path.c_str());
    std::fflush(stdout);
  }
  ServedPath served;
  if (path == kVersionCheckPath) {
    ++versionRequests_;
    served = config.version;
  } else if (path == kDownloadPath) {
    ++downloadRequests_;
    served = config.download;
  } else {
    ++otherRequests_;
    served.answer = ServedAnswer::kErrorPage;
    served.body = "<html>not here</html>";
  }
  const std::string& body = served.body;
  switch (served.answer) {
    case ServedAnswer::kNormal: {
      std::string whole = Header("200 OK", body.size(), true) + body;
      SendSome(client, whole.data(), whole.size());
      return;
    }
    case ServedAnswer::kNoHeader:
      SendSome(client, body.data(), body.size());
      return;
    case ServedAnswer::kSlow: {
      std::string whole = Header("200 OK", body.size(), true) + body;
      for (size_t at = 0; at < whole.size(); at += 64) {
        // The pause comes before each piece: a 200-byte reply goes out as 64, 64, 64 and 8 bytes
        // after four pauses.
        if (!Pause(config.slowPauseMs)) return;
        size_t piece = whole.size() - at < 64 ? whole.size() - at : 64;
        if (!SendSome(client, whole.data() + at, piece)) return;
      }
      return;
    }
    case ServedAnswer::kSilent:
      // Holds the connection open without a byte until the server stops or
      // the client leaves.
      while (Pause(kPollMs)) {
        char probe;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(client, &set);
        timeval none = {0, 0};
        // A readable socket whose one-byte read returns 0 or an error means the client closed or
        // failed; other bytes are read and dropped.
        if (select(0, &set, nullptr, nullptr, &none) > 0 && recv(client, &probe, 1, 0) <= 0) return;
      }
      return;
    case ServedAnswer::kGarbage: {
      std::string noise(3000, '\0');
      // The seed is fixed, so every garbage answer is the same 3000 bytes.
      uint32_t state = 12345;
      for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char('!' + (state >> 16) % 90);  // printable, never CR or LF
      }
      SendSome(client, noise.data(), noise.size());
      return;
    }
    case ServedAnswer::kErrorPage: {
      std::string whole = Header("404 Not Found", body.size(), true) + body;
      SendSome(client, whole.data(), whole.size());
      return;
    }
    case ServedAnswer::kEndless: {
      std::string header = Header("200 OK", 0, false);
      if (!SendSome(client, header.data(), header.size())) return;
      std::string block(64 * 1024, 'E');
      // Ends only when a send fails, times out after 5 s, or sees the stop event.
      while (SendSome(client, block.data(), block.size())) {
      }
      return;
    }
    case ServedAnswer::kRefuse:
      // Returning here sends nothing; AcceptMain then closes the connection.
      return;
  }
}

}  // namespace zavtor

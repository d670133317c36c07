#include "server/update/http_getter.h"

#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "server/update/http_response.h"

namespace zavtor {

namespace {

// Spare zero bytes behind the capacity, so the answer always ends in one.
constexpr size_t kSpareBytes = 10;

char* NewZeroedBuffer(size_t capacity) {
  return static_cast<char*>(std::calloc(capacity + kSpareBytes, 1));
}

// The first IPv4 address of `host`; a dotted address is taken as it is.
bool ResolveHost(const char* host, uint32_t& address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = found->ai_addr && found->ai_addrlen >= sizeof(sockaddr_in);
  if (ok) address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return ok;
}

// Closes a socket and its event on every path out of Get.
struct SocketGuard {
  SOCKET socket = INVALID_SOCKET;
  HANDLE event = nullptr;
  ~SocketGuard() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (event) WSACloseEvent(event);
  }
};

}  // namespace

HttpGetter::HttpGetter(HANDLE cancel, NetTimeouts timeouts) : cancel_(cancel), timeouts_(timeouts) {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  buffer_ = NewZeroedBuffer(kInitialResponseCapacity);
  if (buffer_) capacity_ = kInitialResponseCapacity;
}

HttpGetter::~HttpGetter() {
  std::free(buffer_);
  if (started_) WSACleanup();
}

HttpGetter::Wait HttpGetter::WaitForSocket(HANDLE socketEvent, DWORD ms) const {
  ULONGLONG now = GetTickCount64();
  if (now >= deadline_) return Wait::kTimedOut;
  if (deadline_ - now < ms) ms = DWORD(deadline_ - now);
  HANDLE events[2] = {socketEvent, cancel_};
  DWORD count = cancel_ ? 2 : 1;
  DWORD result = WaitForMultipleObjects(count, events, FALSE, ms);
  if (result == WAIT_OBJECT_0) return Wait::kReady;
  if (result == WAIT_OBJECT_0 + 1) return Wait::kCancelled;
  return Wait::kTimedOut;
}

bool HttpGetter::Connect(SOCKET socket, HANDLE socketEvent, uint32_t address, uint16_t port) {
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  // The socket is non-blocking (WSAEventSelect); the outcome arrives as
  // FD_CONNECT with its own error code.
  for (;;) {
    if (WaitForSocket(socketEvent, timeouts_.connectMs) != Wait::kReady) return false;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(socket, socketEvent, &events) != 0) return false;
    if (events.lNetworkEvents & FD_CONNECT) return events.iErrorCode[FD_CONNECT_BIT] == 0;
  }
}

bool HttpGetter::SendAll(SOCKET socket, HANDLE socketEvent, const char* data, size_t length) {
  size_t sent = 0;
  while (sent < length) {
    int result = send(socket, data + sent, int(length - sent), 0);
    if (result > 0) {
      sent += size_t(result);
      continue;
    }
    if (result == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (WaitForSocket(socketEvent, timeouts_.sendMs) != Wait::kReady) return false;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(socket, socketEvent, &events) != 0) return false;
    if (events.lNetworkEvents & FD_CLOSE) return false;
  }
  return true;
}

bool HttpGetter::Append(const char* chunk, size_t length, size_t total) {
  size_t needed = total + length;
  if (needed > capacity_) {
    size_t grown = GrownCapacity(needed);
    if (grown == 0) return false;  // over the cap: an endless answer
    char* bigger = NewZeroedBuffer(grown);
    if (!bigger) return false;
    std::memcpy(bigger, buffer_, total);
    std::free(buffer_);
    buffer_ = bigger;
    capacity_ = grown;
  }
  std::memcpy(buffer_ + total, chunk, length);
  return true;
}

size_t HttpGetter::ReceiveAll(SOCKET socket, HANDLE socketEvent) {
  std::memset(buffer_, 0, capacity_ + kSpareBytes);
  size_t total = 0;
  char chunk[kReceiveChunk];
  for (;;) {
    int result = recv(socket, chunk, sizeof(chunk), 0);
    if (result > 0) {
      if (!Append(chunk, size_t(result), total)) return 0;
      total += size_t(result);
      continue;
    }
    if (result == 0) return total;  // the host closed the connection: complete
    if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
    // Nothing to read yet. FD_READ or FD_CLOSE sets the event; recv above
    // re-arms FD_READ, so no arrival is missed between the two calls.
    if (WaitForSocket(socketEvent, timeouts_.receiveMs) != Wait::kReady) return 0;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(socket, socketEvent, &events) != 0) return 0;
  }
}

size_t HttpGetter::Get(const char* host, uint16_t port, const char* path) {
  if (!ready() || !host || !path) return 0;
  if (cancel_ && WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) return 0;
  deadline_ = GetTickCount64() + timeouts_.totalMs;
  char request[1024];
  if (!BuildGetRequest(path, request, sizeof(request))) return 0;
  // Name resolution is the system's and has its own time-outs; it cannot be
  // cancelled from here.
  uint32_t address = 0;
  if (!ResolveHost(host, address)) return 0;
  SocketGuard guard;
  guard.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  guard.event = WSACreateEvent();
  if (guard.socket == INVALID_SOCKET || guard.event == WSA_INVALID_EVENT) {
    if (guard.event == WSA_INVALID_EVENT) guard.event = nullptr;
    return 0;
  }
  if (WSAEventSelect(guard.socket, guard.event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
    return 0;
  if (!Connect(guard.socket, guard.event, address, port)) return 0;
  if (!SendAll(guard.socket, guard.event, request, std::strlen(request))) return 0;
  return ReceiveAll(guard.socket, guard.event);
}

}  // namespace zavtor

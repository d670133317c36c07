// The update check's HTTP/1.0 client over Windows Sockets. Every network step
// is bounded by a time-out and ends at once when the cancel event is set, so
// a silent or slow host can neither hold the update worker forever nor keep
// the Manager from closing. Answers longer than kMaxResponseBytes fail.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zavtor {

struct NetTimeouts {
  DWORD connectMs = 5000;
  DWORD sendMs = 5000;
  DWORD receiveMs = 5000;  // the longest silence between two pieces of the answer
  DWORD totalMs = 120000;  // the longest one whole request may take
};

class HttpGetter {
 public:
  // Starts Windows Sockets 2.2 and takes the first receive buffer. `cancel`
  // may be null; when set, any request in progress fails at once.
  explicit HttpGetter(HANDLE cancel, NetTimeouts timeouts = NetTimeouts());
  virtual ~HttpGetter();
  HttpGetter(const HttpGetter&) = delete;
  HttpGetter& operator=(const HttpGetter&) = delete;

  // False when the network library or the buffer could not be had.
  bool ready() const { return started_ && buffer_ != nullptr; }

  // Sends "GET /<path> HTTP/1.0" to `host` (a dotted IPv4 address or a name)
  // at `port` and receives the whole answer until the host closes the
  // connection. The answer's length; 0 on any failure.
  size_t Get(const char* host, uint16_t port, const char* path);

  // The last answer, followed by at least one zero byte.
  const char* data() const { return buffer_; }

 private:
  enum class Wait { kReady, kTimedOut, kCancelled };
  Wait WaitForSocket(HANDLE socketEvent, DWORD ms) const;
  bool Connect(SOCKET socket, HANDLE socketEvent, uint32_t address, uint16_t port);
  bool SendAll(SOCKET socket, HANDLE socketEvent, const char* data, size_t length);
  size_t ReceiveAll(SOCKET socket, HANDLE socketEvent);
  bool Append(const char* chunk, size_t length, size_t total);

  HANDLE cancel_;
  NetTimeouts timeouts_;
  bool started_ = false;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;  // usable bytes; the buffer holds kSpareBytes more
  ULONGLONG deadline_ = 0;
};

}  // namespace zavtor

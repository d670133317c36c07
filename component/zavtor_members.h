// What the members of a Zavtor object do, apart from COM: the object's state
// (name, move method, target, last control result) and the rules that turn
// it into ClientLink calls. The COM class converts BSTRs and HRESULTs around
// it. No windows.h here, so the rules are tested natively over a stand-in
// link.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "component/client_link.h"

namespace zavtor {

// Names and commands reach the library as ANSI texts of at most this many
// bytes with their terminator.
constexpr size_t kAnsiTextSize = 1024;
constexpr int32_t kComponentVersion = 1009;
// GetStatus fills this many bytes.
constexpr size_t kStatusBufferSize = 1024;

class ZavtorMembers {
 public:
  using LinkFactory = ClientLink* (*)();
  explicit ZavtorMembers(LinkFactory factory) : factory_(factory) {}
  ~ZavtorMembers();
  ZavtorMembers(const ZavtorMembers&) = delete;
  ZavtorMembers& operator=(const ZavtorMembers&) = delete;

  // Opens the connection under `appName` (null or empty: refused). True at
  // once when it is open already. A connection that could not be opened is
  // let go, so a later call tries again.
  bool Initialize(const char* appName);
  bool IsOpen() const { return link_ != nullptr; }
  // The name may change only while no connection is open.
  bool CanRename() const { return link_ == nullptr; }

  // Absolute for any non-zero move method; false when not open.
  bool Move(float x, float y);
  bool MoveWith(int16_t method, float x, float y);
  // Both values untouched on false.
  bool Position(float& x, float& y);
  // Runs `command` and keeps its result (0 when not answered); false when
  // not open, and the result is then left alone.
  bool Control(const char* command);
  int32_t controlResult() const { return controlResult_; }
  bool Status(std::string& text);

  // The target of the next Move.
  float x = 0;
  float y = 0;
  int16_t moveMethod = 0;

 private:
  LinkFactory factory_;
  ClientLink* link_ = nullptr;
  int32_t controlResult_ = 0;
};

}  // namespace zavtor

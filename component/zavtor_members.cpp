#include "component/zavtor_members.h"

namespace zavtor {

ZavtorMembers::~ZavtorMembers() {
  if (link_) link_->Destroy();
}

bool ZavtorMembers::Initialize(const char* appName) {
  if (link_) return true;
  if (!appName || !*appName) return false;
  ClientLink* link = factory_();
  if (!link) return false;
  // The Manager pop-up flag is set: a client that gets no device should
  // bring the Manager forward so the user can give it one.
  if (!link->Open(appName, nullptr, nullptr, true)) {
    link->Destroy();
    return false;
  }
  link_ = link;
  return true;
}

bool ZavtorMembers::Move(float targetX, float targetY) {
  return MoveWith(moveMethod, targetX, targetY);
}

bool ZavtorMembers::MoveWith(int16_t method, float targetX, float targetY) {
  if (!link_) return false;
  // Whether the worker carried it out is not the caller's concern here.
  if (method != 0) link_->MoveAbsolute(targetX, targetY);
  else link_->MoveRelative(targetX, targetY);
  return true;
}

bool ZavtorMembers::Position(float& outX, float& outY) {
  float newX = 0, newY = 0;
  if (!link_ || !link_->GetPosition(&newX, &newY)) return false;
  outX = newX;
  outY = newY;
  return true;
}

bool ZavtorMembers::Control(const char* command) {
  if (!link_) return false;
  controlResult_ = command ? link_->Control(command) : 0;
  return true;
}

bool ZavtorMembers::Status(std::string& text) {
  char status[kStatusBufferSize];
  if (!link_ || !link_->GetStatus(status)) return false;
  status[sizeof status - 1] = 0;
  text = status;
  return true;
}

}  // namespace zavtor

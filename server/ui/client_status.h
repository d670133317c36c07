// What the client list's "Status" column says about a program. No windows.h.
#pragma once
#include <string>

#include "server/connections/client_record.h"

namespace zavtor {

// The text a client row is added with: running or not, with or without the
// device number it asks for.
std::string ClientStatusText(const ClientRecord& record);

// "Current Device : Plug_%d" once a running program has been handed its
// mount, and "Current Device Plug_%d" when the mount it waited for arrives.
std::string HandedOverStatusText(int32_t number);
std::string ArrivedStatusText(int32_t number);

}  // namespace zavtor

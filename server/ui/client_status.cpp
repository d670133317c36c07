/*
 * Builds the Status texts from a record's running state and device number, using DeviceName for
 * each mount.
 */
#include "server/ui/client_status.h"

#include "server/device/device_names.h"

namespace zavtor {

std::string ClientStatusText(const ClientRecord& record) {
  const bool hasDevice = record.deviceNumber >= 0;
  if (ClientRunning(record))
    return hasDevice ? "Device " + DeviceName(record.deviceNumber) + " lost" : "Use No Device";
  return hasDevice ? "Not Running, Use Device " + DeviceName(record.deviceNumber) + " When Run"
                   : "Not Running, Use No Device When Run";
}

std::string HandedOverStatusText(int32_t number) {
  return "Current Device : " + DeviceName(number);
}

std::string ArrivedStatusText(int32_t number) { return "Current Device " + DeviceName(number); }

}  // namespace zavtor

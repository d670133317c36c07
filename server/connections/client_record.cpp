/*
 * Copies at most kClientNameSize - 1 bytes of the name into a zeroed record; a null name leaves it
 * empty.
 */
#include "server/connections/client_record.h"

#include <cstring>

namespace zavtor {

ClientRecord MakeClientRecord(const char* programName, int32_t deviceNumber) {
  ClientRecord record = {};
  if (programName)
    std::memcpy(record.programName, programName, strnlen(programName, kClientNameSize - 1));
  record.deviceNumber = deviceNumber;
  return record;
}

}  // namespace zavtor

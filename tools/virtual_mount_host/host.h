// The virtual mount host: the plugged mounts, the published list that lets
// the Manager find them, and the control pipe that takes commands.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "server/device/virtual_mount_list.h"
#include "tools/virtual_mount_host/host_commands.h"
#include "tools/virtual_mount_host/mount_server.h"

namespace zavtor {

class VirtualMountHost {
 public:
  VirtualMountHost() = default;
  ~VirtualMountHost();
  VirtualMountHost(const VirtualMountHost&) = delete;
  VirtualMountHost& operator=(const VirtualMountHost&) = delete;

  // Claims the control pipe and the list; false when another host runs.
  bool Start();
  // Answers control commands until "quit" or until `quit` is signalled.
  void Run(HANDLE quit);
  // Carries out one command line; `quit` is set by the quit command.
  std::string Execute(const std::string& line, bool& quit);
  // The hello answer time of every mount, also of those plugged later.
  void SetAnswerMs(uint32_t answerMs);

 private:
  void ServeControlClient(HANDLE quit, bool& quitAsked);
  std::string Plug(const HostCommand& command);
  std::string Unplug(int mount);
  std::string SetFault(int mount, const VirtualMountFaults& faults);
  std::string Log(int mount, uint32_t first) const;
  std::string List() const;
  void Publish();
  void UnplugAll();

  std::unique_ptr<MountServer> mounts_[kVirtualMountMaxEntries];
  VirtualMountListWriter list_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HANDLE ioEvent_ = nullptr;
  uint32_t answerMs_ = kDefaultAnswerMs;
};

}  // namespace zavtor

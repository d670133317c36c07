// A window of the Manager's class on a thread of this test, standing in for
// the Manager's side of client connections: it answers registrations (kind
// 5) and device list requests (kind 6), hands devices over (kind 4), and
// announces itself to every client window (kind 2). It records what the
// clients sent so tests can look at it. Devices are real device worker
// windows or none.
#pragma once
#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/frame_window.h"

namespace zavtor::testing {

struct Registration {
  int32_t device;
  std::string processId;
  std::string threadId;
  std::string appName;
  HWND client;
};

struct StandInDevice {
  int32_t number;
  std::string name;
  HWND worker;  // null: listed without a live worker
};

class StandInManager {
 public:
  StandInManager() = default;
  ~StandInManager() { Stop(); }
  StandInManager(const StandInManager&) = delete;
  StandInManager& operator=(const StandInManager&) = delete;

  bool Start();
  void Stop();
  HWND window() const { return window_; }

  void AddDevice(const StandInDevice& device);
  void Remember(const std::string& appName, int32_t device);  // what -2 gives
  void Refuse(const std::string& appName);
  std::vector<Registration> Registrations();
  int ListRequests();
  // Sends kind 2 to every client window, as a Manager does at start-up.
  void AnnounceToClients();
  // Sends a kind-4 frame to `client`.
  LRESULT HandOver(HWND client, int32_t number, const char* name, HWND worker);

 private:
  static DWORD WINAPI Thread(void* self);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnFrame(HWND sender, const COPYDATASTRUCT* data);
  LRESULT OnRegister(HWND sender, const COPYDATASTRUCT* data);
  void AnswerList(HWND sender);

  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
  FrameParty frames_;
  std::mutex lock_;
  std::vector<StandInDevice> devices_;
  std::map<std::string, int32_t> remembered_;
  std::set<std::string> refused_;
  std::vector<Registration> registrations_;
  int listRequests_ = 0;
};

}  // namespace zavtor::testing

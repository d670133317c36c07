// The client library's link to the Manager: one ClientLink per COM object.
// It finds or starts the Manager, runs the hidden client window on a
// messaging thread of its own, registers the application by name and then
// carries moves, control texts, position and status reads, device list
// requests and device choices. Its virtual operations are an interface that
// other binaries may call through, so their order below is fixed and new
// operations may only be added at the end. No windows.h here.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define ZAVTOR_STDCALL __stdcall
#else
#define ZAVTOR_STDCALL
#endif

namespace zavtor {

// Called on the messaging thread with each device hand-over (present: the
// device has a worker now), and on the caller's thread with (device number,
// "", 0, cookie) when an operation finds that the Manager's window is gone.
using DeviceNotification = void(ZAVTOR_STDCALL*)(int32_t deviceNumber, const char* deviceName,
                                                 int32_t present, void* cookie);

constexpr int32_t kNoDevice = -1;
constexpr unsigned kDeviceNameBufferSize = 16;

class ClientLink {
 public:
  // Closes the connection (unregistering the application) and frees the list.
  virtual ~ClientLink() {}
  // Connects under `appName`. False when the Manager could neither be found
  // nor started, the name is null, or the Manager refused the registration
  // (another running instance of the same name). A link that failed stays
  // closed; make a new one to try again.
  virtual bool Open(const char* appName, DeviceNotification callback, void* cookie,
                    bool popUp) = 0;
  // Asks the Manager for its devices and caches them; their number, 0 when
  // the Manager did not answer within 5 s.
  virtual int GetDeviceList() = 0;
  virtual bool ResetEnumeration() = 0;
  // The next cached device's number and its name (16 bytes); -1 and an
  // empty name past the end.
  virtual int32_t NextDevice(char* name) = 0;
  // Chooses device `deviceNumber` (-1: none). True when -1, or when the
  // Manager handed a worker over within 5 s.
  virtual bool UseDevice(int32_t deviceNumber) = 0;
  // True once the move was sent to the worker, whatever it answered.
  virtual bool MoveAbsolute(float x, float y) = 0;
  virtual bool MoveRelative(float x, float y) = 0;
  // The worker's result for a control text of at most 1023 characters; 0
  // when it was not sent or not answered.
  virtual int Control(const char* command) = 0;
  // Pan and tilt from the worker's status text; both untouched on false.
  virtual bool GetPosition(float* x, float* y) = 0;
  // The status text followed by "&devid=N" into 1024 bytes.
  virtual bool GetStatus(char* text) = 0;
  virtual void SetPopUp(bool popUp) = 0;
  virtual void ShowManager(bool show) = 0;
  virtual bool IsManagerVisible() = 0;
  // Deletes this object.
  virtual void Destroy() = 0;
};

// A new, closed link; null when out of memory.
ClientLink* CreateClientLink();

// Finds the Manager's window or starts the Manager from the "path" value of
// the settings key with the client-launch token, waiting up to 10 s for it
// to be ready.
bool FindOrStartServer();

// The "path" value as a client reads it: read access only, in the registry
// view that every program of the system shares. False when it is missing or
// not a usable path (260 bytes with the terminator).
bool ReadServerPath(char path[260]);

}  // namespace zavtor

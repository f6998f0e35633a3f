#pragma once
// The few system calls the USB cable needs, behind one small interface so
// that the order of enumeration, opens and preparation can be checked
// against a fake. The real one is SetupApiCableSystem.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/cable/cable_channels.h"

namespace zorbly::win32 {

// The device-interface class the cable's driver registers.
inline constexpr GUID kCableInterfaceClass = {
    0x28B0D529, 0xC559, 0x4697, {0xBC, 0x5E, 0x7E, 0x18, 0xA0, 0xDC, 0x62, 0x9B}};

// The driver's pipe preparation request: device type 0x22, function 2,
// buffered, any access.
inline constexpr std::uint32_t kPreparePipeControlCode = 0x220008;

class UsbCableSystem {
 public:
  using Handle = std::uintptr_t;

  virtual ~UsbCableSystem() = default;
  // The device path of the present interface number `member` of the class,
  // or nullopt when there is none.
  virtual std::optional<std::string> FindDevicePath(const GUID& interfaceClass,
                                                    unsigned member) = 0;
  // Opens the device or one of its pipes for reading and writing.
  virtual std::optional<Handle> Open(const std::string& path) = 0;
  // Sends the pipe preparation request.
  virtual bool Prepare(Handle handle) = 0;
  // Exact transfers: all the bytes within the time limit, or a failure.
  virtual cable::CableStatus Write(Handle handle, std::span<const std::uint8_t> bytes,
                                   std::uint32_t timeoutMs) = 0;
  virtual cable::CableStatus Read(Handle handle, std::span<std::uint8_t> bytes,
                                  std::uint32_t timeoutMs) = 0;
  virtual void Close(Handle handle) = 0;
  // True once (and then cleared) after a transfer whose request the driver
  // did not give back even after it was cancelled: the handles are then
  // useless and are closed.
  virtual bool TakeStuckRequest() { return false; }
};

// The real one: SetupAPI enumeration, the driver's device object and pipes
// opened for overlapped I/O so that every transfer can be given up on time.
std::unique_ptr<UsbCableSystem> CreateSetupApiCableSystem();

// The name of pipe `pipe` of interface `interfaceNumber` under a device path.
std::string CablePipeName(const std::string& devicePath, int interfaceNumber, int pipe);

// What a system error code on a pipe transfer means for the download.
cable::CableStatus CableStatusFromError(std::uint32_t error);

}  // namespace zorbly::win32

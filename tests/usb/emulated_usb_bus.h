#pragma once
// A USB bus emulated with umockdev, for testing the libusb backend through
// the real library: each device has its sysfs entry and descriptors, and a
// handler in this process answers the usbdevfs requests on its node. The
// cable's endpoints lead to a UsbPeer, such as a virtual console. Programs
// this process starts see the bus too, as they inherit UMOCKDEV_DIR and the
// preload library (the suite runs under libumockdev-preload).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/usb_cable_choice.h"
#include "usb/cable_layout.h"

namespace zorbly::testing {

// What lies behind the device's bulk endpoints. Called with the bus's lock held.
class UsbPeer {
 public:
  virtual ~UsbPeer() = default;
  // A bulk OUT transfer arrived on endpoint `pipe` (its place in descriptor order).
  virtual void Out(int pipe, std::span<const std::uint8_t> bytes) = 0;
  // Bytes ready to go out on IN pipe `pipe`, at most into.size(); 0 when none are.
  virtual std::size_t In(int pipe, std::span<std::uint8_t> into) = 0;
};

struct EmulatedDevice {
  cable::UsbIds ids{0x1209, 0x5a0b};
  std::uint8_t address = 2;  // on bus 1
  // Interface 0's endpoints in descriptor order: the cable's unless changed.
  std::vector<usb::EndpointDescriptor> endpoints{{0x01, 0x02, 64}, {0x82, 0x02, 64}, {0x03, 0x02, 64}};
  std::string product = "GBA boot cable (emulated)";
  bool denied = false;        // the node's mode is 000: only a process that overrides permissions opens it
  std::string kernelDriver;   // a driver bound to interface 0, until detached
};

// What a device saw, for the tests to check.
struct DeviceLog {
  std::vector<std::uint8_t> haltsCleared;  // endpoint addresses, in order
  std::vector<std::pair<int, std::size_t>> outTransfers;  // pipe and length of each bulk OUT transfer
  int claims = 0;
  int releases = 0;
  bool claimed = false;
  std::string driverNow;  // the driver bound now
  int reattached = 0;     // times the driver was given its interface back
};

class EmulatedUsbBus {
 public:
  EmulatedUsbBus();
  ~EmulatedUsbBus();
  EmulatedUsbBus(const EmulatedUsbBus&) = delete;
  EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

  // Plugs a device in; returns its index.
  int Add(const EmulatedDevice& setup, UsbPeer* peer = nullptr);
  // The device goes away now, or once its data pipe (pipe 2) has taken
  // `afterOutBytes` bytes: transfers in flight end as on a real unplug, and
  // every later request finds no device.
  void Unplug(int device, std::optional<std::uint64_t> afterOutBytes = std::nullopt);
  // Once the data pipe has taken `afterOutBytes` bytes, the device takes no
  // more: later data transfers wait until they are cancelled.
  void HoldData(int device, std::uint64_t afterOutBytes);
  DeviceLog Log(int device);

  // Held by the handler while it answers: a test looks at peers under it.
  std::mutex& mutex() { return mutex_; }
  std::string rootDir() const { return rootDir_; }

 private:
  struct Device;
  struct Client;
  static int HandleIoctl(void* handler, void* client, void* self);
  bool Handle(Device& device, void* client);
  void Wake(Device& device);
  void Gone(Device& device);

  void* testbed_ = nullptr;
  std::string rootDir_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace zorbly::testing

#include "emulated_usb_bus.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace zorbly::testing {
namespace {

// XOFF and XON written to a pty's master stop and restart output on its
// slave: a client polling the node for POLLOUT then sleeps until there is
// something to reap, as on a real usbfs node.
constexpr char kStop = 0x13;
constexpr char kStart = 0x11;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Device and configuration descriptors, as sysfs shows them.
std::vector<std::uint8_t> Descriptors(const EmulatedDevice& setup) {
  std::vector<std::uint8_t> bytes{18, USB_DT_DEVICE, 0x00, 0x02, 0xFF, 0x00, 0x00, 64};
  Put16(bytes, setup.ids.vendor);
  Put16(bytes, setup.ids.product);
  bytes.insert(bytes.end(), {0x00, 0x01, 1, 2, 0, 1});
  const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * setup.endpoints.size());
  bytes.insert(bytes.end(), {9, USB_DT_CONFIG});
  Put16(bytes, total);
  bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});
  bytes.insert(bytes.end(), {9, USB_DT_INTERFACE, 0, 0, static_cast<std::uint8_t>(setup.endpoints.size()), 0xFF, 0, 0, 0});
  for (const usb::EndpointDescriptor& endpoint : setup.endpoints) {
    bytes.insert(bytes.end(), {7, USB_DT_ENDPOINT, endpoint.address, endpoint.attributes});
    Put16(bytes, endpoint.maxPacketSize);
    bytes.push_back(0);
  }
  return bytes;
}

std::string SysfsEntry(const std::string& path, int bus, int address, const std::string& ids,
                       const std::string& product, const std::vector<std::uint8_t>& descriptors, int speed) {
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus, address);
  char text[2048];
  std::snprintf(text, sizeof text,
                "P: %s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVNAME=/dev/%s\nE: DEVTYPE=usb_device\nE: BUSNUM=%03d\n"
                "E: DEVNUM=%03d\nE: PRODUCT=%s\nA: busnum=%d\\n\nA: devnum=%d\\n\nA: bConfigurationValue=1\\n\n"
                "A: speed=%d\\n\nA: dev=189:%d\\n\n",
                path.c_str(), node, node, bus, address, product.c_str(), bus, address, speed, address - 1);
  return std::string(text) + "A: idVendor=" + ids.substr(0, 4) + "\\n\nA: idProduct=" + ids.substr(5) +
         "\\n\nH: descriptors=" + Hex(descriptors) + "\n";
}

std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), USB_DT_STRING};
  for (char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  return bytes;
}

}  // namespace

struct EmulatedUsbBus::Device {
  struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;  // null for an empty transfer
    void* client = nullptr;
    int pipe = 0;
    void Release() {
      if (buffer) g_object_unref(buffer);
      g_object_unref(urb);
    }
  };

  EmulatedUsbBus* bus = nullptr;
  EmulatedDevice setup;
  UsbPeer* peer = nullptr;
  std::string node;
  UMockdevIoctlBase* handler = nullptr;
  int master = -1;
  int slave = -1;
  DeviceLog log;
  UMockdevIoctlClient* owner = nullptr;
  bool gone = false;
  std::optional<std::uint64_t> unplugAfter;
  std::uint64_t dataBytes = 0;
  std::deque<Urb> waitingIn;
  std::optional<std::uint64_t> holdAfter;
  std::deque<Urb> heldOut;                 // data the device does not take
  std::map<void*, std::deque<Urb>> done;  // per client, to reap

  usbdevfs_urb& Of(const Urb& urb) { return *reinterpret_cast<usbdevfs_urb*>(urb.urb->data); }
  void Finish(Urb urb, int status, int length) {
    Of(urb).status = status;
    Of(urb).actual_length = length;
    done[urb.client].push_back(urb);
  }
  int PipeOf(std::uint8_t endpoint) const {
    for (std::size_t i = 0; i < setup.endpoints.size(); ++i)
      if (setup.endpoints[i].address == endpoint) return static_cast<int>(i);
    return -1;
  }
  bool HeldByOther(void* client) const {
    return owner && owner != client && umockdev_ioctl_client_get_connected(owner);
  }
  // Waiting IN transfers take what the peer has, in order. The device sends
  // packets as full as it can: a transfer with less room than a packet
  // overflows, and what did not fit is lost, as on the wire.
  void FillIn() {
    while (!waitingIn.empty() && peer) {
      Urb& urb = waitingIn.front();
      const std::size_t room = static_cast<std::size_t>(Of(urb).buffer_length);
      const std::size_t packet = setup.endpoints[static_cast<std::size_t>(urb.pipe)].maxPacketSize;
      std::vector<std::uint8_t> sent((room + packet - 1) / packet * packet);
      const std::size_t got = peer->In(urb.pipe, sent);
      if (got == 0) return;
      std::copy_n(sent.begin(), std::min(got, room), urb.buffer->data);
      Finish(urb, got > room ? -EOVERFLOW : 0, static_cast<int>(std::min(got, room)));
      waitingIn.pop_front();
    }
  }
};

EmulatedUsbBus::EmulatedUsbBus() {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  testbed_ = testbed;
  if (!umockdev_in_mock_environment())
    throw std::runtime_error("the USB test bed needs libumockdev-preload (LD_PRELOAD), as ctest sets it");
  gchar* root = umockdev_testbed_get_root_dir(testbed);
  rootDir_ = root;
  g_free(root);
  // A root hub makes the bus look like a real one.
  const std::vector<std::uint8_t> hub{18, 1, 0, 2, 9, 0, 1, 64, 0x6b, 0x1d, 2, 0, 8, 6, 3, 2, 1, 1,
                                      9, 2, 25, 0, 1, 1, 0, 0xe0, 0, 9, 4, 0, 0, 1, 9, 0, 0, 0,
                                      7, 5, 0x81, 3, 4, 0, 12};
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed, SysfsEntry("/devices/usb1", 1, 1, "1d6b:0002", "1d6b/2/608", hub, 480).c_str(),
                                        &error)) {
    throw std::runtime_error(error->message);
  }
}

EmulatedUsbBus::~EmulatedUsbBus() {
  auto* testbed = static_cast<UMockdevTestbed*>(testbed_);
  for (auto& device : devices_) {
    umockdev_testbed_detach_ioctl(testbed, device->node.c_str(), nullptr);
    g_object_unref(device->handler);
    if (device->owner) g_object_unref(device->owner);
    for (auto& [client, urbs] : device->done) {
      for (Device::Urb& urb : urbs) urb.Release();
    }
    for (Device::Urb& urb : device->waitingIn) urb.Release();
    for (Device::Urb& urb : device->heldOut) urb.Release();
    ::close(device->slave);
    ::close(device->master);
  }
  g_object_unref(testbed);
}

int EmulatedUsbBus::HandleIoctl(void* handler, void* client, void* self) {
  (void)handler;
  auto* device = static_cast<Device*>(self);
  std::lock_guard<std::mutex> lock(device->bus->mutex_);
  const bool handled = device->bus->Handle(*device, client);
  device->bus->Wake(*device);
  return handled;
}

int EmulatedUsbBus::Add(const EmulatedDevice& setup, UsbPeer* peer) {
  auto* testbed = static_cast<UMockdevTestbed*>(testbed_);
  auto device = std::make_unique<Device>();
  device->bus = this;
  device->setup = setup;
  device->peer = peer;
  device->log.driverNow = setup.kernelDriver;
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", setup.address);
  device->node = node;
  device->handler = umockdev_ioctl_base_new();
  g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(&EmulatedUsbBus::HandleIoctl), device.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed, node, device->handler, &error)) throw std::runtime_error(error->message);
  const std::string ids = cable::FormatUsbIds(setup.ids);
  char product[32];
  std::snprintf(product, sizeof product, "%x/%x/100", setup.ids.vendor, setup.ids.product);
  const std::string entry = SysfsEntry("/devices/usb1/1-" + std::to_string(setup.address - 1), 1, setup.address, ids,
                                       product, Descriptors(setup), 12);
  if (!umockdev_testbed_add_from_string(testbed, entry.c_str(), &error)) throw std::runtime_error(error->message);

  // The node becomes a pty slave, so that waiting for it is sleeping.
  device->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device->master < 0 || ::grantpt(device->master) != 0 || ::unlockpt(device->master) != 0)
    throw std::runtime_error("no pty for the emulated device");
  const std::string slavePath = ::ptsname(device->master);
  device->slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  ::tcgetattr(device->slave, &settings);
  ::cfmakeraw(&settings);
  settings.c_iflag |= IXON;
  ::tcsetattr(device->slave, TCSANOW, &settings);
  if (setup.denied) ::chmod(slavePath.c_str(), 0);
  const std::string path = rootDir_ + node;
  ::unlink(path.c_str());
  if (::symlink(slavePath.c_str(), path.c_str()) != 0) throw std::runtime_error("can't link the emulated node");
  Wake(*device);
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size() - 1);
}

void EmulatedUsbBus::Wake(Device& device) {
  bool ready = device.gone;
  for (const auto& [client, urbs] : device.done) ready = ready || !urbs.empty();
  (void)!::write(device.master, ready ? &kStart : &kStop, 1);
}

void EmulatedUsbBus::Gone(Device& device) {
  device.gone = true;
  for (std::deque<Device::Urb>* urbs : {&device.waitingIn, &device.heldOut}) {
    for (Device::Urb& urb : *urbs) device.Finish(urb, -ESHUTDOWN, 0);
    urbs->clear();
  }
  if (device.owner) {
    g_object_unref(device.owner);
    device.owner = nullptr;
  }
  device.log.claimed = false;
}

void EmulatedUsbBus::Unplug(int index, std::optional<std::uint64_t> afterOutBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Device& device = *devices_.at(static_cast<std::size_t>(index));
  if (afterOutBytes) {
    device.unplugAfter = *afterOutBytes;
    return;
  }
  Gone(device);
  Wake(device);
}

void EmulatedUsbBus::HoldData(int index, std::uint64_t afterOutBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.at(static_cast<std::size_t>(index))->holdAfter = afterOutBytes;
}

DeviceLog EmulatedUsbBus::Log(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.at(static_cast<std::size_t>(index))->log;
}

bool EmulatedUsbBus::Handle(Device& device, void* rawClient) {
  auto* client = static_cast<UMockdevIoctlClient*>(rawClient);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  auto answer = [&](long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
  };
  auto resolve = [&](std::size_t size) { return umockdev_ioctl_data_resolve(arg, 0, size, nullptr); };
  DeviceLog& log = device.log;

  if (request == USBDEVFS_GET_CAPABILITIES) {
    g_autoptr(UMockdevIoctlData) caps = resolve(sizeof(std::uint32_t));
    *reinterpret_cast<std::uint32_t*>(caps->data) =
        USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER;
    return answer(0, 0);
  }
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    std::deque<Device::Urb>& mine = device.done[client];
    if (mine.empty()) return answer(-1, device.gone ? ENODEV : EAGAIN);
    Device::Urb urb = mine.front();
    mine.pop_front();
    g_autoptr(UMockdevIoctlData) pointer = resolve(sizeof(void*));
    umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
    urb.Release();
    return answer(0, 0);
  }
  if (device.gone) return answer(-1, ENODEV);

  switch (request) {
    case USBDEVFS_GETDRIVER: {
      if (log.driverNow.empty()) return answer(-1, ENODATA);
      g_autoptr(UMockdevIoctlData) data = resolve(sizeof(usbdevfs_getdriver));
      auto* driver = reinterpret_cast<usbdevfs_getdriver*>(data->data);
      std::snprintf(driver->driver, sizeof driver->driver, "%s", log.driverNow.c_str());
      return answer(0, 0);
    }
    case USBDEVFS_IOCTL: {
      g_autoptr(UMockdevIoctlData) data = resolve(sizeof(usbdevfs_ioctl));
      const auto* command = reinterpret_cast<usbdevfs_ioctl*>(data->data);
      if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (log.driverNow.empty()) return answer(-1, ENODATA);
        log.driverNow.clear();
      } else if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        if (log.driverNow.empty() && !device.setup.kernelDriver.empty() && !device.owner) {
          log.driverNow = device.setup.kernelDriver;
          ++log.reattached;
        }
      }
      return answer(0, 0);
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_CLAIMINTERFACE: {
      if (request == USBDEVFS_DISCONNECT_CLAIM) {
        g_autoptr(UMockdevIoctlData) data = resolve(sizeof(usbdevfs_disconnect_claim));
        const auto* claim = reinterpret_cast<usbdevfs_disconnect_claim*>(data->data);
        const bool except = claim->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER;
        if (!log.driverNow.empty() && (!except || log.driverNow != claim->driver)) log.driverNow.clear();
      }
      if (!log.driverNow.empty() || device.HeldByOther(client)) return answer(-1, EBUSY);
      if (device.owner != client) {
        if (device.owner) g_object_unref(device.owner);
        device.owner = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
      }
      ++log.claims;
      log.claimed = true;
      return answer(0, 0);
    }
    case USBDEVFS_RELEASEINTERFACE:
      if (device.owner != client) return answer(-1, EINVAL);
      g_object_unref(device.owner);
      device.owner = nullptr;
      ++log.releases;
      log.claimed = false;
      return answer(0, 0);
    case USBDEVFS_CLEAR_HALT: {
      g_autoptr(UMockdevIoctlData) data = resolve(sizeof(unsigned int));
      log.haltsCleared.push_back(static_cast<std::uint8_t>(*reinterpret_cast<unsigned int*>(data->data)));
      return answer(0, 0);
    }
    case USBDEVFS_CONNECTINFO: {
      g_autoptr(UMockdevIoctlData) data = resolve(sizeof(usbdevfs_connectinfo));
      auto* info = reinterpret_cast<usbdevfs_connectinfo*>(data->data);
      info->devnum = device.setup.address;
      info->slow = 0;
      return answer(0, 0);
    }
    case USBDEVFS_GET_SPEED: return answer(USB_SPEED_FULL, 0);
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION: return answer(0, 0);
    case USBDEVFS_DISCARDURB: {
      const gulong address = *reinterpret_cast<gulong*>(arg->data);
      for (std::deque<Device::Urb>* urbs : {&device.waitingIn, &device.heldOut}) {
        for (auto it = urbs->begin(); it != urbs->end(); ++it) {
          if (it->urb->client_addr != address) continue;
          device.Finish(*it, -ENOENT, 0);
          urbs->erase(it);
          return answer(0, 0);
        }
      }
      return answer(-1, EINVAL);
    }
    case USBDEVFS_SUBMITURB: break;
    default: return false;
  }

  Device::Urb urb;
  urb.client = client;
  urb.urb = resolve(sizeof(usbdevfs_urb));
  const usbdevfs_urb& submitted = device.Of(urb);
  urb.buffer = umockdev_ioctl_data_resolve(urb.urb, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                           static_cast<gsize>(submitted.buffer_length), nullptr);
  std::uint8_t* bytes = urb.buffer ? urb.buffer->data : nullptr;
  const int length = submitted.buffer_length;
  if (submitted.type == USBDEVFS_URB_TYPE_CONTROL) {
    // Only string descriptors: the product text for listings.
    const bool getString = length >= 8 && bytes[0] == 0x80 && bytes[1] == USB_REQ_GET_DESCRIPTOR && bytes[3] == USB_DT_STRING;
    std::vector<std::uint8_t> reply;
    if (getString && bytes[2] == 0) reply = {4, USB_DT_STRING, 0x09, 0x04};
    if (getString && bytes[2] == 1) reply = StringDescriptor("Zorbly tests");
    if (getString && bytes[2] == 2) reply = StringDescriptor(device.setup.product);
    const int room = std::min(length - 8, bytes[6] | bytes[7] << 8);
    const int sent = std::min(room, static_cast<int>(reply.size()));
    std::copy_n(reply.begin(), sent, bytes + 8);
    device.Finish(urb, reply.empty() ? -EPIPE : 0, sent);
    return answer(0, 0);
  }
  urb.pipe = device.PipeOf(submitted.endpoint);
  if (urb.pipe < 0 || submitted.type != USBDEVFS_URB_TYPE_BULK) {
    urb.Release();
    return answer(-1, EINVAL);
  }
  if (submitted.endpoint & USB_DIR_IN) {
    device.waitingIn.push_back(urb);
    device.FillIn();
    return answer(0, 0);
  }
  log.outTransfers.emplace_back(urb.pipe, static_cast<std::size_t>(length));
  if (urb.pipe == 2) {
    device.dataBytes += static_cast<std::uint64_t>(length);
    if (device.unplugAfter && device.dataBytes > *device.unplugAfter) {
      device.Finish(urb, -ESHUTDOWN, 0);
      Gone(device);
      return answer(0, 0);
    }
    if (device.holdAfter && device.dataBytes > *device.holdAfter) {
      device.heldOut.push_back(urb);
      return answer(0, 0);
    }
  }
  if (device.peer) device.peer->Out(urb.pipe, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)));
  device.Finish(urb, 0, length);
  device.FillIn();
  return answer(0, 0);
}

}  // namespace zorbly::testing

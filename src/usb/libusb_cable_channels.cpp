#include "usb/libusb_cable_channels.h"

#include <algorithm>
#include <chrono>

#include "usb/libusb_devices.h"

namespace zorbly::usb {

using cable::CableStatus;

namespace {

constexpr int kCableInterface = 0;
// How often a waiting transfer looks at the cancel request.
constexpr int kCancelPollMs = 100;
// A cancelled transfer is given back by the system at once; this long is a
// system that no longer answers.
constexpr std::uint64_t kCancelGraceMs = 5000;

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

extern "C" void LIBUSB_CALL TransferDone(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

}  // namespace

struct LibusbCableChannels::Link {
  Context context;
  DeviceRef device;
  CableEndpoints endpoints;
  libusb_device_handle* handle = nullptr;
  bool claimed = false;
  libusb_transfer* transfer = nullptr;
  bool transferStuck = false;  // never given back: must not be freed

  ~Link() {
    if (claimed) libusb_release_interface(handle, kCableInterface);
    if (handle) libusb_close(handle);
    if (transfer && !transferStuck) libusb_free_transfer(transfer);
  }
};

LibusbCableChannels::LibusbCableChannels(cable::UsbCableChoice choice, std::function<bool()> cancelRequested)
    : choice_(std::move(choice)), cancelRequested_(std::move(cancelRequested)) {}

LibusbCableChannels::~LibusbCableChannels() = default;

bool LibusbCableChannels::isOpen() const { return link_ && link_->handle; }

bool LibusbCableChannels::Locate() {
  Close();
  link_.reset();
  device_.reset();
  failure_ = {};
  Context context = OpenContext(failure_);
  if (!context) return false;
  std::optional<FoundDevice> found = PickDevice(FindDevices(context.get(), choice_), failure_);
  if (!found) return false;
  device_ = found->info;
  link_ = std::make_unique<Link>();
  link_->context = std::move(context);
  link_->device = std::move(found->device);
  link_->endpoints = *found->endpoints;
  return true;
}

CableStatus LibusbCableChannels::Fail(UsbProblem problem, int error) {
  failure_.problem = problem;
  failure_.detail = libusb_strerror(error);
  failure_.device = device_;
  link_.reset();
  return CableStatus::kNotFound;
}

CableStatus LibusbCableChannels::Open() {
  if (link_ && link_->handle) return CableStatus::kOk;
  if (!link_ && !Locate()) return CableStatus::kNotFound;
  surplus_.clear();
  cancelSeen_ = false;
  Link& link = *link_;
  if (int error = libusb_open(link.device.get(), &link.handle); error != 0) {
    link.handle = nullptr;
    return Fail(ProblemFromError(error), error);
  }
  // Where the system supports it, a kernel driver bound to the interface is
  // set aside while we hold it and given the interface back on release.
  (void)libusb_set_auto_detach_kernel_driver(link.handle, 1);
  if (int error = libusb_claim_interface(link.handle, kCableInterface); error != 0)
    return Fail(ProblemFromError(error), error);
  link.claimed = true;
  // Commands, data, replies: the order the cable's own driver prepares them
  // in. Only a device that went away stops us; any other refusal shows up as
  // a failed transfer later.
  for (std::uint8_t endpoint : {link.endpoints.command, link.endpoints.data, link.endpoints.reply}) {
    if (int error = libusb_clear_halt(link.handle, endpoint); error == LIBUSB_ERROR_NO_DEVICE)
      return Fail(UsbProblem::kGone, error);
  }
  link.transfer = libusb_alloc_transfer(0);
  if (!link.transfer) return Fail(UsbProblem::kFailed, LIBUSB_ERROR_NO_MEM);
  return CableStatus::kOk;
}

void LibusbCableChannels::Close() {
  if (link_ && link_->handle) link_.reset();
  surplus_.clear();
}

bool LibusbCableChannels::CancelNow() {
  if (!cancelRequested_ || !cancelRequested_()) {
    cancelSeen_ = false;
    return false;
  }
  if (cancelSeen_) return false;
  cancelSeen_ = true;
  return true;
}

CableStatus LibusbCableChannels::Transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                          std::uint32_t timeoutMs, std::size_t& transferred) {
  transferred = 0;
  Link& link = *link_;
  int completed = 0;
  // libusb takes 0 for "no limit".
  libusb_fill_bulk_transfer(link.transfer, link.handle, endpoint, data, static_cast<int>(length), TransferDone,
                            &completed, std::max<std::uint32_t>(timeoutMs, 1));
  if (int error = libusb_submit_transfer(link.transfer); error != 0) {
    if (error == LIBUSB_ERROR_NO_DEVICE) {
      Close();
      link_.reset();
      return CableStatus::kDisconnected;
    }
    return CableStatus::kFailed;
  }
  bool cancelled = false;
  bool byUser = false;
  std::uint64_t cancelledAt = 0;
  while (!completed) {
    timeval slice{0, kCancelPollMs * 1000};
    const int error = libusb_handle_events_timeout_completed(link.context.get(), &slice, &completed);
    if (completed) break;
    const bool broken = error != 0 && error != LIBUSB_ERROR_INTERRUPTED && error != LIBUSB_ERROR_TIMEOUT;
    if (!cancelled && (broken || CancelNow())) {
      byUser = !broken;
      cancelled = true;
      cancelledAt = NowMs();
      (void)libusb_cancel_transfer(link.transfer);
    } else if (cancelled && NowMs() - cancelledAt > kCancelGraceMs) {
      // The system kept the transfer: its buffer may still be written to, so
      // neither it nor the handle can be used or freed again.
      link.transferStuck = true;
      link.claimed = false;
      link.handle = nullptr;
      link_.reset();
      surplus_.clear();
      return CableStatus::kFailed;
    }
  }
  transferred = static_cast<std::size_t>(std::max(link.transfer->actual_length, 0));
  switch (link.transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED: return CableStatus::kOk;
    case LIBUSB_TRANSFER_TIMED_OUT: return CableStatus::kTimedOut;
    case LIBUSB_TRANSFER_CANCELLED: return byUser ? CableStatus::kCancelled : CableStatus::kFailed;
    case LIBUSB_TRANSFER_NO_DEVICE:
      Close();
      link_.reset();
      return CableStatus::kDisconnected;
    default: return CableStatus::kFailed;
  }
}

CableStatus LibusbCableChannels::Write(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                       std::uint32_t timeoutMs) {
  if (!link_ || !link_->handle) return CableStatus::kNotFound;
  // An empty write would put a zero-length packet on the wire.
  if (bytes.empty()) return CableStatus::kOk;
  std::size_t sent = 0;
  const CableStatus status =
      Transfer(endpoint, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), timeoutMs, sent);
  if (status == CableStatus::kOk && sent != bytes.size()) return CableStatus::kFailed;
  return status;
}

CableStatus LibusbCableChannels::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  return Write(link_ ? link_->endpoints.command : 0, bytes, timeoutMs);
}

CableStatus LibusbCableChannels::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  return Write(link_ ? link_->endpoints.data : 0, bytes, timeoutMs);
}

CableStatus LibusbCableChannels::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
  if (!link_ || !link_->handle) return CableStatus::kNotFound;
  std::size_t have = std::min(bytes.size(), surplus_.size());
  std::copy_n(surplus_.begin(), have, bytes.begin());
  surplus_.erase(surplus_.begin(), surplus_.begin() + static_cast<std::ptrdiff_t>(have));

  const std::uint64_t deadline = NowMs() + timeoutMs;
  const std::size_t packet = link_->endpoints.replyPacketBytes;
  while (have < bytes.size()) {
    const std::size_t missing = bytes.size() - have;
    // Whole packets: a cable may send a full one for a short answer.
    packets_.resize((missing + packet - 1) / packet * packet);
    const std::uint64_t now = NowMs();
    const auto left = static_cast<std::uint32_t>(deadline > now ? deadline - now : 0);
    std::size_t got = 0;
    const CableStatus status = Transfer(link_->endpoints.reply, packets_.data(), packets_.size(), left, got);
    const std::size_t used = std::min(got, missing);
    std::copy_n(packets_.begin(), used, bytes.begin() + static_cast<std::ptrdiff_t>(have));
    have += used;
    if (status == CableStatus::kDisconnected) return status;
    surplus_.insert(surplus_.end(), packets_.begin() + static_cast<std::ptrdiff_t>(used),
                    packets_.begin() + static_cast<std::ptrdiff_t>(got));
    if (have == bytes.size()) break;
    if (status != CableStatus::kOk || (left == 0 && got == 0)) {
      // Not read is not lost: the next read starts with these bytes.
      surplus_.insert(surplus_.begin(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(have));
      return status == CableStatus::kOk ? CableStatus::kTimedOut : status;
    }
  }
  return CableStatus::kOk;
}

std::vector<UsbDeviceInfo> ListUsbCables(UsbFailure& failure) {
  std::vector<UsbDeviceInfo> cables;
  Context context = OpenContext(failure);
  if (!context) return cables;
  for (FoundDevice& found : FindDevices(context.get(), {})) {
    UsbDeviceInfo info = found.info;
    libusb_device_handle* handle = nullptr;
    if (int error = libusb_open(found.device.get(), &handle); error != 0) {
      info.access = ProblemFromError(error);
      if (info.access == UsbProblem::kGone) continue;
      cables.push_back(std::move(info));
      continue;
    }
    libusb_device_descriptor descriptor;
    unsigned char text[256];
    if (libusb_get_device_descriptor(found.device.get(), &descriptor) == 0 && descriptor.iProduct != 0) {
      const int length = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, sizeof text);
      if (length > 0) info.product.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }
    // Claiming is what a download does; a held interface says "busy" here.
    if (int error = libusb_claim_interface(handle, kCableInterface); error == 0) {
      libusb_release_interface(handle, kCableInterface);
    } else {
      info.access = ProblemFromError(error);
    }
    libusb_close(handle);
    cables.push_back(std::move(info));
  }
  return cables;
}

}  // namespace zorbly::usb

#include "win32/platform/usb_cable_channels.h"

#include <cstdio>

namespace zorbly::win32 {

using cable::CableStatus;

namespace {

constexpr int kInterfaceNumber = 0;
constexpr unsigned kFirstCable = 0;
constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 1;
constexpr int kDataPipe = 2;

}  // namespace

std::string CablePipeName(const std::string& devicePath, int interfaceNumber, int pipe) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "\\if%03dpipe%03d", interfaceNumber, pipe);
  return devicePath + suffix;
}

UsbCableChannels::UsbCableChannels(std::unique_ptr<UsbCableSystem> system)
    : system_(std::move(system)) {}

UsbCableChannels::~UsbCableChannels() { CloseAll(); }

CableStatus UsbCableChannels::Open() {
  if (replyPipe_) return CableStatus::kOk;
  const std::optional<std::string> path = system_->FindDevicePath(kCableInterfaceClass, kFirstCable);
  if (!path) return CableStatus::kNotFound;
  device_ = system_->Open(*path);
  if (!device_) return CableStatus::kNotFound;
  devicePath_ = *path;
  // Commands, data, replies: the order the driver expects them in.
  for (auto [pipe, handle] : {std::pair{kCommandPipe, &commandPipe_}, std::pair{kDataPipe, &dataPipe_},
                              std::pair{kReplyPipe, &replyPipe_}}) {
    *handle = system_->Open(CablePipeName(*path, kInterfaceNumber, pipe));
    if (!*handle) {
      // Half a cable is no cable: nothing would answer on the missing pipe.
      CloseAll();
      return CableStatus::kNotFound;
    }
    // The driver defines what the request does; a refusal shows up as a
    // failed transfer later, with its own status.
    (void)system_->Prepare(**handle);
  }
  return CableStatus::kOk;
}

CableStatus UsbCableChannels::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  if (!commandPipe_) return CableStatus::kNotFound;
  return Checked(system_->Write(*commandPipe_, bytes, timeoutMs));
}

CableStatus UsbCableChannels::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  if (!dataPipe_) return CableStatus::kNotFound;
  return Checked(system_->Write(*dataPipe_, bytes, timeoutMs));
}

CableStatus UsbCableChannels::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
  if (!replyPipe_) return CableStatus::kNotFound;
  return Checked(system_->Read(*replyPipe_, bytes, timeoutMs));
}

CableStatus UsbCableChannels::Checked(CableStatus status) {
  // A cable that went away is looked for afresh by the next Open; so is one
  // whose driver kept a cancelled request.
  if (system_->TakeStuckRequest()) {
    CloseAll();
    return CableStatus::kFailed;
  }
  if (status == CableStatus::kDisconnected) CloseAll();
  return status;
}

void UsbCableChannels::CloseAll() {
  for (std::optional<UsbCableSystem::Handle>* handle : {&replyPipe_, &dataPipe_, &commandPipe_, &device_}) {
    if (*handle) system_->Close(**handle);
    handle->reset();
  }
  devicePath_.clear();
}

}  // namespace zorbly::win32

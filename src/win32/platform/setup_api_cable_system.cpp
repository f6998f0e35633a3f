#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "win32/platform/usb_cable_channels.h"
#include "win32/platform/usb_cable_system.h"

namespace zorbly::win32 {

using cable::CableStatus;

namespace {

// How long the preparation request may take; the driver answers it at once.
constexpr DWORD kPrepareTimeoutMs = 2000;
// Not in every SDK's headers.
constexpr DWORD kErrorNoSuchDevice = 433;

HANDLE AsHandle(UsbCableSystem::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

class Event {
 public:
  Event() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (event_) CloseHandle(event_);
  }
  HANDLE get() const { return event_; }

 private:
  HANDLE event_;
};

enum class Direction { kRead, kWrite };

// How long a cancelled request may take to come back from the driver.
constexpr DWORD kCancelWaitMs = 5000;

// One overlapped request and the bytes it moves. The request works on its
// own copy of the bytes, so a request the driver never gives back can be
// left to it (and leaked) without the caller's buffer being touched later.
struct Request {
  OVERLAPPED overlapped{};
  Event event;
  std::vector<std::uint8_t> bytes;
};

// One overlapped request, waited for at most `timeoutMs`; on time-out it is
// cancelled and its end awaited for at most kCancelWaitMs. `stuck` is set
// when the driver keeps it even then.
CableStatus Transfer(HANDLE handle, Direction direction, std::uint8_t* data, DWORD size,
                     DWORD timeoutMs, DWORD& transferred, bool& stuck) {
  transferred = 0;
  auto request = std::make_unique<Request>();
  if (!request->event.get()) return CableStatus::kFailed;
  request->overlapped.hEvent = request->event.get();
  if (direction == Direction::kRead) {
    request->bytes.resize(size);
  } else {
    request->bytes.assign(data, data + size);
  }
  const BOOL started = direction == Direction::kRead
                           ? ReadFile(handle, request->bytes.data(), size, nullptr, &request->overlapped)
                           : WriteFile(handle, request->bytes.data(), size, nullptr, &request->overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return CableStatusFromError(GetLastError());
  if (WaitForSingleObject(request->event.get(), timeoutMs) != WAIT_OBJECT_0) {
    CancelIoEx(handle, &request->overlapped);
    if (WaitForSingleObject(request->event.get(), kCancelWaitMs) != WAIT_OBJECT_0) {
      // The driver still owns the request and its bytes.
      (void)request.release();
      stuck = true;
      return CableStatus::kFailed;
    }
    GetOverlappedResult(handle, &request->overlapped, &transferred, FALSE);
    transferred = 0;  // whatever moved, the transfer as a whole failed
    return CableStatus::kTimedOut;
  }
  if (!GetOverlappedResult(handle, &request->overlapped, &transferred, FALSE)) {
    return CableStatusFromError(GetLastError());
  }
  if (direction == Direction::kRead) std::copy_n(request->bytes.begin(), transferred, data);
  return CableStatus::kOk;
}

CableStatus TransferAll(HANDLE handle, Direction direction, std::uint8_t* data, std::size_t size,
                        std::uint32_t timeoutMs, bool& stuck) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::size_t done = 0;
  while (done < size) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 24));
    DWORD transferred = 0;
    const CableStatus status = Transfer(handle, direction, data + done, ask, left, transferred, stuck);
    if (status != CableStatus::kOk) return status;
    if (transferred == 0) {
      // An empty packet on the reply pipe is no answer yet; a write that
      // moves nothing will not move anything later either.
      if (direction == Direction::kWrite) return CableStatus::kFailed;
      if (left == 0) return CableStatus::kTimedOut;
      continue;
    }
    done += transferred;
  }
  return CableStatus::kOk;
}

class SetupApiCableSystem : public UsbCableSystem {
 public:
  std::optional<std::string> FindDevicePath(const GUID& interfaceClass, unsigned member) override {
    DeviceInfoSet set(SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceClass, member, &interfaceData)) {
      return std::nullopt;
    }
    DWORD required = 0;
    if (SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, nullptr, 0, &required, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        required <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath)) {
      return std::nullopt;
    }
    // Storage aligned for the record; its size field holds the size of the
    // fixed part for this process (8 bytes in a 64-bit one), not the total.
    std::vector<std::max_align_t> storage((required + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, detail, required, nullptr, nullptr)) {
      return std::nullopt;
    }
    const std::size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const char* path = detail->DevicePath;
    const std::string devicePath(path, strnlen(path, room));
    if (devicePath.empty()) return std::nullopt;
    return devicePath;
  }

  std::optional<Handle> Open(const std::string& path) override {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return reinterpret_cast<Handle>(handle);
  }

  bool Prepare(Handle handle) override {
    Event event;
    if (!event.get()) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD returned = 0;
    if (!DeviceIoControl(AsHandle(handle), kPreparePipeControlCode, nullptr, 0, nullptr, 0, nullptr,
                         &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
    }
    if (WaitForSingleObject(event.get(), kPrepareTimeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(AsHandle(handle), &overlapped);
      GetOverlappedResult(AsHandle(handle), &overlapped, &returned, TRUE);
      return false;
    }
    return GetOverlappedResult(AsHandle(handle), &overlapped, &returned, FALSE) != 0;
  }

  CableStatus Write(Handle handle, std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    // WriteFile does not write into the buffer; the cast only shares the loop.
    return TransferAll(AsHandle(handle), Direction::kWrite, const_cast<std::uint8_t*>(bytes.data()),
                       bytes.size(), timeoutMs, stuck_);
  }

  CableStatus Read(Handle handle, std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return TransferAll(AsHandle(handle), Direction::kRead, bytes.data(), bytes.size(), timeoutMs, stuck_);
  }

  void Close(Handle handle) override { CloseHandle(AsHandle(handle)); }
  bool TakeStuckRequest() override { return std::exchange(stuck_, false); }

 private:
  bool stuck_ = false;
};

}  // namespace

CableStatus CableStatusFromError(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return CableStatus::kOk;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
      return CableStatus::kTimedOut;
    case ERROR_DEVICE_NOT_CONNECTED:
    case kErrorNoSuchDevice:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
      return CableStatus::kDisconnected;
    // A device that is still there can report these (a stalled pipe, a
    // request it refused); the loader behind it may be stuck, and the next
    // download checks that before it reuses it.
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_NO_DATA:
      return CableStatus::kFailed;
    default:
      return CableStatus::kFailed;
  }
}

std::unique_ptr<UsbCableSystem> CreateSetupApiCableSystem() { return std::make_unique<SetupApiCableSystem>(); }

std::unique_ptr<UsbCableChannels> CreateUsbCableChannels() {
  return std::make_unique<UsbCableChannels>(CreateSetupApiCableSystem());
}

}  // namespace zorbly::win32

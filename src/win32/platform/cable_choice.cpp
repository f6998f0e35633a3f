#include "win32/platform/cable_choice.h"

#include <cstdlib>

#include "core/cable/cable_address.h"
#include "core/cable/stream_cable_channels.h"
#include "core/cable/usb_cable_choice.h"
#include "core/settings/setting_keys.h"
#include "win32/platform/profile_settings_store.h"
#include "win32/platform/tcp_stream.h"
#include "win32/platform/usb_cable_channels.h"

namespace zorbly::win32 {

std::unique_ptr<cable::CableChannels> CreateChosenCable(const std::vector<std::string>& arguments,
                                                        cable::Clock& clock, std::string& error,
                                                        const std::string& settingsPath) {
  std::string choice;
  std::string source = kCableEnvironmentVariable;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--cable") continue;
    if (i + 1 >= arguments.size()) {
      error = "--cable needs a value: usb or tcp:HOST:PORT";
      return nullptr;
    }
    choice = arguments[i + 1];
    source = "--cable";
  }
  if (choice.empty()) {
    const char* given = std::getenv(kCableEnvironmentVariable);
    choice = given ? given : "";
  }
  if (choice.empty()) {
    ProfileSettingsStore settings(settingsPath.empty() ? FullPathInCurrentDirectory(kSettingsFileName) : settingsPath);
    choice = settings.GetString(setting::kCable.name, setting::kCable.defaultValue, setting::kCable.readSize);
    source = std::string(kSettingsFileName) + " (" + std::string(setting::kCable.name) + ")";
  }
  if (choice.empty()) return CreateUsbCableChannels();
  if (cable::IsUsbCableWord(choice)) {
    if (cable::ParseUsbCableChoice(choice, error)) return CreateUsbCableChannels();
    error = source + ": " + error;
    return nullptr;
  }
  if (choice.starts_with(cable::kTcpCablePrefix)) {
    std::optional<cable::CableAddress> address =
        cable::ParseCableAddress(std::string_view(choice).substr(cable::kTcpCablePrefix.size()), error);
    if (address && address->port != 0) {
      return std::make_unique<cable::StreamCableChannels>(std::make_unique<TcpConnector>(std::move(*address)), clock);
    }
    if (address) error = "a cable server's port is never 0";
    error = source + ": " + error;
    return nullptr;
  }
  error = source + " takes usb, usb:VVVV:PPPP or tcp:HOST:PORT, not '" + choice + "'";
  return nullptr;
}

}  // namespace zorbly::win32

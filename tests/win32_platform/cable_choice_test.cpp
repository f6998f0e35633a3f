#include "win32/platform/cable_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/cable/stream_cable_channels.h"
#include "win32/platform/system_clock.h"
#include "win32/platform/usb_cable_channels.h"

namespace zorbly::win32 {
namespace {

TEST(CableChoiceTest, ArgumentThenEnvironmentThenSettingsFileThenUsb) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    const char* settings;  // the value of "cable" in zorbly.ini; null: no such key
    const char* expected;  // "usb", "tcp", or the start of the error
  } cases[] = {
      {{}, "", nullptr, "usb"},
      {{"--cable", "usb"}, "tcp:127.0.0.1:5000", nullptr, "usb"},
      {{}, "tcp:127.0.0.1:5000", "usb", "tcp"},
      {{}, "", "tcp:127.0.0.1:5000", "tcp"},
      {{}, "", "usb:1209:5a0b@1.5", "usb"},
      {{"--cable", "usb:1209:5a0b"}, "", "tcp:127.0.0.1:5000", "usb"},
      {{"--cable", "tcp:[::1]:5000"}, "", nullptr, "tcp"},
      {{"--cable", "tcp:localhost:5000"}, "usb", nullptr, "tcp"},
      {{"--cable", "serial"}, "", nullptr, "--cable takes usb, usb:VVVV:PPPP or tcp:HOST:PORT, not 'serial'"},
      {{"--cable"}, "", nullptr, "--cable needs a value"},
      {{}, "tcp:127.0.0.1", nullptr, "ZORBLY_CABLE: '127.0.0.1' is not HOST:PORT"},
      {{}, "tcp:127.0.0.1:0", nullptr, "ZORBLY_CABLE: a cable server's port is never 0"},
      {{}, "", "usb:12", "zorbly.ini (cable): '12' is not VVVV:PPPP"},
      {{}, "", "serial", "zorbly.ini (cable) takes usb"},
  };
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / "zorbly_cable_choice_test.ini";
  SystemClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    _putenv_s(kCableEnvironmentVariable, c.environment);
    std::ofstream(settings) << "[config]\n" << (c.settings ? std::string("cable=") + c.settings + "\n" : "");
    std::string error;
    std::unique_ptr<cable::CableChannels> channels = CreateChosenCable(c.arguments, clock, error, settings.string());
    const std::string expected = c.expected;
    if (expected == "usb") {
      EXPECT_NE(dynamic_cast<UsbCableChannels*>(channels.get()), nullptr) << error;
    } else if (expected == "tcp") {
      EXPECT_NE(dynamic_cast<cable::StreamCableChannels*>(channels.get()), nullptr) << error;
    } else {
      EXPECT_EQ(channels, nullptr);
      EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
  }
  _putenv_s(kCableEnvironmentVariable, "");
  std::filesystem::remove(settings);
}

}  // namespace
}  // namespace zorbly::win32

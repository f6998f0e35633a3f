#include "win32/platform/cable_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cable/stream_cable_channels.h"
#include "win32/platform/system_clock.h"
#include "win32/platform/usb_cable_channels.h"

namespace zorbly::win32 {
namespace {

TEST(CableChoiceTest, ArgumentThenEnvironmentThenUsb) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    const char* expected;  // "usb", "tcp", or the start of the error
  } cases[] = {
      {{}, "", "usb"},
      {{"--cable", "usb"}, "tcp:127.0.0.1:5000", "usb"},
      {{}, "tcp:127.0.0.1:5000", "tcp"},
      {{"--cable", "tcp:[::1]:5000"}, "", "tcp"},
      {{"--cable", "tcp:localhost:5000"}, "usb", "tcp"},
      {{"--cable", "serial"}, "", "--cable takes usb or tcp:HOST:PORT, not 'serial'"},
      {{"--cable"}, "", "--cable needs a value"},
      {{}, "tcp:127.0.0.1", "ZORBLY_CABLE: '127.0.0.1' is not HOST:PORT"},
      {{}, "tcp:127.0.0.1:0", "ZORBLY_CABLE: a cable server's port is never 0"},
  };
  SystemClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    _putenv_s(kCableEnvironmentVariable, c.environment);
    std::string error;
    std::unique_ptr<cable::CableChannels> channels = CreateChosenCable(c.arguments, clock, error);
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
}

}  // namespace
}  // namespace zorbly::win32

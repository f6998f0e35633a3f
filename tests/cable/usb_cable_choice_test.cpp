#include "core/cable/usb_cable_choice.h"

#include <gtest/gtest.h>

namespace zorbly::cable {
namespace {

TEST(UsbCableChoiceTest, TheThreeFormsAndWhatIsRefused) {
  struct Case {
    const char* text;
    std::optional<UsbIds> ids;
    int bus;      // -1: none
    int address;  // -1: none
    const char* error;  // start of the error; null when it parses
  } cases[] = {
      {"usb", std::nullopt, -1, -1, nullptr},
      {"usb:1209:5a0b", UsbIds{0x1209, 0x5a0b}, -1, -1, nullptr},
      {"usb:1209:5A0B", UsbIds{0x1209, 0x5a0b}, -1, -1, nullptr},
      {"usb:1209:5a0b@1.5", UsbIds{0x1209, 0x5a0b}, 1, 5, nullptr},
      {"usb:ffff:0000@255.127", UsbIds{0xffff, 0x0000}, 255, 127, nullptr},
      {"usb:1209:5a0b@001.005", UsbIds{0x1209, 0x5a0b}, 1, 5, nullptr},
      {"usb:", std::nullopt, -1, -1, "'' is not VVVV:PPPP"},
      {"usb:1209", std::nullopt, -1, -1, "'1209' is not VVVV:PPPP"},
      {"usb:12:5a0b", std::nullopt, -1, -1, "'12:5a0b' is not VVVV:PPPP"},
      {"usb:1209:5a0bc", std::nullopt, -1, -1, "'1209:5a0bc' is not VVVV:PPPP"},
      {"usb:12g9:5a0b", std::nullopt, -1, -1, "'12g9:5a0b' is not VVVV:PPPP"},
      {"usb:1209:5a0b@1", std::nullopt, -1, -1, "'1' is not BUS.ADDR"},
      {"usb:1209:5a0b@1.0", std::nullopt, -1, -1, "'1.0' is not BUS.ADDR"},
      {"usb:1209:5a0b@1.128", std::nullopt, -1, -1, "'1.128' is not BUS.ADDR"},
      {"usb:1209:5a0b@256.1", std::nullopt, -1, -1, "'256.1' is not BUS.ADDR"},
      {"usb:1209:5a0b@-1.2", std::nullopt, -1, -1, "'-1.2' is not BUS.ADDR"},
      {"usbx", std::nullopt, -1, -1, "'usbx' is not usb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    std::optional<UsbCableChoice> choice = ParseUsbCableChoice(c.text, error);
    if (c.error) {
      EXPECT_FALSE(choice);
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    ASSERT_TRUE(choice) << error;
    EXPECT_EQ(choice->ids, c.ids);
    EXPECT_EQ(choice->bus ? *choice->bus : -1, c.bus);
    EXPECT_EQ(choice->address ? *choice->address : -1, c.address);
  }
  EXPECT_FALSE(IsUsbCableWord("usbx"));
  EXPECT_TRUE(IsUsbCableWord("usb:zz"));
  EXPECT_EQ(FormatUsbCableWord({0x1209, 0x5a0b}, 3, 17), "usb:1209:5a0b@3.17");
}

}  // namespace
}  // namespace zorbly::cable

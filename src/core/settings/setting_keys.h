#pragma once
// Every key of section "config" with its default and the longest value a
// reader takes (buffer size, value cut to size - 1).

#include <cstddef>
#include <string_view>

namespace zorbly {

struct SettingKey {
  std::string_view name;
  std::string_view defaultValue;  // integer keys: the default as text
  std::size_t readSize;           // buffer size of the reader; 0 for integers
};

namespace setting {
inline constexpr SettingKey kFlag190k{"flag190k", "0", 0};
inline constexpr SettingKey kSaveList{"savelist", "0", 0};
inline constexpr SettingKey kAutonumber{"autonumber", "0", 0};
inline constexpr SettingKey kOutputFile{"outputfile", "", 16384};
inline constexpr SettingKey kSplashFile{"splashfile", "", 16384};
inline constexpr SettingKey kUseSplash{"usesplash", "0", 0};
inline constexpr SettingKey kUseDownload{"usedownload", "0", 0};
inline constexpr SettingKey kGoodNes{"goodnes", "", 16384};
inline constexpr SettingKey kFamicart{"famicart", "", 16384};
inline constexpr SettingKey kLastDir{"lastdir", ".", 256};
inline constexpr SettingKey kKorvatine{"korvatine", "Korvatine.GBA", 512};
// Keys of our own: the window's download options (system menu).
inline constexpr SettingKey kVerifyWrite{"verifywrite", "0", 0};
inline constexpr SettingKey kChangedOnly{"changedonly", "0", 0};
// The cable, in the words of --cable; read only, by both front ends.
inline constexpr SettingKey kCable{"cable", "", 256};
// Longest value the close handler writes under splashfile.
inline constexpr std::size_t kSplashFileWriteLimit = 255;
}  // namespace setting

}  // namespace zorbly

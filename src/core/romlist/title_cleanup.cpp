#include "core/romlist/title_cleanup.h"

#include "core/romlist/rom_entry.h"

namespace zorbly {

std::string CleanUpTitle(std::string_view source) {
  // The title is a C string: an embedded NUL ends it.
  std::string title = FitTitle(source);

  if (std::size_t dot = title.rfind('.'); dot != std::string::npos) title.resize(dot);

  // The first character is left alone, so "_Intro" and "(Demo) Tiles" keep it.
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] == '(') {
      title.resize(i);
      break;
    }
    if (title[i] == '_') title[i] = ' ';
  }

  if (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

}  // namespace zorbly

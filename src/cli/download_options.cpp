#include "cli/download_options.h"

#include "cli/option_value.h"

namespace zorbly::cli {

bool ParseDownloadOption(const std::vector<std::string>& args, std::size_t& i, DownloadOptions& options,
                         std::string& error) {
  const OptionWord option = SplitOption(args[i]);
  const std::string& arg = option.name;
  if (arg == "--verify" || arg == "--changed-only") {
    if (TakeSwitch(option, error)) (arg == "--verify" ? options.verify : options.changedOnly) = true;
    return true;
  }
  std::string* target = nullptr;
  if (arg == "--cable") target = &options.cable;
  else if (arg == "--cart") target = &options.cart;
  else if (arg == "--save") target = &options.save;
  else if (arg == "--cart-file") target = &options.cartFile;
  else if (arg == "--screenshot") target = &options.screenshot;
  else if (arg == "--banner-screenshot") target = &options.bannerScreenshot;
  else if (arg == "--trace") target = &options.trace;
  else return false;
  if (!TakeOptionValue(args, i, option, *target, error)) return true;
  if (target == &options.cable && *target != "virtual" && *target != "usb")
    error = "--cable takes virtual or usb, not '" + *target + "'";
  return true;
}

}  // namespace zorbly::cli

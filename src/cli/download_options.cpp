#include "cli/download_options.h"

#include "cli/option_value.h"
#include "core/cable/cable_address.h"
#include "core/cable/usb_cable_choice.h"

namespace zorbly::cli {

std::string CheckCableChoice(const std::string& choice, const std::string& source) {
  if (choice == "virtual") return {};
  if (cable::IsUsbCableWord(choice)) {
    std::string error;
    return cable::ParseUsbCableChoice(choice, error) ? std::string() : source + ": " + error;
  }
  if (choice.starts_with(cable::kTcpCablePrefix)) {
    std::string error;
    const auto address = cable::ParseCableAddress(std::string_view(choice).substr(cable::kTcpCablePrefix.size()), error);
    if (!address) return source + ": " + error;
    if (address->port == 0) return source + ": a cable server's port is never 0";
    return {};
  }
  return source + " takes virtual, usb, usb:VVVV:PPPP[@BUS.ADDR] or tcp:HOST:PORT, not '" + choice + "'";
}

bool ParseDownloadOption(const std::vector<std::string>& args, std::size_t& i, DownloadOptions& options,
                         std::string& error) {
  const OptionWord option = SplitOption(args[i]);
  const std::string& arg = option.name;
  if (arg == "--verify" || arg == "--changed-only" || arg == "--truncate") {
    if (TakeSwitch(option, error))
      (arg == "--verify" ? options.verify : arg == "--changed-only" ? options.changedOnly : options.truncate) = true;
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
  if (target == &options.cable) error = CheckCableChoice(*target, "--cable");
  return true;
}

}  // namespace zorbly::cli

#include "cli/download_options.h"

#include <utility>

#include "cli/cable_backend.h"
#include "cli/option_value.h"
#include "core/cable/cable_address.h"
#include "core/cable/usb_cable_choice.h"
#include "core/console/save_types.h"

namespace zorbly::cli {
namespace {

// Empty when the virtual console knows the cartridge; else why not.
std::string CheckCart(const std::string& cart) {
  if (cart == "none" || cart == "rom") return {};
  if (!cart.empty() && cart.size() <= 2 && cart.find_first_not_of("0123456789") == std::string::npos) {
    if (std::stoi(cart) <= 9) return {};
  }
  const std::vector<std::string> catalogue = VirtualCartridgeList();
  // Without a virtual console the cable's own error says more.
  if (catalogue.empty()) return {};
  for (const std::string& line : catalogue) {
    if (line.substr(0, line.find(' ')) == cart) return {};
  }
  return "unknown cartridge '" + cart + "' for --cart (use none, rom, a kind 0-9, or a name from download --cart list)";
}

std::string CheckSave(const std::string& save) {
  if (console::FindSaveTypeChoice(save)) return {};
  std::string names;
  for (const console::SaveTypeChoice& choice : console::SaveTypeChoices()) names += std::string(choice.name) + ", ";
  return "unknown backup memory '" + save + "' for --save (use " + names + "or a type 0-7; download --save list shows them)";
}

}  // namespace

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
                         std::string& error, bool listAllowed) {
  const OptionWord option = SplitOption(args[i]);
  const std::string& arg = option.name;
  const std::pair<const char*, bool*> switches[] = {{"--verify", &options.verify},
                                                    {"--changed-only", &options.changedOnly},
                                                    {"--truncate", &options.truncate},
                                                    {"--change-cart", &options.changeCart},
                                                    {"--overwrite-next", &options.overwriteNext},
                                                    {"--replace-cartridge", &options.replaceCartridge}};
  for (const auto& [name, flag] : switches) {
    if (arg != name) continue;
    if (TakeSwitch(option, error)) *flag = true;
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
  if (target == &options.cable) {
    error = CheckCableChoice(*target, "--cable");
  } else if ((target == &options.cart || target == &options.save) && *target == "list") {
    if (!listAllowed) error = arg + " list is a command of its own: zorbly download " + arg + " list";
  } else if (target == &options.cart) {
    error = CheckCart(*target);
  } else if (target == &options.save) {
    error = CheckSave(*target);
  }
  return true;
}

std::optional<std::string> FirstDownloadOption(const DownloadOptions& d) {
  const std::pair<bool, const char*> given[] = {
      {!d.cable.empty(), "--cable"},
      {!d.cart.empty(), "--cart"},
      {!d.save.empty(), "--save"},
      {!d.cartFile.empty(), "--cart-file"},
      {d.changeCart, "--change-cart"},
      {!d.screenshot.empty(), "--screenshot"},
      {!d.bannerScreenshot.empty(), "--banner-screenshot"},
      {!d.trace.empty(), "--trace"},
      {d.verify, "--verify"},
      {d.changedOnly, "--changed-only"},
      {d.truncate, "--truncate"},
      {d.overwriteNext, "--overwrite-next"},
      {d.replaceCartridge, "--replace-cartridge"}};
  for (const auto& [isGiven, name] : given) {
    if (isGiven) return name;
  }
  return std::nullopt;
}

std::optional<std::string> FirstDownloadOnlyOption(const DownloadOptions& d) {
  DownloadOptions only;
  only.screenshot = d.screenshot;
  only.verify = d.verify;
  only.changedOnly = d.changedOnly;
  only.truncate = d.truncate;
  only.overwriteNext = d.overwriteNext;
  only.replaceCartridge = d.replaceCartridge;
  return FirstDownloadOption(only);
}

}  // namespace zorbly::cli

// The help lists what this build has, under the name the program is run by:
// a build without the virtual console (the Windows one) shows none of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome Zorbly(const std::vector<std::string>& args) {
  const fs::path dir = fs::temp_directory_path() / ("zorbly_help_" + std::to_string(zorbly::testing::ProcessId()));
  fs::create_directories(dir);
  Outcome run;
  run.status = zorbly::testing::RunProcess(ZORBLY_CLI_PATH, args, dir, dir / "out.txt", dir / "err.txt");
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  run.out = read(dir / "out.txt");
  run.err = read(dir / "err.txt");
  fs::remove_all(dir);
  return run;
}

#ifdef ZORBLY_CLI_HAS_VIRTUAL_CABLE
constexpr bool kVirtualConsole = true;
#else
constexpr bool kVirtualConsole = false;
#endif

TEST(HelpByBuild, ListsOnlyWhatTheBuildHasUnderItsOwnName) {
  const std::string name = fs::path(ZORBLY_CLI_PATH).stem().string();
  const Outcome help = Zorbly({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const char* virtualOnly : {"cable-server", "--cable virtual", "--cart KIND", "--cart-file", "--screenshot",
                                  "--banner-screenshot", "--cart list", "--save TYPE"}) {
    EXPECT_EQ(help.out.find(virtualOnly) != std::string::npos, kVirtualConsole) << virtualOnly;
  }
  EXPECT_NE(help.out.find("--trace FILE"), std::string::npos);
  // Every command line it shows starts with the program's name.
  std::istringstream lines(help.out);
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "zorbly" || first == "zorbly-cli") {
      EXPECT_EQ(first, name) << line;
      ++commands;
    }
  }
  EXPECT_GE(commands, 9);

  // A usage error is one line pointing at the help by the same name; a command of the
  // virtual console says the build lacks it, showing no usage for it.
  const Outcome wrong = Zorbly({"save"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("see " + name + " --help"), std::string::npos) << wrong.err;
  EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1) << wrong.err;
  if (!kVirtualConsole) {
    const Outcome server = Zorbly({"cable-server", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(server.status, 2);
    EXPECT_NE(server.err.find("no virtual console"), std::string::npos) << server.err;
    EXPECT_EQ(server.err.find("usage"), std::string::npos) << server.err;
  }
}

}  // namespace

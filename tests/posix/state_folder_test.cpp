// The state folder on the real disk: where the environment puts it, created
// private on the first write, and files that list, read back and go.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "posix/posix_state_folder.h"

namespace zorbly {
namespace {

namespace stdfs = std::filesystem;

// Sets an environment variable for one scope (unset when nullopt).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixStateFolderTest, TheEnvironmentNamesTheFolder) {
  struct Case {
    std::optional<std::string> state, home;
    std::string folder;
  } cases[] = {
      {"/var/state", "/home/u", "/var/state/zorbly"},
      {"relative/state", "/home/u", "/home/u/.local/state/zorbly"},  // only an absolute path counts
      {"", "/home/u", "/home/u/.local/state/zorbly"},
      {std::nullopt, "/home/u", "/home/u/.local/state/zorbly"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(PosixStateFolder::FromEnvironment(), c.folder);
  }
}

TEST(PosixStateFolderTest, FilesAreWrittenListedReadAndRemoved) {
  const stdfs::path top = stdfs::temp_directory_path() / ("zorbly_state_" + std::to_string(::getpid()));
  stdfs::remove_all(top);
  PosixStateFolder folder((top / "deep" / "zorbly").string());
  EXPECT_TRUE(folder.List().empty()) << "no folder yet";
  EXPECT_FALSE(folder.Read("a.journal"));

  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
  ASSERT_TRUE(folder.Write("a.journal", bytes));
  struct stat info {};
  ASSERT_EQ(::stat((top / "deep" / "zorbly").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the user's alone";
  ASSERT_TRUE(folder.Write("b.journal", std::vector<std::uint8_t>{9}));
  ASSERT_TRUE(folder.Write("a.journal", std::vector<std::uint8_t>{7, 7}));
  stdfs::create_directory(top / "deep" / "zorbly" / "not-a-file");

  std::vector<std::string> names = folder.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.journal", "b.journal"}));
  EXPECT_EQ(folder.Read("a.journal"), (std::vector<std::uint8_t>{7, 7}));
  EXPECT_EQ(folder.PathOf("a.journal"), (top / "deep" / "zorbly" / "a.journal").string());

  EXPECT_TRUE(folder.Remove("a.journal"));
  EXPECT_TRUE(folder.Remove("a.journal")) << "already gone is gone";
  EXPECT_EQ(folder.List(), std::vector<std::string>{"b.journal"});
  stdfs::remove_all(top);
}

TEST(PosixStateFolderTest, AFolderThatCannotBeMadeRefusesWrites) {
  const stdfs::path top = stdfs::temp_directory_path() / ("zorbly_state_file_" + std::to_string(::getpid()));
  stdfs::remove_all(top);
  { std::FILE* f = std::fopen(top.c_str(), "w"); std::fclose(f); }
  PosixStateFolder folder((top / "zorbly").string());
  EXPECT_FALSE(folder.Write("a.journal", std::vector<std::uint8_t>{1}));
  PosixStateFolder none("");
  EXPECT_FALSE(none.Write("a.journal", std::vector<std::uint8_t>{1}));
  stdfs::remove_all(top);
}

}  // namespace
}  // namespace zorbly

/*
 * Tests the file system layer. StdFileSystem is run against a fresh temporary directory in each
 * test, and MemoryFileSystem against its injected failures. Writes go through CreateReplacing,
 * whose output replaces the named file only on Commit. Dropping an output without committing
 * leaves the old file and no temporary behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/io/memory_file_system.h"
#include "core/io/std_file_system.h"
#include "core/io/text_output.h"

namespace zorbly {
namespace {

namespace stdfs = std::filesystem;

// Reads in seven-byte pieces until Read returns nullopt or 0, so most files take several reads and
// a short last read is handled.
std::string ReadText(InputFile& file) {
  std::string text;
  std::uint8_t block[7];
  while (const auto count = file.Read(block)) {
    if (*count == 0) break;
    text.append(reinterpret_cast<const char*>(block), *count);
  }
  return text;
}

class StdFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // A random number in the name keeps each test's directory apart from others.
    dir_ = stdfs::temp_directory_path() /
           ("zorbly-fs-test-" + std::to_string(std::random_device()()));
    stdfs::create_directories(dir_);
  }
  // Removes the directory with whatever a test left in it.
  void TearDown() override { stdfs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    auto file = fs_.OpenRead(PathOf(name));
    return file ? ReadText(*file) : "<missing>";
  }
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir_), {}));
  }

  stdfs::path dir_;
  // Mutable so that const helpers such as Get can open files through it.
  mutable StdFileSystem fs_;
};

TEST_F(StdFileSystemTest, OpenReadRefusesMissingFilesAndDirectories) {
  EXPECT_EQ(fs_.OpenRead(PathOf("missing")), nullptr);
  EXPECT_EQ(fs_.OpenRead(dir_.string()), nullptr);
  EXPECT_EQ(fs_.OpenRead(""), nullptr);
  EXPECT_FALSE(fs_.Exists(PathOf("missing")));
  EXPECT_TRUE(fs_.Exists(dir_.string()));
}

TEST_F(StdFileSystemTest, ReadsSizeAndSeeks) {
  Put("f", std::string("ab\0\r\ncd", 7));
  auto file = fs_.OpenRead(PathOf("f"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 7u);
  EXPECT_EQ(ReadText(*file), std::string("ab\0\r\ncd", 7));  // binary, no translation
  ASSERT_TRUE(file->SeekTo(5));
  EXPECT_EQ(ReadText(*file), "cd");
}

TEST_F(StdFileSystemTest, CommitReplacesTheFileAndLeavesNoTemporary) {
  Put("list", "old");
  auto out = fs_.CreateReplacing(PathOf("list"));
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WriteText(*out, "new text"));
  EXPECT_EQ(Get("list"), "old");  // nothing visible before the commit
  // Two entries before the commit: the old file and the output's temporary.
  EXPECT_EQ(EntriesInDir(), 2u);
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(Get("list"), "new text");
  // After the commit the temporary is gone, and only the replaced file remains.
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(StdFileSystemTest, CommitCreatesAMissingFile) {
  auto out = fs_.CreateReplacing(PathOf("fresh"));
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(Get("fresh"), "");
}

TEST_F(StdFileSystemTest, DroppingWithoutCommitKeepsTheOldFile) {
  Put("list", "old");
  {
    auto out = fs_.CreateReplacing(PathOf("list"));
    ASSERT_NE(out, nullptr);
    WriteText(*out, "half");
  }
  EXPECT_EQ(Get("list"), "old");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(StdFileSystemTest, CreateFailsWhereNoFileCanBe) {
  EXPECT_EQ(fs_.CreateReplacing(PathOf("no-such-dir/file")), nullptr);
  EXPECT_EQ(fs_.CreateReplacing(dir_.string()), nullptr);
}

TEST(MemoryFileSystemTest, FailureInjection) {
  MemoryFileSystem fs('\\');
  EXPECT_EQ(fs.PathSeparator(), '\\');
  fs.SetFile("a", "old");
  fs.AddDirectory("dir");
  EXPECT_EQ(fs.OpenRead("dir"), nullptr);
  EXPECT_EQ(fs.OpenRead("missing"), nullptr);

  fs.FailOpens("a");
  EXPECT_EQ(fs.OpenRead("a"), nullptr);
  EXPECT_EQ(fs.CreateReplacing("a"), nullptr);

  // Only 4 bytes may be written in total; the fifth byte fails.
  fs.FailWritesAfter(4);
  {
    auto out = fs.CreateReplacing("b");
    EXPECT_TRUE(WriteText(*out, "1234"));
    EXPECT_FALSE(WriteText(*out, "5"));
    // Once a write has failed, even an empty write fails, and so does the commit.
    EXPECT_FALSE(WriteText(*out, ""));  // failed for good
    EXPECT_FALSE(out->Commit());
  }
  EXPECT_FALSE(fs.Exists("b"));
  fs.FailWritesAfter(std::nullopt);

  fs.FailCommits(true);
  {
    auto out = fs.CreateReplacing("c");
    // Counts outputs that are still open; it drops to 0 once the output goes out of scope.
    EXPECT_EQ(fs.OpenOutputCount(), 1u);
    EXPECT_TRUE(WriteText(*out, "x"));
    EXPECT_FALSE(out->Commit());
  }
  EXPECT_FALSE(fs.Exists("c"));
  EXPECT_EQ(fs.OpenOutputCount(), 0u);
  fs.FailCommits(false);

  auto out = fs.CreateReplacing("c");
  WriteText(*out, "done");
  // Written data is not visible until the commit.
  EXPECT_FALSE(fs.Exists("c"));
  EXPECT_TRUE(out->Commit());
  EXPECT_EQ(fs.FileText("c"), "done");
  // Only the commit that succeeded is counted; the failed ones are not.
  EXPECT_EQ(fs.CommitCount(), 1u);
}

TEST(MemoryFileSystemTest, OpenFileKeepsItsContentsWhenTheFileIsReplaced) {
  MemoryFileSystem fs;
  fs.SetFile("a", "first");
  auto in = fs.OpenRead("a");
  fs.SetFile("a", "second");
  // The open file still reads the contents it had when opened.
  EXPECT_EQ(ReadText(*in), "first");
}

}  // namespace
}  // namespace zorbly

// PosixFileSystem::CreateReplacing on the real disk: links, devices, rights,
// owners, long names and killed writers. Cases that need another user run in
// a forked child as "nobody" and are skipped when the tests don't run as root.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "posix/posix_file_system.h"

namespace zorbly {
namespace {

namespace stdfs = std::filesystem;

// Exercises PosixFileSystem::CreateReplacing, along with OpenRead and the errors each reports,
// against a fresh temporary directory per test. Each test runs twice, once with unnamed and once
// with named temporaries, as chosen by the suite parameter. The helpers write, read and stat files
// with raw POSIX calls, so the checks do not rely on the code under test. AsNobody forks, drops to
// uid and gid 65534, runs a body and returns its result through the exit status, which
// CHECK_IN_CHILD fills with a line-derived code. Leftover temporaries are caught by listing the
// directory with Names.
constexpr uid_t kNobody = 65534;

// Returns true only if creation, the write and the commit all succeed, and the short-circuit drops
// the writer uncommitted at the first failure.
bool Replace(FileSystem& fs, const std::string& path, const std::string& text) {
  std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
  return out && out->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) &&
         out->Commit();
}

void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  // The file is created 0600 and given its mode afterwards, so the umask cannot change that mode
  // and a read-only mode such as 0444 still lets the text be written first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string Get(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  // The "<missing>" value stands for any file that cannot be opened, so a failed comparison prints
  // something readable.
  if (fd < 0) return "<missing>";
  std::string text;
  char block[256];
  // The loop reads until read returns 0 at end of file, or -1 on error.
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

struct stat Lstat(const std::string& path) {
  // The struct is zero-initialised so a failed lstat yields all-zero fields, and lstat describes
  // the link itself rather than its target.
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

// Runs `body` in a forked child as nobody; its result (0: all well, else the
// line that failed) comes back as the exit status.
int AsNobody(const std::function<int()>& body) {
  // In the child, _exit skips the static destructors and stdio flushes that belong to the parent
  // test process.
  const pid_t child = ::fork();
  if (child == 0) {
    // Supplementary groups and the gid are dropped before the uid, because once the uid is nobody
    // they can no longer be changed; any failure here exits with 255.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(255);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal reports 254, and neither 254 nor 255 can collide with a
  // CHECK_IN_CHILD code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}
#define CHECK_IN_CHILD(condition) \
  if (!(condition)) return __LINE__ % 250 + 1

class ReplaceFileTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A random suffix keeps repeated or parallel runs from sharing a folder.
    dir_ = (stdfs::temp_directory_path() / ("zorbly-replace-" + std::to_string(std::random_device()()))).string();
    stdfs::create_directories(dir_);
    ::chmod(dir_.c_str(), 0777);  // other users' cases work in it too
  }
  void TearDown() override {
    // Folders that a test shut, for example with mode 0555, are reopened so remove_all can delete
    // their entries; symlinks are skipped so chmod never follows one out of the folder.
    for (const auto& entry : stdfs::recursive_directory_iterator(dir_)) {
      if (!entry.is_symlink() && entry.is_directory()) ::chmod(entry.path().c_str(), 0777);
    }
    stdfs::remove_all(dir_);
  }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  // The names are sorted so they can be compared with literal vectors, and any temporary left
  // beside the targets shows up as an extra name.
  std::vector<std::string> Names(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder.empty() ? dir_ : folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool Root() { return ::geteuid() == 0; }

  std::string dir_;
  // The suite parameter fills the first Options field, and the suite names true Unnamed and false
  // Named.
  PosixFileSystem fs_{PosixFileSystem::Options{GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplaceFileTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(ReplaceFileTest, ReplacesAPlainFileWithNoTemporaryLeft) {
  Put(At("out.gba"), "old", 0640);
  // The old inode is kept to show that the target was swapped for a new file rather than
  // overwritten.
  const ino_t before = Lstat(At("out.gba")).st_ino;
  {
    std::unique_ptr<OutputFile> out = fs_.CreateReplacing(At("out.gba"));
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Write({reinterpret_cast<const std::uint8_t*>("new"), 3}));
    EXPECT_EQ(Get(At("out.gba")), "old");  // nothing shows before the commit
    ASSERT_TRUE(out->Commit());
  }
  EXPECT_EQ(Get(At("out.gba")), "new");
  EXPECT_NE(Lstat(At("out.gba")).st_ino, before);
  EXPECT_EQ(Lstat(At("out.gba")).st_mode & 07777, 0640u);
  // Only the target is left in the folder, so the temporary was renamed onto it.
  EXPECT_EQ(Names(), std::vector<std::string>{"out.gba"});

  {  // dropped without a commit: no change, no leftover
    // Destroying the writer without a Commit must discard its temporary.
    std::unique_ptr<OutputFile> out = fs_.CreateReplacing(At("out.gba"));
    ASSERT_NE(out, nullptr);
    out->Write({reinterpret_cast<const std::uint8_t*>("half"), 4});
  }
  EXPECT_EQ(Get(At("out.gba")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.gba"});

  ASSERT_TRUE(Replace(fs_, At("fresh"), "created"));
  EXPECT_EQ(Get(At("fresh")), "created");
  // Three cases are refused: a missing parent folder, the folder itself, and the folder written
  // with a trailing slash.
  EXPECT_EQ(fs_.CreateReplacing(At("no-such-folder/x")), nullptr);
  EXPECT_EQ(fs_.CreateReplacing(dir_), nullptr);
  EXPECT_EQ(fs_.CreateReplacing(dir_ + "/"), nullptr);
}

TEST_P(ReplaceFileTest, FollowsSymbolicLinksAndKeepsThem) {
  stdfs::create_directories(At("real"));
  struct Case {
    const char* link;
    std::string target;  // what the link holds
    const char* file;    // the file that must get the contents
  };
  // Here chain reaches real/a by way of relative, real/up resolves ../ from the link's own folder,
  // and dangling brings its missing target real/new into being.
  const std::vector<Case> cases = {
      {"relative", "real/a", "real/a"},
      {"absolute", At("real/b"), "real/b"},
      {"chain", "relative", "real/a"},
      {"real/up", "../real/c", "real/c"},
      {"dangling", "real/new", "real/new"},
  };
  for (const char* file : {"real/a", "real/b", "real/c"}) Put(At(file), "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(::symlink(c.target.c_str(), At(c.link).c_str()), 0);
    ASSERT_TRUE(Replace(fs_, At(c.link), std::string("via ") + c.link));
    // The link must survive as a link, with only its final target changed.
    EXPECT_TRUE(S_ISLNK(Lstat(At(c.link)).st_mode));
    EXPECT_EQ(Get(At(c.file)), std::string("via ") + c.link);
  }
  ASSERT_EQ(::symlink("loop2", At("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", At("loop2").c_str()), 0);
  // Two links that point at each other cannot resolve, so the path is refused.
  EXPECT_EQ(fs_.CreateReplacing(At("loop1")), nullptr);
  // The target folder holds only the four files and the up link, with no temporaries beside them.
  EXPECT_EQ(Names(At("real")), (std::vector<std::string>{"a", "b", "c", "new", "up"}));
}

TEST_P(ReplaceFileTest, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
  // /dev/null cannot be renamed over, so the write goes straight to it and it stays a character
  // device.
  ASSERT_TRUE(Replace(fs_, "/dev/null", "image"));
  EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode));
  {
    std::unique_ptr<OutputFile> full = fs_.CreateReplacing("/dev/full");
    ASSERT_NE(full, nullptr);
    full->Write({reinterpret_cast<const std::uint8_t*>("x"), 1});
    // Write may buffer, so the no-space error from /dev/full may appear only at Commit.
    EXPECT_FALSE(full->Commit());  // the device's error is the writer's error
  }

  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0666), 0);
  EXPECT_EQ(fs_.CreateReplacing(At("fifo")), nullptr);  // nobody reads it: refused, not waited on
  // A non-blocking reader lets the writer's open go ahead without the test itself blocking.
  const int reader = ::open(At("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(Replace(fs_, At("fifo"), "through the pipe"));
  char got[32] = {};
  // 16 is the length of "through the pipe", and got was zeroed with room for a terminator, so
  // STREQ can compare it.
  EXPECT_EQ(::read(reader, got, sizeof got), 16);
  EXPECT_STREQ(got, "through the pipe");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(Lstat(At("fifo")).st_mode));

  // Creating the node with mknod needs root.
  if (Root()) {  // a disk is never written over with an image
    ASSERT_EQ(::mknod(At("disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    EXPECT_EQ(fs_.CreateReplacing(At("disk")), nullptr);
    EXPECT_TRUE(S_ISBLK(Lstat(At("disk")).st_mode));
  }
}

TEST_P(ReplaceFileTest, ReadOnlyFilesAreRefusedForEveryone) {
  Put(At("locked.gba"), "keep", 0444);
  // Root bypasses mode bits, so refusing root too shows that the refusal comes from the mode and
  // not from a failed open.
  EXPECT_EQ(fs_.CreateReplacing(At("locked.gba")), nullptr);
  if (Root()) {
    EXPECT_EQ(AsNobody([&] {
                CHECK_IN_CHILD(fs_.CreateReplacing(At("locked.gba")) == nullptr);
                return 0;
              }),
              0);
  }
  EXPECT_EQ(Get(At("locked.gba")), "keep");
  EXPECT_EQ(Lstat(At("locked.gba")).st_mode & 07777, 0444u);
  EXPECT_EQ(Names(), std::vector<std::string>{"locked.gba"});
}

TEST_P(ReplaceFileTest, HardLinksModeAndOwnerAreKept) {
  Put(At("a"), "old", 0600);
  ASSERT_EQ(::link(At("a").c_str(), At("b").c_str()), 0);
  const ino_t inode = Lstat(At("a")).st_ino;
  ASSERT_TRUE(Replace(fs_, At("a"), "new and longer"));
  EXPECT_EQ(Get(At("b")), "new and longer");
  // The inode is unchanged and there are still two links, because replacing by rename would have
  // split a from b, so the file is written in place.
  EXPECT_EQ(Lstat(At("a")).st_ino, inode);
  EXPECT_EQ(Lstat(At("a")).st_nlink, 2u);
  ASSERT_TRUE(Replace(fs_, At("a"), "short"));  // written in place, and cut to its new length
  EXPECT_EQ(Get(At("b")), "short");

  Put(At("private"), "old", 0600);
  ASSERT_TRUE(Replace(fs_, At("private"), "new"));
  EXPECT_EQ(Lstat(At("private")).st_mode & 07777, 0600u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "private"}));

  if (!Root()) GTEST_SKIP() << "owner cases need root";
  // Root replaces another user's file and hands it back to them.
  Put(At("theirs"), "old", 0640);
  // Root gives the file to nobody, and the replacement must then carry the same owner, group and
  // mode.
  ASSERT_EQ(::chown(At("theirs").c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(Replace(fs_, At("theirs"), "new"));
  EXPECT_EQ(Lstat(At("theirs")).st_uid, kNobody);
  EXPECT_EQ(Lstat(At("theirs")).st_gid, kNobody);
  EXPECT_EQ(Lstat(At("theirs")).st_mode & 07777, 0640u);
  EXPECT_EQ(Get(At("theirs")), "new");

  // A user who may write root's file can't give a new one to root: in place.
  Put(At("roots"), "old", 0666);
  const ino_t rootsInode = Lstat(At("roots")).st_ino;
  EXPECT_EQ(AsNobody([&] {
              CHECK_IN_CHILD(Replace(fs_, At("roots"), "written by nobody"));
              return 0;
            }),
            0);
  EXPECT_EQ(Get(At("roots")), "written by nobody");
  EXPECT_EQ(Lstat(At("roots")).st_uid, 0u);
  EXPECT_EQ(Lstat(At("roots")).st_ino, rootsInode);
  EXPECT_EQ(Lstat(At("roots")).st_mode & 07777, 0666u);
}

TEST_P(ReplaceFileTest, WritableFileInAFolderThatIsNotIsWrittenInPlace) {
  if (!Root()) GTEST_SKIP() << "needs root to act as another user";
  stdfs::create_directories(At("shut"));
  Put(At("shut/out.gba"), "old contents", 0666);
  // Mode 0555 stops nobody from creating a temporary beside the file, while the file itself stays
  // writable.
  ASSERT_EQ(::chmod(At("shut").c_str(), 0555), 0);
  const ino_t inode = Lstat(At("shut/out.gba")).st_ino;
  EXPECT_EQ(AsNobody([&] {
              CHECK_IN_CHILD(Replace(fs_, At("shut/out.gba"), "new"));
              // Failing before the commit leaves the old contents.
              std::unique_ptr<OutputFile> out = fs_.CreateReplacing(At("shut/out.gba"));
              CHECK_IN_CHILD(out != nullptr);
              CHECK_IN_CHILD(out->Write({reinterpret_cast<const std::uint8_t*>("partial"), 7}));
              // Resetting the writer before Commit must leave the last committed contents, even
              // when the file is written in place.
              out.reset();
              CHECK_IN_CHILD(Get(At("shut/out.gba")) == "new");
              // No new name at all can be created in the shut folder.
              CHECK_IN_CHILD(fs_.CreateReplacing(At("shut/other")) == nullptr);
              return 0;
            }),
            0);
  EXPECT_EQ(Get(At("shut/out.gba")), "new");
  EXPECT_EQ(Lstat(At("shut/out.gba")).st_ino, inode);
  EXPECT_EQ(Names(At("shut")), std::vector<std::string>{"out.gba"});
}

TEST_P(ReplaceFileTest, NamesUpToTheLongestTheSystemTakes) {
  // The lengths go up to 255, the usual longest name on Linux file systems, and each name is
  // written twice so the second write replaces an existing file.
  for (const std::size_t length : {247u, 250u, 255u}) {
    const std::string name(length, 'n');
    ASSERT_TRUE(Replace(fs_, At(name), "first")) << length;
    ASSERT_TRUE(Replace(fs_, At(name), "second")) << length;
    EXPECT_EQ(Get(At(name)), "second");
    ::unlink(At(name).c_str());
  }
  // A name one character past that limit is refused.
  EXPECT_EQ(fs_.CreateReplacing(At(std::string(256, 'n'))), nullptr);
  EXPECT_TRUE(Names().empty());
}

TEST_P(ReplaceFileTest, KilledWritersLeaveNoTemporariesToPileUp) {
  Put(At("out.gba"), "old");
  Put(At("other.gba"), "old");
  // The child writes 16 blocks of 64 KiB, 1 MiB in all, and then kills itself, so neither Commit
  // nor any destructor runs.
  auto killedWhileWriting = [&](const std::string& target) {
    const pid_t child = ::fork();
    if (child == 0) {
      std::unique_ptr<OutputFile> out = fs_.CreateReplacing(target);
      const std::string block(64 * 1024, 'x');
      for (int i = 0; out && i < 16; ++i) out->Write({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
      ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  // Three writers are killed on one target and one on another.
  for (int kill = 0; kill < 3; ++kill) killedWhileWriting(At("out.gba"));
  killedWhileWriting(At("other.gba"));
  EXPECT_EQ(Get(At("out.gba")), "old");
  // The two targets are subtracted, so only temporaries are counted.
  const std::size_t left = Names().size() - 2;
  // Unnamed temporaries vanish with their writer; a named one is cleared by
  // the next writer of the same target, so at most one per target is left.
  EXPECT_EQ(left, GetParam() ? 0u : 2u);

  // A live writer's temporary is never taken for stale.
  std::unique_ptr<OutputFile> live = fs_.CreateReplacing(At("out.gba"));
  ASSERT_NE(live, nullptr);
  // A second writer of the same target succeeds while the live writer's temporary is still open.
  ASSERT_TRUE(Replace(fs_, At("out.gba"), "next run"));
  EXPECT_EQ(Get(At("out.gba")), "next run");
  // For Named this counts the two targets, the live temporary and other.gba's stale one; out.gba's
  // stale temporary was cleared when the live writer started.
  EXPECT_EQ(Names().size(), 2u + (GetParam() ? 0u : 2u));  // live one + other.gba's stale one
  ASSERT_TRUE(live->Commit());
  // Committing uses up the live temporary, so for Named only other.gba's stale one is left.
  EXPECT_EQ(Names().size(), 2u + (GetParam() ? 0u : 1u));
  ASSERT_TRUE(Replace(fs_, At("other.gba"), "next run"));
  // The next writer of other.gba clears its stale temporary.
  EXPECT_EQ(Names(), (std::vector<std::string>{"other.gba", "out.gba"}));
}

}  // namespace
}  // namespace zorbly

namespace zorbly {
namespace {

// Every refusal and failure names its reason, for root and for a user.
TEST_P(ReplaceFileTest, RefusalsAndFailuresSayWhy) {
  stdfs::create_directories(At("folder"));
  Put(At("locked"), "keep", 0444);
  ASSERT_EQ(::symlink("loop2", At("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", At("loop2").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0666), 0);
  Put(At("file"), "a file");
  // Each path must be refused with the error listed beside it, and file/x asks for a name inside a
  // regular file.
  const struct {
    std::string path;
    FileError why;
  } refused[] = {
      {At("no-such-folder/x"), FileError::kFolderMissing},
      {At("folder"), FileError::kIsDirectory},
      {At("folder/"), FileError::kIsDirectory},
      {At("locked"), FileError::kReadOnly},
      {At("loop1"), FileError::kLinkLoop},
      {At("fifo"), FileError::kNoReader},
      {At(std::string(256, 'n')), FileError::kNameTooLong},
      {At("file/x"), FileError::kNotAFolder},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs_.CreateReplacing(c.path), nullptr);
    // FileErrorText puts the reported reason into words for the failure message.
    EXPECT_EQ(fs_.LastError(), c.why) << FileErrorText(fs_.LastError());
  }
  // OpenRead reports its reason through the same LastError.
  EXPECT_EQ(fs_.OpenRead(At("missing")), nullptr);
  EXPECT_EQ(fs_.LastError(), FileError::kNotFound);
  EXPECT_EQ(fs_.OpenRead(At("folder")), nullptr);
  EXPECT_EQ(fs_.LastError(), FileError::kIsDirectory);

  {  // a full disk shows at the latest in Commit
    std::unique_ptr<OutputFile> full = fs_.CreateReplacing("/dev/full");
    ASSERT_NE(full, nullptr);
    full->Write({reinterpret_cast<const std::uint8_t*>("x"), 1});
    EXPECT_FALSE(full->Commit());
    // The writer keeps its own Error, separate from the file system's LastError.
    EXPECT_EQ(full->Error(), FileError::kNoSpace);
  }

  if (!Root()) GTEST_SKIP() << "the other user's cases need root";
  // A block device is refused as not a file, unlike the character devices that were written in
  // place earlier.
  ASSERT_EQ(::mknod(At("disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  EXPECT_EQ(fs_.CreateReplacing(At("disk")), nullptr);
  EXPECT_EQ(fs_.LastError(), FileError::kNotAFile);
  stdfs::create_directories(At("shut"));
  // Mode 0755 lets nobody search the folder but not create in it, so a new file there is denied.
  ASSERT_EQ(::chmod(At("shut").c_str(), 0755), 0);
  Put(At("private"), "root's", 0600);
  Put(At("theirs"), "root's", 0644);
  EXPECT_EQ(AsNobody([&] {
              CHECK_IN_CHILD(fs_.CreateReplacing(At("shut/new")) == nullptr);
              CHECK_IN_CHILD(fs_.LastError() == FileError::kPermissionDenied);
              // The file theirs is root's and mode 0644, so nobody may not write it.
              CHECK_IN_CHILD(fs_.CreateReplacing(At("theirs")) == nullptr);
              CHECK_IN_CHILD(fs_.LastError() == FileError::kPermissionDenied);
              // For the 0444 file nobody gets kReadOnly rather than kPermissionDenied, even though
              // nobody also lacks write permission on it.
              CHECK_IN_CHILD(fs_.CreateReplacing(At("locked")) == nullptr);
              CHECK_IN_CHILD(fs_.LastError() == FileError::kReadOnly);
              CHECK_IN_CHILD(fs_.OpenRead(At("private")) == nullptr);
              CHECK_IN_CHILD(fs_.LastError() == FileError::kPermissionDenied);
              return 0;
            }),
            0);
  // Nobody's refused attempt left root's file unchanged.
  EXPECT_EQ(Get(At("theirs")), "root's");
}

}  // namespace
}  // namespace zorbly

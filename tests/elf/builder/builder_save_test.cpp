// Saving a built image: what a failed save leaves behind (nothing new, the old bytes intact)
// and what a successful one keeps (the inode, its links and its mode).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BuilderSave : public testing::Test {
 protected:
  BuilderSave() {
    dir_ = fs::temp_directory_path() / ("morv-save-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_ = dir_ / "pie";
    fs::copy_file(fixture_path("x86_64/pie"), input_);
    original_ = contents(input_);
  }
  ~BuilderSave() override { fs::remove_all(dir_); }

  std::unique_ptr<Binary> parsed(const fs::path& path) {
    std::unique_ptr<Binary> binary = Parser::parse(path.string());
    EXPECT_NE(binary, nullptr);
    return binary;
  }
  // The write's status and what it logged.
  std::pair<Status, std::string> write(Binary& binary, const std::string& path) {
    Status status;
    std::string log = captured_log([&] { status = binary.write(path, every_switch_off()); });
    return {status, log};
  }

  fs::path dir_;
  fs::path input_;
  std::string original_;
};

TEST_F(BuilderSave, APathThatCannotBeOpenedGetsNothing) {
  std::unique_ptr<Binary> binary = parsed(input_);
  const std::string missing = (dir_ / "missing" / "out").string();
  for (const std::string& path : {dir_.string(), missing}) {
    const auto [status, log] = write(*binary, path);
    EXPECT_FALSE(status.ok()) << path;
    EXPECT_NE(log.find("Can't open " + path + "!"), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(contents(input_), original_);
}

// Root may write anything, so the check runs as another user in a child process.
TEST_F(BuilderSave, AReadOnlyFileKeepsItsBytes) {
  fs::permissions(input_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::all);
  std::unique_ptr<Binary> binary = parsed(input_);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(3);
    }
    testing::internal::CaptureStderr();
    const Status status = binary->write(input_.string(), every_switch_off());
    const std::string log = testing::internal::GetCapturedStderr();
    _exit(status.ok() ? 1 : log.find("Can't open") == std::string::npos ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(contents(input_), original_);
}

TEST_F(BuilderSave, AFullDeviceIsReported) {
  std::unique_ptr<Binary> binary = parsed(input_);
  const auto [status, log] = write(*binary, "/dev/full");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(log.find("Can't write the image to /dev/full"), std::string::npos) << log;
}

// Writing over a file keeps its inode: a hard link sees the new bytes, the mode stays, and a
// longer old file is cut to the new length.
TEST_F(BuilderSave, AnExistingFileKeepsItsInodeLinksAndMode) {
  const fs::path target = dir_ / "target";
  const fs::path link = dir_ / "link";
  std::ofstream(target, std::ios::binary) << std::string(original_.size() + 5000, 'x');
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_hard_link(target, link);
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  std::unique_ptr<Binary> binary = parsed(input_);
  const auto [status, log] = write(*binary, target.string());
  ASSERT_TRUE(status.ok()) << log;
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(contents(link), original_);
}

// Runs `body` in a child process that sees a 64 KiB tmpfs mounted at `dir`; its exit code
// comes back. Root mounts it in a private mount namespace, anyone else in a user namespace.
int in_small_tmpfs(const fs::path& dir, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0 ? unshare(CLONE_NEWNS) != 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      _exit(90);
    }
    if (uid != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(91);
    }
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Fills the file system that holds `dir` until a write fails.
void fill(const fs::path& dir) {
  std::ofstream filler(dir / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
}

// A build that grows the file (a longer overlay) on a file system with no room left: the
// rewrite in place fails and keeps every byte, and a new file is not left behind.
TEST_F(BuilderSave, AFullFileSystemKeepsTheInputWhole) {
  const fs::path mount_point = dir_ / "small";
  fs::create_directories(mount_point);
  const int result = in_small_tmpfs(mount_point, [&] {
    const fs::path copy = mount_point / "pie";
    std::error_code ec;
    if (!fs::copy_file(input_, copy, ec)) {
      return 10;
    }
    fill(mount_point);
    std::unique_ptr<Binary> binary = Parser::parse(copy.string());
    if (binary == nullptr) {
      return 11;
    }
    binary->overlay().assign(64 * 1024, 0x5a);
    testing::internal::CaptureStderr();
    const Status in_place = binary->write(copy.string(), every_switch_off());
    const Status fresh = binary->write((mount_point / "fresh").string(), every_switch_off());
    const std::string log = testing::internal::GetCapturedStderr();
    if (in_place.ok() || fresh.ok()) {
      return 12;
    }
    if (log.find("No space left on device") == std::string::npos) {
      return 13;
    }
    if (contents(copy) != original_) {
      return 14;
    }
    return fs::exists(mount_point / "fresh") ? 15 : 0;
  });
  if (result == 90 || result == 91) {
    GTEST_SKIP() << "This machine lets neither root nor a user namespace mount a tmpfs; the full "
                    "file-system case is covered by /dev/full only";
  }
  EXPECT_EQ(result, 0) << "10 copy, 11 parse, 12 a write succeeded, 13 no ENOSPC logged, "
                          "14 the input changed, 15 a new file was left";
}

}  // namespace
}  // namespace morv::test

// Saving a built image: what a failed save leaves behind (nothing new, the old bytes intact)
// and what a successful one keeps (the inode, its links and its mode).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/likely_moves.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) { return read_file(path.string()); }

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

// The largest of a small sample of system files: a few MiB, pages the build never touches.
std::string largest_sampled_file() {
  const std::vector<std::string> sample = sample_system_files({.count = 12});
  const auto largest = std::max_element(sample.begin(), sample.end(), [](const auto& a, const auto& b) {
    return fs::file_size(a) < fs::file_size(b);
  });
  return largest == sample.end() ? std::string() : *largest;
}

// Changes a few bytes in the middle of .text, so that some pages of the mapped input become
// private copies and the image holds bytes the file does not.
std::vector<uint8_t> patch_text(Binary& binary) {
  const Section* text = binary.get_section(".text");
  EXPECT_NE(text, nullptr);
  if (text == nullptr || text->size() < 64) {
    return {};
  }
  const std::vector<uint8_t> bytes(16, 0xcc);
  binary.patch_address(text->virtual_address() + text->size() / 2, bytes);
  return bytes;
}

// A new file gets the input's unchanged ranges copied file to file and everything else from
// memory; either way it holds exactly the image, with every table switch off and with the
// tool's configuration.
TEST_F(BuilderSave, ANewFileHoldsTheImageWhereverItsBytesCameFrom) {
  std::vector<std::string> inputs = {input_.string()};
  const std::string largest = largest_sampled_file();
  ASSERT_FALSE(largest.empty());
  inputs.push_back(largest);
  const fs::path output = dir_ / "new";
  for (const std::string& input : inputs) {
    for (const BuilderConfig& config : {every_switch_off(), BuilderConfig{}}) {
      std::unique_ptr<Binary> binary = parsed(input);
      ASSERT_NE(binary, nullptr);
      const std::vector<uint8_t> patch = patch_text(*binary);
      Builder builder(*binary, config);
      ASSERT_TRUE(builder.build().ok()) << input;
      // The small fixture has hardly a page the build does not touch.
      EXPECT_TRUE(input == input_.string() || !builder.output().file_ranges().empty()) << input;
      Status written;
      const std::string log = captured_log([&] { written = builder.write(output.string()); });
      ASSERT_TRUE(written.ok()) << input << ": " << log;
      const std::vector<uint8_t>& image = builder.image();
      const std::string saved = contents(output);
      EXPECT_TRUE(saved == std::string(image.begin(), image.end())) << input;
      EXPECT_NE(saved.find(std::string(patch.begin(), patch.end())), std::string::npos) << input;
      fs::remove(output);
    }
  }
}

// Over its own input the save writes only what changed, and the Binary, which still maps the
// file, keeps reading the bytes it was parsed from: where the file changes (a new overlay of
// the same length) and where the file is cut shorter (no overlay).
TEST_F(BuilderSave, InPlaceTheBinaryKeepsTheBytesItWasParsedFrom) {
  const std::string tail(3 * 4096 + 100, 'z');
  std::ofstream(input_, std::ios::binary | std::ios::app) << tail;
  const std::string before = contents(input_);
  const std::function<void(Binary&)> edits[] = {
      [](Binary& binary) { binary.overlay().assign(binary.overlay().size(), 'y'); },
      [](Binary& binary) { binary.overlay().clear(); },
  };
  for (const auto& edit : edits) {
    const fs::path copy = dir_ / "copy";
    const fs::path output = dir_ / "expected";
    fs::copy_file(input_, copy, fs::copy_options::overwrite_existing);
    std::unique_ptr<Binary> twin = parsed(copy);
    patch_text(*twin);
    edit(*twin);
    ASSERT_TRUE(twin->write(output.string(), every_switch_off()).ok());
    const std::string expected = contents(output);
    ASSERT_NE(expected, before);
    struct stat old_stat {};
    ASSERT_EQ(stat(copy.c_str(), &old_stat), 0);
    std::unique_ptr<Binary> binary = parsed(copy);
    ASSERT_TRUE(binary->data_handler()->is_mapped());
    patch_text(*binary);
    const std::span<const uint8_t> bytes = std::as_const(*binary->data_handler()).bytes();
    const std::string parsed_bytes(bytes.begin(), bytes.end());
    edit(*binary);
    ASSERT_TRUE(binary->write(copy.string(), every_switch_off()).ok());
    EXPECT_EQ(contents(copy), expected);
    struct stat new_stat {};
    ASSERT_EQ(stat(copy.c_str(), &new_stat), 0);
    EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
    const std::span<const uint8_t> after = std::as_const(*binary->data_handler()).bytes();
    EXPECT_TRUE(std::string(after.begin(), after.end()) == parsed_bytes);
    fs::remove(output);
  }
}

// A growing edit moves the bytes of the input behind a hole: saved over the input, the moved
// ranges are written from the file itself, and the result is the same as in a new file. The
// Binary keeps reading the bytes it had before the save, and the pages it still counts as the
// file's hold the file's bytes where it says they lie, also with a changed page among them.
TEST_F(BuilderSave, AGrowingEditInPlaceEqualsTheSameEditToANewFile) {
  const std::string largest = largest_sampled_file();
  ASSERT_FALSE(largest.empty());
  for (const std::string& input : {input_.string(), largest}) {
    const fs::path copy = dir_ / "copy";
    const fs::path fresh = dir_ / "fresh";
    fs::copy_file(input, copy, fs::copy_options::overwrite_existing);
    for (const fs::path& output : {fresh, copy}) {
      std::unique_ptr<Binary> binary = parsed(copy);
      ASSERT_NE(binary, nullptr);
      binary->add_library("lib" + std::string(3000, 'n') + ".so");
      patch_text(*binary);
      Builder builder(*binary, BuilderConfig{});
      builder.prepare_save(output.string());
      ASSERT_TRUE(builder.build().ok()) << input;
      const std::span<const uint8_t> bytes = std::as_const(*binary->data_handler()).bytes();
      const std::string built(bytes.begin(), bytes.end());
      Status written;
      const std::string log = captured_log([&] { written = builder.write(output.string()); });
      ASSERT_TRUE(written.ok()) << input << ": " << log;
      const std::span<const uint8_t> after = std::as_const(*binary->data_handler()).bytes();
      EXPECT_TRUE(std::string(after.begin(), after.end()) == built) << input;
      const ByteBuffer& buffer = binary->data_handler()->buffer();
      const std::string saved = contents(copy);  // the file the Binary maps
      for (const ByteBuffer::FileRun& run : buffer.unchanged_runs(0, buffer.size())) {
        ASSERT_LE(run.file_offset + run.size, saved.size()) << input;
        EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(run.offset),
                               after.begin() + static_cast<std::ptrdiff_t>(run.offset + run.size),
                               reinterpret_cast<const uint8_t*>(saved.data()) + run.file_offset))
            << input << ": run at " << run.offset;
      }
    }
    const std::string grown = contents(copy);
    EXPECT_GT(grown.size(), fs::file_size(input)) << input;
    EXPECT_TRUE(grown == contents(fresh)) << input;
    fs::remove(fresh);
  }
}

// The background copy starts where a growing edit will likely put the input's bytes. Whether
// the guess comes true (a new needed library: a page goes in behind the program headers) or
// not (a needed library renamed to a longer string the table holds already: nothing moves),
// the saved file is the image.
TEST_F(BuilderSave, ASaveThatGuessedTheMovesHoldsTheImage) {
  const struct {
    std::function<void(Binary&)> edit;
    bool moves;
  } cases[] = {
      {[](Binary& binary) { binary.add_library("lib" + std::string(3000, 'g') + ".so"); }, true},
      {[](Binary& binary) {
         for (const auto& entry : binary.dynamic_entries()) {
           if (auto* library = dynamic_cast<DynamicEntryLibrary*>(entry.get())) {
             library->set_name("__libc_start_main");
           }
         }
       },
       false},
  };
  const auto same = [](const std::vector<ByteBuffer::FileRun>& a, const std::vector<ByteBuffer::FileRun>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.offset == y.offset && x.file_offset == y.file_offset && x.size == y.size;
    });
  };
  const fs::path output = dir_ / "guessed";
  for (const auto& c : cases) {
    std::unique_ptr<Binary> binary = parsed(input_);
    ASSERT_NE(binary, nullptr);
    c.edit(*binary);
    const ByteBuffer& buffer = binary->data_handler()->buffer();
    const std::vector<ByteBuffer::FileRun> guessed = likely_file_windows(*binary, buffer, true);
    EXPECT_FALSE(same(guessed, buffer.file_windows())) << c.moves;
    EXPECT_TRUE(same(likely_file_windows(*binary, buffer, false), buffer.file_windows())) << c.moves;
    // The copy leaves out the relocation tables and the symbol table, which a shift rewrites.
    const CopyPlan plan = plan_input_copy(*binary, buffer, BuilderConfig{});
    EXPECT_EQ(plan.skipped.size(), 3u) << c.moves;
    EXPECT_TRUE(same(plan.pieces, pieces_outside(guessed, plan.skipped))) << c.moves;
    EXPECT_TRUE(plan_input_copy(*binary, buffer, every_switch_off()).skipped.empty()) << c.moves;
    Builder builder(*binary, BuilderConfig{});
    builder.prepare_save(output.string());
    ASSERT_TRUE(builder.build().ok()) << c.moves;
    EXPECT_EQ(same(guessed, buffer.file_windows()), c.moves);
    Status written;
    const std::string log = captured_log([&] { written = builder.write(output.string()); });
    ASSERT_TRUE(written.ok()) << log;
    const std::vector<uint8_t>& image = builder.image();
    EXPECT_TRUE(contents(output) == std::string(image.begin(), image.end())) << c.moves;
    fs::remove(output);
  }
}

// Windows less the spans the copy skips: a span inside a window, across two windows, at a
// window's edge, covering one whole, and spans that overlap.
TEST(CopyPlan, PiecesLeaveOutTheSkippedSpans) {
  using Run = ByteBuffer::FileRun;
  const std::vector<Run> windows = {{0, 0, 0x1000}, {0x2000, 0x1000, 0x3000}};
  const struct {
    std::vector<InputSpan> skipped;
    std::vector<Run> pieces;
  } cases[] = {
      {{}, windows},
      {{{0x100, 0x100}}, {{0, 0, 0x100}, {0x200, 0x200, 0xe00}, {0x2000, 0x1000, 0x3000}}},
      {{{0xf00, 0x200}}, {{0, 0, 0xf00}, {0x2100, 0x1100, 0x2f00}}},
      {{{0, 0x1000}}, {{0x2000, 0x1000, 0x3000}}},
      {{{0x1000, 0x3000}}, {{0, 0, 0x1000}}},
      {{{0x1800, 0x400}, {0x1a00, 0x400}}, {{0, 0, 0x1000}, {0x2000, 0x1000, 0x800}, {0x2e00, 0x1e00, 0x2200}}},
  };
  for (const auto& c : cases) {
    const std::vector<Run> pieces = pieces_outside(windows, c.skipped);
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.skipped.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].offset, c.pieces[i].offset) << i;
      EXPECT_EQ(pieces[i].file_offset, c.pieces[i].file_offset) << i;
      EXPECT_EQ(pieces[i].size, c.pieces[i].size) << i;
    }
  }
}

// The input cut short between the build and the save: the copy of its ranges fails part way,
// the save reports it and the file it created is gone.
TEST_F(BuilderSave, ACopyThatFailsPartWayLeavesNoNewFile) {
  const std::string largest = largest_sampled_file();
  ASSERT_FALSE(largest.empty());
  const fs::path input = dir_ / "library";
  fs::copy_file(largest, input);
  std::unique_ptr<Binary> binary = parsed(input);
  ASSERT_NE(binary, nullptr);
  Builder builder(*binary, every_switch_off());
  ASSERT_TRUE(builder.build().ok());
  ASSERT_FALSE(builder.output().file_ranges().empty());
  const ImageOutput::FileRange& last = builder.output().file_ranges().back();
  fs::resize_file(input, last.file_offset + last.size / 2);
  const fs::path output = dir_ / "new";
  Status written;
  const std::string log = captured_log([&] { written = builder.write(output.string()); });
  EXPECT_FALSE(written.ok());
  EXPECT_NE(log.find("Can't write the image to " + output.string()), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(output));
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A save prepared before the build copies the input beside the path meanwhile; the result is
// the image all the same, shrinking or growing, with the mode a created file gets, and nothing
// else appears in the directory.
TEST_F(BuilderSave, ASavePreparedBeforeTheBuildHoldsTheImage) {
  const std::string largest = largest_sampled_file();
  ASSERT_FALSE(largest.empty());
  const fs::path output = dir_ / "new";
  const fs::path created = dir_ / "created";
  ::close(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  const std::function<void(Binary&)> edits[] = {
      [](Binary&) {},
      [](Binary& binary) { binary.overlay().clear(); },
      [](Binary& binary) { binary.add_library("lib" + std::string(3000, 'n') + ".so"); },
  };
  for (const std::string& input : {input_.string(), largest}) {
    for (const auto& edit : edits) {
      std::unique_ptr<Binary> binary = parsed(input);
      ASSERT_NE(binary, nullptr);
      patch_text(*binary);
      edit(*binary);
      const std::vector<std::string> before = entries(dir_);
      Builder builder(*binary, BuilderConfig{});
      builder.prepare_save(output.string());
      ASSERT_TRUE(builder.build().ok()) << input;
      EXPECT_EQ(entries(dir_), before) << "the copy has no name before the save";
      Status written;
      const std::string log = captured_log([&] { written = builder.write(output.string()); });
      ASSERT_TRUE(written.ok()) << input << ": " << log;
      const std::vector<uint8_t>& image = builder.image();
      EXPECT_TRUE(contents(output) == std::string(image.begin(), image.end())) << input;
      EXPECT_EQ(fs::status(output).permissions(), fs::status(created).permissions());
      fs::remove(output);
      EXPECT_EQ(entries(dir_), before);
    }
  }
}

// A file that appears at the path during the build is written over as any existing file is,
// keeping its inode; a build that is never saved leaves nothing.
TEST_F(BuilderSave, APreparedSaveGivesWayToAFileThatAppearedAndLeavesNothingUnsaved) {
  const fs::path output = dir_ / "new";
  {
    std::unique_ptr<Binary> binary = parsed(input_);
    Builder builder(*binary, every_switch_off());
    builder.prepare_save(output.string());
    std::ofstream(output, std::ios::binary) << std::string(100, 'x');
    struct stat before {};
    ASSERT_EQ(stat(output.c_str(), &before), 0);
    ASSERT_TRUE(builder.build().ok());
    ASSERT_TRUE(builder.write(output.string()).ok());
    struct stat after {};
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contents(output), original_);
    fs::remove(output);
  }
  const std::vector<std::string> before = entries(dir_);
  {
    std::unique_ptr<Binary> binary = parsed(input_);
    Builder builder(*binary, every_switch_off());
    builder.prepare_save(output.string());
    ASSERT_TRUE(builder.build().ok());
  }
  EXPECT_EQ(entries(dir_), before);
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

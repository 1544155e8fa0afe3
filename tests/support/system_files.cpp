/*
 * Picks ELF files installed on the machine to serve as test input. A directory walk gathers
 * candidates with their sizes and sorts them by path, a strided pass probes some of them for the
 * ELF magic, and the hits from the host and the cross toolchains are joined into one list of
 * paths. A sample that is too small is reported as a non-fatal gtest failure, so the caller still
 * receives what was found.
 */
#include "support/system_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// The Debian cross toolchains the test setup installs (scripts/deps.sh).
const char* const SYSROOTS[] = {"aarch64-linux-gnu",       "arm-linux-gnueabihf",   "powerpc64-linux-gnu",
                                "s390x-linux-gnu",         "mips-linux-gnu",        "mips64el-linux-gnuabi64",
                                "mips64-linux-gnuabi64",   "riscv64-linux-gnu",     "i686-linux-gnu"};

struct Candidate {
  std::string path;
  uintmax_t size;
};

// The strict comparison keeps the subtraction from wrapping on short names, and it means that a
// file called just ".o" does not match.
bool has_suffix(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Searches the whole name and not just its end, so versioned names such as "libc.so.6" count too.
bool is_library(const std::string& name) { return name.find(".so") != std::string::npos; }

// Regular files of at least an ELF header's worth of bytes that `wanted` accepts, sorted by path.
std::vector<Candidate> candidates(const fs::path& root, bool recursive,
                                  const std::function<bool(const std::string&)>& wanted) {
  std::vector<Candidate> out;
  auto visit = [&](const fs::directory_entry& entry) {
    std::error_code ec;
    // is_regular_file follows symbolic links, so links need their own test; otherwise a library
    // would be listed once more for each link to it.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec) || !wanted(entry.path().filename().string())) {
      return;
    }
    const uintmax_t size = entry.file_size(ec);
    if (!ec && size >= 64) {
      out.push_back({entry.path().string(), size});
    }
  };
  std::error_code ec;
  if (recursive) {
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A missing root sets `ec` at once and gives an empty list, so an absent toolchain just
    // contributes nothing. An error during the walk ends it and keeps what was gathered so far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      visit(*it);
    }
  } else {
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      visit(*it);
    }
  }
  // Directory iteration has no specified order; sorting lets the strided pass pick the same files
  // on each run.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
  return out;
}

std::vector<Candidate> host_candidates(bool with_objects) {
  std::vector<Candidate> out = candidates("/usr/bin", true, [](const std::string&) { return true; });
  std::vector<Candidate> lib = candidates("/usr/lib", true, [with_objects](const std::string& name) {
    return is_library(name) || (with_objects && has_suffix(name, ".o"));
  });
  // Each part is sorted on its own, with /usr/bin ahead of /usr/lib, and the stride later runs
  // across both.
  out.insert(out.end(), lib.begin(), lib.end());
  return out;
}

// About `count` ELF files of at most `max_size` bytes, taken at even steps.
void take_evenly(const std::vector<Candidate>& files, size_t count, uintmax_t max_size,
                 std::vector<std::string>& sample) {
  if (count == 0) {
    return;
  }
  // Not every candidate is ELF (scripts, archives named .so); probing twice as many finds enough.
  const size_t stride = std::max<size_t>(1, files.size() / (2 * count));
  size_t taken = 0;
  // With 1000 files and a count of 10 the stride is 50: indexes 0, 50, 100 and so on are probed,
  // 20 at most, and the loop ends at the tenth hit. A rejected file is not replaced by its
  // neighbour, so fewer than `count` may be taken.
  for (size_t i = 0; i < files.size() && taken < count; i += stride) {
    if (files[i].size <= max_size && begins_with_elf_magic(files[i].path)) {
      sample.push_back(files[i].path);
      ++taken;
    }
  }
}

// Takes its own copy because it reorders the list. With sizes descending, the first library that
// is ELF is the largest.
std::string largest_library(std::vector<Candidate> files) {
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
  for (const Candidate& file : files) {
    if (is_library(file.path) && begins_with_elf_magic(file.path)) {
      return file.path;
    }
  }
  return {};
}

}  // namespace

bool begins_with_elf_magic(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  // A file shorter than four bytes makes the read fail, and the comparisons are then skipped.
  return file.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::vector<std::string> sample_system_files(const SystemSample& request) {
  const std::vector<Candidate> host = host_candidates(request.with_objects);
  std::vector<std::string> sample;
  take_evenly(host, request.count, request.max_size, sample);
  for (const char* sysroot : SYSROOTS) {
    const std::vector<Candidate> libraries =
        candidates(fs::path("/usr") / sysroot / "lib", false, [](const std::string& name) { return is_library(name); });
    take_evenly(libraries, request.per_sysroot, request.max_size, sample);
  }
  if (request.with_largest) {
    const std::string largest = largest_library(host);
    // The stride may have taken the largest library already; it must not appear twice.
    if (!largest.empty() && std::find(sample.begin(), sample.end(), largest) == sample.end()) {
      sample.push_back(largest);
    }
  }
  // The largest library is not counted. A count of 40 with 4 per sysroot asks for 40 + 4 * 9 = 76
  // files, so 38 are enough.
  const size_t asked = request.count + request.per_sysroot * std::size(SYSROOTS);
  EXPECT_GE(sample.size(), asked / 2) << "too few ELF files below /usr/bin, /usr/lib and the sysroots";
  return sample;
}

std::vector<std::string> sample_system_files(size_t count, bool with_objects) {
  return sample_system_files(
      {.count = count, .with_objects = with_objects, .with_largest = true, .max_size = UINTMAX_MAX});
}

std::string largest_system_library() { return largest_library(host_candidates(false)); }

std::vector<FixtureInfo> fixtures_at_least(size_t minimum, const std::function<bool(const FixtureInfo&)>& wanted) {
  std::vector<FixtureInfo> rows = load_manifest();
  // Calling an empty std::function throws, so without a filter the manifest is kept whole.
  if (wanted) {
    std::erase_if(rows, [&](const FixtureInfo& row) { return !wanted(row); });
  }
  EXPECT_GE(rows.size(), minimum) << "fixtures in the manifest of '" << fixture_dir() << "'";
  return rows;
}

}  // namespace morv::test

// The parsed model against readelf, field by field: every fixture (each machine, byte order
// and class) and a sample of the system's own ELF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dump/normal_form.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "parser/log_capture.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Every difference between readelf and the model for one file, and every error-level line the
// parse logged; empty when they agree.
std::vector<std::string> differences(const std::string& path) {
  CommandResult readelf = run_command({"readelf", "-W", "-h", "-S", "-l", "-d", path});
  if (readelf.exit_code != 0) {
    return {"readelf failed: " + readelf.err};
  }
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(path);
  if (binary == nullptr) {
    return {"no Binary"};
  }
  std::vector<std::string> out = compare_forms(readelf_form(readelf.out), model_form(*binary));
  for (const std::string& line : log.at(spdlog::level::err)) {
    // Relocations of a machine without relocation types are kept with their raw numbers; the
    // library says so once, at error level, for a sound file too.
    if (line.rfind("MORV does not support relocation for", 0) != 0) {
      out.push_back("error logged: " + line);
    }
  }
  return out;
}

std::string report(const std::string& path, const std::vector<std::string>& lines) {
  std::string text = path + ":\n";
  for (size_t i = 0; i < lines.size() && i < 20; ++i) {
    text += "  " + lines[i] + "\n";
  }
  return text;
}

bool begins_with_elf_magic(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

struct Candidate {
  std::string path;
  uintmax_t size;
};

// Executables below /usr/bin and shared libraries and objects below /usr/lib (by their names),
// regular files only, sorted by path.
std::vector<Candidate> candidate_files() {
  std::vector<Candidate> out;
  for (const std::string root : {"/usr/bin", "/usr/lib"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code stat_ec;
      if (!it->is_regular_file(stat_ec) || it->is_symlink(stat_ec)) {
        continue;
      }
      std::string path = it->path().string();
      const std::string name = it->path().filename().string();
      const bool object = name.size() > 2 && name.compare(name.size() - 2, 2, ".o") == 0;
      if (root == "/usr/bin" || name.find(".so") != std::string::npos || object) {
        const uintmax_t size = it->file_size(stat_ec);
        if (!stat_ec && size >= 64) {
          out.push_back({std::move(path), size});
        }
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
  return out;
}

// About `count` ELF files spread evenly over the candidates, and the largest shared library.
std::vector<std::string> sample_system_files(size_t count) {
  const std::vector<Candidate> files = candidate_files();
  std::vector<std::string> sample;
  // Not every candidate is ELF (scripts, archives named .so); probing twice as many finds enough.
  const size_t stride = std::max<size_t>(1, files.size() / (2 * count));
  for (size_t i = 0; i < files.size() && sample.size() < count; i += stride) {
    if (begins_with_elf_magic(files[i].path)) {
      sample.push_back(files[i].path);
    }
  }
  std::vector<const Candidate*> libraries;
  for (const Candidate& file : files) {
    if (file.path.find(".so") != std::string::npos) {
      libraries.push_back(&file);
    }
  }
  std::sort(libraries.begin(), libraries.end(),
            [](const Candidate* a, const Candidate* b) { return a->size > b->size; });
  for (const Candidate* library : libraries) {
    if (begins_with_elf_magic(library->path)) {
      if (std::find(sample.begin(), sample.end(), library->path) == sample.end()) {
        sample.push_back(library->path);
      }
      break;
    }
  }
  return sample;
}

TEST(ParserReadelf, EveryFixtureMatchesReadelf) {
  const std::vector<FixtureInfo> fixtures = load_manifest();
  ASSERT_FALSE(fixtures.empty()) << "no fixture manifest in " << fixture_dir();
  for (const FixtureInfo& fixture : fixtures) {
    const std::vector<std::string> lines = differences(fixture_path(fixture.name));
    EXPECT_TRUE(lines.empty()) << report(fixture.name, lines);
  }
}

TEST(ParserReadelf, SampleOfSystemFilesMatchesReadelf) {
  const std::vector<std::string> sample = sample_system_files(300);
  ASSERT_GE(sample.size(), 50u) << "too few ELF files below /usr/bin and /usr/lib";
  RecordProperty("files", static_cast<int>(sample.size()));
  size_t failed = 0;
  for (const std::string& path : sample) {
    const std::vector<std::string> lines = differences(path);
    if (!lines.empty() && ++failed <= 10) {
      ADD_FAILURE() << report(path, lines);
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << sample.size() << " files";
}

}  // namespace
}  // namespace morv::test

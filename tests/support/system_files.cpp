#include "support/system_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace morv::test {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  std::string path;
  uintmax_t size;
};

bool has_suffix(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Regular files only, at least an ELF header's worth of bytes, sorted by path.
std::vector<Candidate> candidate_files(bool with_objects) {
  std::vector<Candidate> out;
  for (const std::string root : {"/usr/bin", "/usr/lib"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code stat_ec;
      if (!it->is_regular_file(stat_ec) || it->is_symlink(stat_ec)) {
        continue;
      }
      const std::string name = it->path().filename().string();
      const bool wanted = root == "/usr/bin" || name.find(".so") != std::string::npos ||
                          (with_objects && has_suffix(name, ".o"));
      const uintmax_t size = wanted ? it->file_size(stat_ec) : 0;
      if (wanted && !stat_ec && size >= 64) {
        out.push_back({it->path().string(), size});
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
  return out;
}

std::string largest_library(std::vector<Candidate> files) {
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
  for (const Candidate& file : files) {
    if (file.path.find(".so") != std::string::npos && begins_with_elf_magic(file.path)) {
      return file.path;
    }
  }
  return {};
}

}  // namespace

bool begins_with_elf_magic(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::vector<std::string> sample_system_files(size_t count, bool with_objects) {
  const std::vector<Candidate> files = candidate_files(with_objects);
  std::vector<std::string> sample;
  // Not every candidate is ELF (scripts, archives named .so); probing twice as many finds enough.
  const size_t stride = std::max<size_t>(1, files.size() / (2 * count));
  for (size_t i = 0; i < files.size() && sample.size() < count; i += stride) {
    if (begins_with_elf_magic(files[i].path)) {
      sample.push_back(files[i].path);
    }
  }
  const std::string largest = largest_library(files);
  if (!largest.empty() && std::find(sample.begin(), sample.end(), largest) == sample.end()) {
    sample.push_back(largest);
  }
  return sample;
}

std::string largest_system_library() { return largest_library(candidate_files(false)); }

}  // namespace morv::test

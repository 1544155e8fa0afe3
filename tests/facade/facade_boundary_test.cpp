// The tool reaches the library only through the facade: its sources include tool and facade
// headers, and the facade's headers pass on nothing of the library but three value types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

struct Include {
  std::string path;
  bool quoted;
};

std::vector<Include> includes_of(const fs::path& file) {
  static const std::regex pattern(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, pattern)) {
      found.push_back({match[2].str(), match[1].str() == "\""});
    }
  }
  return found;
}

std::vector<fs::path> sources_under(const fs::path& root, bool headers_only) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".hpp" || (!headers_only && extension == ".cpp")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// What the facade's headers may take from the library: plain value types without behaviour.
const std::set<std::string> kLibraryVocabulary{"core/log_level.hpp", "core/result.hpp", "core/version.hpp"};

class FacadeBoundary : public testing::Test {
 protected:
  void SetUp() override {
    if (source_dir().empty()) {
      FAIL() << "MORV_SOURCE_DIR is not set (ctest sets it)";
    }
    root_ = source_dir();
  }
  fs::path root_;
};

TEST_F(FacadeBoundary, ToolSourcesIncludeNoLibraryHeader) {
  const fs::path tool = root_ / "morv-trellium" / "src";
  const std::vector<fs::path> files = sources_under(tool, false);
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    for (const Include& include : includes_of(file)) {
      const bool tool_header = fs::exists(tool / include.path) || fs::exists(file.parent_path() / include.path);
      const bool facade_header = include.path.rfind("facade/", 0) == 0 && fs::exists(root_ / include.path);
      if (include.quoted) {
        EXPECT_TRUE(tool_header || facade_header) << file << " includes \"" << include.path << "\"";
      }
      EXPECT_FALSE(fs::exists(root_ / "library" / include.path)) << file << " includes " << include.path;
      // The library's logging backend is reached through the facade's log function only.
      EXPECT_NE(include.path.rfind("spdlog/", 0), 0u) << file << " includes " << include.path;
    }
  }
}

TEST_F(FacadeBoundary, FacadeHeadersPassOnOnlyValueTypes) {
  const std::vector<fs::path> headers = sources_under(root_ / "facade", true);
  ASSERT_FALSE(headers.empty());
  for (const fs::path& header : headers) {
    for (const Include& include : includes_of(header)) {
      if (!include.quoted) {
        EXPECT_FALSE(fs::exists(root_ / "library" / include.path)) << header << " includes " << include.path;
        continue;
      }
      const bool facade_header = include.path.rfind("facade/", 0) == 0;
      EXPECT_TRUE(facade_header || kLibraryVocabulary.count(include.path) == 1)
          << header << " includes \"" << include.path << "\"";
    }
  }
  // And those value types bring nothing else of the library along.
  for (const std::string& vocabulary : kLibraryVocabulary) {
    for (const Include& include : includes_of(root_ / "library" / vocabulary)) {
      EXPECT_FALSE(include.quoted) << vocabulary << " includes \"" << include.path << "\"";
    }
  }
}

}  // namespace
}  // namespace morv::test

/*
 * Converts path lists between text and vector form. The two are not exact inverses: ":a" splits
 * into "" and "a", which join back to "a".
 */
#include "elf/dynamic_entry_path_list.hpp"

namespace morv {

std::vector<std::string> split_path_list(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    const size_t sep = list.find(':', start);
    if (sep == std::string::npos) {
      paths.push_back(list.substr(start));
      break;
    }
    // "a::b:" gives "a", "" and "b".
    paths.push_back(list.substr(start, sep - start));
    start = sep + 1;
  }
  return paths;
}

std::string join_path_list(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    if (joined.empty()) {
      joined = path;
    } else {
      joined += ':';
      joined += path;
    }
  }
  return joined;
}

}  // namespace morv

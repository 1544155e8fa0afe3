#include <cstdio>
#include <cstring>

#include "core/version.hpp"

int main(int argc, char** argv) {
  const morv::LibraryVersion v = morv::library_version();
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::printf("morv-trellium %llu.%llu.%llu.%llu\n", static_cast<unsigned long long>(v.major),
                static_cast<unsigned long long>(v.minor), static_cast<unsigned long long>(v.patch),
                static_cast<unsigned long long>(v.id));
    return 0;
  }
  std::fprintf(stderr, "usage: morv-trellium --version\n");
  return 2;
}

#include "testkit/temp_dir.hpp"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "haldora-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string TempDir::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path source_dir() {
  // ctest sets the variable; by hand the tests may run from the repository
  // folder. Anywhere else the fixtures are not there, and the run stops here
  // with what is missing instead of crashing on an absent file or server.
  static const std::filesystem::path found = [] {
    const char* set = std::getenv("HALDORA_SOURCE_DIR");
    std::error_code ec;
    const std::filesystem::path folder = set && *set ? std::filesystem::path(set) : std::filesystem::current_path(ec);
    if (std::filesystem::is_directory(folder / "libs" / "testkit", ec)) return folder;
    if (set && *set) {
      std::fprintf(stderr, "HALDORA_SOURCE_DIR=%s is not the source tree (it has no libs/testkit).\n", set);
    } else {
      std::fprintf(stderr,
                   "HALDORA_SOURCE_DIR is not set and %s is not the source tree (it has no libs/testkit): "
                   "run the tests through ctest, or set HALDORA_SOURCE_DIR to the repository folder.\n",
                   folder.c_str());
    }
    std::exit(2);
  }();
  return found;
}

}  // namespace testkit

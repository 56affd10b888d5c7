#pragma once
// A fresh folder under the system temp folder for one test, removed with
// everything in it when the object goes out of scope.

#include <filesystem>
#include <string>
#include <string_view>

namespace testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes bytes to a file in the folder and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;
  // Reads a whole file (empty when it does not exist).
  static std::string read(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
};

// The repository's top folder (tests look up shipped files such as the
// examples through it).
std::filesystem::path source_dir();

}  // namespace testkit

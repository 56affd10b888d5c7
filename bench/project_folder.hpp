#pragma once
// A project folder of 10,000 entries, made once per process in the temporary
// folder: every tenth a folder, the others project and log files and files
// the listing skips.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace bench_project_folder {

inline std::filesystem::path make(std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path d = fs::temp_directory_path() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  static constexpr const char* kEnds[] = {".zvd", ".ZPF", ".xml", ".txt", ".zve"};
  for (int i = 0; i < 10000; ++i) {
    if (i % 10 == 0) {
      fs::create_directory(d / ("run" + std::to_string(i)));
    } else {
      std::ofstream(d / ("log" + std::to_string(i) + kEnds[i % 5]));
    }
  }
  return d;
}

}  // namespace bench_project_folder

#include "app/dropped.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace haldora::app {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
  std::string ending = path.extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending;
}

}  // namespace

void route_dropped_files(DroppedFiles& queues, std::span<const std::filesystem::path> paths) {
  for (const auto& path : paths) {
    const std::string ending = lower_extension(path);
    if (ending == ".dbc" || ending == ".arxml" || ending == ".ldf") {
      queues.library_imports.push_back(path);
    } else if (ending == ".zpf") {
      queues.project_opens.push_back(path);
    } else if (ending == ".zvd" || ending == ".zve") {
      queues.log_views.push_back(path);
    } else if (ending == ".xml") {
      queues.configuration_imports.push_back(path);
    } else {
      queues.ignored.push_back(path);
    }
  }
}

}  // namespace haldora::app

#include "haldora_model/project/open.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora_model::project::open {
namespace {

namespace fs = std::filesystem;
using project_manager::ListedProject;
using project_manager::ProjectList;

struct Found {
  std::string path;
  std::string key;  // lower-cased, for the order
};

void sort_found(std::vector<Found>& found) {
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
}

}  // namespace

void list_project_files(ProjectList& list, std::string_view folder) {
  const auto listed_here = [&](const ListedProject& p) { return project_manager::folder_of(p.path) == folder; };
  if (std::any_of(list.project_files.begin(), list.project_files.end(), listed_here)) return;

  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return;
  std::vector<Found> archives, configurations;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // is_regular_file follows links: links to files count, links to folders
    // and broken links do not.
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    const fs::path name = it->path().filename();
    const std::string extension = name.extension().string();
    if (extension.empty()) continue;
    const std::string lowered = fenwyr_core::unicode::to_lower(extension.substr(1));
    std::string text = fenwyr_core::utf8::repair((fs::path(folder) / name).string());
    Found found{text, fenwyr_core::unicode::to_lower(text)};
    if (lowered == "zpf") {
      archives.push_back(std::move(found));
    } else if (lowered == "xml") {
      configurations.push_back(std::move(found));
    }
  }
  sort_found(archives);
  sort_found(configurations);
  for (auto* group : {&archives, &configurations}) {
    for (auto& f : *group) {
      const bool listed = std::any_of(list.project_files.begin(), list.project_files.end(),
                                      [&](const ListedProject& p) { return p.path == f.path; });
      if (!listed) list.project_files.push_back({std::move(f.path), std::nullopt});
    }
  }
}

}  // namespace haldora_model::project::open

#include "haldora_model/accounts/project_folders.hpp"

#include <algorithm>
#include <charconv>

#include "fenwyr_core/unicode.hpp"

namespace haldora_model::accounts {

std::vector<std::string> unique_parent_folders(std::span<const project_manager::ListedProject> files) {
  std::vector<std::string> folders;
  std::vector<std::string> lowered;
  for (const auto& file : files) {
    std::string folder = project_manager::folder_of(file.path);
    std::string key = fenwyr_core::unicode::to_lower(folder);
    if (std::find(lowered.begin(), lowered.end(), key) != lowered.end()) continue;
    lowered.push_back(std::move(key));
    folders.push_back(std::move(folder));
  }
  return folders;
}

IoResult<> save_project_folders(const project_manager::ProjectList& list) {
  std::vector<std::string> lines;
  lines.push_back(list.last_project);
  for (auto& folder : unique_parent_folders(list.project_files)) lines.push_back(std::move(folder));
  return write_text_lines(std::filesystem::path(list.settings_folder) / project_manager::kFoldersFileName, lines);
}

std::optional<std::uint32_t> next_version_number(VersionNumberIter& it) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (it.runs < 3) {
    const auto start = std::find_if(it.rest.begin(), it.rest.end(), is_digit);
    if (start == it.rest.end()) {
      it.rest = {};
      return std::nullopt;
    }
    const auto end = std::find_if_not(start, it.rest.end(), is_digit);
    const std::string_view run(&*start, static_cast<std::size_t>(end - start));
    it.rest.remove_prefix(static_cast<std::size_t>(end - it.rest.begin()));
    ++it.runs;
    std::uint32_t value = 0;
    const auto r = std::from_chars(run.data(), run.data() + run.size(), value);
    if (r.ec == std::errc() && r.ptr == run.data() + run.size()) return value;
  }
  return std::nullopt;
}

}  // namespace haldora_model::accounts

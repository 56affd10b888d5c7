#pragma once
// The project folder list and small text helpers the desktop program shares.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/accounts/files.hpp"
#include "haldora_model/project_manager.hpp"

namespace haldora_model::accounts {

// The folders of the files in list order, each once: a folder equal to an
// earlier one after Unicode lower-casing is left out (the first spelling is
// kept).
std::vector<std::string> unique_parent_folders(std::span<const project_manager::ListedProject> files);

// Writes ProjectFolders.txt in the list's settings folder: last_project,
// then unique_parent_folders of the listed files, each line ending in CR LF.
IoResult<> save_project_folders(const project_manager::ProjectList& list);

// The numbers of a version text: the first three runs of ASCII digits count,
// and a run too large for 32 bits is skipped but still counts.
struct VersionNumberIter {
  std::string_view rest;
  int runs = 0;
};
inline VersionNumberIter version_number_iter(std::string_view text) { return {text, 0}; }
std::optional<std::uint32_t> next_version_number(VersionNumberIter& it);

}  // namespace haldora_model::accounts

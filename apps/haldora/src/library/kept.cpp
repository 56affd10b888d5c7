/*
 * Turns the library's state into an ordered list of paths for the settings, and such a list back
 * into running imports. Loaded files set the order, missing ones are fitted in between, and
 * pending ones follow unless already listed. Repeats are judged by same_library_path throughout,
 * and the first occurrence keeps its place.
 */
#include "library/kept.hpp"

#include <algorithm>
#include <string>

namespace haldora::library {
namespace {

void add_once(std::vector<std::filesystem::path>& files, const std::filesystem::path& path) {
  if (path.empty()) return;
  const bool known = std::any_of(files.begin(), files.end(),
                                 [&](const std::filesystem::path& kept) { return same_library_path(kept, path); });
  if (!known) files.push_back(path);
}

}  // namespace

std::vector<std::filesystem::path> kept_files(const LibraryState& library,
                                              const std::vector<MissingLibraryFile>& missing_files) {
  std::vector<std::filesystem::path> files;
  for (const LibraryEntry& entry : library.entries) add_once(files, entry.path);
  // A missing file keeps its place among the databases around it, so that
  // the library comes back in its order once the file is there again.
  std::size_t inserted = 0;
  for (const MissingLibraryFile& missing : missing_files) {
    const bool known = std::any_of(files.begin(), files.end(),
                                   [&](const std::filesystem::path& kept) { return same_library_path(kept, missing.path); });
    if (known || missing.path.empty()) continue;
    // Each insertion moves the later places by one. With A and B loaded and X and Y missing at 0
    // and 1, X goes to 0 and Y to 1 + 1, giving X, A, Y, B. This expects ascending positions; one
    // past the end is capped.
    const std::size_t at = std::min(missing.position + inserted, files.size());
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(at), missing.path);
    ++inserted;
  }
  for (const PendingLibraryImport& import : library.pending) add_once(files, import.path);
  return files;
}

std::vector<std::filesystem::path> stored_files(const nlohmann::json& stored) {
  std::vector<std::filesystem::path> files;
  // A value that is no array, null included, counts as an empty list.
  if (!stored.is_array()) return files;
  for (const nlohmann::json& item : stored)
    if (item.is_string()) add_once(files, std::filesystem::path(item.get<std::string>()));
  return files;
}

nlohmann::json files_json(const std::vector<std::filesystem::path>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::filesystem::path& file : files) list.push_back(file.string());
  return list;
}

void restore_files(LibraryState& library, const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    start_import(library, file);
    // Relies on start_import having put its import at the back of pending.
    library.pending.back().in_order = true;
  }
}

}  // namespace haldora::library

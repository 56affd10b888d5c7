#pragma once
// What the database library keeps between sessions: the files of its
// databases, by path, in library order. The program reads each file again
// at start, so a database stays what its file says and nothing of a file
// is copied where the user cannot see it.

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/missing.hpp"
#include "library/pane.hpp"

namespace haldora::library {

// The settings key that holds the list (an array of path texts).
inline constexpr std::string_view kLibraryFilesKey = "LibraryDatabases";

// The files the library holds or is reading, in library order, each once,
// with its missing files in the places they had.
std::vector<std::filesystem::path> kept_files(const LibraryState& library,
                                              const std::vector<MissingLibraryFile>& missing = {});

// The list as stored; members that are not texts, empty texts and repeats
// are left out.
std::vector<std::filesystem::path> stored_files(const nlohmann::json& stored);
nlohmann::json files_json(const std::vector<std::filesystem::path>& files);

// Starts reading the stored files again; they join the library in the
// stored order, whatever order their reads finish in. A file that is gone
// or no longer reads leaves a notice naming it and why, as an import does.
void restore_files(LibraryState& library, const std::vector<std::filesystem::path>& files);

}  // namespace haldora::library

#pragma once
// The project's databases as rows of the database tree, with the key of
// each row: its DBC databases (read from DBC or ARXML files), its LDF files
// and its A2L descriptions, in that order and each list in project order.

#include <cstdint>
#include <string>
#include <vector>

#include "haldora_model/project.hpp"
#include "library/entry.hpp"
#include "project/library/deletion.hpp"

namespace haldora::project::library {

// What the rows were made from: per database its kind, stored name, path
// and sizes, and the project's database revision. Rows are made again only
// when this changes.
struct RowsCacheKey {
  struct Database {
    ProjectDatabaseKind kind = ProjectDatabaseKind::Can;
    std::string name;
    std::string path;
    std::size_t messages = 0;
    std::size_t signals = 0;
    std::size_t warnings = 0;
    friend bool operator==(const Database&, const Database&) = default;
  };
  std::vector<Database> databases;
  std::uint64_t revision = 0;
  friend bool operator==(const RowsCacheKey&, const RowsCacheKey&) = default;
};

// The rows a pane shows and, index for index, their keys.
struct DatabaseRows {
  std::vector<haldora::library::LibraryEntry> rows;
  std::vector<ProjectDatabaseKey> keys;
  std::optional<RowsCacheKey> made_from;
};

// The kind of a row: an ARXML-made database is told from a DBC one by the
// extension of its path.
ProjectDatabaseKind key_kind(haldora::library::DatabaseKind kind);

// Brings the rows and keys in step with the project's databases.
void library_rows(DatabaseRows& rows, const haldora_model::project::Project& project);

}  // namespace haldora::project::library

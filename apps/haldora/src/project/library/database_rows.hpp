#pragma once
// The project's databases as rows of the database tree, with the key of
// each row: its DBC databases (read from DBC or ARXML files), its LDF files
// and its A2L descriptions, in that order and each list in project order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "haldora_model/project.hpp"
#include "library/entry.hpp"
#include "library/rows.hpp"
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

// A row's label, unique among the rows, and its kind byte (DBC 0, ARXML 1,
// LDF 2, A2L 3).
struct RowLabel {
  std::string label;
  std::uint8_t kind = 0;
  friend bool operator==(const RowLabel&, const RowLabel&) = default;
};

// The rows a pane shows and, index for index, their keys and labels.
struct DatabaseRows {
  std::vector<haldora::library::LibraryEntry> rows;
  std::vector<ProjectDatabaseKey> keys;
  std::vector<RowLabel> labels;
  std::optional<RowsCacheKey> made_from;
  // The names of the DBC databases, "|ldf", the LDF files' names, "|a2l",
  // the A2L entries' names, as of the last rebuild.
  std::vector<std::string> key_list;
  // One shared copy of each named A2L entry's data, by name, with the
  // project's database revision it was copied at: a rebuild reuses it
  // instead of copying the description again, unless the project's
  // databases were replaced since.
  struct CachedA2l {
    std::uint64_t revision = 0;
    haldora::library::LibraryDatabase::A2l data;
  };
  std::map<std::string, CachedA2l> a2l_cache;
  // The rows of the CAN and LIN databases with their shared copies, kept
  // between rebuilds: a database is copied once, when its name is new.
  common::LibraryRowsCache project_rows;
  // Counts the rebuilds, for the tests.
  std::uint64_t rebuilds = 0;
};

// The key list of the project's databases.
std::vector<std::string> database_key_list(const haldora_model::project::Project& project);

// The kind of a row: an ARXML-made database is told from a DBC one by the
// extension of its path.
ProjectDatabaseKind key_kind(haldora::library::DatabaseKind kind);

// Brings the rows, keys and labels in step with the project's databases;
// nothing is rebuilt while the key list and the databases' contents stay
// the same.
void library_rows(DatabaseRows& rows, const haldora_model::project::Project& project);

}  // namespace haldora::project::library

namespace haldora::project {
using library::library_rows;
}

#pragma once
// One database of the program-wide library: the parsed file behind a shared
// read-only handle (the library, its tree and later readers share it without
// copying), the path it was read from and the warnings of its import.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/records/a2l.hpp"
#include "haldora/editors/winforms/paths.hpp"

namespace haldora::library {

using editors::winforms::DatabaseKind;

// The alternatives in the order of DatabaseKind: a DBC and an ARXML file
// both read into a DbcDatabase, told apart by the alternative's index.
struct LibraryDatabase {
  using Dbc = std::shared_ptr<const dbc::model::DbcDatabase>;
  using Ldf = std::shared_ptr<const dbc::model::LdfFile>;
  using A2l = std::shared_ptr<const grobuf::records::A2lEntry>;
  std::variant<Dbc, Ldf, A2l, Dbc> value;

  DatabaseKind kind() const { return static_cast<DatabaseKind>(value.index()); }

  static LibraryDatabase dbc(dbc::model::DbcDatabase database);
  static LibraryDatabase arxml(dbc::model::DbcDatabase database);
  static LibraryDatabase ldf(dbc::model::LdfFile file);
  static LibraryDatabase a2l(grobuf::records::A2lEntry entry);

  // The CAN database of a Dbc or Arxml entry, else null.
  const dbc::model::DbcDatabase* can() const;
  // The LIN database of an Ldf entry, else null.
  const dbc::model::LdfFile* lin() const;
  // The A2L entry of an A2l entry, else null.
  const grobuf::records::A2lEntry* a2l_entry() const;
};

struct LibraryEntry {
  LibraryDatabase database;
  std::filesystem::path path;
  std::vector<std::string> warnings;

  DatabaseKind kind() const { return database.kind(); }
};

// The entries as the per-bus database pickers list them: kind and path text.
std::vector<editors::winforms::LibraryDatabase> picker_databases(const std::vector<LibraryEntry>& entries);

// The measurements, then the characteristics, of an A2L entry: item i of the
// tree, or null past the end (and for an entry without a module).
const grobuf::records::A2lItem* a2l_item(const grobuf::records::A2lEntry& entry, std::size_t index);
std::size_t a2l_item_count(const grobuf::records::A2lEntry& entry);

}  // namespace haldora::library

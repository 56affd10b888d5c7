#include "project/library/database_rows.hpp"

#include <utility>

#include "library/rows.hpp"

namespace haldora::project::library {

using haldora::library::DatabaseKind;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
using haldora_model::project::Project;

namespace {

std::size_t signal_count(const dbc::model::DbcDatabase& database) {
  std::size_t count = 0;
  for (const auto& message : database.Messages) count += message.Items.size();
  return count;
}

std::size_t signal_count(const dbc::model::LdfFile& file) {
  std::size_t count = 0;
  for (const auto& frame : file.Messages) count += frame.Items.size();
  return count;
}

RowsCacheKey cache_key(const Project& project) {
  RowsCacheKey key;
  key.revision = project.database_revision;
  for (const auto& held : project.dbc_databases) {
    const auto& record = held.record;
    const ProjectDatabaseKind kind = common::can_database_kind(record.FileName) == common::LibraryRowKind::Arxml
                                         ? ProjectDatabaseKind::CanImport
                                         : ProjectDatabaseKind::Can;
    key.databases.push_back({kind, record.FileNameSerialized, record.FileName, record.Messages.size(),
                             signal_count(record), record.ImportWarnings.size()});
  }
  for (const auto& held : project.ldf_files) {
    const auto& record = held.record;
    key.databases.push_back({ProjectDatabaseKind::Ldf, record.FileNameSerialized, record.FileName,
                             record.Messages.size(), signal_count(record), record.ImportWarnings.size()});
  }
  for (const auto& held : project.a2l_files) {
    const auto& record = held.record;
    std::size_t items = 0;
    std::size_t warnings = 0;
    if (record.Module) {
      items = record.Module->Measurements.size() + record.Module->Characteristics.size();
      warnings = record.Module->ErrorLog.size();
    }
    key.databases.push_back({ProjectDatabaseKind::A2l, record.FileNameSerialized.value_or(""),
                             record.FileName.value_or(""), items, 0, warnings});
  }
  return key;
}

}  // namespace

ProjectDatabaseKind key_kind(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::Arxml: return ProjectDatabaseKind::CanImport;
    case DatabaseKind::Ldf: return ProjectDatabaseKind::Ldf;
    case DatabaseKind::A2l: return ProjectDatabaseKind::A2l;
    default: return ProjectDatabaseKind::Can;
  }
}

void library_rows(DatabaseRows& rows, const Project& project) {
  RowsCacheKey key = cache_key(project);
  if (rows.made_from && *rows.made_from == key) return;
  rows.rows.clear();
  rows.keys.clear();
  std::size_t at = 0;
  for (const auto& held : project.dbc_databases) {
    LibraryEntry entry;
    entry.path = held.record.FileName;
    entry.warnings = held.record.ImportWarnings;
    const bool arxml = key.databases[at].kind == ProjectDatabaseKind::CanImport;
    entry.database = arxml ? LibraryDatabase::arxml(held.record) : LibraryDatabase::dbc(held.record);
    rows.keys.push_back({held.record.FileNameSerialized, key.databases[at].kind});
    rows.rows.push_back(std::move(entry));
    ++at;
  }
  for (const auto& held : project.ldf_files) {
    LibraryEntry entry;
    entry.path = held.record.FileName;
    entry.warnings = held.record.ImportWarnings;
    entry.database = LibraryDatabase::ldf(held.record);
    rows.keys.push_back({held.record.FileNameSerialized, ProjectDatabaseKind::Ldf});
    rows.rows.push_back(std::move(entry));
  }
  for (const auto& held : project.a2l_files) {
    LibraryEntry entry;
    entry.path = held.record.FileName.value_or("");
    if (held.record.Module) {
      for (const auto& warning : held.record.Module->ErrorLog) entry.warnings.push_back(warning.Message);
    }
    entry.database = LibraryDatabase::a2l(held.record);
    rows.keys.push_back({held.record.FileNameSerialized.value_or(""), ProjectDatabaseKind::A2l});
    rows.rows.push_back(std::move(entry));
  }
  rows.made_from = std::move(key);
}

}  // namespace haldora::project::library

#include "project/library/database_rows.hpp"

#include <memory>
#include <set>
#include <utility>

#include "fenwyr_core/utf8.hpp"
#include "library/rows.hpp"
#include "project/library/rules.hpp"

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

std::vector<std::string> database_key_list(const Project& project) {
  std::vector<std::string> list;
  for (const auto& held : project.dbc_databases) list.push_back(held.record.FileNameSerialized);
  list.emplace_back("|ldf");
  for (const auto& held : project.ldf_files) list.push_back(held.record.FileNameSerialized);
  list.emplace_back("|a2l");
  for (const auto& held : project.a2l_files) list.push_back(held.record.FileNameSerialized.value_or(""));
  return list;
}

void library_rows(DatabaseRows& rows, const Project& project) {
  std::vector<std::string> key_list = database_key_list(project);
  RowsCacheKey key = cache_key(project);
  // The names alone would keep the rows of a database whose contents were
  // replaced under the same name; the contents' key catches that too.
  if (rows.made_from && *rows.made_from == key && rows.key_list == key_list) return;
  ++rows.rebuilds;
  rows.rows.clear();
  rows.keys.clear();
  rows.labels.clear();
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
  std::set<std::string> a2l_names;
  for (const auto& held : project.a2l_files) {
    LibraryEntry entry;
    entry.path = held.record.FileName.value_or("");
    if (held.record.Module) {
      for (const auto& warning : held.record.Module->ErrorLog) entry.warnings.push_back(warning.Message);
    }
    const std::optional<std::string>& name = held.record.FileNameSerialized;
    if (name && held.record.Module) {
      // A2L descriptions are large: each named one is copied once and
      // shared by every rebuild after.
      auto [at, fresh] = rows.a2l_cache.try_emplace(*name);
      if (fresh || !at->second.data || at->second.revision != project.database_revision) {
        at->second = {project.database_revision, std::make_shared<const grobuf::records::A2lEntry>(held.record)};
      }
      entry.database.value.emplace<2>(at->second.data);
      a2l_names.insert(*name);
    } else {
      entry.database = LibraryDatabase::a2l(held.record);
    }
    rows.keys.push_back({name.value_or(""), ProjectDatabaseKind::A2l});
    rows.rows.push_back(std::move(entry));
  }
  std::erase_if(rows.a2l_cache, [&a2l_names](const auto& cached) { return !a2l_names.contains(cached.first); });

  std::set<std::filesystem::path> used;
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const std::string file_name = fenwyr_core::utf8::repair(rows.rows[i].path.filename().native());
    const std::filesystem::path label = unique_path_label(used, rows.keys[i].name, file_name);
    rows.labels.push_back({fenwyr_core::utf8::repair(label.native()), static_cast<std::uint8_t>(rows.keys[i].kind)});
  }
  rows.made_from = std::move(key);
  rows.key_list = std::move(key_list);
}

}  // namespace haldora::project::library

/*
 * Turns the databases a project holds into parallel lists of entries, keys and labels, where one
 * index means the same database in each. A summary of the project decides whether the lists of the
 * last call still stand. When they don't, the rows from the shared rows cache come first, then the
 * A2L files from a cache of their own, and the labels last, because they need the finished entries
 * and keys. Databases are shared with those caches where possible, as copying them is costly.
 */
#include "project/library/database_rows.hpp"

#include <algorithm>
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

// Summed over all messages, so a signal added to an existing message shows although the message
// count stays: messages with 3 and 5 signals give 8, and one more gives 9.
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

// Holds the project's revision plus names and counts instead of contents, which keeps it cheap
// enough to make on each call. A change that leaves names and counts alike is seen only through
// the revision.
RowsCacheKey cache_key(const Project& project) {
  RowsCacheKey key;
  key.revision = project.database_revision;
  for (const auto& held : project.dbc_databases) {
    // DBC and ARXML databases sit in the same project list; only the file name tells them apart.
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
    // A description without a module counts as zero items and zero warnings, and an absent name
    // becomes an empty one.
    if (record.Module) {
      items = record.Module->Measurements.size() + record.Module->Characteristics.size();
      warnings = record.Module->ErrorLog.size();
    }
    key.databases.push_back({ProjectDatabaseKind::A2l, record.FileNameSerialized.value_or(""),
                             record.FileName.value_or(""), items, 0, warnings});
  }
  return key;
}

// The kinds whose contents the rows cache copies. A2L descriptions have their own cache, checked
// by revision, so a change in one need not discard the copies of the others.
bool copied(ProjectDatabaseKind kind) { return kind != ProjectDatabaseKind::A2l; }

// Whether a CAN or LIN database kept its name but not its contents.
bool changed_under_its_name(const RowsCacheKey& before, const RowsCacheKey& now) {
  // Only names present on both sides count. A database going from 10 messages to 12 under its name
  // gives true; one newly added or removed does not, since no kept copy of it could be outdated.
  for (const RowsCacheKey::Database& database : now.databases) {
    if (!copied(database.kind)) continue;
    const auto earlier = std::ranges::find_if(before.databases, [&database](const RowsCacheKey::Database& old) {
      return copied(old.kind) && old.name == database.name;
    });
    if (earlier != before.databases.end() && *earlier != database) return true;
  }
  return false;
}

ProjectDatabaseKind row_key_kind(common::LibraryRowKind kind) {
  switch (kind) {
    case common::LibraryRowKind::Arxml: return ProjectDatabaseKind::CanImport;
    case common::LibraryRowKind::Ldf: return ProjectDatabaseKind::Ldf;
    default: return ProjectDatabaseKind::Can;
  }
}

// The tree's entry of one row: it shares the row's copy of the database
// instead of taking another.
LibraryEntry shared_entry(const common::LibraryRow& row) {
  LibraryEntry entry;
  // A row without content still yields an entry, an empty one, so the entries stay in step with
  // the keys.
  if (!row.content) return entry;
  if (const auto* can = std::get_if<dbc::model::DbcDatabase>(row.content.get())) {
    // Built from the row's owner and a pointer into it, so the database lives on inside the row's
    // content.
    LibraryDatabase::Dbc shared(row.content, can);
    // Both kinds carry the same type of database, so the position in the variant is what records
    // ARXML (3) or DBC (0).
    if (row.kind == common::LibraryRowKind::Arxml) {
      entry.database.value.emplace<3>(std::move(shared));
    } else {
      entry.database.value.emplace<0>(std::move(shared));
    }
    entry.path = can->FileName;
    entry.warnings = can->ImportWarnings;
  } else if (const auto* lin = std::get_if<dbc::model::LdfFile>(row.content.get())) {
    entry.database.value.emplace<1>(LibraryDatabase::Ldf(row.content, lin));
    entry.path = lin->FileName;
    entry.warnings = lin->ImportWarnings;
  }
  return entry;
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

// The two markers separate the groups, so a name that moves between them changes the list: "x" as
// a CAN database gives "x", "|ldf", "|a2l", and as an LDF file "|ldf", "x", "|a2l".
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
  // The rows cache keeps its copy of a database for as long as the name
  // stays: contents changed under a kept name (a module's database merged
  // anew) are copied afresh.
  if (rows.made_from && changed_under_its_name(*rows.made_from, key)) rows.project_rows = {};
  ++rows.rebuilds;
  // The three lists are emptied together and gain one element each per database, because the label
  // loop reads entries and keys by the same index.
  rows.rows.clear();
  rows.keys.clear();
  rows.labels.clear();
  // The program-wide library is not among these rows: it adds nothing to
  // the change key.
  for (const common::LibraryRow& row : common::build_library_rows(rows.project_rows, {}, project)) {
    rows.keys.push_back({row.name, row_key_kind(row.kind)});
    rows.rows.push_back(shared_entry(row));
  }
  // Gathers the names that used the cache in this pass; whatever is not in it gets dropped from
  // the cache below.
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
      // A copy made at revision 4 is shared while the project stays at 4; at revision 5 it is
      // replaced by a new one.
      if (fresh || !at->second.data || at->second.revision != project.database_revision) {
        at->second = {project.database_revision, std::make_shared<const grobuf::records::A2lEntry>(held.record)};
      }
      entry.database.value.emplace<2>(at->second.data);
      a2l_names.insert(*name);
    } else {
      // Without a name there is nothing to cache under, and without a module the cache is not used
      // either.
      entry.database = LibraryDatabase::a2l(held.record);
    }
    // Added even for an unnamed file, with an empty name, to keep the indexes aligned.
    rows.keys.push_back({name.value_or(""), ProjectDatabaseKind::A2l});
    rows.rows.push_back(std::move(entry));
  }
  // Releases the cache's hold on descriptions that left the project or lost their name or module.
  std::erase_if(rows.a2l_cache, [&a2l_names](const auto& cached) { return !a2l_names.contains(cached.first); });

  // One set serves the whole loop, so each label is chosen with those of the earlier rows in view,
  // whatever their kind; the order of the rows therefore matters.
  std::set<std::filesystem::path> used;
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const std::string file_name = fenwyr_core::utf8::repair(rows.rows[i].path.filename().native());
    const std::filesystem::path label = unique_path_label(used, rows.keys[i].name, file_name);
    rows.labels.push_back({fenwyr_core::utf8::repair(label.native()), static_cast<std::uint8_t>(rows.keys[i].kind)});
  }
  // Recorded once the lists are complete; the next call compares against these two and returns
  // early if both match.
  rows.made_from = std::move(key);
  rows.key_list = std::move(key_list);
}

}  // namespace haldora::project::library

/*
 * Builds the rows for a project's CAN and LIN databases and caches them between calls. A key made
 * of names and the project's revision tells whether anything changed; an equal key returns the old
 * rows untouched. Otherwise, copies are reused by name while the revision stays the same, and
 * labels are worked out afresh on each rebuild.
 */
#include "library/rows.hpp"

#include <algorithm>

#include "haldora/common/path_text.hpp"

namespace haldora::common {
namespace {

// Changes only A to Z and leaves other bytes alone, independent of the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Database>
std::shared_ptr<const RowDatabase> copy_of(const Database& database) {
  // The row owns a constant copy, so later edits to the project do not reach it, and copying a row
  // shares the data.
  return std::make_shared<const RowDatabase>(database);
}

}  // namespace

std::string project_database_label(UsedLabels& used, std::string_view path, std::string_view name) {
  std::string base(last_path_component(path));
  if (base.empty()) base = std::string(name);
  std::string label = base + " (project)";
  const bool taken = std::ranges::any_of(used, [&label](const auto& entry) { return same_path_text(entry.first, label); });
  // A second "engine.dbc (project)" becomes "engine.dbc (project, name)", using the database's own
  // name. The label is then recorded for the calls that follow.
  if (taken) label = base + " (project, " + std::string(name) + ")";
  used.emplace_back(label, true);
  return label;
}

LibraryRowKind can_database_kind(std::string_view path) {
  const std::string_view file = last_path_component(path);
  const std::size_t dot = file.rfind('.');
  // No dot, or only a leading one, means no extension, and such a file counts as DBC.
  // "Model.ARXML" is Arxml, as case is ignored.
  if (dot == std::string_view::npos || dot == 0) return LibraryRowKind::Dbc;
  const std::string_view extension = file.substr(dot + 1);
  const bool arxml = std::ranges::equal(extension, std::string_view("arxml"),
                                        [](char a, char b) { return ascii_lower(a) == b; });
  return arxml ? LibraryRowKind::Arxml : LibraryRowKind::Dbc;
}

const std::vector<LibraryRow>& build_library_rows(LibraryRowsCache& cache, const std::vector<LibraryListing>& library,
                                                  const haldora_model::project::Project& project) {
  std::vector<std::string> key;
  key.reserve(library.size() + project.dbc_databases.size() + project.ldf_files.size() + 2);
  for (const LibraryListing& entry : library) key.push_back(entry.name + "|" + entry.kind_text);
  // An empty element marks where the library's names end and the project's begin.
  key.emplace_back();
  for (const auto& database : project.dbc_databases) key.push_back(database.record.FileNameSerialized);
  for (const auto& file : project.ldf_files) key.push_back(file.record.FileNameSerialized);
  // The revision goes last, after a separator no name can be confused with:
  // a replaced database must not keep showing its old copy.
  key.push_back("#revision " + std::to_string(project.database_revision));
  if (key == cache.key) return cache.rows;

  // The last element is the revision. An empty key means that nothing has been built yet.
  const bool replaced = cache.key.empty() || cache.key.back() != key.back();
  if (replaced) cache.entries.clear();

  UsedLabels used;
  std::vector<std::string> present;
  const auto keep = [&](const std::string& name, const std::string& path, LibraryRowKind kind, auto copy) {
    const std::string label = project_database_label(used, path, name);
    auto it = cache.entries.find(name);
    // The copy is made only for a name not in the cache, so adding one database does not copy the
    // others again.
    if (it == cache.entries.end()) it = cache.entries.emplace(name, LibraryRow{kind, name, {}, copy()}).first;
    it->second.label = label;
    present.push_back(name);
  };
  for (const auto& database : project.dbc_databases) {
    const auto& record = database.record;
    keep(record.FileNameSerialized, record.FileName, can_database_kind(record.FileName),
         [&record] { return copy_of(record); });
  }
  for (const auto& file : project.ldf_files) {
    const auto& record = file.record;
    keep(record.FileNameSerialized, record.FileName, LibraryRowKind::Ldf, [&record] { return copy_of(record); });
  }
  std::erase_if(cache.entries, [&present](const auto& entry) { return std::ranges::find(present, entry.first) == present.end(); });

  cache.rows.clear();
  // Rows follow the project's order, CAN databases before LDF files, whatever order the entries
  // map has.
  for (const std::string& name : present) cache.rows.push_back(cache.entries.at(name));
  cache.key = std::move(key);
  return cache.rows;
}

}  // namespace haldora::common

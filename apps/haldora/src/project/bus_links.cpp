/*
 * Keeps the links between project databases and buses, which exist only as rows in
 * project.signal_refs; no separate link record is stored. The lookups scan those rows by row kind,
 * bus number and file name, while messages and identifiers come from the project's DBC and LDF
 * collections. Linking a database goes through apply_databases: it lists the databases on the bus,
 * erases the rows of those to be replaced, then appends the new rows. Erasing rows leaves the
 * databases themselves in the project, so their messages can still be read afterwards.
 */
#include "project/bus_links.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "fenwyr_files/common.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/names.hpp"
#include "haldora_model/library.hpp"
#include "project/library/deletion.hpp"

namespace haldora::project::library {

using haldora_model::project::Project;
using haldora_model::project::SignalRef;

// Every row kind other than Ldf comes out as Can, so CanImport and A2l are never produced here.
LinkKind link_kind(common::LibraryRowKind kind) {
  return kind == common::LibraryRowKind::Ldf ? LinkKind::Ldf : LinkKind::Can;
}

std::uint8_t row_kind(LinkKind kind) {
  switch (kind) {
    case LinkKind::A2l: return 2;
    case LinkKind::Ldf: return 1;
    default: return 0;
  }
}

void unlink_database(Project& project, std::string_view name, LinkKind kind, std::uint8_t bus) {
  const std::uint8_t rk = row_kind(kind);
  // Kind, bus and name must all match: an LDF with the same name as a DBC keeps its rows, and so
  // does this database on its other buses.
  std::erase_if(project.signal_refs, [&](const SignalRef& row) {
    return row.ref_kind == rk && row.bus_index == bus && row.file_name == name;
  });
}

std::vector<std::uint8_t> database_usage(const std::vector<SignalRef>& rows, std::string_view name, LinkKind kind) {
  const std::uint8_t rk = row_kind(kind);
  // The set both drops repeats and sorts: rows on buses 2, 0, 2 give 0, 2.
  std::set<std::uint8_t> buses;
  for (const SignalRef& row : rows) {
    if (row.ref_kind == rk && row.file_name == name) buses.insert(row.bus_index);
  }
  return {buses.begin(), buses.end()};
}

}  // namespace haldora::project::library

namespace haldora::library {

using haldora_model::project::Project;
using haldora_model::project::SignalRef;

std::vector<std::string> database_names_for_bus(const Project& project, bool lin, std::uint8_t bus,
                                                bool include_module_dbcs) {
  const std::uint8_t rk = lin ? 1 : 0;
  std::vector<std::string> names;
  for (const SignalRef& row : project.signal_refs) {
    if (row.ref_kind != rk || row.bus_index != bus) continue;
    // Refs come in runs of one database: the last name decides most rows.
    if (!names.empty() && names.back() == row.file_name) continue;
    // The full search catches a name that returns after another one: rows A, A, B, A give A, B,
    // with the second A skipped by the shortcut and the last one found here.
    if (std::ranges::find(names, row.file_name) == names.end()) names.push_back(row.file_name);
  }
  if (!lin && !include_module_dbcs) {
    std::erase_if(names, [&](const std::string& name) { return project::library::is_module_dbc(project, name); });
  }
  return names;
}

bool databases_conflict(const Project& project, std::string_view first, std::string_view second, bool lin) {
  if (lin) {
    const auto* a = haldora_model::library::find_ldf(project.ldf_files, first);
    const auto* b = haldora_model::library::find_ldf(project.ldf_files, second);
    // A name without a database counts as no conflict, so with conflicts_only its rows stay on the
    // bus.
    if (!a || !b) return false;
    std::set<std::int32_t> ids;
    for (const auto& frame : a->record.Messages) ids.insert(frame.ID);
    return std::ranges::any_of(b->record.Messages, [&ids](const auto& frame) { return ids.contains(frame.ID); });
  }
  const auto* a = haldora_model::library::find_dbc(project.dbc_databases, first);
  const auto* b = haldora_model::library::find_dbc(project.dbc_databases, second);
  if (!a || !b) return false;
  // The message type is part of the key, so one CANID used under two different types is no
  // conflict. A database compared with itself conflicts as soon as it has a message.
  std::set<std::pair<dbc::model::DbcMsgType, std::uint32_t>> ids;
  for (const auto& message : a->record.Messages) ids.emplace(message.MsgType, message.CANID);
  return std::ranges::any_of(b->record.Messages,
                             [&ids](const auto& message) { return ids.contains({message.MsgType, message.CANID}); });
}

std::vector<live::LibraryEntry> database_messages_for_bus(const Project& project, std::string_view name, bool lin) {
  std::vector<live::LibraryEntry> entries;
  if (lin) {
    if (const auto* file = haldora_model::library::find_ldf(project.ldf_files, name)) {
      for (const auto& frame : file->record.Messages) {
        entries.push_back({frame.Name, static_cast<std::uint32_t>(frame.ID)});
      }
    }
  } else if (const auto* database = haldora_model::library::find_dbc(project.dbc_databases, name)) {
    for (const auto& message : database->record.Messages) entries.push_back({message.Name, message.CANID});
  }
  // Stable, so messages whose names compare equal keep their order from the database.
  std::ranges::stable_sort(entries, [](const live::LibraryEntry& a, const live::LibraryEntry& b) {
    return common::numbered_name_less(a.name, b.name);
  });
  return entries;
}

}  // namespace haldora::library

namespace haldora::common {

using haldora_model::project::Project;
using haldora_model::project::SignalRef;
using project::library::LinkKind;

namespace {

SignalRef picker_row(const fenwyr_files::export_::SelectedSignal& row) {
  SignalRef out;
  out.ref_kind = row.kind;
  out.bus_index = row.bus;
  // The identifier sits in a different field for LIN rows (kind 1) than for the others.
  out.message_id = row.kind == 1 ? row.lin_frame_id : row.can_id;
  out.file_name = row.database_name;
  out.signal_name = row.signal_name;
  return out;
}

}  // namespace

// `lin` picks the rows that are listed and `kind` those that are erased, so both must mean the
// same row kind: true goes with Ldf, false with the CAN kinds. `name` must not view into
// project.signal_refs, whose rows are erased and appended while it is still in use.
AppliedDatabases apply_databases(Project& project, std::string_view name, LinkKind kind, bool lin, std::uint8_t bus,
                                 bool conflicts_only) {
  AppliedDatabases result;
  // The names are a list of their own, so erasing rows inside the loop does not disturb it.
  // Databases generated for modules are included and can be unlinked too. With A and B on the bus
  // and only B sharing an identifier with `name`, conflicts_only removes B and leaves A.
  for (const std::string& other : library::database_names_for_bus(project, lin, bus, true)) {
    if (other == name) continue;
    if (conflicts_only && !library::databases_conflict(project, name, other, lin)) continue;
    project::library::unlink_database(project, other, kind, bus);
    result.unlinked.push_back(library::database_messages_for_bus(project, other, lin));
    result.unlinked_names.push_back(other);
  }
  link_database_rows(project, name, kind, bus);
  result.linked = library::database_messages_for_bus(project, name, lin);
  return result;
}

void link_database_rows(Project& project, std::string_view name, LinkKind kind, std::uint8_t bus) {
  const auto usage = project::library::database_usage(project.signal_refs, name, kind);
  // One row on this bus is enough to count as linked; this keeps a repeated link from doubling the
  // rows, and also means a partial set is not filled up.
  if (std::ranges::find(usage, bus) == usage.end()) {
    std::vector<fenwyr_files::export_::SelectedSignal> rows;
    if (kind == LinkKind::Can || kind == LinkKind::CanImport) {
      if (const auto* database = haldora_model::library::find_dbc(std::as_const(project.dbc_databases), name)) {
        fenwyr_files::common::collect_dbc_signal_names(database->record, rows, bus);
      }
    } else if (kind == LinkKind::Ldf) {
      if (const auto* file = haldora_model::library::find_ldf(std::as_const(project.ldf_files), name)) {
        fenwyr_files::common::collect_ldf_signal_names(file->record, rows, bus);
      }
    }
    for (const auto& row : rows) project.signal_refs.push_back(picker_row(row));
  }
}

}  // namespace haldora::common

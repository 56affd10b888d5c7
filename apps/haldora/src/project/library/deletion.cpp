/*
 * Deletes a project database in one or two steps and builds the question and the refusals shown
 * for it. request_delete removes the database at once when no question is needed, else it fills
 * `pending`; confirm_delete draws that question on each call until a button is clicked and passes
 * the button to answer_delete, which unlinks the buses and then removes the database. Entries
 * leave their lists in remove_database alone, which checks the export refs and triggers itself.
 * The caller owns `pending` and `error_text`, which carry the state from one call to the next.
 */
#include "project/library/deletion.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project/trigger_use.hpp"

namespace haldora::project::library {

using haldora_model::project::Project;

namespace {

namespace wf = editors::winforms;

bool is_ldf(ProjectDatabaseKind kind) { return kind == ProjectDatabaseKind::Ldf; }
bool is_can(ProjectDatabaseKind kind) {
  return kind == ProjectDatabaseKind::Can || kind == ProjectDatabaseKind::CanImport;
}

// The last component of a stored path; Windows paths keep their
// backslashes when a project file travels.
std::string_view last_component(std::string_view path) {
  // Both separators are searched, so "C:\db\a.dbc" and "/db/a.dbc" both give "a.dbc". A path that
  // ends in a separator gives an empty name, which project_database_name handles.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is defined for unsigned char values and EOF, so a negative char, as in a
           // UTF-8 name, has to be cast first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool module_file_name(std::string_view name) {
  constexpr std::string_view kStart = "modulexml_can";
  constexpr std::string_view kEnd = ".dbc";
  // At least one digit is needed: "modulexml_can.dbc" has 13 + 4 = 17 characters and stops here,
  // "modulexml_can1.dbc" has 18 and goes on. The test also keeps the start and the end from
  // overlapping in the substr calls below.
  if (name.size() <= kStart.size() + kEnd.size()) return false;
  if (!ascii_iequal(name.substr(0, kStart.size()), kStart)) return false;
  if (!ascii_iequal(name.substr(name.size() - kEnd.size()), kEnd)) return false;
  const std::string_view digits = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

bool named_by_any_ref(const Project& project, std::string_view name) {
  return std::ranges::any_of(project.signal_refs, [&](const ExportChannelRef& ref) { return ref.file_name == name; });
}

// Triggers are tested against the database's record, not its name. A name that is not in the DBC
// list counts as unused.
bool used_in_triggers(const Project& project, std::string_view name) {
  const auto* database = haldora_model::library::find_dbc(project.dbc_databases, name);
  return database != nullptr && haldora_model::project::uses_interface(project.triggers, database->record);
}

std::string in_use_text(ProjectDatabaseKind kind) {
  return std::string(is_ldf(kind) ? "LDF" : "DBC") + std::string(kInUseInExportSettings);
}

// What remove_database would refuse once the database's own links are gone:
// refs of another kind that happen to carry the same name still count, as
// refs are matched by name alone, and so do the triggers.
std::optional<std::string> refusal_after_unlink(const Project& project, std::string_view name,
                                                ProjectDatabaseKind kind) {
  // remove_database does not refuse an A2L description, so there is nothing to foresee.
  if (kind == ProjectDatabaseKind::A2l) return std::nullopt;
  const std::uint8_t own = row_kind(kind);
  // Refs of the database's own kind are passed over because answer_delete is about to unlink them.
  // With a DBC and an LDF both stored as "x", a ref to the LDF's signal still blocks deleting the
  // DBC.
  const bool other_refs = std::ranges::any_of(project.signal_refs, [&](const ExportChannelRef& ref) {
    return ref.file_name == name && ref.ref_kind != own;
  });
  if (other_refs) return in_use_text(kind);
  if (is_can(kind) && used_in_triggers(project, name)) return std::string(kUsedInTriggers);
  return std::nullopt;
}

// Buses {0, 2} give "CAN 0, CAN 2", or "LIN 0, LIN 2" when `lin` is set.
std::string bus_list_text(std::span<const std::uint8_t> buses, bool lin) {
  std::string text;
  for (const std::uint8_t bus : buses) {
    if (!text.empty()) text += ", ";
    text += lin ? "LIN " : "CAN ";
    text += std::to_string(bus);
  }
  return text;
}

}  // namespace

bool is_module_dbc(const Project& project, std::string_view name) {
  const auto* database = haldora_model::library::find_dbc(project.dbc_databases, name);
  return database != nullptr && module_file_name(last_component(database->record.FileName));
}

// None means that nothing stood in the way, not that an entry was found: a name missing from the
// list also returns none. All entries with the stored name go.
std::optional<std::string> remove_database(Project& project, std::string_view name, ProjectDatabaseKind kind) {
  switch (kind) {
    case ProjectDatabaseKind::A2l:
      // An A2L entry without a stored name matches no name and stays. Refs to A2L items are not
      // consulted here.
      std::erase_if(project.a2l_files, [&](const haldora_model::project::LibraryA2l& entry) {
        return entry.record.FileNameSerialized && *entry.record.FileNameSerialized == name;
      });
      return std::nullopt;
    case ProjectDatabaseKind::Ldf:
      if (named_by_any_ref(project, name)) return in_use_text(kind);
      std::erase_if(project.ldf_files,
                    [&](const haldora_model::project::LibraryLdf& file) { return file.record.FileNameSerialized == name; });
      return std::nullopt;
    case ProjectDatabaseKind::Can:
    case ProjectDatabaseKind::CanImport:
      break;
  }
  // Both tests come before the erase; otherwise refs or triggers would be left naming a database
  // that is gone.
  if (named_by_any_ref(project, name)) return in_use_text(kind);
  if (used_in_triggers(project, name)) return std::string(kUsedInTriggers);
  std::erase_if(project.dbc_databases,
                [&](const haldora_model::project::LibraryDbc& database) { return database.record.FileNameSerialized == name; });
  return std::nullopt;
}

DeleteAnswer request_delete(Project& project, std::span<const ProjectDatabaseKey> keys, std::size_t index,
                            std::optional<std::string>& error_text, std::optional<DeleteConfirmation>& pending) {
  if (index >= keys.size()) return DeleteAnswer::Nothing;
  const ProjectDatabaseKey& key = keys[index];
  const std::vector<std::uint8_t> buses = database_usage(project.signal_refs, key.name, key.kind);
  // A linked module DBC gets no question: `ask` is false, so remove_database runs, finds the refs
  // and refuses with the text that asks for unlinking first.
  const bool ask = key.kind != ProjectDatabaseKind::A2l && !buses.empty() && !is_module_dbc(project, key.name);
  if (!ask) {
    if (std::optional<std::string> refused = remove_database(project, key.name, key.kind)) {
      error_text = std::move(refused);
      return DeleteAnswer::Nothing;
    }
    error_text.reset();
    return DeleteAnswer::Deleted;
  }
  DeleteConfirmation question;
  question.database = key.name;
  question.title = std::string(i18n::tr("Delete DBC"));
  question.text = project_database_name(project, key.name, is_ldf(key.kind)) + " is linked to " +
                  bus_list_text(buses, is_ldf(key.kind)) + ".\nDelete it and unlink it?";
  question.kind = key.kind;
  // The project is still unchanged here, hence Nothing; the deletion goes on in answer_delete.
  pending = std::move(question);
  return DeleteAnswer::Nothing;
}

DeleteAnswer answer_delete(Project& project, bool not_busy, std::uint8_t button,
                           std::optional<DeleteConfirmation>& pending, std::optional<std::string>& error_text) {
  if (!pending || button == kNoButton) return DeleteAnswer::Nothing;
  // The question is taken out before the answer is looked at, so any button closes it. After
  // Cancel, a refusal or a busy project, the user has to give the delete command again.
  const DeleteConfirmation question = std::move(*pending);
  pending.reset();
  if (button != kAnswerDelete) return DeleteAnswer::Nothing;
  if (!not_busy) {
    error_text = std::string(i18n::tr(kDeleteWhileBusy));
    return DeleteAnswer::Nothing;
  }
  // Every check comes before the first unlink: a refusal after it would
  // leave the project changed without the change being reported.
  if (std::optional<std::string> refused = refusal_after_unlink(project, question.database, question.kind)) {
    error_text = std::move(refused);
    return DeleteAnswer::Nothing;
  }
  // Every linked bus has to be cleared before remove_database runs, since one remaining ref with
  // this name makes it refuse.
  for (const std::uint8_t bus : database_usage(project.signal_refs, question.database, question.kind))
    unlink_database(project, question.database, question.kind, bus);
  if (std::optional<std::string> refused = remove_database(project, question.database, question.kind)) {
    // Not reached after the checks above; the unlink is reported all the same.
    error_text = std::move(refused);
    return DeleteAnswer::Deleted;
  }
  error_text.reset();
  return DeleteAnswer::Deleted;
}

DeleteAnswer confirm_delete(gui::GuiContext& ui, Project& project, bool not_busy,
                            std::optional<DeleteConfirmation>& pending, std::optional<std::string>& error_text) {
  if (!pending) return DeleteAnswer::Nothing;
  wf::MessageBoxSpec spec;
  spec.title = pending->title;
  spec.text = pending->text;
  spec.icon = static_cast<wf::MessageIcon>(pending->icon);
  spec.buttons = static_cast<wf::MessageButtons>(pending->buttons);
  constexpr std::uint64_t kBoxId = 0x6861'6c2d'6462'6465ULL;  // "hal-dbde"
  const std::uint8_t button = wf::modal_message_box(ui, kBoxId, spec);
  // The position is kept while the box is open and dropped once a button is clicked, so the next
  // question starts without it.
  if (button != kNoButton) wf::forget_window_position(ui, kBoxId);
  return answer_delete(project, not_busy, button, pending, error_text);
}

std::string project_database_name(const Project& project, std::string_view name, bool is_ldf) {
  // The stored names and paths of the list the database lives in.
  std::vector<std::pair<std::string_view, std::string_view>> records;
  if (is_ldf) {
    for (const auto& file : project.ldf_files) records.emplace_back(file.record.FileNameSerialized, file.record.FileName);
  } else {
    for (const auto& database : project.dbc_databases)
      records.emplace_back(database.record.FileNameSerialized, database.record.FileName);
  }
  const auto found = std::ranges::find_if(records, [&](const auto& record) { return record.first == name; });
  if (found == records.end()) return std::string(name);
  const std::string_view file = last_component(found->second);
  if (file.empty()) return std::string(name);
  // Databases whose paths end in the same file name are numbered by sorted stored name. With "a"
  // from /x/m.dbc and "b" from /y/m.dbc, "a" is shown as "m.dbc" and "b" as "m.dbc (2)", whatever
  // their order in the project.
  std::vector<std::string_view> same;
  for (const auto& [stored, path] : records) {
    if (last_component(path) == file) same.push_back(stored);
  }
  std::ranges::sort(same);
  // The search cannot miss: the record found above has this stored name and this file name, so it
  // is in `same`.
  const auto position = static_cast<std::size_t>(std::ranges::find(same, name) - same.begin()) + 1;
  // File names are compared as stored bytes and repaired for display afterwards.
  std::string shown = fenwyr_core::utf8::repair(file);
  if (position > 1) shown += " (" + std::to_string(position) + ")";
  return shown;
}

}  // namespace haldora::project::library

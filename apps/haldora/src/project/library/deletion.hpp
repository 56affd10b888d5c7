#pragma once
// Deleting a database from the project: which buses of the export settings
// link it, the checks that keep a database in use, the question asked
// before a linked database is unlinked and removed, and the name the
// question shows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora_model/project.hpp"
#include "project/bus_links.hpp"

namespace haldora::project::library {

// What a project database is: 0 a DBC, 1 a database made from an ARXML file
// (both in the project's DBC list), 2 an LDF, 3 an A2L description.
using ProjectDatabaseKind = LinkKind;

// One signal the export settings take for a bus: kind 0 a CAN database's
// signal, 1 an LDF's, 2 an A2L item; the bus; the identifier (CAN with bit
// 31 for extended frames, or the LIN frame); the database and the signal.
using ExportChannelRef = haldora_model::project::SignalRef;

// The identity of a project database as the database panes hold it.
struct ProjectDatabaseKey {
  std::string name;  // the stored name in the project
  ProjectDatabaseKind kind = ProjectDatabaseKind::Can;
  friend bool operator==(const ProjectDatabaseKey&, const ProjectDatabaseKey&) = default;
};

// The message box's question kind and its "Cancel" / "Delete" set.
inline constexpr std::uint8_t kQuestionIcon = 4;
inline constexpr std::uint8_t kCancelDeleteButtons = 7;
inline constexpr std::uint8_t kAnswerCancel = 1;
inline constexpr std::uint8_t kAnswerDelete = 2;
inline constexpr std::uint8_t kNoButton = 255;

// The deletion question waiting for an answer.
struct DeleteConfirmation {
  std::string database;
  std::string title;  // "Delete DBC", translated
  std::string text;
  std::uint8_t icon = kQuestionIcon;
  std::uint8_t default_button = kNoButton;
  std::uint8_t buttons = kCancelDeleteButtons;
  ProjectDatabaseKind kind = ProjectDatabaseKind::Can;
  friend bool operator==(const DeleteConfirmation&, const DeleteConfirmation&) = default;
};

// What a deletion step did: the project changed, or nothing.
enum class DeleteAnswer : std::uint8_t { Deleted = 1, Nothing = 2 };

inline constexpr std::string_view kUsedInTriggers = "DBC is used in triggers";
inline constexpr std::string_view kInUseInExportSettings = " is in use in Export Settings. Unlink it from every bus first.";
inline constexpr std::string_view kDeleteWhileBusy = "Not deleted: wait for the project job to finish, then try again.";

// Whether the project's DBC database of that name was generated for module
// XML or an XCP setup: its file name is "modulexml_can", digits and ".dbc"
// in any letter case.
bool is_module_dbc(const haldora_model::project::Project& project, std::string_view name);

// Removes the database from its list unless something still uses it;
// none on success, else the refusal.
std::optional<std::string> remove_database(haldora_model::project::Project& project, std::string_view name,
                                           ProjectDatabaseKind kind);

// The "Delete DBC" command on row `index` of `keys`: deletes at once, or
// leaves the question in `pending` for a database linked to buses.
DeleteAnswer request_delete(haldora_model::project::Project& project, std::span<const ProjectDatabaseKey> keys,
                            std::size_t index, std::optional<std::string>& error_text,
                            std::optional<DeleteConfirmation>& pending);

// Carries out the answer `button` (kAnswerCancel, kAnswerDelete, or
// kNoButton while none is clicked) to the pending question.
DeleteAnswer answer_delete(haldora_model::project::Project& project, bool not_busy, std::uint8_t button,
                           std::optional<DeleteConfirmation>& pending, std::optional<std::string>& error_text);

// Shows the pending question as a modal message box and carries out its
// answer.
DeleteAnswer confirm_delete(gui::GuiContext& ui, haldora_model::project::Project& project, bool not_busy,
                            std::optional<DeleteConfirmation>& pending, std::optional<std::string>& error_text);

// The name the question shows: the file name of the database's path, with
// " (2)", " (3)" ... for the later of several databases (by stored name)
// from files of that name; the stored name itself when there is no file.
std::string project_database_name(const haldora_model::project::Project& project, std::string_view name, bool is_ldf);

}  // namespace haldora::project::library

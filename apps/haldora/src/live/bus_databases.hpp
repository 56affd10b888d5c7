#pragma once
// The databases live decoding uses on each logger bus. The project keeps no
// database per bus: its channel references name databases, and a bus uses
// those its references name. This module builds one row per bus for the
// databases window and the "DBC" hover, tells a UDS/XCP module's own
// database and two databases describing the same message apart, reads a
// chosen or dropped database file on a thread of its own, and holds the
// frame's steps that apply a finished load or a change to the project.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/file_picker.hpp"
#include "live/database_types.hpp"
#include "live/view.hpp"

namespace haldora_model::project {
struct Project;
}

namespace haldora::live {

// The rows of every bus: the buses the worker reported (else CAN 0 to 3 and
// LIN 0 and 1), plus any of those six the project's references use, sorted
// by kind and number.
std::vector<BusDatabaseRow> bus_database_rows(const LiveView& view, const haldora_model::project::Project* project);

// "modulexml_can", one or more digits, ".dbc" (ASCII case ignored), as the
// whole last component of the name.
bool is_module_database_name(std::string_view name);

// Whether the second database has a message key of the first (CAN: message
// type and identifier; LIN: frame identifier).
bool databases_share_message(const haldora_model::project::Project& project, std::string_view first,
                             std::string_view second, std::uint8_t kind);

// The first bus of the list on which a regular database of the kind other
// than `name` shares a message with it.
std::optional<std::uint8_t> find_conflicting_bus(std::span<const std::uint8_t> buses,
                                                 const haldora_model::project::Project& project, std::uint8_t kind,
                                                 std::string_view name);

// "{name}-{n}.wsf" for the smallest n from 2 that no project database
// carries (a trailing ".wsf" of the name is dropped first); an error after
// 10,000 names.
std::expected<std::string, i18n::Text> free_database_name(const haldora_model::project::Project& project,
                                                           std::string_view name);

// "CAN 0: a.dbc, b.dbc" for every row with regular databases.
std::vector<std::string> bus_database_lines(std::span<const BusDatabaseRow> rows);

// The names of the project databases of the kind whose file name is
// `file_name`, in list order.
std::vector<std::string> names_with_file_name(const haldora_model::project::Project& project, std::uint8_t kind,
                                              std::string_view file_name);

// The label of a project database: its file name, and " (n)" for every one
// but the first (in name order) of those sharing that file name.
std::string database_label(const haldora_model::project::Project& project, std::uint8_t kind, std::string_view name);

// "CAN 0", "LIN 1".
std::string bus_text(std::uint8_t kind, std::uint8_t number);

// The program's reader of database files for the live databases.
DatabaseImporter library_importer();

// Starts reading `path` for the bus on a thread of its own; the waiting
// file and the message go, and the job replaces one still awaited.
void start_decoder_load(LiveView& view, std::uint8_t kind, std::uint8_t number, const std::filesystem::path& path,
                        std::uint8_t import_option);

// The file-dialog job's body: shows the dialog, gives the busy slot back as
// soon as it closed, then sends Cancelled, or FileChosen and ImportDone.
void pick_and_load_database(file_picker::FileDialog dialog, std::optional<file_picker::BusyGuard> busy,
                            fenwyr_core::channel::Sender<DatabaseLoadMessage> sender, std::uint8_t import_option,
                            const DatabaseImporter& importer);

// Starts the "From a file…" dialog job for a bus; nothing when the busy
// slot is taken.
void start_database_dialog(LiveView& view, const gui::GuiContextHandle& context, std::uint8_t kind,
                           std::uint8_t number, std::uint8_t import_option);

// The frame's step over a running load: a file name is kept, a cancel ends
// the job quietly, a failure (or a job gone without a result) becomes the
// message, a result the pending change for the job's bus.
void poll_decoder_job(LiveView& view);

// The frame's step that applies the pending change to the project; true
// when the project changed.
bool apply_pending_bus_change(LiveView& view, haldora_model::project::Project& project);

// Dropped files that land on the databases window or the live pane: at most
// one database file is taken (returned, to be kept out of the library's
// queue); it is read for the row it fell on, or for the only bus of its kind
// while streaming, or waits for the user to pick its bus. `on_live` tells
// whether the drop point is over the window or the pane.
std::optional<std::filesystem::path> take_dropped_database(LiveView& view, std::span<const std::filesystem::path> paths,
                                                           ImVec2 pointer, bool on_live, std::uint8_t import_option);

}  // namespace haldora::live

#pragma once
// Which project databases and which of their signals the log export uses on
// each bus: the state of the "Log Export Settings" pane, its refresh from
// the project, the step that writes what the user ticked in the bus view
// back into the project's export refs, the link and unlink of signals with
// their multiplexing rules, and the clash warnings and import summary.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "logs/bus_database_map.hpp"
#include "project/library/deletion.hpp"
#include "project/library/database_rows.hpp"

namespace haldora::project::library {

// One bus of the export settings: its LIN flag, number and databases with
// the picked messages and signals.
using ExportBusRow = logs::BusDatabaseEntry;

// What the bus rows were last built from.
struct ExportCacheKey {
  std::vector<ExportChannelRef> refs;
  std::size_t rows = 0;
  i18n::UiLanguage language = i18n::UiLanguage::English;  // the warnings' language
};

struct ExportSettingsState {
  DatabaseRows databases;  // rows and their keys
  // The bus rows (CAN 0 to 3, then LIN 0 and 1) with the view's selection
  // and the side panel's tree, edited in place by the bus view.
  logs::BusDatabaseMap view = logs::new_bus_database_map({}, {});
  std::vector<std::string> warnings;
  std::optional<ExportCacheKey> cache_key;
  std::optional<std::string> error_text;
  std::optional<DeleteConfirmation> pending;
};

// The bus rows the project's refs give: every bus of CAN 0 to 3 and LIN 0
// and 1, with the databases (found among the rows by name, shown by path),
// message identifiers and signal names the refs name.
std::vector<ExportBusRow> export_bus_rows(const std::vector<ExportChannelRef>& refs, const DatabaseRows& databases);

// Brings the state in step with the project: rows and keys, and, when the
// refs or the row count changed since the last refresh, the bus rows, the
// selection and the warnings.
void refresh_export_state(ExportSettingsState& state, const haldora_model::project::Project& project);

// Writes the edited bus rows into the project's refs, against the rows the
// refs give now.
void apply_bus_rows(haldora_model::project::Project& project, const DatabaseRows& databases,
                    const std::vector<ExportBusRow>& edited);

// One message of a database: its identifier (CAN with bit 31 for extended
// frames, or the LIN frame) and one signal name, or every signal when none.
struct SignalSelector {
  std::uint32_t identifier = 0;
  std::optional<std::string> signal;
};

// Links (`link`) or unlinks signals of one message of one database on one
// bus, taking the multiplexing of DBC messages along.
void set_signal_selection(haldora_model::project::Project& project, std::string_view database,
                          ProjectDatabaseKind kind, std::uint8_t bus, const SignalSelector& selector, bool link);

}  // namespace haldora::project::library

namespace haldora::library {

// The identifiers of a project database for a bus kind: (message type byte,
// CAN identifier) of each message of the DBC database of that name, or
// (255, frame identifier) of each frame of the LDF; empty without one.
std::set<std::pair<std::uint8_t, std::uint32_t>> database_message_keys(const haldora_model::project::Project& project,
                                                                        std::string_view database, bool lin);

// The smallest identifier the two databases both describe, none when they
// share none.
std::optional<std::uint32_t> smallest_shared_identifier(const haldora_model::project::Project& project,
                                                        std::string_view first, std::string_view second, bool lin);

// The export warnings: per bus (CAN 0 to 3, LIN 0 and 1) and pair of its
// databases (module-scheme DBCs left out) that describe one identifier,
// "CAN 1: a.dbc and b.dbc both describe 0x100; a.dbc's signals are used".
std::vector<std::string> export_warnings(const haldora_model::project::Project& project);

// After an import: the other databases on the imported database's buses
// that share an identifier with it, "b.dbc on CAN 0, CAN 2; c.ldf on LIN 1";
// empty when there are none.
std::string bus_database_summary(const haldora_model::project::Project& project, std::string_view imported);

}  // namespace haldora::library

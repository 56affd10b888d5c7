#pragma once
// Which project databases are linked to which bus: a database is linked to a
// bus when the project has signal-picker rows of it with that bus number.
// Row kinds: 0 a CAN database (DBC or ARXML), 1 an LDF, 2 an A2L.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/rows.hpp"
#include "haldora/live/database_job.hpp"
#include "haldora_model/project.hpp"

namespace haldora::project::library {

// The kind of a database being linked: 0 and 1 databases of the CAN list, 2
// an LDF, 3 an A2L. A different type from common::LibraryRowKind, whose
// numbers mean other things (1 LDF, 3 ARXML); convert with link_kind.
enum class LinkKind : std::uint8_t {
  Can = 0,
  CanImport = 1,
  Ldf = 2,
  A2l = 3,
};

// The link kind of a library row: a DBC or an ARXML row is a CAN database,
// an LDF row an LDF.
LinkKind link_kind(common::LibraryRowKind kind);

// The row kind of a link kind: A2l -> 2, Ldf -> 1, the CAN kinds -> 0.
std::uint8_t row_kind(LinkKind kind);

// Removes the rows of the database `name` of this kind on `bus`.
void unlink_database(haldora_model::project::Project& project, std::string_view name, LinkKind kind,
                     std::uint8_t bus);

// The bus numbers on which the database has rows of this kind, ascending,
// each once.
std::vector<std::uint8_t> database_usage(const std::vector<haldora_model::project::SignalRef>& rows,
                                         std::string_view name, LinkKind kind);

}  // namespace haldora::project::library

namespace haldora::library {

// The distinct names, in row order, of the databases with rows on this bus
// (LDF rows for a LIN bus, CAN-database rows otherwise). Unless
// `include_module_dbcs`, the DBC databases generated for module XML and XCP
// setups are left out; a name with no database behind it stays.
std::vector<std::string> database_names_for_bus(const haldora_model::project::Project& project, bool lin,
                                                std::uint8_t bus, bool include_module_dbcs);

// True when the two project databases share a message identifier of the
// same frame kind (CAN databases), or a frame identifier (LDFs when `lin`).
bool databases_conflict(const haldora_model::project::Project& project, std::string_view first,
                        std::string_view second, bool lin);
// The same test under the other names it goes by.
inline bool databases_share_message(const haldora_model::project::Project& project, std::string_view first,
                                    std::string_view second, bool lin) {
  return databases_conflict(project, first, second, lin);
}
inline bool databases_share_identifier(const haldora_model::project::Project& project, std::string_view first,
                                       std::string_view second, bool lin) {
  return databases_conflict(project, first, second, lin);
}

// The messages (frames when `lin`) of the named project database, ordered
// by common::numbered_name_less of their names; empty when there is none.
std::vector<live::LibraryEntry> database_messages_for_bus(const haldora_model::project::Project& project,
                                                          std::string_view name, bool lin);

}  // namespace haldora::library

namespace haldora::common {

// What a link changed, for the views to refresh.
struct AppliedDatabases {
  std::vector<live::LibraryEntry> linked;                 // the linked database's messages
  std::vector<std::vector<live::LibraryEntry>> unlinked;  // per unlinked database, in unlink order
  std::vector<std::string> unlinked_names;                // the same databases' names
};

// Adds the signal-picker rows of database `name` on `bus` unless it is
// linked there already; the other databases of the bus stay. An A2L adds
// none.
void link_database_rows(haldora_model::project::Project& project, std::string_view name,
                        project::library::LinkKind kind, std::uint8_t bus);

// Links database `name` to `bus`. Every other database on the bus is
// unlinked, or with `conflicts_only` only those sharing a message identifier
// with it. The rows of the new database are added unless it is linked there
// already; an A2L adds none.
AppliedDatabases apply_databases(haldora_model::project::Project& project, std::string_view name,
                                 project::library::LinkKind kind, bool lin, std::uint8_t bus, bool conflicts_only);

}  // namespace haldora::common

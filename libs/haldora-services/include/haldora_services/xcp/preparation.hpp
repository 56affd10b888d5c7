#pragma once
// The GUI-thread half of an XCP-on-CAN change. The editor's background job
// copies the project twice (the snapshot, and the copy it changes) and hands
// both back; applying checks that the live project still equals the snapshot
// in every part the change depends on and only then moves the prepared
// module, its Can interface, its generated databases and the reference
// channels into the live project. An edit made while the job ran is found
// and refused, never overwritten or merged; every refusal leaves the live
// project exactly as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"

namespace haldora_services::xcp {

using haldora_model::project::Project;

inline constexpr std::string_view kProjectChanged =
    "The project changed while XCP was being prepared. Reopen the editor and try again.";
inline constexpr std::string_view kPreparedBusGone = "The prepared CAN bus no longer exists.";
inline constexpr std::string_view kPreparedModuleMissing = "The prepared module is missing.";
inline constexpr std::string_view kBusGone = "The CAN bus no longer exists.";

// What the editor's preparation job delivers.
struct XcpPreparation {
  Project snapshot;               // the project as it was when the job started
  Project prepared;               // a copy of it with the change made
  std::string module_entry_name;  // the entry holding the module's XML
  bool has_changes = false;       // false: the project already holds the editor's setup
  std::uint8_t can_bus = 0;       // index of the module's Can interface
};

// "modulexml_can{bus}.dbc": the bus database generated for a bus's modules.
std::string generated_database_name(std::uint8_t can_bus);

// The GroBuf bytes of a library record as the project archive stores it:
// written over the object it was read from, so members this program does not
// read count too.
std::vector<std::uint8_t> stored_bytes(const haldora_model::project::LibraryA2l& entry);
std::vector<std::uint8_t> stored_bytes(const haldora_model::project::LibraryDbc& database);

// Equal as file-system paths of the program's own platform and of the one
// its projects come from: compared component by component, '/' and '\'
// both separating and repeated separators not counting, so a stored
// "C:\p\a.zpf" equals "C:/p//a.zpf". A leading separator (a root) counts.
bool same_file_path(std::string_view a, std::string_view b);

// The parts of the live project the change depends on, compared with the
// snapshot: name, file path, UUID, interfaces, module entries, reference
// channels, A2L entries (by their stored GroBuf bytes) and the generated
// databases of `can_bus` (likewise). True when one differs.
bool changed_since(const Project& live, const Project& snapshot, std::uint8_t can_bus);

// Applies the preparation to `live`: true when the change is now in the
// project, false when there was nothing to change; an error text, with the
// project untouched, when it changed meanwhile, holds edited items the
// editor cannot show, or the bus or prepared module is gone.
std::expected<bool, std::string> apply_xcp_preparation(XcpPreparation preparation, Project& live);

}  // namespace haldora_services::xcp

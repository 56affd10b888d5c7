#pragma once
// The XCP editor's starting point from an imported A2L file: one XCP-on-CAN
// connection of the import becomes a module whose XCP settings are the
// connection's, and every measurement and characteristic becomes one
// candidate polling item. A candidate the module cannot measure stays in the
// list in a neutral form with the reason as its problem text, so the list
// always matches the import item for item. Only reads the import.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "a2l/import.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "grobuf/records/a2l.hpp"

namespace haldora_services::xcp {

using fenwyr_files::xml_net::ModulePollingItem;
using fenwyr_files::xml_net::ModuleXcpSettings;
using fenwyr_files::xml_net::ModuleXml;

inline constexpr std::string_view kConnectionGone = "The A2L connection no longer exists.";
inline constexpr std::string_view kNotXcpOnCan = "Select an XCP-on-CAN connection.";

// Polling settings every candidate starts with.
inline constexpr std::int64_t kCandidateDelay = 100;

// One candidate polling item.
struct A2lXcpItem {
  ModulePollingItem polling_item;
  std::optional<std::string> problem;  // why it cannot be measured; none when it can
  bool reserved = false;               // kept for the editor; false here
  friend bool operator==(const A2lXcpItem&, const A2lXcpItem&) = default;
};

struct CroDto {
  std::uint32_t cro = 0;
  std::uint32_t dto = 0;
  friend bool operator==(const CroDto&, const CroDto&) = default;
};

struct A2lConnectionSetup {
  ModuleXml module;
  std::vector<A2lXcpItem> items;      // measurements, then characteristics, in import order
  std::vector<bool> item_use;         // one per item, all false
  std::vector<std::size_t> reserved;  // kept for the editor; empty here
  ModuleXcpSettings xcp_as_built;     // the module's XCP settings as built
  CroDto cro_dto_as_built;            // the connection's CRO and DTO
  bool reserved_flag = false;         // kept for the editor; false here
};

// The module and candidates of connection `connection` on CAN bus `can_bus`.
// Fails with kConnectionGone for an index past the list and kNotXcpOnCan for
// a CCP connection.
std::expected<A2lConnectionSetup, std::string> resolve_a2l_connection(const a2l::import::A2lImport& import,
                                                                       std::size_t connection,
                                                                       std::uint8_t can_bus);
// The same from the module record a project's A2L entry stores.
std::expected<A2lConnectionSetup, std::string> resolve_a2l_connection(const grobuf::records::A2lModule& module,
                                                                       std::size_t connection,
                                                                       std::uint8_t can_bus);

// The module's XCP settings from a connection, member for member; an absent
// command list becomes an empty one. A DAQ list's ODTs and an event's
// identifier have no element in module XML and stay behind.
ModuleXcpSettings module_xcp_settings(const grobuf::records::XcpSettings& connection);

// The candidate for one A2L item of a connection with these DAQ lists.
A2lXcpItem candidate_item(const grobuf::records::A2lItem& item,
                          std::span<const grobuf::records::XcpDaqList> daq_lists);

}  // namespace haldora_services::xcp

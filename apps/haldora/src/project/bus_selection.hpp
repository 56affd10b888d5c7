#pragma once
// Which buses the link question for a newly imported database starts with
// ticked: those whose linked databases share a message with it, so that it
// is offered as their replacement.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "project/request.hpp"

namespace haldora::project {

enum class BusKind : std::uint8_t { Can = 0, Lin = 1 };

// The buses offered for a database kind (0 and 1 DBC, 2 LDF, 3 A2L): CAN 0
// to 3, LIN 0 and 1, none for an A2L.
std::vector<std::uint8_t> bus_list(std::uint8_t database_kind);

// The buses of `buses`, in their order, on which some linked database
// shares a message identifier with database `name`.
std::vector<std::uint8_t> bus_selection_indices(std::span<const std::uint8_t> buses,
                                                const haldora_model::project::Project& project, BusKind kind,
                                                std::string_view name);

// One row per bus of `buses`, ticked when it is among `ticked`.
std::vector<LinkRow> mark_bus_selection(std::span<const std::uint8_t> buses, std::span<const std::uint8_t> ticked);

}  // namespace haldora::project

#pragma once
// The items of the configuration scheme kept beside the logger
// configuration. An item that holds nothing yet (a J1939 filter list with no
// filter, an analog block with no channel, a periodic table with no row)
// leaves no trace in the configuration, and the items the configuration does
// give back come in the loader's order, not the user's. A save therefore
// keeps every interface's item list in a JSON member tied to the
// configuration text by its SHA-256, and an open puts the lists back in
// their saved order once the configuration is loaded, adding the items it
// did not give back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora_model/project.hpp"

namespace haldora_model::project::scheme_items {

inline constexpr std::string_view kMemberName = "Screen/haldora-scheme-items.json";

inline constexpr std::string_view kUnreadable =
    "Saved configuration scheme items could not be read; the items the logger configuration gives were kept.";
inline constexpr std::string_view kMismatch =
    "Saved configuration scheme items do not match this configuration and were ignored.";

// The member text for a save that writes `configuration_text`, or none when
// no interface holds an item.
std::optional<std::string> scheme_items_json(const Project& project, std::string_view configuration_text);

// Checks the member against the project's configuration entry and puts the
// saved item lists back; a problem is one warning in open_warnings and
// leaves the project as the configuration made it. An interface the project
// no longer has is passed over.
void apply_scheme_items(Project& project, std::span<const std::uint8_t> member);

}  // namespace haldora_model::project::scheme_items

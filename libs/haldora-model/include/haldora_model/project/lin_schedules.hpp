#pragma once
// The LIN schedule tables kept beside the logger configuration: a table the
// configuration would not give back by itself (another name, no slots, a bus
// that does not run it) is saved in a JSON member tied to the configuration
// text by its SHA-256, and put back on open when it agrees with what the
// configuration produced.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "haldora_model/project.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora_model::project::lin_schedules {

inline constexpr std::string_view kMemberName = "Screen/haldora-lin-schedules.json";
// The slot kind of a LIN bus's schedule-table entry.
inline constexpr std::uint8_t kScheduleSlotFlag = 30;

inline constexpr std::string_view kUnreadable =
    "Saved LIN schedule editor data could not be read; the logger configuration is unchanged.";
inline constexpr std::string_view kMismatch =
    "Saved LIN schedule editor data does not match this configuration and was ignored.";
// The per-table warning for LIN bus `bus` (0 or 1).
std::string table_mismatch_warning(std::uint8_t bus);

// The member text for a save that writes `configuration_text`, or none when
// no table needs keeping.
std::optional<std::string> lin_schedules_json(const Project& project, std::string_view configuration_text);

// Checks the member against the project's configuration entry and puts the
// agreeing tables in place; problems become warnings in open_warnings.
void apply_lin_schedules(Project& project, std::span<const std::uint8_t> member);

// Sets the table of LIN bus 0 or 1 (none clears it); any other bus: nothing.
void set_lin_schedule(Project& project, std::uint8_t bus, std::optional<LinScheduleDraft> table);

// One slot object, or none when a key is missing or a value is out of range.
std::optional<LinScheduleSlot> lin_slot_from_json(const nlohmann::json& value);

}  // namespace haldora_model::project::lin_schedules

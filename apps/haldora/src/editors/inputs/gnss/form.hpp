#pragma once
// The GNSS input form: how often the receiver reports (typed as a rate in
// Hz, kept as a period in ms), its platform model, dead reckoning, the
// satellite systems, the geofence zones and the groups of logged items. It
// draws over the GNSS editor's working copy and texts and keeps nothing
// itself.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/geofence_map/zones.hpp"
#include "editors/inputs/gnss.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses/limits.hpp"

namespace haldora::editors::inputs::gnss {

using haldora_model::buses::FieldLimit;
using haldora_model::buses::LimitModel;

inline const ImVec2 kGnssFormSize{329.0f, 455.0f};

// The texts of the form the editor keeps between frames.
struct GnssFormTexts {
  std::optional<std::size_t> expanded;  // the group whose items are listed
  std::string rate_text;
  std::string latitude_text;
  std::string longitude_text;
  std::string radius_text;
  bool geofence_wanted = false;  // asked for before any zone exists
  friend bool operator==(const GnssFormTexts&, const GnssFormTexts&) = default;
};

// Everything the form reads and writes, for one frame.
struct GnssFormFields {
  ImVec2 size = kGnssFormSize;
  GnssFormTexts& texts;
  std::uint16_t& period;          // ms between two samples
  std::uint8_t& dead_reckoning;   // 0 off
  std::vector<std::uint8_t>& systems;
  std::uint8_t& platform;
  std::vector<geofence_map::GeofenceZone>& zones;
  bool& changed;                  // set when the working copy changed
  bool& use_geofence;
  ImGuiID map_state_id;
  GnssItemGroups& groups;
};

void show_gnss_form(gui::DrawArea& area, const GnssFormFields& form);

// The first character upper-cased and the rest lower-cased (full mapping:
// "ß" gives "SS").
std::string capitalize_word(std::string_view word);

// A rate text, trimmed: an optional "+" and digits giving 1 to 255.
std::optional<std::uint8_t> read_rate_text(std::string_view text);
// The period a rate stores: the rate lowered to the limit's maximum (30
// without a limit) and to 30, then 1000 ÷ rate, halves to even.
std::uint16_t period_for_rate(std::uint32_t rate, const std::optional<FieldLimit>& limit);
// The rate text a period shows: 1000 ÷ period, halves to even, held to
// 1 to 30; "10" for a period of 0.
std::string rate_text_for_period(std::uint16_t period);
// Whether a rate lies outside the limit (below it, above it, on an excluded
// maximum, or not among its listed values).
bool rate_breaks_limit(double rate, const FieldLimit& limit);
// "{model}: {limit}", shown in dark red beside the rate box.
std::string limit_warning(LimitModel model, const FieldLimit& limit);
// The model whose limits the rate is checked against: the connected logger's.
LimitModel connected_limit_model();

// The platform list: entry shown for a stored code, and the code an entry
// stores (code 1 is never written).
std::size_t platform_entry(std::uint8_t code);
std::uint8_t platform_code(std::size_t entry);

// "Map…" with at most one zone, else the zone count in the UI language.
std::string map_button_text(std::size_t zones);
// "Group {name} contains:" in the UI language.
std::string group_heading(std::string_view name);
// A GNSS item as the form lists it: its constant name split at "_", each
// word capitalised ("Speed Over Ground").
std::string item_text(std::uint8_t item);
// The items a group lists, in order.
std::span<const std::uint8_t> group_items(std::size_t group);
// Whether a group's check box takes clicks.
bool group_enabled(std::size_t group, const GnssItemGroups& groups, bool use_geofence);

}  // namespace haldora::editors::inputs::gnss

#pragma once
// The rules behind the GNSS input form: the GNSS type choices and the
// satellite systems they stand for, matching a stored system list back to a
// choice, the items that follow from the "Select Items to log" groups, and
// the geofence map state kept beside the form.

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editors/geofence_map/state.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::inputs::gnss {

// A satellite system in the receiver's numbering.
enum GnssSystem : std::uint8_t { GPS = 0, SBAS = 1, Galileo = 2, BeiDou = 3, IMES = 4, QZSS = 5, GLONASS = 6 };
using GnssItemRow = haldora_model::buses::GnssItemEntry;
using geofence_map::GeofenceMapState;

inline constexpr std::size_t kChoiceCount = 12;
// The texts of choices 0 to 11 of the "GNSS type" combo.
inline constexpr std::array<std::string_view, kChoiceCount> kChoiceTexts = {
    "Default",     "GPS",           "Galileo",         "GLONASS",         "BeiDou",         "GPS+Galileo",
    "GPS+Galileo+GLONASS", "GPS+Galileo+BeiDou", "GPS+BeiDou", "Galileo+GLONASS", "Galileo+BeiDou", "GLONASS+BeiDou"};
inline constexpr std::string_view kCustomChoice = "Custom (from logger)";

// The system list of a choice; a number above 11 counts as "GPS".
std::vector<std::uint8_t> constellation_ids(std::size_t choice);

// Walks the '+'-separated pieces of a choice text: each call gives the next
// piece's system ("GPS", "Galileo", "GLONASS"; any other piece is BeiDou),
// nothing once the pieces are used up.
class ConstellationPieces {
 public:
  explicit ConstellationPieces(std::string_view text) : rest_(text) {}
  std::optional<std::uint8_t> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};
std::optional<std::uint8_t> constellation_id(ConstellationPieces& pieces);

// The systems without SBAS and QZSS, ascending, each once.
std::vector<std::uint8_t> main_constellations(const std::vector<std::uint8_t>& systems);

// The first choice whose systems have the same main set as the stored list;
// none: "Custom (from logger)".
std::optional<std::size_t> matching_choice(const std::vector<std::uint8_t>& systems);

// The six "Select Items to log" groups, in the form's order.
struct GnssItemGroups {
  bool standard = false;
  bool extended = false;
  bool attitude = false;
  bool imu = false;
  bool geofence = false;
  bool accuracy = false;
  friend bool operator==(const GnssItemGroups&, const GnssItemGroups&) = default;
};
inline constexpr std::size_t kGroupCount = 6;

std::vector<GnssItemRow> items_for_groups(const GnssItemGroups& groups, std::size_t zones);

// The geofence map state under `id`, or a fresh one; and storing it back.
GeofenceMapState load_map_state(gui::DrawArea& area, ImGuiID id);
void store_map_state(gui::DrawArea& area, ImGuiID id, GeofenceMapState state);

// The group check boxes' rows and widths on the form (points from the
// form's top, 13 from its left edge, 17 high).
struct GroupPlace {
  std::string_view text;
  float top;
  float width;
};
inline constexpr std::array<GroupPlace, kGroupCount> kGroupPlaces = {{{"Standard", 271.0f, 69.0f},
                                                                      {"Extended", 294.0f, 71.0f},
                                                                      {"Attitude orientation", 317.0f, 114.0f},
                                                                      {"GNSS IMU", 340.0f, 79.0f},
                                                                      {"Geofence", 363.0f, 73.0f},
                                                                      {"Accuracy", 386.0f, 71.0f}}};

// One group's check box at the form origin, greyed and inert unless
// `enabled`; true when it was clicked (the flag flipped). `hovered` is set
// while the pointer is over it in an enabled scope.
bool group_check_box(gui::DrawArea& area, ImVec2 origin, std::size_t group, bool& checked, bool enabled,
                     std::optional<std::size_t>& hovered);
// The form's OK button at (239, 422), 75 by 23, disabled unless `enabled`;
// true when clicked.
bool ok_button_scope(gui::DrawArea& area, ImVec2 origin, bool enabled);

}  // namespace haldora::editors::inputs::gnss

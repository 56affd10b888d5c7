/*
 * Turns a GNSS type choice into a list of system numbers and finds the choice again by building
 * each choice's list and comparing the two without order, repeats, SBAS or QZSS. Ticked item
 * groups become a list of item rows in a fixed order. The map state is copied out of and back into
 * the context memory, so a change lasts only once it is stored. The check boxes and the OK button
 * are drawn in child areas of their own, so disabling one leaves the rest of the form usable.
 */
#include "editors/inputs/gnss.hpp"

#include <algorithm>

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::inputs::gnss {

std::optional<std::uint8_t> ConstellationPieces::next() {
  if (done_) return std::nullopt;
  const auto plus = rest_.find('+');
  // Without a '+' the position is npos and the piece is the whole rest. "GPS+Galileo" gives GPS,
  // then Galileo, then nothing.
  const std::string_view piece = rest_.substr(0, plus);
  if (plus == std::string_view::npos) {
    done_ = true;
  } else {
    rest_.remove_prefix(plus + 1);
  }
  if (piece == "GPS") return GPS;
  if (piece == "Galileo") return Galileo;
  if (piece == "GLONASS") return GLONASS;
  return BeiDou;
}

std::optional<std::uint8_t> constellation_id(ConstellationPieces& pieces) { return pieces.next(); }

std::vector<std::uint8_t> constellation_ids(std::size_t choice) {
  // Handled apart because "Default" names no system; walked as a piece it would come out as
  // BeiDou.
  if (choice == 0) return {GPS, GLONASS, SBAS, QZSS};
  const std::string_view text = choice < kChoiceCount ? kChoiceTexts[choice] : kChoiceTexts[1];
  std::vector<std::uint8_t> systems;
  ConstellationPieces pieces(text);
  while (auto id = constellation_id(pieces)) systems.push_back(*id);
  // The additions go at the end, so "GPS+BeiDou" gives 0, 3, 1, 5; the list is not sorted.
  if (text.find("GPS") != std::string_view::npos) {
    systems.push_back(SBAS);
    systems.push_back(QZSS);
  }
  return systems;
}

std::vector<std::uint8_t> main_constellations(const std::vector<std::uint8_t>& systems) {
  std::vector<std::uint8_t> main;
  for (const std::uint8_t s : systems) {
    if (s != SBAS && s != QZSS) main.push_back(s);
  }
  // `unique` removes only neighbouring repeats, so the sort must come first: 6, 0, 1, 0 becomes 0,
  // 6.
  std::sort(main.begin(), main.end());
  main.erase(std::unique(main.begin(), main.end()), main.end());
  return main;
}

std::optional<std::size_t> matching_choice(const std::vector<std::uint8_t>& systems) {
  const auto wanted = main_constellations(systems);
  for (std::size_t choice = 0; choice < kChoiceCount; ++choice) {
    // A stored 6, 0 matches choice 0, whose main systems are GPS and GLONASS. A list with no main
    // system matches none.
    if (main_constellations(constellation_ids(choice)) == wanted) return choice;
  }
  return std::nullopt;
}

std::vector<GnssItemRow> items_for_groups(const GnssItemGroups& groups, std::size_t zones) {
  std::vector<std::uint8_t> items{29, 3};
  const auto add = [&](std::initializer_list<std::uint8_t> more) { items.insert(items.end(), more); };
  if (groups.standard) add({1, 0, 2, 4, 6});
  if (groups.extended) add({9, 8, 7, 5});
  if (groups.attitude) add({14, 13, 15});
  if (groups.imu) add({19, 20, 21, 22, 23, 24});
  if (groups.geofence) {
    // One item per zone, at most four: two zones give 25 and 26.
    for (std::size_t zone = 0; zone < std::min<std::size_t>(zones, 4); ++zone)
      items.push_back(static_cast<std::uint8_t>(25 + zone));
  }
  // Accuracy adds nothing by itself, only the items belonging to a ticked Standard or Attitude
  // group.
  if (groups.accuracy && groups.standard) add({12, 10, 11});
  if (groups.accuracy && groups.attitude) add({16, 17, 18});
  std::vector<GnssItemRow> rows;
  rows.reserve(items.size());
  for (const std::uint8_t item : items) rows.push_back({0, item, 0});
  return rows;
}

GeofenceMapState load_map_state(gui::DrawArea& area, ImGuiID id) {
  if (auto stored = area.memory().read<GeofenceMapState>(id)) return *stored;
  return GeofenceMapState{};
}

void store_map_state(gui::DrawArea& area, ImGuiID id, GeofenceMapState state) {
  area.memory().insert<GeofenceMapState>(id, std::move(state));
}

bool group_check_box(gui::DrawArea& area, ImVec2 origin, std::size_t group, bool& checked, bool enabled,
                     std::optional<std::size_t>& hovered) {
  if (group >= kGroupCount) return false;
  const GroupPlace& place = kGroupPlaces[group];
  const ImRect rect({origin.x + 13.0f, origin.y + place.top},
                    {origin.x + 13.0f + place.width, origin.y + place.top + 17.0f});
  gui::DrawArea scope = area.child(area.rect(), area.make_id("gnss-group", group));
  if (!enabled) scope.disable();
  const gui::Response response = winforms::form_check_box(scope, rect, checked, i18n::tr(place.text));
  // Set but not cleared here, so the caller has to reset it before drawing the boxes.
  if (scope.enabled() && response.hovered) hovered = group;
  return response.changed;
}

bool ok_button_scope(gui::DrawArea& area, ImVec2 origin, bool enabled) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id("gnss-ok"));
  if (!enabled) scope.disable();
  const ImRect rect({origin.x + 239.0f, origin.y + 422.0f}, {origin.x + 239.0f + 75.0f, origin.y + 422.0f + 23.0f});
  return bus_editor::widgets::ok_button(scope, rect).clicked && scope.enabled();
}

}  // namespace haldora::editors::inputs::gnss

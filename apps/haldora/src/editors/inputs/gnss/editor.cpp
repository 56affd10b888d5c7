/*
 * Edits the GNSS settings on a working copy kept in the context memory and writes them to the
 * project only when the shared form flag is set. Each frame loads the draft, runs the map window
 * if it is open, draws the form, brings the item list into line with the ticked groups and stores
 * the draft again. The groups are not stored but derived from the item list, so both directions of
 * that mapping must agree.
 */
#include "editors/inputs/gnss/editor.hpp"

#include <algorithm>

#include "editors/geofence_map/zones.hpp"
#include "editors/input_form_frame.hpp"
#include "editors/inputs/gnss/form.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"

namespace haldora::editors::inputs::gnss {

namespace {

bool has_any(const std::vector<GnssItemRow>& items, std::initializer_list<std::uint8_t> wanted) {
  return std::any_of(items.begin(), items.end(), [&](const GnssItemRow& row) {
    return std::find(wanted.begin(), wanted.end(), row.item) != wanted.end();
  });
}

// Items 25 to 28 stand for one zone each, so this count can be compared with the number of zones.
std::size_t geofence_items(const std::vector<GnssItemRow>& items) {
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const GnssItemRow& row) { return row.item >= 25 && row.item <= 28; }));
}

// The first zone's values as the form's boxes show them (empty without one).
void zone_texts(GnssFormTexts& texts, const std::vector<geofence_map::GeofenceZone>& zones) {
  if (zones.empty()) {
    texts.latitude_text.clear();
    texts.longitude_text.clear();
    texts.radius_text.clear();
    return;
  }
  // The boxes show the first zone even when there are more.
  texts.latitude_text = geofence_map::coordinate_text(zones.front().latitude);
  texts.longitude_text = geofence_map::coordinate_text(zones.front().longitude);
  texts.radius_text = geofence_map::radius_text(zones.front().radius);
}

}  // namespace

GnssItemGroups groups_of(const std::vector<GnssItemRow>& items) {
  // An empty list reads as the same two groups the editor fills in for it.
  if (items.empty()) return {.standard = true, .extended = true};
  GnssItemGroups g;
  // One item is enough to tick its group. Items 3 and 29 belong to no group and are ignored.
  g.standard = has_any(items, {0, 1, 2, 4, 6});
  g.extended = has_any(items, {5, 7, 8, 9});
  g.attitude = has_any(items, {13, 14, 15});
  g.imu = has_any(items, {19, 20, 21, 22, 23, 24});
  g.geofence = has_any(items, {25, 26, 27, 28});
  g.accuracy = has_any(items, {10, 11, 12, 16, 17, 18});
  return g;
}

bool settle_items(GnssItemGroups& groups, const GnssItemGroups& before, std::vector<GnssItemRow>& items,
                  std::size_t zones) {
  // Accuracy items exist only beside Standard or Attitude items, so without both the tick is
  // removed.
  if (!groups.standard && !groups.attitude) groups.accuracy = false;
  if (zones == 0) groups.geofence = false;
  // Catches a zone count that changed while the ticks did not: with two zones and only item 25 the
  // list is rebuilt. A fifth zone changes nothing, as the count stops at four.
  const bool fences_off = groups.geofence && geofence_items(items) != std::min<std::size_t>(zones, 4);
  // Returning early keeps a stored list that holds only part of a group; a rebuild would fill the
  // group up.
  if (groups == before && !fences_off) return false;
  items = items_for_groups(groups, zones);
  return true;
}

bool show_gnss_editor(gui::DrawArea& area, ImGuiID id, bool fresh, InputSettings& project) {
  gui::GuiContext& context = area.context();
  GnssEditorDraft draft = area.memory().read<GnssEditorDraft>(id).value_or(GnssEditorDraft{});
  // Later frames continue on the kept copy, so a project changed in the meantime is not picked up
  // until the editor is fresh again.
  if (fresh || !draft.copy) {
    draft.copy = project;
    draft.dirty = false;
  }
  // Refers into `draft`, so it must not be used once the draft is moved into memory at the end.
  InputSettings& work = *draft.copy;
  bool changed = false;

  // A list that names no item gets the Standard and Extended items.
  if (work.gnss_items.empty()) {
    work.gnss_items = items_for_groups({.standard = true, .extended = true}, 1);
    work.gnss_platform = 4;
    work.gnss_sampling_rate = 100;
    work.gnss_systems = constellation_ids(0);
    changed = true;
  }

  const ImGuiID texts_id = ImHashStr("form-texts", 0, id);
  const ImGuiID map_id = ImHashStr("geofence-map", 0, id);
  const bool texts_drawn_before = fresh_frame(area, texts_id);
  GnssFormTexts texts = area.memory().read<GnssFormTexts>(texts_id).value_or(GnssFormTexts{});
  // The texts are rebuilt from the working copy here and otherwise kept, so half-typed input
  // survives from frame to frame.
  if (!texts_drawn_before) {
    texts = GnssFormTexts{};
    texts.rate_text = rate_text_for_period(work.gnss_sampling_rate);
    zone_texts(texts, work.geofences);
  }
  if (fresh) store_map_state(area, map_id, GeofenceMapState{});

  // The map window, while open, edits the zones of the working copy.
  const std::size_t zones_before = work.geofences.size();
  GeofenceMapState map = load_map_state(area, map_id);
  // Runs before the form, so the form already draws the zones as the map left them in this frame.
  if (map.open) {
    const auto result = geofence_map::show_geofence_map(context, map_id, map, work.geofences);
    if (result.changed) {
      changed = true;
      zone_texts(texts, work.geofences);
    }
    if (result.ok || result.close) {
      map.open = false;
      // The next opening is centred again.
      winforms::forget_window_position(context, map_id);
    }
    // Its OK applies like the form's, but only with a rate that reads.
    if (result.ok && read_rate_text(texts.rate_text)) common::context_flag(context);
    // The form gets only the state's id, so the state has to be stored before the form is drawn.
    store_map_state(area, map_id, std::move(map));
  }

  GnssItemGroups groups = groups_of(work.gnss_items);
  // A zone added in the map ticks Geofence. `before` is taken after this, so the rebuild then
  // comes from the differing item count, not from the tick.
  if (work.geofences.size() > zones_before) groups.geofence = true;
  const GnssItemGroups before = groups;
  bool use_geofence = !work.geofences.empty() || texts.geofence_wanted;
  bool form_changed = false;
  show_gnss_form(area, {.texts = texts,
                        .period = work.gnss_sampling_rate,
                        .dead_reckoning = work.imu_enabled,
                        .systems = work.gnss_systems,
                        .platform = work.gnss_platform,
                        .zones = work.geofences,
                        .changed = form_changed,
                        .use_geofence = use_geofence,
                        .map_state_id = map_id,
                        .groups = groups});
  // Needs the groups and zones as the form left them, so it follows the drawing.
  changed |= settle_items(groups, before, work.gnss_items, work.geofences.size());

  area.memory().insert<GnssFormTexts>(texts_id, std::move(texts));
  // Collects changes over frames, since the flag that stores them may come much later.
  draft.dirty |= changed || form_changed;
  bool stored = false;
  if (winforms::shared_form_flag(context)) {
    // Copied field by field, so the rest of the project's input settings is not overwritten with
    // the older copy.
    project.gnss_systems = work.gnss_systems;
    project.geofences = work.geofences;
    project.gnss_sampling_rate = work.gnss_sampling_rate;
    project.imu_enabled = work.imu_enabled;
    project.gnss_platform = work.gnss_platform;
    project.gnss_items = work.gnss_items;
    // Storing without any change since the last store reports false.
    stored = draft.dirty;
    draft.dirty = false;
  }
  area.memory().insert<GnssEditorDraft>(id, std::move(draft));
  return stored;
}

}  // namespace haldora::editors::inputs::gnss

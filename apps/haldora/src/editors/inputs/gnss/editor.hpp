#pragma once
// The GNSS input editor: a working copy of the project's input settings
// that the GNSS form and the geofence map window edit, stored back into the
// project only on a frame on which the shared form flag is raised (OK).

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "editors/inputs/gnss.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::inputs::gnss {

using haldora_model::buses::InputSettings;

// Kept under the editor's id between frames.
struct GnssEditorDraft {
  std::optional<InputSettings> copy;
  bool dirty = false;  // the copy differs from what was last stored
};

// The groups a stored item list holds (an empty list: Standard and
// Extended).
GnssItemGroups groups_of(const std::vector<GnssItemRow>& items);

// After the form: Accuracy needs Standard or Attitude, Geofence a zone.
// When the groups differ from `before`, or the Geofence items do not match
// the zones, the items are rebuilt from the groups; true then.
bool settle_items(GnssItemGroups& groups, const GnssItemGroups& before, std::vector<GnssItemRow>& items,
                  std::size_t zones);

// One frame; true when it stored a changed working copy in `project`.
bool show_gnss_editor(gui::DrawArea& area, ImGuiID id, bool fresh, InputSettings& project);

}  // namespace haldora::editors::inputs::gnss

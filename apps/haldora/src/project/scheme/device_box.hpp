#pragma once
// The "Device Configuration" box under the scheme's sections: one tile per
// device-wide setting, framed in the on colour while the setting is in use.
// A click leaves the tile's action pending (its settings page, or switching
// live data for the Live tile).

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"
#include "project/scheme/section.hpp"

namespace haldora::project::scheme {

struct SettingTile {
  std::string label;    // English
  std::string tooltip;  // English; empty for most tiles
  std::optional<bus_editor::BusEditorSelection> page;
  ProjectAction action;
  float width = 59.0f;
  std::uint8_t image = 0;  // in "FenwyrApps.Forms.FormConfigScheme/imageList1.ImageStream/"
  bool on = false;
  bool bold = true;
};

inline constexpr const char* kLiveOffTip = "Mouse click to enable USB and Live Data";
inline constexpr const char* kLiveOnTip = "Mouse click to disable USB and Live Data";
inline constexpr ImU32 kTileOnFrame = IM_COL32(0x41, 0xBC, 0xB8, 255);
inline constexpr ImU32 kTileOffFrame = IM_COL32(0x80, 0x80, 0x80, 255);
inline constexpr ImU32 kSettingFill = IM_COL32(0xF2, 0xF2, 0xF2, 255);

// The tiles of this frame, in order.
std::vector<SettingTile> setting_tiles(const haldora_model::project::Project& project, std::uint8_t show_encrypt,
                                       bool show_triggers);

// Where the tiles go in a box `available` wide (at least 220): the tiles'
// rectangles from the box's corner, and the box's size.
struct DeviceBoxLayout {
  float width = 220.0f;
  float height = 78.0f;
  std::vector<ImRect> tiles;
};
DeviceBoxLayout device_box_layout(float available, std::span<const SettingTile> tiles);

// Draws the box from the cursor; returns its height.
float device_settings_box(gui::GuiContext& context, SchemePaneState& state);

}  // namespace haldora::project::scheme

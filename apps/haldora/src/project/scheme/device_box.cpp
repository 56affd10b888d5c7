/*
 * Builds the device-wide setting tiles from the project, flows them into rows and draws them as
 * clickable buttons. device_settings_box ties the steps together in each call: setting_tiles
 * decides which tiles exist and how they look, device_box_layout places them by index, and the
 * drawing loop reads both lists side by side. A click changes nothing in the project here; it
 * leaves an action and an anchor point in the pane's state.
 */
#include "project/scheme/device_box.hpp"

#include <algorithm>
#include <cmath>

#include "haldora/i18n.hpp"
#include "project/tools.hpp"

namespace haldora::project::scheme {

namespace {

constexpr float kTileHeight = 50.0f;
// The tile height of 50 plus the gap of 6, so rows stand as far apart as tiles in a row.
constexpr float kRowPitch = 56.0f;
constexpr float kCaptionBar = 22.0f;
constexpr float kGap = 6.0f;
constexpr ImU32 kBarFill = IM_COL32(0xF5, 0xFF, 0xFA, 255);

bus_editor::BusEditorSelection page(DeviceNode node) {
  return {bus_editor::kOtherItem, static_cast<std::uint8_t>(node), 0, 0};
}

// The same selection serves twice: as the page that marks the tile selected and as the target of
// its click.
SettingTile page_tile(std::string label, DeviceNode node, float width, std::uint8_t image, bool on, bool bold) {
  return {std::move(label), {}, page(node), ProjectAction{action::SelectItem{page(node)}}, width, image, on, bold};
}

// Gives two digits with a leading zero, as in 7 to "07" and 13 to "13"; hundreds would be lost.
std::string tile_image(std::uint8_t number) {
  std::string name = "FenwyrApps.Forms.FormConfigScheme/imageList1.ImageStream/";
  name += static_cast<char>('0' + number / 10 % 10);
  name += static_cast<char>('0' + number % 10);
  return name;
}

}  // namespace

// Apart from Storage, whose picture follows downsampling, the picture follows the on state. The
// page tiles use an even number for off and the next odd one for on; Live has it the other way
// round, 0 for on and 1 for off.
std::vector<SettingTile> setting_tiles(const haldora_model::project::Project& project, std::uint8_t show_encrypt,
                                       bool show_triggers) {
  const auto& general = project.general;
  std::vector<SettingTile> tiles;
  // Storage is always in use: the logger always writes its card.
  tiles.push_back(page_tile("Storage", DeviceNode::Storage, 60.0f, project.storage.downsampling != 0 ? 11 : 10, true,
                            false));
  // Only the value 1 shows the tile. It counts as on when any one of the three settings is in use.
  if (show_encrypt == 1) {
    const bool on = general.lock_device != 0 || general.encrypt_data_log != 0 || general.encrypt_type == 1;
    tiles.push_back(page_tile("Encrypt", DeviceNode::Encrypt, 59.0f, on ? 7 : 6, on, true));
  }
  const bool upload = general.use_ftp != 0;
  tiles.push_back(page_tile("Upload", DeviceNode::Upload, 59.0f, upload ? 5 : 4, upload, true));
  const bool sleep = general.sleep_mode != haldora_model::project::kNoSleep;
  tiles.push_back(page_tile("Sleep", DeviceNode::Sleep, 59.0f, sleep ? 3 : 2, sleep, true));
  const bool s3 = general.cloud.enabled != 0;
  tiles.push_back(page_tile("S3", DeviceNode::S3, 58.0f, s3 ? 13 : 12, s3, true));
  if (show_triggers) {
    const bool on = !project.triggers.empty();
    tiles.push_back(page_tile("Triggers", DeviceNode::Triggers, 58.0f, on ? 9 : 8, on, true));
  }
  const bool live = general.live_all_can_to_usb != 0;
  // Live has no page, so it can never be drawn as selected; its click toggles the setting instead.
  tiles.push_back({"Live", live ? kLiveOnTip : kLiveOffTip, std::nullopt, ProjectAction{action::ToggleLiveData{}},
                   52.0f, static_cast<std::uint8_t>(live ? 0 : 1), live, true});
  return tiles;
}

DeviceBoxLayout device_box_layout(float available, std::span<const SettingTile> tiles) {
  DeviceBoxLayout laid;
  // NaN needs its own test, because std::max with NaN as first argument would return NaN.
  laid.width = std::isnan(available) ? 220.0f : std::max(available, 220.0f);
  float x = 0.0f, y = 0.0f;
  for (const SettingTile& tile : tiles) {
    // At width 220, tiles of 60, 59 and 59 bring x to 196; a fourth of 59 would reach 261 and
    // starts a new row. The test on x keeps a tile wider than the box from leaving an empty row
    // before it.
    if (x > 0.0f && x + tile.width + kGap > laid.width) {
      x = 0.0f;
      y += kRowPitch;
    }
    const ImVec2 at{x + 3.0f, kCaptionBar + y + 3.0f};
    laid.tiles.emplace_back(at, ImVec2{at.x + tile.width, at.y + kTileHeight});
    x += tile.width + kGap;
  }
  // y is the top of the last row, so one row gives 56 + 22 = 78 and two give 134.
  laid.height = std::max(y + kRowPitch, kRowPitch) + kCaptionBar;
  return laid;
}

float device_settings_box(gui::GuiContext& context, SchemePaneState& state) {
  if (state.project == nullptr) return 0.0f;
  const std::vector<SettingTile> tiles = setting_tiles(*state.project, state.show_encrypt, state.show_triggers);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // Rounded down to whole pixels to keep the edges sharp.
  const ImVec2 origin{std::floor(cursor.x), std::floor(cursor.y)};
  const DeviceBoxLayout laid = device_box_layout(ImGui::GetContentRegionAvail().x, tiles);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(origin, {origin.x + laid.width, origin.y + kCaptionBar}, kBarFill);
  paint_caption(painter, {origin.x + 5.0f, origin.y + 4.0f}, i18n::tr("Device Configuration"), 1,
                IM_COL32(0, 0, 0, 255));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const SettingTile& tile = tiles[i];
    const ImRect rect({origin.x + laid.tiles[i].Min.x, origin.y + laid.tiles[i].Min.y},
                      {origin.x + laid.tiles[i].Max.x, origin.y + laid.tiles[i].Max.y});
    // The ID comes from the English label, so it stays the same when the language or the picture
    // changes. Labels must therefore differ from each other.
    ImGui::PushID(static_cast<int>(ImHashStr(tile.label.c_str(), 0, ImHashStr("config_scheme_setting"))));
    ImGui::SetCursorScreenPos(rect.Min);
    const bool clicked = ImGui::InvisibleButton("tile", rect.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    const bool hot = hovered || ImGui::IsItemActive();
    const bool selected = tile.page && *tile.page == state.selection;
    // Kept up to date in every frame the selected tile is drawn, so the anchor follows the tile
    // when the rows reflow.
    if (selected) state.selection_anchor = ImVec2{rect.Max.x + 1.0f, rect.Min.y};
    const tree::TileRecord record{true,        tile.on ? kTileOnFrame : kTileOffFrame, tile_image(tile.image), tile.label,
                                  kSettingFill, 11.0f, tile.bold, true, selected};
    tree::icon_row(context, painter, rect, record, hot);
    with_titled_tooltip(context, hovered, tile.label, tile.tooltip);
    if (clicked) {
      state.pending_action = tile.action;
      state.pending_anchor = ImVec2{rect.Max.x + 1.0f, rect.Min.y};
    }
    ImGui::PopID();
  }
  // The buttons moved the cursor about. Going back to the start and placing one item of the full
  // size makes ImGui continue below the box.
  ImGui::SetCursorScreenPos(cursor);
  ImGui::Dummy({laid.width, laid.height});
  return laid.height;
}

}  // namespace haldora::project::scheme

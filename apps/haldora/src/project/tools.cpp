/*
 * Draws the palette of draggable tools and lays out the scheme they are dropped on. tools_pane
 * takes groups and tiles from the tables here, paints them through icon_row and makes enabled
 * tiles drag sources whose payload is the one-byte tool number. take_tool_drop reads that payload
 * and puts an AddItem action into the frame input. Both ends check the tool's adds value against
 * the interfaces, so a disabled tile cannot be dragged and a box that does not admit the tool
 * ignores it. Hover cards are drawn at once and also stored in the context's memory for the status
 * bar. scheme_pane works out heights and leaves drawing the sections to callbacks.
 */
#include "project/tools.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "haldora/gui/fonts.hpp"
#include "haldora/gui/hover.hpp"
#include "haldora/i18n.hpp"
#include "project/scheme/section.hpp"

namespace haldora::project {

namespace {

// The position in this table is the tool number that groups and drag payloads carry, so entries
// must not be reordered on their own. Captions do not identify a tool: 0 and 6 are both "Log All"
// but add different kinds. An empty description means no hover card while the tile is enabled.
constexpr std::array<ToolInfo, haldora::scheme::kToolCount> kTools = {{
    {"Log All", 55, 1, 0, "Drag into a CAN bus to log all messages"},
    {"Errors", 55, 8, 17, "Drag into a CAN bus to log errors"},
    {"Filter", 55, 9, 18, "Drag into a CAN bus to log filtered messages"},
    {"J1939", 55, 12, 19, "Drag into a CAN bus to log J1939 filtered messages"},
    {"UDS/CCP", 66, 25, 5, ""},
    {"XCP", 55, 23, 15, ""},
    {"Log All", 55, 1, 29, ""},
    {"Schedule", 62, 22, 30, ""},
    {"Analog", 55, 14, 20, "Drag into Channels to log Analogue Channels"},
    {"Dig In", 55, 13, 10, "Drag into Channels to log Digital Channels"},
    {"Accel", 55, 15, 21, "Drag into Channels to log Accelerometer data"},
    {"Gyro", 55, 16, 22, "Drag into Channels to log Gyro data"},
    {"GNSS", 55, 17, 23, "Drag into Channels to log GNSS Channels"},
    {"Orientation", 76, 26, 33, "Drag into Channels to log Orientation data"},
    {"IMU Mapping", 82, 27, 34,
     "IMU Mapping: drag into Channels to set which way the IMU axes point, its tilt and gyro bias"},
    {"Device", 55, 19, 26, ""},
    {"Periodic", 58, 18, 24, ""},
    {"HW Info", 59, 19, 25, ""},
    {"Snapshot", 64, 24, 32, ""},
}};

// Handed out by reference for numbers outside the table, so it has to outlive the call.
const ToolInfo kNoToolInfo{};

constexpr const char* kAlreadyPresent = "Already in the configuration";
constexpr float kTileHeight = 50.0f;
// The 50 of a tile plus 6, the same gap that separates tiles side by side.
constexpr float kLinePitch = 56.0f;
constexpr float kGap = 6.0f;
constexpr ImU32 kBandFill = IM_COL32(245, 255, 250, 255);

// Scales the alpha and leaves the other channels as they are: 255 at 0.6 becomes 153. Clamping the
// opacity keeps the result within eight bits, so it cannot spill into a neighbouring channel.
ImU32 faded(ImU32 colour, float opacity) {
  const auto alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(opacity, 0.0f, 1.0f);
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::lround(alpha)) << IM_COL32_A_SHIFT);
}

// Looks at the drag in progress without accepting it, so it works outside a drop target too. Type
// and size are checked before the data is read as a tool number.
std::optional<ToolKind> dragged_tool() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  if (payload == nullptr || !payload->IsDataType(haldora::scheme::kToolPayload) || payload->DataSize != 1)
    return std::nullopt;
  return *static_cast<const ToolKind*>(payload->Data);
}

ImFont* bold_font() { return gui::registered_bold_font(*ImGui::GetIO().Fonts); }

void paint_caption_text(ImDrawList& painter, ImVec2 at, float size, ImU32 colour, std::string_view text, bool bold) {
  ImFont* font = bold ? bold_font() : nullptr;
  // Has to be settled before the default font replaces the null pointer, since afterwards a
  // missing bold face can no longer be told apart.
  const bool doubled = bold && font == nullptr;
  if (font == nullptr) font = ImGui::GetFont();
  painter.AddText(font, size, at, colour, text.data(), text.data() + text.size());
  if (doubled) painter.AddText(font, size, {at.x + 0.5f, at.y}, colour, text.data(), text.data() + text.size());
}

float caption_width(std::string_view text, float size, bool bold) {
  return scheme::text_width(*ImGui::GetIO().Fonts, text, size, bold);
}

}  // namespace

const ToolInfo& tool_info(ToolKind tool) { return tool < kTools.size() ? kTools[tool] : kNoToolInfo; }

std::string tool_icon_name(ToolKind tool) {
  // Image lists name their pictures by a two-digit number.
  const std::uint8_t icon = tool_info(tool).icon;
  std::string name = "FenwyrApps.Forms.FormTools/imageList24.ImageStream/";
  // Dividing and taking remainders by ten gives two digits for any value: 8 becomes "08" and 25
  // becomes "25".
  name += static_cast<char>('0' + icon / 10 % 10);
  name += static_cast<char>('0' + icon % 10);
  return name;
}

std::span<const ToolGroup> tool_groups() {
  // Static, because the returned span points into it. The numbers are positions in kTools; an
  // inner list starts a new line in the pane, which may also wrap it when narrow.
  static const std::array<ToolGroup, 4> kGroups = {{
      {"CAN", {{0, 1, 2, 3, 4}}, 20.0f, 5.0f},
      {"LIN", {{6, 7}}, 20.0f, 5.0f},
      {"Channels", {{8, 9, 10, 11, 12}, {13, 14, 15}}, 18.0f, 0.0f},
      {"Transmitting", {{16, 17, 18}}, 18.0f, 0.0f},
  }};
  return kGroups;
}

namespace tree {

void icon_row(gui::GuiContext& context, ImDrawList& painter, const ImRect& rect, const TileRecord& tile, bool hot,
              float opacity) {
  // A highlighted tile is lit even when disabled, whereas the pointer lights only an enabled one.
  const bool lit = tile.highlighted || (tile.enabled && hot);
  painter.AddRectFilled(rect.Min, rect.Max, faded(lit ? kTileHot : tile.fill, opacity));
  if (tile.framed) {
    // The painter puts a 1-pixel outline on the pixel centres inside the rectangle.
    painter.AddRect(rect.Min, rect.Max, faded(tile.frame_colour, opacity));
  }
  const std::string caption(i18n::tr(tile.caption));
  const float line = tile.font_size;
  // Centres icon and caption together, at least 1 below the top edge. For a height of 50 and a
  // font size of 11, 24 + 11 + 2 leaves 13, half of it floors to 6, so the icon spans 6 to 30 and
  // the caption starts at 31.
  const float icon_top = rect.Min.y + std::max(1.0f, std::floor((rect.GetHeight() - (24.0f + line + 2.0f)) * 0.5f));
  const float icon_left = std::floor(rect.GetCenter().x - 12.0f);
  if (!tile.icon.empty()) {
    const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    // The picture is requested in framebuffer pixels, 48 at a scale of 2, but still drawn 24 units
    // wide, which keeps it sharp on dense displays.
    const auto px = static_cast<std::uint32_t>(std::lround(24.0f * ppp));
    const auto load = context.load_texture("haldora-icon://" + tile.icon, gui::TextureOptions::linear(),
                                           gui::SizeHint::of_size(px, px));
    // Until the picture is ready the tile is painted without it. The caption's position does not
    // depend on it, so nothing jumps when it arrives.
    if (load.state == gui::TextureLoad::State::Ready && load.texture) {
      const ImU32 tint = tile.enabled ? IM_COL32_WHITE : kDisabledTint;
      painter.AddImage(load.texture->manager()->draw_id(load.texture->id()), {icon_left, icon_top},
                       {icon_left + 24.0f, icon_top + 24.0f}, {0, 0}, {1, 1}, faded(tint, opacity));
    }
  }
  const float width = caption_width(caption, line, tile.bold);
  const ImVec2 at{std::floor(rect.GetCenter().x - width * 0.5f), icon_top + 24.0f + 1.0f};
  paint_caption_text(painter, at, line, faded(tile.enabled ? kCaptionEnabled : kCaptionDisabled, opacity), caption,
                     tile.bold);
}

void icon_row(gui::GuiContext& context, const ImRect& rect, const TileRecord& tile) {
  // The rectangle test alone ignores windows lying on top, hence the second condition. Its flag
  // keeps the tile responsive while another item is held down.
  const bool hot = ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
                   ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  icon_row(context, *ImGui::GetWindowDrawList(), rect, tile, hot);
}

}  // namespace tree

namespace scheme {

void hover_card(std::string_view title, std::string_view description) {
  // Leaves before the box is created, so no empty card appears.
  if (description.empty()) return;
  // The title in the bold of the hover face, at the size of the text under it.
  const gui::HoverBox box;
  ImFont* bold = gui::hover_bold_face();
  if (bold != nullptr) ImGui::PushFont(bold);
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  if (bold != nullptr) ImGui::PopFont();
  ImGui::TextUnformatted(description.data(), description.data() + description.size());
}

bool with_titled_tooltip(gui::GuiContext& context, bool hovered, std::string_view title, std::string_view text) {
  const std::string translated(i18n::tr(text));
  if (translated.empty() || !hovered) return false;
  hover_card(i18n::tr(title), translated);
  // The English texts are passed on, not the translated ones, because record_hover_card translates
  // them itself.
  record_hover_card(context, title, text, ImGui::GetFrameCount());
  return true;
}

void paint_caption(ImDrawList& painter, ImVec2 at, std::string_view text, int family, ImU32 colour) {
  if (text.empty()) return;
  ImFont* regular = gui::registered_form_font(*ImGui::GetIO().Fonts, 8.25f);
  if (regular == nullptr) regular = ImGui::GetFont();
  // Both families use the regular face's size, so bold and regular captions match in height.
  const float size = regular->FontSize;
  ImFont* font = family == 1 ? bold_font() : regular;
  const bool doubled = family == 1 && font == nullptr;
  if (font == nullptr) font = regular;
  painter.AddText(font, size, at, colour, text.data(), text.data() + text.size());
  if (doubled) painter.AddText(font, size, {at.x + 0.5f, at.y}, colour, text.data(), text.data() + text.size());
}

float text_width(const ImFontAtlas& fonts, std::string_view text, float size, bool bold) {
  ImFont* bold_face = bold ? gui::registered_bold_font(fonts) : nullptr;
  ImFont* font = bold_face != nullptr ? bold_face : (fonts.Fonts.empty() ? nullptr : fonts.Fonts[0]);
  // Stays 0 for an empty text or an atlas without fonts. The extra 0.5 below allows for the
  // second, shifted painting: a plain width of 30 counts as 30.5.
  float width = 0.0f;
  if (font != nullptr && !text.empty())
    width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  return bold && bold_face == nullptr ? width + 0.5f : width;
}

// Writer and reader must both take the key from here, as it names the one slot they share.
std::uint64_t hover_card_key() { return ImHashStr("haldora.scheme.hover-card"); }

void record_hover_card(gui::GuiContext& context, std::string_view title, std::string_view text, int frame) {
  // Joins the translated texts as "title: description", for example "Gyro: Drag into Channels to
  // log Gyro data". Without a description the title stands alone.
  std::string shown(i18n::tr(title));
  const std::string description(text.empty() ? std::string_view{} : i18n::tr(text));
  // A description that names its item itself ("IMU Mapping: drag into…")
  // is shown alone, not after the same name once more.
  if (!description.empty() && description.starts_with(shown + ":")) {
    shown = description;
  } else if (!description.empty()) {
    shown += ": " + description;
  }
  // Nothing here clears the slot when the pointer leaves; the stored frame number is what lets a
  // reader recognise an old card.
  context.memory().insert(hover_card_key(), HoverCardSlot{std::move(shown), frame});
}

void section_label(float inset, float width, float height, float text_offset, std::string_view text) {
  // Read before Dummy, which moves the cursor past the band. The inset shortens the band from the
  // left only: width 200 with inset 3 fills 197.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, height});
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled({top.x + inset, top.y}, {top.x + width, top.y + height}, kBandFill);
  paint_caption(painter, {top.x + inset + text_offset, top.y + 2.0f}, i18n::tr(text), 1, IM_COL32(0, 0, 0, 255));
}

bool tool_enabled(const haldora_model::project::Project* project, ToolKind tool) {
  // Without a project there is nothing to refuse a tool, so the tiles stay enabled.
  if (project == nullptr) return true;
  return first_accepting_box(project->interfaces, tool_info(tool).adds).has_value();
}

PaletteDrawn tools_pane(gui::GuiContext& context, float region_width, const haldora_model::project::Project* project) {
  PaletteDrawn drawn;
  const float usable = region_width - 6.0f;
  // Whole pixels, so that the tiles' 1-pixel frames stay sharp.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 origin{std::floor(cursor.x), std::floor(cursor.y)};
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // Read once before the tiles are drawn, so a drag that starts in this frame shows its ghost from
  // the next one.
  const std::optional<ToolKind> dragging = dragged_tool();
  float y = origin.y;
  bool first_group = true;
  for (const ToolGroup& group : tool_groups()) {
    // The first group gets no band, so its caption and band height are not used here.
    if (!first_group) {
      y += 3.0f;
      ImGui::SetCursorScreenPos({origin.x, y});
      section_label(3.0f, region_width, group.band_height, group.text_inset, group.caption);
      y += group.band_height + 3.0f;
    }
    first_group = false;
    for (const std::vector<ToolKind>& row : group.rows) {
      y += 3.0f;
      float x = 3.0f;
      float line_top = 0.0f;
      bool line_start = true;
      for (const ToolKind tool : row) {
        const ToolInfo& info = tool_info(tool);
        // Wraps when the tile and its gap would pass the usable width. At a region width of 200
        // that is 194: tiles of 55 start at 3, 64 and 125, and a fourth at 186 would need 247, so
        // it moves down. The first tile of a row never wraps, which avoids an empty line in a very
        // narrow pane.
        if (!line_start && x + info.width + kGap > usable) {
          x = 3.0f;
          line_top += kLinePitch;
        }
        line_start = false;
        const ImRect rect({origin.x + x, y + 3.0f + line_top},
                          {origin.x + x + info.width, y + 3.0f + line_top + kTileHeight});
        x += info.width + kGap;
        const bool enabled = tool_enabled(project, tool);
        tree::TileRecord tile{true,     tree::kTileFrame, tool_icon_name(tool), info.caption,
                              tree::kTileFill, 11.0f, true, enabled, false};
        ImGui::SetCursorScreenPos(rect.Min);
        // The buttons share the name "tile", so the tool number is what makes their IDs distinct.
        // That holds as long as no tool is listed twice in the groups.
        ImGui::PushID(tool);
        ImGui::InvisibleButton("tile", rect.GetSize());
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        // ImGui's own preview is turned off because the ghost below takes its place.
        if (enabled && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
          // ImGui copies the byte, so the loop variable may go away. The size must stay the 1 that
          // dragged_tool checks for.
          ImGui::SetDragDropPayload(haldora::scheme::kToolPayload, &tool, 1);
          ImGui::EndDragDropSource();
        }
        const bool dragged = enabled && dragging && *dragging == tool;
        // A disabled tile explains itself instead, even where the tool has no description of its
        // own.
        const std::string_view description = enabled ? std::string_view(info.description) : kAlreadyPresent;
        with_titled_tooltip(context, hovered && !dragging, info.caption, description);
        ImGui::PopID();
        const bool hot = enabled && (hovered || ImGui::IsItemActive() || dragged);
        tree::icon_row(context, painter, rect, tile, hot);
        // Disabled tiles are not reported. If one tile is dragged while another counts as hovered,
        // the later one in palette order wins.
        if (enabled && (hovered || dragged)) drawn.tool = tool;
        if (dragged) {
          const ImVec2 mouse = ImGui::GetIO().MousePos;
          // Centred on the pointer, 25 being half the tile height. The foreground list draws above
          // the windows, so the ghost can leave the pane.
          const ImVec2 ghost{mouse.x - info.width * 0.5f, mouse.y - 25.0f};
          tree::icon_row(context, *ImGui::GetForegroundDrawList(), ImRect(ghost, {ghost.x + info.width, ghost.y + kTileHeight}),
                         tile, true, 0.6f);
          // Asks for another frame so that the ghost keeps up with the pointer.
          context.request_repaint();
        }
        drawn.tiles.push_back({tool, rect, enabled});
      }
      // A row on one line advances by 56, and by another 56 for each time it wrapped.
      y += line_top + kLinePitch;
    }
  }
  // The hint under the tiles.
  const std::string hint(i18n::tr("Drag & drop Tools\nto the Configuration"));
  const float size = 13.0f;
  const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, hint.c_str());
  painter.AddText(ImGui::GetFont(), size,
                  {std::floor(origin.x + (region_width - extent.x) * 0.5f), std::floor(y + (53.0f - extent.y) * 0.5f)},
                  IM_COL32(211, 211, 211, 255), hint.c_str());
  y += 53.0f;
  // The tiles were placed by hand, so the cursor goes back to the start and one item claims the
  // whole area, letting the window's layout and scrolling account for it.
  ImGui::SetCursorScreenPos(cursor);
  ImGui::Dummy({std::max(region_width, 1.0f), y - cursor.y});
  drawn.height = y - origin.y;
  return drawn;
}

bool take_tool_drop(const haldora_model::project::Project& project, const InterfaceRef& box,
                    haldora::scheme::SchemeFrameInput& input) {
  // Must directly follow the item that serves as the target. Once BeginDragDropTarget has returned
  // true, EndDragDropTarget has to be reached, so there is no early return further down.
  if (!input.editable || !ImGui::BeginDragDropTarget()) return false;
  bool added = false;
  const ProjectInterface* interface =
      find_interface(project.interfaces, static_cast<std::uint8_t>(box.kind), box.index);
  const std::optional<ToolKind> tool = dragged_tool();
  // Tested before accepting, because AcceptDragDropPayload also highlights the target; a box that
  // refuses the tool therefore shows no highlight. It returns a payload only when the mouse button
  // is released.
  const bool admits = interface != nullptr && tool && scheme::interface_allowed(*interface, tool_info(*tool).adds);
  if (admits) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(haldora::scheme::kToolPayload)) {
      const ToolKind dropped = *static_cast<const ToolKind*>(payload->Data);
      // Takes the place of any action already set in this frame, and the point stored with it is
      // cleared as well.
      input.action = ProjectAction{action::AddItem{box.index, tool_info(dropped).adds, static_cast<std::uint8_t>(box.kind)}};
      input.action_point.reset();
      added = true;
    }
  }
  ImGui::EndDragDropTarget();
  return added;
}

SchemeLayout scheme_pane(const haldora_model::project::Project& project, haldora::scheme::SchemeFrameInput& input,
                         const SchemeColumns& columns) {
  SchemeLayout layout;
  const auto draw = [&](std::string_view caption, float height, const std::vector<InterfaceRef>& interfaces) {
    const std::vector<SchemeBox> boxes = scheme_boxes_of(interfaces);
    // Calling an empty std::function would throw, so a missing callback counts as a section of
    // height 0.
    if (columns.section) return columns.section(caption, height, boxes, input);
    return 0.0f;
  };
  layout.logging = draw("Logging", 365.0f, scheme_boxes(project.interfaces));
  // Depends on the height Logging really took, so that section must be drawn first. A height of
  // 365 leaves 120, 280 would leave 205 and is capped at 180, and 500 gives 0.
  layout.transmitting_parameter = std::min(180.0f, std::max(0.0f, 485.0f - layout.logging));
  layout.transmitting = draw("Transmitting", layout.transmitting_parameter, scheme_output_box(project.interfaces));
  const float used = layout.logging + layout.transmitting;
  if (used < 485.0f) {
    // Fills up to 485 in steps of 1/32: sections of 365 and 100 get a padding of 20. Sections that
    // already reach 485 get none.
    layout.padding = std::round((485.0f - used) * 32.0f) / 32.0f;
    ImGui::Dummy({0.0f, layout.padding});
  }
  // Drawn last, so the row sits below the padding and does not move up when the sections are
  // short.
  if (columns.device_row) columns.device_row(input);
  return layout;
}

}  // namespace scheme

}  // namespace haldora::project

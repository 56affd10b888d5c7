#pragma once
// The Tools pane's palette: the tools, their groups and tiles, the tile
// painter the scheme shares, the two-line hover card, the section band, and
// the outer layout of the configuration scheme.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora_model/project.hpp"
#include "project/scheme/section.hpp"
#include "project/scheme_items.hpp"
#include "scheme/panes.hpp"

namespace haldora::project {

using haldora::scheme::ToolKind;


struct ToolInfo {
  const char* caption = "";
  float width = 55.0f;
  std::uint8_t icon = 0;
  std::uint8_t adds = 0;  // the SchemeItemKind it adds
  const char* description = "";
};
// Tools 0 to 18; tool 5 (XCP) is in no group and never shown.
const ToolInfo& tool_info(ToolKind tool);
// "FenwyrApps.Forms.FormTools/imageList24.ImageStream/" and the icon number
// in two digits.
std::string tool_icon_name(ToolKind tool);

struct ToolGroup {
  const char* caption = "";
  std::vector<std::vector<ToolKind>> rows;
  float band_height = 18.0f;
  float text_inset = 0.0f;
};
std::span<const ToolGroup> tool_groups();

namespace tree {

// One tile: its frame, icon, caption, colours and state.
struct TileRecord {
  bool framed = false;
  ImU32 frame_colour = 0;
  std::string icon;  // picture name
  std::string caption;
  ImU32 fill = 0;
  float font_size = 11.0f;
  bool bold = false;
  bool enabled = true;
  bool highlighted = false;
};

inline constexpr ImU32 kTileFrame = IM_COL32(65, 188, 184, 255);
inline constexpr ImU32 kTileFill = IM_COL32(242, 242, 242, 255);
inline constexpr ImU32 kTileHot = IM_COL32(215, 221, 218, 255);
inline constexpr ImU32 kCaptionEnabled = IM_COL32(68, 68, 68, 255);
inline constexpr ImU32 kCaptionDisabled = IM_COL32(180, 182, 181, 255);
inline constexpr ImU32 kDisabledTint = IM_COL32(90, 90, 90, 90);

// Paints the tile into `rect` of `painter`; `hot` says that the pointer is
// over it, presses or drags it. `opacity` scales every colour (the drag
// ghost is drawn at 0.6).
void icon_row(gui::GuiContext& context, ImDrawList& painter, const ImRect& rect, const TileRecord& tile, bool hot,
              float opacity = 1.0f);
// The same in the current window, hot from the pointer.
void icon_row(gui::GuiContext& context, const ImRect& rect, const TileRecord& tile);

}  // namespace tree

namespace scheme {

// The hover card's two lines: the title in strong text, the description
// under it; nothing for an empty description.
void hover_card(std::string_view title, std::string_view description);
// Shows the card while `hovered` (texts in English, translated here) and
// records it in the status bar's hover slot; an empty text shows nothing.
// Returns whether the card was shown.
bool with_titled_tooltip(gui::GuiContext& context, bool hovered, std::string_view title, std::string_view text);

// The hover-card slot the status bar reads: the card's text and the frame
// it was written in.
struct HoverCardSlot {
  std::string text;
  int frame = 0;
};
std::uint64_t hover_card_key();
void record_hover_card(gui::GuiContext& context, std::string_view title, std::string_view text, int frame);

// Paints `text` as given, on one line, with its top-left corner at `at`, in
// the 8.25-point form font of `family` (0 regular, 1 bold; without a bold
// face the text is painted twice, half a point apart).
void paint_caption(ImDrawList& painter, ImVec2 at, std::string_view text, int family, ImU32 colour);

// The width of `text` on one line in the default proportional font of
// `fonts` at `size` points; bold in the "bold" face, or the plain width
// plus 0.5 when there is none (such text is painted twice).
float text_width(const ImFontAtlas& fonts, std::string_view text, float size, bool bold);

// A band of the given height across `width` from the cursor: filled
// #F5FFFA from `inset`, the translated text bold and black at
// inset + text_offset, 2 below the top. Takes the space.
void section_label(float inset, float width, float height, float text_offset, std::string_view text);

// Whether a tile is enabled: always without a project, else when some
// scheme interface admits the tool's kind.
bool tool_enabled(const haldora_model::project::Project* project, ToolKind tool);

// Where the palette put its tiles, for tests and the ghost.
struct PaletteTile {
  ToolKind tool = haldora::scheme::kNoTool;
  ImRect rect;
  bool enabled = true;
};
struct PaletteDrawn {
  ToolKind tool = haldora::scheme::kNoTool;  // under the pointer or dragged
  std::vector<PaletteTile> tiles;
  float height = 0.0f;
};

// Draws the palette from the cursor of the current window across `width`.
PaletteDrawn tools_pane(gui::GuiContext& context, float width, const haldora_model::project::Project* project);

// The last item as the drop target of `box`: a tool the box's interface
// admits, dropped there on an editable project, becomes the frame's AddItem.
// True when it did.
bool take_tool_drop(const haldora_model::project::Project& project, const InterfaceRef& box,
                    haldora::scheme::SchemeFrameInput& input);

// The configuration scheme: the Logging section with height 365, the
// Transmitting section with min(180, max(0, 485 - logging)), padded to 485,
// then the Device Configuration row. The sections and the row are drawn by
// the scheme columns; these are their seams.
struct SchemeColumns {
  // Draws one section (English caption, height parameter, interfaces) and
  // returns the height it took.
  std::function<float(std::string_view caption, float height, std::span<const SchemeBox> boxes,
                      haldora::scheme::SchemeFrameInput& input)>
      section;
  std::function<void(haldora::scheme::SchemeFrameInput& input)> device_row;
};
struct SchemeLayout {
  float logging = 0.0f;
  float transmitting_parameter = 0.0f;
  float transmitting = 0.0f;
  float padding = 0.0f;
};
SchemeLayout scheme_pane(const haldora_model::project::Project& project, haldora::scheme::SchemeFrameInput& input,
                         const SchemeColumns& columns);

}  // namespace scheme

}  // namespace haldora::project

// The channel colour window: the toolkit's colour picker bound to one
// channel's colour with the palette under it, in the program's form-look
// window. Every change applies at once; there is no OK or Cancel.

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "scope/controls.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::scope::controls {

namespace wf = editors::winforms;

// The look for one title; the title is the only part that varies between calls. The content size
// set here is the same constant that colour_dialog hands to colour_window for its layout, so the
// two have to change together.
common::ModalWindowStyle colour_window_look(std::string title) {
  common::ModalWindowStyle look;
  look.icon.reset();
  look.title = std::move(title);
  look.content_size = kColourContentSize;
  look.title_bar_colour = wf::rgb(0x1DA099);
  look.title_text_colour = wf::rgb(0xFFFFFF);
  look.close_glyph_colour = wf::rgb(0xFFFFFF);
  look.border_colour = wf::rgb(0x737373);
  look.title_bar_height = 29.0f;
  look.back_colour = wf::rgb(0xFFFFFF);
  look.border_width = 1.0f;
  look.content_inset = 5.0f;
  look.title_alignment = 1;
  look.modal = false;
  look.close_box = true;
  look.size_grip = false;
  look.layer = 0;
  return look;
}

// Built once during static initialisation. colour_dialog doesn't use it but makes a look each
// frame, because the title follows the channel and the language.
const common::ModalWindowStyle COLOUR_WINDOW_LOOK = colour_window_look({});

std::string colour_window_title(std::string_view channel_name) {
  // Composed per language: the name stands first in Chinese.
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return std::string(channel_name) + " 的颜色";
  return "Colour of " + std::string(channel_name);
}

// Every step can be undone (xor with a constant, shift-xor, odd multiplier), so two scopes never
// share a window id, and one scope gets the same id each frame.
std::uint64_t colour_window_id(std::uint64_t scope_id) {
  std::uint64_t x = scope_id ^ 0x636f6c6f75722d77ull;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  return x ^ (x >> 33);
}

// Text that doesn't parse gives the fallback colour, split from 0xRRGGBB: 0x102030 would become
// 16, 32, 48 with full alpha.
Rgba swatch_colour(std::string_view text) {
  constexpr std::uint32_t g = kUnparsedSwatch;
  return parse_hex_colour(text).value_or(
      Rgba{static_cast<std::uint8_t>(g >> 16), static_cast<std::uint8_t>(g >> 8), static_cast<std::uint8_t>(g), 255});
}

// Lays the swatches out left to right and wraps at the area's right edge. With a side of 20, a gap
// of 4 and 100 of width they start at 0, 24, 48 and 72; the fifth would end at 116 and moves down.
// The test against the left edge keeps the first swatch of a line in place even when the area is
// narrower than one swatch.
void palette_swatches(std::vector<ScopeChannel>& channels, std::size_t index, gui::DrawArea& area) {
  const ImRect bounds = area.rect();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  ImVec2 at = ImGui::GetCursorScreenPos();
  const float left = at.x;
  for (std::size_t i = 0; i < CHANNEL_PALETTE.size(); ++i) {
    if (at.x > left && at.x + kSwatchSide > bounds.Max.x) at = {left, at.y + kSwatchSide + gap};
    const ImRect square{at, {at.x + kSwatchSide, at.y + kSwatchSide}};
    const Rgba c = swatch_colour(CHANNEL_PALETTE[i]);
    // The id comes from the position in the palette, so equal colours still respond separately.
    const gui::Response r = gui::interact(area, square, area.make_id("swatch", i), gui::Sense::Click);
    area.painter().AddRectFilled(square.Min, square.Max, IM_COL32(c.r, c.g, c.b, 255));
    if (r.hovered) gui::hover_box(CHANNEL_PALETTE[i]);
    if (r.clicked && index < channels.size()) channels[index].colour = c;
    at.x += kSwatchSide + gap;
  }
  // The swatches are only painted, so ImGui's layout hasn't moved. An empty item as high as one
  // swatch, placed on the last line, makes the content reach below the palette.
  ImGui::SetCursorScreenPos({left, at.y});
  ImGui::Dummy({0.0f, kSwatchSide});
}

void colour_window(ImVec2 position, ImVec2 outer_size, const common::ModalWindowStyle& look, std::uint64_t id,
                   ImVec2& new_position, bool& close_requested, ImVec2 content_size, std::vector<ScopeChannel>& channels,
                   std::size_t index, gui::DrawArea& area) {
  wf::draw_modal_window(area, position, outer_size, look, id, new_position, close_requested, [&](gui::DrawArea& content) {
    const ImVec2 origin = content.rect().Min;
    const ImRect inner{{origin.x + kColourInnerMargin, origin.y + kColourInnerMargin},
                       {origin.x + content_size.x - kColourInnerMargin, origin.y + content_size.y - kColourInnerMargin}};
    gui::DrawArea body = content.child(inner, content.make_id("colour-body", id));
    ImGui::SetCursorScreenPos(inner.Min);
    if (index < channels.size()) {
      Rgba& colour = channels[index].colour;
      float rgb[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
      // ImGui takes an int here; folding the upper half in lets all 64 bits of the id count.
      ImGui::PushID(static_cast<int>(id ^ (id >> 32)));
      ImGui::SetNextItemWidth(inner.GetWidth() - 4.0f);
      ImGui::ColorPicker3("##channel-colour", rgb,
                          ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_PickerHueBar |
                              ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_DisplayRGB |
                              ImGuiColorEditFlags_NoLabel);
      ImGui::PopID();
      // Rounds instead of truncating, as this runs each frame even when nothing was picked: a byte
      // such as 200 must come back from 200/255 as 200 and not slip to 199.
      const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      colour = {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
      ImGui::Dummy({0.0f, 4.0f});
      // Must follow the write above: a clicked swatch is then the frame's last write, and the
      // picker starts from it in the next frame.
      palette_swatches(channels, index, body);
    }
  });
}

// Runs each frame and shows the window as long as colour_request names an existing channel. A
// request whose index is past the end, for instance after the list got shorter, is dropped.
void colour_dialog(ScopeState& scope, gui::DrawArea& area) {
  if (!scope.colour_request || *scope.colour_request >= scope.channels.size()) {
    scope.colour_request.reset();
    return;
  }
  const std::size_t index = *scope.colour_request;
  const ChannelSeries* series = scope.channels[index].series.get();
  const common::ModalWindowStyle look = colour_window_look(colour_window_title(series ? series->name : ""));
  gui::GuiContext& context = area.context();
  // Made from the scope and not the channel, so asking for another channel's colour keeps the
  // window where it is.
  const std::uint64_t id = colour_window_id(scope.scope_id);
  // The stored position (centred when there is none), the window, then the
  // position clamped so that 60 points of width and 20 of height stay on
  // the screen, stored again under the window's identity.
  const common::FormWindowRun run =
      common::run_form_window(context, id, look, [&](ImVec2& position, ImVec2, bool& closed) {
        gui::DrawArea layer = gui::DrawArea::current(context);
        // Starts as the current position, so the window stays put if drawing reports no move.
        ImVec2 moved = position;
        colour_window(position, kColourWindowSize, look, id, moved, closed, kColourContentSize, scope.channels, index,
                      layer);
        position = moved;
      });
  // Forgetting the position along with the request makes the next opening start centred again.
  if (run.closed) {
    scope.colour_request.reset();
    wf::forget_window_position(context, id);
  }
}

}  // namespace haldora::scope::controls

// Tool strips, their fit between names and icons, and the find box.

#include "haldora/editors/winforms/tool_strip.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::editors::winforms {
namespace {

// Halves round away from zero, so 2.5 gives 3. NaN gives 0, and values beyond the 32-bit range are
// pinned first, because casting them would be undefined.
std::int32_t saturating_round(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  // As a float the limit is 2^31, one more than INT32_MAX, so equality has to be caught as well.
  if (r >= 2147483647.0f) return INT32_MAX;
  if (r <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// Key repeat is off, so a held key counts once, on the frame it goes down.
bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

namespace strip_fit {

// Rounding the corner lets sub-pixel shifts find the same record: lefts of 9.8 and 10.3 both give
// 10. Strips whose corners round alike share one record.
std::uint64_t state_key(float strip_left, float strip_top) {
  const std::int32_t corner[2] = {saturating_round(strip_left), saturating_round(strip_top)};
  return ImHashData(corner, sizeof corner, ImHashStr("haldora-strip-fit"));
}

// Reads the record without opening a new pass; a strip with none yet reports the defaults.
StripFitState state(gui::GuiContext& context, float strip_left, float strip_top) {
  return context.memory().read<StripFitState>(state_key(strip_left, strip_top)).value_or(StripFitState{});
}

// Adds one button to the strip's record. The furthest right edge is kept and the widths saved by
// leaving out names are summed, so together they give the extent of the row with all names shown.
// Call it after icons_only in the same pass, since the first such call clears both numbers.
void measure(gui::GuiContext& context, float strip_left, float strip_top, float right_edge, float dropped_width) {
  const std::uint64_t key = state_key(strip_left, strip_top);
  StripFitState record = context.memory().read<StripFitState>(key).value_or(StripFitState{});
  if (!std::isnan(right_edge)) record.reach = std::max(record.reach, right_edge);
  record.dropped_width += dropped_width;
  context.memory().insert(key, record);
}

// The first call in a pass decides from what was measured before it and clears the measures; later
// calls in that pass return the same answer, so the buttons agree. With strip and clip ending at
// 200, a row reaching 230 exceeds 197.5 and goes to icons. The next pass may reach 150 with 80
// dropped, which is still 230, so the choice does not flip back.
bool icons_only(gui::DrawArea& area, const ImRect& strip) {
  const std::uint64_t pass = area.pass();
  const std::uint64_t key = state_key(strip.Min.x, strip.Min.y);
  StripFitState record = area.memory().read<StripFitState>(key).value_or(StripFitState{});
  if (record.valid && record.pass == pass) return record.icons_only;

  bool changed = false;
  if (record.valid) {
    const float clip_right = area.clip().Max.x;
    const float room = std::isnan(clip_right) ? strip.Max.x : std::min(strip.Max.x, clip_right);
    // The row with every name shown, whichever form was drawn.
    const bool decision = record.reach + record.dropped_width > room - 3.0f + 0.5f;
    changed = decision != record.icons_only;
    record.icons_only = decision;
  }
  record.valid = true;
  record.pass = pass;
  // measure only ever raises the reach, so without this reset a row that lost a button would stay
  // as wide as before.
  record.reach = strip.Min.x;
  record.dropped_width = 0.0f;
  // Stored before the discard is requested, so the repeated pass finds the new choice.
  area.memory().insert(key, record);
  if (changed) area.context().request_discard(kDiscardReason);
  return record.icons_only;
}

}  // namespace strip_fit

// Places the button at cursor.next_x and moves that to its right edge, leaving no gap before the
// next one. Only a button with both an icon and a text can drop its name; one with just a text
// keeps it even when the strip shows icons.
gui::Response tool_strip_button(ToolStripCursor& cursor, std::string_view text, std::optional<std::string_view> icon) {
  gui::DrawArea& area = *cursor.area;
  gui::GuiContext& context = area.context();
  float w = 0.0f, h = 0.0f;
  if (icon) {
    // When no picture size is found, w stays 0 and the button is laid out as text alone.
    if (const auto size = picture_size(context, *icon)) {
      w = std::min(size->x, 24.0f);
      h = std::min(size->y, 24.0f);
    }
  }
  const gui::FontId font = form_font(context, FormFontFamily::MsSansSerif, 8.25f);
  float tw = one_line_width(context, text, font);
  // A 16-wide icon with a 50-wide text takes 4 + 16 + 3 + 50 + 4 = 77. The icon alone takes 24,
  // and the 53 between them is passed to measure as dropped.
  const float full = w > 0.0f && tw > 0.0f ? 4.0f + w + 3.0f + tw + 4.0f : 4.0f + w + tw + 4.0f;
  float shown = full;
  bool dropped = false;
  if (w > 0.0f && tw > 0.0f && strip_fit::icons_only(area, cursor.strip)) {
    dropped = true;
    shown = 4.0f + w + 4.0f;
    tw = 0.0f;
  }
  const float left = cursor.next_x;
  const float right = left + shown;
  const float top = cursor.row.Min.y + 2.0f;
  const float bottom = top + std::max(cursor.row.GetHeight() - 4.0f, 0.0f);
  cursor.next_x = right;
  strip_fit::measure(context, cursor.strip.Min.x, cursor.strip.Min.y, right, full - shown);

  const ImRect rect{{left, top}, {right, bottom}};
  const gui::Response response = gui::interact(area, rect, rect_id(area, "haldora-strip-button", rect), gui::Sense::Click);
  if (dropped) hover_tooltip(response, fenwyr_core::unicode::trim(text));
  if (area.enabled() && response.hovered) {
    fill_rect(area, rect, rgb(0xB4DEDB), 3.0f);
    stroke_rect(area, rect, rgb(0x1DA099), 3.0f);
  }
  float x = left + 4.0f;
  if (w > 0.0f) {
    const float icon_top = rect.GetCenter().y - h / 2.0f;
    paint_icon(area, {{x, icon_top}, {x + w, icon_top + h}}, *icon);
    x += w + 3.0f;
  }
  if (tw > 0.0f) {
    paint_text_aligned(area, {{x, top}, {right, bottom}}, text, font, area.enabled() ? rgb(0x000000) : kDisabledText,
                       alignment(kAlignStart, kAlignCentre));
  }
  return response;
}

// Blank text means no filter at all: "  " gives nullopt, while " AbC " gives "abc". Text matched
// against the result must be lowered too.
std::optional<std::string> find_filter(std::string_view find_text) {
  const std::string_view trimmed = fenwyr_core::unicode::trim(find_text);
  if (trimmed.empty()) return std::nullopt;
  return fenwyr_core::unicode::to_lower(trimmed);
}

// text_box takes the editor's id from the box's whole-pixel corner, so the box must keep its place
// while someone is typing.
gui::Response hint_text_edit(gui::DrawArea& area, std::string& text, float width, std::string_view hint) {
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const ImVec2 at = area.cursor();
  const ImRect rect{at, {at.x + width, at.y + font.size + 8.0f}};
  TextBoxStyle style;
  style.text = &text;
  style.font = font;
  style.hint = hint;
  const gui::Response response = text_box(area, style, rect);
  // text_box leaves the layout cursor as it found it, so the step to the next widget is made here.
  area.set_cursor({rect.Max.x + area.style().item_spacing.x, rect.Min.y});
  return response;
}

namespace {

constexpr float kFindEditWidth = 120.0f;

// Shared by measuring and drawing, so that find_box_width matches what find_box paints.
project::StripIconButton filter_button_look() {
  project::StripIconButton look;
  look.icon = "FenwyrApps.Forms.FormDbcLibrary/btnFindText.Image";
  look.caption = i18n::tr("Filter");
  return look;
}

}  // namespace

// Leaves out the item spacing that follows the button. The highlight has no effect on the width,
// so it need not be set here.
float find_box_width(gui::DrawArea& area) {
  return kFindEditWidth + area.style().item_spacing.x + project::strip_icon_button_width(area, filter_button_look());
}

// Typing alone does not filter. Enter applies the text, and the button switches between applying
// it and clearing the filter; clearing leaves the typed text in the box.
void find_box(FindBoxState& state, gui::DrawArea& area) {
  const gui::Response edit = hint_text_edit(area, state.find_text, kFindEditWidth, "");
  // Losing focus by a click elsewhere leaves the filter alone. Enter on a blank box clears it,
  // since find_filter returns nullopt.
  if (edit.lost_focus && enter_pressed()) state.active_filter = find_filter(state.find_text);
  project::StripIconButton look = filter_button_look();
  // Read after the Enter handling, so the highlight shows in the same pass; a click on the button
  // shows in the next one.
  look.highlighted = state.active_filter.has_value();
  if (project::strip_icon_button(area, look).clicked) {
    if (state.active_filter) state.active_filter.reset();
    else state.active_filter = find_filter(state.find_text);
  }
}

}  // namespace haldora::editors::winforms

namespace haldora::project {

namespace {

constexpr float kGap = 4.0f;
constexpr float kMargin = 4.0f;

float caption_extent(gui::GuiContext& context, const StripIconButton& button) {
  namespace wf = editors::winforms;
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 9.0f);
  return button.show_caption ? wf::one_line_width(context, button.caption, font) : 0.0f;
}

// An icon of 16 and a caption of 40 give 4 + 16 + 4 + 40 + 4 = 68. The gap counts only when both
// are present, so the icon alone gives 24 and the caption alone 48.
float button_width(const StripIconButton& button, float tw) {
  const float iw = button.icon.empty() ? 0.0f : button.icon_width;
  return kMargin + iw + (tw > 0.0f ? (iw > 0.0f ? kGap : 0.0f) + tw : 0.0f) + kMargin;
}

}  // namespace

// Measures with the caption and does not ask the strip, so it can exceed the drawn width when the
// strip shows icons only.
float strip_icon_button_width(gui::DrawArea& area, const StripIconButton& button) {
  return button_width(button, caption_extent(area.context(), button));
}

gui::Response strip_icon_button(gui::DrawArea& area, const StripIconButton& button) {
  namespace wf = editors::winforms;
  gui::GuiContext& context = area.context();
  // Must run before measure below, because the pass's first call resets the record that measure
  // adds to.
  const bool icons_only = button.strip && wf::strip_fit::icons_only(area, *button.strip);
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 9.0f);
  const float caption_width = caption_extent(context, button);
  const float tw = icons_only ? 0.0f : caption_width;
  const float iw = button.icon.empty() ? 0.0f : button.icon_width;
  const float width = button_width(button, tw);
  const ImVec2 at = area.cursor();
  const ImRect rect{at, {at.x + width, at.y + button.height}};
  gui::Response response = gui::interact(area, rect, wf::rect_id(area, "haldora-strip-icon-button", rect),
                                         button.sense_click ? gui::Sense::Click : gui::Sense::Hover);
  area.set_cursor({rect.Max.x + area.style().item_spacing.x, rect.Min.y});
  if (button.strip) {
    // The full caption width is needed here, not tw, which is already 0 when the name is dropped.
    const float dropped = icons_only && caption_width > 0.0f ? kGap + caption_width : 0.0f;
    wf::strip_fit::measure(context, button.strip->Min.x, button.strip->Min.y, rect.Max.x, dropped);
  }
  if (area.enabled() && (button.highlighted || response.hovered)) {
    const ImRect inset{{rect.Min.x + 0.5f, rect.Min.y + 0.5f}, {rect.Max.x - 0.5f, rect.Max.y - 0.5f}};
    wf::fill_rect(area, inset, wf::rgb(response.pressed ? 0x96CDC8 : 0xB4DEDB), 0.0f);
    if (button.show_frame) wf::stroke_rect(area, rect, wf::rgb(0x1DA099), 0.0f);
  }
  const float x = rect.Min.x + kMargin;
  if (iw > 0.0f) {
    const float icon_top = rect.GetCenter().y - button.icon_height / 2.0f;
    wf::paint_icon(area, {{x, icon_top}, {x + iw, icon_top + button.icon_height}}, button.icon);
  }
  if (tw > 0.0f) {
    const float text_x = x + (iw > 0.0f ? iw + kGap : 0.0f);
    wf::paint_text_aligned(area, {{text_x, rect.Min.y}, rect.Max}, button.caption, font,
                           area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  }
  // The button's own hover text wins; otherwise a strip reduced to icons offers the caption, so
  // the name can still be read.
  const std::string_view hover = !button.hover_text.empty() ? button.hover_text
                                 : icons_only               ? button.caption
                                                            : std::string_view{};
  if (response.hovered && !hover.empty()) gui::hover_box(hover);
  // A disabled button still reports hovering, and so still shows its hover text.
  if (!area.enabled()) response.clicked = false;
  return response;
}

}  // namespace haldora::project

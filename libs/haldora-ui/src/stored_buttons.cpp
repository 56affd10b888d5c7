// Button-like controls of stored forms: collapse and the overflow list.

#include "haldora/editors/designer/stored_buttons.hpp"

#include <algorithm>
#include <cmath>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/front.hpp"

namespace haldora::editors::designer {
namespace wf = winforms;
namespace {

// Turns a control of a stored form into a styled button and decides where it is drawn: in its own
// place, nowhere, or as a row of its strip's overflow list. stored_button gathers the properties
// into a StoredButton, and stored_button_control draws from that record alone plus state kept in
// the area's memory. That state is three small records under one key per form and strip, requested
// by type: a row counter, an open flag and the list's rectangle. Because rows are numbered as
// buttons are drawn, a strip's buttons must be drawn one after another within a pass, each once.
struct OverflowCounter {
  std::uint64_t pass = 0;
  std::uint64_t count = 0;
};
struct OverflowOpen {
  bool open = false;
};
struct OverflowListArea {
  ImRect rect;
};

constexpr float kOverflowButton = 16.0f;
constexpr float kRowWidth = 190.0f;
constexpr float kRowHeight = 26.0f;

// Each part is hashed with a seed made from the id so far, so boundaries between parts count:
// {"ab", "c"} and {"a", "bc"} run through different steps. The order of the parts matters too.
ImGuiID hash_names(std::initializer_list<std::string_view> parts) {
  ImGuiID id = 0;
  for (std::string_view part : parts) id = ImHashData(part.data(), part.size(), ImHashData(&id, sizeof id, 0x6b3a));
  return id;
}

// Stands in for a button that is not drawn. It registers no interaction and has an empty
// rectangle, but still carries an id built from the control name, with the salt keeping the hidden
// and the overflow case apart.
gui::Response inert(const gui::DrawArea& area, std::string_view salt, std::string_view control_name) {
  gui::Response response;
  response.id = ImHashData(control_name.data(), control_name.size(), area.make_id(salt));
  response.rect = ImRect{};
  return response;
}

bool is_strip(std::string_view type) { return type == "ToolStripEx" || type == "ToolStrip"; }

// A click with any pointer button completed in this pass.
bool click_completed() {
  for (int b = 0; b < IM_ARRAYSIZE(ImGui::GetIO().MouseReleased); ++b) {
    if (ImGui::IsMouseReleased(b)) return true;
  }
  return false;
}

// The Office2016 test is a case-sensitive substring match and applies only under a ToolStripEx
// parent; a plain ToolStrip keeps the stored colour.
ImU32 text_colour(const StoredButton& button) {
  if (button.parent_type == "ToolStripEx" && button.parent_theme.find("Office2016") != std::string_view::npos) {
    return wf::rgb(0x3A3A3A);
  }
  return button.fore_colour;
}

// The "»" button of an overflowing strip, and the open state it leaves.
bool overflow_button(gui::DrawArea& area, std::uint64_t key, const ImRect& rect, bool open) {
  // Folds the 64-bit key into a 32-bit id. overflow_key widens a 32-bit hash, so the upper half is
  // zero and the fold leaves its value as it is.
  const gui::Response response = gui::interact(area, rect, static_cast<ImGuiID>(key ^ (key >> 32)), gui::Sense::Click);
  wf::hover_tooltip(response, i18n::tr("More buttons"));
  // The highlight is painted before the glyph, since later drawing covers earlier drawing.
  if (open || response.hovered) triggers::add_text_item(area, rect, wf::rgb(0xB4DEDB));
  wf::paint_text_aligned(area, rect, "\u00BB", gui::FontId{13.0f, {}}, wf::rgb(0x000000),
                         wf::alignment(wf::kAlignCentre, wf::kAlignCentre));
  if (response.clicked) return !open;
  // A click elsewhere closes the list unless it fell inside the list as last recorded. With a list
  // spanning x 210 to 400 and y 25 to 77, a click at (300, 50) keeps it open and one at (100, 50)
  // closes it. Staying open matters because the rows are drawn after this: closing here would make
  // them inert before they could report the click. With no recorded list the result is closed.
  if (open && click_completed()) {
    const auto list = area.memory().read<OverflowListArea>(key);
    const ImVec2 at = ImGui::GetIO().MousePos;
    const bool inside = list && ImGui::IsMousePosValid(&at) && at.x >= list->rect.Min.x && at.x <= list->rect.Max.x &&
                        at.y >= list->rect.Min.y && at.y <= list->rect.Max.y;
    return inside;
  }
  return open;
}

// One row of the open overflow list, in a floating layer over the form.
gui::Response overflow_row(gui::DrawArea& area, const StoredButton& button, std::string_view text, const ImRect& row,
                           std::uint64_t key) {
  gui::GuiContext& context = area.context();
  // The window name is built from form and control, so each row gets its own ImGui window, and the
  // same one in every pass.
  const std::string layer_name = "##overflow-row-" + std::to_string(hash_names({button.form_name, button.control_name, "overflow-row"}));
  ImGui::SetNextWindowPos(row.Min);
  ImGui::SetNextWindowSize(row.GetSize());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // ImGui requires End for every Begin, whatever Begin returns, so the result is not tested.
  ImGui::Begin(layer_name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Over the form's own content, and first to take the pointer.
  gui::raise_below_popups(ImGui::GetCurrentWindow());
  const bool disabled = !area.enabled();
  if (disabled) {
    // The row shows the button's own disabled colours, unfaded.
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled();
  }
  gui::DrawArea layer = gui::DrawArea::current(context);
  wf::fill_rect(layer, row, wf::rgb(0xFFFFFF), 0.0f);
  wf::stroke_rect(layer, row, wf::rgb(0xD2D2D2), 0.0f);
  const wf::ButtonStyle style = stored_button_style(button, text);
  const gui::Response response =
      wf::button(layer, style, {{row.Min.x + 1.0f, row.Min.y + 1.0f}, {row.Max.x - 1.0f, row.Max.y - 1.0f}});
  if (disabled) {
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  // Picking a row closes the list. The flag goes into the form's memory at once, so rows of the
  // same strip drawn later in this pass already find it closed and turn inert.
  if (response.clicked) area.memory().insert(key, OverflowOpen{false});
  return response;
}

}  // namespace

// True when the items, plus 8 units of lead-in with a grip or 3 without, pass the visible right
// edge by more than half a unit. With a grip, the strip from 0 to 300 and the area ending at 200,
// a width of 190 gives 198 and fits, while 193 gives 201 > 200.5 and collapses. A NaN area edge
// means only the strip's own edge counts.
bool strip_collapsed(bool has_grip, float items_width, float strip_left, float strip_right, float area_right) {
  const float right = std::isnan(area_right) ? strip_right : std::min(strip_right, area_right);
  return (has_grip ? 8.0f : 3.0f) + items_width > right - strip_left + 0.5f;
}

std::string_view image_button_text(std::string_view display_style, std::string_view label) {
  // The leading dot makes this match the image-only style alone: a value ending in ".ImageAndText"
  // keeps its label. The result may view the caller's label, which must outlive it.
  return display_style.ends_with(".Image") ? std::string_view{} : label;
}

wf::ButtonStyle stored_button_style(const StoredButton& button, std::string_view shown_text) {
  wf::ButtonStyle style;
  style.font = button.font;
  style.text = shown_text;
  style.fore_colour = text_colour(button);
  // A style ending in ".ImageAndText" does not end in ".Text", so it keeps its picture; an empty
  // style does too.
  if (!button.display_style.ends_with(".Text") && button.image) {
    style.image = *button.image;
    // A collapsed button has no text to sit beside, so it is laid out like an image-only one.
    style.image_beside_text = !(button.collapsed || button.display_style.ends_with(".Image"));
  }
  // Flat drawing applies to flat buttons and to every child of a parent whose type starts with
  // ToolStrip, with white for a missing background or border colour.
  if (button.flat_style.ends_with(".Flat") || button.parent_type.starts_with("ToolStrip")) {
    style.flat_colours = std::pair{button.back_colour.value_or(wf::rgb(0xFFFFFF)),
                                   button.border_colour.value_or(wf::rgb(0xFFFFFF))};
  }
  return style;
}

// Unlike stored_button_style, this always uses flat white colours and always sets a picture beside
// the text.
wf::ButtonStyle form_button_style(std::string_view label, const gui::FontId& font, ImU32 fore_colour,
                                  std::optional<std::string_view> image, bool pressed) {
  wf::ButtonStyle style;
  style.font = font;
  style.text = label;
  style.fore_colour = fore_colour;
  style.flat_colours = std::pair{wf::rgb(0xFFFFFF), wf::rgb(0xFFFFFF)};
  style.pressed = pressed;
  if (image) {
    style.image = *image;
    style.image_beside_text = true;
  }
  return style;
}

std::uint64_t overflow_key(std::string_view form_name, std::string_view strip_name) {
  return hash_names({form_name, strip_name, "overflow"});
}

// A strip with no stored flag counts as closed.
bool overflow_open(gui::GuiContext& context, std::string_view form_name, std::string_view strip_name) {
  const auto open = context.memory().read<OverflowOpen>(overflow_key(form_name, strip_name));
  return open && open->open;
}

gui::Response stored_button_control(gui::DrawArea& area, const StoredButton& button, std::string_view text) {
  if (!button.visible) return inert(area, "hidden", button.control_name);
  const std::string_view tooltip = fenwyr_core::unicode::trim(text);
  const std::string_view shown = button.collapsed ? std::string_view{} : text;

  if (is_strip(button.parent_type) && !button.strip_item_rights.empty()) {
    const float clip_right = area.clip().Max.x;
    // v is the right edge of the strip that can be seen: its own edge or the clip edge, whichever
    // comes first.
    const float v = std::isnan(clip_right) ? button.strip_rect.Max.x : std::min(button.strip_rect.Max.x, clip_right);
    const bool overflows = std::any_of(button.strip_item_rights.begin(), button.strip_item_rights.end(),
                                       [&](float right) { return right > v + 0.5f; });
    // Two tests are needed: some item must run past v, and this button must reach into the last 16
    // units, which the "»" button covers. With v = 400 and right edges 380, 390 and 450, the items
    // at 390 and 450 move to the list and 380 stays. Without the 450 item nothing overflows, and
    // 390 stays in place.
    if (overflows && button.rect.Max.x > v - kOverflowButton) {
      const std::uint64_t key = overflow_key(button.form_name, button.parent);
      OverflowCounter counter = area.memory().read<OverflowCounter>(key).value_or(OverflowCounter{});
      // The first overflowing button of a new pass restarts the numbering, so i is this button's
      // row in draw order.
      if (counter.pass != area.pass()) counter = {area.pass(), 0};
      const std::uint64_t i = counter.count++;
      area.memory().insert(key, counter);
      bool open = overflow_open(area.context(), button.form_name, button.parent);
      // Row 0 draws the "»" button for the whole strip and stores the state before any row reads
      // it, so later buttons of this pass follow the same decision.
      if (i == 0) {
        const ImRect o{{v - kOverflowButton, button.strip_rect.Min.y + 1.0f}, {v, button.strip_rect.Max.y - 1.0f}};
        open = overflow_button(area, key, o, open);
        area.memory().insert(key, OverflowOpen{open});
      }
      if (!open) return inert(area, "overflow", button.control_name);
      // Rows stack down from the strip's lower edge and end at v. With that edge at 25 and v =
      // 400, row 2 starts at y = 77 and spans x 210 to 400.
      const float top = button.strip_rect.Max.y + kRowHeight * static_cast<float>(i);
      const ImRect row{{v - kRowWidth, top}, {v, top + kRowHeight}};
      ImRect list = row;
      // Row 0 starts a fresh rectangle and later rows extend it, so the area shrinks again when
      // fewer buttons overflow.
      if (i > 0) {
        if (const auto stored = area.memory().read<OverflowListArea>(key)) {
          list.Add(stored->rect);
        }
      }
      // The list area of this pass is read by the next one: written after
      // the "»" button has read the previous one.
      area.memory().insert(key, OverflowListArea{list});
      return overflow_row(area, button, text, row, key);
    }
  }

  ImRect rect = button.rect;
  const bool drop_down = button.type == "ToolStripDropDownButton";
  // Leaves the last 9 units to the arrow, which is drawn below from 9 to 3 units before the stored
  // right edge.
  if (drop_down) rect.Max.x -= 9.0f;
  const gui::Response response = wf::button(area, stored_button_style(button, shown), rect);
  // With its caption dropped, a collapsed button shows the trimmed text on hover instead.
  if (button.collapsed) wf::hover_tooltip(response, tooltip);
  if (drop_down) {
    const float cx = button.rect.Max.x - 6.0f;
    const float cy = (button.rect.Min.y + button.rect.Max.y) / 2.0f;
    area.painter().AddTriangleFilled({cx - 3.0f, cy - 1.5f}, {cx + 3.0f, cy - 1.5f}, {cx, cy + 1.5f},
                                     area.enabled() ? text_colour(button) : wf::kDisabledText);
  }
  return response;
}

StoredButton stored_button(const FormView& view, gui::DrawArea& area, std::string_view control_name) {
  StoredButton button;
  button.form_name = view.name;
  button.control_name = control_name;
  button.type = control_type(view, control_name);
  button.parent = control_parent(view, control_name);
  // Parent lookups depend on button.parent, so it has to be filled before them.
  button.parent_type = control_type(view, button.parent);
  button.parent_theme = control_prop(view, button.parent, "ThemeName");
  button.display_style = control_prop(view, control_name, "DisplayStyle");
  button.flat_style = control_prop(view, control_name, "FlatStyle");
  button.back_colour = parse_form_color(control_prop(view, control_name, "BackColor"));
  button.border_colour = parse_form_color(control_prop(view, control_name, "FlatAppearance.BorderColor"));
  button.image = control_image(view, control_name);
  button.font = control_font(view, area, control_name);
  button.fore_colour = control_fore_color(view, control_name);
  button.rect = control_rect(view, control_name);
  button.visible = control_visible(view, control_name);
  button.strip_rect = control_rect(view, button.parent);
  const nlohmann::json& items = member(member(view.form(), "order"), button.parent);
  // Collapse is worked out only for controls that have a strip icon width; others keep the
  // default.
  if (strip_icon_width(view, control_name)) {
    button.collapsed = strip_collapsed(strip_has_grip(view, button.parent), strip_items_width(view, items),
                                       button.strip_rect.Min.x, button.strip_rect.Max.x, view.area.Max.x);
  }
  if (items.is_array()) {
    for (const auto& entry : items) {
      // get_ref throws on a value that is not a string, so such entries are skipped first.
      if (!entry.is_string()) continue;
      const auto& name = entry.get_ref<const std::string&>();
      // Hidden items are left out, so they cannot make a strip count as overflowing.
      if (control_visible(view, name)) button.strip_item_rights.push_back(control_rect(view, name).Max.x);
    }
  }
  return button;
}

gui::Response button_control(const FormView& view, gui::DrawArea& area, std::string_view control_name,
                             std::string_view text) {
  return stored_button_control(area, stored_button(view, area, control_name), text);
}

gui::Response image_button(const FormView& view, gui::DrawArea& area, std::string_view control_name) {
  const std::string label = control_text_label(view, control_name);
  const std::string_view text = image_button_text(control_prop(view, control_name, "DisplayStyle"), label);
  const gui::Response response = button_control(view, area, control_name, text);
  // A picture alone says what the button does only with its caption as
  // the hover text, as a tool strip shows it.
  if (text.empty() && !fenwyr_core::unicode::trim(label).empty()) wf::hover_tooltip(response, label);
  return response;
}

// Draws straight from the form's properties, without the visibility, collapse and overflow steps
// of stored_button_control.
gui::Response button(const FormView& view, gui::DrawArea& area, std::string_view control_name, bool pressed) {
  const std::string label = control_text_label(view, control_name);
  const std::optional<std::string> image = control_image(view, control_name);
  const winforms::ButtonStyle style =
      form_button_style(label, control_font(view, area, control_name), control_fore_color(view, control_name),
                        image ? std::optional<std::string_view>(*image) : std::nullopt, pressed);
  return winforms::button(area, style, control_rect(view, control_name));
}

}  // namespace haldora::editors::designer

namespace haldora::editors::triggers {

// Only fills the rectangle with square corners; it draws no text.
void add_text_item(gui::DrawArea& area, const ImRect& rect, ImU32 colour) {
  area.painter().AddRectFilled(rect.Min, rect.Max, colour, 0.0f);
}

}  // namespace haldora::editors::triggers

/*
 * Manages the drafts behind the analog, digital and GNSS input editors and provides small widgets
 * for them. Each show function derives an id from its area and asks fresh_frame whether the editor
 * was also drawn on the previous pass; if not, the draft has to start again. The analog draft is
 * loaded, renewed and stored here around the drawing call, while the other two editors get the id
 * and the fresh flag and are left to do this themselves. New drafts take their starting channel
 * from the rows that already exist.
 */
#include "editors/inputs/drafts.hpp"

#include <algorithm>
#include <string>

#include "editors/input_form_frame.hpp"
#include "editors/inputs/gnss/editor.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::editors::inputs {

namespace wf = winforms;

AnalogDraft clone_analog_draft(const AnalogDraft& draft) { return draft; }
DigitalDraft clone_digital_draft(const DigitalDraft& draft) { return draft; }
InputSettings clone_input_settings(const InputSettings& settings) { return settings; }

// Used channels 0, 1 and 3 out of 4 give 2. The result is 0 both when channel 0 is free and when
// none is, so it does not tell whether a row can be added.
std::uint8_t first_free_channel(std::span<const std::uint8_t> used, std::uint8_t count) {
  for (unsigned channel = 0; channel < count; ++channel) {
    if (std::find(used.begin(), used.end(), channel) == used.end()) return static_cast<std::uint8_t>(channel);
  }
  return 0;
}

namespace {

template <class Row>
std::vector<std::uint8_t> used_channels(std::span<const Row> rows) {
  std::vector<std::uint8_t> used;
  used.reserve(rows.size());
  for (const Row& row : rows) used.push_back(row.input_number);
  return used;
}

}  // namespace

// Short literals are assigned through strings of their own: g++ 12 warns of
// a false overlap when one is assigned in place.
AnalogDraft fresh_analog_draft(std::span<const AnalogInput> rows, std::uint8_t channel_count) {
  AnalogDraft draft;
  draft.coeff_a_text = std::string("1");
  draft.coeff_b_text = std::string("0");
  draft.sampling_rate = 100;
  draft.sampling_text = std::string("100");
  draft.channel = first_free_channel(used_channels(rows), channel_count);
  // Tells the full case apart, where first_free_channel falls back to 0: with as many rows as
  // channels, nothing can be added.
  draft.can_add = rows.size() < channel_count;
  return draft;
}

DigitalDraft fresh_digital_draft(std::span<const DigitalInput> rows, std::uint8_t channel_count) {
  DigitalDraft draft;
  draft.sampling_rate = 100;
  draft.sampling_text = std::string("100");
  draft.channel = first_free_channel(used_channels(rows), channel_count);
  // The digital panel opens by itself only on an empty list.
  draft.can_add = rows.empty();
  return draft;
}

// No selection becomes row 0, and one past the end moves to the last row: 5 with three rows gives
// 2. An empty list has no selection.
std::optional<std::size_t> clamp_selection(std::optional<std::size_t> selected, std::size_t rows) {
  if (rows == 0) return std::nullopt;
  return std::min(selected.value_or(0), rows - 1);
}

bool show_analog_editor(gui::DrawArea& area, std::vector<AnalogInput>& rows, const InputEditorContext& context) {
  const ImGuiID id = form_id(area, "analog");
  // The frame rule reports whether the editor was drawn on the frame before.
  const bool fresh = !fresh_frame(area, id);
  AnalogDraft draft = area.memory().read<AnalogDraft>(id).value_or(AnalogDraft{});
  if (fresh) draft = fresh_analog_draft(rows, context.channel_count);
  // Runs on every frame, not only for a fresh draft, because the rows may have become fewer since
  // the draft was stored.
  draft.selected = clamp_selection(draft.selected, rows.size());

  bool changed = false;
  FormFrame frame(area, kAnalogFormSize);
  analog::show_analog_editor(frame.inner(), rows, draft, context.channel_count, context.triggers, changed);
  frame.border();

  area.memory().insert<AnalogDraft>(id, std::move(draft));
  return changed;
}

bool show_digital_editor(gui::DrawArea& area, std::vector<DigitalInput>& rows, const InputEditorContext& context) {
  const ImGuiID id = form_id(area, "digital");
  // Evaluated on its own line because the call also records this pass; it has to run once on every
  // frame the editor is drawn.
  const bool fresh = !fresh_frame(area, id);
  return digital::show_digital_editor(area, id, {fresh, rows, context.channel_count, context.triggers});
}

bool show_gnss_editor(gui::DrawArea& area, InputSettings& settings) {
  const ImGuiID id = form_id(area, "gnss");
  const bool fresh = !fresh_frame(area, id);
  return gnss::show_gnss_editor(area, id, fresh, settings);
}

// Returns the index of the clicked button, 0 for add, 1 for edit and 2 for delete, or
// kNoToolButton. It changes no rows itself.
std::uint8_t row_tool_buttons(gui::DrawArea& area, ImVec2 top_left, std::string_view form_class) {
  static constexpr std::string_view kButtons[] = {"btnAdd", "btnEdit", "btnDel"};
  static constexpr float kTops[] = {11.0f, 47.0f, 83.0f};
  std::uint8_t used = kNoToolButton;
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::string image = std::string(form_class) + "/" + std::string(kButtons[i]) + ".Image";
    wf::ButtonStyle style;
    style.image = image;
    const ImVec2 at{top_left.x + 3.0f, top_left.y + kTops[i]};
    const gui::Response response = wf::button(area, style, ImRect(at, {at.x + 30.0f, at.y + 30.0f}));
    if (response.clicked && area.enabled()) used = i;
  }
  return used;
}

bool channel_combo(gui::DrawArea& area, const ImRect& rect, std::uint8_t channel_count, std::uint8_t& channel) {
  // The views handed out by `text` and `shown` point into these strings, so the vector must stay
  // unchanged until drop_down returns.
  std::vector<std::string> texts;
  texts.reserve(channel_count);
  for (unsigned i = 0; i < channel_count; ++i) texts.push_back(i18n::trf("Channel {}", i));
  const auto text = [&](std::size_t i) { return std::string_view(texts[i]); };
  // A stored channel at or beyond the count shows an empty text and marks no item; it is kept
  // until the user picks another.
  const std::string_view shown = channel < channel_count ? std::string_view(texts[channel]) : std::string_view();
  const float natural = wf::combo_natural_width(area, texts.size(), text);
  // The list is at least as wide as the box less 2, and wider when the longest caption needs it.
  const float list_width = std::max(rect.GetWidth() - 2.0f, natural);
  const ImGuiID id = wf::chained_id(area, "haldora-combo", {"cbChannel"});
  const auto picked = wf::drop_down(
      area, rect, id, wf::combo_look(), shown, texts.size(), text, [&](std::size_t i) { return i == channel; },
      list_width);
  // Picking the channel already set is not reported, so the caller sees true only when `channel`
  // was written.
  if (!picked || *picked == channel) return false;
  channel = static_cast<std::uint8_t>(*picked);
  return true;
}

}  // namespace haldora::editors::inputs

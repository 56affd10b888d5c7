// The analog and digital input forms: the grid with its tool buttons and
// status line, and the add/edit panel with its checks. The two are twins;
// one body serves both, told apart by their look and their row type.

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <variant>

#include "editors/input_form_frame.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/triggers/checks.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::inputs {

namespace wf = winforms;
namespace ts = haldora_model::project::trigger_source;

namespace {

// Offsets from the form's top left corner. The left one also places the panel's labels and, added
// to the grid's width, the right edge of the panel's buttons.
constexpr float kGridLeft = 40.0f;
constexpr float kGridTop = 5.0f;
constexpr float kHeaderHeight = 21.0f;
constexpr float kScrollBar = 17.0f;

winforms::GridStyle input_grid_style() {
  winforms::GridStyle style;
  style.row_header_width = 20.0f;
  style.row_height = 22.0f;
  style.header_back = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
  return style;
}

// What sets the two forms apart.
struct FormLook {
  // The views and the span point at string literals and constant arrays, so a look owns nothing
  // and can be handed on by reference.
  std::string_view form_class;
  std::string_view image;
  ImVec2 grid_size;
  std::span<const wf::GridColumn> columns;
  // Leaves room for the status line under the grid: in the analog form that line starts at 5 + 130
  // + 3 = 138 and the panel at 152.
  float panel_top;
  std::string_view title;
  std::string_view channel_label;
  std::string_view refused_delete;
  std::string_view refused_renumber;  // {} is the channel
};

constexpr wf::GridColumn kAnalogColumns[] = {
    {"", 20.0f, 0.0f, 1}, {"Channel", 5.0f, 100.0f, 0}, {"Sampling (ms)", 80.0f, 100.0f, 2},
    {"Coeff A", 100.0f, 0.0f, 2}, {"Coeff B", 100.0f, 0.0f, 2}};
constexpr wf::GridColumn kDigitalColumns[] = {{"", 20.0f, 0.0f, 1},
                                              {"Channel", 5.0f, 100.0f, 0},
                                              {"Sampling (ms)", 120.0f, 0.0f, 2},
                                              {"Active State", 5.0f, 100.0f, 2, 1, false}};

const FormLook kAnalogLook{"FenwyrApps.PopupForms.FormAnalog",
                           "FenwyrApps.PopupForms.FormAnalog/dataGridViewImageColumn1.Image",
                           {460.0f, 130.0f},
                           kAnalogColumns,
                           152.0f,
                           "Add Analog Channel",
                           "Analog Channel",
                           "Cannot delete. Analog channel is used for trigger.",
                           "Channel {} is used by a trigger."};
const FormLook kDigitalLook{"FenwyrApps.PopupForms.FormDigitalIn",
                            "FenwyrApps.PopupForms.FormDigitalIn/dataGridViewImageColumn1.Image",
                            {450.0f, 150.0f},
                            kDigitalColumns,
                            176.0f,
                            "Add Digital Channel",
                            "Digital Channel",
                            "Cannot delete. Digital channel is used for trigger.",
                            "Channel {} is used by a trigger and cannot be renumbered."};

// `at` is an absolute position, so callers add the form's origin first. Labels, panel errors and
// the status line are all drawn here and so share one font.
void paint(gui::DrawArea& area, ImVec2 at, std::string_view text, ImU32 colour) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, colour, false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
}

// The grid: header, then the rows in a scroll body; clicks go into the
// selection.
template <class Row>
void input_grid(gui::DrawArea& area, const FormLook& look, std::span<const Row> rows,
                std::optional<std::size_t>& selected) {
  const wf::GridStyle style = input_grid_style();
  const ImVec2 o = area.rect().Min;
  const ImVec2 at{o.x + kGridLeft, o.y + kGridTop};
  // For the analog grid 130 - 21 = 109, which holds four whole rows of 22 (88); a fifth would need
  // 110.
  const float body_height = look.grid_size.y - kHeaderHeight;
  // Settled before the widths, because a shown scroll bar takes its width away from the columns.
  const bool scroll = wf::grid_scroll_allowance(rows.size(), style.row_height, body_height) > 0.0f;
  const std::vector<float> widths =
      input_column_widths(look.columns, look.grid_size.x, style.row_header_width.value_or(0.0f), scroll);
  grid_header(area, at, kHeaderHeight, style, look.columns, widths);
  std::vector<InputGridColumn> shown;
  // A column left with no width is not passed to the body; the others keep their order and
  // alignment.
  for (std::size_t c = 0; c < look.columns.size(); ++c) {
    if (widths[c] > 0.0f) shown.push_back({widths[c], look.columns[c].h_align});
  }
  GridRowEvents events;
  // Starts from the present selection, so a frame in which the body changes nothing writes the
  // same selection back at the end.
  events.selected = selected;
  area.set_cursor({at.x, at.y + kHeaderHeight});
  const ImVec2 body{look.grid_size.x, body_height};
  if constexpr (std::is_same_v<Row, AnalogInput>) {
    analog::grid_body(area, body, style, shown, rows, look.image, events);
  } else {
    digital::grid_body(area, body, style, shown, rows, look.image, events);
  }
  // Drawn after header and body so that the outline lies on top of them.
  wf::stroke_rect(area, ImRect(at, {at.x + look.grid_size.x, at.y + look.grid_size.y}), style.grid_colour, 0.0f);
  selected = events.selected;
}

// With rows on channels 0, 1 and 3 and a count of 8 this gives 2. A result of 0 can also mean that
// no channel is free, so callers compare the row count with `count`.
template <class Row>
std::uint8_t first_free(std::span<const Row> rows, std::uint8_t count) {
  std::vector<std::uint8_t> used;
  for (const Row& row : rows) used.push_back(row.input_number);
  return first_free_channel(used, count);
}

// No argument tells which kind of input is meant, so callers have to name `Row` themselves.
template <class Row>
bool watches(std::span<const ProjectTrigger> triggers, std::uint8_t channel) {
  if constexpr (std::is_same_v<Row, AnalogInput>) {
    return watches_analog(triggers, channel);
  } else {
    return watches_digital(triggers, channel);
  }
}

// Add, Edit and Delete of the tool buttons.
template <class Row, class State>
void tool_action(std::uint8_t used, const FormLook& look, std::vector<Row>& rows, State& state,
                 std::uint8_t count, std::span<const ProjectTrigger> triggers, bool& changed) {
  // Called on each drawn frame; 255, for no button, falls through to the default and changes
  // nothing.
  switch (used) {
    case 0:  // Add
      // The mode returns to Add even when the list is full; only opening the panel needs room. The
      // sampling and coefficient texts stay as they were.
      state.mode = DraftMode{};
      state.message.reset();
      // With fewer rows than channels at least one channel is unused, so the number proposed below
      // is really free, even when it is 0.
      if (rows.size() >= count) return;
      state.can_add = true;
      state.channel = first_free<Row>(rows, count);
      return;
    case 1: {  // Edit
      if (!state.selected || *state.selected >= rows.size()) return;
      const Row& row = rows[*state.selected];
      if constexpr (std::is_same_v<Row, AnalogInput>) {
        // The panel edits texts, so the stored floats are written out here and read back in
        // `commit`.
        state.coeff_a_text = coefficient_text(row.coeff_a);
        state.coeff_b_text = coefficient_text(row.coeff_b);
      }
      state.sampling_text = std::to_string(row.sampling_rate);
      state.sampling_rate = row.sampling_rate;
      state.channel = row.input_number;
      // The draft keeps the row's index itself, so clicking another row while the panel is open
      // does not change which row OK replaces.
      state.mode = DraftMode{DraftMode::Kind::Edit, *state.selected};
      state.message.reset();
      state.can_add = true;
      return;
    }
    case 2: {  // Delete
      if (!state.selected) return;
      const std::size_t index = *state.selected;
      if (index >= rows.size()) {
        state.second_message = "No channel selected.";
        return;
      }
      // Triggers refer to an input by its channel number, so deleting a watched row would leave
      // the trigger pointing at nothing.
      if (watches<Row>(triggers, rows[index].input_number)) {
        state.second_message = std::string(look.refused_delete);
        return;
      }
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
      changed = true;
      state.second_message.reset();
      // Erasing moves later rows up, so an index held by an open edit may no longer fit: after
      // deleting row 0, the row edited as 2 sits at 1. The edit is dropped; an open Add panel
      // stays.
      if (state.mode.kind == DraftMode::Kind::Edit) {
        state.mode = DraftMode{};
        state.can_add = false;
      }
      // Must follow the erase, since it needs the new count. Deleting the last of three rows moves
      // the selection from 2 to 1; deleting the only row leaves none.
      state.selected = clamp_selection(state.selected, rows.size());
      return;
    }
    default:
      return;
  }
}

// The panel's Add or OK, checks in order; the first failing one's message.
template <class Row, class State>
std::optional<std::string> commit(const FormLook& look, std::vector<Row>& rows, State& state, std::uint8_t count,
                                  std::span<const ProjectTrigger> triggers) {
  constexpr bool analog = std::is_same_v<Row, AnalogInput>;
  // The text becomes a number only here, not while typing. The draft's number is overwritten even
  // if a later check fails, but `rows` stays untouched until all checks have passed.
  state.sampling_rate = read_sampling_text(state.sampling_text);
  const bool editing = state.mode.kind == DraftMode::Kind::Edit;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The edited row is skipped, or keeping its own channel would count as a duplicate.
    if (editing && i == state.mode.row) continue;
    if (rows[i].input_number == state.channel) return "Channel already added!";
  }
  // Zero stands both for a typed 0 and for text that does not read, such as an empty box or 70000.
  if (state.sampling_rate == 0) return "Sampling rate must be 1 to 65535 ms.";
  Row row{};
  if constexpr (analog) {
    // Both are read before anything is stored, so one bad coefficient cannot leave a row half
    // changed.
    const auto a = read_coefficient(state.coeff_a_text);
    const auto b = read_coefficient(state.coeff_b_text);
    if (!a || !b) return "Coefficients must be numbers (use '.').";
    row.coeff_a = *a;
    row.coeff_b = *b;
  }
  if (editing) {
    // The index was taken when Edit was pressed, and the list may have become shorter since.
    if (state.mode.row >= rows.size()) return "The channel no longer exists.";
    Row& present = rows[state.mode.row];
    // A watched row may change its other values, but not its number: with a trigger on channel 2,
    // a new rate is accepted and a move to channel 5 is refused.
    if (state.channel != present.input_number && watches<Row>(triggers, present.input_number)) {
      return fmt::format(fmt::runtime(look.refused_renumber), present.input_number);
    }
    if constexpr (analog) {
      present.coeff_a = row.coeff_a;
      present.coeff_b = row.coeff_b;
    }
    // The row is changed in place, so fields the panel does not show, such as a digital row's
    // active state, keep their values.
    present.sampling_rate = state.sampling_rate;
    present.input_number = state.channel;
  } else {
    if constexpr (!analog) {
      // The panel has no control for these two, so each added digital row starts with the same
      // values.
      row.active_state = 1;
      row.digital_type = 0;
    }
    row.sampling_rate = state.sampling_rate;
    row.input_number = state.channel;
    rows.push_back(row);
  }
  state.message.reset();
  state.second_message.reset();
  state.mode = DraftMode{};
  // Counts the row just stored: adding channel 2 to 0 and 1 proposes 3 next.
  state.channel = first_free<Row>(rows, count);
  // `editing` was read before the mode was reset above. After an edit the panel closes; after an
  // add it stays open for the next channel until the list is full.
  state.can_add = !editing && rows.size() < count;
  return std::nullopt;
}

template <class Row, class State>
void panel(gui::DrawArea& in, const FormLook& look, std::vector<Row>& rows, State& state, std::uint8_t count,
           std::span<const ProjectTrigger> triggers, bool& changed) {
  constexpr bool analog = std::is_same_v<Row, AnalogInput>;
  const ImVec2 o = in.rect().Min;
  const float top = look.panel_top;
  // Positions in the panel are relative to its own top, so both forms share the same numbers
  // although their grids differ in height.
  const auto at = [&](float x, float y, float w, float h) {
    return ImRect({o.x + x, o.y + top + y}, {o.x + x + w, o.y + top + y + h});
  };
  const auto label = [&](float x, float y, std::string_view text) {
    paint(in, {o.x + x, o.y + top + y}, text, in.enabled() ? wf::rgb(0x000000) : wf::kDisabledText);
  };
  label(kGridLeft, 2.0f, look.title);
  if (state.message) paint(in, {o.x + 200.0f, o.y + top + 2.0f}, *state.message, wf::rgb(0xFF0000));

  label(kGridLeft, 23.0f, i18n::tr(look.channel_label));
  {
    // A child area keeps the disabling to the combo. In a full list an edit can therefore change
    // the other values but not the channel.
    gui::DrawArea scope = in.child(in.rect(), in.make_id("channel-scope"));
    if (rows.size() >= count) scope.disable();
    // Choosing another channel clears the old error, which may have been about the channel; typing
    // in the boxes leaves it standing.
    if (channel_combo(scope, at(130.0f, 19.0f, 110.0f, 21.0f), count, state.channel)) state.message.reset();
  }
  label(255.0f, 23.0f, i18n::tr("Sampling Rate (ms)"));
  wf::TextBoxStyle sampling;
  sampling.text = &state.sampling_text;
  sampling.filter = common::is_digit_char;
  wf::text_box(in, sampling, at(370.0f, 19.0f, 70.0f, 20.0f));

  float buttons_top = 46.0f;
  if constexpr (analog) {
    wf::TextBoxStyle coefficient;
    coefficient.filter = common::is_float_char;
    label(kGridLeft, 49.0f, i18n::tr("Coeff A"));
    // One style serves both boxes; the filter stays and only the target text is switched between
    // the calls.
    coefficient.text = &state.coeff_a_text;
    wf::text_box(in, coefficient, at(90.0f, 45.0f, 70.0f, 20.0f));
    label(170.0f, 49.0f, i18n::tr("Coeff B"));
    coefficient.text = &state.coeff_b_text;
    wf::text_box(in, coefficient, at(220.0f, 45.0f, 70.0f, 20.0f));
    label(kGridLeft, 70.0f, i18n::tr("Formula: A*X + B"));
    buttons_top = 45.0f;
  }

  wf::ButtonStyle first;
  first.text = state.mode.kind == DraftMode::Kind::Edit ? "OK" : "Add";
  // For the analog form this is 500, which puts Add or OK at 345 to 420 and Close at 425 to 500.
  const float right = look.grid_size.x + kGridLeft;
  if (wf::button(in, first, at(right - 155.0f, buttons_top, 75.0f, 23.0f)).clicked && in.enabled()) {
    // An empty result means the row was stored. The error's place was already painted earlier in
    // this frame, so a repaint is requested to show the new state.
    if (auto error = commit(look, rows, state, count, triggers)) {
      state.message = std::move(*error);
    } else {
      changed = true;
    }
    in.request_repaint();
  }
  wf::ButtonStyle close;
  const std::string close_text(i18n::tr("Close"));
  close.text = close_text;
  if (wf::button(in, close, at(right - 75.0f, buttons_top, 75.0f, 23.0f)).clicked && in.enabled()) {
    // The mode and the typed texts remain in the draft; the next Add resets the mode, and Edit
    // overwrites both.
    state.can_add = false;
    state.message.reset();
    in.request_repaint();
  }
}

template <class Row, class State>
void input_form(gui::DrawArea& in, const FormLook& look, std::vector<Row>& rows, State& state, std::uint8_t count,
                std::span<const ProjectTrigger> triggers, bool& changed) {
  // The grid comes first, so a tool button acts on the selection as this frame's click left it.
  // The tool action comes before the status line and the panel, so its effect is drawn in the same
  // frame.
  input_grid<Row>(in, look, rows, state.selected);
  const ImVec2 o = in.rect().Min;
  const std::uint8_t used = row_tool_buttons(in, o, look.form_class);
  tool_action(used, look, rows, state, count, triggers, changed);
  if (state.second_message) {
    paint(in, {o.x + kGridLeft, o.y + kGridTop + look.grid_size.y + 3.0f}, *state.second_message, wf::rgb(0xFF0000));
  }
  if (state.can_add) panel(in, look, rows, state, count, triggers, changed);
}

}  // namespace

// Internal conditions of another channel kind do not count, even with the same index, and neither
// do other trigger sources.
bool watches_analog(std::span<const ProjectTrigger> triggers, std::uint8_t channel) {
  return std::any_of(triggers.begin(), triggers.end(), [&](const ProjectTrigger& t) {
    const auto* internal = std::get_if<ts::Internal>(&t.source);
    return internal && internal->channel_kind == 0 && internal->channel_index == channel;
  });
}

bool watches_digital(std::span<const ProjectTrigger> triggers, std::uint8_t channel) {
  return std::any_of(triggers.begin(), triggers.end(), [&](const ProjectTrigger& t) {
    const auto* digital = std::get_if<ts::Digital>(&t.source);
    return digital && digital->input_number == channel;
  });
}

std::uint16_t read_sampling_text(std::string_view text) {
  return static_cast<std::uint16_t>(wf::parse_unsigned(text, 65535).value_or(0));
}

std::optional<float> read_coefficient(std::string_view text) {
  const auto value = triggers::read_decimal(text);
  // Compared as a double before the cast, because converting a value beyond float's range is
  // undefined: 1e39 gives nothing, as the largest float is about 3.4e38.
  if (!value || std::fabs(*value) > static_cast<double>(FLT_MAX)) return std::nullopt;
  return static_cast<float>(*value);
}

std::vector<float> input_column_widths(std::span<const wf::GridColumn> columns, float width, float row_header_width,
                                       bool scroll_bar) {
  return wf::grid_column_widths(columns, width, row_header_width, scroll_bar ? kScrollBar : 0.0f);
}

namespace analog {

std::span<const wf::GridColumn> grid_columns() { return kAnalogColumns; }

// `changed` is set to true on a change and otherwise left alone, so the caller must start it at
// false.
void show_analog_editor(gui::DrawArea& area, std::vector<AnalogInput>& rows, AnalogEditorState& state,
                        std::uint8_t channel_count, std::span<const ProjectTrigger> triggers, bool& changed) {
  input_form(area, kAnalogLook, rows, state, channel_count, triggers, changed);
}

}  // namespace analog

namespace digital {

std::span<const wf::GridColumn> grid_columns() { return kDigitalColumns; }

bool show_digital_editor(gui::DrawArea& area, ImGuiID id, const DigitalEditorInput& input) {
  // The draft is a copy out of the context memory, so changes last only because it is inserted
  // again at the end.
  DigitalDraft state = area.memory().read<DigitalDraft>(id).value_or(DigitalDraft{});
  if (input.fresh) state = fresh_digital_draft(input.rows, input.channel_count);
  // The list may have changed since the last frame, so a kept selection is brought back into range
  // before the grid uses it.
  state.selected = clamp_selection(state.selected, input.rows.size());
  bool changed = false;
  FormFrame frame(area, kDigitalFormSize);
  input_form(frame.inner(), kDigitalLook, input.rows, state, input.channel_count, input.triggers, changed);
  frame.border();
  area.memory().insert<DigitalDraft>(id, std::move(state));
  return changed;
}

}  // namespace digital

}  // namespace haldora::editors::inputs

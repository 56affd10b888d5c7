// The IMU sensor forms: gyroscope, accelerometer and orientation.

#include "editors/input_form_frame.hpp"
#include "editors/input_forms.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/bus_widgets.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors {

namespace wf = winforms;
using haldora_model::buses::AccelerometerSettings;
using haldora_model::buses::GyroscopeSettings;
using haldora_model::buses::OrientationSettings;

namespace {

// No position of a range list: the "(from logger)" item.
constexpr std::uint64_t kFromLogger = ~std::uint64_t{0};

// The working copy of a sensor record. `changed` gathers edits over all frames since the last
// commit, so an edit made long before OK is still reported.
template <class Record>
struct SensorDraft {
  Record record;
  bool changed = false;
};

// The draft and rate text of a sensor form, kept across frames.
template <class Record>
struct SensorMemory {
  gui::DrawArea& area;
  ImGuiID id;
  // Must stay declared after `id`: members are initialised in declaration order, and this hash is
  // seeded with `id`.
  ImGuiID rate_id;
  SensorDraft<Record> draft;
  // Kept apart from the record because a half-typed text, such as an empty box, has no rate that
  // could stand for it.
  std::string rate_text;

  // Restores draft and text if the form was drawn on the previous frame, otherwise starts from the
  // given record. The draft is settled first because the fallback text is made from its sampling
  // rate.
  SensorMemory(gui::DrawArea& a, std::string_view kind, const Record& record)
      : area(a), id(form_id(a, kind)), rate_id(ImHashStr("rate-text", 0, id)) {
    // fresh_frame stands before `stored` so that it runs, and notes this frame, even when nothing
    // has been saved yet.
    if (auto stored = area.memory().read<SensorDraft<Record>>(id); fresh_frame(area, id) && stored) {
      draft = std::move(*stored);
    } else {
      draft = {record, false};
    }
    if (auto stored = area.memory().read<std::string>(rate_id); fresh_frame(area, rate_id) && stored) {
      rate_text = std::move(*stored);
    } else {
      rate_text = std::to_string(draft.record.sampling_rate);
    }
  }

  // The commit of the shared form flag, then the memory written back.
  bool finish(Record& record) {
    bool result = false;
    // OK copies the record even without edits, but the result is true only after one. Clearing
    // `changed` keeps a second OK from reporting the same edit again.
    if (wf::shared_form_flag(area.context())) {
      record = draft.record;
      result = draft.changed;
      draft.changed = false;
    }
    // Stored on every frame, committed or not, because the next frame's constructor reads it back.
    area.memory().insert(rate_id, rate_text);
    area.memory().insert(id, draft);
    return result;
  }
};

// Checks the text after rate_box has taken this frame's typing, so OK is disabled as soon as the
// text turns invalid. It also draws the border, so a form must call it after its other fields.
void ok_row(FormFrame& form, std::string_view rate_text, float top) {
  gui::DrawArea scope = form.scope(check_rate_text(rate_text).rate.has_value(), "ok");
  bus_editor::widgets::ok_button(scope, form.at(182.0f, top, 75.0f, 23.0f));
  form.border();
}

}  // namespace

bool range_combo(gui::DrawArea& area, const ImRect& rect, const std::vector<RangeItem>& list, std::int32_t& minimum,
                 std::int32_t& maximum) {
  const auto [texts, current] = range_items(list, minimum, maximum);
  std::vector<wf::ComboItem<std::uint64_t>> items;
  // List entries use their position as value, and the text range_items may append gets
  // kFromLogger: five ranges plus the added item give 0 to 4, then kFromLogger.
  for (std::size_t i = 0; i < texts.size(); ++i) items.push_back({i < list.size() ? i : kFromLogger, texts[i]});
  std::uint64_t selection = current < list.size() ? current : kFromLogger;
  // kFromLogger exceeds any list size, so this comparison both ignores the added item and guards
  // the indexing below.
  if (!wf::combo_box_index(area, rect, "cbRange", selection, items) || selection >= list.size()) return false;
  minimum = list[selection].minimum;
  maximum = list[selection].maximum;
  return true;
}

bool rate_box(gui::DrawArea& area, const ImRect& rect, std::string& text, std::uint16_t& rate) {
  wf::TextBoxStyle style;
  style.text = &text;
  // Five digits still admit 65536 to 99999, so the length limit does not replace the check below.
  style.max_length = 5;
  style.filter = common::is_digit_char;
  const gui::Response response = wf::text_box(area, style, rect);
  const RateCheck check = check_rate_text(text);
  // `rate` keeps its last valid value here: clearing a box that held 250 shows the message and
  // leaves 250 in the draft.
  if (!check.rate) {
    wf::paint_error_line(area, rect.Min.x, rect.Max.y, check.message, 110.0f);
    return false;
  }
  // Typing "0100" over a rate of 100 edits the text but not the value, so it does not count as a
  // change.
  if (!response.changed || *check.rate == rate) return false;
  rate = *check.rate;
  return true;
}

bool gyro_form(gui::DrawArea& area, std::optional<GyroscopeSettings>& record) {
  // Taken before the defaults are filled in, since `record` is no longer empty afterwards.
  const bool wrote = !record;
  if (!record) record = GyroscopeSettings{500, -500, 100};
  SensorMemory<GyroscopeSettings> memory(area, "gyro", *record);
  auto& r = memory.draft.record;
  FormFrame form(area, {272.0f, 148.0f});
  form.label(11.0f, 30.0f, i18n::tr("Range"));
  bool changed = range_combo(form.inner(), form.at(11.0f, 48.0f, 121.0f, 21.0f), kGyroscopeRanges, r.range_low,
                             r.range_hi);
  form.label(150.0f, 30.0f, i18n::tr("Sampling Rate (msec)"));
  // `|=` evaluates its right side regardless, so the rate box is drawn even on the frame the range
  // changes; `||` would skip it.
  changed |= rate_box(form.inner(), form.at(150.0f, 48.0f, 107.0f, 20.0f), memory.rate_text, r.sampling_rate);
  ok_row(form, memory.rate_text, 115.0f);
  if (changed) memory.draft.changed = true;
  // finish must stay left of `||`: on the first frame `wrote` is true and would otherwise skip
  // storing the draft.
  return memory.finish(*record) || wrote;
}

bool accel_form(gui::DrawArea& area, std::optional<AccelerometerSettings>& record) {
  const bool wrote = !record;
  if (!record) record = AccelerometerSettings{16, -16, 100, 0, 0};
  SensorMemory<AccelerometerSettings> memory(area, "accel", *record);
  auto& r = memory.draft.record;
  FormFrame form(area, {272.0f, 146.0f});
  form.label(11.0f, 30.0f, i18n::tr("Range"));
  bool changed = range_combo(form.inner(), form.at(11.0f, 48.0f, 121.0f, 21.0f), kAccelerometerRanges, r.range_low,
                             r.range_hi);
  form.label(150.0f, 30.0f, i18n::tr("Sampling Rate (msec)"));
  changed |= rate_box(form.inner(), form.at(150.0f, 48.0f, 107.0f, 20.0f), memory.rate_text, r.sampling_rate);
  // Any nonzero value shows as ticked. The stored number is replaced, by 1 or 0, only when the box
  // is clicked.
  bool impact = r.impact != 0;
  if (wf::form_check_box(form.inner(), form.at(15.0f, 91.0f, 58.0f, 17.0f), impact, i18n::tr("Impact")).changed) {
    r.impact = impact ? 1 : 0;
    changed = true;
  }
  ok_row(form, memory.rate_text, 113.0f);
  if (changed) memory.draft.changed = true;
  return memory.finish(*record) || wrote;
}

// Follows the same order as the other sensor forms: memory, fields, ok_row, the changed mark, then
// finish. A mark set after finish would not reach the stored draft.
bool orientation_form(gui::DrawArea& area, std::optional<OrientationSettings>& record) {
  const bool wrote = !record;
  if (!record) record = OrientationSettings{100, 0, 0};
  SensorMemory<OrientationSettings> memory(area, "orientation", *record);
  auto& r = memory.draft.record;
  FormFrame form(area, {272.0f, 130.0f});
  form.label(11.0f, 12.0f, i18n::tr("Method"));
  static constexpr wf::ComboItem<std::uint8_t> kMethods[] = {{0, "Default"}};
  bool changed = wf::combo_box_u8(form.inner(), form.at(11.0f, 30.0f, 121.0f, 21.0f), "cbMethod",
                                  r.calculation_method, kMethods);
  form.label(150.0f, 12.0f, i18n::tr("Sampling Rate (msec)"));
  changed |= rate_box(form.inner(), form.at(150.0f, 30.0f, 107.0f, 20.0f), memory.rate_text, r.sampling_rate);
  ok_row(form, memory.rate_text, 95.0f);
  if (changed) memory.draft.changed = true;
  return memory.finish(*record) || wrote;
}

}  // namespace haldora::editors

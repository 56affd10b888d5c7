/*
 * Draws the resampling controls from a stored form layout and turns the same window state into the
 * request record for the export. The controls write the user's choices straight into
 * ExportWindowState, and resample_options later reads that state without changing it. The tables
 * bind each stored number to its shown text, so they must agree with the switch in
 * rate_unit_factor and with the cast and the comparison in resample_options.
 */
#include "export_options/resampling.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"

namespace haldora::export_options {

namespace wf = editors::winforms;
namespace designer = editors::designer;
using fenwyr_files::data::ResampleMethod;
using fenwyr_files::data::TimeAxisStart;

namespace {

constexpr std::string_view kForm = "FormExportOptions";
constexpr std::string_view kPage = "tabResampling";

// The entries are shown as they stand in either language.
constexpr std::array<wf::ComboItem<std::uint8_t>, 4> kUnits{{{0, "ms"}, {1, "sec"}, {2, "min"}, {3, "hour"}}};
// Counting starts at 1 because resample_options casts the stored number straight to
// ResampleMethod.
constexpr std::array<wf::ComboItem<std::uint8_t>, 3> kMethods{
    {{1, "Last value"}, {2, "Nearest by time"}, {3, "Linear interpolation"}}};
// These numbers belong to the window, not to TimeAxisStart, where the first sample in file is 2.
// resample_options therefore translates them instead of casting.
constexpr std::array<wf::ComboItem<std::uint8_t>, 2> kAlignments{
    {{0, "first sample in file"}, {1, "zero seconds (0 sec)"}}};
constexpr std::array<wf::ComboItem<std::uint8_t>, 2> kBefore{{{0, "do nothing"}, {1, "duplicate first sample"}}};
constexpr std::array<wf::ComboItem<std::uint8_t>, 2> kAfter{{{0, "do nothing"}, {1, "duplicate last sample"}}};

// A drop-down whose open list is two pixels narrower than its box; a value
// without an entry shows an empty box.
void choice_box(const designer::FormView& view, gui::DrawArea& area, std::string_view control, std::uint8_t& value,
                std::span<const wf::ComboItem<std::uint8_t>> items) {
  const ImRect rect = designer::control_rect(view, control);
  std::string_view shown;
  for (const auto& item : items) {
    if (item.value == value) shown = item.text;
  }
  // Chained from the form and control names, so the boxes sharing one area keep separate IDs.
  const ImGuiID id = wf::chained_id(area, wf::combo_look().salt, {view.name, control});
  const auto clicked = wf::drop_down(
      area, rect, id, wf::combo_look(), shown, items.size(), [&](std::size_t i) { return items[i].text; },
      [&](std::size_t i) { return items[i].value == value; }, rect.GetWidth() - 2.0f);
  // The click gives a position in the list, not a value: picking the first method is position 0
  // and stores 1. The enabled test keeps a greyed box from changing its value.
  if (clicked && area.enabled()) value = items[*clicked].value;
}

}  // namespace

// A unit outside 1 to 3 counts as milliseconds.
std::uint64_t rate_unit_factor(std::uint8_t rate_unit) {
  switch (rate_unit) {
    case 1: return 1000;
    case 2: return 60000;
    case 3: return 3600000;
    default: return 1;
  }
}

ResampleOptions resample_options(const ExportWindowState& state) {
  ResampleOptions options;
  options.file_first_time = std::numeric_limits<double>::quiet_NaN();
  // Held to the range here too, whatever the state contains: a rate of 0 becomes 1, so the period
  // is never zero.
  const std::uint64_t rate = std::clamp(state.sampling_rate, kLeastSamplingRate, kGreatestSamplingRate);
  // Needs 64 bits: 100000 hours is 360000000000 ms, far beyond a 32-bit number. A rate of 5 in
  // minutes gives 300000.
  options.rate_ms = rate * rate_unit_factor(state.rate_unit);
  // The cast checks nothing, so the state must hold one of the numbers in kMethods.
  options.method = static_cast<ResampleMethod>(state.method);
  if (state.sync_time_axes) {
    // Every value other than 1 falls back to the first sample in the file.
    options.axis = state.time_align == 1 ? TimeAxisStart::Zero : TimeAxisStart::FirstSampleInFile;
    options.before_first = state.before_first;
    options.after_last = state.after_last;
  } else {
    // The tab's time choices are ignored here but not cleared, so ticking the box again brings
    // them back.
    options.axis = TimeAxisStart::OwnFirstSample;
    options.before_first = 0;
    options.after_last = 0;
  }
  return options;
}

void resampling_tab(ExportWindowState& state, gui::DrawArea& area, const ImRect& page) {
  const auto [w, h] = common::stored_form_size(kForm);
  designer::FormView view = designer::form(kForm, page, {w, h});
  // Puts the stored tab page on the rectangle given by the caller. It has to happen before the
  // first control is placed, because positions are looked up through the view.
  view.rect_overrides.insert_or_assign(std::string(kPage), page);

  // A child over the same rectangle, so disabling it leaves the caller's own area enabled.
  gui::DrawArea group = area.child(area.rect(), area.make_id("export-resampling"));
  if (!state.resample) group.disable();
  const gui::AreaInputScope group_input(group);
  designer::label(view, group, "lblSamplingRate", designer::control_text_label(view, "lblSamplingRate"));
  wf::numeric_box_u32(view, group, "numSamplingRate", state.sampling_rate, kLeastSamplingRate,
                      kGreatestSamplingRate);
  choice_box(view, group, "cbResamplingRateUnits", state.rate_unit, kUnits);
  designer::label(view, group, "lblResamplingMethod", designer::control_text_label(view, "lblResamplingMethod"));
  choice_box(view, group, "cbResampleMethod", state.method, kMethods);
  designer::check_box(view, group, "cbSyncTimeAxes", state.sync_time_axes);

  // Nested in the resampling group and made after the check box has run, so the test below sees
  // the tick as this frame left it.
  gui::DrawArea time_group = group.child(group.rect(), group.make_id("time-group"));
  if (!state.sync_time_axes) time_group.disable();
  const gui::AreaInputScope time_input(time_group);
  designer::label(view, time_group, "lblStartResamplingFrom",
                  designer::control_text_label(view, "lblStartResamplingFrom"));
  choice_box(view, time_group, "cbTimeAlign", state.time_align, kAlignments);
  designer::label(view, time_group, "lblResampleBeforeBegin",
                  designer::control_text_label(view, "lblResampleBeforeBegin"));
  choice_box(view, time_group, "cbResampleBeforeBegin", state.before_first, kBefore);
  designer::label(view, time_group, "lblResampleAfterEnd", designer::control_text_label(view, "lblResampleAfterEnd"));
  choice_box(view, time_group, "cbResampleAfterEnd", state.after_last, kAfter);
}

}  // namespace haldora::export_options

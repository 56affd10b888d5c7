/*
 * Turns a bus's stored CAN bit timing into an editable state, draws the window that edits it and
 * writes the choice back. open_state() builds one phase for classic CAN or two for CAN FD,
 * arbitration before data, and apply_to_bus() relies on that order. A phase holds a search with
 * the rates it found, the candidates shown for the selected rate and the two selected indices;
 * select_rate() resets these together. show_window() draws the phases first, then hands typed
 * rates and picked rows to take_rate_text() and choose_rate_row(). The bus settings change only in
 * apply_to_bus(), once all phases have a valid selection.
 */
#include "bus_editor/bit_timing/bit_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bus_editor/widgets/form_parts.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/bus_widgets.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/front.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::bus_editor::bit_timing {

namespace wf = editors::winforms;
using haldora_model::netsort::can_bit_timings;
using haldora_model::netsort::pick_bit_timing;

// Both ends are inclusive for take_rate_text(). Without CAN FD the phase makes no difference.
// 250000 is accepted on a classic bus but refused as the arbitration rate of a CAN FD bus, whose
// range starts at 500000.
RateLimits rate_limits(bool can_fd, bool data_phase) {
  if (!can_fd) return {8000, 1000000};
  if (data_phase) return {100000, 8000000};
  return {500000, 1000000};
}

std::string rate_limit_text(const RateLimits& limits) {
  return i18n::trf("Bit rate: {} to {} bit/s", limits.lowest, limits.highest);
}

// Takes blanks at either end, one leading plus and then digits alone: " +500 " gives 500, while
// "", "+", "-5" and "5 0" give nothing. Zero parses; the range is the caller's check.
std::optional<std::uint64_t> parse_rate(std::string_view text) {
  // Spelled out, the test does not depend on the locale and may be given negative char values,
  // which std::isspace may not.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since unsigned arithmetic would wrap silently. The largest
    // value is 18446744073709551615: after 1844674407370955161 a 5 still fits, a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The values go in by position: rate, sampling point, TSeg1, TSeg2, SJW, prescaler. data_timing()
// and timing_of() use the same order, so a change to StoredTiming's members touches all three.
StoredTiming arbitration_timing(const BusSettings& bus) {
  return {bus.can_timing_rate, bus.can_sample_point, bus.can_tseg1, bus.can_tseg2, bus.can_sjw, bus.can_prescaler};
}

StoredTiming data_timing(const BusSettings& bus) {
  return {bus.fd_timing_rate, bus.fd_sample_point, bus.fd_tseg1, bus.fd_tseg2, bus.fd_sjw, bus.fd_prescaler};
}

namespace {

// The inputs must be set before can_bit_timings() runs. Callers then read `rates` and `picked`
// from the returned search; take_rate_text() later reuses it with just another bit rate, so the
// clock and the scaling flag chosen here stay with the phase.
BitTimingSearch run_search(std::uint64_t rate, bool can_fd) {
  BitTimingSearch search;
  search.clock = kControllerClock;
  search.bit_rate = rate;
  search.scale_to_prescaler_one = can_fd;
  can_bit_timings(search);
  return search;
}

// A stored sampling point of 0.0 is taken from the candidate that matches
// the stored segments; a stored TSeg1 of 0 takes the first candidate's
// timing.
void fall_back(StoredTiming& stored, const std::vector<BitTimingCandidate>& picked) {
  // With no candidates the stored values stay as they are, and front() below is not reached on an
  // empty list.
  if (picked.empty()) return;
  if (stored.sample_point == 0.0f) {
    // Searched from the back, so the last of several candidates with the same two segments gives
    // the sampling point.
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
      if (it->tseg1_reg == stored.tseg1 && it->tseg2_reg == static_cast<std::int16_t>(stored.tseg2)) {
        stored.sample_point = it->sample_point;
        break;
      }
    }
  }
  // Runs after the sampling point was looked up with the stored segments. The sampling point
  // itself is not copied here: if it is still 0.0, select_rate() starts at the first candidate
  // unless one has exactly that value.
  if (stored.tseg1 == 0) {
    const BitTimingCandidate& first = picked.front();
    stored.tseg1 = first.tseg1_reg;
    stored.tseg2 = static_cast<std::uint8_t>(first.tseg2_reg & 0xFF);
    stored.prescaler = first.prescaler_reg;
    stored.sjw = first.sjw_reg;
  }
}

// Leaves bit_rate and fd_bit_rate alone; apply_to_bus() sets those beside the timing.
void write_timing(BusSettings& bus, const StoredTiming& t, bool data) {
  if (data) {
    bus.fd_timing_rate = t.rate;
    bus.fd_sample_point = t.sample_point;
    bus.fd_tseg1 = t.tseg1;
    bus.fd_tseg2 = t.tseg2;
    bus.fd_sjw = t.sjw;
    bus.fd_prescaler = t.prescaler;
  } else {
    bus.can_timing_rate = t.rate;
    bus.can_sample_point = t.sample_point;
    bus.can_tseg1 = t.tseg1;
    bus.can_tseg2 = t.tseg2;
    bus.can_sjw = t.sjw;
    bus.can_prescaler = t.prescaler;
  }
}

// The rate is the actual rate of the selected row, which can differ from the rate typed.
StoredTiming timing_of(const SelectedTiming& s) {
  return {s.rate,
          s.candidate.sample_point,
          s.candidate.tseg1_reg,
          static_cast<std::uint8_t>(s.candidate.tseg2_reg & 0xFF),
          s.candidate.sjw_reg,
          s.candidate.prescaler_reg};
}

// Clamps instead of letting the cast wrap: 4294967296 becomes 4294967295, where a plain cast would
// give 0.
std::uint32_t bus_rate(std::uint64_t rate) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Reads the bus without changing it. The data timing is read for a classic bus too, although no
// phase shows it, because apply_to_bus() writes it back.
BitTimingState open_state(const BusSettings& bus) {
  BitTimingState state;
  state.can_fd = bus.can_fd != 0;
  state.use_bit_timing = bus.bit_timing_mode != 0;
  state.arbitration = arbitration_timing(bus);
  state.data = data_timing(bus);
  // This search uses the bus's own rate, because the stored segments are compared with its
  // candidates. For CAN FD it is replaced below by the one that is shown.
  BitTimingSearch arbitration = run_search(bus.bit_rate, state.can_fd);
  fall_back(state.arbitration, arbitration.picked);
  if (state.can_fd) {
    // The shown arbitration phase starts no lower than the CAN FD floor, even when the bus holds a
    // lower rate. The stored timing has been completed by now, so the raised rate does not affect
    // it.
    arbitration = run_search(std::max<std::uint64_t>(bus.bit_rate, kFdArbitrationFloor), true);
    BitTimingSearch data = run_search(bus.fd_bit_rate, true);
    fall_back(state.data, data.picked);
    // Arbitration goes in first: apply_to_bus() writes entry 0 to the CAN fields and entry 1 to
    // the CAN FD fields.
    state.phases.push_back(
        new_phase(std::move(arbitration), false, state.arbitration.rate, state.arbitration.sample_point));
    state.phases.push_back(new_phase(std::move(data), true, state.data.rate, state.data.sample_point));
  } else {
    state.phases.push_back(
        new_phase(std::move(arbitration), false, state.arbitration.rate, state.arbitration.sample_point));
  }
  return state;
}

// Preselects the row whose actual rate equals the stored `rate`, or row 0 if none does. With no
// rows at all, index 0 is out of range and select_rate() leaves the phase without candidates.
BitTimingPhase new_phase(BitTimingSearch search, bool data_phase, std::uint64_t rate, float sample_point) {
  BitTimingPhase phase;
  phase.rate_text = std::to_string(search.bit_rate);
  phase.data_phase = data_phase;
  std::size_t index = 0;
  for (std::size_t i = 0; i < search.rates.size(); ++i) {
    if (search.rates[i].actual_rate == rate) {
      index = i;
      break;
    }
  }
  // Moved only after the text and the row index were read from `search`, and before select_rate(),
  // which works on phase.search.
  phase.search = std::move(search);
  select_rate(phase, index, sample_point);
  return phase;
}

// Sets the row, its candidates and the chosen candidate together, so that the indices fit the
// lists. An index past the last row is allowed: it empties `shown`, and selected_timings() then
// reports no selection.
void select_rate(BitTimingPhase& phase, std::size_t index, float sample_point) {
  phase.rate_index = index;
  phase.candidate_index = 0;
  if (index >= phase.search.rates.size()) {
    phase.shown.clear();
    return;
  }
  pick_bit_timing(phase.search, phase.search.rates[index].actual_rate);
  // A copy, so an SJW picked in the window changes `shown` and not the search's own list.
  // Selecting a row again refills it and drops such an edit.
  phase.shown = phase.search.picked;
  for (std::size_t i = 0; i < phase.shown.size(); ++i) {
    // Compared without tolerance: a stored sampling point that differs at all from the candidates'
    // values leaves the first candidate selected.
    if (phase.shown[i].sample_point == sample_point) {
      phase.candidate_index = i;
      break;
    }
  }
}

// All or nothing: one phase without a valid choice makes the whole result empty. No phases at all
// give an empty list rather than nullopt, which is why apply_to_bus() checks for both.
std::optional<std::vector<SelectedTiming>> selected_timings(std::span<const BitTimingPhase> phases) {
  std::vector<SelectedTiming> out;
  for (const BitTimingPhase& phase : phases) {
    // The error has to be checked by itself: after a refused rate the phase keeps its previous
    // rows and candidates, so the indices alone would still pass and the old timing would be
    // taken.
    if (phase.error || phase.rate_index >= phase.search.rates.size() || phase.candidate_index >= phase.shown.size()) {
      return std::nullopt;
    }
    out.push_back({phase.shown[phase.candidate_index], phase.search.rates[phase.rate_index].actual_rate});
  }
  return out;
}

// Returns the message to show when there is no complete choice, with the bus untouched, and
// nullopt once the bus was written.
std::optional<std::string> apply_to_bus(const BitTimingState& state, BusSettings& bus) {
  const auto chosen = selected_timings(state.phases);
  if (!chosen || chosen->empty()) return std::string(i18n::tr("Choose a bit rate that has a valid bit timing"));
  write_timing(bus, timing_of((*chosen)[0]), false);
  bus.bit_rate = bus_rate((*chosen)[0].rate);
  if (chosen->size() > 1) {
    write_timing(bus, timing_of((*chosen)[1]), true);
    bus.fd_bit_rate = bus_rate((*chosen)[1].rate);
  } else {
    // Classic CAN has one phase: the data timing goes back as open_state() read it, and
    // fd_bit_rate is not touched.
    write_timing(bus, state.data, true);
  }
  // open_state() reads a value other than 0 as use_bit_timing.
  bus.bit_timing_mode = 1;
  return std::nullopt;
}

// Formats the absolute value, groups the whole part by thousands and puts the sign back last:
// -1234567.891 gives "-1,234,567.89". A value that rounds to zero gets no minus, so -0.001 gives
// "0.00".
std::string format_two_decimals(double value) {
  const std::string digits = fmt::format("{:.2f}", std::fabs(value));
  const std::size_t point = digits.find('.');
  const std::size_t whole = point == std::string::npos ? digits.size() : point;
  std::string out;
  for (std::size_t i = 0; i < whole; ++i) {
    // Counts the digits still to come. In "1234567" commas go before index 1 (six left) and index
    // 4 (three left); i > 0 keeps one from leading "123456".
    if (i > 0 && (whole - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out += digits.substr(whole);
  if (value < 0.0 && out != "0.00") out.insert(out.begin(), '-');
  return out;
}

// The data phase counts in Mbit/s, the others in kbit/s: 2000000 reads "2.00  Mbit/s" there and
// "2,000.00  kbit/s" elsewhere.
std::string rate_row_text(const BitRateRow& row, bool data_phase) {
  const double divisor = data_phase ? 1000000.0 : 1000.0;
  return i18n::trf("{}  {}    Err. {} %", format_two_decimals(static_cast<double>(row.actual_rate) / divisor),
                     data_phase ? "Mbit/s" : "kbit/s", format_two_decimals(row.abs_error_percent));
}

// Gives the whole caption if it fits `room`, otherwise the part up to and including its first
// colon: "CAN FD Speed  : 2 Mbit/s" becomes "CAN FD Speed  :". That part is not measured again,
// and a caption without a colon comes back whole. The result points into `caption`, which must
// outlive it.
std::string_view caption_before_control(std::string_view caption, float room,
                                        const std::function<float(std::string_view)>& width) {
  if (width(caption) <= room) return caption;
  std::size_t end = std::string_view::npos;
  for (const std::string_view colon : {std::string_view(":"), std::string_view("\xEF\xBC\x9A")}) {
    const std::size_t at = caption.find(colon);
    // Compares where the colons end, so the earlier of the two forms wins, and adding its size
    // keeps a colon of several bytes in one piece.
    if (at != std::string_view::npos && (end == std::string_view::npos || at + colon.size() < end))
      end = at + colon.size();
  }
  return end == std::string_view::npos ? caption : caption.substr(0, end);
}

// Item i stands for SJW i + 1, which draw_phase() relies on in both directions. The list reaches
// up to the current SJW even above the maximum, so the current value has a row: maximum 4 and
// current 6 give "1" to "6". It has at least one item.
std::vector<std::string> sjw_items(const BitTimingCandidate& candidate) {
  const int top = std::max<int>({candidate.max_sjw, candidate.sjw_reg, 1});
  std::vector<std::string> items;
  for (int i = 1; i <= top; ++i) items.push_back(std::to_string(i));
  return items;
}

namespace {

float stored_sample_point(const BitTimingState& state, std::size_t phase) {
  return state.phases[phase].data_phase ? state.data.sample_point : state.arbitration.sample_point;
}

}  // namespace

// A refused text sets the error and returns with the old search, rows and selection still in
// place, so the lists do not empty while a number is being typed. An accepted one searches again
// and clears the error.
void take_rate_text(BitTimingState& state, std::size_t index) {
  BitTimingPhase& phase = state.phases[index];
  const RateLimits limits = rate_limits(state.can_fd, phase.data_phase);
  const auto rate = parse_rate(phase.rate_text);
  if (!rate || *rate < limits.lowest || *rate > limits.highest) {
    phase.error = rate_limit_text(limits);
    return;
  }
  phase.search.bit_rate = *rate;
  can_bit_timings(phase.search);
  phase.error.reset();
  // Starts at row 0, because the old row index means nothing in the new list.
  select_rate(phase, 0, stored_sample_point(state, index));
}

// Goes back to the sampling point the state was opened with, not to where the track bar was last
// set.
void choose_rate_row(BitTimingState& state, std::size_t index, std::size_t row) {
  select_rate(state.phases[index], row, stored_sample_point(state, index));
}

// The right and bottom limits come first, so the left and top ones win when the window does not
// fit. On a screen starting at 0 and narrower than the window, x turns negative and then becomes
// 10, which keeps the top-left corner visible.
ImVec2 window_position(ImVec2 at, const ImRect& screen) {
  constexpr float kMargin = 10.0f;
  ImVec2 out = at;
  out.x = std::min(out.x, screen.Max.x - kMargin - kWindowWidth);
  out.y = std::min(out.y, screen.Max.y - kMargin - kWindowHeight);
  out.x = std::max(out.x, screen.Min.x + kMargin);
  out.y = std::max(out.y, screen.Min.y + kMargin);
  return out;
}

namespace {

// Rows of a group from its top; the second group sits 184 points lower.
constexpr float kGroupStep = 184.0f;
constexpr float kRateTextY = 8.0f;
constexpr float kHeadingY = 44.0f;
constexpr float kRateRowY = 62.0f;
constexpr float kSamplingY = 90.0f;
constexpr float kTrackY = 106.0f;
// The last row of a group. Its 21 point drop-down ends at 177, before the next group at 184; in
// the second group it ends at 361, above the buttons at 376.
constexpr float kSegmentsY = 156.0f;
// Between the sampling point's text and the error at the line's end.
constexpr float kBrpX = 140.0f;

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// The group number keeps the same control of the two groups apart: "bt-rate-0" and "bt-rate-1".
std::string widget_id(std::string_view stem, std::size_t group) { return fmt::format("{}{}", stem, group); }

// The edits that replace a phase's lists, reported by draw_phase() and carried out by
// show_window() after drawing. Track bar and SJW changes are not among them: they go straight into
// the phase.
struct GroupEdits {
  bool text_changed = false;
  std::optional<std::size_t> row;
};

GroupEdits draw_phase(gui::DrawArea& area, ImVec2 origin, BitTimingState& state, std::size_t group) {
  BitTimingPhase& phase = state.phases[group];
  GroupEdits edits;
  const float rate_x = group == 0 ? 82.0f : 88.0f;
  const float err_x = group == 0 ? 182.0f : 188.0f;
  widgets::form_label(area, origin, 11.0f, kRateTextY + 3.0f, i18n::tr(group == 0 ? "Current CAN Speed" : "Current CAN FD Speed"));
  wf::TextBoxStyle style;
  style.text = &phase.rate_text;
  style.filter = common::is_digit_char;
  edits.text_changed = wf::text_box(area, style, widgets::rect_at(origin, 127.0f, kRateTextY, 67.0f, 20.0f)).changed;
  widgets::form_label(area, origin, 198.0f, kRateTextY + 3.0f, "bit/s");
  if (phase.error) widgets::paint_message(area, origin.x + 11.0f, origin.y + kRateTextY + 22.0f, origin.x + 8.0f,
                                          origin.x + kWindowWidth - 8.0f, *phase.error);
  const char* heading = i18n::tr(phase.data_phase ? "Data Phase Parameters"
                                 : state.can_fd   ? "Arbitration Phase Parameters"
                                                  : "Bus Parameters");
  wf::caption_label(area, origin.x + 8.0f, origin.y + kHeadingY, 0.0f, heading);

  if (phase.data_phase) {
    // The line would run under the rate drop-down: it keeps to the room
    // before it, and its hover shows it whole.
    const std::string line = i18n::trf("CAN FD Speed  : {} Mbit/s", phase.search.bit_rate / 1000000);
    const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    const auto width = [&](std::string_view text) {
      return wf::layout_text(area.context(), text, font, wf::rgb(0x000000), false, 0.0f).size.x;
    };
    // The data phase is the second group, so the room is 88 - 8 - 2 = 78 points.
    const std::string_view shown = caption_before_control(line, rate_x - 8.0f - 2.0f, width);
    widgets::form_label(area, origin, 8.0f, kRateRowY + 3.0f, shown);
    if (shown.size() != line.size()) {
      const ImRect label = widgets::rect_at(origin, 8.0f, kRateRowY, rate_x - 8.0f, 21.0f);
      wf::hover_tooltip(gui::interact(area, label, wf::rect_id(area, "bt-rate-line", label), gui::Sense::Hover), line);
    }
  } else {
    widgets::form_label(area, origin, 8.0f, kRateRowY + 3.0f, i18n::tr("CAN Speed"));
  }
  std::vector<std::string> rows;
  rows.reserve(phase.search.rates.size());
  for (const BitRateRow& row : phase.search.rates) rows.push_back(rate_row_text(row, phase.data_phase));
  const bool row_selected = phase.rate_index < rows.size();
  const auto picked = wf::bus_speed_combo(area, widgets::rect_at(origin, rate_x, kRateRowY, 150.0f, 21.0f),
                                          widget_id("bt-rate-", group),
                                          row_selected ? std::optional<std::size_t>(phase.rate_index) : std::nullopt,
                                          rows, 150.0f);
  // Picking the row already selected is no edit. Passing it on would run select_rate() and reset
  // the track bar and the SJW.
  if (picked && (!row_selected || *picked != phase.rate_index)) edits.row = picked;
  const std::string err = row_selected
                              ? i18n::trf("Err. : {} %", format_two_decimals(phase.search.rates[phase.rate_index].abs_error_percent))
                              : std::string(i18n::tr(phase.data_phase ? "Err.  :" : "error  :"));
  // The rate drop-down spans the error's place on its own row, so the error
  // sits at the right end of the sampling-point line, the BRP before it;
  // measured, so that a wider caption (the Chinese one) moves left instead of
  // running past the window's edge.
  const gui::FontId err_font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float err_width = wf::layout_text(area.context(), err, err_font, wf::rgb(0x000000), false, 0.0f).size.x;
  widgets::form_label(area, origin, std::min(err_x, kWindowWidth - 10.0f - err_width), kSamplingY, err);

  if (!phase.shown.empty()) {
    // The list is not empty here, so size() - 1 cannot wrap; the clamp keeps the index valid for
    // the reference below.
    phase.candidate_index = std::min(phase.candidate_index, phase.shown.size() - 1);
    BitTimingCandidate& chosen = phase.shown[phase.candidate_index];
    const std::string sp = format_two_decimals(chosen.sample_point);
    widgets::form_label(area, origin, 8.0f, kSamplingY,
                        chinese() ? fmt::format("采样点：{} %", sp) : fmt::format("Sampling point   : {} %", sp));
    widgets::form_label(area, origin, kBrpX, kSamplingY, fmt::format("BRP: {}", chosen.prescaler_reg));
    std::uint64_t position = phase.candidate_index;
    wf::bus_track_bar(area, widgets::rect_at(origin, 8.0f, kTrackY, 234.0f, 45.0f), widget_id("bt-sp-", group),
                      position, phase.shown.size() - 1);
    if (position < phase.shown.size()) phase.candidate_index = static_cast<std::size_t>(position);
    // Fetched again after the track bar, which may have moved to another candidate, so that the
    // segments and the SJW edit belong to the new one.
    BitTimingCandidate& now = phase.shown[phase.candidate_index];
    widgets::form_label(area, origin, 8.0f, kSegmentsY + 3.0f, fmt::format("TSeg1 : {} tq", now.tseg1_reg));
    widgets::form_label(area, origin, 88.0f, kSegmentsY + 3.0f, fmt::format("TSeg2 : {} tq", now.tseg2_reg));
    widgets::form_label(area, origin, 164.0f, kSegmentsY + 3.0f, "SJW");
    const std::vector<std::string> items = sjw_items(now);
    // The inverse of the + 1 below: SJW 3 is item 2. An SJW of 0 shows the first item instead of
    // wrapping.
    const std::size_t current = now.sjw_reg >= 1 ? now.sjw_reg - 1u : 0u;
    const auto sjw = wf::bus_speed_combo(area, widgets::rect_at(origin, 198.0f, kSegmentsY, 45.0f, 21.0f),
                                         widget_id("bt-sjw-", group), current, items, 45.0f);
    if (sjw) now.sjw_reg = static_cast<std::uint8_t>(*sjw + 1);
  } else {
    widgets::form_label(area, origin, 8.0f, kSamplingY, i18n::tr("Sampling point"));
    widgets::paint_message(area, origin.x + 8.0f, origin.y + kTrackY + 12.0f, origin.x + 8.0f,
                           origin.x + kWindowWidth - 8.0f, i18n::tr("No valid bit timing for this bit rate"));
    widgets::form_label(area, origin, 8.0f, kSegmentsY + 3.0f, "TSeg1");
    widgets::form_label(area, origin, 88.0f, kSegmentsY + 3.0f, "TSeg2");
    widgets::form_label(area, origin, 164.0f, kSegmentsY + 3.0f, "SJW");
    gui::DrawArea off = area;
    off.disable();
    (void)wf::bus_speed_combo(off, widgets::rect_at(origin, 198.0f, kSegmentsY, 45.0f, 21.0f),
                              widget_id("bt-sjw-", group), std::nullopt, {}, 45.0f);
  }
  return edits;
}

}  // namespace

// Stands in for the second draw_phase() on a classic bus, at the same offsets, so the window keeps
// its size and layout. The controls work on local dummies and their ids end in "-off", apart from
// those of a live group.
void show_disabled_phase(gui::DrawArea& area, ImVec2 origin) {
  gui::DrawArea off = area;
  off.disable();
  widgets::form_label(off, origin, 11.0f, kRateTextY + 3.0f, i18n::tr("Current CAN FD Speed"));
  std::string empty;
  wf::TextBoxStyle style;
  style.text = &empty;
  style.read_only = true;
  (void)wf::text_box(off, style, widgets::rect_at(origin, 127.0f, kRateTextY, 67.0f, 20.0f));
  widgets::form_label(off, origin, 198.0f, kRateTextY + 3.0f, "bit/s");
  wf::caption_label(off, origin.x + 8.0f, origin.y + kHeadingY, 0.0f, i18n::tr("Data Phase Parameters"));
  widgets::form_label(off, origin, 8.0f, kRateRowY + 3.0f, i18n::tr("CAN Speed"));
  (void)wf::bus_speed_combo(off, widgets::rect_at(origin, 88.0f, kRateRowY, 150.0f, 21.0f), "bt-rate-off",
                            std::nullopt, {}, 150.0f);
  widgets::form_label(off, origin, 188.0f, kRateRowY + 24.0f, i18n::tr("Err.  :"));
  widgets::form_label(off, origin, 8.0f, kSamplingY, i18n::tr("Sampling point"));
  std::uint64_t none = 0;
  wf::bus_track_bar(off, widgets::rect_at(origin, 8.0f, kTrackY, 234.0f, 45.0f), "bt-sp-off", none, 0);
  widgets::form_label(off, origin, 8.0f, kSegmentsY + 3.0f, "TSeg1");
  widgets::form_label(off, origin, 88.0f, kSegmentsY + 3.0f, "TSeg2");
  widgets::form_label(off, origin, 164.0f, kSegmentsY + 3.0f, "SJW");
  (void)wf::bus_speed_combo(off, widgets::rect_at(origin, 198.0f, kSegmentsY, 45.0f, 21.0f), "bt-sjw-off",
                            std::nullopt, {}, 45.0f);
}

// Draws one frame and reports what happened: outcome 1 for Ok, 0 for Cancel, and whether a press
// fell outside. It edits `state` but does not write the bus.
WindowOutcome show_window(gui::DrawArea& area, ImVec2 at, BitTimingState& state) {
  WindowOutcome result;
  const ImRect screen(ImGui::GetMainViewport()->Pos,
                      {ImGui::GetMainViewport()->Pos.x + ImGui::GetMainViewport()->Size.x,
                       ImGui::GetMainViewport()->Pos.y + ImGui::GetMainViewport()->Size.y});
  const ImVec2 position = window_position(at, screen);
  const ImRect frame(position, {position.x + kWindowWidth, position.y + kWindowHeight});
  // Set on every frame, so the window follows `at` and stays within the screen's margin.
  ImGui::SetNextWindowPos(position, ImGuiCond_Always);
  ImGui::SetNextWindowSize({kWindowWidth, kWindowHeight}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, wf::rgb(0xF5F5F5));
  ImGui::PushStyleColor(ImGuiCol_Border, wf::rgb(0xA0A0A0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse;
  bool popup_open = false;
  if (ImGui::Begin("##bit-timing", nullptr, kFlags)) {
    gui::raise_below_popups(ImGui::GetCurrentWindow());
    gui::DrawArea window = gui::DrawArea::current(area.context());
    // The new window has a draw area of its own, so a disabled caller's area has to be carried
    // over.
    if (!area.enabled()) window.disable();
    const wf::FormStyle form(area.context());
    wf::apply_form_style(window);
    const ImVec2 origin = position;
    std::vector<GroupEdits> edits;
    edits.push_back(draw_phase(window, origin, state, 0));
    const ImVec2 second{origin.x, origin.y + kGroupStep};
    if (state.phases.size() > 1) {
      edits.push_back(draw_phase(window, second, state, 1));
    } else {
      show_disabled_phase(window, second);
    }
    // A copy, because Cancel is drawn through `window` and must stay usable while Ok is disabled.
    gui::DrawArea ok_area = window;
    const bool ok_enabled = selected_timings(state.phases).has_value();
    if (!ok_enabled) ok_area.disable();
    if (wf::dialog_button(window, i18n::tr("Cancel"), {origin.x + 84.0f, origin.y + 376.0f})) result.outcome = 0;
    if (wf::dialog_button(ok_area, i18n::tr("Ok"), {origin.x + 169.0f, origin.y + 376.0f}, true) && ok_enabled) {
      result.outcome = 1;
    }
    // Done after drawing because both calls replace phase.shown, into which draw_phase() holds
    // references. Typed rates go before picked rows; a row that does not exist in a new list is
    // caught by select_rate().
    for (std::size_t i = 0; i < edits.size(); ++i) {
      if (edits[i].text_changed) take_rate_text(state, i);
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
      if (edits[i].row) choose_rate_row(state, i, *edits[i].row);
    }
    // An open drop-down list can reach beyond the frame. A click in it, or one that closes it,
    // must not count as a press outside the window.
    popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({kWindowWidth, kWindowHeight});
  }
  // ImGui wants End() even when Begin() returned false. The pops match the two colours and three
  // style variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (!popup_open) {
    const ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
      if (io.MouseClicked[b] && !frame.Contains(io.MousePos)) result.pressed_outside = true;
    }
  }
  return result;
}

}  // namespace haldora::bus_editor::bit_timing

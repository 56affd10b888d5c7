/*
 * Turns each trace entry into one lower-cased, NUL-separated text and keeps the indices of the
 * entries whose text contains the pattern. set_trace_filter stores the pattern, rewinds to entry 0
 * and runs the first step. While filter_trace_rows_step returns true, the pattern stays pending
 * and resume holds the entry where the next call goes on. A matches list without a value means no
 * filter; an empty list means that nothing has matched so far. The drawing half edits the same
 * tab.filter state and counts its matches.
 */
#include "zvd_view/filter.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include <imgui.h>

#include <fmt/format.h>

#include "export_options/colours.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "live/texts.hpp"
#include "zvd_view/trace.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::zvd_view {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Like the other put_ helpers, this writes without a bounds check and returns the position after
// its last character, so calls chain and the caller must provide the room.
char* put_text(char* out, std::string_view text) {
  for (const char c : text) *out++ = c;
  return out;
}

char* put_decimal(char* out, unsigned value) {
  // Ten digits hold the largest 32-bit value, 4294967295.
  char digits[10];
  int n = 0;
  // The body runs once even for 0, which gives "0". Digits come out lowest first: 205 is stored as
  // 5, 0, 2 and then copied backwards.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// "0x" and the value in at least `width` lower-case hexadecimal digits.
char* put_hex_ident(char* out, std::uint32_t value, int width) {
  // Starts at 1 so that zero still has a digit, and stops at 8 because shifting a 32-bit value by
  // 32 is undefined. For 0x1a3 the shifts by 4 and 8 leave something and the shift by 12 leaves 0,
  // so digits is 3.
  int digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  *out++ = '0';
  *out++ = 'x';
  // The width only pads, it never cuts: 0x5 at width 3 becomes "0x005", while 0x12345 keeps its
  // five digits.
  for (int i = std::max(digits, width) - 1; i >= 0; --i) *out++ = kLowerHex[(value >> (4 * i)) & 0xF];
  return out;
}

char* put_hex_bytes(char* out, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Spaces stand between bytes only, so 0A FF becomes "0a ff" and no bytes write nothing.
    if (i != 0) *out++ = ' ';
    *out++ = kLowerHex[bytes[i] >> 4];
    *out++ = kLowerHex[bytes[i] & 0xF];
  }
  return out;
}

// The Flags cell of a CAN frame: X, R, FB or F and the direction in fixed
// places, the spaces at the start dropped (the direction always ends it).
char* put_can_flags(char* out, const TraceEntry& e) {
  char flags[7];
  flags[0] = (e.flags & kCanExtended) != 0 ? 'x' : ' ';
  flags[1] = (e.flags & kCanRemote) != 0 ? 'r' : ' ';
  const bool fd = (e.flags & kCanFd) != 0;
  flags[2] = fd ? 'f' : ' ';
  flags[3] = fd && (e.flags & kCanBitRateSwitch) != 0 ? 'b' : ' ';
  flags[4] = ' ';
  flags[5] = (e.flags & kTraceTx) != 0 ? 't' : 'r';
  flags[6] = 'x';
  // Needs no bound, since flags[5] is never a space. A received FD frame with bit rate switch
  // gives "fb rx"; a sent extended frame gives "x    tx", its inner spaces kept.
  int first = 0;
  while (flags[first] == ' ') ++first;
  return put_text(out, std::string_view(flags + first, flags + 7));
}

// Any row the fast path does not write: the grid's own cells, lower-cased.
std::string_view formatted_cells(const Trace& trace, std::size_t index, std::string& out) {
  out.clear();
  const live::TraceCells cells = live::format_trace_row(trace, index);
  // The time cell is left out, so the filter does not search times. The order must stay that of
  // the fast path in searchable_text.
  for (const std::string* cell : {&cells.bus, &cells.ident, &cells.flags, &cells.dlc, &cells.data}) {
    out += fenwyr_core::unicode::to_lower(*cell);
    out += '\0';
  }
  return out;
}

}  // namespace

// The returned view points into scratch and holds only until the next call with the same scratch.
std::string_view searchable_text(const Trace& trace, std::size_t index, SearchScratch& scratch) {
  const TraceEntry& e = trace[index];
  // The fast path writes just tx or rx as the flags of a LIN frame, so one with an error bit takes
  // its cells from the grid's formatter instead.
  const bool lin_error =
      e.kind == TraceKind::LinFrame && (e.flags & (kLinNoResponse | kLinChecksumError | kLinTransmitError)) != 0;
  if ((e.kind != TraceKind::CanFrame && e.kind != TraceKind::LinFrame) || lin_error)
    return formatted_cells(trace, index, scratch.other);
  const bool can = e.kind == TraceKind::CanFrame;
  char* const start = scratch.frame.data();
  char* out = put_text(start, can ? "can " : "lin ");
  out = put_decimal(out, e.bus);
  *out++ = '\0';
  if (can) {
    // The width tells the two kinds of identifier apart: 0x7f is "0x07f" in a standard frame and
    // "0x0000007f" in an extended one.
    out = put_hex_ident(out, e.identifier, (e.flags & kCanExtended) != 0 ? 8 : 3);
  } else {
    out = put_hex_ident(out, e.identifier & 0xFF, 2);
  }
  *out++ = '\0';
  out = can ? put_can_flags(out, e) : put_text(out, (e.flags & kTraceTx) != 0 ? "tx" : "rx");
  *out++ = '\0';
  out = put_decimal(out, e.length);
  *out++ = '\0';
  out = put_hex_bytes(out, trace.data(e));
  *out++ = '\0';
  // A standard frame received on bus 1 with identifier 0x123 and the two bytes 01 FF reads "can
  // 1", "0x123", "rx", "2", "01 ff", with a NUL after each.
  return {start, static_cast<std::size_t>(out - start)};
}

bool filter_trace_rows_step(ZvdLogTab& tab) {
  TraceFilter& filter = tab.filter;
  // Taking the pattern out marks the filter as finished; it is put back below only if entries
  // remain.
  std::optional<std::string> pattern = std::exchange(filter.pending, std::nullopt);
  if (!pattern) return false;
  if (!filter.matches) filter.matches.emplace();
  const std::size_t total = tab.trace.size();
  // With 450,000 entries the steps end at 200,000, 400,000 and 450,000.
  const std::size_t end = std::min(total, filter.resume + kFilterStepRows);
  SearchScratch scratch;
  for (std::size_t i = filter.resume; i < end; ++i) {
    // Entries are tested in trace order, so the list stays ascending across steps.
    if (searchable_text(tab.trace, i, scratch).find(*pattern) != std::string_view::npos)
      filter.matches->push_back(static_cast<std::uint32_t>(i));
  }
  if (end < total) {
    filter.pending = std::move(pattern);
    filter.resume = end;
    return true;
  }
  return false;
}

}  // namespace haldora::zvd_view

namespace haldora::live {

void set_trace_filter(zvd_view::ZvdLogTab& tab) {
  std::string pattern = filter_pattern(tab.filter.text);
  if (pattern.empty()) {
    // Both are reset together: with a pattern left pending, the next step would create the list
    // again and go on filtering.
    tab.filter.matches.reset();
    tab.filter.pending.reset();
    return;
  }
  tab.filter.matches.emplace();
  tab.filter.pending = std::move(pattern);
  tab.filter.resume = 0;
  // The first step runs at once, so a trace of up to 200,000 entries is fully filtered on return.
  zvd_view::filter_trace_rows_step(tab);
}

}  // namespace haldora::live

namespace haldora::zvd_view {

namespace {

namespace wf = editors::winforms;

constexpr ImU32 kFilterLabel = wf::rgb(0x191970);

// The false argument ignores key repeat, so a held key counts once.
bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A one-line label at the area's cursor; the cursor moves below it.
void line(gui::DrawArea& area, std::string_view text, ImU32 colour, bool wrap) {
  const ImVec2 at = area.cursor();
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float width = std::max(40.0f, area.rect().Max.x - at.x);
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, colour, wrap, width);
  wf::paint_text(area.painter(), at, laid);
  area.set_cursor({at.x, at.y + laid.size.y});
}

void space(gui::DrawArea& area, float height) {
  area.set_cursor({area.cursor().x, area.cursor().y + height});
}

}  // namespace

std::string filter_count_text(std::size_t shown, std::size_t total) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("显示 {} / {} 行", shown, total);
  return fmt::format("{} of {} rows", shown, total);
}

std::string truncation_note() {
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return fmt::format("报文视图仅显示前 {} 行；导出包含全部数据。", kTraceLimit);
  return fmt::format("Trace truncated to the first {} rows; exports include everything.", kTraceLimit);
}

void show_filter_box(gui::DrawArea& area, ZvdLogTab& tab) {
  space(area, 4.0f);
  line(area, i18n::tr("Filter"), kFilterLabel, false);
  space(area, 4.0f);
  const ImVec2 at = area.cursor();
  const gui::Response edit = wf::hint_text_edit(area, tab.filter.text, 200.0f, i18n::tr("bus, ident, data…"));
  area.set_cursor({at.x, edit.rect.Max.y});
  // Enter applies the text in the frame where the box loses focus; leaving the box another way
  // does not. Below one step's worth of entries each edit is applied directly, as a single step
  // covers the whole trace.
  if (edit.lost_focus && enter_pressed()) {
    live::set_trace_filter(tab);
  } else if (edit.changed && tab.trace.size() < kFilterStepRows) {
    live::set_trace_filter(tab);
  }
  space(area, 8.0f);
  // Counted after the filter was applied, so the line already shows this frame's result.
  const std::size_t total = tab.trace.size();
  const std::size_t shown = tab.filter.matches ? tab.filter.matches->size() : total;
  line(area, filter_count_text(shown, total), wf::rgb(0x6D6D6D), false);
  if (tab.trace_truncated) {
    space(area, 8.0f);
    line(area, truncation_note(), export_options::kWarningColour, true);
  }
}

void show_typed_area(gui::DrawArea& area, ZvdLogTab& tab) {
  gui::DrawArea typed = area.child(ImRect(area.cursor(), area.rect().Max), area.make_id("typed_area"));
  typed.set_cursor(typed.rect().Min);
  show_filter_box(typed, tab);
  // The parent keeps its x and moves down to where the child ended, so that what follows does not
  // overlap the box.
  area.set_cursor({area.cursor().x, typed.cursor().y});
}

}  // namespace haldora::zvd_view

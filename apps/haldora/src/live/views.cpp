/*
 * Draws one frame of the live pane's content and prepares the rows behind it. Control enters at
 * show_live_views, which picks a list, the charts or the map; each list function settles a row
 * count, applies the filter where it has one, and hands grid_in a callback that turns a row index
 * into cells. shown_counts and filter_trace_step keep their state in caches inside the view, so
 * they need it mutable. Trace rows are remembered by serial number, the position plus the entries
 * dropped so far, because positions shift whenever old entries fall out. While paused, the lists
 * take their rows or counts from view.paused.
 */
#include "live/views.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "haldora/common/names.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "haldora/scope/look/grid.hpp"
#include "live/chart.hpp"
#include "live/pane.hpp"
#include "map/draw.hpp"

namespace haldora::live {

namespace designer = editors::designer;
namespace wf = editors::winforms;
namespace grid = scope::look::grid;
using i18n::tr;

// --- row counts -------------------------------------------------------------------

ShownCounts shown_counts(LiveView& view) {
  const std::uint32_t rate = live_fps(view);
  const std::uint64_t ring = shown_trace(view).size();
  const std::uint64_t records = view.raw_records.size();
  ShownCountsCache& cache = view.shown_counts_cache;
  // At 60 or more, or without a run, the true counts are returned at once. Forgetting refreshed_at
  // makes the next throttled call take a new reading instead of trusting an old one.
  if (rate >= 60 || !view.run) {
    cache.refreshed_at.reset();
    return {ring, records};
  }
  const Clock::time_point now = view.now();
  // The integer division gives whole nanoseconds: a rate of 10 gives 100,000,000 ns, so the counts
  // move at most every 100 ms.
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  // A clock reading earlier than the last refresh counts as stale; otherwise the counts would
  // stand still until the clock caught up.
  const bool fresh = cache.refreshed_at && now >= *cache.refreshed_at && now - *cache.refreshed_at < period;
  if (!fresh) {
    // The total includes dropped entries, so it names a fixed end of the list even when the front
    // of the ring is dropped before the next refresh.
    cache.trace_total = ring + view.dropped_entries;
    cache.record_serial = view.record_serial;
    cache.refreshed_at = now;
  }
  // With 1000 entries and 500 dropped at the refresh the total is 1500. If 20 more are dropped and
  // 20 arrive, 1500 - 520 = 980 rows are shown, and the last one is still the same entry. The
  // comparison keeps the unsigned subtraction from wrapping.
  const std::uint64_t kept = cache.trace_total > view.dropped_entries ? cache.trace_total - view.dropped_entries : 0;
  // Records that arrived since the refresh are hidden from the end: with 300 held and the serial 7
  // further on, 293 are shown.
  const std::uint64_t newer = view.record_serial > cache.record_serial ? view.record_serial - cache.record_serial : 0;
  // The minimum covers a ring that has become shorter than the remembered total allows.
  return {std::min(ring, kept), records > newer ? records - newer : 0};
}

// --- the records list's filter ------------------------------------------------------

std::optional<std::uint16_t> uid_filter(std::string_view text) {
  text = fenwyr_core::unicode::trim_ascii(text);
  while (text.starts_with("0x")) text.remove_prefix(2);
  // std::from_chars accepts neither a plus sign nor a "0x" prefix, so both are removed first:
  // "0x+1A" and "1A" each give 26.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be used up and fit 16 bits. "1G" stops at the G, and "10000" is 65536, so
  // both give no filter rather than a partly read number.
  if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// --- the trace list's filter ----------------------------------------------------------

namespace {

// row_matches(entry_cells(...)) without making the Time cell, nor the Data
// cell of a value whose name matches.
bool entry_matches(const LiveView& view, const LiveEntry& entry, std::string_view pattern) {
  // Each alternative of the entry has its own matcher, chosen at compile time; the final branch
  // takes whatever is neither a RecordEntry nor a ValueEntry.
  return std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, RecordEntry>) {
          return row_matches(format_trace_row(e.record), pattern);
        } else if constexpr (std::is_same_v<E, ValueEntry>) {
          return value_row_matches(view.selection, e.value, pattern);
        } else {
          return plain_value_row_matches(e.value, pattern);
        }
      },
      entry);
}

}  // namespace

// Resumes the scan at next_serial instead of starting over. With base 100 and 120,000 rows, the
// first call tests serials 100 to 50,099, the second goes to 100,099, and the third finishes at
// 120,099 and returns false. Rows that arrive later are tested by later calls.
bool filter_trace_step(LiveView& view, std::string_view pattern, std::uint64_t base, std::uint64_t count) {
  ListFilterCache& cache = view.list_filter_cache;
  const std::uint64_t total = base + count;
  // The matches stay usable while the pattern is the same and the list has not shrunk to end
  // before the tested part. Otherwise the scan starts again from base.
  if (cache.text == pattern && total >= cache.next_serial) {
    while (!cache.matches.empty() && cache.matches.front() < base) cache.matches.pop_front();
  } else {
    cache.text = std::string(pattern);
    cache.matches.clear();
    cache.next_serial = base;
  }
  // Entries can be dropped before the scan has reached them; skipping to base also keeps serial -
  // base below from wrapping.
  cache.next_serial = std::max(cache.next_serial, base);
  const std::uint64_t end = std::min(total, cache.next_serial + kFilterRowsPerFrame);
  for (std::uint64_t serial = cache.next_serial; serial < end; ++serial) {
    const LiveEntry* entry = entry_at(view, serial - base);
    // An entry that cannot be found counts as no match, and the scan still moves past it.
    if (entry != nullptr && entry_matches(view, *entry, pattern)) cache.matches.push_back(serial);
  }
  cache.next_serial = end;
  return end < total;
}

std::vector<std::uint64_t> filtered_positions(const LiveView& view, std::uint64_t base, std::uint64_t count) {
  std::vector<std::uint64_t> positions;
  positions.reserve(view.list_filter_cache.matches.size());
  for (std::uint64_t serial : view.list_filter_cache.matches) {
    // The scan appends serials in rising order, so the first one past the end finishes the loop.
    // Matches can lie beyond the end when fewer rows are shown than were tested.
    if (serial >= base + count) break;
    if (serial >= base) positions.push_back(serial - base);
  }
  return positions;
}

// --- the Fixed list -------------------------------------------------------------------

bool fixed_row_matches(const FixedRow& row, std::string_view pattern) {
  // The pattern must already be in lower case, since only the cells are lowered here. An empty
  // pattern matches every row.
  if (pattern.empty()) return true;
  return std::ranges::any_of(row, [&](const std::string& cell) {
    return fenwyr_core::unicode::to_lower(cell).contains(pattern);
  });
}

// Builds the rows in three groups: raw records, then decoded values, then channels that have no
// value yet. All of them are rebuilt on each call, so the age texts follow `now`.
std::vector<FixedRow> fixed_rows(const LiveView& view, Clock::time_point now) {
  const bool paused = view.paused.has_value();
  const RecordRows& records = paused ? view.paused->record_rows : view.record_rows;
  const ValueRows& values = paused ? view.paused->value_rows : view.value_rows;
  const bool live = view.run && !paused;
  std::vector<FixedRow> rows;
  rows.reserve(records.size() + values.size() + view.channels.size());
  for (const auto& [key, record] : records) {
    TraceCells cells = format_trace_row(record);
    rows.push_back({key, std::move(cells.time), std::move(cells.flags), std::move(cells.dlc), std::move(cells.data)});
  }
  // Names shared by channels of several buses get the bus in front.
  std::unordered_map<std::string_view, std::size_t> name_count;
  // Counting has to finish before the next loop, because the first of two equal names needs its
  // bus in front just as the second does.
  for (const auto& [key, value] : values) ++name_count[value.name.str()];
  for (const auto& [key, value] : values) {
    TraceCells cells = value_row_cells(view, value);
    std::string item = name_count[value.name.str()] > 1 ? value.bus.str() + " \\ " + value.name.str() : value.name.str();
    std::string data = std::move(cells.data);
    if (live && !view.last_update.empty()) {
      if (const auto at = view.last_update.find(key); at != view.last_update.end() && now >= at->second) {
        // The cast drops fractions, so a value 2.9 s old gets no note and one 3.9 s old reads "3
        // s". A time later than `now` is skipped above.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - at->second).count();
        if (seconds >= 3) data += fmt::format("   (no update for {} s)", seconds);
      }
    }
    rows.push_back({std::move(item), std::move(cells.time), "", "", std::move(data)});
  }
  for (const ChannelInfo& channel : view.channels) {
    // Channels with a value already have their row from the loop above.
    if (values.contains(channel.key)) continue;
    rows.push_back({channel.name, "", "", "", live ? "waiting for the first value" : "no value received"});
  }
  const std::string pattern = fenwyr_core::unicode::to_lower(view.filter_text);
  // Filtering comes last so that the bus prefix, the age note and the waiting texts can be
  // searched too.
  if (!pattern.empty()) std::erase_if(rows, [&](const FixedRow& row) { return !fixed_row_matches(row, pattern); });
  return rows;
}

// --- grid rows ----------------------------------------------------------------------------

namespace {

// Gives a number only if the whole text is one: "12.5" is read, while an empty text or "12.5 s"
// gives none. The decimal sign is a dot whatever the locale.
std::optional<double> read_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

grid::GridCell cell(std::string text, grid::CellKind kind = grid::CellKind::Text) {
  return grid::GridCell{kind, false, {}, std::move(text)};
}

}  // namespace

grid::GridRow trace_grid_row(const std::array<std::string, 6>& texts) {
  // The texts must come in the order of kTraceColumns, from Time to Data.
  grid::GridRow row = common::channel_tree_leaf(texts, false);
  fit_texts(row);
  return row;
}

// Cells of other kinds are left alone, so calling this twice on a row changes nothing more.
void fit_texts(grid::GridRow& row) {
  // A decoded value's name in the 120-point Bus column, a long data text:
  // each ends in "…" where its column cuts it, and shows whole on hover.
  for (grid::GridCell& cell : row.cells) {
    if (cell.kind == grid::CellKind::Text) cell.kind = grid::CellKind::FittedText;
    if (cell.kind == grid::CellKind::Monospace) cell.kind = grid::CellKind::FittedMonospace;
  }
}

grid::GridRow trace_list_row(const LiveView& view, std::uint64_t position) {
  const LiveEntry* entry = entry_at(view, position);
  // A position without an entry gives a row of six empty texts, so the grid still gets its full
  // set of cells.
  if (entry == nullptr) return trace_grid_row({});
  TraceCells cells = entry_cells(view, *entry);
  return trace_grid_row({std::move(cells.time), std::move(cells.bus), std::move(cells.ident), std::move(cells.flags),
                         std::move(cells.dlc), std::move(cells.data)});
}

grid::GridRow fixed_list_row(const FixedRow& row) {
  grid::GridRow out;
  out.cells.push_back(cell(row[0]));
  // A Time text that is a plain number is shown as a duration, with the original seconds in the
  // hover text of cell 1. An empty or other text is shown as it stands.
  if (const std::optional<double> time = read_decimal(row[1])) {
    out.cells.push_back(cell(common::format_duration(*time)));
    out.hover_text = i18n::trf("Elapsed time: {} seconds", row[1]);
    out.hover_cell = 1;
  } else {
    out.cells.push_back(cell(row[1]));
  }
  out.cells.push_back(cell(row[2]));
  out.cells.push_back(cell(row[3]));
  out.cells.push_back(cell(row[4], grid::CellKind::Monospace));
  fit_texts(out);
  return out;
}

// The cells follow the order of kRecordColumns; the stamp fills the Info column.
grid::GridRow record_list_row(const RawRecordItem& record) {
  grid::GridRow out;
  out.cells.push_back(cell(record_serial_text(record.serial)));
  out.cells.push_back(cell(record_uid_text(record.uid), grid::CellKind::Monospace));
  out.cells.push_back(cell(hex_bytes(record.stamp), grid::CellKind::Monospace));
  out.cells.push_back(cell(hex_bytes(record.data), grid::CellKind::Monospace));
  fit_texts(out);
  return out;
}

// --- the strip button ------------------------------------------------------------------------

gui::Response strip_button_like_clear(const designer::FormView& form, float gap, gui::DrawArea& area, float& left,
                                      std::string_view caption, std::string_view widget_id, bool selected,
                                      ImRect* drawn) {
  const designer::StoredButton clear = designer::stored_button(form, area, "btnClear");
  const std::string clear_caption = designer::control_text_label(form, "btnClear");
  // Replaces the caption's share of Clear's width and keeps the rest: a button 60 wide with a
  // caption of 30 becomes 74 wide for a caption of 44. Both captions are measured in Clear's font.
  const float width = std::round(clear.rect.GetWidth() - wf::one_line_width(area.context(), clear_caption, clear.font) +
                                 wf::one_line_width(area.context(), caption, clear.font));
  const ImRect rect({left, clear.rect.Min.y}, {left + width, clear.rect.Max.y});
  // The rectangle is taken before `left` moves, so a row of these buttons is made by passing the
  // same variable to each call.
  left += width + gap;
  wf::ButtonStyle style = designer::stored_button_style(clear, caption);
  style.text = caption;
  style.image = widget_id;
  style.image_beside_text = true;
  style.pressed = selected;
  if (drawn != nullptr) *drawn = rect;
  // The id made from widget_id keeps buttons with different widget ids apart, even under equal
  // captions.
  gui::DrawArea button_area = area.child(area.rect(), area.make_id(widget_id));
  return wf::button(button_area, style, rect);
}

// --- drawing --------------------------------------------------------------------------------------

namespace {

// Each list hands draw_grid an id of its own.
constexpr std::uint64_t kRecordsGrid = 0x6c69'7665'7265'6373ULL;
constexpr std::uint64_t kTraceGrid = 0x6c69'7665'7472'6163ULL;
constexpr std::uint64_t kFixedGrid = 0x6c69'7665'6669'7864ULL;

// The functions that build rows push cells by position, so a column added or moved here needs the
// same change in record_list_row, trace_grid_row's callers or fixed_list_row.
constexpr grid::GridColumn kRecordColumns[] = {{"#", 80}, {"UID", 60}, {"Info", 220}, {"Data", 200, true}};
constexpr grid::GridColumn kTraceColumns[] = {{"Time", 160}, {"Bus", 120}, {"Ident", 85},
                                              {"Flags", 60}, {"DLC", 45},  {"Data", 200, true}};
constexpr grid::GridColumn kFixedColumns[] = {{"", 200}, {"Time", 160}, {"Flags", 100}, {"DLC", 80}, {"Data", 200, true}};

// A grid filling `rect`.
template <class Columns>
void grid_in(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::uint64_t grid_id,
             const Columns& columns, std::uint64_t rows, bool follow, const grid::RowSource& source) {
  // ImGui reads a child size of zero as "use the remaining space", so an empty rectangle must not
  // reach BeginChild.
  if (rect.GetWidth() < 1.0f || rect.GetHeight() < 1.0f) return;
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  // The child window neither shows a scroll bar nor scrolls by the wheel itself. EndChild has to
  // follow whatever BeginChild returns.
  ImGui::BeginChild(ImGui::GetID(id.data(), id.data() + id.size()), rect.GetSize(), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  grid::GridLook look;
  grid::draw_grid(area.context(), grid_id, look, columns, std::size(columns), rows, follow, source);
  ImGui::EndChild();
}

ImRect view_rect(const designer::FormView& form, LiveViewMode mode) {
  switch (mode) {
    case LiveViewMode::List:
      return designer::control_rect(form, "gridTrace");
    case LiveViewMode::Fixed:
      return designer::control_rect(form, "gridValues");
    default:
      // The charts and the map share the chart container's area.
      return designer::control_rect(form, "splitContainerChart");
  }
}

void show_records(LiveView& view, gui::DrawArea& area, const ImRect& rect) {
  const std::deque<RawRecordItem>& records = view.paused ? view.paused->raw_records : view.raw_records;
  // The live list is cut to the throttled count, while a paused snapshot is shown whole.
  const std::uint64_t count = view.paused ? records.size() : std::min<std::uint64_t>(shown_counts(view).records, records.size());
  std::vector<std::size_t> matched;
  // A filter text that is not a valid UID gives no filter, so all the counted records stay visible
  // while the user is still typing.
  const std::optional<std::uint16_t> uid = uid_filter(view.filter_text);
  if (uid) {
    for (std::size_t i = 0; i < count; ++i)
      if (records[i].uid == *uid) matched.push_back(i);
  }
  const std::uint64_t rows = uid ? matched.size() : count;
  grid_in(area, rect, "live-records", kRecordsGrid, kRecordColumns, rows, view.follow, [&](std::uint64_t i) {
    // With a filter, the grid's row number is an index into `matched`, which holds the record
    // positions.
    const std::size_t at = uid ? matched[i] : i;
    return at < records.size() ? record_list_row(records[at]) : grid::GridRow{};
  });
}

void show_trace(LiveView& view, gui::DrawArea& area, const ImRect& rect) {
  // Count and base must come from the same source, because together they give the range of serials
  // shown.
  const std::uint64_t count = view.paused ? view.paused->rows_at_pause : shown_counts(view).rows;
  const std::uint64_t base = view.paused ? view.paused->dropped_entries : view.dropped_entries;
  const std::string pattern = fenwyr_core::unicode::to_lower(view.filter_text);
  std::vector<std::uint64_t> positions;
  const bool filtered = !pattern.empty();
  if (filtered) {
    // Each frame tests a limited number of rows, so another frame is requested until the scan has
    // caught up. Without it a long list would stay partly filtered until something else caused a
    // repaint.
    if (filter_trace_step(view, pattern, base, count)) area.request_repaint();
    positions = filtered_positions(view, base, count);
  }
  const std::uint64_t rows = filtered ? positions.size() : count;
  grid_in(area, rect, "live-trace", kTraceGrid, kTraceColumns, rows, view.follow && !view.paused,
          [&](std::uint64_t i) { return trace_list_row(view, filtered ? positions[i] : i); });
}

void show_fixed(LiveView& view, gui::DrawArea& area, const ImRect& rect) {
  // The rows are already filtered, and the grid callback reads them from this local vector during
  // the call.
  const std::vector<FixedRow> rows = fixed_rows(view, view.now());
  grid_in(area, rect, "live-fixed", kFixedGrid, kFixedColumns, rows.size(), false,
          [&](std::uint64_t i) { return fixed_list_row(rows[i]); });
}

// The tile map with the live track and its newest point as the current
// position, or the waiting text while there is none.
void show_map(LiveView& view, gui::DrawArea& area, const ImRect& rect) {
  const std::vector<GnssTrackPoint>& track = view.paused ? view.paused->track : view.track;
  std::optional<map::LatLon> current;
  if (!track.empty()) current = map::LatLon{track.back().latitude, track.back().longitude};
  const std::string message(view.run ? tr("Searching for GPS…") : tr("Go Online to show the GNSS position"));
  view.map_view.show_tools = true;
  gui::DrawArea map_area = area.child(rect, area.make_id("live-map"));
  map_area.set_cursor(rect.Min);
  map::draw::show_tile_map(view.map_view, map_area, track, current, message);
}

}  // namespace

void show_live_views(LiveView& view, gui::DrawArea& area, const designer::FormView& form, bool has_data) {
  const ImRect rect = view_rect(form, view.view_mode);
  // Without data the raw records take the place of whichever view is chosen, inside that view's
  // rectangle.
  if (!has_data) {
    show_records(view, area, rect);
    return;
  }
  switch (view.view_mode) {
    case LiveViewMode::List:
      show_trace(view, area, rect);
      break;
    case LiveViewMode::Fixed:
      show_fixed(view, area, rect);
      break;
    case LiveViewMode::Chart: {
      // The charts are laid out from the split container's own form and do not use `rect`.
      const designer::FormView split = designer::split_container(form, area, "splitContainerChart");
      show_chart_view(view, area, split);
      break;
    }
    case LiveViewMode::Map:
      show_map(view, area, rect);
      break;
  }
}

}  // namespace haldora::live

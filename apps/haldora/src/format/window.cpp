// The format window's steps: the warning, the partition editor, the
// confirmation, the running indicator and the result box, each a modal
// window or message box of the form look, and the pending error box over
// them.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "fenwyr_core/unicode.hpp"
#include "format/format.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::format {

namespace wf = editors::winforms;

namespace {

constexpr std::array<std::uint32_t, 10> kSegmentColours = {0x1BA1E2, 0xA05000, 0x339933, 0xA2C139, 0xD80073,
                                                          0xF09609, 0xE671B8, 0xA200FF, 0xE51400, 0x009A98};
constexpr ImU32 kRed = wf::rgb(0xFF0000);
constexpr ImU32 kBlack = wf::rgb(0x000000);
// The client width of 330 less a margin of 12 on both sides.
constexpr float kTrackWidth = 306.0f;

// Turns form coordinates, counted from the area's top-left corner, into the absolute rectangle the
// painting calls take.
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

gui::FontId form_text_font(gui::GuiContext& gui) {
  return wf::form_font(gui, wf::FormFontFamily::MsSansSerif, 8.25f);
}

// An index past the fourth name gives an empty text, which layout_bar takes as nothing to write.
std::string_view row_name(std::size_t index) {
  return index < kPartitionNames.size() ? i18n::tr(kPartitionNames[index]) : "";
}

// Converts MiB by 1024, so 15360 reads "15.00 GB". An unknown size gives an empty text, which lets
// status_line append the suffix without a check.
std::string card_suffix(std::optional<std::uint64_t> card_size) {
  if (!card_size) return {};
  return i18n::trf("  ·  card {:.2f} GB", static_cast<double>(*card_size) / 1024.0);
}

std::size_t step_index(const FormatStep& step) { return step.index(); }

}  // namespace

bool is_running(const SdFormatWindow& window) { return std::holds_alternative<Running>(window.step); }
bool is_closed(const SdFormatWindow& window) { return std::holds_alternative<Closed>(window.step); }

// The same name gives the same number in every frame, which is what lets a window keep its
// identity and its remembered place.
std::uint64_t window_id(std::string_view name) {
  // FNV-1a over the salt, a separator and the name.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&](std::string_view text) {
    for (const char c : text) {
      // The cast keeps bytes of 0x80 and above from being sign-extended, which would change the
      // hash on platforms where char is signed.
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
  };
  mix("haldora-format");
  mix("/");
  mix(name);
  return hash;
}

// Replacing the step destroys the old one together with its data, so callers must move out
// whatever they still need first, and pointers from std::get_if into the old step are dead
// afterwards.
void set_step(SdFormatWindow& window, FormatStep step, gui::GuiContext* gui) {
  // Compared before the assignment overwrites the old step. Only the kind of step counts; new data
  // for the same kind leaves the window where the user put it.
  const bool changed = step_index(step) != step_index(window.step);
  window.step = std::move(step);
  if (changed && gui != nullptr) {
    // These names must match the ones show_step passes to run_modal_window, or the wrong places
    // are forgotten.
    for (const std::string_view name : {"sd-format", "partitions", "running"})
      wf::forget_window_position(*gui, window_id(name));
  }
}

// ---- Partition editor ------------------------------------------------------

std::vector<std::string> even_split(std::uint32_t n) {
  std::vector<std::string> texts;
  if (n == 0) return texts;
  // Integer division loses the remainder, which the last row takes up: three rows give 33, 33 and
  // 34, so the sum stays 100.
  const std::uint32_t each = 100 / n;
  for (std::uint32_t i = 0; i + 1 < n; ++i) texts.push_back(std::to_string(each));
  texts.push_back(std::to_string(100 - each * (n - 1)));
  return texts;
}

void change_count(Partitions& step, std::uint32_t n) {
  step.count = n;
  // Percentages typed so far are overwritten, so this must run only when the count really changes;
  // partitions_form checks that.
  step.texts = even_split(n);
  if (step.selected && *step.selected >= n) step.selected.reset();
}

// Space and "%" may be typed because clean_percentage strips them. The leading "+" that
// parse_percentage accepts cannot be typed here.
bool percent_char(ImWchar c) { return (c >= '0' && c <= '9') || c == ' ' || c == '%'; }

std::string clean_percentage(std::string_view text) {
  // Spaces go first so that a "%" before them is found, and again at the end for those in front of
  // it: " 25 %% " becomes "25". In "25 % %" the inner sign survives, and parse_percentage then
  // rejects the text.
  std::string_view t = fenwyr_core::unicode::trim(text);
  while (!t.empty() && t.back() == '%') t.remove_suffix(1);
  return std::string(fenwyr_core::unicode::trim(t));
}

std::optional<std::uint32_t> parse_percentage(std::string_view text) {
  const std::string cleaned = clean_percentage(text);
  std::string_view digits = cleaned;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Checked by hand so that a sign, inner space or decimal point rejects the whole text; "+" alone
  // fails as empty.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits that exceed 32 bits, such as 4294967296, end here with an out-of-range error and count
  // as no number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

PartitionRowCells partition_row(std::size_t index, std::string_view text, std::optional<std::uint64_t> card_size) {
  PartitionRowCells cells;
  cells.name = std::string(row_name(index));
  const std::string cleaned = clean_percentage(text);
  // Shows the cleaned text even if it is not a valid number, so the user still sees what was
  // entered.
  if (!cleaned.empty()) cells.percent = fmt::format("{} %", cleaned);
  const auto value = parse_percentage(text);
  if (value && card_size) {
    // Computed in floating point to keep the fraction: 25 % of 30720 MiB is 7680 MiB, shown as
    // "7.50 GB".
    cells.gigabytes = fmt::format("{:.2f} GB", static_cast<double>(*value) * static_cast<double>(*card_size) / 100.0 /
                                                   1024.0);
  } else {
    cells.gigabytes = "–";
  }
  return cells;
}

// Gives live feedback while the user types, using the same limits as validate but without blocking
// anything. The first unreadable text ends the sum, since a total without it would mislead.
StatusLine status_line(const std::vector<std::string>& texts, std::optional<std::uint64_t> card_size) {
  const std::string suffix = card_suffix(card_size);
  // Wide enough that adding several 32-bit percentages cannot wrap around.
  std::uint64_t sum = 0;
  bool small = false;
  for (const std::string& text : texts) {
    const auto value = parse_percentage(text);
    if (!value) return {i18n::trf("Enter a whole percentage for every partition{}", suffix), true};
    sum += *value;
    small = small || *value < kMinPercent;
  }
  // An unsigned subtraction would wrap for sums above 100, so the rest is held at 0.
  const std::uint64_t rest = sum <= 100 ? 100 - sum : 0;
  const std::string total = i18n::trf("Total {} %  ·  unallocated {} %{}", sum, rest, suffix);
  // A total over 100 is reported ahead of a partition that is too small. With 50, 30 and 5 the
  // total is 85 with 15 unallocated, and the line is red because 5 is below 10.
  if (sum > 100) return {fmt::format("{}  ({})", total, i18n::tr("over 100 %")), true};
  if (small) return {fmt::format("{}  ({})", total, i18n::trf("each partition needs at least {} %", kMinPercent)), true};
  return {total, false};
}

// Wraps around after the tenth colour, so any index is valid.
ImU32 segment_colour(std::size_t index) { return wf::rgb(kSegmentColours[index % kSegmentColours.size()]); }

std::vector<BarSegment> layout_segments(const std::vector<std::string>& texts, float bar_width) {
  std::vector<BarSegment> segments;
  float x = 0.0f;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto value = parse_percentage(texts[i]);
    // An unreadable row takes no room, and the next segment starts where the previous one ended.
    if (!value) continue;
    // The cap at 100 bounds huge entries, and the next line cuts the running total at the bar's
    // end. On a bar 313 wide, 50 and 70 give 0 to 156.5 and 156.5 to 313.
    const float width = bar_width * static_cast<float>(std::min<std::uint32_t>(*value, 100)) / 100.0f;
    const float right = std::min(x + width, bar_width);
    // Rows of 0 % and rows behind an already full bar produce no segment. The row index is stored
    // because the segments' own positions then no longer match the rows.
    if (right > x) segments.push_back({x, right, segment_colour(i), i});
    x = right;
  }
  return segments;
}

std::expected<std::vector<std::uint8_t>, std::string> validate(const std::vector<std::string>& texts) {
  // The count is settled first, so the messages below have a name for each row.
  if (texts.empty() || texts.size() > kMaxPartitions)
    return std::unexpected(i18n::trf("Choose 1 to {} partitions", kMaxPartitions));
  std::vector<std::uint8_t> layout;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto value = parse_percentage(texts[i]);
    if (!value) return std::unexpected(i18n::trf("{}: enter a whole percentage", row_name(i)));
    // Must come before the sum and the cast: with at most four values of up to 100, the sum cannot
    // overflow and each value fits in a byte.
    if (*value < kMinPercent || *value > 100)
      return std::unexpected(i18n::trf("{}: a partition must be {} to 100 %", row_name(i), kMinPercent));
    sum += *value;
    layout.push_back(static_cast<std::uint8_t>(*value));
  }
  // A sum below 100 passes and leaves the rest unallocated: 40 and 40 is accepted, 40, 40 and 30
  // is not.
  if (sum > 100) return std::unexpected(std::string(i18n::tr("Total size cannot exceed 100%!")));
  return layout;
}

// ---- Steps -------------------------------------------------------------------

void on_warning(SdFormatWindow& window, WarningChoice choice, gui::GuiContext* gui) {
  switch (choice) {
    case WarningChoice::Single:
      // No layout means the plain format without a table, which differs from a table holding a
      // single partition of 100 %.
      set_step(window, Confirm{std::nullopt}, gui);
      break;
    case WarningChoice::Multi:
      // The button is disabled in this case too; the check here holds the rule for any other
      // caller and leaves the warning showing.
      if (!window.partitions_supported) return;
      // Opens with the first row selected, so its size is editable at once, and four rows of 25 %.
      set_step(window, Partitions{std::size_t{0}, even_split(kMaxPartitions), kMaxPartitions}, gui);
      break;
    case WarningChoice::Cancel:
      set_step(window, Closed{}, gui);
      break;
  }
}

void on_partitions_ok(SdFormatWindow& window, gui::GuiContext* gui) {
  auto* step = std::get_if<Partitions>(&window.step);
  if (step == nullptr) return;
  auto layout = validate(step->texts);
  if (!layout) {
    // The step stays as it is, so the typed texts are still there once the error box is dismissed.
    window.error_box = FormatErrorBox{"", std::move(layout.error())};
    return;
  }
  set_step(window, Confirm{std::move(*layout)}, gui);
}

FormatOutcome on_confirm_answer(SdFormatWindow& window, std::uint8_t answer, gui::GuiContext* gui) {
  auto* step = std::get_if<Confirm>(&window.step);
  // No result means the box is still open in this frame.
  if (step == nullptr || answer == wf::kNoMessageResult) return Nothing{};
  // Taken out before set_step destroys the Confirm step that holds it.
  PartitionLayout layout = std::move(step->layout);
  // The step closes for Yes as well. The caller that receives Start launches the job, and
  // start_format_job moves the window on to Running.
  set_step(window, Closed{}, gui);
  if (answer == 2) return Start{std::move(layout)};
  return Nothing{};
}

FormatOutcome poll_running(SdFormatWindow& window, gui::GuiContext* gui) {
  auto* step = std::get_if<Running>(&window.step);
  if (step == nullptr) return Nothing{};
  auto polled = file_picker::poll_job_text(step->job, gui);
  if (!polled) return Nothing{};
  // Two levels must both succeed: the job mechanism delivered a result, and that result is not a
  // format error.
  if (polled->has_value() && polled->value().has_value()) {
    set_step(window, Done{i18n::Text::tr("Format Complete!"), true}, gui);
  } else {
    // The job's failure, or the job mechanism's own text when it ended
    // without one.
    i18n::Text text = polled->has_value() ? std::move(polled->value().error()) : std::move(polled->error());
    set_step(window, Done{std::move(text), false}, gui);
  }
  // Returned for failure as well as success, and once per job, since the step is Done from here
  // on.
  return Finished{};
}

std::string confirmation_text(const SdFormatWindow& window, const PartitionLayout& layout) {
  // The count is named only when the card's information was read; otherwise the sentence avoids
  // giving a number.
  const std::string logs =
      window.card_info_known ? i18n::trf("All {} log(s) on it", window.log_count) : std::string(i18n::tr("Every log on it"));
  std::string shape;
  if (!layout) {
    shape = i18n::tr("one partition");
  } else {
    // Builds a list such as "Master 50 %, Backup 1 50 %".
    for (std::size_t i = 0; i < layout->size() && i < kMaxPartitions; ++i) {
      if (i > 0) shape += i18n::tr(", ");
      shape += fmt::format("{} {} %", row_name(i), (*layout)[i]);
    }
  }
  return i18n::trf(
      "Are you sure you want to format the SD card of logger {}?\n\n{} in every partition will be permanently "
      "erased. Download anything you need first.\n\nNew layout: {}",
      window.serial, logs, shape);
}

std::string running_text(const SdFormatWindow& window) {
  return i18n::trf("Formatting the SD card of {}…", window.serial);
}

float marquee_offset(double elapsed_seconds, float track_width) {
  // The block is a quarter of the track wide, so a full pass runs from just outside the left edge
  // to just past the right one. On a track of 304 the span is 380: the block starts at -76, stands
  // at 44 after one second and repeats after about 3.2 seconds.
  const double span = 1.25 * track_width;
  // A negative elapsed time, possible with a substituted clock, is treated as the start.
  const double travelled = std::fmod(std::max(0.0, elapsed_seconds) * 120.0, span);
  return static_cast<float>(travelled - 0.25 * track_width);
}

// ---- Drawing -----------------------------------------------------------------

namespace {

// Only reports the choice. show_step applies it after the window has been drawn, because applying
// it replaces the step.
std::optional<WarningChoice> warning_form(SdFormatWindow& window, gui::DrawArea& content) {
  gui::GuiContext& gui = content.context();
  const gui::FontId font = form_text_font(gui);
  wf::paint_text_at(content, at(content, 16, 15, 420, 14), i18n::tr("WARNING!"), font, kBlack, 0);
  wf::paint_text_at(content, at(content, 16, 35, 420, 14), i18n::tr("Formating the SD Card will erase all data"), font,
                    kBlack, 0);
  std::optional<WarningChoice> choice;
  wf::ButtonStyle single;
  const std::string single_text(i18n::tr("Single partition format"));
  single.text = single_text;
  if (wf::button(content, single, at(content, 12, 84, 143, 23)).clicked) choice = WarningChoice::Single;
  {
    // A child area of its own lets this one button be disabled while the other two stay usable.
    gui::DrawArea multi_area = content.child(content.rect(), content.make_id("multi"));
    if (!window.partitions_supported) multi_area.disable();
    const gui::AreaInputScope scope(multi_area);
    wf::ButtonStyle multi;
    const std::string multi_text(i18n::tr("Multi partition format"));
    multi.text = multi_text;
    const gui::Response response = wf::button(multi_area, multi, at(content, 188, 84, 143, 23));
    if (!window.partitions_supported) {
      wf::hover_tooltip(response, i18n::tr("This logger's firmware does not support partitions"));
    } else if (response.clicked) {
      choice = WarningChoice::Multi;
    }
  }
  wf::ButtonStyle cancel;
  const std::string cancel_text(i18n::tr("Cancel"));
  cancel.text = cancel_text;
  if (wf::button(content, cancel, at(content, 360, 84, 75, 23)).clicked) choice = WarningChoice::Cancel;
  return choice;
}

void layout_bar(gui::DrawArea& content, const Partitions& step, const ImRect& bar) {
  gui::GuiContext& gui = content.context();
  wf::fill_rect(content, bar, wf::rgb(0xDCDCDC), 0.0f);
  const gui::FontId name_font{wf::points_to_units(10.0f), {}};
  for (const BarSegment& segment : layout_segments(step.texts, bar.GetWidth())) {
    const ImRect r({bar.Min.x + segment.left, bar.Min.y}, {bar.Min.x + segment.right, bar.Max.y});
    wf::fill_rect(content, r, segment.colour, 0.0f);
    const std::string_view name = row_name(segment.row);
    // The name is left out when it would not fit with four units to spare, so it never runs into
    // the neighbouring segment.
    if (!name.empty() && r.GetWidth() >= wf::one_line_width(gui, name, name_font) + 4.0f)
      wf::paint_text_aligned(content, r, name, name_font, wf::rgb(0xFFFFFF), wf::alignment(1, 1));
  }
  // Drawn last so that the segments do not cover the outline.
  wf::stroke_rect(content, bar, wf::rgb(0x808080), 0.0f);
}

// None stands for a frame without an answer, in which the editor simply stays open.
enum class PartitionsAnswer : std::uint8_t { None, Ok, Cancel };

PartitionsAnswer partitions_form(SdFormatWindow& window, Partitions& step, gui::DrawArea& content) {
  gui::GuiContext& gui = content.context();
  const gui::FontId font = form_text_font(gui);
  wf::paint_text_at(content, at(content, 12, 9, 54, 14), i18n::tr("Partitions"), font, kBlack, 0);
  // The box edits a copy, so a number outside 1 to 4 never reaches the step. This runs before the
  // grid, which then already has the new rows.
  std::uint32_t count = step.count;
  {
    gui::DrawArea box = content.child(content.rect(), content.make_id("partition-count"));
    if (wf::numeric_box_u32_min(box, at(content, 68, 7, 52, 20), count, 1) && count >= 1 && count <= kMaxPartitions &&
        count != step.count)
      change_count(step, count);
  }

  const ImRect grid = at(content, 12, 33, 313, 118);
  const std::array<wf::GridColumn, 3> columns = {{
      {i18n::tr("Partition"), 5.0f, 1.0f},
      {i18n::tr("Size (%)"), 80.0f},
      {i18n::tr("Size (GB)"), 80.0f},
  }};
  wf::GridStyle style;
  style.row_height = 21.0f;
  style.header_height = 23.0f;
  // The grid works on a copy too: the cells below test step.selected, which thus stays the same
  // for the whole drawing pass.
  std::optional<std::size_t> selection = step.selected;
  const auto response = wf::data_grid(
      content, grid, "partition-sizes", "haldora-grid", columns, style, step.texts.size(), selection,
      [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
        // Keeps the row index inside the texts before one is referenced.
        if (cell.row >= step.texts.size()) return;
        std::string& text = step.texts[cell.row];
        const ImRect inner({cell.rect.Min.x + 2.0f, cell.rect.Min.y}, {cell.rect.Max.x - 2.0f, cell.rect.Max.y});
        // Only the size cell of the selected row is an editor, and it works directly on the stored
        // text. The other cells show text derived by partition_row.
        if (cell.column == 1 && step.selected == cell.row) {
          wf::TextBoxStyle edit;
          edit.text = &text;
          edit.filter = percent_char;
          edit.max_length = 8;
          wf::text_box(cell_area, edit, cell.rect);
          return;
        }
        const PartitionRowCells cells = partition_row(cell.row, text, window.card_size);
        const std::string& shown = cell.column == 0 ? cells.name : cell.column == 1 ? cells.percent : cells.gigabytes;
        wf::paint_text_aligned(cell_area, inner, shown, font, cell.text_colour, wf::alignment(cell.h_align, 1));
      });
  if (response.clicked_row) selection = response.clicked_row;
  // Written back after the grid, so a newly clicked row gets its editor in the next frame.
  step.selected = selection;

  layout_bar(content, step, at(content, 12, 157, 313, 18));
  // The bar and this line come after the grid and so reflect what was typed in this frame.
  const StatusLine status = status_line(step.texts, window.card_size);
  wf::paint_text_at(content, at(content, 12, 179, 313, 18), status.text,
                    wf::form_font(gui, wf::FormFontFamily::SegoeUi, 9.0f), status.red ? kRed : kBlack,
                    wf::alignment(0, 1));

  PartitionsAnswer answer = PartitionsAnswer::None;
  if (wf::dialog_button(content, i18n::tr("OK"), at(content, 169, 205, 75, 23).Min, true)) answer = PartitionsAnswer::Ok;
  if (wf::dialog_button(content, i18n::tr("Cancel"), at(content, 250, 205, 75, 23).Min)) answer = PartitionsAnswer::Cancel;
  return answer;
}

void running_form(const SdFormatWindow& window, const Running& step, gui::DrawArea& content) {
  gui::GuiContext& gui = content.context();
  wf::paint_text_at(content, at(content, 12, 12, 306, 14), running_text(window), form_text_font(gui), kBlack, 0);
  const ImRect track = at(content, 12, 32, kTrackWidth, 18);
  wf::fill_rect(content, track, wf::rgb(0xE6E6E6), 2.0f);
  wf::stroke_rect(content, track, wf::rgb(0xBCBCBC), 2.0f);
  // Leaves out the one-unit border, so the block moves within 304 of the 306 units.
  const ImRect inside({track.Min.x + 1.0f, track.Min.y + 1.0f}, {track.Max.x - 1.0f, track.Max.y - 1.0f});
  const double elapsed = std::chrono::duration<double>(window.clock() - step.started).count();
  const float left = inside.Min.x + marquee_offset(elapsed, inside.GetWidth());
  // The quarter must match the share used in marquee_offset, or the block would jump at the ends
  // of its run.
  ImRect block({left, inside.Min.y}, {left + inside.GetWidth() / 4.0f, inside.Max.y});
  // At either end of its run the block lies outside the track; clipping then leaves it without
  // width and nothing is painted.
  block.ClipWithFull(inside);
  if (block.GetWidth() > 0.0f) wf::fill_rect(content, block, wf::rgb(0x06B025), 0.0f);
}

}  // namespace

namespace {

// The window of the current step, with what stands above it drawn inside it.
FormatOutcome show_step(SdFormatWindow& window, gui::GuiContext& gui, const wf::Above& above) {
  // Stays Nothing for the warning, the editor and the result; the confirmation and the running
  // step are the ones that can set it.
  FormatOutcome outcome = Nothing{};
  if (std::holds_alternative<Warning>(window.step)) {
    wf::ModalWindow frame;
    frame.title = i18n::tr("Format SD Card");
    frame.content_size = {447.0f, 119.0f};
    std::optional<WarningChoice> choice;
    const bool closed = wf::run_modal_window(gui, window_id("sd-format"), frame,
                                             [&](gui::DrawArea& content) {
                                               choice = warning_form(window, content);
                                               above();
                                             });
    // Closing the frame counts as Cancel and overrides a button clicked in the same frame.
    if (closed) choice = WarningChoice::Cancel;
    if (choice) on_warning(window, *choice, &gui);
  } else if (auto* partitions = std::get_if<Partitions>(&window.step)) {
    wf::ModalWindow frame;
    frame.title = i18n::tr("Partitions");
    frame.content_size = {337.0f, 240.0f};
    PartitionsAnswer answer = PartitionsAnswer::None;
    // The answer is applied after this call, because the body uses the partitions pointer, which a
    // change of step would invalidate.
    const bool closed = wf::run_modal_window(gui, window_id("partitions"), frame, [&](gui::DrawArea& content) {
      answer = partitions_form(window, *partitions, content);
      above();
    });
    if (closed || answer == PartitionsAnswer::Cancel) set_step(window, Closed{}, &gui);
    else if (answer == PartitionsAnswer::Ok) on_partitions_ok(window, &gui);
  } else if (auto* confirm = std::get_if<Confirm>(&window.step)) {
    const wf::MessageBoxSpec box{"", confirmation_text(window, confirm->layout), wf::MessageIcon::Question,
                                 wf::kNoMessageResult, wf::MessageButtons::YesNo};
    // The box reports no result until it is answered, and on_confirm_answer then leaves the step
    // alone.
    outcome = on_confirm_answer(window, wf::modal_message_box(gui, window_id("confirm"), box, above), &gui);
  } else if (std::holds_alternative<Running>(window.step)) {
    outcome = poll_running(window, &gui);
    // Looked up again after the poll, which may just have replaced the step with Done. In that
    // frame nothing is drawn here.
    if (const auto* running = std::get_if<Running>(&window.step)) {
      wf::ModalWindow frame;
      frame.title = i18n::tr("Format SD Card");
      frame.content_size = {330.0f, 64.0f};
      // Without a close box the user cannot dismiss the window while the format runs.
      frame.close_box = false;
      wf::run_modal_window(gui, window_id("running"), frame,
                           [&](gui::DrawArea& content) {
                             running_form(window, *running, content);
                             above();
                           });
      // Asks for about twenty frames a second, which keeps the marquee moving and the job polled
      // without any user input.
      gui.request_repaint_after(std::chrono::milliseconds(50));
    }
  } else if (const auto* done = std::get_if<Done>(&window.step)) {
    // The text is written out anew in each frame, so it follows the language currently shown.
    const wf::MessageBoxSpec box{"", done->message.str(),
                                 done->success ? wf::MessageIcon::Information : wf::MessageIcon::Error,
                                 wf::kNoMessageResult, wf::MessageButtons::Ok};
    if (wf::modal_message_box(gui, window_id("done"), box, above) != wf::kNoMessageResult)
      set_step(window, Closed{}, &gui);
  }
  return outcome;
}

}  // namespace

FormatOutcome show_format_window(SdFormatWindow& window, gui::GuiContext& gui) {
  FormatOutcome outcome = Nothing{};
  // The error box stands above the step's window that raised it (an invalid
  // split, over the Partitions window).
  const wf::ModalLayer layers[] = {
      [&](const wf::Above& above) { outcome = show_step(window, gui, above); },
      [&](const wf::Above&) {
        // With no error pending this layer draws nothing.
        if (!window.error_box) return;
        const wf::MessageBoxSpec box{window.error_box->title, window.error_box->message, wf::MessageIcon::None,
                                     wf::kNoMessageResult, wf::MessageButtons::Ok};
        // Any answer dismisses the error, and the step beneath it is left as it was.
        if (wf::modal_message_box(gui, window_id("error"), box) != wf::kNoMessageResult) window.error_box.reset();
      },
  };
  // Runs the layers here, so outcome holds this frame's answer before it is returned.
  wf::run_stacked(layers);
  return outcome;
}

}  // namespace haldora::format

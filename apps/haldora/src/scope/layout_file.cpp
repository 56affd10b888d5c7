/*
 * Turns the arrangement of a scope (time axis, view, cursors, and the order, colour and visibility
 * of its channels) into a small text file and back. Saving builds the text from the scope first
 * and hands it to a job that asks for a path and writes it. Loading lets a job ask for a path,
 * read and parse the file into a ScopeLayout, and send that back. The jobs work on their own
 * inputs and never touch the ScopeState; apply_layout_result picks up their result and is where a
 * loaded layout reaches the scope. The generation noted when a job starts decides whether its
 * result still counts.
 */
#include "scope/layout_file.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "fenwyr_core/utf8.hpp"
#include "haldora/i18n.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::scope {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\n\v\f\r";

// The result points into `s`, so it lives no longer than the text behind it. Text of blanks alone
// gives an empty view.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The shortest text that reads back to the same number, never in exponent
// form: the shortest digits, laid out as a plain decimal.
void append_number(std::string& out, double x) {
  // The shortest scientific form of a double takes at most 24 characters, so the conversion cannot
  // run out of room and its error code is not looked at.
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
  const auto e = text.find('e');
  if (e == std::string_view::npos) {  // not a number
    out += text;
    return;
  }
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a plus is stepped over: for "1.5e+03" it reads
  // "03" and gives 3.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The point sits after digit 1 + exponent.
  const long point = 1L + exponent;
  // 0.00123 comes as 1.23e-03: digits 123, point -2, so "0." is followed by two zeros and the
  // digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1500 comes as 1.5e+03: digits 15, point 4, so two zeros fill up to the point. Zero has one
    // digit and point 1 and stays "0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 comes as 1.25e+01: digits 125, point 2, giving "12", the point and "5".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

// The whole text must be one number: "1.5x", an empty text, a value out of a double's range, "inf"
// and "nan" all give none.
std::optional<double> finite_number(std::string_view text) {
  text = trim(text);
  // A leading plus is a number too; a second sign is not.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double x = 0.0;
  const auto done = std::from_chars(text.data(), text.data() + text.size(), x);
  if (done.ec != std::errc() || done.ptr != text.data() + text.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A name is one line of the file: a line break inside it would split it.
std::string one_line(std::string name) {
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return name;
}

// Takes one key and its value into the layout; false makes parse_layout_text give up with the
// line's number. A repeated key overwrites the earlier value, except that each channel line adds
// another entry.
bool read_line(std::string_view key, std::string_view value, ScopeLayout& layout) {
  if (key == "view") {
    const auto semi = value.find(';');
    if (semi == std::string_view::npos) return false;
    const auto start = finite_number(value.substr(0, semi));
    const auto end = finite_number(value.substr(semi + 1));
    // A width that is not a number could never be zoomed or panned.
    if (!start || !end || !(*start < *end) || !std::isfinite(*end - *start)) return false;
    layout.view = std::pair{*start, *end};
  } else if (key == "cursor_a" || key == "cursor_b") {
    const auto x = finite_number(value);
    if (!x) return false;
    (key == "cursor_a" ? layout.cursor_a : layout.cursor_b) = *x;
  } else if (key == "time_axis") {
    const auto mode = trim(value);
    if (mode == "seconds") {
      layout.time_axis = TimeAxisMode::Seconds;
    } else if (mode == "datetime") {
      layout.time_axis = TimeAxisMode::DateTime;
    } else {
      return false;
    }
  } else if (key == "channel") {
    const auto first = value.find(';');
    if (first == std::string_view::npos) return false;
    const auto second = value.find(';', first + 1);
    if (second == std::string_view::npos) return false;
    // The flag is compared untrimmed, so a blank next to it makes the line invalid.
    const auto flag = value.substr(0, first);
    if (flag != "1" && flag != "0") return false;
    const auto colour = parse_hex_colour(value.substr(first + 1, second - first - 1));
    if (!colour) return false;
    // Only the first two semicolons separate fields, so a name may hold more of them:
    // "1;#FF8000;a;b" is a visible channel named "a;b". Blanks around the name are kept as part of
    // it.
    layout.channels.push_back({std::string(value.substr(second + 1)), *colour, flag == "1"});
  }
  // Keys of later versions are passed over.
  return true;
}

}  // namespace

std::string save_layout_text(const ScopeState& scope) {
  std::string out(kLayoutHeader);
  out += '\n';
  out += scope.time_axis == TimeAxisMode::DateTime ? "time_axis=datetime\n" : "time_axis=seconds\n";
  out += "view=";
  append_number(out, scope.view.first);
  out += ';';
  append_number(out, scope.view.second);
  out += '\n';
  // An unset cursor gets no line at all, which is how the file tells it from a cursor at 0.
  if (scope.cursors.a) {
    out += "cursor_a=";
    append_number(out, *scope.cursors.a);
    out += '\n';
  }
  if (scope.cursors.b) {
    out += "cursor_b=";
    append_number(out, *scope.cursors.b);
    out += '\n';
  }
  for (const ScopeChannel& channel : scope.channels) {
    // A channel without a series still gets its line, with an empty name.
    const std::string name = channel.series ? one_line(channel_display_name(*channel.series)) : std::string();
    const Rgba c = channel.colour;
    // Alpha is not written; apply_layout makes every colour it sets opaque. Red 255, green 128,
    // blue 0 reads #FF8000.
    out += fmt::format("channel={};#{:02X}{:02X}{:02X};{}\n", channel.visible ? '1' : '0', c.r, c.g, c.b, name);
  }
  return out;
}

std::expected<ScopeLayout, i18n::Text> parse_layout_text(std::string_view text) {
  ScopeLayout layout;
  std::size_t number = 0;
  std::size_t at = 0;
  // `at` may equal the size: an empty text still has a first line, which then fails the header
  // check, and a closing line feed leaves one last blank line that is passed over.
  while (at <= text.size()) {
    const auto feed = text.find('\n', at);
    std::string_view line = text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
    ++number;
    // The header has to be the very first line; even a blank line ahead of it is refused.
    if (number == 1) {
      if (trim(line) != kLayoutHeader) return std::unexpected(i18n::Text::tr("Not a Haldora scope layout"));
    } else if (!trim(line).empty()) {
      // The first equals sign splits the line, so a channel name may contain others.
      const auto equals = line.find('=');
      if (equals == std::string_view::npos || !read_line(trim(line.substr(0, equals)), line.substr(equals + 1), layout)) {
        return std::unexpected(i18n::Text::trf("Line {}: {} is not valid", number, std::string(line)));
      }
    }
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  return layout;
}

std::expected<ScopeLayout, i18n::Text> read_layout_file(const std::filesystem::path& path) {
  auto bytes = platform::atomic_file::read_file(path);
  // Bytes that are not UTF-8 are turned into an error code here, so that they are reported in the
  // same way as a failed read.
  if (bytes && !fenwyr_core::utf8::is_valid(*bytes)) {
    bytes = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (!bytes) return std::unexpected(i18n::Text::trf("Could not load {}: {}", path.string(), bytes.error().message()));
  auto layout = parse_layout_text(*bytes);
  if (!layout) return std::unexpected(i18n::Text::trf("Could not load {}: {}", path.string(), std::move(layout.error())));
  return layout;
}

std::expected<void, i18n::Text> write_layout_file(const std::filesystem::path& path, std::string_view text) {
  namespace af = platform::atomic_file;
  auto file = af::AtomicFile::create(path);
  std::expected<void, std::error_code> done =
      file ? file->write(text) : std::expected<void, std::error_code>(std::unexpected(file.error()));
  // Commit is reached only after the file was created and written; otherwise the earlier error is
  // kept and reported.
  if (done) done = file->commit();
  // An uncommitted file removes its temporary when it goes.
  if (!done) return std::unexpected(i18n::Text::trf("Could not save {}: {}", path.string(), done.error().message()));
  return {};
}

void save_layout_job(file_picker::JobArgs<SaveLayoutInputs, ScopeLayoutResult> args) {
  const auto path = file_picker::save_file(std::move(args.inputs.dialog));
  args.busy.reset();
  // Stands when the dialog gives no path, so that one result is sent whichever way the job ends.
  ScopeLayoutResult result = LayoutCancelled{};
  if (path) {
    if (auto written = write_layout_file(*path, args.inputs.text); written) {
      result = LayoutSaved{};
    } else {
      result = LayoutFailed{std::move(written.error())};
    }
  }
  // Released ahead of the send, so whoever receives the result finds the ticket already given
  // back.
  args.ticket.release();
  args.sender.send(std::move(result));
}

// Parsing happens here as well, so a bad file comes back as LayoutFailed before anything in the
// scope has changed.
void load_layout_job(file_picker::JobArgs<LoadLayoutInputs, ScopeLayoutResult> args) {
  const auto path = file_picker::pick_file(std::move(args.inputs.dialog));
  args.busy.reset();
  ScopeLayoutResult result = LayoutCancelled{};
  if (path) {
    if (auto layout = read_layout_file(*path); layout) {
      result = LayoutLoaded{std::move(*layout)};
    } else {
      result = LayoutFailed{std::move(layout.error())};
    }
  }
  args.ticket.release();
  args.sender.send(std::move(result));
}

namespace {

file_picker::FileDialog layout_dialog(gui::GuiContext& context) {
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.add_filter(std::string(i18n::tr("Scope layout")), {"zsl"});
  return dialog;
}

template <class Inputs, class Body>
void start_layout_job(ScopeState& scope, const gui::GuiContextHandle& context, Inputs inputs, Body body) {
  // Has to be read before spawn_job: afterwards a filled slot could just as well hold a job
  // started by an earlier click.
  const bool was_empty = scope.layout_job.empty();
  file_picker::spawn_job(scope.layout_job, context, std::string("Scope layout"), true, std::move(inputs),
                         body);
  // Only a job this call started answers for the scope as it is now.
  if (was_empty && !scope.layout_job.empty()) scope.job_generation = scope.current_generation;
}

}  // namespace

void start_save_layout(ScopeState& scope, const gui::GuiContextHandle& context) {
  // Without a window there is no dialog to show and no frame to poll it.
  if (!context) return;
  file_picker::FileDialog dialog = layout_dialog(*context);
  dialog.set_file_name("scope.zsl");
  // The text is made now, not when the path is chosen: the file holds the scope as it was at the
  // click, whatever changes while the dialog is open.
  start_layout_job(scope, context, SaveLayoutInputs{std::move(dialog), save_layout_text(scope)}, save_layout_job);
}

void start_load_layout(ScopeState& scope, const gui::GuiContextHandle& context) {
  if (!context) return;
  start_layout_job(scope, context, LoadLayoutInputs{layout_dialog(*context)}, load_layout_job);
}

// The largest index stands for a channel with no series or no entry in the layout. As a sort key
// it also puts such channels after all the others.
std::size_t layout_position_of(const std::unordered_map<std::string, std::size_t>& positions,
                               const ScopeChannel& channel) {
  if (!channel.series) return std::numeric_limits<std::size_t>::max();
  const auto found = positions.find(channel_display_name(*channel.series));
  return found == positions.end() ? std::numeric_limits<std::size_t>::max() : found->second;
}

namespace {

void apply_layout(ScopeState& scope, const ScopeLayout& layout) {
  scope.playback.playing = false;
  scope.playback.last_tick.reset();
  std::unordered_map<std::string, std::size_t> positions;
  // When a name occurs twice the later entry wins: for a, b, a the map holds a at 2 and b at 1, so
  // b sorts ahead of a.
  for (std::size_t k = 0; k < layout.channels.size(); ++k) positions[layout.channels[k].display_name] = k;
  for (ScopeChannel& channel : scope.channels) {
    const std::size_t at = layout_position_of(positions, channel);
    // A channel the layout does not name keeps its colour and visibility.
    if (at == std::numeric_limits<std::size_t>::max()) continue;
    const ScopeLayoutChannel& entry = layout.channels[at];
    channel.colour = {entry.colour.r, entry.colour.g, entry.colour.b, 255};
    channel.visible = entry.visible;
  }
  if (scope.channels.size() >= 2) {
    // The sort must be stable, because unnamed channels all compare equal: with a layout of c, a
    // the channels a, b, c, d become c, a, b, d.
    std::stable_sort(scope.channels.begin(), scope.channels.end(), [&](const ScopeChannel& x, const ScopeChannel& y) {
      return layout_position_of(positions, x) < layout_position_of(positions, y);
    });
  }
  // A colour window asked for by index would now open on another channel.
  scope.colour_request.reset();
  scope.time_axis = layout.time_axis;
  // A file without a view line leaves the current view alone, whereas the cursors below are
  // assigned in any case.
  if (layout.view) set_view(scope, layout.view->first, layout.view->second);
  scope.cursors.a = layout.cursor_a;
  scope.cursors.b = layout.cursor_b;
  scope.cursors.cache_key.reset();
  // The selection is an index too and would point at another channel after the sort, so it goes
  // back to the first one.
  scope.selected_channel = scope.channels.empty() ? std::nullopt : std::optional<std::size_t>(0);
  scope.message.reset();
}

}  // namespace

void apply_layout_result(ScopeState& scope, gui::GuiContext& context) {
  auto outcome = file_picker::poll_job_text(scope.layout_job, context);
  if (!outcome) return;
  // Tested before the error text is looked at, so a job from an earlier generation can neither
  // change the scope nor leave a message on it.
  if (scope.job_generation != scope.current_generation) return;
  // This error means the job delivered no result at all; a file that could not be read or written
  // arrives as LayoutFailed below.
  if (!*outcome) {
    scope.message = std::move(outcome->error());
    return;
  }
  // LayoutCancelled matches no branch: closing the dialog leaves the scope and any message on it
  // as they were.
  std::visit(
      [&](auto& result) {
        using R = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<R, LayoutFailed>) {
          scope.message = std::move(result.message);
        } else if constexpr (std::is_same_v<R, LayoutSaved>) {
          scope.message.reset();
        } else if constexpr (std::is_same_v<R, LayoutLoaded>) {
          apply_layout(scope, result.layout);
        }
      },
      **outcome);
}

// Returns true in a frame where one of the buttons was clicked, even if no job could be started
// for it.
bool show_layout_strip(ScopeState& scope, gui::DrawArea& area, const gui::GuiContextHandle& context) {
  (void)area;
  bool chosen = false;
  if (ImGui::Button(i18n::tr("Earlier (←)"))) {
    pan_view(scope, -0.25);
    chosen = true;
  }
  if (ImGui::Button(i18n::tr("Later (→)"))) {
    pan_view(scope, 0.25);
    chosen = true;
  }
  if (ImGui::Button(i18n::tr("Clear cursors"))) {
    scope.cursors.a.reset();
    scope.cursors.b.reset();
    chosen = true;
  }
  if (ImGui::Button(i18n::tr("Save layout…"))) {
    start_save_layout(scope, context);
    chosen = true;
  }
  if (ImGui::Button(i18n::tr("Load layout…"))) {
    start_load_layout(scope, context);
    chosen = true;
  }
  return chosen;
}

}  // namespace haldora::scope

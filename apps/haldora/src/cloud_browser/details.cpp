/*
 * Draws the detail block of one logger and the table of its raw status values. The texts and
 * numbers shown are worked out by functions that only read the entry, and the two drawing
 * functions call them afresh for each frame. Values come from the logger's own status, so each is
 * treated as possibly absent, of another type or not finite. The drawing functions need a current
 * ImGui window, and the detail block takes its reference time from the caller.
 */
#include "cloud_browser/details.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::cloud_browser::data {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kTitle = wf::rgb(0x262626);
constexpr ImU32 kSecondary = wf::rgb(0x6D6D6D);
const std::initializer_list<std::string_view> kSignalKeys{"lte_signal_strenght", "lte_signal_strength"};

// The latest second a calendar date of four-digit years can name
// (9999-12-31 23:59:59 UTC).
constexpr std::int64_t kLastRepresentable = 253402300799;

// `text` cut with "…" to `width` in the toolkit's current font.
std::string fit_current(std::string_view text, float width) {
  // Passing both ends of the view to CalcTextSize means it need not end in a null character. The
  // font in force here must also be the one that draws the result, or the cut is wrong.
  return fit_with(text, width, [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Takes a pair only when both its numbers are present, so a free value in MB is never set against
// a total in GB. The MB pair wins; the GB pair is scaled by 1024, so 4 GB free is kept as 4096 MB.
std::optional<Storage> storage_of(const CloudLoggerEntry& entry) {
  const auto free_mb = entry.status_number({"free_space_MB"});
  const auto total_mb = entry.status_number({"max_space_MB"});
  if (free_mb && total_mb) return Storage{*free_mb, *total_mb};
  const auto free_gb = entry.status_number({"EMmcFreeGB"});
  const auto total_gb = entry.status_number({"EMmcSizeGB"});
  if (free_gb && total_gb) return Storage{*free_gb * 1024.0, *total_gb * 1024.0};
  return std::nullopt;
}

std::string size_text(double mb) {
  // 1536 MB is written as "1.5 GB", 512 MB as "512 MB".
  if (mb >= 1024.0) return fmt::format("{:.1f} GB", mb / 1024.0);
  return fmt::format("{:.0f} MB", mb);
}

std::string storage_text(const Storage& storage) {
  return i18n::trf("{} free of {}", size_text(storage.free_mb), size_text(storage.total_mb));
}

// The used share of the storage: 256 free of 1024 gives 1 - 0.25 = 0.75.
std::optional<float> storage_fill(const Storage& storage) {
  // Written as a negation so that a total that is not a number is refused along with zero and
  // negative ones.
  if (!(storage.total_mb > 0.0)) return std::nullopt;
  const double used = 1.0 - storage.free_mb / storage.total_mb;
  // A free value that is not a number gets this far, and clamp would pass it through. The clamp
  // itself handles free space above the total, which gives 0, and negative free space, which gives
  // 1.
  if (std::isnan(used)) return 0.0f;
  return static_cast<float>(std::clamp(used, 0.0, 1.0));
}

std::string model_line(const CloudLoggerEntry& entry) {
  const std::string_view name = model_name(entry.model);
  // A signal text such as "nan" reads as a number, so the finite test is what keeps it out of the
  // line.
  if (const auto signal = entry.status_number(kSignalKeys); signal && std::isfinite(*signal)) {
    return i18n::trf("{}  ·  Signal {:.0f}%", name, *signal);
  }
  return std::string(name);
}

std::string details_hover_text(const CloudLoggerEntry& entry, bool chinese) {
  std::string seen_line;
  if (const auto seen = last_seen(entry)) {
    // The exact time is written the same way in both languages.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(*seen);
    const std::string when = fmt::format("{:%d %b %Y %H:%M:%S}", seconds);
    // The format string is chosen at run time and so is not checked by the compiler: both
    // languages must keep exactly one placeholder. If the logger was never seen, the second line
    // of the tooltip stays empty.
    seen_line = fmt::format(fmt::runtime(chinese ? "最后在线：{} UTC" : "Last seen {} UTC"), when);
  }
  return fmt::format("{}\n{}", entry.folder, seen_line);
}

void logger_details(gui::DrawArea& area, const CloudLoggerEntry& entry, std::uint32_t interval, UtcTime now) {
  gui::GuiContext& context = area.context();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImRect block(top, {top.x + w, top.y + 128.0f});
  // Reserves the whole block in the window's layout at once. What follows is painted at positions
  // relative to `top` and does not move the cursor, so content that needs more height must also
  // raise the 128 here.
  ImGui::ItemSize(block.GetSize());
  ImGui::ItemAdd(block, 0);
  const gui::Response hover = gui::interact(area, block, area.make_id("cloud-logger-details"), gui::Sense::Hover);
  const auto r = [&](float x0, float y0, float x1, float y1) {
    return ImRect({top.x + x0, top.y + y0}, {top.x + x1, top.y + y1});
  };
  // The width of one of three columns to the right of the picture: a block 700 wide gives 200, so
  // the facts start at 100, 300 and 500.
  const float c = (w - 100.0f) / 3.0f;
  const gui::FontId small = cloud_font(context, 11.0f);
  const gui::FontId value_font = cloud_font(context, 12.0f);

  logger::paint_logger_picture(area, r(0, 0, 84, 128), entry.model);
  cloud_text(area, r(100, 0, w - 200, 22), logger_serial(entry.folder), cloud_font(context, 16.0f, true), kTitle);
  wf::paint_text_aligned(area, r(100, 25, w, 41), model_line(entry), small, kSecondary,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));

  // Last seen at the right edge, the status word and its marker before it.
  const auto seen = last_seen(entry);
  const std::string seen_text =
      seen ? i18n::trf("Last seen {}", relative_time_text(*seen, now)) : std::string(i18n::tr("Never reported"));
  // The header is laid out from right to left, each piece placed by the measured width of the one
  // before. With w = 700, a seen text of 120 starts at 580, the status word ends at 566, and if it
  // is 40 wide it starts at 526 with its marker from 514 to 521. The widths must be measured in
  // the font that paints them.
  const float seen_width = wf::one_line_width(context, seen_text, small);
  const float seen_left = top.x + w - seen_width;
  wf::paint_text_aligned(area, {{seen_left - 1.0f, top.y - 2.0f}, {top.x + w, top.y + 14.0f}}, seen_text, small,
                         kSecondary, wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
  const LoggerStatus status = logger_status(entry, interval, now);
  const std::string_view word = i18n::tr(status_label(status));
  const float word_width = wf::one_line_width(context, word, small);
  const float word_right = seen_left - 14.0f;
  const float word_left = word_right - word_width;
  wf::paint_text_aligned(area, {{word_left - 1.0f, top.y - 2.0f}, {word_right, top.y + 14.0f}}, word, small,
                         wf::rgb(0x444444), wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
  area.painter().AddRectFilled({word_left - 12.0f, top.y + 2.5f}, {word_left - 5.0f, top.y + 9.5f},
                               status_colour(status));

  // The three facts.
  const auto configuration = entry.status_text(kConfigNameKeys);
  const auto firmware = entry.status_text(kFirmwareKeys);
  const auto storage = storage_of(entry);
  const std::string not_reported(i18n::tr("Not reported"));
  const std::string facts[3] = {configuration.value_or(not_reported), firmware.value_or(not_reported),
                                storage ? storage_text(*storage) : not_reported};
  const std::string_view captions[3] = {i18n::tr("Configuration"), i18n::tr("Firmware"), i18n::tr("Storage")};
  for (int i = 0; i < 3; ++i) {
    const float x = 100.0f + static_cast<float>(i) * c;
    cloud_text(area, r(x, 54, x + c - 14, 69), captions[i], small, kSecondary);
    cloud_text(area, r(x, 70, x + c - 14, 88), facts[i], value_font, kTitle);
  }
  if (storage) {
    // A storage whose total is not positive still has its text above but gets no bar.
    if (const auto fill = storage_fill(*storage)) {
      // Sits under the third column: at w = 700 it runs from 500 to 680.
      const ImRect bar = r(100 + 2 * c, 91, 100 + 3 * c - 20, 96);
      area.painter().AddRectFilled(bar.Min, bar.Max, wf::rgb(0xF2F2F2));
      if (*fill > 0.0f) {
        area.painter().AddRectFilled(bar.Min, {bar.Min.x + bar.GetWidth() * *fill, bar.Max.y}, wf::rgb(0x1DA099));
      }
    }
  }
  const auto guid = entry.status_text(kConfigGuidKeys);
  cloud_text(area, r(100, 108, w, 124),
             guid ? i18n::trf("Configuration GUID  ·  {}", *guid) : std::string(i18n::tr("Configuration GUID not reported")),
             small, kSecondary);
  if (hover.hovered) {
    // The tooltip text is put together only while the pointer is over the block.
    wf::hover_tooltip(hover, details_hover_text(entry, i18n::current_language() == i18n::UiLanguage::Chinese));
  }
}

std::string status_value_text(std::string_view key, const nlohmann::json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  // The key's ending matches in any letter case, while the two upload keys further down must match
  // exactly. A time given as a string or a fraction stays as it is.
  if (lower(key).ends_with("_unix") && value.is_number_integer()) {
    // A value too large for a signed count stays plain too.
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                                                 : true;
    if (fits) {
      const std::int64_t seconds = value.get<std::int64_t>();
      // 1700000000 becomes "1700000000  (2023-11-14 22:13:20 UTC)". Values up to 1000000000 stay
      // plain, and the upper bound keeps the year within four digits.
      if (seconds > 1000000000 && seconds <= kLastRepresentable) {
        // Broken down by hand: the formatting library converts a time point
        // to nanoseconds first, which overflows after the year 2262.
        const std::chrono::sys_seconds when{std::chrono::seconds{seconds}};
        const auto day = std::chrono::floor<std::chrono::days>(when);
        const std::chrono::year_month_day date{day};
        const std::chrono::hh_mm_ss time{when - day};
        return fmt::format("{}  ({:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC)", text, static_cast<int>(date.year()),
                           static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                           time.hours().count(), time.minutes().count(), time.seconds().count());
      }
    }
  }
  if (key == "log_upload_size" && value.is_number_integer()) {
    // The unsigned test has to come first: a count above the signed range would be misread by the
    // signed get. Negative sizes stay plain.
    const bool non_negative = value.is_number_unsigned() || value.get<std::int64_t>() >= 0;
    if (non_negative) {
      const double bytes = value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                      : static_cast<double>(value.get<std::int64_t>());
      // 5242880 becomes "5242880  (5.0 MB)", a megabyte being 1048576 bytes here.
      return fmt::format("{}  ({:.1f} MB)", text, bytes / 1048576.0);
    }
  }
  if (key == "log_upload_speed") return fmt::format("{} kB/s", text);
  return text;
}

std::vector<std::pair<std::string, std::string>> status_json_rows(const CloudLoggerEntry& entry) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!entry.status) return rows;
  rows.reserve(entry.status->size());
  for (const auto& [key, value] : *entry.status) rows.emplace_back(key, status_value_text(key, value));
  return rows;
}

void status_json_table(gui::DrawArea& area, const CloudLoggerEntry& entry) {
  if (!entry.status) {
    ImGui::TextUnformatted(i18n::tr("This logger has not written a Status.json."));
    return;
  }
  const auto rows = status_json_rows(entry);
  (void)area;
  // Pushed before the table and popped after it whether or not the table opens, which keeps
  // ImGui's style stack balanced. EndTable, by contrast, may only be called when BeginTable
  // returned true.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {12.0f, 2.0f});
  if (ImGui::BeginTable("##cloud-status-json", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    // Keys get 40 percent of the width available here, at most 260: 500 gives 200, 1000 gives 260.
    const float key_width = std::min(ImGui::GetContentRegionAvail().x * 0.4f, 260.0f);
    for (const auto& [key, value] : rows) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // Keys and values are the logger's own text: drawn as text, never
      // read as format strings, and cut to their cells.
      ImGui::PushStyleColor(ImGuiCol_Text, kSecondary);
      ImGui::TextUnformatted(fit_current(key, key_width).c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      // The lower bound of 8 keeps the cut from being asked for a zero or negative width in a very
      // narrow window.
      ImGui::TextUnformatted(fit_current(value, std::max(ImGui::GetContentRegionAvail().x, 8.0f)).c_str());
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace haldora::cloud_browser::data

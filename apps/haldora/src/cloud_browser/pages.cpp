/*
 * Derives what the cloud browser's cards say from account and logger data, then draws them with
 * ImGui. The rules come first: last_seen feeds status_at, and both the sort order and the
 * displayed status follow from that path. Drawing is immediate mode: a card reserves its space and
 * collects its input through cloud_row_rect, then paints relative to the returned rectangle. The
 * page functions keep no state between calls and hand clicks back as return values for the caller
 * to act on. Callers pass in `now`, so one call judges its loggers by a single moment.
 */
#include "cloud_browser/pages.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cloud_browser/messages.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_dates.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::cloud_browser {

namespace wf = editors::winforms;
namespace cp = haldora_services::cloud_pending;

namespace {

constexpr ImU32 kTitle = wf::rgb(0x262626);
constexpr ImU32 kValue = wf::rgb(0x444444);
constexpr ImU32 kSecondary = wf::rgb(0x6D6D6D);
constexpr ImU32 kError = wf::rgb(0xDC143C);
constexpr ImU32 kWarning = wf::rgb(0xE69614);
// Besides the separator lines, this colours the transfer bar's outline and the marker of an
// account that is still connecting.
constexpr ImU32 kLine = wf::rgb(0xD2D2D2);
constexpr ImU32 kAccent = wf::rgb(0x1DA099);
// Shared by hovered cards and the resting background of section headers, so a change shows in
// both.
constexpr ImU32 kHoverFill = wf::rgb(0xF5FFFA);
// Also the fill of the transfer bar's finished part, not just the card outline.
constexpr ImU32 kCardBorder = wf::rgb(0xB4DEDB);
constexpr ImU32 kTrack = wf::rgb(0xF2F2F2);
constexpr ImU32 kBarText = wf::rgb(0x253645);
constexpr ImU32 kApplied = wf::rgb(0x2F9E44);

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// An explicit ASCII set does not depend on the locale, and it avoids std::isspace, which is
// undefined for negative char values such as UTF-8 bytes.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so it lives no longer than that text. Text made of
// whitespace alone ends up empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool in_domain(std::string_view host, std::span<const std::string_view> domains) {
  for (const auto domain : domains) {
    if (host == domain) return true;
    // The character before the suffix must be a dot, so that only true subdomains match. For
    // "s3.amazonaws.com" (16 characters) and "amazonaws.com" (13), index 16 - 13 - 1 = 2 holds
    // '.', a match; "notamazonaws.com" holds 't' there and is refused. The strict size test comes
    // first and keeps the index from wrapping below zero.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

// A rectangle relative to a card's top-left.
ImRect at(const ImRect& card, float x0, float y0, float x1, float y1) {
  return {{card.Min.x + x0, card.Min.y + y0}, {card.Min.x + x1, card.Min.y + y1}};
}

// A status marker and its word, centred on `centre_y`; returns the word's
// right edge.
float marker_and_word(gui::DrawArea& area, float x, float centre_y, ImU32 marker, std::string_view word, ImU32 colour) {
  const gui::FontId font = cloud_font(area.context(), 11.0f);
  // A 7 by 7 square; the word starts 12 from `x`, which leaves a gap of 5 between them.
  area.painter().AddRectFilled({x, centre_y - 3.5f}, {x + 7.0f, centre_y + 3.5f}, marker);
  const float width = wf::one_line_width(area.context(), word, font);
  // The rectangle is one pixel wider than the measured word. That pixel is not part of the
  // returned edge: with x = 10 and a word 50 wide, the result is 10 + 12 + 50 = 72.
  wf::paint_text_aligned(area, {{x + 12.0f, centre_y - 8.0f}, {x + 12.0f + width + 1.0f, centre_y + 8.0f}}, word, font,
                         colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  return x + 12.0f + width;
}

}  // namespace

// "Truck_SN1_SN204" gives "SN204": the search runs from the end, and the +1 skips only the
// underscore.
std::string logger_serial(std::string_view folder) {
  const auto sn = folder.rfind("_SN");
  return std::string(sn == std::string_view::npos ? folder : folder.substr(sn + 1));
}

// Returns the untranslated English text; logger_cards passes it through i18n::tr before painting
// it.
std::string_view status_label(LoggerStatus status) {
  switch (status) {
    case LoggerStatus::Online: return "Online";
    case LoggerStatus::SeenRecently: return "Seen recently";
    case LoggerStatus::Offline: return "Offline";
    case LoggerStatus::NeverReported: break;
  }
  return "Never reported";
}

// Offline and NeverReported share the grey, so only the word beside the marker tells them apart.
ImU32 status_colour(LoggerStatus status) {
  switch (status) {
    case LoggerStatus::Online: return kApplied;
    case LoggerStatus::SeenRecently: return kWarning;
    default: break;
  }
  return wf::rgb(0x969696);
}

std::uint32_t send_interval(std::uint32_t interval) { return interval == 0 ? 300 : interval; }

std::optional<UtcTime> last_seen(const CloudLoggerEntry& entry) {
  // A logger without a status file but with an active upload still gets a time here, so it is not
  // classed as NeverReported.
  std::optional<UtcTime> seen = entry.status_modified;
  // The part time counts only while the upload is active, and only when it is newer than the
  // status time. It can move the result forward but never back.
  if (entry.active_upload && entry.last_part_at && (!seen || *entry.last_part_at > *seen)) seen = entry.last_part_at;
  return seen;
}

std::int64_t whole_seconds(UtcTime from, UtcTime to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

namespace {

LoggerStatus status_at(const std::optional<UtcTime>& seen, std::uint32_t interval, UtcTime now) {
  if (!seen) return LoggerStatus::NeverReported;
  // Negative when the logger's time lies ahead of `now`, as with clocks that disagree; such a
  // logger passes the next test and counts as Online.
  const std::int64_t elapsed = whole_seconds(*seen, now);
  // Two send intervals plus a minute of slack. With no interval set that is 2 * 300 + 60 = 660 s,
  // so 660 is still Online and 661 is not. The widening to 64 bits comes before the doubling,
  // which could wrap in 32 bits for a large interval.
  if (elapsed <= 2 * static_cast<std::int64_t>(send_interval(interval)) + 60) return LoggerStatus::Online;
  // Tested after Online, so long intervals squeeze this class out: from 1770 s upwards the online
  // limit is at least 2 * 1770 + 60 = 3600 s and nothing is left for SeenRecently.
  if (elapsed <= 3600) return LoggerStatus::SeenRecently;
  return LoggerStatus::Offline;
}

}  // namespace

LoggerStatus logger_status(const CloudLoggerEntry& entry, std::uint32_t interval, UtcTime now) {
  return status_at(last_seen(entry), interval, now);
}

bool is_uploading(const CloudLoggerEntry& entry, UtcTime now) {
  // The check on last_part_at must precede its dereference. An active upload whose newest part is
  // 601 s old no longer counts here, yet last_seen still uses that part's time, because it looks
  // at active_upload alone.
  return entry.active_upload && entry.last_part_at && whole_seconds(*entry.last_part_at, now) <= 600;
}

bool logger_order(const CloudLoggerEntry& a, const CloudLoggerEntry& b, std::uint32_t interval, UtcTime now) {
  const auto seen_a = last_seen(a);
  const auto seen_b = last_seen(b);
  const auto class_a = status_at(seen_a, interval, now);
  const auto class_b = status_at(seen_b, interval, now);
  // Compares the enumerators' numeric values, so the order of LoggerStatus is also the page order;
  // renumbering it would reorder the cards.
  if (class_a != class_b) return class_a < class_b;
  // Within one class a missing time means both are missing, since status_at gives NeverReported
  // exactly when there is no time. Returning false both ways makes the two equal.
  if (!seen_a || !seen_b) return false;
  return *seen_a > *seen_b;
}

// The result points into `loggers`, so the listing must outlive it and must not be reallocated
// while it is in use. `interval` and `now` stay fixed during the sort, which keeps the comparison
// consistent.
std::pmr::vector<const CloudLoggerEntry*> sorted_loggers(std::span<const CloudLoggerEntry> loggers,
                                                         std::uint32_t interval, UtcTime now,
                                                         std::pmr::memory_resource* memory) {
  std::pmr::vector<const CloudLoggerEntry*> refs(memory);
  refs.reserve(loggers.size());
  for (const auto& entry : loggers) refs.push_back(&entry);
  // Ties fall back to the place in the listing, which makes the unstable
  // sort stable without the merge buffer a stable sort would allocate.
  std::sort(refs.begin(), refs.end(), [&](const CloudLoggerEntry* a, const CloudLoggerEntry* b) {
    if (logger_order(*a, *b, interval, now)) return true;
    if (logger_order(*b, *a, interval, now)) return false;
    // Comparing addresses is meaningful because the pointers all lead into the same contiguous
    // span, where a lower address means an earlier entry.
    return a < b;
  });
  return refs;
}

std::string relative_time_text(UtcTime time, UtcTime now) {
  return i18n::dates::relative_time(whole_seconds(time, now));
}

std::string endpoint_host(std::string_view endpoint) {
  std::string host(trim(endpoint));
  for (auto& c : host) {
    // Touches ASCII capitals only, so the bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (host.starts_with(scheme)) {
      host.erase(0, scheme.size());
      break;
    }
  }
  // When nothing is found, find_first_of returns npos, the largest size value; the min then keeps
  // the whole text. The port cut below works the same way.
  host.resize(std::min(host.find_first_of("/?#"), host.size()));
  host.resize(std::min(host.find(':'), host.size()));
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

std::string endpoint_display_text(const haldora_model::accounts::CloudAccount& account) {
  namespace s3 = haldora_services::s3;
  // Only ever points at string literals, so it stays valid after the local `host` is gone.
  std::string_view kind;
  // The stored type decides first for GCS, whatever the endpoint says. For other types a
  // recognised host outranks the stored type, which serves only as the last fallback.
  if (account.s3_type == s3::kTypeGcs) {
    kind = "Google Cloud";
  } else {
    const std::string host = endpoint_host(account.endpoint);
    if (in_domain(host, kAwsDomains)) kind = "AWS";
    else if (in_domain(host, kGoogleDomains)) kind = "Google Cloud";
    else if (in_domain(host, kAzureDomains)) kind = "Microsoft Azure";
    else kind = account.s3_type == s3::kTypeAws ? "AWS" : "S3-compatible";
  }
  // An AWS account with a region shows the region in place of its endpoint; without a region it
  // falls through to the endpoint, and with neither to the bare kind.
  if (kind == "AWS" && !account.region.empty()) return fmt::format("AWS  \u00B7  {}", account.region);
  if (!account.endpoint.empty()) return fmt::format("{}  \u00B7  {}", kind, account.endpoint);
  return std::string(kind);
}

std::optional<PendingLine> pending_line(std::span<const cp::PendingPublication> rows, UtcTime now) {
  const auto label = [](const cp::PendingPublication& row) {
    return row.kind.type == cp::PendingKind::Type::Config ? std::string(i18n::tr("Config"))
                                                           : i18n::trf("FW {}", row.kind.name);
  };
  // One publication still waiting hides the applied ones altogether. With one row waiting and two
  // applied, the line names only the waiting one, in the warning colour.
  std::vector<std::string> waiting;
  for (const auto& row : rows) {
    if (!row.applied_at) waiting.push_back(label(row));
  }
  if (!waiting.empty()) return PendingLine{i18n::trf("Pending: {}", fmt::join(waiting, ", ")), kWarning};
  std::vector<std::string> applied;
  // Reached only when no row is waiting, so each row here has an applied time. If all of them are
  // older than a day, the card gets no line and stays at its lower height.
  for (const auto& row : rows) {
    if (cp::sent_within_a_day(row.applied_at, now)) applied.push_back(label(row));
  }
  if (!applied.empty()) return PendingLine{i18n::trf("Applied: {}", fmt::join(applied, ", ")), kApplied};
  return std::nullopt;
}

// Gives for example "12 loggers, 3 online, 1 uploading" followed by the relative time. Zero counts
// are left out, and so is the time when no logger has one.
std::string account_summary(const CloudLoggerListing& listing, std::uint32_t interval, UtcTime now, bool in_chinese) {
  std::size_t online = 0, uploading = 0;
  std::optional<UtcTime> newest;
  for (const auto& entry : listing.loggers) {
    const auto seen = last_seen(entry);
    // Judging by the listing's own time keeps the counts steady while a listing stays on screen;
    // against `now`, loggers would drop out of "online" merely because the listing aged.
    if (status_at(seen, interval, listing.listed_at) == LoggerStatus::Online) ++online;
    if (is_uploading(entry, listing.listed_at)) ++uploading;
    if (seen && (!newest || *seen > *newest)) newest = seen;
  }
  // The format string is picked at run time, so fmt cannot check it while compiling; both language
  // forms must keep exactly one placeholder.
  std::string out = fmt::format(fmt::runtime(in_chinese ? "{} 台记录仪" : "{} loggers"), listing.loggers.size());
  if (online != 0) out += fmt::format(fmt::runtime(in_chinese ? "，{} 台在线" : ", {} online"), online);
  if (uploading != 0) out += fmt::format(fmt::runtime(in_chinese ? "，{} 台正在上传" : ", {} uploading"), uploading);
  if (newest) out += fmt::format("  \u00B7  {}", relative_time_text(*newest, now));
  return out;
}

// Returns a view into `text`. A carriage return is dropped only in front of a line feed; text
// without a line feed comes back untouched.
std::string_view first_line(std::string_view text) {
  const auto feed = text.find('\n');
  if (feed == std::string_view::npos) return text;
  std::string_view line = text.substr(0, feed);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

float logger_card_height(bool pending, bool uploading) {
  // These heights must match the offsets painted in logger_cards: the pending line takes 100 to
  // 116, and the bar is 16 high, starting at 120 with that line and at 100 without, which leaves 6
  // below it.
  return (pending ? 120.0f : 100.0f) + (uploading ? 22.0f : 0.0f);
}

CardGrid card_grid(float available_width) {
  // An infinite or NaN width would make the conversion to an integer below undefined, so it counts
  // as 0, which yields one column of width 0.
  const float w = std::isfinite(available_width) ? std::max(available_width, 0.0f) : 0.0f;
  // A column takes at least 270 plus the spacing of 8. The spacing is added to the width because n
  // cards have only n - 1 gaps: at 900, 908 / 278 = 3.27 gives 3 columns.
  const auto columns = static_cast<std::size_t>(std::max(1.0f, std::floor((w + kCardSpacing) / 278.0f)));
  const auto n = static_cast<float>(columns);
  // Rounding down keeps a row from exceeding the width. At 900 with 3 columns, (900 - 16) / 3 =
  // 294.67 becomes 294, and 2 pixels stay free at the right.
  return {columns, std::floor((w - kCardSpacing * (n - 1.0f)) / n)};
}

TransferBar transfer_bar(const CloudLoggerEntry& entry) {
  TransferBar bar;
  if (entry.upload_has_estimate) {
    bar.known = true;
    // The expected count is only an estimate: zero is raised to 1 to avoid a division by zero, and
    // an overshoot is capped. 12 parts of an expected 10 give a full bar while the text still
    // reads 12 of ~10.
    bar.fraction = std::min(static_cast<float>(entry.parts_sent) /
                                static_cast<float>(std::max<std::uint32_t>(entry.expected_parts, 1)),
                            1.0f);
    bar.text = i18n::trf("Uploading  ·  part {} of ~{}", entry.parts_sent, entry.expected_parts);
  } else {
    // `known` stays false here, so paint_transfer_bar draws the bare track with the text and no
    // filled part.
    bar.text = i18n::trf("Uploading  ·  {} parts sent", entry.parts_sent);
  }
  return bar;
}

std::string firmware_text(const CloudLoggerEntry& entry) {
  if (auto version = entry.status_text(kFirmwareKeys)) return i18n::trf("FW {}", *version);
  return i18n::tr("FW not reported");
}

std::string configuration_text(const CloudLoggerEntry& entry) {
  if (auto name = entry.status_text(kConfigNameKeys)) return std::move(*name);
  return i18n::tr("Configuration not reported");
}

// --- Drawing --------------------------------------------------------------

gui::FontId cloud_font(gui::GuiContext& context, float pixels, bool bold) {
  return wf::form_font(context, bold ? wf::FormFontFamily::SegoeUiBold : wf::FormFontFamily::SegoeUi,
                       pixels * 72.0f / 96.0f);
}

std::string fit_text(gui::GuiContext& context, std::string_view text, const gui::FontId& font, float width) {
  // Measures with the same font that is later painted; passing another font than the one drawn
  // would cut the text at the wrong place.
  return fit_with(text, width, [&](std::string_view t) { return wf::one_line_width(context, t, font); });
}

void section_header(gui::DrawArea& area, std::string_view title, std::string_view note) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect rect(top, {top.x + width, top.y + 21.0f});
  // The space is reserved before the visibility test, so a header scrolled out of view still takes
  // its 21 pixels and the content below does not shift.
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  if (!ImGui::IsRectVisible(rect.Min, rect.Max)) return;
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(rect.Min, rect.Max, kHoverFill);
  painter.AddRectFilled(rect.Min, {rect.Max.x, rect.Min.y + 1.0f}, kLine);
  painter.AddRectFilled({rect.Min.x, rect.Max.y - 1.0f}, rect.Max, kLine);
  gui::GuiContext& context = area.context();
  const gui::FontId note_font = cloud_font(context, 11.0f);
  const float note_width = note.empty() ? 0.0f : wf::one_line_width(context, note, note_font);
  if (!note.empty()) {
    wf::paint_text_aligned(area, {{rect.Max.x - 8.0f - note_width - 1.0f, rect.Min.y}, {rect.Max.x - 8.0f, rect.Max.y}},
                           note, note_font, kSecondary, wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
  }
  const gui::FontId title_font = cloud_font(context, 12.0f, true);
  // The title yields to the note: 8 of margin on each side, plus the note's width and a gap of 12.
  // At 400 wide with a note of 60, 400 - 16 - 72 = 312 is left. The value can turn negative in a
  // narrow window, hence the clamp on the rectangle below.
  const float room = rect.GetWidth() - 16.0f - (note_width > 0.0f ? note_width + 12.0f : 0.0f);
  wf::paint_text_aligned(area, {{rect.Min.x + 8.0f, rect.Min.y}, {rect.Min.x + 8.0f + std::max(room, 0.0f), rect.Max.y}},
                         fit_text(context, title, title_font, room), title_font, wf::rgb(0x000000),
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

gui::Response cloud_row_rect(gui::DrawArea& area, float width, float height, bool clickable, ImGuiID id) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImRect rect(top, {top.x + width, top.y + height});
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  // Runs even for a card out of view, so its response is always filled in; only the painting below
  // depends on visibility.
  gui::Response response = gui::interact(area, rect, id, clickable ? gui::Sense::Click : gui::Sense::Hover);
  // Callers lay out the card's contents from this rectangle, so it must be the full card as
  // reserved here.
  response.rect = rect;
  const bool hot = clickable && response.hovered;
  if (ImGui::IsRectVisible(rect.Min, rect.Max)) {
    area.painter().AddRectFilled(rect.Min, rect.Max, hot ? kHoverFill : wf::rgb(0xFFFFFF));
    area.painter().AddRect(rect.Min, rect.Max, hot ? kAccent : kCardBorder);
  }
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Lets callers test `clicked` alone, without remembering whether the card was clickable.
  if (!clickable) response.clicked = false;
  return response;
}

void cloud_text(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                ImU32 colour) {
  // Callers may pass a rectangle that has turned inside out, for instance when a long status word
  // leaves no room for the detail beside it; nothing is painted then.
  if (text.empty() || rect.GetWidth() <= 0.0f) return;
  const std::string shown = fit_text(area.context(), text, font, rect.GetWidth());
  wf::paint_text_aligned(area, rect, shown, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

void paint_transfer_bar(gui::DrawArea& area, const ImRect& rect, bool known, float fraction, std::string_view text) {
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(rect.Min, rect.Max, kTrack);
  if (known) {
    // std::clamp passes NaN through, so non-finite values are sorted out first and show as an
    // empty bar.
    const float share = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    if (share > 0.0f) {
      painter.AddRectFilled(rect.Min, {rect.Min.x + rect.GetWidth() * share, rect.Max.y}, kCardBorder);
    }
  }
  // Drawn after the fill, which would otherwise cover the outline, and before the text.
  painter.AddRect(rect.Min, rect.Max, kLine);
  const ImRect inner({rect.Min.x + 6.0f, rect.Min.y}, {rect.Max.x - 6.0f, rect.Max.y});
  const gui::FontId font = cloud_font(area.context(), 11.0f);
  wf::paint_text_aligned(area, inner, fit_text(area.context(), text, font, inner.GetWidth()), font, kBarText,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

namespace logger {

ImRect fitted(const ImRect& rect, float ratio) {
  float w = rect.GetWidth(), h = rect.GetHeight();
  // Written as a negation so that a NaN ratio is caught as well as zero and negative ones. The
  // result is an empty rectangle at the centre.
  if (w <= 0.0f || h <= 0.0f || !(ratio > 0.0f)) return {rect.GetCenter(), rect.GetCenter()};
  // Shrinks the side that is too long and keeps the other. In the 56 by 84 area of a logger card,
  // 56 / 84 = 0.67 exceeds kZodRatio, so the height stays 84 and the width becomes about 50.6.
  if (w / h > ratio) w = h * ratio;
  else h = w / ratio;
  const ImVec2 c = rect.GetCenter();
  return {{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}};
}

void paint_logger_picture(gui::DrawArea& area, const ImRect& rect, CloudLoggerModel model) {
  switch (model) {
    case CloudLoggerModel::Zod:
      wf::paint_icon(area, fitted(rect, kZodRatio), kZodPicture);
      return;
    case CloudLoggerModel::Zoz:
      wf::paint_icon(area, fitted(rect, kZozRatio), kZozPicture);
      return;
    case CloudLoggerModel::Unknown:
      break;
  }
  // Reached only for a model without a picture; the block takes 65 % of the width and 75 % of the
  // height.
  const ImVec2 c = rect.GetCenter();
  const float w = rect.GetWidth() * 0.65f, h = rect.GetHeight() * 0.75f;
  const ImRect block({c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f});
  area.painter().AddRectFilled(block.Min, block.Max, kBarText);
  wf::paint_text_aligned(area, block, "Zov", cloud_font(area.context(), 15.0f, true), wf::rgb(0xFFFFFF),
                         wf::alignment(wf::kAlignCentre, wf::kAlignCentre));
}

}  // namespace logger

namespace pages {

namespace {

// Cards in rows of `columns`, `spacing` apart.
void next_card(std::size_t i, std::size_t count, std::size_t columns) {
  // Nothing follows the last card, neither a pending SameLine that would pull the caller's next
  // item up beside it nor an extra gap. `columns` must not be 0, as it divides below;
  // account_cards raises it to at least 1.
  if (i + 1 == count) return;
  if ((i + 1) % columns != 0) {
    ImGui::SameLine(0.0f, kCardSpacing);
  } else {
    ImGui::Dummy({0.0f, kCardSpacing});
  }
}

void hover_text(const gui::Response& card, const std::string& text) {
  if (card.hovered) wf::hover_tooltip(card, text);
}

}  // namespace

AccountClick account_cards(gui::DrawArea& area, std::span<const CloudBrowserAccount> accounts, float card_width,
                           std::size_t columns, UtcTime now) {
  AccountClick click;
  gui::GuiContext& context = area.context();
  const bool zh = chinese();
  columns = std::max<std::size_t>(columns, 1);
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const CloudBrowserAccount& entry = accounts[i];
    // The listing has three states: not loaded yet, an error text, or a loaded listing. Only the
    // first makes the card unclickable; a failed account can be clicked to read its error.
    const bool connecting = std::holds_alternative<ListingNotLoaded>(entry.listing);
    const gui::Response card =
        cloud_row_rect(area, card_width, 66.0f, !connecting, area.make_id("cloud-account-card", i));
    const std::string endpoint = endpoint_display_text(entry.account);
    const ImRect& r = card.rect;
    const float p = card_width;
    if (ImGui::IsRectVisible(r.Min, r.Max)) {
      cloud_text(area, at(r, 10, 7, p - 10, 24), entry.name, cloud_font(context, 12.0f, true), kTitle);
      cloud_text(area, at(r, 10, 25, p - 10, 41), endpoint, cloud_font(context, 11.0f), kSecondary);
      std::string_view word;
      ImU32 marker = 0, word_colour = 0, detail_colour = kSecondary;
      std::string detail;
      if (connecting) {
        word = i18n::tr("Connecting…");
        marker = kLine;
        word_colour = kSecondary;
      } else if (const auto* error = std::get_if<std::string>(&entry.listing)) {
        word = i18n::tr("Needs attention");
        marker = kError;
        word_colour = kError;
        // The card has room for one line, so only the first line of the reason goes here; the
        // tooltip and the click message carry it in full.
        detail = std::string(first_line(failure_reason(*error)));
      } else {
        word = i18n::tr("Connected");
        marker = kAccent;
        word_colour = kValue;
        // std::get throws on any other alternative, so this relies on the two branches above
        // having handled the unloaded and failed states.
        detail = account_summary(std::get<CloudLoggerListing>(entry.listing), entry.account.status_send_time, now, zh);
        detail_colour = kValue;
      }
      const float word_end = marker_and_word(area, r.Min.x + 10.0f, r.Min.y + 52.0f, marker, word, word_colour);
      // The detail starts 10 after the status word, whose width varies with language and state, so
      // its place depends on the edge just returned.
      if (!detail.empty()) {
        cloud_text(area, {{word_end + 10.0f, r.Min.y + 45.0f}, {r.Min.x + p - 10.0f, r.Min.y + 60.0f}}, detail,
                   cloud_font(context, 11.0f), detail_colour);
      }
    }
    if (card.hovered) {
      if (const auto* error = std::get_if<std::string>(&entry.listing)) {
        hover_text(card, fmt::format(fmt::runtime(zh ? "{}\n{}\n\n{}\n\n点击查看完整错误。" : "{}\n{}\n\n{}\n\nClick to view the full error."),
                                     entry.name, endpoint, failure_reason(*error)));
      } else {
        hover_text(card, fmt::format("{}\n{}", entry.name, endpoint));
      }
    }
    if (card.clicked) {
      if (const auto* error = std::get_if<std::string>(&entry.listing)) {
        click.message = fmt::format("{}\n\n{}", entry.name, failure_reason(*error));
      } else if (!connecting) {
        // An index into `accounts` as passed to this call; it loses its meaning once that list
        // changes.
        click.open = i;
      }
    }
    next_card(i, accounts.size(), columns);
  }
  return click;
}

std::optional<std::string> logger_cards(gui::DrawArea& area, std::span<const CloudLoggerEntry* const> loggers,
                                        const CloudBrowserAccount& account, std::uint32_t interval, UtcTime now,
                                        float card_width, std::size_t columns, bool clicks_accepted) {
  std::optional<std::string> clicked;
  gui::GuiContext& context = area.context();
  const bool zh = chinese();
  columns = std::max<std::size_t>(columns, 1);
  // The cards of one row are as high as its tallest, so rows line up.
  for (std::size_t row = 0; row < loggers.size(); row += columns) {
    const std::size_t end = std::min(row + columns, loggers.size());
    for (std::size_t i = row; i < end; ++i) {
      const CloudLoggerEntry& entry = *loggers[i];
      // Looked up even for cards out of view, because the line decides the card's height and with
      // it the scroll layout.
      const auto pending = pending_line(cp::pending_for_target(account.account.bucket, entry.folder), now);
      const bool uploading = is_uploading(entry, now);
      const float height = logger_card_height(pending.has_value(), uploading);
      // The id comes from the folder name instead of the position, so a card keeps its identity
      // when a new listing or status reorders the page.
      const gui::Response card = cloud_row_rect(area, card_width, height, true,
                                                area.make_id("cloud-logger-card", std::hash<std::string>{}(entry.folder)));
      const ImRect& r = card.rect;
      const float p = card_width;
      // Cards out of view take their place only: a long list costs its
      // texts for the cards on screen.
      const bool visible = ImGui::IsRectVisible(r.Min, r.Max);
      // A hovered card goes on even when it is not visible, since its tooltip needs the texts
      // built below.
      if (!visible && !card.hovered) {
        if (card.clicked && clicks_accepted) clicked = entry.folder;
        // Skipping the card must still set up the layout for the next one, as the end of the loop
        // does; without this the row would break apart.
        if (i + 1 < end) ImGui::SameLine(0.0f, kCardSpacing);
        continue;
      }
      const std::string serial = logger_serial(entry.folder);
      const std::string firmware = firmware_text(entry);
      const std::string configuration = configuration_text(entry);
      if (visible) {
        logger::paint_logger_picture(area, at(r, 8, 8, 64, 92), entry.model);
        cloud_text(area, at(r, 74, 9, p - 10, 26), serial, cloud_font(context, 12.0f, true), kTitle);
        cloud_text(area, at(r, 74, 28, p - 10, 44), fmt::format("{}  \u00B7  {}", model_name(entry.model), firmware),
                   cloud_font(context, 11.0f), kSecondary);
        cloud_text(area, at(r, 74, 45, p - 10, 61), configuration, cloud_font(context, 11.0f), kValue);
        const LoggerStatus status = logger_status(entry, interval, now);
        const float word_end = marker_and_word(area, r.Min.x + 74.0f, r.Min.y + 74.0f, status_colour(status),
                                               i18n::tr(status_label(status)), kValue);
        const auto seen = last_seen(entry);
        cloud_text(area, {{word_end + 10.0f, r.Min.y + 67.0f}, {r.Min.x + p - 10.0f, r.Min.y + 82.0f}},
                   seen ? relative_time_text(*seen, now) : std::string(i18n::tr("no status yet")), cloud_font(context, 11.0f),
                   kSecondary);
        if (pending) {
          area.painter().AddRectFilled({r.Min.x + 8.0f, r.Min.y + 103.5f}, {r.Min.x + 15.0f, r.Min.y + 110.5f},
                                       pending->colour);
          cloud_text(area, at(r, 20, 100, p - 10, 116), pending->text, cloud_font(context, 11.0f), kValue);
        }
        if (uploading) {
          // The bar moves up into the pending line's place when there is none, in step with
          // logger_card_height.
          const float y = pending ? 120.0f : 100.0f;
          const TransferBar bar = transfer_bar(entry);
          paint_transfer_bar(area, at(r, 8, y, p - 8, y + 16), bar.known, bar.fraction, bar.text);
        }
      }
      if (card.hovered) {
        hover_text(card, fmt::format(fmt::runtime(zh ? "{}\n配置：{}\n{}" : "{}\nConfiguration: {}\n{}"), entry.folder, configuration,
                                     firmware));
      }
      // With clicks not accepted, cards still show their hover look and tooltip, but the click is
      // dropped.
      if (card.clicked && clicks_accepted) clicked = entry.folder;
      if (i + 1 < end) ImGui::SameLine(0.0f, kCardSpacing);
    }
    // A gap goes between rows only, so the list ends flush with its last row.
    if (end < loggers.size()) ImGui::Dummy({0.0f, kCardSpacing});
  }
  return clicked;
}

}  // namespace pages

}  // namespace haldora::cloud_browser

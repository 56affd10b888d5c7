#pragma once
// The cloud browser's cards and the rules behind them: a logger's serial,
// its status class and order, the account and logger cards, and the small
// drawing helpers every page of the browser shares (section header, card
// rectangle, one-line text, transfer bar, logger picture, endpoint text,
// relative time, pending-publication line).

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_browser/data.hpp"
#include "haldora/common/text_fit.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_services/cloud_pending.hpp"

namespace haldora::cloud_browser {

// The text after the underscore of the last "_SN" of the folder name (so it
// starts with "SN"), or the whole name when it holds no "_SN".
std::string logger_serial(std::string_view folder);

// A logger's status class, derived from its last-seen time, never stored.
// (Not the pending store's `cloud_pending::LoggerStatus`, which is what a
// status file says the logger runs.)
enum class LoggerStatus : std::uint8_t { Online = 0, SeenRecently = 1, Offline = 2, NeverReported = 3 };

std::string_view status_label(LoggerStatus status);
ImU32 status_colour(LoggerStatus status);

// The account's status-send interval in seconds, 300 when it sets none.
std::uint32_t send_interval(std::uint32_t interval);

// The later of the status file's time and, while an upload is in progress,
// its newest part's time.
std::optional<UtcTime> last_seen(const CloudLoggerEntry& entry);

// Whole seconds from `from` to `to`, truncated towards zero.
std::int64_t whole_seconds(UtcTime from, UtcTime to);

LoggerStatus logger_status(const CloudLoggerEntry& entry, std::uint32_t interval, UtcTime now);

// An upload is in progress and its newest part is at most 600 s old (also
// when it lies in the future).
bool is_uploading(const CloudLoggerEntry& entry, UtcTime now);

// Whether `a` goes before `b` in the Loggers page: by status class, then the
// later last-seen time first; loggers that never reported are equal.
bool logger_order(const CloudLoggerEntry& a, const CloudLoggerEntry& b, std::uint32_t interval, UtcTime now);

// The loggers in page order, as references into `loggers` (stable: equal
// loggers keep the listing order). The one allocation is the reference
// list's, from `memory`.
std::pmr::vector<const CloudLoggerEntry*> sorted_loggers(
    std::span<const CloudLoggerEntry> loggers, std::uint32_t interval, UtcTime now,
    std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// "just now", "{} min ago", "{} h ago", "yesterday", "{} days ago".
std::string relative_time_text(UtcTime time, UtcTime now);

// Known storage domains, by which an endpoint's host is classed.
inline constexpr std::string_view kAwsDomains[] = {"amazonaws.com", "amazonaws.com.cn"};
inline constexpr std::string_view kGoogleDomains[] = {"storage.googleapis.com", "storage.cloud.google.com"};
inline constexpr std::string_view kAzureDomains[] = {"blob.core.windows.net", "blob.core.usgovcloudapi.net",
                                                     "blob.core.chinacloudapi.cn", "blob.core.cloudapi.de",
                                                     "blob.storage.azure.net"};

// The host of an endpoint text: trimmed, lower-cased, without scheme, path,
// query, fragment, port and trailing dots.
std::string endpoint_host(std::string_view endpoint);

// The account card's second line: the storage class with the region (AWS)
// or the endpoint as entered.
std::string endpoint_display_text(const haldora_model::accounts::CloudAccount& account);

// The line a logger card shows for its pending publications.
struct PendingLine {
  std::string text;
  ImU32 colour = 0;
  bool operator==(const PendingLine&) const = default;
};
// A publication not yet applied shows as "Pending"; otherwise those applied
// within the last 24 hours as "Applied"; otherwise nothing.
std::optional<PendingLine> pending_line(std::span<const haldora_services::cloud_pending::PendingPublication> rows,
                                        UtcTime now);

// The summary of a loaded account's card: counts judged at the listing's
// time, the newest last-seen time measured to `now`. `chinese` picks the
// Chinese form.
std::string account_summary(const CloudLoggerListing& listing, std::uint32_t interval, UtcTime now, bool chinese);

// The first line of an error text (a carriage return before its line feed
// removed).
std::string_view first_line(std::string_view text);

// A logger card's height: 100, 120 with a pending line, 22 more while
// uploading.
float logger_card_height(bool pending, bool uploading);

// The card grid of an available width: at least one column.
struct CardGrid {
  std::size_t columns = 1;
  float card_width = 0.0f;
  bool operator==(const CardGrid&) const = default;
};
CardGrid card_grid(float available_width);
inline constexpr float kCardSpacing = 8.0f;

// What an uploading logger's transfer bar shows.
struct TransferBar {
  bool known = false;
  float fraction = 0.0f;
  std::string text;
};
TransferBar transfer_bar(const CloudLoggerEntry& entry);

// "FW {}" or "FW not reported"; the configuration name or
// "Configuration not reported".
std::string firmware_text(const CloudLoggerEntry& entry);
std::string configuration_text(const CloudLoggerEntry& entry);

// --- Drawing --------------------------------------------------------------

// The browser's fonts: `pixels` high, the bold face when asked.
gui::FontId cloud_font(gui::GuiContext& context, float pixels, bool bold = false);

using common::fit_with;

// `text` cut to fit `width` in `font` with "…" at its end (whole characters
// only); unchanged when it fits.
std::string fit_text(gui::GuiContext& context, std::string_view text, const gui::FontId& font, float width);

// The full available width × 21 at the cursor: the title and the right note.
void section_header(gui::DrawArea& area, std::string_view title, std::string_view note);

// Width × height at the cursor as a card: hovered (when clickable) it takes
// the hover look and the pointing hand.
gui::Response cloud_row_rect(gui::DrawArea& area, float width, float height, bool clickable, ImGuiID id);

// One line at the rectangle's top-left, cut with "…", clipped to it.
void cloud_text(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                ImU32 colour);

void paint_transfer_bar(gui::DrawArea& area, const ImRect& rect, bool known, float fraction, std::string_view text);

namespace logger {

// Width-to-height ratios of the two logger pictures.
inline constexpr float kZodRatio = 0.60286456f;
inline constexpr float kZozRatio = 0.5078125f;
inline constexpr std::string_view kZodPicture = "cloud-device/ruz";
inline constexpr std::string_view kZozPicture = "cloud-device/pro";

// Where a picture of `ratio` lies fitted and centred in `rect`.
ImRect fitted(const ImRect& rect, float ratio);

// The model's picture fitted into `rect`; an unknown model gets a
// placeholder block with "Zov".
void paint_logger_picture(gui::DrawArea& area, const ImRect& rect, CloudLoggerModel model);

}  // namespace logger

namespace pages {

// A click on an account card: a loaded account to open, or the message of a
// failed one.
struct AccountClick {
  std::optional<std::size_t> open;
  std::optional<std::string> message;
};

// The account cards at the cursor, `columns` to a row.
AccountClick account_cards(gui::DrawArea& area, std::span<const CloudBrowserAccount> accounts, float card_width,
                           std::size_t columns, UtcTime now);

// The logger cards of `loggers` (in page order) at the cursor; the folder of
// a clicked card when clicks are accepted.
std::optional<std::string> logger_cards(gui::DrawArea& area, std::span<const CloudLoggerEntry* const> loggers,
                                        const CloudBrowserAccount& account, std::uint32_t interval, UtcTime now,
                                        float card_width, std::size_t columns, bool clicks_accepted);

}  // namespace pages

}  // namespace haldora::cloud_browser

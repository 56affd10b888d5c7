/*
 * Draws one frame of the cloud browser and moves it between its three pages. show_browser_frame
 * lays out the tool strip and status text, then draws the current page through show_page in a
 * scroll area of its own; button presses are kept as flags and acted on after the page is drawn.
 * The move functions replace state.page through page_change. The pages read the account listings
 * held in CloudBrowserState anew each frame, so an account index or folder that no longer exists
 * is handled while drawing. Opening an account also arms a click guard, which the logger cards
 * obey.
 */
#include "cloud_browser/frame.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cloud_browser/logger.hpp"
#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/messages.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/file_picker/launchers.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/reflash/jobs.hpp"
#include "sd/find.hpp"

namespace haldora::cloud_browser {

namespace wf = editors::winforms;
using Clock = std::chrono::steady_clock;

namespace {

constexpr ImU32 kLine = wf::rgb(0xD2D2D2);
constexpr ImU32 kSecondary = wf::rgb(0x6D6D6D);
constexpr std::string_view kRefreshIcon = "FenwyrApps.Forms.FormLoggerSD/btnRefresh.Image";
constexpr std::string_view kUpdateIcon = "FenwyrApps.Properties.Resources/Reflash Logger 24";

// Asked afresh at each call, so text built with it follows a language switch from the next frame
// on.
bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// The cast gives a nanosecond time on platforms whose system clock ticks in another unit.
UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// Gives null both for a folder that is not in the list and for an account whose listing has not
// loaded or has failed. The pointer leads into the listing's own storage, so it is looked up again
// each frame and must not be kept once the listing is replaced.
const CloudLoggerEntry* find_logger(const CloudBrowserAccount& account, std::string_view folder) {
  const auto* listing = std::get_if<CloudLoggerListing>(&account.listing);
  if (listing == nullptr) return nullptr;
  for (const auto& entry : listing->loggers) {
    if (entry.folder == folder) return &entry;
  }
  return nullptr;
}

// The moves between pages in this file all end here, so none of them can forget the generation or
// the destination slot. The page is taken by value, which lets a caller build it from the old
// state.page, as go_back does, before that is overwritten.
void page_change(CloudBrowserState& state, BrowserPage page) {
  state.page = std::move(page);
  ++state.generation;
  reset_destination_slot(state);
}

// A label wrapped at the available width, drawn as text.
void label(std::string_view text, std::optional<ImU32> colour = std::nullopt) {
  // Push and pop hang on the same condition, which keeps ImGui's colour stack balanced; without a
  // colour the current text colour applies.
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  wf::wrapped_text(text);
  if (colour) ImGui::PopStyleColor();
}

// The thin upright line between strip items; its width counts in the
// strip's fit.
void strip_separator(gui::DrawArea& area, float& x, const ImRect& strip) {
  // The gap halves when the strip shows icons only. With x at 100 and the full strip, the line
  // covers 106 to 107 and x ends at 107, where the next button takes over.
  const bool icons_only = wf::strip_fit::icons_only(area, strip);
  const float gap = icons_only ? 3.0f : 6.0f;
  area.painter().AddRectFilled({x + gap, strip.Min.y + 2.0f}, {x + gap + 1.0f, strip.Max.y - 2.0f}, wf::rgb(0xDCDCDC));
  wf::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, x + gap + 1.0f, 0.0f);
  x += gap + 1.0f;
}

// "Update FW…": the file dialog for the logger, checked and published by
// the firmware job.
void start_firmware_update(CloudBrowserState& state, gui::GuiContext& context, std::size_t index,
                           const std::string& folder) {
  // Runs after the page was drawn, so the account and the logger are looked up again before a
  // dialog is offered for them.
  if (index >= state.accounts.size() || find_logger(state.accounts[index], folder) == nullptr) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.set_title(firmware_dialog_title(folder, chinese()));
  dialog.add_filter("Firmware", {"bin", "zip"});
  const std::filesystem::path shipped = reflash::firmware_folder();
  std::error_code error;
  // The error_code overload reports an unreadable path as "not a directory" instead of throwing;
  // the dialog then keeps its own starting folder.
  if (!shipped.empty() && std::filesystem::is_directory(shipped, error)) dialog.set_directory(shipped);
  // The GUI context lives for the whole run; the job only asks it for
  // repaints.
  const gui::GuiContextHandle handle(std::shared_ptr<void>(), &context);
  // The shared pointer behind the handle has an empty owner, so the handle neither keeps the
  // context alive nor deletes it.
  spawn_firmware_update_job(state, handle, index, folder, std::move(dialog), check_firmware_job);
}

}  // namespace

std::string page_debug_text(const BrowserPage& page) {
  switch (page.kind) {
    case BrowserPage::Kind::Servers: return "Servers";
    case BrowserPage::Kind::Units: return fmt::format("Units({})", page.account);
    // The folder is written quoted and escaped, followed by the account index, so equal folder
    // names in two accounts still give different texts.
    case BrowserPage::Kind::Unit: return fmt::format("Unit({:?}, {})", page.folder, page.account);
  }
  return {};
}

bool browser_busy(const CloudBrowserState& state) {
  if (state.logger_refresh) return true;
  return std::any_of(state.accounts.begin(), state.accounts.end(),
                     [](const CloudBrowserAccount& a) { return a.listing_job != nullptr; });
}

// From the Loggers page Back leads to the account cards, and it is offered there only when there
// are at least two accounts to choose between.
bool back_shown(const CloudBrowserState& state) {
  switch (state.page.kind) {
    case BrowserPage::Kind::Unit: return true;
    case BrowserPage::Kind::Units: return state.accounts.size() >= 2;
    case BrowserPage::Kind::Servers: break;
  }
  return false;
}

// Loading comes before any age, even if an earlier time is still stored. The result is empty when
// nothing on the page has been read yet.
std::string strip_status_text(const CloudBrowserState& state, Clock::time_point now) {
  if (browser_busy(state)) return "Loading\u2026";
  std::optional<Clock::time_point> since;
  switch (state.page.kind) {
    case BrowserPage::Kind::Servers:
      for (const auto& account : state.accounts) {
        // The oldest listing decides, so the text does not claim more freshness than the stalest
        // card has: accounts listed 5 s and 40 s ago give 40. Accounts that were not listed yet
        // are passed over.
        if (account.listed_at && (!since || *account.listed_at < *since)) since = account.listed_at;
      }
      break;
    case BrowserPage::Kind::Units:
      if (state.page.account < state.accounts.size()) since = state.accounts[state.page.account].listed_at;
      break;
    case BrowserPage::Kind::Unit:
      since = state.logger_refreshed_at;
      break;
  }
  if (!since) return {};
  // A time later than now counts as 0 instead of giving a negative age. The cast cuts off
  // fractions, so 12.9 s shows as 12.
  const auto seconds = *since > now ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now - *since).count();
  // fmt::runtime is needed because the format string is picked at run time; fmt then cannot check
  // it while compiling, so both languages must keep matching placeholders.
  return fmt::format(fmt::runtime(chinese() ? "{} 秒前更新" : "Updated {} s ago"), seconds);
}

// Goes up one level: from a logger to its account's list, from anywhere else to the accounts.
void go_back(CloudBrowserState& state) {
  if (state.page.kind == BrowserPage::Kind::Unit) {
    page_change(state, BrowserPage{BrowserPage::Kind::Units, state.page.account, {}});
  } else {
    page_change(state, BrowserPage{});
  }
  // A logger refresh left in the state would keep browser_busy true, and the list page would show
  // Loading with its Refresh button disabled.
  state.logger_refresh.reset();
  state.logger_refreshed_at.reset();
}

// Stays on the page: page_change is not called here, so scroll position and destination slot are
// left as they are. An account index out of range does nothing.
void refresh_page(CloudBrowserState& state) {
  switch (state.page.kind) {
    case BrowserPage::Kind::Servers:
      for (auto& account : state.accounts) start_logger_listing(account, state.bucket_of);
      break;
    case BrowserPage::Kind::Units:
      if (state.page.account < state.accounts.size()) {
        start_logger_listing(state.accounts[state.page.account], state.bucket_of);
      }
      break;
    case BrowserPage::Kind::Unit:
      // Only this logger is read again (by the driver); the list stays.
      state.logger_refreshed_at.reset();
      break;
  }
}

void open_account(CloudBrowserState& state, std::size_t index, double input_time, double double_click_time) {
  page_change(state, BrowserPage{BrowserPage::Kind::Units, index, {}});
  state.click_guard_deadline = input_time + double_click_time;
  state.click_guard = false;
}

// Reads nothing itself: the logger's data comes from the account's listing, and the stamp makes
// the strip count its age from the moment of opening.
void open_logger(CloudBrowserState& state, std::size_t index, std::string folder, Clock::time_point now) {
  page_change(state, BrowserPage{BrowserPage::Kind::Unit, index, std::move(folder)});
  state.logger_refreshed_at = now;
}

void fall_back_to_accounts(CloudBrowserState& state) { page_change(state, BrowserPage{}); }

void note_press(CloudBrowserState& state, double input_time) { state.click_guard = input_time < state.click_guard_deadline; }

// The deadline alone is not enough, as a click may complete on release. With a deadline of 10.3 s,
// a press at 10.2 s raises the flag, and its release at 10.35 s is still refused; the next press,
// at 10.3 s or later, lowers the flag again.
bool clicks_accepted(const CloudBrowserState& state, double input_time) {
  return input_time >= state.click_guard_deadline && !state.click_guard;
}

std::string firmware_dialog_title(std::string_view folder, bool in_chinese) {
  return fmt::format(fmt::runtime(in_chinese ? "{} 的固件" : "Firmware for {}"), logger_serial(folder));
}

void show_browser_frame(gui::DrawArea& content, CloudBrowserState& state, std::optional<PickedLogger>& picked,
                        const logs::pane::PaneInput& logs_input) {
  const ImVec2 origin = content.rect().Min;
  const ImRect frame(origin, {origin.x + kFrameWidth, origin.y + kFrameHeight});
  const ImRect strip(origin, {frame.Max.x, origin.y + kStripHeight});
  gui::DrawArea area = content.child(frame, content.make_id("cloud-browser-frame"));

  // The tool strip.
  const bool busy = browser_busy(state);
  float x = strip.Min.x + 6.0f;
  bool back = false, refresh = false, update = false;
  if (back_shown(state)) {
    back = sd::strip_button(area, x, strip, i18n::tr("‹ Back"), "", true).clicked;
  }
  // The busy value is taken once, before the page is drawn, so the look of the button and the
  // check before refresh_page agree within the frame.
  refresh = sd::strip_button(area, x, strip, i18n::tr("Refresh"), kRefreshIcon, !busy).clicked;
  if (state.page.kind == BrowserPage::Kind::Unit) {
    strip_separator(area, x, strip);
    const gui::Response button =
        sd::strip_button(area, x, strip, i18n::tr("Update FW…"), kUpdateIcon, firmware_update_enabled(state));
    if (button.hovered) wf::hover_tooltip(button, i18n::tr("Send a firmware file to this logger through the bucket."));
    update = button.clicked;
  }
  const std::string status = strip_status_text(state, Clock::now());
  if (!status.empty()) {
    wf::paint_text_aligned(area, {{strip.Min.x + 260.0f, strip.Min.y}, {strip.Max.x - 10.0f, strip.Max.y}}, status,
                           cloud_font(area.context(), 11.0f), kSecondary, wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
  }
  area.painter().AddRectFilled({strip.Min.x, strip.Max.y - 1.0f}, strip.Max, kLine);

  // The page in its own scroll area.
  const std::string scroll_name = "##cloud-page-" + page_debug_text(state.page);
  ImGui::SetCursorScreenPos({frame.Min.x, strip.Max.y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  // With no vertical item spacing, the gaps between the sections come from the explicit Dummy
  // items on the pages.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
  if (ImGui::BeginChild(ImGui::GetID(scroll_name.c_str()), {frame.GetWidth(), frame.Max.y - strip.Max.y}, false)) {
    gui::DrawArea page = gui::DrawArea::current(content.context());
    show_page(page, state, picked, logs_input);
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the condition,
  // as does the pop of both style values.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);

  // Strip actions last, so the page drawn above saw the state of this frame.
  if (back) {
    go_back(state);
  } else if (refresh && !busy) {
    // At most one strip action runs per frame. The page kind is tested again for the update
    // because drawing may have fallen back to the accounts since the button was drawn.
    refresh_page(state);
  } else if (update && state.page.kind == BrowserPage::Kind::Unit) {
    start_firmware_update(state, content.context(), state.page.account, state.page.folder);
  }
}

namespace {

void accounts_page(gui::DrawArea& area, CloudBrowserState& state, UtcTime now) {
  std::size_t connected = 0, failed = 0;
  for (const auto& account : state.accounts) {
    // An account whose listing has not loaded counts in neither number: one listed, one failed and
    // one unloaded give 3 saved, 1 connected and 1 needing attention.
    if (std::holds_alternative<CloudLoggerListing>(account.listing)) ++connected;
    if (std::holds_alternative<std::string>(account.listing)) ++failed;
  }
  const bool zh = chinese();
  std::string note = fmt::format(fmt::runtime(zh ? "已保存 {} 个  \u00B7  已连接 {} 个" : "{} saved  \u00B7  {} connected"),
                                 state.accounts.size(), connected);
  if (failed != 0) note += fmt::format(fmt::runtime(zh ? "  \u00B7  {} 个需要处理" : "  \u00B7  {} need attention"), failed);
  section_header(area, i18n::tr("Accounts"), note);
  if (state.accounts.empty()) {
    label(pages::no_accounts_text());
    return;
  }
  ImGui::Dummy({0.0f, kCardSpacing});
  pages::account_grid(area, state, now);
}

void loggers_page(gui::DrawArea& area, CloudBrowserState& state, std::optional<PickedLogger>& picked, UtcTime now) {
  const std::size_t index = state.page.account;
  // The index is checked before any use, since the page may outlast the account it points to. The
  // accounts page then appears on the next frame.
  if (index >= state.accounts.size()) {
    fall_back_to_accounts(state);
    return;
  }
  // The guard reads the first press of this frame.
  const double input_time = ImGui::GetTime();
  // The press must be noted before clicks_accepted is asked; otherwise a click in this frame would
  // be judged by the flag of the previous press.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) note_press(state, input_time);
  const bool accepted = clicks_accepted(state, input_time);

  const CloudBrowserAccount& account = state.accounts[index];
  const std::uint32_t interval = account.account.status_send_time;
  std::size_t listed = 0, online = 0;
  if (const auto* listing = std::get_if<CloudLoggerListing>(&account.listing)) {
    listed = listing->loggers.size();
    // Each comparison adds 1 or 0. Without a loaded listing both counts stay 0, and the heading is
    // still drawn.
    for (const auto& entry : listing->loggers) online += logger_status(entry, interval, now) == LoggerStatus::Online;
  }
  const bool zh = chinese();
  section_header(area, fmt::format(fmt::runtime(zh ? "记录仪  \u00B7  {}" : "Loggers  \u00B7  {}"), account.name),
                 fmt::format(fmt::runtime(zh ? "{} 台记录仪  \u00B7  {} 台在线" : "{} loggers  \u00B7  {} online"), listed, online));
  const auto clicked = pages::logger_list_page(area, account, interval, now, state.pick_logger, accepted);
  if (!clicked) return;
  // In pick mode the choice goes out through picked and the page stays; otherwise the click opens
  // the logger.
  if (state.pick_logger) {
    picked = PickedLogger{index, *clicked};
  } else {
    open_logger(state, index, *clicked, Clock::now());
  }
}

void logger_page(gui::DrawArea& area, CloudBrowserState& state, UtcTime now, const logs::pane::PaneInput& logs_input) {
  const std::size_t index = state.page.account;
  if (index >= state.accounts.size()) {
    fall_back_to_accounts(state);
    return;
  }
  const CloudBrowserAccount& account = state.accounts[index];
  const CloudLoggerEntry* entry = find_logger(account, state.page.folder);
  // The page stays open when the folder is missing, and this sentence also covers a listing that
  // is not loaded or has failed.
  if (entry == nullptr) {
    ImGui::Dummy({0.0f, 6.0f});
    label(data::folder_gone_text());
    return;
  }
  const CloudLoggerEntry& shown = *entry;
  // Taken before the heading, so the difference handed to cloud_logs_section covers everything
  // drawn above the logs.
  const float top = ImGui::GetCursorPosY();
  section_header(area, fmt::format("{}  \u00B7  {}", account.name, logger_serial(shown.folder)), "");
  ImGui::Dummy({0.0f, 6.0f});
  data::logger_details(area, shown, account.account.status_send_time, now);
  ImGui::Dummy({0.0f, 6.0f});
  data::upload_section(area, state, index, shown);
  data::cloud_logs_section(area, state, account, shown.folder, ImGui::GetCursorPosY() - top, logs_input);
  data::hardware_details_section(area, shown);
}

}  // namespace

void show_page(gui::DrawArea& area, CloudBrowserState& state, std::optional<PickedLogger>& picked,
               const logs::pane::PaneInput& logs_input) {
  // One time for the whole page, so the online count in the heading and the cards below it judge
  // loggers by the same moment.
  const UtcTime now = utc_now();
  switch (state.page.kind) {
    case BrowserPage::Kind::Servers: accounts_page(area, state, now); break;
    case BrowserPage::Kind::Units: loggers_page(area, state, picked, now); break;
    case BrowserPage::Kind::Unit: logger_page(area, state, now, logs_input); break;
  }
}

namespace pages {

std::string_view no_accounts_text() {
  return i18n::tr("No cloud storage accounts are saved. Add one in File → Settings → Cloud storage.");
}

void account_grid(gui::DrawArea& area, CloudBrowserState& state, UtcTime now) {
  const CardGrid grid = card_grid(ImGui::GetContentRegionAvail().x);
  const AccountClick click = account_cards(area, state.accounts, grid.card_width, grid.columns, now);
  if (click.open) {
    // ImGui's time starts the guard because loggers_page compares against the same clock. Opening
    // an account takes precedence over a card's message.
    open_account(state, *click.open, ImGui::GetTime(), ImGui::GetIO().MouseDoubleClickTime);
  } else if (click.message) {
    state.message = i18n::Text::verbatim(*click.message);
  }
}

std::optional<std::string> logger_list_page(gui::DrawArea& area, const CloudBrowserAccount& account,
                                            std::uint32_t interval, UtcTime now, bool pick, bool accepted) {
  const auto gap = [] { ImGui::Dummy({0.0f, 6.0f}); };
  gap();
  if (pick) {
    label(i18n::tr("Click the logger to run this project on. You see what changes before anything is written; "
                   "the logger loads it at its next configuration check."));
    gap();
  }
  if (std::holds_alternative<ListingNotLoaded>(account.listing)) {
    label(i18n::tr("Loading…"));
    return std::nullopt;
  }
  if (const auto* error = std::get_if<std::string>(&account.listing)) {
    label(failure_reason(*error), wf::rgb(0xDC143C));
    return std::nullopt;
  }
  // The unloaded and failed cases have returned above; std::get would throw if the listing held
  // anything but the logger list.
  const auto& listing = std::get<CloudLoggerListing>(account.listing);
  if (listing.loggers.empty()) {
    label(i18n::tr("This bucket has no logger folder yet. A logger makes its folder (named after its serial number, "
                   "for example ZOV02_A1_B005_SN0001234) the first time it connects."));
    return std::nullopt;
  }
  // A failure to read the running uploads does not hide the loggers: the warning stands above the
  // cards.
  if (listing.uploads_warning) {
    label(fmt::format(fmt::runtime(chinese() ? "未显示正在进行的上传：{}" : "Uploads in progress are not shown: {}"),
                      *listing.uploads_warning),
          wf::rgb(0xE69614));
    gap();
  }
  const auto order = sorted_loggers(listing.loggers, interval, now);
  const CardGrid grid = card_grid(ImGui::GetContentRegionAvail().x);
  return logger_cards(area, order, account, interval, now, grid.card_width, grid.columns, accepted);
}

}  // namespace pages

namespace data {

void upload_section(gui::DrawArea& area, CloudBrowserState& state, std::size_t index, const CloudLoggerEntry& entry) {
  section_header(area, i18n::tr("Upload"), "");
  // The firmware row fills this line.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect row(top, {top.x + width, top.y + kFirmwareRowHeight});
  // Reserves the row in ImGui's layout. The child area draws at a fixed rectangle, and without
  // this the next section would start on top of it.
  ImGui::ItemSize(row.GetSize());
  gui::DrawArea cell = area.child(row, area.make_id("cloud-firmware-row"));
  firmware_panel(cell, state, index, entry, std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                                 std::chrono::system_clock::now()));
}

void cloud_logs_section(gui::DrawArea& area, CloudBrowserState& state, const CloudBrowserAccount& account,
                        const std::string& folder, float used_height, const logs::pane::PaneInput& logs_input) {
  // A copy: the pane keeps the account while the listing changes it.
  const haldora_model::accounts::CloudAccount browsed = account.account;
  logs::open_logger_logs(state, browsed, folder, false);
  section_header(area, i18n::tr("Cloud logs"), "");
  // The logs pane takes what is left of the window's height.
  const float left = ImGui::GetWindowHeight() - used_height - (8.0f + 16.0f + ImGui::GetFrameHeight() + 2.0f);
  // The height kept back includes one frame height, that of the closed hardware header below the
  // pane. In a page 669 high with 230 used and a frame height of 19, the pane gets 669 - 230 - 45
  // = 394. When the sections above use up the page, the result is held at 0.
  logs::pane::show(area, state, std::max(left, 0.0f), browsed, logs_input);
}

void hardware_details_section(gui::DrawArea& area, const CloudLoggerEntry& entry) {
  // The table's rows are built only while the header is open.
  if (ImGui::CollapsingHeader(i18n::tr("Hardware details · Status.json"))) status_json_table(area, entry);
}

std::string_view folder_gone_text() { return i18n::tr("This logger's folder is gone from the bucket."); }

}  // namespace data

}  // namespace haldora::cloud_browser

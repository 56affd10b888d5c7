#pragma once
// Everything inside the cloud browser's window: the tool strip with Back,
// Refresh and "Update FW…", the status text, and the Accounts, Loggers and
// Logger pages with the moves between them and the click guard.

#include <chrono>
#include <optional>
#include <string>

#include "cloud_browser/details.hpp"
#include "cloud_browser/logs/pane.hpp"
#include "cloud_browser/mod.hpp"
#include "cloud_browser/pages.hpp"

namespace haldora::cloud_browser {

// The frame's fixed size inside the window's content.
inline constexpr float kFrameWidth = 940.0f;
inline constexpr float kFrameHeight = 700.0f;
inline constexpr float kStripHeight = 31.0f;

// The page's text for its scroll area's identity: every page, and every
// logger, keeps its own scroll position.
std::string page_debug_text(const BrowserPage& page);

// While any account is listed or the open logger is read again.
bool browser_busy(const CloudBrowserState& state);

// Whether "‹ Back" is shown on the page.
bool back_shown(const CloudBrowserState& state);

// The status text at the strip's right: "Loading…", "Updated {} s ago" or
// nothing.
std::string strip_status_text(const CloudBrowserState& state, std::chrono::steady_clock::time_point now);

// The page changes of the strip and the cards; each raises the generation
// and gives the state a fresh destination slot.
void go_back(CloudBrowserState& state);
void refresh_page(CloudBrowserState& state);
void open_account(CloudBrowserState& state, std::size_t index, double input_time, double double_click_time);
void open_logger(CloudBrowserState& state, std::size_t index, std::string folder,
                 std::chrono::steady_clock::time_point now);
void fall_back_to_accounts(CloudBrowserState& state);

// The click guard of the Loggers page: a press sets the flag to whether it
// came before the deadline; clicks are accepted only after it and while the
// flag is down.
void note_press(CloudBrowserState& state, double input_time);
bool clicks_accepted(const CloudBrowserState& state, double input_time);

// The title of the firmware file dialog.
std::string firmware_dialog_title(std::string_view folder, bool chinese);

// The strip, the status text and the page, in the frame's area at the
// content's top-left.
void show_browser_frame(gui::DrawArea& content, CloudBrowserState& state, std::optional<PickedLogger>& picked,
                        const logs::pane::PaneInput& logs_input = {});

// The driver of `run_frame` with the logs pane's input (the Library's
// databases, the open project and the download starters) handed on to the
// pane.
void run_frame(CloudBrowserState& state, gui::GuiContext& context,
               editors::triggers::look::PublicationRequest& publish_request,
               const logs::pane::PaneInput& logs_input);

// The current page, drawn at the cursor of the page's scroll area.
void show_page(gui::DrawArea& area, CloudBrowserState& state, std::optional<PickedLogger>& picked,
               const logs::pane::PaneInput& logs_input = {});

namespace pages {

// "No cloud storage accounts are saved. …"
std::string_view no_accounts_text();

// The Accounts page's card grid; applies a click.
void account_grid(gui::DrawArea& area, CloudBrowserState& state, UtcTime now);

// The body of the Loggers page of one account; the folder of a clicked card.
std::optional<std::string> logger_list_page(gui::DrawArea& area, const CloudBrowserAccount& account,
                                            std::uint32_t interval, UtcTime now, bool pick, bool clicks_accepted);

}  // namespace pages

namespace data {

// The Logger page's sections.
void upload_section(gui::DrawArea& area, CloudBrowserState& state, std::size_t index, const CloudLoggerEntry& entry);
// Points the logs pane at the logger (every frame: it lists only when the
// logger changes) and draws the pane in the height left.
void cloud_logs_section(gui::DrawArea& area, CloudBrowserState& state, const CloudBrowserAccount& account,
                        const std::string& folder, float used_height, const logs::pane::PaneInput& logs_input);
void hardware_details_section(gui::DrawArea& area, const CloudLoggerEntry& entry);
std::string_view folder_gone_text();

}  // namespace data

}  // namespace haldora::cloud_browser

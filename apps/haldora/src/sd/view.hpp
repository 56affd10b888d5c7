#pragma once
// The internal storage view: the connected logger's SD card (partitions and
// the logs on each), its tool strip and find bar, the card reads and the
// following of the log being recorded. One view lives for the whole run in
// the device fields; the device part resets it on every connect and
// disconnect.
//
// Everything here runs on the GUI thread; the jobs own copies of what they
// need and report through their slots.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "haldora/editors/winforms/modal_window.hpp"
#include "format/format.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/sd.hpp"
#include "logs/bus_database_map.hpp"
#include "sd/download_job.hpp"
#include "sd/request.hpp"
#include "sd/transfer.hpp"

namespace haldora::library {
struct LibraryEntry;
}
namespace haldora_model::project {
struct Project;
}

namespace haldora::sd {

using MessageBox = editors::winforms::MessageBoxSpec;

// The view's one message box, its title and text kept as patterns and
// values and written out when drawn, so that a result that arrived before a
// switch of language reads in the language shown. A plain box's texts are
// shown translated when the catalog holds them, as every box's are.
// The titles of the view's boxes: about the card's list, and about a
// download.
inline constexpr std::string_view kListingTitle = "Internal Storage";
inline constexpr std::string_view kDownloadTitle = "Download";

struct SdMessage {
  SdMessage() = default;
  SdMessage(i18n::Text title, i18n::Text text, editors::winforms::MessageIcon icon = {},
            editors::winforms::MessageButtons buttons = editors::winforms::MessageButtons::Ok)
      : title(std::move(title)), text(std::move(text)), icon(icon), buttons(buttons) {}
  SdMessage(const MessageBox& box)  // NOLINT(google-explicit-constructor): every plain box converts
      : title(i18n::Text::known(box.title)), text(i18n::Text::known(box.text)), icon(box.icon),
        close_result(box.close_result), buttons(box.buttons) {}

  // In this thread's language.
  MessageBox box() const { return MessageBox{title.str(), text.str(), icon, close_result, buttons}; }

  i18n::Text title;
  i18n::Text text;
  editors::winforms::MessageIcon icon = editors::winforms::MessageIcon::None;
  std::uint8_t close_result = editors::winforms::kNoMessageResult;
  editors::winforms::MessageButtons buttons = editors::winforms::MessageButtons::Ok;
};
using Listing = kolven_link::sd::SdCardInfo;
using ListingResult = std::expected<Listing, kolven_link::Sentence>;
using TimePoint = std::chrono::steady_clock::time_point;
// The monotonic clock the view and its poll job read; tests inject theirs.
using Clock = std::function<TimePoint()>;

// A job of the view whose outcome is a text (empty: done).
using ViewJob = file_picker::JobSlot<std::string>;

inline constexpr std::string_view kListingLabel = "SD listing";
inline constexpr std::string_view kFollowLabel = "follow the recording log";

// The format window lives with the view for the view's whole life.
using SdFormatWindow = format::SdFormatWindow;

// How fast the newest log of a partition grows, from two polls.
struct GrowthSample {
  TimePoint sampled{};
  std::uint64_t size = 0;
  double size_rate = 0.0;  // bytes per second
  double end_rate = 0.0;   // logger seconds per second, at most 2
  std::uint32_t end_time = 0;
};

// A partition's log count and its newest log (none when the count is 0).
struct PollNewest {
  std::uint16_t count = 0;
  std::optional<kolven_link::LogInfo> newest;
};
// The link cannot ask for the newest log (a network link).
struct PollUnavailable {};

// One partition's answer to a poll.
struct FollowPoll {
  using Newest = PollNewest;
  using Unavailable = PollUnavailable;
  std::variant<Newest, Unavailable, std::string> answer;
  std::uint8_t partition = 0;
  std::chrono::nanoseconds took{0};
};
using FollowAnswer = std::vector<FollowPoll>;

struct FollowState {
  file_picker::JobSlot<FollowAnswer> follow_job;
  TimePoint started{};
  std::optional<i18n::Text> notice;  // written out when drawn
  std::optional<TimePoint> next_poll;
  std::map<std::pair<std::uint64_t, std::uint16_t>, GrowthSample> growth;
  bool stopped = false;
  std::uint8_t failures = 0;
};

struct FindState {
  std::string text;
};

struct SdAction {
  enum Code : std::uint8_t {
    Refresh = 0,
    Download = 1,
    DownloadOptions = 2,
    ShowDatalog = 3,
    FormatSd = 4,
    FindNext = 5,
    FastDownload = 6,
    RestoreConfiguration = 7,
    Device = 8,
  };
  std::uint8_t code = Refresh;
  std::uint64_t parameter = 0;
  bool operator==(const SdAction&) const = default;
};

// What the view asks the device part to do after a frame.
enum class DeviceRequest : std::uint8_t { LoggerInfo = 0, Disconnect = 1, Nothing = 2 };

// A download waiting for the answer to the overwrite prompt.
using ParkedDownload = DestinationChoice;

struct RestoreRequest {
  std::string serial;
  Link link;
  std::string log_name_text;
};

struct SdView;
struct SdViewContext;

// What the progress window of a running download shows beside the job:
// the display name of each log, the shared progress cell, and the link the
// abort prompt stops.
struct DownloadExtras {
  std::vector<std::string> names;
  std::shared_ptr<SdTransferProgress> progress;
  Link link;
  // The byte count the progress window last saw change, and when: a copy
  // whose count stands still is waiting for the logger.
  std::uint64_t seen_done = 0;
  std::optional<std::chrono::steady_clock::time_point> seen_at;
  // The view's generation when the download started: a connection ended
  // or made since then is a later one.
  std::uint64_t generation = 0;
};

// The list's file names and their sort keys, kept from frame to frame while
// the rows they were made for stay the same (made anew they would cost more
// than the rest of the frame on a full card).
struct ListNames {
  struct Row {
    std::uint32_t start_time = 0;
    std::uint32_t first_sector = 0;
    std::uint16_t index = 0;
    std::string name;
    std::string lower;
  };
  std::string label;
  std::size_t partition = static_cast<std::size_t>(-1);
  std::vector<Row> rows;
  // Per row the place of its lower-cased name among all of them (equal names
  // share one), made again only when a name changed: the frames after it
  // compare numbers instead of names.
  std::vector<std::uint32_t> name_rank;
  bool ranks_valid = false;
};

// The names of a listing's rows, made on the thread of the job that read
// the listing (one ListNames per partition, ranked): on a full card they
// would cost the GUI thread tens of milliseconds in the frame the listing
// arrives in. The job fills it before it sends its listing.
struct ListingNames {
  std::mutex mutex;
  std::vector<ListNames> partitions;
};

// One list row of this frame: its end time and size as following estimates
// them.
struct ListEntry {
  std::uint32_t start_time = 0;
  std::uint32_t end_time = 0;
  std::uint64_t size = 0;
};

// Where the actions that download or send go; each is filled in by the part
// that carries it out, and an empty one does nothing.
struct SdActionTargets {
  std::function<void(SdView&, const SdViewContext&, std::uint64_t parameter)> download;
  // The rows and, for each, the file it is saved to.
  std::function<void(SdView&, const SdViewContext&, std::vector<LogRow>, std::vector<std::filesystem::path>)>
      show_datalog;
  std::function<void(SdView&, const SdViewContext&)> restore;
};

struct SdView {
  std::optional<std::size_t> anchor_row;
  std::optional<std::size_t> cursor_row;
  std::optional<std::size_t> scroll_to_row;
  SdFormatWindow format;
  std::optional<std::uint64_t> pending_destinations;
  std::optional<std::uint64_t> card_capacity;
  std::optional<Listing> listing;
  file_picker::JobSlot<ListingResult> read_job;
  file_picker::JobSlot<TransferResult> download_job;
  DownloadExtras download;
  bool show_datalog_download = false;
  // Files a Show datalog download saved; the frame moves them to the log
  // viewer's queue.
  std::vector<std::filesystem::path> opened_logs;
  file_picker::JobSlot<RestoreResult> restore_job;
  FollowState follow;
  FindState find;
  std::vector<std::size_t> row_order;
  // 0 name, 1 start time, 2 end time, 3 size; newest first to begin with.
  std::uint8_t sort_key = 1;
  bool sort_ascending = false;
  ListNames list_names;
  // Names made for the listing's other partitions, or kept from a tab left:
  // the list takes the one of its label and partition instead of making it.
  std::vector<ListNames> prepared_names;
  // What the names are made with: the connected logger's serial (see
  // log_name_label), as the device part last gave it. A listing job makes
  // its names with the label of the moment it starts.
  std::string card_label;
  // Filled by the running listing job, taken with its listing.
  std::shared_ptr<ListingNames> job_names;
  // The names of the shown listing for a label that changed after its names
  // were made, made on their own job (every partition, ranked); the list
  // keeps the names it has until they arrive.
  file_picker::JobSlot<std::vector<ListNames>> names_job;
  std::string names_job_label;
  std::vector<ListEntry> list_entries;
  i18n::Text status;  // written out when drawn
  bool status_is_error = false;
  std::optional<std::string> notice;
  std::optional<SdMessage> message;
  std::optional<MessageBox> abort_prompt;
  std::optional<MessageBox> overwrite_prompt;
  std::optional<ParkedDownload> parked_download;
  std::optional<MessageBox> fast_download_box;
  std::optional<SdMessage> restore_confirm;
  std::optional<RestoreRequest> restore_request;
  std::optional<SdAction> deferred_action;
  std::shared_ptr<kolven_link::sd::CatalogueProgress> read_progress =
      std::make_shared<kolven_link::sd::CatalogueProgress>();
  // The destination chooser's slot, shared with the rest of the program.
  file_picker::JobSlot<DestinationChoice> shared_job;
  std::size_t partition = 0;
  std::set<std::size_t> selected_rows;
  std::uint64_t generation = 0;
  bool show_download_options = false;
  // The Download Options: a row of kDownloadFormats, three options, the
  // project's export signals instead of the databases, and the database of
  // each bus. Kept across connections.
  std::uint8_t download_format = 0;
  bool merge_into_one = false;
  bool date_time_column = false;
  bool compress_mdf4 = true;
  bool use_project_export_settings = true;
  logs::BusDatabaseMap bus_databases = logs::new_bus_database_map({}, {});
  bool fast_download = false;
  bool relist_by_follow = false;
  // The card was formatted or the user asked for a refresh: the device part
  // brings the rest of what it shows of the logger up to date
  // (take_logger_changed).
  bool logger_changed = false;
  // The connected logger's model (0 to 3), 255 for none.
  std::uint8_t device_hint = 255;
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  // The user's cache folder, in which Show datalog keeps its "Haldora" folder.
  std::function<std::filesystem::path()> cache_folder;
  // The program's data folder (the vault's home); empty: the user's own.
  std::function<std::optional<std::filesystem::path>()> data_folder;
  // What the download, restore and re-listing jobs take from the machine.
  SdJobEnvironment job_environment;
  SdActionTargets targets;
  // Where jobs start and repaints are asked for; none in tests that start
  // no job.
  gui::GuiContextHandle gui;
};

// The older name the device part knows it by.
using SdCardView = SdView;

struct SdViewContext {
  Link link;
  std::string log_name_text;
  std::string serial;
  // The program's database library and the open project, when there is one.
  const std::vector<library::LibraryEntry>* database_library = nullptr;
  const haldora_model::project::Project* project = nullptr;
  bool enabled = false;
  bool partitions_supported = false;
  bool logger_info_enabled = false;
  bool disconnect_enabled = false;
  bool follow_allowed = false;
};

// The process-wide follow-the-recording flag, mirrored from the settings.
bool follow_recording();
void set_follow_recording(bool on);

bool is_busy(const SdView& view);
// Whether the view changed the logger or asked for it to be read again
// since the last call; clears the mark.
inline bool take_logger_changed(SdView& view) { return std::exchange(view.logger_changed, false); }
// Only a read or a follow poll runs.
bool is_only_reading(const SdView& view);
bool is_idle(const SdView& view);
// The view holds the logger itself: the shared slot, a parked download, a
// download, a restore or a running format.
bool holds_logger(const SdView& view);
// Forgets the previous logger's card; downloads and restores run on.
void reset_view(SdView& view);

// Refresh: resets following and starts a full read, unless busy.
void start_card_read(SdView& view, Link link);
// Starts a full read without asking whether the view is busy.
void begin_card_read(SdView& view, Link link);
// The job body of a full read.
ListingResult card_read_job(kolven_link::LoggerLink& link, kolven_link::sd::CatalogueProgress& progress);
// The label of the list's file names for a logger's serial: the serial
// without the white space around it.
std::string log_name_label(std::string_view serial);
// A new names cell for a listing job about to start (the view forgets the
// cell of any earlier job).
std::shared_ptr<ListingNames> new_job_names(SdView& view);
// On the job's thread: the names of a listing that was read, for `label`.
void make_job_names(ListingNames& cell, const ListingResult& result, std::string_view label);
// The label the list makes its names with in this frame: `label` when its
// names are at hand (or no job can make them); otherwise a job is started
// that makes them for the whole listing, and until it delivers the list goes
// on with the names it already has for the partition shown.
std::string list_names_label(SdView& view, const std::string& label);

std::vector<LogRow> collect_selected_rows(const SdView& view);
// Logger seconds as "%Y-%m-%d %H:%M:%S", without any time-zone conversion.
std::string logger_time_text(std::uint32_t seconds);

// Applies what the read, restore and download jobs delivered, in that
// order; each result is taken once.
void apply_job_results(SdView& view);
void apply_listing(SdView& view, ListingResult result);
void apply_restore_result(SdView& view, RestoreResult result);
void apply_download_result(SdView& view, TransferResult result);
// The status line of a finished download, written out when shown.
i18n::Text download_summary(const SdTransferOutcome& outcome);
// The card read that follows a fast download: 2 s later, then the listing.
ListingResult relist_after_download(kolven_link::LoggerLink& link, const kolven_link::Sleeper& sleeper);
// The abort prompt's worker: asks the link once to stop what runs.
void stop_logger_operation(Link link);
// The program's data folder as the view sees it.
std::optional<std::filesystem::path> view_data_folder(const SdView& view);
// Restore configuration: the confirmation for the newest saved file, or
// the box that says none is saved.
void offer_restore(SdView& view, const SdViewContext& context);
inline void update_view(SdView& view) { apply_job_results(view); }

// The second half of the view, once per frame: job results, the
// destination answer, the format window and its request, the progress
// window of a transfer, and the prompts and the message box. Every action
// that reaches the logger checks first that the logger the request was made
// for is still connected and free.
void handle_actions(SdView& view, gui::GuiContext& gui, Link link, std::optional<std::string> connected_serial,
                    bool other_logger_job);
// The format window fails with the busy sentence.
void format_busy_notice(SdFormatWindow& window);
// The "Files already exist" box for the existing paths of a download to
// `destinations` files.
MessageBox overwrite_prompt(const std::vector<std::filesystem::path>& existing, std::size_t destinations);
// The progress window's figures of one frame.
struct ProgressLines {
  std::string line1;  // several logs only
  std::string line2;  // the byte line or the stage
  float fraction = 0.0f;
};
ProgressLines progress_lines(SdTransferProgress& progress, const std::vector<std::string>& names);
// The progress window of the running transfer; Cancel and the close cross
// open the abort prompt.
void progress_window(SdView& view, gui::GuiContext& gui);
inline constexpr std::uint64_t kProgressWindowId = 0x7364'2d70'726f'6772ULL;
// The abort prompt's message box, raised above the progress window.
inline constexpr std::uint64_t kAbortPromptId = 0x7364'2d61'626f'7274ULL;
// Cancel or the close cross of the progress window: the abort prompt,
// unless it is open or the transfer is already being cancelled.
void ask_to_abort(SdView& view);
// The answers of the boxes (a message box value, 255 for none yet).
void answer_abort_prompt(SdView& view, std::uint8_t answer);
void answer_overwrite_prompt(SdView& view, std::uint8_t answer, const Link& link,
                             const std::optional<std::string>& connected_serial, bool other_logger_job);
void answer_restore_confirm(SdView& view, std::uint8_t answer, const std::optional<std::string>& connected_serial,
                            bool other_logger_job);
// What the format window asked for in a frame: a new card read after the
// job, or the checked start of the job.
void format_request(SdView& view, format::PartitionLayout layout, const Link& link,
                    const std::optional<std::string>& connected_serial, bool other_logger_job);
void apply_format_outcome(SdView& view, const format::FormatOutcome& outcome, const Link& link,
                          const std::optional<std::string>& connected_serial, bool other_logger_job);
// Opens the format window for the connected logger (not while it runs).
void open_format_window(SdView& view, const SdViewContext& context);

// The action a frame performs after F5, deferral and the stored action;
// `f5` is the key press of this frame.
std::optional<SdAction> frame_action(SdView& view, std::optional<SdAction> clicked, bool actions_enabled,
                                     bool list_enabled, bool f5);
// Selects every row of the current partition.
void select_all_rows(SdView& view);
// Find next over the current partition's rows in display order.
void find_next(SdView& view, const SdViewContext& context);
// Saves the selected rows into the datalog folder to open them.
void show_datalog(SdView& view, const SdViewContext& context);
void perform_action(SdView& view, const SdViewContext& context, const SdAction& action);

namespace view {
DeviceRequest show(SdView& view, gui::DrawArea& area, const SdViewContext& context);

// The Download Options window's identity (its remembered position).
inline constexpr std::uint64_t kDownloadOptionsId = 0x7364'2d64'6f70'7473ULL;

// What the Download Options form's buttons asked for in a frame.
enum class OptionsAnswer : std::uint8_t { None, Download, Cancel };

// The Download Options window, while `show_download_options` is set:
// Download, Cancel and the close cross close it; Download then asks for the
// destinations. `can_start`: the logger is free and no SD job runs.
void download_options_window(SdView& view, gui::GuiContext& gui, const SdViewContext& context, bool can_start);
// Its content, drawn into the window's 430 × 400 content area.
OptionsAnswer download_options_form(SdView& view, gui::DrawArea& content, const SdViewContext& context,
                                    bool can_start);

// The two texts that carry a number: the encrypted-log warning and the
// project box's label, each from the template of the thread's language.
std::string encrypted_warning_text(std::size_t count);
std::string project_settings_text(std::size_t signals);
}

// Every character but A-Z, a-z, 0-9 and "-" becomes one "_" (a multi-byte
// UTF-8 character counts as one).
std::string clean_name_part(std::string_view text);

}  // namespace haldora::sd

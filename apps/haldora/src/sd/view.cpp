/*
 * Runs the SD card view: each frame collects finished background jobs, works out what the user may
 * do, draws the list and carries out at most one action. All state lives in `SdView`; workers get
 * copies or shared cells and hand results back through job slots, which the frame polls. A card
 * read passes through `start_card_read`, `begin_card_read` and the worker, then returns by way of
 * `apply_job_results` to `apply_listing_as`. Busy tests decide which clicks run, wait or are
 * dropped, so a new kind of job must be added to them.
 */
#include "sd/view.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "platform/folders.hpp"
#include "sd/datalog.hpp"
#include "sd/destination.hpp"
#include "sd/find.hpp"
#include "sd/follow.hpp"
#include "sd/link_text.hpp"
#include "sd/list.hpp"
#include "sd/sort.hpp"

namespace haldora::sd {

namespace {

// Relaxed access is enough, since the flag stands alone and no other data is published through it.
std::atomic<bool> g_follow_recording{true};

template <class T>
bool running(const file_picker::JobSlot<T>& job) {
  return !job.empty();
}

// Lets go of the job under the cell's own lock. The slot can be const because only the cell it
// refers to changes. Dropping an empty slot is harmless, so callers do not test first.
template <class T>
void drop(const file_picker::JobSlot<T>& job) {
  std::lock_guard lock(job.cell().mutex);
  job.cell().job.reset();
}

bool format_running(const SdView& view) { return format::is_running(view.format); }

// Busy for any reason but a read or a follow poll.
bool busy_beyond_reading(const SdView& view) {
  return running(view.shared_job) || view.parked_download || running(view.download_job) ||
         running(view.restore_job) || format_running(view);
}

// Null without a listing or when the partition index is past its end. The pointer leads into
// `view.listing`, so it must not be used after the listing is replaced.
const std::vector<LogRow>* current_rows(const SdView& view) {
  if (!view.listing || view.partition >= view.listing->partitions.size()) return nullptr;
  return &view.listing->partitions[view.partition];
}

// The actions that may be clicked during a read and carried out once it ends; see `frame_action`.
bool deferrable(std::uint8_t code) {
  return code == SdAction::Download || code == SdAction::ShowDatalog || code == SdAction::FormatSd ||
         code == SdAction::RestoreConfiguration;
}

using Identity = std::pair<std::uint32_t, std::uint32_t>;
// Row numbers shift when the card is listed again, so a log is recognised by its start time and
// first sector instead.
Identity identity(const LogRow& row) { return {row.info.start_time, row.info.first_sector}; }

}  // namespace

bool follow_recording() { return g_follow_recording.load(std::memory_order_relaxed); }
void set_follow_recording(bool on) { g_follow_recording.store(on, std::memory_order_relaxed); }

bool is_busy(const SdView& view) {
  return busy_beyond_reading(view) || running(view.read_job) || running(view.follow.follow_job);
}

// True only if a read or poll runs and nothing else does; an idle view gives false.
bool is_only_reading(const SdView& view) {
  return (running(view.read_job) || running(view.follow.follow_job)) && !busy_beyond_reading(view);
}

bool is_idle(const SdView& view) { return !is_busy(view); }

// A card read or follow poll does not count here, unlike in `is_busy`.
bool holds_logger(const SdView& view) {
  return running(view.shared_job) || view.parked_download || running(view.download_job) ||
         running(view.restore_job) || format_running(view);
}

// Clears what belonged to one connection: listing, names, selection, open boxes, and the read,
// names and follow jobs. The download and restore jobs are not dropped here, so their results
// still arrive through `apply_job_results`.
void reset_view(SdView& view) {
  ++view.generation;
  view.listing.reset();
  drop(view.read_job);
  view.job_names.reset();
  view.prepared_names.clear();
  drop(view.names_job);
  view.card_capacity.reset();
  view.relist_by_follow = false;
  view.selected_rows.clear();
  view.anchor_row.reset();
  view.cursor_row.reset();
  view.notice.reset();
  // A failure, and a box still waiting, told of the connection that ended:
  // neither is true of the next one.
  if (view.status_is_error) {
    view.status = {};
    view.status_is_error = false;
  }
  view.message.reset();
  view.pending_destinations.reset();
  view.parked_download.reset();
  view.overwrite_prompt.reset();
  view.show_download_options = false;
  view.restore_confirm.reset();
  view.restore_request.reset();
  view.deferred_action.reset();
  drop(view.follow.follow_job);
  view.follow.growth.clear();
  // A running format, or one whose result is on show, outlives the reset; any other step closes
  // together with its error box.
  if (!format::is_running(view.format) && !std::holds_alternative<format::Done>(view.format.step)) {
    format::set_step(view.format, format::Closed{}, view.gui.get());
    view.format.error_box.reset();
  }
}

ListingResult card_read_job(kolven_link::LoggerLink& link, kolven_link::sd::CatalogueProgress& progress) {
  return kolven_link::sd::read_card_info(link, progress);
}

std::string log_name_label(std::string_view serial) { return std::string(fenwyr_core::unicode::trim_ascii(serial)); }

// Each read gets a new cell, shared by view and worker. A worker whose job was dropped goes on
// writing to its old cell and cannot mix its names into a later listing.
std::shared_ptr<ListingNames> new_job_names(SdView& view) {
  view.job_names = std::make_shared<ListingNames>();
  return view.job_names;
}

// Called on the worker. A failed read leaves the cell empty.
void make_job_names(ListingNames& cell, const ListingResult& result, std::string_view label) {
  if (!result) return;
  // Made before the lock is taken, so the frame can only be held up for the short move below.
  std::vector<ListNames> names = sort::listing_names(*result, label);
  std::lock_guard lock(cell.mutex);
  cell.partitions = std::move(names);
}

// Returns the label whose names the frame should draw now. When the label changes from "A" to "B",
// the call starts a job for "B" and keeps answering "A", until a later call collects the names and
// answers "B". This spares the frame from making a long list's names itself.
std::string list_names_label(SdView& view, const std::string& label) {
  if (auto done = file_picker::poll_job_text(view.names_job, view.gui.get())) {
    // A job that could not run leaves the names to the frame.
    if (!done->has_value()) return label;
    for (ListNames& made : **done) {
      // One entry per label and partition: the new names take the place of old ones for the same
      // pair.
      std::erase_if(view.prepared_names, [&](const ListNames& p) {
        return p.label == made.label && p.partition == made.partition;
      });
      view.prepared_names.push_back(std::move(made));
    }
  }
  // Names fit only if both partition and label agree, as the job makes them for all partitions at
  // once.
  const auto at_hand = [&](const ListNames& names, std::string_view with) {
    return names.partition == view.partition && names.label == with;
  };
  const auto have = [&](std::string_view with) {
    return at_hand(view.list_names, with) ||
           std::ranges::any_of(view.prepared_names, [&](const ListNames& p) { return at_hand(p, with); });
  };
  if (!view.listing || !view.gui || sort::partition_rows(view).empty() || have(label)) return label;
  // The names shown until the job delivers; with none of any label the frame
  // makes them, as it would in any case.
  std::optional<std::string> shown;
  if (view.list_names.partition == view.partition && !view.list_names.rows.empty()) shown = view.list_names.label;
  for (const ListNames& p : view.prepared_names)
    if (!shown && p.partition == view.partition) shown = p.label;
  if (!shown) return label;
  // A job already making this label is left to finish; one for another label is dropped, since its
  // names are no longer wanted.
  if (!running(view.names_job) || view.names_job_label != label) {
    drop(view.names_job);
    view.names_job_label = label;
    struct Inputs {
      std::vector<std::vector<LogRow>> partitions;
      std::string label;
    };
    // The worker gets its own copy of the rows, so the listing may be replaced while it runs.
    file_picker::spawn_background_job(view.names_job, view.gui, std::string(kListingLabel), false,
                                      Inputs{view.listing->partitions, label},
                                      [](file_picker::JobArgs<Inputs, std::vector<ListNames>> args) {
                                        Listing listing;
                                        listing.partitions = std::move(args.inputs.partitions);
                                        args.sender.send(sort::listing_names(listing, args.inputs.label));
                                      });
  }
  return *shown;
}

// Sets the status and a fresh progress object even without a link or GUI; in that case no job
// starts. It does not test whether the view is busy, so the caller must.
void begin_card_read(SdView& view, Link link) {
  view.notice.reset();
  view.status = i18n::Text::tr("Reading the SD card…");
  view.status_is_error = false;
  view.read_progress = std::make_shared<kolven_link::sd::CatalogueProgress>();
  drop(view.read_job);
  if (!link || !view.gui) return;
  struct Inputs {
    Link link;
    std::shared_ptr<kolven_link::sd::CatalogueProgress> progress;
    std::shared_ptr<ListingNames> names;
    std::string label;
  };
  file_picker::spawn_background_job(view.read_job, view.gui, std::string(kListingLabel), false,
                                    Inputs{std::move(link), view.read_progress, new_job_names(view), view.card_label},
                                    [](file_picker::JobArgs<Inputs, ListingResult> args) {
                                      ListingResult result = card_read_job(*args.inputs.link, *args.inputs.progress);
                                      // The names go into the cell before the result is sent, so
                                      // they are already there when the frame takes up the
                                      // listing.
                                      make_job_names(*args.inputs.names, result, args.inputs.label);
                                      args.sender.send(std::move(result));
                                    });
}

// The user's own read: following starts afresh, and clearing `relist_by_follow` makes the outcome
// show its boxes. Does nothing while any job runs, even a follow poll.
void start_card_read(SdView& view, Link link) {
  if (is_busy(view)) return;
  follow::reset(view);
  view.relist_by_follow = false;
  begin_card_read(view, std::move(link));
}

// Gives copies, which stay valid when the listing changes. Row numbers past the end are left out.
std::vector<LogRow> collect_selected_rows(const SdView& view) {
  std::vector<LogRow> rows;
  const auto* partition = current_rows(view);
  if (!partition) return rows;
  for (const std::size_t i : view.selected_rows) {
    if (i < partition->size()) rows.push_back((*partition)[i]);
  }
  return rows;
}

// Formats the seconds as they stand, with no time zone applied: 86400 gives "1970-01-02 00:00:00".
// If the conversion fails, the bare number is shown.
std::string logger_time_text(std::uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!gmtime_r(&t, &parts)) return std::to_string(seconds);
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) return std::to_string(seconds);
  return text;
}

namespace {

// A listing, or why the card could not be read, kept as a text that is
// written out in the language shown each time it is drawn.
void apply_listing_as(SdView& view, std::expected<Listing, i18n::Text> result) {
  // A quiet result comes from following's own relisting. The flag is used up here, so the next
  // read is announced unless it is set again.
  const bool quiet = view.relist_by_follow;
  view.relist_by_follow = false;
  std::set<Identity> selected;
  std::optional<Identity> anchor, cursor;
  // Must happen before the listing is replaced: afterwards the old row numbers would point at
  // other logs.
  if (const auto* rows = current_rows(view)) {
    for (const std::size_t i : view.selected_rows)
      if (i < rows->size()) selected.insert(identity((*rows)[i]));
    if (view.anchor_row && *view.anchor_row < rows->size()) anchor = identity((*rows)[*view.anchor_row]);
    if (view.cursor_row && *view.cursor_row < rows->size()) cursor = identity((*rows)[*view.cursor_row]);
  }
  // On failure the earlier listing stays on view. A quiet failure ends following with the reason
  // instead of opening a box.
  if (!result) {
    view.status = i18n::Text::trf("Logs: {}", result.error());
    if (quiet) {
      follow::stop_following(view, i18n::Text::trf("the card could not be listed again ({})", result.error()));
    } else {
      view.status_is_error = true;
      view.message = SdMessage{i18n::Text::tr(kListingTitle), view.status, editors::winforms::MessageIcon::Error};
    }
  } else {
    Listing& listing = *result;
    std::size_t total = 0;
    for (const auto& p : listing.partitions) total += p.size();
    view.status = i18n::Text::trf("{} log(s) on the SD card", total);
    view.status_is_error = false;
    // The new card may have fewer partitions than the one chosen; the first is then shown.
    if (view.partition >= listing.partitions.size()) view.partition = 0;
    if (!listing.messages.empty()) {
      auto warnings = i18n::Text::join(link_texts(listing.messages), quiet ? " " : "\n");
      if (quiet) follow::stop_following(view, std::move(warnings));
      else view.message = SdMessage{i18n::Text::tr(kListingTitle), std::move(warnings), editors::winforms::MessageIcon::Warning};
    }
    // With several partitions the capacity is not taken over, and the value known before stays.
    if (listing.partitions.size() == 1 && listing.card_megabytes) view.card_capacity = listing.card_megabytes;
    view.prepared_names.clear();
    // Names being made for the listing replaced are of no use now.
    drop(view.names_job);
    // Comes after the clearing above, so only names made for this very listing remain.
    if (view.job_names) {
      std::lock_guard lock(view.job_names->mutex);
      view.prepared_names = std::move(view.job_names->partitions);
    }
    // Moves the rows away: `listing` must not be read below this line, and `seed_growth` needs the
    // new rows in place.
    view.listing = std::move(listing);
    follow::seed_growth(view);
  }
  view.selected_rows.clear();
  view.anchor_row.reset();
  view.cursor_row.reset();
  // After an announced read nothing stays selected.
  if (!quiet) return;
  if (const auto* rows = current_rows(view)) {
    // Finds the remembered logs at their new places. If a new log pushes row 4 down to row 5, the
    // selection follows it to 5; a log that is gone simply drops out.
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const Identity id = identity((*rows)[i]);
      if (selected.contains(id)) view.selected_rows.insert(i);
      if (anchor && id == *anchor) view.anchor_row = i;
      if (cursor && id == *cursor) view.cursor_row = i;
    }
  }
}

}  // namespace

void apply_listing(SdView& view, ListingResult result) {
  if (result) {
    apply_listing_as(view, std::move(*result));
  } else {
    apply_listing_as(view, std::unexpected(link_text(result.error())));
  }
}

void apply_job_results(SdView& view) {
  gui::GuiContext* gui = view.gui.get();
  // The job's own failure is a text of the link; a stopped worker's is
  // already a text of this program, and stays one.
  if (auto done = file_picker::poll_job_text(view.read_job, gui)) {
    if (done->has_value()) apply_listing(view, std::move(**done));
    else apply_listing_as(view, std::unexpected(std::move(done->error())));
    // Only after the listing was applied, because that step takes the names out of this cell.
    view.job_names.reset();
  }
  if (auto done = file_picker::poll_job_text(view.restore_job, gui)) {
    if (done->has_value()) apply_restore_result(view, std::move(**done));
    else apply_restore_result(view, std::unexpected(std::move(done->error())));
  }
  if (auto done = file_picker::poll_job_text(view.download_job, gui)) {
    if (done->has_value()) apply_download_result(view, std::move(**done));
    else apply_download_result(view, std::unexpected(std::move(done->error())));
  }
}

// Decides which single action this frame carries out. F5 replaces a click when actions are
// allowed. During a mere read a deferrable click is stored, the latest replacing an earlier one,
// while Refresh is dropped.
std::optional<SdAction> frame_action(SdView& view, std::optional<SdAction> clicked, bool actions_enabled,
                                     bool list_enabled, bool f5) {
  if (actions_enabled && f5) clicked = SdAction{SdAction::Refresh, 0};
  if (clicked && deferrable(clicked->code) && !actions_enabled && list_enabled) {
    view.deferred_action = clicked;
    return std::nullopt;
  }
  if (clicked && clicked->code == SdAction::Refresh && !actions_enabled) return std::nullopt;
  // The stored action runs on the first free frame without a click of its own. A click in that
  // frame goes first, and the stored action stays for a later one.
  if (actions_enabled && !clicked && view.deferred_action) {
    clicked = view.deferred_action;
    view.deferred_action.reset();
  }
  // Actions that need the logger do nothing while it is not free.
  if (clicked && !actions_enabled &&
      (clicked->code == SdAction::Download || clicked->code == SdAction::ShowDatalog ||
       clicked->code == SdAction::FormatSd || clicked->code == SdAction::RestoreConfiguration))
    return std::nullopt;
  return clicked;
}

void select_all_rows(SdView& view) {
  view.selected_rows.clear();
  if (const auto* rows = current_rows(view))
    for (std::size_t i = 0; i < rows->size(); ++i) view.selected_rows.insert(i);
}

// Searches in the order shown, not in listing order, starting from the cursor's place. With
// `row_order` {2, 0, 1} and the cursor on row 0, the position is 1; a match at position 2 then
// selects row 1.
void find_next(SdView& view, const SdViewContext& context) {
  const auto* rows = current_rows(view);
  std::vector<std::size_t> order;
  // A sort order of another length belongs to other rows and would index wrongly, so listing order
  // is used instead.
  if (rows && view.row_order.size() == rows->size()) order = view.row_order;
  else if (rows)
    for (std::size_t i = 0; i < rows->size(); ++i) order.push_back(i);
  std::vector<std::string> texts;
  texts.reserve(order.size());
  for (const std::size_t i : order) {
    const LogRow& row = (*rows)[i];
    // One text per row, its columns parted by tabs: name, two times and size.
    texts.push_back(fmt::format("{}\t{}\t{}\t{}", kolven_link::sd::log_file_name(row, context.log_name_text),
                                logger_time_text(row.info.start_time), logger_time_text(row.info.value2),
                                fenwyr_core::common::format_size(row.info.size)));
  }
  std::optional<std::size_t> position;
  if (view.cursor_row) {
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] == *view.cursor_row) position = k;
  }
  if (const auto found = find_next_match(texts, position, view.find.text)) {
    const std::size_t row = order[*found];
    view.cursor_row = view.anchor_row = view.scroll_to_row = row;
    view.selected_rows = {row};
    view.notice.reset();
  } else {
    // Without a cursor the next search is given no starting position.
    view.cursor_row.reset();
    view.notice = fmt::format("\"{}\" not found", view.find.text);
  }
}

// Downloads the selected logs as whole ZVD files into the cache, with overwrite off, and marks the
// download so that it is shown afterwards.
void show_datalog(SdView& view, const SdViewContext& context) {
  std::vector<LogRow> rows = collect_selected_rows(view);
  if (rows.empty()) return;
  const std::filesystem::path cache =
      view.cache_folder ? view.cache_folder() : platform::folders::XdgFolders().cache();
  auto folder = prepare_datalog_folder(cache);
  if (!folder) {
    view.message = MessageBox{"", fmt::format("{}: {}", (cache / "Haldora").string(), folder.error()),
                              editors::winforms::MessageIcon::Error};
    return;
  }
  std::vector<std::filesystem::path> targets = kolven_link::sd::log_target_path(rows, *folder, context.log_name_text);
  for (const auto& target : targets) {
    // An older copy of the same log is replaced; one that cannot be removed
    // fails the download instead.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  }
  if (view.targets.show_datalog) {
    view.targets.show_datalog(view, context, std::move(rows), std::move(targets));
  } else {
    start_download(view, context.link,
                   build_download_request(view.compress_mdf4, view.fast_download, nullptr, std::move(rows), "zvd",
                                          std::move(targets), false, false, context.log_name_text));
  }
  // The mark is set only if a download job really is in its slot, as the start may have come to
  // nothing.
  if (!view.download_job.empty()) view.show_datalog_download = true;
}

// Carries out an action that `frame_action` let through; it does not test again whether the logger
// is free.
void perform_action(SdView& view, const SdViewContext& context, const SdAction& action) {
  switch (action.code) {
    case SdAction::Refresh:
      view.logger_changed = true;
      // Set before the read starts, because the job takes its own copy of the label for making
      // names.
      view.card_label = context.log_name_text;
      start_card_read(view, context.link);
      break;
    case SdAction::DownloadOptions:
      if (!view.selected_rows.empty()) view.show_download_options = true;
      break;
    case SdAction::FindNext:
      find_next(view, context);
      break;
    case SdAction::FastDownload:
      // Switching off takes effect at once. Switching on only opens the question here and leaves
      // the flag as it is.
      if (view.fast_download) {
        view.fast_download = false;
      } else {
        view.fast_download_box = MessageBox{
            "Fast download",
            "Fast download stops logging while the logs download.\n\nThe logger's configuration is saved on this "
            "PC, a configuration that records nothing is sent, and the original is sent back when the download "
            "finishes.\n\nDo not unplug the logger until it says the configuration is restored. If it is "
            "unplugged, reconnect it and use Internal Storage's \"Restore configuration\" to put it back.",
            editors::winforms::MessageIcon::Question, editors::winforms::kNoMessageResult,
            editors::winforms::MessageButtons::OkCancel};
      }
      break;
    case SdAction::FormatSd:
      open_format_window(view, context);
      break;
    case SdAction::ShowDatalog:
      show_datalog(view, context);
      break;
    case SdAction::Download:
      // A download of nothing says so instead of doing nothing.
      if (view.selected_rows.empty() && view.listing) {
        view.notice = std::string(i18n::tr("Select the logs to download in the list first."));
        break;
      }
      if (view.targets.download) view.targets.download(view, context, action.parameter);
      else destination::choose_destinations(view, view.gui, context, action.parameter, false, false);
      break;
    case SdAction::RestoreConfiguration:
      if (view.targets.restore) view.targets.restore(view, context);
      else offer_restore(view, context);
      break;
    default:
      // The device request is answered by `show`.
      break;
  }
}

namespace view {

// Draws one frame and returns what the caller must do with the device. The order matters: finished
// jobs are collected and following takes its step before the busy tests, so buttons and list match
// the state of this frame.
DeviceRequest show(SdView& view, gui::DrawArea& area, const SdViewContext& context) {
  apply_job_results(view);
  gui::GuiContext& gui = area.context();
  if (running(view.read_job)) gui.request_repaint_after(std::chrono::milliseconds(250));
  follow::step(view, context);

  bool actions_enabled = true;
  bool list_enabled = true;
  // Disabled, or busy with more than a read, the view also forgets a stored action, so it cannot
  // start unexpectedly later. During a mere read the list stays usable and the action is kept.
  if (!context.enabled) {
    actions_enabled = list_enabled = false;
    view.deferred_action.reset();
  } else if (is_busy(view)) {
    actions_enabled = false;
    list_enabled = is_only_reading(view);
    if (!list_enabled) view.deferred_action.reset();
  }

  // The list writes a click into `slot`; `kNoAction` still there afterwards means none was made.
  SdAction slot{kNoAction, 0};
  view::show_log_list(area, area.rect(), view, list_enabled, context, slot);
  std::optional<SdAction> clicked;
  if (slot.code != kNoAction) clicked = slot;
  const ImRect& all = area.rect();

  // F5 by the window system's key number: the toolkit has no name for it.
  const bool f5 = ImGui::IsKeyPressed(GLFW_KEY_F5, false);
  const ImGuiIO& io = ImGui::GetIO();
  // Only with the mouse over the view and no widget active, so that Ctrl+A in a text field is not
  // taken from it.
  if (ImGui::IsMouseHoveringRect(all.Min, all.Max, false) && GImGui->ActiveId == 0 && io.KeyCtrl &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false))
    select_all_rows(view);

  const auto action = frame_action(view, clicked, actions_enabled, list_enabled, f5);
  // Keeps frames coming, about 30 a second, while a read or poll runs without any input from the
  // user.
  if (is_only_reading(view)) gui.request_repaint_after(std::chrono::milliseconds(33));
  DeviceRequest request = DeviceRequest::Nothing;
  // Device actions are not carried out here but returned: parameter 0 asks for the logger's
  // information, any other value for a disconnect.
  if (action && action->code == SdAction::Device) {
    request = action->parameter == 0 ? DeviceRequest::LoggerInfo : DeviceRequest::Disconnect;
  } else if (action) {
    perform_action(view, context, *action);
  }
  // Drawn after the action, so a request for the options made in this frame is already set.
  download_options_window(view, gui, context, actions_enabled);
  return request;
}

}  // namespace view

// Works on UTF-8 bytes and gives one "_" per replaced character, not per byte: "Zoë 2" becomes
// "Zo__2", one for the "ë" and one for the space. Empty text stays empty.
std::string clean_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
    // A lead byte has already put out its "_". A continuation byte without a lead byte is not
    // skipped and gets its own.
    if (c >= 0xC0) {
      // The continuation bytes of this character add nothing.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

}  // namespace haldora::sd

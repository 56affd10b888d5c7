/*
 * Starts, stops, clears, pauses and exports a live run, all by changing one shared LiveView.
 * start_live gives a worker the sending end of a bounded channel and keeps the receiving end in
 * view.run, next to a stop flag both sides share. export_live lends the recorded trace to a
 * background job, and poll_export later collects the outcome. The status stamp connects the two:
 * clearing the data raises it, which tells poll_export that the outcome belongs to data no longer
 * shown.
 */
#include "live/actions.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "live/worker.hpp"
#include "platform/time_zone.hpp"

namespace haldora::live {

void apply_live_action(LiveView& view, LiveAction action, const LiveActionInputs& inputs) {
  switch (action) {
    case LiveAction::Start:
      start_live(view, inputs.link, inputs.project);
      break;
    case LiveAction::Stop:
      stop_live(view);
      break;
    case LiveAction::Clear:
      clear_live(view);
      break;
    case LiveAction::Pause:
      toggle_pause(view);
      break;
    case LiveAction::Export:
      export_live(view, inputs.context);
      break;
  }
}

// Midnight on 1 January 1970 as local time, with no offset applied; export_live uses it when the
// view has no start time.
ExportStamp never_started_stamp() {
  using namespace std::chrono;
  return ExportStamp(local_days{year{1970} / January / 1});
}

// Adds the offset to the UTC count, so the result is a local clock reading: 10:00 UTC with an
// offset of two hours becomes 12:00. The offset is asked for the current moment because it can
// change during the year.
ExportStamp local_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const seconds offset = platform::time_zone::utc_offset_at(floor<seconds>(now));
  return ExportStamp(duration_cast<nanoseconds>(now.time_since_epoch()) + offset);
}

void start_live(LiveView& view, const std::shared_ptr<kolven_link::LoggerLink>& link,
                const haldora_model::project::Project* project) {
  // Without a link the view stays untouched, including a run already on record.
  if (!link) return;
  auto [sender, receiver] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto pending = std::make_shared<PendingSelection>();
  ExportSelection selection = decoder_selection(project);
  view.selection = selection;
  view.physical_buses.reset();
  // The selection is moved here, so the view's copy had to be made before. The stop flag and the
  // pending selection are shared handles, whose other owners are stored in the run below.
  LiveWorkerStart start{std::move(sender), std::move(selection), link, stop_flag, pending, !view.decode_off};
  std::optional<LiveWorker> worker;
  try {
    // The worker may begin sending at once; its messages go into the channel, whose receiver is
    // handed to the run further down.
    worker.emplace([start = std::move(start)]() mutable { return run_live_worker(std::move(start)); });
  } catch (const std::exception& error) {
    // The system refused a thread: no run exists, and the status says why.
    view.status = error.what();
    return;
  }
  // A run still on record is told to stop before it is let go, so its
  // worker does not stream on unheard.
  if (view.run) view.run->stop_flag->store(true);
  view.run.reset();
  LiveRun& run = view.run.emplace(std::move(receiver));
  run.started_at = Clock::now();
  run.rate_window_start = run.started_at;
  run.stop_flag = std::move(stop_flag);
  run.pending_selection = std::move(pending);
  run.worker = std::move(worker);
  view.start_datetime = local_now();
  view.follow = true;
  view.paused.reset();
  // Besides emptying the lists this raises status_stamp, so an export that is still going will not
  // write its outcome over the status of the new run.
  clear_live_data(view);
  view.channels.clear();
  view.filter_text.clear();
  if (view.decode_off) {
    view.view_mode = LiveViewMode::List;
    view.status = "Starting live data…";
  } else {
    view.status = "Reading active logger configuration…";
  }
  view.run_fingerprint = database_fingerprint(project, view.project_generation);
}

// Only a request: it returns without waiting for the worker, and view.run stays set, which keeps
// export_live refusing for the time being.
void stop_live(LiveView& view) {
  if (!view.run) return;
  view.run->stop_flag->store(true);
  view.status = "Stopping…";
}

// view.run is left alone, so a running stream goes on filling the emptied lists. The raw records
// and frame counters are reset here because clear_live_data does not touch them.
void clear_live(LiveView& view) {
  view.raw_records.clear();
  view.record_serial = 0;
  // The lists show the cleared state in this frame whatever the rate.
  view.shown_counts_cache.refreshed_at.reset();
  view.frames = 0;
  view.empty_frames = 0;
  view.malformed_frames = 0;
  view.repairs = 0;
  clear_live_data(view);
  view.paused.reset();
}

// Pausing copies what is on show while the live fields stay free to change; resuming just drops
// the copy. The trace is the exception: only its length is remembered, not its rows.
void toggle_pause(LiveView& view) {
  if (view.paused) {
    view.paused.reset();
    return;
  }
  PausedView& paused = view.paused.emplace();
  paused.rows_at_pause = shown_trace(view).size();
  paused.raw_records = view.raw_records;
  paused.value_rows = view.value_rows;
  paused.record_rows = view.record_rows;
  paused.chart_channels = view.chart_channels;
  paused.track = view.track;
  paused.newest_time = view.newest_time;
  paused.dropped_entries = view.dropped_entries;
}

void export_live(LiveView& view, const gui::GuiContextHandle& context) {
  if (!context) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  const std::string label = i18n::tr("Save datalog");
  dialog.set_title(label);
  dialog.add_filter(i18n::tr("Vector ASCII trace"), {"asc"});
  dialog.add_filter(i18n::tr("Vector binary logging"), {"blf"});
  dialog.add_filter(i18n::tr("Decoded values (CSV)"), {"csv"});
  dialog.set_file_name("live.asc");
  // A stopped run still counts as running until view.run is cleared, and a filled slot means an
  // earlier export has not been collected yet.
  if (view.run || shown_trace(view).empty() || !view.export_slot.empty()) return;
  // An early exit that spares lending the trace; the slot can still be lost later, which the check
  // after spawn_job handles.
  if (file_picker::shared_state(*context)->busy.load()) return;
  // The job reads the ring while the stream fills a fresh one.
  std::shared_ptr<TraceRing> lent = view.lent_trace;
  // A ring already on loan is shared again. Otherwise the trace is moved, not copied, and clear
  // puts the moved-from ring into a known empty state.
  if (!lent) {
    lent = std::make_shared<TraceRing>(std::move(view.trace));
    view.trace.clear();
    view.lent_trace = lent;
  }
  const ExportStamp stamp = view.start_datetime.value_or(never_started_stamp());
  // The job takes over this handle while view.lent_trace keeps another, so the ring outlives
  // whichever side lets go first.
  file_picker::spawn_job(view.export_slot, context, label, true, ExportInputs{std::move(dialog), std::move(lent), stamp},
                         &export_job);
  if (view.export_slot.empty()) {
    // Another dialog took the busy slot first: the ring comes back.
    take_back_trace(view);
    return;
  }
  // Recorded only once a job exists, so that poll_export can tell whether the status has changed
  // since.
  view.status_before_export = StatusBeforeExport{view.status, view.status_stamp};
}

void clear_live_data(LiveView& view) {
  ++view.status_stamp;
  view.status_before_export.reset();
  // This handle only: a running export keeps its own.
  view.lent_trace.reset();
  view.deferred_selection.reset();
  view.last_update.clear();
  view.value_rows.clear();
  view.trace.clear();
  view.record_rows.clear();
  view.chart_channels.clear();
  view.track.clear();
  view.dropped_entries = 0;
  view.newest_time = 0.0;
  view.chart_end.reset();
  view.chart_zoom.reset();
  view.latest_latitude.reset();
  view.latest_longitude.reset();
  view.list_filter_cache = ListFilterCache{};
  view.map_view = map::MapViewState{};
  view.list_scroll = 0.0f;
}

void poll_export(LiveView& view, gui::GuiContext* context) {
  auto polled = file_picker::poll_job_text(view.export_slot, context);
  if (!polled) return;
  // The record is taken out before any early return, so it can serve one outcome only.
  const std::optional<StatusBeforeExport> before = std::exchange(view.status_before_export, std::nullopt);
  // The stamp catches what the text cannot: if the data was cleared but the status reads the same,
  // a saved stamp of 4 against a current 5 still discards the outcome.
  if (!before || before->status != view.status || before->stamp != view.status_stamp) return;
  if (!polled->has_value()) {
    // The job ended without an outcome: "<label>: worker stopped", in English;
    // the status line writes it in the language shown.
    view.status = fmt::format("Export failed: {}", polled->error().english());
    return;
  }
  // Failures come in two layers: the one handled above means the job delivered nothing, while the
  // result inside the outcome says whether the export itself succeeded.
  const ExportOutcome& outcome = **polled;
  if (!outcome.path || !outcome.result) return;  // the dialog was cancelled
  if (*outcome.result) {
    view.status = fmt::format("File {} successfully exported!", outcome.path->string());
  } else {
    view.status = fmt::format("Export failed: {}", outcome.result->error());
  }
}

}  // namespace haldora::live

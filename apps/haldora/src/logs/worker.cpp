/*
 * Runs the logs pane's dialogs and file work as background jobs and brings their answers back into
 * the pane. A dialog job sends a pick, poll_logs_worker takes it on a later frame, apply_pick
 * starts the matching work in pane.job.slot, and another poll hands that work's message to
 * apply_result. The job functions work from their inputs alone; the pane changes only in the
 * functions that take it as an argument. The pane and a running convert or export job share one
 * JobProgress, renewed at each start, so that a cancel belongs to one run.
 */
#include "logs/worker.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "export_options/start_time.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "kolven_link/sd.hpp"
#include "sd/merge.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd_view/damage_text.hpp"
#include "zvd_view/open.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::logs {

namespace fs = std::filesystem;
namespace fw = fenwyr_files::data::writers;

namespace {

bool zero_stats(const zvd::reader::ReadStats& stats) { return stats == zvd::reader::ReadStats{}; }

// The name without the part from its last dot; a name whose only dot leads
// it, and "..", stay whole.
std::string_view without_extension(std::string_view name) {
  // The last dot of ".." is at index 1, so the cut below would leave ".".
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Scans left to right and goes on behind each match, so inserted text is not searched again.
// `from` must not be empty: an empty match would never move `at` forward.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto next = text.find(from, at);
    if (next == std::string_view::npos) break;
    out.append(text.substr(at, next - at));
    out.append(to);
    at = next + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// A path that ends in a separator has no file name; the whole path then stands in for it.
std::string display_name(const fs::path& path) {
  return path.has_filename() ? kolven_link::sd::file_name_text(path) : path.string();
}

// Leaves message_source alone: shown_message ignores a source whose made text differs from the
// current message.
void set_message(LogsPane& pane, std::string text, bool warning) {
  pane.message = std::move(text);
  pane.message_is_warning = warning;
}

// A message filled with values: kept as made, so it follows the language.
void set_message(LogsPane& pane, i18n::Text text, bool warning) {
  pane.message = text.str();
  pane.message_source = LogsPane::MessageSource{pane.message, std::move(text)};
  pane.message_is_warning = warning;
}

// Every kind of work goes into the same slot, the one poll_logs_worker reads, so each ends in
// apply_result.
void start_work(LogsPane& pane, const gui::GuiContextHandle& context, std::string label, auto inputs, auto body) {
  file_picker::spawn_background_job(pane.job.slot, context, std::move(label), true, std::move(inputs), body);
}

// A pick::Nothing matches no branch, so a dismissed dialog leaves the pane as it was.
void apply_pick(LogsPane& pane, LogsPick pick, const gui::GuiContextHandle& context) {
  if (auto* failed = std::get_if<pick::Failed>(&pick)) {
    set_message(pane, std::move(failed->text), true);
  } else if (auto* open = std::get_if<pick::OpenLog>(&pick)) {
    open_log(pane, open->path, context);
  } else if (auto* convert = std::get_if<pick::ConvertTo>(&pick)) {
    // The format decides the extension, so the written name can differ from the chosen one:
    // "run.txt" with ".mf4" becomes "run.mf4". The clash is tested before any job state changes,
    // and a refusal leaves only the warning.
    const fs::path destination = conversion_destination(convert->destination, convert->request.extension);
    if (auto clash = forced_name_clash(convert->destination, destination)) {
      set_message(pane, std::move(*clash), true);
      return;
    }
    pane.job.progress = std::make_shared<common::JobProgress>();
    // Has to come before the request is moved into the job's inputs. apply_result later asks the
    // same progress whether the run was cancelled.
    convert->request.options.cancel = pane.job.progress->cancel;
    pane.job.opening.reset();
    pane.message = std::string(kConverting);
    pane.message_is_warning = false;
    pane.job_cancellable = true;
    start_work(pane, context, "convert", ConvertInputs{destination, std::move(convert->request), pane.job.progress},
               convert_job);
  } else if (auto* merge = std::get_if<pick::MergeLogs>(&pick)) {
    // The merge job gets no progress, yet a new one is needed: apply_result reads
    // pane.job.progress, and a cancel left from an earlier run would show a failed merge as a
    // plain message.
    pane.job.progress = std::make_shared<common::JobProgress>();
    pane.job.opening.reset();
    set_message(pane, i18n::Text::trf("Merging {} logs…", merge->logs.size()), false);
    pane.job_cancellable = false;
    start_work(pane, context, "merge", MergeInputs{std::move(merge->logs), std::move(merge->destination)}, merge_job);
  }
}

// Ends a run: clears what belonged to it, then turns the outcome into a message, a next job or a
// loaded log. A failure after a cancel is expected, so its text is shown without the warning mark.
void apply_result(LogsPane& pane, std::expected<LogsJobResult, std::string> outcome,
                  const gui::GuiContextHandle& context) {
  // Moving from an optional leaves it engaged, hence the reset below. The other jobs clear
  // `opening` when they start, so failed_log is filled only when opening a log failed.
  const std::optional<fs::path> opening = std::move(pane.job.opening);
  const bool cancelled = pane.job.progress && pane.job.progress->cancel.is_set();
  pane.job.opening.reset();
  pane.job_cancellable = false;
  pane.failed_log.reset();
  if (!outcome) {
    // The slot's own texts name a thread that ended without a result (or one
    // that never started); the pane says the same for both.
    set_message(pane, std::string(kWorkerStopped), !cancelled);
    pane.failed_log = opening;
    return;
  }
  if (auto* failed = std::get_if<result::Failed>(&*outcome)) {
    set_message(pane, std::move(failed->text), !cancelled);
    pane.failed_log = opening;
  } else if (auto* saved = std::get_if<result::Saved>(&*outcome)) {
    // Statistics equal to the default ones mean there is no damage to report, and the text stays
    // "Saved <path>"; otherwise the report follows in brackets. The decoded export sends default
    // statistics and so gets the short text.
    set_message(pane,
                zero_stats(saved->stats)
                    ? i18n::Text::trf("Saved {}", saved->destination.string())
                    : i18n::Text::trf("Saved {} ({})", saved->destination.string(),
                                      zvd_view::damage_report_text(saved->stats)),
                false);
  } else if (auto* message = std::get_if<result::Message>(&*outcome)) {
    pane.message = std::move(message->text);
  } else if (auto* merged = std::get_if<result::Merged>(&*outcome)) {
    set_message(pane, i18n::Text::trf("Merged {} logs into {}", merged->count, merged->destination.string()), false);
    // A merge continues as an open job on the new file; the LogReady of that second job fills the
    // pane.
    open_log(pane, merged->destination, context);
  } else if (auto* ready = std::get_if<result::LogReady>(&*outcome)) {
    pane.message = std::string(kLogReady);
    // The new map is built from the new log's buses and takes over databases from the old map, so
    // the old one may be replaced only afterwards. Likewise the start time is proposed before the
    // log is moved into the pane.
    BusDatabaseMap next = new_bus_database_map(ready->log.can_buses, ready->log.lin_buses);
    carry_over_databases(next, pane.bus_databases);
    pane.bus_databases = std::move(next);
    pane.start_time = export_options::propose_start_time(ready->log.path, ready->log.name_has_start_time);
    pane.loaded_log = std::move(ready->log);
  }
}

}  // namespace

// A message made from values is rendered again from its source, so it follows a language change.
// The source counts only while its made text equals the message; otherwise the message itself is
// looked up as a translation key.
std::string shown_message(const LogsPane& pane) {
  if (pane.message_source && pane.message_source->made == pane.message) return pane.message_source->text.str();
  return std::string(i18n::tr(std::string_view(pane.message)));
}

void open_log(LogsPane& pane, const fs::path& log, const gui::GuiContextHandle& context) {
  if (is_busy(pane)) {
    set_message(pane, i18n::Text::trf("Wait for the current job to finish, then open {} again.", display_name(log)),
                true);
    return;
  }
  set_message(pane, std::string(kOpeningLog), false);
  pane.failed_log.reset();
  pane.job.progress = std::make_shared<common::JobProgress>();
  // Remembered so that apply_result can put this path in failed_log if the job fails.
  pane.job.opening = log;
  pane.job_cancellable = false;
  start_work(pane, context, "open", log, open_log_job);
}

// The outer optional is empty when there is no file name, the inner one when the name holds no
// start time; merged_name_proposal needs to tell these apart.
std::optional<std::pair<std::string, std::optional<zvd::reader::LocalDateTime>>> log_start_from_name(
    const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = kolven_link::sd::file_name_text(path);
  if (name.empty()) return std::nullopt;
  std::optional<zvd::reader::LocalDateTime> start = zvd::reader::start_time_from_name(without_extension(name));
  return std::pair{std::move(name), start};
}

std::string merged_name_proposal(std::span<const fs::path> logs) {
  std::optional<std::pair<std::string, std::optional<zvd::reader::LocalDateTime>>> best;
  for (const fs::path& log : logs) {
    auto named = log_start_from_name(log);
    if (!named) continue;
    // Undated logs count as later than any dated one; on a tie the earlier
    // log of the list stays.
    if (!best || (named->second && (!best->second || *named->second < *best->second))) best = std::move(named);
  }
  if (!best) return {};
  return replace_all(best->first, ".zvd", "_merged.zvd");
}

// Only the last extension is replaced: "run.a.txt" with ".mf4" gives "run.a.mf4", and "run" gives
// "run.mf4".
fs::path conversion_destination(const fs::path& chosen, std::string_view extension) {
  fs::path out = chosen;
  out.replace_extension(fs::path(std::string(extension)));
  return out;
}

std::optional<std::string> forced_name_clash(const fs::path& chosen, const fs::path& destination) {
  if (destination == chosen) return std::nullopt;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing name.
  const bool there = fs::symlink_status(destination, ec).type() != fs::file_type::not_found && !ec;
  if (!there) return std::nullopt;
  return display_name(destination) + " already exists; choose it in the dialog to replace it.";
}

void open_picker_job(file_picker::JobArgs<file_picker::FileDialog, LogsPick> args) {
  std::optional<fs::path> chosen = file_picker::pick_file(std::move(args.inputs));
  // The busy slot is given back before the answer is sent, so the frame that takes the answer does
  // not meet this dialog's own hold. The other dialog jobs keep the same order.
  args.busy.reset();
  if (chosen) args.sender.send(pick::OpenLog{std::move(*chosen)});
  else args.sender.send(pick::Nothing{});
}

// Shows two dialogs in a row under one busy hold, which is released on each way out just before
// the single message is sent.
void merge_picker_job(file_picker::JobArgs<MergeDialogs, LogsPick> args) {
  std::optional<std::vector<fs::path>> logs = file_picker::pick_files(std::move(args.inputs.choose));
  if (!logs) {
    args.busy.reset();
    args.sender.send(pick::Nothing{});
    return;
  }
  if (logs->size() < 2) {
    args.busy.reset();
    args.sender.send(pick::Failed{std::string(kChooseTwo)});
    return;
  }
  file_picker::FileDialog save = std::move(args.inputs.save);
  // The proposal depends on the first dialog's answer, so the name can only be set here, and
  // before `logs` is moved into the pick.
  save.set_file_name(merged_name_proposal(*logs));
  std::optional<fs::path> destination = file_picker::save_file(std::move(save));
  args.busy.reset();
  if (!destination) args.sender.send(pick::Nothing{});
  else args.sender.send(pick::MergeLogs{std::move(*logs), std::move(*destination)});
}

void conversion_picker_job(file_picker::JobArgs<ConversionDialog, LogsPick> args) {
  std::optional<fs::path> chosen = file_picker::save_file(std::move(args.inputs.dialog));
  args.busy.reset();
  if (!chosen) args.sender.send(pick::Nothing{});
  else args.sender.send(pick::ConvertTo{std::move(*chosen), std::move(args.inputs.request)});
}

void convert_job(file_picker::JobArgs<ConvertInputs, LogsJobResult> args) {
  ConvertInputs& in = args.inputs;
  auto stats = export_log(in.request.log, in.destination, in.request.options, in.request.start_time, false,
                          common::export_progress(in.progress));
  if (!stats) args.sender.send(result::Failed{i18n::Text::known(std::move(stats.error()))});
  else args.sender.send(result::Saved{in.destination, *stats});
}

void merge_job(file_picker::JobArgs<MergeInputs, LogsJobResult> args) {
  auto merged = sd::merge_logs(args.inputs.logs, args.inputs.destination);
  if (!merged) args.sender.send(result::Failed{std::move(merged.error())});
  else args.sender.send(result::Merged{args.inputs.destination, args.inputs.logs.size()});
}

// Three endings: an error becomes Failed, a text from the exporter becomes Message, and success
// without a text becomes Saved with the output path.
void export_signals_job(file_picker::JobArgs<ExportSignalsInputs, LogsJobResult> args) {
  ExportSignalsInputs& in = args.inputs;
  const platform::key_store::KeyStore keys = haldora_services::rsa_keys::user_key_store();
  fw::ExportJobServices services;
  // The services hold only a pointer, so `keys` must live until export_logs returns.
  services.keys = &keys;
  auto outcome = fw::export_logs(in.options, &in.selection, in.conversion, common::export_progress(in.progress),
                                 services);
  if (!outcome) args.sender.send(result::Failed{i18n::Text::known(std::move(outcome.error()))});
  else if (*outcome) args.sender.send(result::Message{std::move(**outcome)});
  else args.sender.send(result::Saved{in.options.output_path, {}});
}

// Copies a summary out of the reader, which is gone when the function returns; LoadedLog keeps the
// path for later work on the file.
std::expected<LoadedLog, std::string> load_log(const fs::path& path) {
  auto reader = haldora_services::log_files::open_check(path, haldora_services::rsa_keys::user_key_store());
  if (!reader) return std::unexpected(std::move(reader.error()));
  namespace kind = zvd::blocks::schema::kind;
  const auto blocks = reader->config.blocks();
  LoadedLog log;
  log.path = path;
  log.serial = reader->serial;
  // floor drops the fraction towards the earlier second: 12:00:05.9 is shown as 12:00:05.
  log.start_text =
      export_options::format_start_time(std::chrono::floor<std::chrono::seconds>(reader->start_time));
  log.can_buses = zvd_view::physical_numbers(blocks, kind::kCanInterface);
  log.lin_buses = zvd_view::physical_numbers(blocks, kind::kLinInterface);
  log.file_size = reader->file_length;
  log.block_count = blocks.size();
  log.name_has_start_time = reader->start_time_from_name;
  return log;
}

void open_log_job(file_picker::JobArgs<fs::path, LogsJobResult> args) {
  auto log = load_log(args.inputs);
  if (!log) args.sender.send(result::Failed{i18n::Text::known(std::move(log.error()))});
  else args.sender.send(result::LogReady{std::move(*log)});
}

void start_export_signals(LogsPane& pane, export_options::ExportOptions options,
                          fenwyr_files::export_::ExportSelection selection, const gui::GuiContextHandle& context) {
  // Asked for first, so that a failure leaves the pane's job state untouched and only sets the
  // warning.
  auto temp = platform::folders::temp_folder();
  if (!temp) {
    set_message(pane, std::move(temp.error()), true);
    return;
  }
  pane.job.progress = std::make_shared<common::JobProgress>();
  ConversionOptions conversion;
  conversion.temp_folder = std::move(*temp);
  // The job must see the cancel of this run's progress, so it is set before `conversion` is moved
  // into the inputs.
  conversion.cancel = pane.job.progress->cancel;
  pane.job.opening.reset();
  set_message(pane, std::string(kExporting), false);
  pane.job_cancellable = true;
  start_work(pane, context, "export",
             ExportSignalsInputs{std::move(options), std::move(selection), std::move(conversion), pane.job.progress},
             export_signals_job);
}

// The dialog's answer comes first, so work it starts is already polled in the same frame.
void poll_logs_worker(LogsPane& pane, const gui::GuiContextHandle& context) {
  gui::GuiContext* ui = context.get();
  if (auto pick = file_picker::poll_job_text(pane.dialog, ui)) {
    if (!*pick) set_message(pane, std::move(pick->error()), true);
    else apply_pick(pane, std::move(**pick), context);
  }
  if (pane.job.slot.empty()) return;
  auto outcome = file_picker::poll_job(pane.job.slot, nullptr);
  if (!outcome) {
    // While the job runs, another frame is requested within 100 ms; without it a window that gets
    // no input might not poll again.
    if (ui != nullptr) ui->request_repaint_after(std::chrono::milliseconds(100));
    return;
  }
  apply_result(pane, std::move(*outcome), context);
}

}  // namespace haldora::logs

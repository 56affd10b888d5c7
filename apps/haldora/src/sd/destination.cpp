/*
 * Works out where downloaded logs are saved and which signals go with them. choose_destinations
 * builds a request without destinations and starts a job with the dialog; destination_job fills in
 * the paths and lists those already occupied; take_answer collects the result for the view. The
 * view's generation travels with the job, so an answer that comes back after the view has moved on
 * is dropped. File names are kept unique and within the length limit on the way.
 */
#include "sd/destination.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/export_items.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "library/entry.hpp"
#include "live/worker.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::sd {

namespace {

namespace fs = std::filesystem;

// One file-name component holds at most this many bytes.
constexpr std::size_t kNameMax = 255;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// At most `room` bytes of `text`, never cutting a UTF-8 character.
std::string cut_utf8(std::string text, std::size_t room) {
  if (text.size() <= room) return text;
  // The cut steps back while it would fall on a continuation byte: "aé" is three bytes, so with
  // room for two the end moves from 2 to 1 and "a" remains.
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// "{base}{counter}.{extension}", the base shortened when the whole would not
// fit in one name.
std::string join_name(const std::string& base, std::string_view counter, std::string_view extension) {
  // The counter and extension are kept whole and only the base gives way: " (1)" and "zvd" take 4
  // + 1 + 3 = 8 bytes, which leaves 247 for the base.
  const std::size_t tail = counter.size() + 1 + extension.size();
  const std::string kept = tail < kNameMax ? cut_utf8(base, kNameMax - tail) : base;
  return fmt::format("{}{}.{}", kept, counter, extension);
}

// Anything at the path, a dangling link included.
bool exists_at(const fs::path& path) {
  // symlink_status does not follow a link, so one whose target is missing still counts as
  // occupying the name.
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

}  // namespace

// Only the "zvd" format has a separate extension for encrypted logs; any other extension is
// returned unchanged.
std::string local_extension(const LogRow& log, std::string_view extension) {
  if (extension == "zvd" && log.info.encrypted) return "zve";
  return std::string(extension);
}

// Returns one name per log in the order of `logs`, which lets destination_job pair destinations
// with logs by position. Names that differ only in ASCII case count as equal, as they would
// collide on a file system that ignores case.
std::vector<std::string> local_file_names(const std::vector<LogRow>& logs, std::string_view log_name_text,
                                          std::string_view extension) {
  std::vector<std::string> names;
  std::vector<std::string> taken;  // lower-cased
  names.reserve(logs.size());
  for (const LogRow& log : logs) {
    const std::string base = kolven_link::sd::log_file_name(log, log_name_text);
    const std::string ext = local_extension(log, extension);
    std::string candidate = join_name(base, "", ext);
    const auto clashes = [&](const std::string& name) {
      return std::ranges::find(taken, ascii_lower(name)) != taken.end();
    };
    // The counter starts at 1 for each log and rises until the name is free: bases "Trip", "trip"
    // and "Trip" give "Trip.zvd", "trip (1).zvd" and "Trip (2).zvd".
    for (std::uint64_t n = 1; clashes(candidate); ++n) candidate = join_name(base, fmt::format(" ({})", n), ext);
    taken.push_back(ascii_lower(candidate));
    names.push_back(std::move(candidate));
  }
  return names;
}

std::size_t project_export_signal_count(const SdViewContext& context) {
  return context.project ? context.project->signal_refs.size() : 0;
}

// The project's own signals win only when the view asks for them and the project has at least one;
// otherwise the selection is built from the loaded databases and the view's bus assignments.
std::shared_ptr<const fenwyr_files::export_::ExportSelection> download_selection(const SdView& view,
                                                                                const SdViewContext& context) {
  if (context.project && view.use_project_export_settings && project_export_signal_count(context) > 0) {
    return std::make_shared<const fenwyr_files::export_::ExportSelection>(live::decoder_selection(context.project));
  }
  std::vector<common::LoadedDatabase> databases;
  if (context.database_library) {
    for (const library::LibraryEntry& entry : *context.database_library) {
      const std::string path = entry.path.string();
      if (entry.database.can()) {
        const auto& shared = entry.kind() == library::DatabaseKind::Arxml ? std::get<3>(entry.database.value)
                                                                          : std::get<0>(entry.database.value);
        // The leading number tells the bus type, 0 for CAN and 1 for LIN. An entry that is neither
        // adds nothing.
        databases.push_back({0, shared, path});
      } else if (entry.database.lin()) {
        databases.push_back({1, std::get<1>(entry.database.value), path});
      }
    }
  }
  // A bus row names the first database of its entry; the drop-down keeps
  // it to one.
  common::BusAssignment can, lin;
  // A bus without a database still gets an entry, holding an empty optional. CAN and LIN have
  // separate maps, so bus 1 of one does not replace bus 1 of the other.
  for (const logs::BusDatabaseEntry& entry : view.bus_databases.entries) {
    std::optional<std::string> path;
    if (!entry.databases.empty()) path = entry.databases.front().path;
    (entry.is_lin ? lin : can)[entry.bus_number] = std::move(path);
  }
  return std::make_shared<const fenwyr_files::export_::ExportSelection>(
      common::prepare_export_items(databases, can, lin));
}

namespace destination {

void choose_destinations(SdView& view, const gui::GuiContextHandle& gui, const SdViewContext& context,
                         std::size_t format, bool merge, bool date_time_column) {
  if (!context.enabled || is_busy(view) || !gui) return;
  std::vector<LogRow> rows = collect_selected_rows(view);
  if (rows.empty()) return;
  const DownloadFormat& row_format = download_format_row(format);
  const std::string extension(row_format.extension);

  // A TMPDIR naming a missing folder is the user's to mend: say which
  // before anything is asked or downloaded (a conversion spills there).
  auto temp = platform::folders::temp_folder();
  if (!temp) {
    view.message = MessageBox{"", std::move(temp.error()), editors::winforms::MessageIcon::Error};
    return;
  }

  // Merging a single log is an ordinary download, so it also gets that log's own extension.
  merge = merge && rows.size() > 1;
  if (merge) {
    // Sorted before the request is built, so the request and the suggested file name both start
    // from the earliest log. Logs with equal start times keep their selected order.
    std::ranges::stable_sort(rows, [](const LogRow& a, const LogRow& b) { return a.info.start_time < b.info.start_time; });
  }

  // The empty braces stand for the destinations, which stay unknown until the dialog has been
  // answered.
  SdDownloadRequest request =
      build_download_request(view.compress_mdf4, view.fast_download, download_selection(view, context), rows,
                             extension, {}, merge, date_time_column, context.log_name_text);
  request.conversion_options.temp_folder = std::move(*temp);

  file_picker::FileDialog dialog = file_picker::new_dialog(*gui);
  const bool single = merge || rows.size() == 1;
  const char* title = merge ? "Save merged log as" : rows.size() == 1 ? "Save log as" : "Save logs to";
  dialog.set_title(std::string(i18n::tr(title)));
  if (single) {
    const LogRow& first = rows.front();
    // A merged file takes the format's plain extension, even when its first log is encrypted.
    const std::string ext = merge ? extension : local_extension(first, extension);
    dialog.filters.clear();
    dialog.add_filter(std::string(row_format.label), {ext});
    dialog.set_file_name(join_name(kolven_link::sd::log_file_name(first, context.log_name_text), "", ext));
  }

  if (is_busy(view)) return;
  DestinationInputs inputs{std::move(dialog), single, std::move(request), context.serial, context.link,
                           view.generation};
  file_picker::spawn_job(view.shared_job, gui, std::string(kDestinationLabel), true, std::move(inputs),
                         destination_job);
  // An empty slot means no job was started; marking destinations as pending then would leave the
  // mark with no answer to clear it.
  if (view.shared_job.empty()) return;
  view.pending_destinations = view.generation;
}

// Shows the dialog, turns the choice into full paths and sends exactly one answer, also when the
// user picks nothing.
void destination_job(file_picker::JobArgs<DestinationInputs, DestinationChoice> args) {
  DestinationInputs& in = args.inputs;
  std::optional<fs::path> picked;
  if (in.single_target) {
    picked = file_picker::save_file(in.dialog);
  } else {
    picked = file_picker::pick_folder(in.dialog);
  }
  // The busy mark covers just the dialog, and is given up before the existing files are looked up.
  if (args.busy) args.busy->release();

  DestinationChoice answer;
  if (!picked || picked->empty()) {
    // Sent with `cancelled` untouched; only the full answer below clears it.
    args.sender.send(std::move(answer));
    file_picker::release_pending_job(std::move(args.ticket));
    return;
  }
  SdDownloadRequest& request = in.request;
  if (in.single_target) {
    // The format decides the extension, whatever was typed.
    const std::string ext = request.merge || request.logs.empty()
                                ? request.extension
                                : local_extension(request.logs.front(), request.extension);
    fs::path target = *picked;
    target.replace_extension(ext);
    // Typing "run.txt" for a "zvd" download gives "run.zvd", a name the dialog never showed.
    request.destinations = {target};
    // The dialog asked about replacing the name it showed; a different
    // name that the extension made and that is already there was never
    // confirmed, so it goes to the overwrite question like a folder's.
    if (target != *picked && exists_at(target)) {
      request.overwrite = false;
      answer.existing.push_back(target);
    } else {
      request.overwrite = true;
    }
  } else {
    const std::vector<std::string> names = local_file_names(request.logs, request.log_name_text, request.extension);
    request.destinations.clear();
    for (const std::string& name : names) request.destinations.push_back(*picked / name);
    // A folder dialog confirms no file names, so overwriting stays off and every occupied
    // destination is listed in the answer.
    request.overwrite = false;
    for (const fs::path& destination : request.destinations) {
      if (exists_at(destination)) answer.existing.push_back(destination);
    }
  }
  answer.cancelled = false;
  answer.request = std::move(request);
  answer.serial = std::move(in.serial);
  answer.link = std::move(in.link);
  answer.generation = in.generation;
  args.sender.send(std::move(answer));
  file_picker::release_pending_job(std::move(args.ticket));
}

// An empty result means there is nothing to act on: the job has no answer yet, the user cancelled,
// or the answer is out of date. An error is returned whatever the generation.
std::optional<std::expected<DestinationChoice, i18n::Text>> take_answer(SdView& view) {
  auto polled = file_picker::poll_job_text(view.shared_job, view.gui.get());
  if (!polled) return std::nullopt;
  // Cleared for every finished job, failed and cancelled ones included, so that no pending mark
  // outlives its job.
  const std::optional<std::uint64_t> pending = std::exchange(view.pending_destinations, std::nullopt);
  if (!polled->has_value()) return std::unexpected(std::move(polled->error()));
  DestinationChoice& choice = **polled;
  if (choice.cancelled) return std::nullopt;
  // Both the mark and the answer must carry the current generation: a choice made in generation 4
  // is dropped once the view is at 5.
  if (!pending || *pending != view.generation || choice.generation != view.generation) return std::nullopt;
  return std::move(choice);
}

}  // namespace destination
}  // namespace haldora::sd

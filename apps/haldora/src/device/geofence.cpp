/*
 * Runs the geofence support check from request to verdict. The request step takes a one-shot flag
 * from the GUI memory, turns it down with a grey line when the logger is absent, locked, networked
 * or busy, and otherwise starts a background job kept in `board_check_job`. The job sends its
 * findings or an error text as one report through the job's channel. The result step polls for
 * that report, gives up after the time limit, and turns what it has into a coloured line in the
 * GUI memory.
 */
#include "device/geofence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/app.hpp"
#include "device/logger_info.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/model.hpp"

namespace haldora::device {

namespace {

// The cast through unsigned char matters: `std::tolower` is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

i18n::Text with_replug(i18n::Text verdict) { return i18n::Text::trf("{} Unplug and replug the logger.", std::move(verdict)); }

GeofenceStatus red(i18n::Text text) { return {std::move(text), false, kVerdictRed}; }

// The pair is vendor, then model; an empty model gives the vendor alone, with no trailing space.
std::string modem_name(const std::pair<std::string, std::string>& modem) {
  return modem.second.empty() ? modem.first : modem.first + " " + modem.second;
}

}  // namespace

void post_geofence_status(gui::GuiContext& context, GeofenceStatus status) {
  context.memory().insert(kGeofenceStatusId, std::move(status));
}

void run_geofence_check(const fenwyr_core::channel::Sender<GeofenceReport>& out,
                        std::shared_ptr<DeviceState::ProgressText> progress, Link link, bool is_zod) {
  if (link->is_network()) {
    out.send(std::unexpected(std::string(jobs::kModemOverUsbOnly)));
    return;
  }
  // The check reports into a private channel that is read once, without waiting, so its result
  // must be there when `geofence_check_job` returns. If nothing arrived, the findings go out empty
  // and the verdict becomes "Unknown: GNSS receiver not read."
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<GeofenceCheckResult>();
  jobs::geofence_check_job(sender, std::move(progress), std::move(link), is_zod);
  auto found = receiver.try_recv();
  GeofenceFindings findings;
  if (found) {
    if (found->gnss_reported) findings.gnss_receiver = static_cast<std::uint32_t>(found->gnss_receiver_type);
    if (found->modem) {
      if (*found->modem) {
        findings.modem = std::pair{(*found->modem)->vendor, (*found->modem)->model};
      } else {
        findings.modem = found->modem->error();
      }
    }
  }
  out.send(std::move(findings));
}

// The order of the tests decides the verdict. A Quectel modem is red whatever the receiver type.
// After a failed modem read, types 0 and 4 are still red, but type 3 is grey, since the modem
// could yet rule the logger out. With no modem entry at all, type 3 reads "Supported."
GeofenceStatus geofence_verdict(const GeofenceReport& report) {
  if (!report) return {with_replug(i18n::Text::trf("Unknown: {}.", report.error())), false, kVerdictGrey};
  const GeofenceFindings& f = *report;
  const auto* identified = f.modem ? std::get_if<std::pair<std::string, std::string>>(&*f.modem) : nullptr;
  const auto* failure = f.modem ? std::get_if<std::string>(&*f.modem) : nullptr;
  if (identified && lower(identified->first).find("quectel") != std::string::npos) {
    return red(i18n::Text::trf("Currently unsupported (Quectel modem: {}).", modem_name(*identified)));
  }
  const i18n::Text no_gnss = i18n::Text::tr("Currently unsupported (no GNSS receiver).");
  const i18n::Text type_4 = i18n::Text::tr("Currently unsupported (GNSS receiver type 4).");
  if (failure) {
    // Comparing the optional directly is intended: an unread type equals neither 0 nor 4 and falls
    // through to grey.
    const std::optional<std::uint32_t>& type = f.gnss_receiver;
    if (type == 0u) return red(with_replug(no_gnss));
    if (type == 4u) return red(with_replug(type_4));
    return {with_replug(i18n::Text::trf("Unknown: modem not read ({}).", *failure)), false, kVerdictGrey};
  }
  if (!f.gnss_receiver) return {i18n::Text::tr("Unknown: GNSS receiver not read."), false, kVerdictGrey};
  if (*f.gnss_receiver == 0) return red(no_gnss);
  if (*f.gnss_receiver == 4) return red(type_4);
  if (identified) return {i18n::Text::trf("Supported ({} modem).", modem_name(*identified)), false, kVerdictGreen};
  return {i18n::Text::tr("Supported."), false, kVerdictGreen};
}

void geofence_request_step(app::App& app) {
  if (!app.context) return;
  gui::GuiContext& context = *app.context;
  // Taking the flag removes it, so a request refused below is not retried by itself; the editor
  // has to ask again.
  const std::optional<bool> asked = context.memory().take<bool>(kGeofenceRequestId);
  if (!asked || !*asked) return;
  DeviceFields& d = app.device;
  const auto grey = [&](std::string_view text) {
    post_geofence_status(context, {i18n::Text::tr(text), false, kVerdictGrey});
  };
  if (!d.link || (d.connected_logger && d.connected_logger->locked)) return grey("Connect a logger over USB first.");
  if (d.link->is_network()) return grey("Needs a USB connection.");
  if (is_busy(d) || is_logger_busy(d) || d.live_running || d.device_op_blocked) {
    return grey("Logger busy. Stop Live data or wait, then try again.");
  }
  // Without a connected logger the model stays empty, which compares unequal to Zod, so the job
  // runs with `zod` false.
  std::optional<kolven_link::model::LoggerModel> model;
  if (d.connected_logger) model = kolven_link::model::logger_model(d.connected_logger->serial, false, d.hardware_model);
  const bool zod = model == kolven_link::model::LoggerModel::Zod;
  BoardCheckJob job;
  job.started = d.transports.clock->now();
  struct Inputs {
    std::shared_ptr<DeviceState::ProgressText> progress;
    Link link;
    bool zod = false;
  };
  // The worker works from its own copies of the link and progress handles, so it never reads `app`
  // from its thread.
  file_picker::replace_background_job(job.slot, app.context, std::string(jobs::kGeofenceCheckLabel),
                                      Inputs{job.progress, d.link, zod},
                                      [](file_picker::JobArgs<Inputs, GeofenceReport> args) {
                                        run_geofence_check(args.sender, std::move(args.inputs.progress),
                                                           std::move(args.inputs.link), args.inputs.zod);
                                      });
  d.board_check_job = std::move(job);
  post_geofence_status(context, {i18n::Text::tr("Checking..."), true, kVerdictGrey});
}

void geofence_result_step(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.board_check_job) return;
  BoardCheckJob& job = *d.board_check_job;
  auto got = file_picker::poll_job(job.slot, app.context.get());
  GeofenceReport report;
  if (got) {
    // A failure of the job itself and a failure reported by the check end up as the same kind of
    // error report.
    report = got->has_value() ? std::move(**got) : GeofenceReport(std::unexpected(std::move(got->error())));
  } else {
    if (job.slot.empty()) {
      d.board_check_job.reset();
      return;
    }
    const auto now = d.transports.clock->now();
    // The repaint request keeps frames coming while the user is idle, so that the result or the
    // time limit is noticed. The limit is inclusive: at exactly 240 seconds the check is given up.
    if (now < job.started + kGeofenceLimit) {
      if (app.context) app.context->request_repaint_after(std::chrono::milliseconds(200));
      return;
    }
    // The thread may still use the logger: it stays busy until it ends.
    auto& cell = job.slot.cell();
    {
      std::lock_guard lock(cell.mutex);
      if (cell.job) d.abandoned_jobs.emplace_back(std::move(cell.job->receiver), &poll_abandoned_board_check);
      cell.job.reset();
    }
    // 240 / 60 gives "no result after 4 minutes", shown as "Unknown: no result after 4 minutes.
    // Unplug and replug the logger."
    report = std::unexpected(fmt::format("no result after {} minutes", kGeofenceLimit.count() / 60));
  }
  // This ends the life of `job`, so nothing below may use that reference; the report was already
  // moved out.
  d.board_check_job.reset();
  // Only a modem read that failed inside a delivered report can raise the board warning; a timeout
  // or job failure has no findings and skips this.
  if (report && report->modem) {
    if (const auto* failure = std::get_if<std::string>(&*report->modem)) {
      const std::optional<kolven_link::model::LoggerModel> model = connected_model(d);
      std::optional<std::string> serial;
      if (d.connected_logger) serial = d.connected_logger->serial;
      if (auto warn = modem_board_warning(model, serial, d.board_warning_muted, *failure)) {
        d.board_warning = BoardWarning{std::move(*warn), false};
      }
    }
  }
  if (app.context) post_geofence_status(*app.context, geofence_verdict(report));
}

}  // namespace haldora::device

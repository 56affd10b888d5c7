/*
 * Finds firmware images for the connected logger and takes a chosen one through confirmation,
 * update and closing message. The flow is a small state machine in the device fields' reflash
 * context: apply_firmware_file_result puts a loaded image into Confirm, draw_update_boxes stores
 * the user's answer, and drive_update consumes that answer and either starts the update or returns
 * to Idle. File choice and update run as background jobs, so the link and logger remembered at the
 * start are compared again before a result is used. While the update runs, its job holds the link
 * and the device fields hold none.
 */
#include "device/firmware.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/progress_windows.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "live/texts.hpp"
#include "reflash/job.hpp"

namespace haldora::device {

namespace {

namespace fs = std::filesystem;
namespace wf = editors::winforms;

// The version and code bytes of an image begin here.
constexpr off_t kHeaderAt = 0x10000;
// Bytes 0 to 3 give the version and byte 9 the microcontroller code, so ten is the least that
// covers both; bytes 4 to 8 are read but not used.
constexpr std::size_t kHeaderBytes = 10;

// The microcontroller and version of a .bin file, from its ten header
// bytes only; none for a file too short or with an unknown code.
std::optional<std::pair<std::uint16_t, FirmwareNumbers>> bin_header(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Checked on the open descriptor, so the file examined is the one read below. Opening a
  // directory read-only succeeds, which is why the type is tested too.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) < reflash::kMinCodedSize) return std::nullopt;
  std::array<std::uint8_t, kHeaderBytes> head{};
  std::size_t got = 0;
  // pread may deliver less than asked. If the first call gives 6 bytes, the next asks for 4 at
  // 0x10006. An interrupted call is repeated, while end of file or another error gives up.
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, kHeaderAt + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  const auto micro = reflash::micro_type_of_code(head[9]);
  if (!micro) return std::nullopt;
  FirmwareNumbers version;
  // The major number is two bytes, low byte first: 02 01 05 07 reads as major 258 (0x0102), minor
  // 5, patch 7.
  version.major = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
  version.minor = head[2];
  version.patch = head[3];
  return std::pair{*micro, version};
}

void offer(std::map<std::uint16_t, ShippedFirmware>& found, std::uint16_t micro, const fs::path& path,
           const FirmwareNumbers& version) {
  auto it = found.find(micro);
  // Paths come in ascending order: of equal versions the later one stays.
  if (it != found.end() && it->second.version > version) return;
  found[micro] = ShippedFirmware{path, version};
}

std::string trimmed(std::string_view text) { return std::string(fenwyr_core::unicode::trim(text)); }

void repaint_after(app::App& app, std::chrono::milliseconds delay) {
  if (app.context) app.context->request_repaint_after(delay);
}

// Dropping the image here means a finished context never holds one that could still be started. It
// works on the live context as well as on one still being built.
void finish(ReflashContext& reflash, i18n::Text message, bool success) {
  reflash.phase = ReflashState::Finished;
  reflash.image.reset();
  reflash.final_text = std::move(message);
  reflash.success = success;
}

// The update job's outcome as a connection for the poller's reflash result.
ReflashOutcome as_connection(reflash::ReflashResult result) {
  if (!result) {
    reflash::ReflashFailure& f = result.error();
    return std::unexpected(ReflashFailed{std::move(f.text), std::move(f.link), std::move(f.logger)});
  }
  return Connection{std::move(result->logger), std::move(result->link), std::nullopt};
}

// Every refusal comes before the link is taken, so a refused update leaves the connection
// untouched and only shows a Finished message. Past the checks, the link moves into the job and
// the phase becomes Running.
void start_update(app::App& app, bool update_blocked, reflash::FirmwareImage image) {
  DeviceFields& d = app.device;
  if (update_blocked || is_busy(d) || is_logger_busy(d)) {
    d.status_text = i18n::Text::tr(kUpdateBusyStatus);
    finish(d.reflash, i18n::Text::tr(kUpdateBusyMessage), false);
    return;
  }
  // The logger may have been exchanged while the question was open. The context's serial was
  // stored trimmed, so the live one is trimmed before comparing.
  if (!d.connected_logger || !d.link || trimmed(d.connected_logger->serial) != d.reflash.serial) {
    finish(d.reflash, i18n::Text::tr(kOtherLoggerMessage), false);
    return;
  }
  // The update job owns the only link until the logger is back.
  Link link = std::exchange(d.link, nullptr);
  d.usb_loggers.clear();
  d.usb_slots.reset();
  d.usb_open_errors.clear();
  d.status_text = i18n::Text::tr("Updating firmware…");
  reflash::ReflashJob job;
  job.image = std::move(image);
  job.expected_serial = d.reflash.serial;
  job.link = link;
  // Only a USB link gets a reopen step, which carries the serial so that it can look for the same
  // logger. It is captured by value because the job outlives this call.
  if (!link->is_network()) {
    connection::ReopenUsbLogger reopen(d.reflash.serial, d.transports.usb);
    job.reconnect = [reopen] { return reopen(); };
  }
  job.key_source = key_source(d)->signer();
  job.clock = d.transports.clock;
  // An empty function must not replace the one the job already has.
  if (d.transports.sleep) job.sleep = d.transports.sleep;
  ReflashWatch watch = watch_reflash(d.transports.clock->now());
  // The watch copies what it needs from the image before the job is moved away below. Job and
  // watch share one progress object, through which the window can follow the worker.
  watch.network = link->is_network();
  watch.version = reflash::version_text(job.image.version);
  watch.micro = job.image.micro;
  job.progress = watch.progress;
  d.reflash.watch = std::move(watch);
  d.reflash.phase = ReflashState::Running;
  // The logger restarts and comes back on its own during the update: the
  // USB watch must not take its return for a new logger and open it.
  d.usb_watch_paused = true;
  file_picker::replace_background_job(d.reflash.job, app.context, std::string(kReflashLabel), std::move(job),
                                      [](file_picker::JobArgs<reflash::ReflashJob, ReflashOutcome> args) {
                                        args.sender.send(as_connection(reflash::reflash(std::move(args.inputs))));
                                      });
}

}  // namespace

// Maps each microcontroller to its highest version found. A file that cannot be read or recognised
// is skipped, but an error while listing the folder gives an empty map, even if some paths were
// already collected.
std::map<std::uint16_t, ShippedFirmware> list_firmware_files(const fs::path& folder, const ImageLister& zip_images) {
  std::map<std::uint16_t, ShippedFirmware> found;
  std::vector<fs::path> paths;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    paths.push_back(it->path());
  }
  if (error) return {};
  // Directory order is unspecified; sorting makes the choice between equal versions repeatable.
  std::ranges::sort(paths);
  for (const fs::path& path : paths) {
    if (reflash::has_extension(path, "bin")) {
      if (auto header = bin_header(path)) offer(found, header->first, path, header->second);
    } else if (reflash::has_extension(path, "zip") && zip_images) {
      auto images = zip_images(path);
      if (!images) continue;
      for (const reflash::ArchiveImage& image : *images) offer(found, image.micro, path, image.version);
    }
  }
  return found;
}

std::optional<ShippedFirmware> newer_shipped_firmware(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.connected_logger) return std::nullopt;
  // The folder is listed once and kept. An empty result is kept as well, so files added later are
  // not seen while this list stands.
  if (!d.shipped_firmware) {
    d.shipped_firmware = list_firmware_files(d.transports.firmware_folder.value_or(reflash::firmware_folder()));
  }
  if (!d.connected_logger->micro) return std::nullopt;
  const auto it = d.shipped_firmware->find(*d.connected_logger->micro);
  if (it == d.shipped_firmware->end()) return std::nullopt;
  // Strictly newer: with 2.1.0 on the logger, a shipped 2.1.0 offers nothing and 2.1.1 is offered.
  if (it->second.version > d.connected_logger->firmware_version) return it->second;
  return std::nullopt;
}

void pick_firmware_file(app::App& app) {
  DeviceFields& d = app.device;
  if (!app.context) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*app.context);
  dialog.filters.push_back({std::string(i18n::tr("Firmware Files (*.bin;*.zip)")), {"bin", "zip"}});
  const bool settled = d.reflash.phase == ReflashState::Idle || d.reflash.phase == ReflashState::Finished;
  // A new choice needs a live connection, no earlier file job, and no update waiting for its
  // answer or running.
  if (!d.link || !d.connected_logger || !d.firmware_file_job.empty() || !settled) return;
  std::shared_ptr<reflash::FirmwareLoader> loader = d.transports.firmware_loader;
  if (!loader) loader = std::make_shared<reflash::FileFirmwareLoader>();
  ConnectedLogger logger = clone_logger(*d.connected_logger);
  reflash::PickFirmwareInputs inputs{std::move(dialog),
                                     d.transports.firmware_folder.value_or(reflash::firmware_folder()), logger,
                                     std::move(loader)};
  file_picker::spawn_job(d.firmware_file_job, app.context, std::string(kReflashLabel), true,
                         std::move(inputs), &reflash::pick_firmware_job);
  // Another dialog or job held the busy slot: nothing started.
  if (d.firmware_file_job.empty()) return;
  // Remembered only once the job has started; the result is accepted only for this same link and
  // logger.
  d.firmware_file_job_link = d.link;
  d.firmware_file_job_logger = std::move(logger);
}

void apply_firmware_file_result(app::App& app) {
  DeviceFields& d = app.device;
  auto got = file_picker::poll_job_text(d.firmware_file_job, app.context.get());
  if (!got) return;
  // Both are taken out before any check, so a result that is dropped leaves nothing behind for the
  // next job.
  const Link link = std::exchange(d.firmware_file_job_link, nullptr);
  const std::optional<ConnectedLogger> logger = std::exchange(d.firmware_file_job_logger, std::nullopt);
  const bool settled = d.reflash.phase == ReflashState::Idle || d.reflash.phase == ReflashState::Finished;
  if (!d.link || d.link != link || !d.connected_logger || !logger ||
      !same_connected_logger(*d.connected_logger, *logger) || !settled)
    return;
  // Two levels of failure: here the job itself failed, whereas an error inside the outcome below
  // concerns the chosen file. An empty outcome changes nothing.
  if (!*got) {
    finish(d.reflash, std::move(got->error()), false);
    return;
  }
  reflash::FirmwareOutcome& outcome = **got;
  if (!outcome) return;
  ReflashContext next;
  next.serial = trimmed(logger->serial);
  next.current_firmware = trimmed(logger->firmware);
  if (*outcome) {
    next.phase = ReflashState::Confirm;
    next.image = std::move(**outcome);
  } else {
    finish(next, i18n::Text::known(std::move(outcome->error())), false);
  }
  d.reflash = std::move(next);
  // Answers left from an earlier round would otherwise close the new box before it was drawn.
  d.reflash_confirm_answer = kNoAnswer;
  d.reflash_finished_answer = kNoAnswer;
}

std::string update_question(const ReflashContext& reflash) {
  const reflash::FirmwareImage* image = reflash.image ? &*reflash.image : nullptr;
  const std::string version = image ? reflash::version_text(image->version) : std::string();
  const std::string file = image ? live::file_name_text(image->source) : std::string();
  const std::uint16_t micro = image ? image->micro : 0;
  const std::string template_text(i18n::tr(
      "Update the firmware of logger {0}?\n\nCurrent firmware: {1}\nNew firmware: {2} (microcontroller {3})\nFile: "
      "{4}\n\nThe firmware of logger {0} will be replaced. Do not disconnect the logger or close HALDORA until it has "
      "reconnected."));
  // The template is a translation checked only at run time. One with a broken placeholder, such as
  // an unclosed brace, throws, and the English text below is used instead.
  try {
    return fmt::format(fmt::runtime(template_text), reflash.serial, reflash.current_firmware, version, micro, file);
  } catch (const fmt::format_error&) {
    return fmt::format("Update the firmware of logger {0}?\n\nCurrent firmware: {1}\nNew firmware: {2} "
                       "(microcontroller {3})\nFile: {4}\n\nThe firmware of logger {0} will be replaced. Do not "
                       "disconnect the logger or close HALDORA until it has reconnected.",
                       reflash.serial, reflash.current_firmware, version, micro, file);
  }
}

// Taking an answer also resets it, so each one acts once.
void drive_update(app::App& app, bool update_blocked) {
  DeviceFields& d = app.device;
  switch (d.reflash.phase) {
    case ReflashState::Confirm: {
      const std::uint8_t answer = std::exchange(d.reflash_confirm_answer, kNoAnswer);
      if (answer == kNoAnswer) return;
      std::optional<reflash::FirmwareImage> image = std::exchange(d.reflash.image, std::nullopt);
      // Idle is set first because start_update then moves on to Running or Finished. Any answer
      // other than 2 stops here, and the image taken out above is discarded.
      d.reflash.phase = ReflashState::Idle;
      if (answer == 2 && image) start_update(app, update_blocked, std::move(*image));
      return;
    }
    case ReflashState::Running:
      // Without input the window might not be redrawn; asking again on each pass keeps the
      // progress moving.
      repaint_after(app, std::chrono::milliseconds(100));
      return;
    case ReflashState::Finished:
      if (std::exchange(d.reflash_finished_answer, kNoAnswer) != kNoAnswer) d.reflash.phase = ReflashState::Idle;
      return;
    case ReflashState::Idle:
      return;
  }
}

// A box is drawn only while its answer is unset. Once answered it stays away until drive_update
// has consumed the answer and changed the phase, so it cannot be answered twice.
void draw_update_boxes(app::App& app, gui::GuiContext& context) {
  DeviceFields& d = app.device;
  if (d.reflash.phase == ReflashState::Confirm && d.reflash_confirm_answer == kNoAnswer) {
    const wf::MessageBoxSpec box{std::string(i18n::tr("Reflash")), update_question(d.reflash), wf::MessageIcon::Question, kNoAnswer,
                                 wf::MessageButtons::YesNo};
    d.reflash_confirm_answer = wf::modal_message_box(context, kUpdateConfirmBoxId, box);
  }
  if (d.reflash.phase == ReflashState::Finished && d.reflash_finished_answer == kNoAnswer) {
    const bool good = d.reflash.success;
    const wf::MessageBoxSpec box{std::string(i18n::tr(good ? "Reflash" : "Error")), d.reflash.final_text.str(),
                                 good ? wf::MessageIcon::Information : wf::MessageIcon::Error, kNoAnswer,
                                 wf::MessageButtons::Ok};
    d.reflash_finished_answer = wf::modal_message_box(context, kUpdateFinishedBoxId, box);
  }
}

}  // namespace haldora::device

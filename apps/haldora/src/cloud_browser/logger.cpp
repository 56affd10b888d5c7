#include "cloud_browser/logger.hpp"

#include <exception>

#include <fmt/format.h>

#include "cloud_browser/pages.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "reflash/firmware_file.hpp"

namespace haldora::cloud_browser {

namespace fl = haldora_model::firmware_limits;
namespace wf = editors::winforms;

namespace {

// The last three of the digits that end the trimmed text.
std::optional<std::uint16_t> micro_number(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < text.size() && text[text.size() - 1 - digits] >= '0' && text[text.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0) return std::nullopt;
  const std::string_view tail = text.substr(text.size() - std::min<std::size_t>(digits, 3));
  std::uint16_t value = 0;
  for (const char c : tail) value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  return value;
}

FirmwareCheckOutcome check(file_picker::FirmwareUpdateInputs& inputs, const std::filesystem::path& path) {
  FirmwareCheckAnswer answer;
  answer.account_index = inputs.account_index;
  answer.account = inputs.account;
  answer.generation = inputs.generation;
  answer.logger = inputs.logger;
  const CloudLoggerEntry& entry = answer.logger;
  const UtcTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());

  const auto micro_text = entry.status_text(kMicroTypeKeys);
  const auto micro = micro_text ? micro_number(*micro_text) : std::nullopt;
  if (!micro) {
    answer.outcome = std::string(
        "The logger's Status.json does not give its microcontroller (micro_type), so the firmware can't be checked.");
    return answer;
  }
  if (*micro != kCloudFirmwareMicro) {
    answer.outcome = fmt::format("Loggers with microcontroller {} don't fetch firmware from the cloud (only {} does).",
                                 *micro, kCloudFirmwareMicro);
    return answer;
  }
  auto image = reflash::read_firmware_file(path, kCloudFirmwareMicro);
  if (!image) {
    answer.outcome = image.error().kind == reflash::FirmwareError::Kind::WrongMicro
                         ? fmt::format("This firmware is for microcontroller {}; the logger has microcontroller {}.",
                                       image.error().number, kCloudFirmwareMicro)
                         : reflash::firmware_error_text(image.error());
    return answer;
  }
  if (image->micro != kCloudFirmwareMicro) {
    answer.outcome = fmt::format("This firmware is for microcontroller {}; the logger has microcontroller {}.",
                                 image->micro, kCloudFirmwareMicro);
    return answer;
  }

  FirmwareConfirmation confirmation;
  confirmation.account = inputs.account;
  confirmation.folder = entry.folder;
  confirmation.version = fmt::format("{}.{}.{}", image->version.major, image->version.minor, image->version.patch);
  confirmation.logger_label =
      fmt::format("{} ({}, {})", logger_serial(entry.folder), model_name(entry.model), *micro_text);
  confirmation.file_label = path.filename().string();
  if (image->member) confirmation.file_label += " \u2192 " + *image->member;
  confirmation.running_firmware = entry.status_text(kFirmwareKeys);
  if (confirmation.running_firmware) {
    const auto running = fl::version_numbers(*confirmation.running_firmware);
    const auto offered = fl::version_numbers(confirmation.version);
    if (running && offered) {
      if (*running == *offered) {
        confirmation.notes.push_back(fmt::format("The logger already runs firmware {}.", confirmation.version));
      } else if (*offered < *running) {
        confirmation.notes.push_back(fmt::format("This is older than the firmware the logger runs ({}): it would go "
                                                 "back to {}.",
                                                 *confirmation.running_firmware, confirmation.version));
      }
    }
  }
  if (inputs.account.automatic_firmware_update == 0) {
    confirmation.notes.emplace_back(
        "Automatic firmware update is off in this account (File \u2192 Settings \u2192 Cloud storage). A logger whose "
        "configuration has it off does not install firmware from its folder: turn it on in the logger's "
        "configuration first.");
  }
  if (entry.model == CloudLoggerModel::Zoz) {
    confirmation.notes.emplace_back(
        "A KOLVEN Zoz downloads firmware.bin again at every firmware check while it is in its folder (it skips "
        "installing the same version). Remove firmware.bin from the folder once the new version is applied; HALDORA "
        "never deletes it.");
  }
  const auto seen = last_seen(entry);
  if (!seen || whole_seconds(*seen, now) > 2 * static_cast<std::int64_t>(send_interval(inputs.account.status_send_time)) + 60) {
    const std::string suffix = seen ? ", last seen " + relative_time_text(*seen, now) : std::string();
    confirmation.notes.push_back(
        fmt::format("The logger is not online{}: it fetches the firmware when it next connects.", suffix));
  }
  confirmation.image = std::move(image->bytes);
  answer.outcome = std::move(confirmation);
  return answer;
}

}  // namespace

void check_firmware_job(file_picker::JobArgs<file_picker::FirmwareUpdateInputs, FirmwareCheckOutcome> args) {
  auto chosen = file_picker::pick_file(args.inputs.dialog);
  args.busy.reset();
  FirmwareCheckOutcome outcome;
  if (chosen) {
    try {
      outcome = check(args.inputs, *chosen);
    } catch (...) {
      FirmwareCheckAnswer answer;
      answer.account_index = args.inputs.account_index;
      answer.account = args.inputs.account;
      answer.generation = args.inputs.generation;
      answer.logger = args.inputs.logger;
      answer.outcome = "Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception());
      outcome = std::move(answer);
    }
  }
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

void publish_firmware_job(FirmwareConfirmation confirmation, JobCellSlot<FirmwarePublishResult> cell) {
  namespace cp = haldora_services::cloud_pending;
  FirmwarePublishResult result;
  try {
    cp::PublishRequest request;
    request.account = std::move(confirmation.account);
    request.folder = std::move(confirmation.folder);
    request.files = cp::firmware_upload_files(confirmation.image);
    request.record = cp::PendingKind::firmware(confirmation.version);
    auto published = cp::publish_to_bucket(std::move(request));
    result.ok = published.has_value();
    result.report = published ? std::move(*published) : std::move(published.error());
  } catch (...) {
    result = {false, "Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception())};
  }
  cell->put(std::move(result));
}

void firmware_panel(gui::DrawArea& area, CloudBrowserState& state, std::size_t account_index,
                    const CloudLoggerEntry& entry, UtcTime now) {
  (void)account_index;
  (void)now;
  // The firmware job's line: what the update of this logger is doing, or
  // how the last one ended, with its detail on hover.
  std::string_view title, detail;
  ImU32 colour = wf::rgb(0x444444);
  if (std::holds_alternative<firmware_update::Confirm>(state.firmware_update)) {
    title = i18n::tr("Awaiting confirmation");
    detail = i18n::tr("Check the selected file and versions in the confirmation dialog.");
  } else if (const auto* publishing = std::get_if<firmware_update::Publishing>(&state.firmware_update);
             publishing != nullptr && publishing->folder == entry.folder) {
    title = i18n::tr("Sending firmware…");
    detail = i18n::tr("Writing firmware.bin and firmware.sha to this logger's folder.");
  } else if (state.firmware_report && state.firmware_report->folder == entry.folder) {
    title = state.firmware_report->ok ? i18n::tr("Firmware sent") : i18n::tr("Update not sent");
    if (!state.firmware_report->ok) colour = wf::rgb(0xDC143C);
    detail = state.firmware_report->text;
  }
  if (title.empty()) return;
  const ImRect& row = area.rect();
  const gui::FontId font = cloud_font(area.context(), 12.0f);
  const ImRect text_rect({row.Min.x + 8.0f, row.Min.y},
                         {row.Min.x + 10.0f + wf::one_line_width(area.context(), title, font), row.Max.y});
  wf::paint_text_aligned(area, {{row.Min.x + 8.0f, row.Min.y}, row.Max}, title, font, colour,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  const gui::Response hover = gui::interact(area, text_rect, area.make_id("cloud-firmware-line"), gui::Sense::Hover);
  if (hover.hovered && !detail.empty()) wf::hover_tooltip(hover, detail);
}

}  // namespace haldora::cloud_browser

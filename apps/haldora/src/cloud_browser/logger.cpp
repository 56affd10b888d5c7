#include "cloud_browser/logger.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cloud_browser/pages.hpp"
#include "device/firmware.hpp"
#include "haldora/project/publish.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_dates.hpp"
#include "haldora/i18n_format.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "reflash/firmware_file.hpp"

namespace haldora::cloud_browser {

namespace fl = haldora_model::firmware_limits;
namespace wf = editors::winforms;
using i18n::Text;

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

FirmwareCheckOutcome check(FirmwareUpdateInputs& inputs, const std::filesystem::path& path) {
  FirmwareCheckAnswer answer;
  answer.account_index = inputs.account_index;
  answer.account = inputs.account;
  answer.generation = inputs.generation;
  answer.logger = inputs.logger;
  const CloudLoggerEntry& entry = answer.logger;
  const UtcTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());

  const auto micro_text = entry.status_text(kMicroTypeKeys);
  const auto micro = micro_text ? micro_number(*micro_text) : std::nullopt;
  // This thread runs in English: the answer keeps its texts as patterns
  // and values, written out in the language shown when they are drawn.
  if (!micro) {
    answer.outcome = Text::tr(
        "The logger's Status.json does not give its microcontroller (micro_type), so the firmware can't be checked.");
    return answer;
  }
  if (*micro != kCloudFirmwareMicro) {
    answer.outcome = Text::trf("Loggers with microcontroller {} don't fetch firmware from the cloud (only {} does).",
                               *micro, kCloudFirmwareMicro);
    return answer;
  }
  auto image = reflash::read_firmware_file(path, kCloudFirmwareMicro);
  if (!image) {
    answer.outcome = image.error().kind == reflash::FirmwareError::Kind::WrongMicro
                         ? Text::trf("This firmware is for microcontroller {}; the logger has microcontroller {}.",
                                     image.error().number, kCloudFirmwareMicro)
                         : reflash::firmware_error_message(image.error());
    return answer;
  }
  if (image->micro != kCloudFirmwareMicro) {
    answer.outcome = Text::trf("This firmware is for microcontroller {}; the logger has microcontroller {}.",
                               image->micro, kCloudFirmwareMicro);
    return answer;
  }

  FirmwareConfirmation confirmation;
  confirmation.account = inputs.account;
  confirmation.folder = entry.folder;
  confirmation.version = fmt::format("{}.{}.{}", image->version.major, image->version.minor, image->version.patch);
  confirmation.logger_label =
      fmt::format("{} ({}, {})", logger_serial(entry.folder), model_name(entry.model), *micro_text);
  confirmation.file_label = file_name_text(*image);
  confirmation.running_firmware = entry.status_text(kFirmwareKeys);
  if (confirmation.running_firmware) {
    const auto running = fl::version_numbers(*confirmation.running_firmware);
    const auto offered = fl::version_numbers(confirmation.version);
    if (running && offered) {
      if (*running == *offered) {
        confirmation.notes.push_back(Text::trf("The logger already runs firmware {}.", confirmation.version));
      } else if (*offered < *running) {
        confirmation.notes.push_back(
            Text::trf("This is older than the firmware the logger runs ({}): it would go back to {}.",
                      *confirmation.running_firmware, confirmation.version));
      }
    }
  }
  if (inputs.account.automatic_firmware_update == 0) {
    confirmation.notes.push_back(Text::tr(
        "Automatic firmware update is off in this account (File → Settings → Cloud storage). A logger whose configuration has it off does not install firmware from its folder: turn it on in the logger's configuration first."));
  }
  if (entry.model == CloudLoggerModel::Zoz) {
    confirmation.notes.push_back(Text::tr(
        "A KOLVEN Zoz downloads firmware.bin again at every firmware check while it is in its folder (it skips installing the same version). Remove firmware.bin from the folder once the new version is applied; HALDORA never deletes it."));
  }
  const auto seen = last_seen(entry);
  if (!seen || whole_seconds(*seen, now) > 2 * static_cast<std::int64_t>(send_interval(inputs.account.status_send_time)) + 60) {
    confirmation.notes.push_back(Text::trf("The logger is not online{}: it fetches the firmware when it next connects.",
                                           seen ? last_seen_suffix_text(*seen, now) : Text::verbatim({})));
  }
  confirmation.image = std::move(image->bytes);
  answer.outcome = std::move(confirmation);
  return answer;
}

}  // namespace

void check_firmware_job(file_picker::JobArgs<FirmwareUpdateInputs, FirmwareCheckOutcome> args) {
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
      answer.outcome =
          Text::trf("Stopped unexpectedly: {}", haldora_services::panic_message(std::current_exception()));
      outcome = std::move(answer);
    }
  }
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

void publish_firmware_job(FirmwareConfirmation confirmation, JobCellSlot<FirmwarePublishResult> cell) {
  namespace cp = haldora_services::cloud_pending;
  try {
    project::PublishRequest request;
    request.bucket = confirmation.account.bucket;
    request.folder = confirmation.folder;
    for (auto& item : cp::firmware_upload_files(confirmation.image)) {
      request.files.push_back({std::move(item.name), std::move(item.body), std::move(item.content_type)});
    }
    request.account = std::move(confirmation.account);
    request.record = cp::PendingKind::firmware(confirmation.version);
    // The publication is listed as running while it writes, so closing the
    // program asks first: a new image beside an old digest would be
    // installed by no logger, or worse, by one that checks only the digest.
    // Set once the publisher has put its result: the receiver's failure
    // is then that result, not a thread the system refused.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    project::Publisher publisher = [cell, reported](const project::PublishRequest& req) {
      FirmwarePublishResult result;
      try {
        cp::PublishRequest write;
        write.account = req.account;
        write.folder = req.folder;
        for (const auto& item : req.files) write.files.push_back({item.object_name, item.body, item.content_type});
        write.record = req.record;
        const cp::PublishReport report = cp::publish_report(std::move(write));
        result.ok = report.ok;
        result.report = publish_report_text(report);
      } catch (...) {
        result = {false, Text::trf("Stopped unexpectedly: {}", haldora_services::panic_message(std::current_exception()))};
      }
      cell->put(result);
      reported->store(true, std::memory_order_release);
      const std::string english = result.report.english();
      return result.ok ? std::expected<std::string, std::string>(english)
                       : std::expected<std::string, std::string>(std::unexpected(english));
    };
    project::StartedPublication started = project::start_publication(std::move(request), std::move(publisher));
    // A thread the system refused answers at once, and nothing was written.
    // A publication that failed fast has answered too, through its own put.
    if (auto refused = started.receiver.try_recv();
        refused && !refused->outcome && !reported->load(std::memory_order_acquire)) {
      cell->put({false, Text::trf("Stopped unexpectedly: {}", refused->outcome.error())});
    }
  } catch (...) {
    cell->put({false, Text::trf("Stopped unexpectedly: {}", haldora_services::panic_message(std::current_exception()))});
  }
}

std::string upload_progress_text(const CloudLoggerEntry& entry) {
  const std::string_view key = entry.active_upload ? std::string_view(*entry.active_upload) : std::string_view();
  const std::size_t slash = key.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const double mb = static_cast<double>(entry.bytes_sent) / 1'048'576.0;
  if (entry.upload_has_estimate) {
    return i18n::trf("Uploading {}: part {} of ~{} ({:.0f} MB sent)", file, entry.parts_sent, entry.expected_parts,
                     mb);
  }
  return i18n::trf("Uploading {}: {} parts sent ({:.0f} MB)", file, entry.parts_sent, mb);
}

std::string upload_detail_text(const CloudLoggerEntry& entry, UtcTime now, bool in_chinese) {
  const auto when = [&](const std::optional<UtcTime>& time) {
    return time ? relative_time_text(*time, now) : std::string(i18n::tr("unknown"));
  };
  if (is_uploading(entry, now)) {
    return fmt::format(fmt::runtime(in_chinese ? "{}\n开始：{}；最近部分：{}。\n进度会在可用时使用估计总量。"
                                               : "{}\nStarted {}; last part {}.\nProgress uses an estimated total "
                                                 "when available."),
                       upload_progress_text(entry), when(entry.upload_started), when(entry.last_part_at));
  }
  std::string text = entry.active_upload
                         ? fmt::format(fmt::runtime(i18n::tr("Last upload: {}\n{} parts; last activity {}.")),
                                       *entry.active_upload, entry.parts_sent, when(entry.last_part_at))
                         : std::string(i18n::tr("No upload has been reported."));
  text += '\n';
  text += fmt::format(fmt::runtime(i18n::tr("{} unfinished upload(s) on the storage.")), entry.uploads.size());
  return text;
}

std::string file_name_text(const reflash::FirmwareImage& image) {
  std::string text = image.source.filename().string();
  if (image.member) text += " \u2192 " + *image.member;
  return text;
}

Text last_seen_suffix_text(UtcTime time, UtcTime now) {
  return Text::trf(", last seen {}", i18n::dates::relative_time_text(whole_seconds(time, now)));
}

std::string last_seen_suffix(UtcTime time, UtcTime now) { return last_seen_suffix_text(time, now).str(); }

Text publish_report_text(const haldora_services::cloud_pending::PublishReport& report) {
  if (report.ok) {
    const Text count = report.written.size() == 1 ? Text::tr("1 file") : Text::trf("{} files", report.written.size());
    return Text::trf("Published {} to bucket \"{}\", folder {}/.", count, report.bucket, report.folder);
  }
  // No client could be made: the account's own reason.
  if (!report.failed_key) return Text::known(report.error);
  const Text written = report.written.empty()
                           ? Text::tr("Nothing was written.")
                           : Text::trf("Already written: {}.", fmt::format("{}", fmt::join(report.written, ", ")));
  return Text::trf("Publishing {} failed. {}\n\n{}", *report.failed_key, report.error, written);
}

const ShippedFirmwareList& load_shipped_firmware() {
  static std::once_flag once;
  static ShippedFirmwareList list;
  std::call_once(once, [] { list = device::list_firmware_files(reflash::firmware_folder()); });
  return list;
}

std::optional<ShippedLine> shipped_firmware_line(const ShippedFirmwareList& shipped, const CloudLoggerEntry& entry,
                                                 const std::filesystem::path& firmware_folder) {
  if (shipped.empty() || !entry.status) return std::nullopt;
  const auto micro_text = entry.status_text(kMicroTypeKeys);
  const auto micro = micro_text ? micro_number(*micro_text) : std::nullopt;
  if (!micro) return std::nullopt;
  const auto found = shipped.find(*micro);
  if (found == shipped.end()) {
    return ShippedLine{i18n::trf("No firmware for this logger ({}) is shipped with this HALDORA.", *micro_text),
                       firmware_folder.string(), false};
  }
  const device::FirmwareNumbers& v = found->second.version;
  const std::string version = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  ShippedLine line;
  line.hover = found->second.path.string();
  const auto running = entry.status_text(kFirmwareKeys);
  const auto running_numbers = running ? fl::version_numbers(*running) : std::nullopt;
  const auto shipped_numbers = fl::version_numbers(version);
  if (!running || !running_numbers || !shipped_numbers) {
    line.text = i18n::trf("Shipped with this HALDORA: firmware {}.", version);
  } else if (*running_numbers == *shipped_numbers) {
    line.text = i18n::trf("Shipped with this HALDORA: firmware {}, the version this logger runs.", version);
  } else if (*shipped_numbers < *running_numbers) {
    line.text = i18n::trf(
        "Shipped with this HALDORA: firmware {}, older than this logger's {}. Installing it would downgrade the logger.",
        version, *running);
    line.warning = true;
  } else {
    line.text = i18n::trf("Shipped with this HALDORA: firmware {}, newer than this logger's {}.", version, *running);
  }
  return line;
}

std::string pending_hover_text(std::span<const haldora_services::cloud_pending::PendingPublication> rows,
                               UtcTime now) {
  namespace cp = haldora_services::cloud_pending;
  // Drawn on the GUI thread: each line in the language shown, its times
  // too.
  std::string text;
  for (const cp::PendingPublication& row : rows) {
    if (!text.empty()) text += '\n';
    const bool firmware = row.kind.type == cp::PendingKind::Type::Firmware;
    const std::string sent = relative_time_text(row.sent_at, now);
    if (row.applied_at) {
      text += i18n::trf(firmware ? "Firmware {}; sent {}; applied {}" : "Configuration \"{}\"; sent {}; applied {}",
                        row.kind.name, sent, relative_time_text(*row.applied_at, now));
    } else {
      text += i18n::trf(firmware ? "Firmware {}; sent {}" : "Configuration \"{}\"; sent {}", row.kind.name, sent);
    }
  }
  return text;
}

namespace {

constexpr float kLineHeight = 16.0f;
constexpr float kBarHeight = 22.0f;
constexpr float kDetailLine = 15.0f;

// One line of text at `y` with its detail on hover.
void hover_line(gui::DrawArea& area, float& y, std::string_view text, ImU32 colour, std::string_view detail,
                std::string_view id) {
  const ImRect& row = area.rect();
  const gui::FontId font = cloud_font(area.context(), 12.0f);
  const std::string shown = fit_text(area.context(), text, font, row.GetWidth() - 16.0f);
  const ImRect line({row.Min.x + 8.0f, y}, {row.Max.x - 8.0f, y + kLineHeight});
  wf::paint_text_aligned(area, line, shown, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  const ImRect text_rect(line.Min, {line.Min.x + 2.0f + wf::one_line_width(area.context(), shown, font), line.Max.y});
  const gui::Response hover = gui::interact(area, text_rect, area.make_id(id), gui::Sense::Hover);
  if (hover.hovered && !detail.empty()) wf::hover_tooltip(hover, detail);
  y += kLineHeight;
}

// The upload bar while the logger uploads, else "No active upload" in its
// place; the text below it either way.
void upload_block(gui::DrawArea& area, float y, const CloudLoggerEntry& entry, UtcTime now) {
  const ImRect& row = area.rect();
  const ImRect bar({row.Min.x + 8.0f, y + 2.0f}, {row.Max.x - 8.0f, y + 2.0f + kBarHeight});
  const gui::FontId font = cloud_font(area.context(), 11.0f);
  if (is_uploading(entry, now)) {
    const std::string_view key = *entry.active_upload;
    const std::size_t cut = key.find_last_of("/\\");
    const std::string_view file = cut == std::string_view::npos ? key : key.substr(cut + 1);
    if (entry.upload_has_estimate) {
      const float fraction =
          std::min(1.0f, static_cast<float>(entry.parts_sent) / static_cast<float>(std::max<std::uint32_t>(entry.expected_parts, 1)));
      paint_transfer_bar(area, bar, true, fraction, file);
    } else {
      // No total to measure against: a segment runs along the track.
      paint_transfer_bar(area, bar, false, 0.0f, "");
      const float width = bar.GetWidth();
      const float segment = width * 0.22f;
      const float offset = width > 0.0f ? std::fmod(static_cast<float>(ImGui::GetTime()) * 65.0f, width) : 0.0f;
      ImDrawList& painter = area.painter();
      painter.PushClipRect(bar.Min, bar.Max, true);
      const float x = bar.Min.x + offset;
      painter.AddRectFilled({x, bar.Min.y + 1.0f}, {x + segment, bar.Max.y - 1.0f}, wf::rgb(0xB4DEDB));
      if (x + segment > bar.Max.x) {
        painter.AddRectFilled({x - width, bar.Min.y + 1.0f}, {x + segment - width, bar.Max.y - 1.0f}, wf::rgb(0xB4DEDB));
      }
      painter.PopClipRect();
      const ImRect inner({bar.Min.x + 6.0f, bar.Min.y}, {bar.Max.x - 6.0f, bar.Max.y});
      wf::paint_text_aligned(area, inner, fit_text(area.context(), file, font, inner.GetWidth()), font,
                             wf::rgb(0x253645), wf::alignment(wf::kAlignStart, wf::kAlignCentre));
      area.context().request_repaint_after(std::chrono::milliseconds(50));
    }
  } else {
    wf::paint_text_aligned(area, bar, i18n::tr("No active upload"), font, wf::rgb(0x6D6D6D),
                           wf::alignment(wf::kAlignCentre, wf::kAlignCentre));
  }
  float line_y = bar.Max.y + 4.0f;
  const std::string detail = upload_detail_text(entry, now, i18n::current_language() == i18n::UiLanguage::Chinese);
  std::string_view rest = detail;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const ImRect rect({row.Min.x + 8.0f, line_y}, {row.Max.x - 8.0f, line_y + kDetailLine});
    wf::paint_text_aligned(area, rect, fit_text(area.context(), line, font, rect.GetWidth()), font, wf::rgb(0x444444),
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    line_y += kDetailLine;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

void firmware_panel(gui::DrawArea& area, CloudBrowserState& state, std::size_t account_index,
                    const CloudLoggerEntry& entry, UtcTime now) {
  float y = area.rect().Min.y;
  // a. What this HALDORA ships for the logger's microcontroller, judged
  // against the listed logger's status.
  const ShippedFirmwareList& shipped = load_shipped_firmware();
  if (account_index < state.accounts.size() && !shipped.empty()) {
    if (const auto* listing = std::get_if<CloudLoggerListing>(&state.accounts[account_index].listing)) {
      const auto listed = std::ranges::find(listing->loggers, entry.folder, &CloudLoggerEntry::folder);
      if (listed != listing->loggers.end()) {
        if (auto line = shipped_firmware_line(shipped, *listed, reflash::firmware_folder())) {
          hover_line(area, y, line->text, wf::rgb(line->warning ? 0xDC143C : 0x444444), line->hover,
                     "cloud-shipped-firmware");
        }
      }
    }
  }

  // b. The firmware job's line: what the update of this logger is doing, or
  // how the last one ended, with its detail on hover.
  std::string_view title, detail;
  std::string report;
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
    report = state.firmware_report->text.str();
    detail = report;
  }
  if (!title.empty()) hover_line(area, y, title, colour, detail, "cloud-firmware-line");

  // c. The publications this logger has not reported yet.
  if (account_index < state.accounts.size()) {
    const auto rows = haldora_services::cloud_pending::pending_for_target(state.accounts[account_index].account.bucket,
                                                                          entry.folder);
    if (auto line = pending_line(rows, now)) {
      hover_line(area, y, line->text, line->colour, pending_hover_text(rows, now), "cloud-pending-line");
    }
  }

  // d. The upload in progress.
  upload_block(area, y, entry, now);
}

}  // namespace haldora::cloud_browser

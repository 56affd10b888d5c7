#include "device/panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/model.hpp"
#include "reflash/firmware_file.hpp"
#include "sd/view.hpp"

namespace haldora::device {

namespace {

// The link's notes of an unlock at connect: the attempt, and its failure.
constexpr std::string_view kUnlockAttemptNote = "Device is locked! Attempting to unlock device.";
constexpr std::string_view kUnlockFailedNote = "Unlock failed";


namespace wf = editors::winforms;
namespace diag = kolven_link::diag;

constexpr ImU32 kSeparator = IM_COL32(220, 220, 220, 255);
constexpr std::string_view kKeyFilter = "Fenwyr Security Keys";

std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

bool runs(const auto& slot) { return !slot.empty(); }

bool state_jobs_run(const DeviceState& s) { return runs(s.info_job) || runs(s.nfc_job) || runs(s.modem_job); }

kolven_link::model::LoggerModel model_of(const PanelFrame& frame, const DeviceFields& d) {
  return kolven_link::model::logger_model(frame.logger->serial, frame.link && frame.link->is_network(),
                                          d.hardware_model);
}

// A value as the logger reports it, but a byte count in the language shown.
std::string shown_value(const std::string& value) {
  constexpr std::string_view kBytes = " bytes";
  if (!value.ends_with(kBytes) || value.size() == kBytes.size()) return value;
  const std::string_view number(value.data(), value.size() - kBytes.size());
  if (!std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return value;
  return fmt::format(fmt::runtime(i18n::tr("{} bytes")), number);
}

InfoGridSection grid_section(const diag::ReportSection& section) {
  InfoGridSection out;
  out.title = section.title;
  for (const diag::ReportRow& row : section.rows) out.entries.push_back({row.label, shown_value(row.value)});
  return out;
}

std::optional<diag::ReadOr<diag::NfcState>> nfc_answer(const NfcCheck& check) {
  using Kind = diag::NfcState::Kind;
  if (const auto* state = std::get_if<NfcReaderState>(&check.state)) {
    switch (state->kind) {
      case NfcReaderState::Kind::Ok: return diag::NfcState{Kind::Answered, {}};
      case NfcReaderState::Kind::NotFound: return diag::NfcState{Kind::NotFound, {}};
      case NfcReaderState::Kind::Other: return diag::NfcState{Kind::Other, state->text};
    }
  }
  if (const auto* failed = std::get_if<NfcCheck::Failed>(&check.state)) return std::unexpected(failed->text.str());
  return std::nullopt;
}

std::string dash_if_empty(const std::string& text) { return text.empty() ? std::string("-") : text; }

// The information section's rows after its header.
void information_rows(const DeviceFields& d, float grid_width, std::vector<LoggerInfoRow>& rows) {
  const DeviceState& state = *d.device_state;
  if (state.info_error) {
    rows.push_back(
        line_row(i18n::Text::trf("The logger could not be read: {}", *state.info_error).str(), kRowCrimsonColour));
  }
  if (state.info) {
    std::vector<InfoGridSection> sections;
    const std::optional<std::string> config_text =
        d.config_name ? std::optional<std::string>(d.config_name->str()) : std::nullopt;
    const std::optional<std::string_view> config =
        config_text ? std::optional<std::string_view>(*config_text) : std::nullopt;
    for (const diag::ReportSection& section : diag::info_report(state.info->info, config)) {
      sections.push_back(grid_section(section));
    }
    const HardwarePage& page = state.info->hardware_page;
    if (const auto* read = std::get_if<diag::HardwarePage>(&page)) {
      sections.push_back(grid_section(diag::hardware_page_report(*read)));
      sections.push_back(grid_section(diag::nfc_reader_rows(read, nfc_answer(state.nfc_check))));
    } else if (std::holds_alternative<NotOverUsb>(page)) {
      rows.push_back(line_row(std::string(i18n::tr(kNotOverUsbLine)), kRowGrey));
    } else if (const auto* failed = std::get_if<std::string>(&page)) {
      InfoGridSection section{"Hardware page", {{"Hardware (EEPROM page 3)", diag::failure_text(*failed)}}};
      sections.push_back(std::move(section));
    }
    if (state.modem) {
      InfoGridSection section{"Modem (LTE)", {}};
      const JobOutcome<ModemInfo>& answer = state.modem->first;
      if (answer) {
        section.entries.push_back({"Maker", dash_if_empty(answer->vendor)});
        section.entries.push_back({"Model", dash_if_empty(answer->model)});
        section.entries.push_back({"Firmware", dash_if_empty(answer->firmware)});
      } else {
        section.entries.push_back({"Modem", diag::failure_text(answer.error().str())});
      }
      section.entries.push_back({"Read", state.modem->second});
      sections.push_back(std::move(section));
    }
    rows.push_back(grid_row(std::move(sections), grid_width));
  }
  if (!state.info && !state.info_error && state.info_job.empty()) {
    rows.push_back(line_row(std::string(i18n::tr(kWaitingLine)), kRowGrey));
  }
}

// The first row of the second part: everything from it on scrolls.
std::size_t header_index(const std::vector<LoggerInfoRow>& rows) {
  const auto it = std::ranges::find(rows, LoggerInfoRow::Kind::InfoHeader, &LoggerInfoRow::kind);
  return static_cast<std::size_t>(it - rows.begin());
}

float rows_height(std::span<const LoggerInfoRow> rows) {
  float sum = 0.0f;
  for (const LoggerInfoRow& row : rows) sum += row.row_height();
  return sum;
}

void separator(gui::DrawArea& area, float y) {
  wf::fill_rect(area, {{area.rect().Min.x, y}, {area.rect().Max.x, y + 1.0f}}, kSeparator, 0.0f);
}

void keep(InfoRowAction reported, DeviceAction& action) {
  if (reported) action = *reported;
}

bool disconnect_allowed(const DeviceFields& d, const PanelFrame& frame) {
  return !frame.live_running && frame.connected && !is_logger_busy(d);
}

// The "Disconnect" button of a locked logger's tool strip.
bool disconnect_strip(gui::DrawArea& area, const ImRect& strip, bool enabled) {
  gui::DrawArea scope = area.child(strip, area.make_id("device-disconnect-strip"));
  if (!enabled) scope.disable();
  wf::ToolStripCursor cursor{&scope, strip, strip, strip.Min.x + 3.0f};
  const std::string caption(i18n::tr("Disconnect"));
  const gui::Response response = wf::tool_strip_button(cursor, caption, std::string_view("Haldora-rs/disconnect"));
  return enabled && response.clicked;
}

void start_key_file_job(app::App& app, const PanelFrame& frame) {
  DeviceFields& d = app.device;
  if (!app.context) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*app.context);
  dialog.add_filter(std::string(i18n::tr(kKeyFilter)), {"wsk", "pem"});
  if (!frame.link || !frame.logger || !frame.logger->locked || is_busy(d) || is_logger_busy(d) ||
      frame.live_running || d.device_op_blocked)
    return;
  if (!d.key_file_job.empty()) return;
  file_picker::spawn_job(d.key_file_job, app.context, std::string(kKeyFilter), true, std::move(dialog),
                         [](file_picker::JobArgs<file_picker::FileDialog, std::optional<std::filesystem::path>> args) {
                           std::optional<std::filesystem::path> path = file_picker::pick_file(std::move(args.inputs));
                           args.busy.reset();
                           args.sender.send(std::move(path));
                         });
  // Another dialog or job held the busy slot: nothing started.
  if (d.key_file_job.empty()) return;
  d.key_file_job_link = frame.link;
  d.key_file_job_logger = clone_logger(*frame.logger);
}

void start_shipped_update(app::App& app, const PanelFrame& frame) {
  DeviceFields& d = app.device;
  const bool settled = d.reflash.phase == ReflashState::Idle || d.reflash.phase == ReflashState::Finished;
  if (!frame.newer || !frame.link || !frame.logger || !d.firmware_file_job.empty() || !settled || !app.context) return;
  std::shared_ptr<reflash::FirmwareLoader> loader = d.transports.firmware_loader;
  if (!loader) loader = std::make_shared<reflash::FileFirmwareLoader>();
  ConnectedLogger logger = clone_logger(*frame.logger);
  reflash::OfferedFirmwareInputs inputs{frame.newer->path, logger, std::move(loader)};
  file_picker::spawn_job(d.firmware_file_job, app.context, std::string(kReflashLabel), true,
                         std::move(inputs), &reflash::load_offered_firmware_job);
  if (d.firmware_file_job.empty()) return;
  d.firmware_file_job_link = frame.link;
  d.firmware_file_job_logger = std::move(logger);
}

}  // namespace

PanelFrame panel_frame(app::App& app, bool live_running) {
  DeviceFields& d = app.device;
  PanelFrame frame;
  frame.live_running = live_running;
  frame.link = d.link;
  if (d.connected_logger) frame.logger = clone_logger(*d.connected_logger);
  frame.connected = frame.link && frame.logger;
  frame.usable = frame.connected && !frame.logger->locked;
  frame.enabled = !is_busy(d) && !live_running;
  if (frame.usable) frame.newer = newer_shipped_firmware(app);
  return frame;
}

std::size_t grid_column_count(float available_width) {
  const float fit = std::floor((available_width - 16.0f) / kGridColumnPitch);
  return fit >= 1.0f ? static_cast<std::size_t>(fit) : 1u;
}

LoggerInfoRow grid_row(std::vector<InfoGridSection> sections, float available_width) {
  const std::size_t count = grid_column_count(available_width);
  std::vector<InfoGridColumn> columns(count);
  std::vector<float> heights(count, 0.0f);
  for (InfoGridSection& section : sections) {
    const auto shortest = static_cast<std::size_t>(std::ranges::min_element(heights) - heights.begin());
    heights[shortest] += 16.0f * static_cast<float>(section.entries.size()) + 24.0f;
    columns[shortest].push_back(std::move(section));
  }
  LoggerInfoRow row;
  row.kind = LoggerInfoRow::Kind::Grid;
  for (std::size_t k = 0; k < count; ++k) {
    if (columns[k].empty()) continue;
    row.columns.push_back(std::move(columns[k]));
    row.height = std::max(row.height, heights[k]);
  }
  return row;
}

bool page_has_nfc_reader(const DeviceState& state) {
  if (!state.info) return false;
  const auto* page = std::get_if<diag::HardwarePage>(&state.info->hardware_page);
  return page != nullptr && diag::board_type(*page) == 3u;
}

std::vector<LoggerInfoRow> panel_rows(const app::App& app, const PanelFrame& frame, float grid_width) {
  const DeviceFields& d = app.device;
  std::vector<LoggerInfoRow> rows;
  // The status is one line: a text of several lines is joined with spaces.
  std::string status = d.status_text.str();
  std::ranges::replace(status, '\n', ' ');
  rows.push_back(caption_row(std::move(status)));
  if (frame.connected) {
    const ConnectedLogger& logger = *frame.logger;
    const std::string micro = logger.micro && *logger.micro > 0 ? std::to_string(*logger.micro) : std::string();
    // The labels in the language shown; the model, serial, firmware and the
    // configuration's name as the logger reports them.
    rows.push_back(line_row(
        fmt::format(fmt::runtime(i18n::tr("Model: {}     SN: {}     Firmware: {}     Micro: {}     Locked: {}")),
                    kolven_link::model::model_text(model_of(frame, d)), trim(logger.serial), trim(logger.firmware),
                    micro, i18n::tr(logger.locked ? "yes" : "no")),
        0x000000));
    // "Unlock failed" reports an unlock that was tried; a logger merely
    // found locked (no key offered an answer) shows no failure.
    const bool unlock_tried =
        std::ranges::find(logger.notes, std::string_view(kUnlockAttemptNote)) != logger.notes.end();
    for (const std::string& note : logger.notes) {
      if (note == kUnlockFailedNote && !unlock_tried) continue;
      rows.push_back(line_row(std::string(i18n::tr(note)), kRowGrey));
    }
    if (!logger.locked) {
      if (d.logger_op_job.slot.empty()) {
        std::string line = fmt::format(fmt::runtime(i18n::tr("Configuration: {}")),
                                       d.config_name ? d.config_name->str() : std::string());
        if (d.logger_time) {
          line += fmt::format(fmt::runtime(i18n::tr("     Logger time: {}")), sd::logger_time_text(*d.logger_time));
        }
        rows.push_back(line_row(std::move(line), 0x000000));
      } else {
        rows.push_back(plain_row(LoggerInfoRow::Kind::ReadingConfiguration));
      }
      if (frame.newer) {
        const FirmwareNumbers& v = frame.newer->version;
        rows.push_back(firmware_warning_row(fmt::format("Firmware {}.{}.{} is available", v.major, v.minor, v.patch)));
      }
      if (frame.live_running) rows.push_back(line_row(std::string(i18n::tr("Stop live data to use these.")), kRowGrey));
    } else {
      rows.push_back(line_row(std::string(i18n::tr(kLockedLine)), kRowCrimsonColour));
      rows.push_back(plain_row(LoggerInfoRow::Kind::UnlockButtons));
    }
  } else {
    rows.push_back(line_row(std::string(i18n::tr(
                                d.reflash.running()
                                    ? "The logger is being updated. Keep it connected."
                                    : "Connect a logger: USB looks for loggers on USB, TCP/IP opens KOLVEN Connect.")),
                            kRowGrey));
  }
  if (frame.usable && d.device_state) {
    const DeviceState& state = *d.device_state;
    const bool busy = state_jobs_run(state);
    const bool enabled = !d.device_op_blocked && !busy && frame.enabled && !is_logger_busy(d);
    const bool modem = model_of(frame, d) == kolven_link::model::LoggerModel::Zod && frame.link &&
                       !frame.link->is_network();
    rows.push_back(info_header_row(busy, enabled, page_has_nfc_reader(state), modem));
    information_rows(d, grid_width, rows);
  }
  return rows;
}

void refresh_logger_info(app::App& app) {
  DeviceFields& d = app.device;
  d.logger_info_stale = true;
  if (!d.device_state) d.device_state = new_device_state();
  if (d.device_state->info_job.empty()) {
    d.device_state->info.reset();
    d.device_state->info_error.reset();
    d.device_state->nfc_check = NfcCheck{};
  }
  // A read already running keeps what it will show; the stale mark reads
  // once more after it.
  if (!d.device_state->info_job.empty()) return;
  start_logger_information(app);
  if (!d.device_state->info_job.empty()) d.logger_info_stale = false;
}

void carry_out_action(app::App& app, const PanelFrame& frame, DeviceAction action) {
  DeviceFields& d = app.device;
  switch (action) {
    case 0: request_disconnect(app); return;
    case 1:
      if (!d.logger_op_job.slot.empty()) d.logger_op_job.cancel->store(true);
      return;
    case 2: start_unlock_with_key(app, haldora_services::unlock::KeyContainer{"Kolven"}); return;
    case 3: start_key_file_job(app, frame); return;
    case 4: start_shipped_update(app, frame); return;
    case 5:
      if (d.device_state) {
        d.device_state.reset();
        return;
      }
      refresh_logger_info(app);
      return;
    case 6: refresh_logger_info(app); return;
    case 7: {
      // Only for a logger known to be unlocked: an unknown one may be locked.
      const bool unlocked = frame.logger && !frame.logger->locked;
      if (is_busy(d) || is_logger_busy(d) || frame.live_running || !frame.link || !unlocked || !d.device_state) return;
      (void)start_nfc_check(app);
      return;
    }
    case 8: {
      if (is_busy(d) || is_logger_busy(d) || frame.live_running || d.device_op_blocked || !frame.logger ||
          !frame.link || frame.link->is_network() || frame.logger->locked || !d.device_state ||
          model_of(frame, d) != kolven_link::model::LoggerModel::Zod)
        return;
      d.device_state->modem.reset();
      (void)start_modem_info(app);
      return;
    }
    default: return;
  }
}

void show_device_panel(app::App& app, gui::DrawArea& area, bool live_running) {
  DeviceFields& d = app.device;
  d.live_running = live_running;
  jobs::poll_device_jobs(app);
  const PanelFrame frame = panel_frame(app, live_running);
  const wf::FormStyle form(area.context());
  const float width = area.rect().GetWidth();
  const std::vector<LoggerInfoRow> rows = panel_rows(app, frame, width);
  const std::size_t split = header_index(rows);
  const std::span<const LoggerInfoRow> all(rows);

  DeviceAction action = kNoDeviceAction;
  const ImRect& pane = area.rect();
  float top = pane.Min.y;
  if (frame.connected && frame.logger->locked) {
    const ImRect strip({pane.Min.x, top}, {pane.Max.x, top + std::min(31.0f, pane.GetHeight())});
    if (disconnect_strip(area, strip, disconnect_allowed(d, frame))) action = 0;
    top = strip.Max.y;
    separator(area, top);
    top += 1.0f;
  }

  // The status rows.
  {
    const std::vector<LoggerInfoRow> status(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(split));
    const float height = std::min(rows_height(all.first(split)) + 8.0f, std::max(pane.Max.y - top, 0.0f));
    const ImRect box({pane.Min.x, top}, {pane.Max.x, top + height});
    gui::DrawArea lines = area.child(box, area.make_id("device-status-lines"));
    const gui::ClipScope clip(lines, box);
    keep(show_info_rows(app, lines, status, box.Min.x + 8.0f, box.Min.y + 4.0f, frame.enabled), action);
    top = box.Max.y;
    separator(area, top);
    top += 1.0f;
  }

  // The information section scrolls inside its own area.
  if (split < rows.size()) {
    const std::vector<LoggerInfoRow> info(rows.begin() + static_cast<std::ptrdiff_t>(split), rows.end());
    const float left = std::max(pane.Max.y - top, 0.0f);
    const float wanted = rows_height(all.subspan(split)) + 8.0f;
    const float height = std::min(std::min(wanted, std::max(left / 2.0f, 150.0f)), left);
    ImGui::SetCursorScreenPos({pane.Min.x, top});
    if (ImGui::BeginChild("device-logger-info", ImVec2(pane.GetWidth(), height), false)) {
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(1.0f, wanted));
      gui::DrawArea scroll = gui::DrawArea::current(area.context());
      if (!area.enabled()) scroll.disable();
      keep(show_info_rows(app, scroll, info, origin.x + 8.0f, origin.y + 4.0f, frame.enabled), action);
    }
    ImGui::EndChild();
    top += height;
    separator(area, top);
    top += 1.0f;
  }

  // The internal storage view takes the rest.
  if (frame.usable) {
    d.model_kind = static_cast<std::uint8_t>(model_of(frame, d));
    const bool state_idle = !d.device_state || !state_jobs_run(*d.device_state);
    sd::SdViewContext context;
    context.link = frame.link;
    // Log files and the configuration backups are named after the logger,
    // and Restore finds a logger's backups by that name: the serial text,
    // never the status line.
    context.log_name_text = sd::log_name_label(frame.logger->serial);
    context.serial = frame.logger->serial;
    context.enabled = !live_running && !d.device_op_blocked && d.unlock_job.empty() && d.set_time_job.empty() &&
                      d.logger_op_job.slot.empty() && state_idle;
    context.partitions_supported = frame.logger->feature_flags[0] != 0;
    context.logger_info_enabled =
        d.device_state ? state_idle
                       : frame.usable && (frame.enabled || (!live_running && can_start_logger_action(d))) &&
                             !is_logger_busy(d);
    context.disconnect_enabled = disconnect_allowed(d, frame);
    context.follow_allowed = !d.device_op_blocked && d.reflash.phase != ReflashState::Confirm &&
                             d.usb_scan_job.empty() && d.connect_job.empty() && !is_logger_busy(d);
    const ImRect box({pane.Min.x, top}, {pane.Max.x, std::max(pane.Max.y, top)});
    if (box.GetHeight() > 0.0f) {
      ImGui::SetCursorScreenPos(box.Min);
      gui::DrawArea storage = area.child(box, area.make_id("device-internal-storage"));
      switch (sd::view::show(d.storage, storage, context)) {
        case sd::DeviceRequest::LoggerInfo: action = 5; break;
        case sd::DeviceRequest::Nothing: break;
        default: action = 0; break;
      }
    }
  }
  // The actions run whether or not the view is drawn: a format or a
  // download outlives the connection and its result still has to show.
  {
    std::optional<std::string> serial;
    if (frame.logger) serial = frame.logger->serial;
    const bool other_job = logger_jobs_running(d) || !d.abandoned_jobs.empty();
    sd::handle_actions(d.storage, area.context(), frame.usable ? frame.link : nullptr, std::move(serial), other_job);
  }
  if (action != kNoDeviceAction) carry_out_action(app, frame, action);
}

}  // namespace haldora::device

#include "device/logger_info.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/shown_texts.hpp"
#include "device/logger_actions.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/error.hpp"
#include "project/jobs.hpp"

namespace haldora::device {

namespace {

kolven_link::LoggerIdentity identity_of(const ConnectedLogger& logger) {
  kolven_link::LoggerIdentity identity;
  identity.firmware.major = logger.firmware_version.major;
  identity.firmware.minor = logger.firmware_version.minor;
  identity.firmware.patch = logger.firmware_version.patch;
  identity.firmware.build = logger.firmware_version.build;
  identity.build = logger.firmware_version.build;
  identity.version_text = logger.firmware;
  identity.feature_level = logger.feature_flags[0];
  identity.partition_count = logger.feature_flags[1];
  identity.locked = logger.locked;
  identity.microcontroller = logger.micro;
  identity.serial_text = logger.serial;
  // The short serial as the identity read chose it: the serial record's
  // number when the serial text came from it, the digits after "SN" of a
  // USB serial, else the status record's number.
  const auto sn = logger.serial.rfind("SN");
  if (logger.serial_record && logger.serial_record->serial_text == logger.serial) {
    identity.serial_number = kolven_link::modem::seven_digits(logger.serial_record->serial_number);
  } else if (sn != std::string::npos && sn + 2 < logger.serial.size()) {
    identity.serial_number = logger.serial.substr(sn + 2);
  } else {
    identity.serial_number = logger.status_text;
  }
  identity.status_serial = logger.status_text;
  identity.serial_record = logger.serial_record;
  identity.messages = logger.notes;
  return identity;
}

std::string link_text(const kolven_link::LinkError& error) { return kolven_link::error::fmt_link_error(error); }

// Whether a device job may start now on the held link.
bool may_start(const DeviceFields& d) { return d.link && !is_busy(d) && !is_logger_busy(d); }

}  // namespace

kolven_link::Result<HardwarePages> read_hardware_pages(kolven_link::LoggerLink& link) {
  auto lengths = link.read_page(3);
  if (!lengths) return std::unexpected(lengths.error());
  auto data = link.read_hardware_page();
  if (!data) return std::unexpected(data.error());
  HardwarePages pages;
  std::ranges::copy(*data, pages.bytes.begin());
  std::ranges::copy(*lengths, pages.bytes.begin() + 128);
  return pages;
}

std::optional<std::string> modem_board_warning(std::optional<kolven_link::model::LoggerModel> model,
                                               const std::optional<std::string>& serial,
                                               const std::set<std::string>& muted, std::string_view error) {
  if (model != kolven_link::model::LoggerModel::Zod || !serial || serial->empty()) return std::nullopt;
  const bool board_silent =
      error.find("bus 1 refused (op=0)") != std::string_view::npos || error.starts_with("the modem did not start within");
  if (!board_silent || muted.contains(*serial)) return std::nullopt;
  return *serial;
}

void start_logger_information(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || is_busy(d) || is_logger_busy(d) || d.live_running || d.device_op_blocked || d.quiet ||
      d.quiet_hold || !d.link || !d.connected_logger) {
    return;
  }
  // A locked logger's link serves only unlocking and its identity.
  if (d.connected_logger->locked) return;
  struct Inputs {
    Link link;
    ConnectedLogger logger;
  };
  file_picker::replace_background_job(
      d.device_state->info_job, app.context, std::string(kInfoJobLabel),
      Inputs{d.link, clone_logger(*d.connected_logger)},
      [](file_picker::JobArgs<Inputs, TextOr<LoggerInfoResult>> args) {
        jobs::logger_info_job(args.sender, std::move(args.inputs.logger), std::move(args.inputs.link));
      });
}

namespace {

// Starts one clock job; its result applies only while this link is held.
template <class Body>
bool start_clock_job(app::App& app, std::string_view label, Body body) {
  DeviceFields& d = app.device;
  if (!may_start(d)) return false;
  d.set_time_job_link = d.link;
  file_picker::replace_background_job(d.set_time_job, app.context, std::string(label), d.link,
                                      [body](file_picker::JobArgs<Link, jobs::ClockMessage> args) {
                                        body(args.sender, std::move(args.inputs));
                                      });
  return true;
}

}  // namespace

bool start_clock_read(app::App& app) {
  return start_clock_job(app, jobs::kClockLabel,
                         [](const jobs::Sender<jobs::ClockMessage>& out, Link link) { jobs::read_clock_job(out, link); });
}

bool start_set_clock(app::App& app, std::uint32_t seconds) {
  // Logger Info's clock rows are read again once the clock is set.
  if (app.device.device_state) app.device.logger_info_stale = true;
  project::logger_status_outdated(app);
  return start_clock_job(app, jobs::kSetClockLabel, [seconds](const jobs::Sender<jobs::ClockMessage>& out, Link link) {
    jobs::set_clock_job(out, std::move(link), seconds);
  });
}

bool start_nfc_check(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || !may_start(d)) return false;
  file_picker::replace_background_job(d.device_state->nfc_job, app.context, std::string(kNfcJobLabel), d.link,
                                      [](file_picker::JobArgs<Link, TextOr<NfcReaderState>> args) {
                                        jobs::nfc_check_job(args.sender, std::move(args.inputs));
                                      });
  return true;
}

bool start_modem_info(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || !may_start(d)) return false;
  DeviceState& state = *d.device_state;
  // A fresh cell: a job given up earlier may still write into the old one.
  state.modem_progress = std::make_shared<SharedStatusText>();
  state.modem_started = d.transports.clock->now();
  struct Inputs {
    std::shared_ptr<SharedStatusText> status;
    Link link;
  };
  file_picker::replace_background_job(state.modem_job, app.context, std::string(kModemJobLabel),
                                      Inputs{state.modem_progress, d.link},
                                      [](file_picker::JobArgs<Inputs, ModemResult> args) {
                                        jobs::modem_info_job(args.sender, std::move(args.inputs.status),
                                                             std::move(args.inputs.link));
                                      });
  return true;
}

}  // namespace haldora::device

namespace haldora::device::jobs {

void set_status_text(SharedStatusText& status, std::string_view text) {
  std::lock_guard lock(status.lock);
  status.text.assign(text);
}

std::string status_text_of(SharedStatusText& status) {
  std::lock_guard lock(status.lock);
  return status.text;
}

void logger_info_job(const Sender<TextOr<LoggerInfoResult>>& out, ConnectedLogger logger, Link link) {
  if (!link) {
    out.send(std::unexpected(std::string(kolven_link::diag::kLockedText)));
    return;
  }
  LoggerInfoResult read{kolven_link::diag::gather_info(*link, identity_of(logger)), NotOverUsb{}};
  if (read.info.hardware_page) {
    if (*read.info.hardware_page) {
      read.hardware_page = **read.info.hardware_page;
    } else {
      read.hardware_page = read.info.hardware_page->error();
    }
  }
  link.reset();
  out.send(std::move(read));
}

void read_clock_job(const Sender<ClockMessage>& out, Link link) {
  auto clock = link->read_clock();
  link.reset();
  out.send(clock ? ClockMessage(*clock) : std::unexpected(link_text(clock.error())));
}

void set_clock_job(const Sender<ClockMessage>& out, Link link, std::uint32_t seconds) {
  ClockMessage message = [&]() -> ClockMessage {
    if (auto set = link->set_clock(seconds); !set) return std::unexpected(link_text(set.error()));
    auto clock = link->read_clock();
    if (!clock) return std::unexpected(link_text(clock.error()));
    return *clock;
  }();
  link.reset();
  out.send(std::move(message));
}

void nfc_check_job(const Sender<TextOr<NfcReaderState>>& out, Link link) {
  auto state = kolven_link::diag::read_nfc_state(*link);
  link.reset();
  if (!state) {
    out.send(std::unexpected(link_text(state.error())));
    return;
  }
  out.send(nfc_reader_state(*state));
}

namespace {

// The modem's identity; a network link has no modem to reach.
ModemResult identify(kolven_link::LoggerLink& link, const std::shared_ptr<SharedStatusText>& status) {
  if (link.is_network()) return std::unexpected(std::string(kModemOverUsbOnly));
  return link.identify_modem([status](std::string_view text) { set_status_text(*status, text); });
}

}  // namespace

void geofence_check_job(const Sender<GeofenceCheckResult>& out, std::shared_ptr<SharedStatusText> status, Link link,
                        bool ask_modem) {
  set_status_text(*status, "Reading the GNSS receiver type");
  GeofenceCheckResult result;
  // A page that cannot be read means the receiver was not reported.
  if (auto pages = read_hardware_pages(*link)) {
    if (auto type = kolven_link::diag::field_value(*pages, kGnssReceiverField)) {
      result.gnss_reported = true;
      result.gnss_receiver_type = *type;
    }
  }
  if (ask_modem) result.modem = identify(*link, status);
  status.reset();
  link.reset();
  out.send(std::move(result));
}

void modem_info_job(const Sender<ModemResult>& out, std::shared_ptr<SharedStatusText> status, Link link) {
  ModemResult result = identify(*link, status);
  status.reset();
  link.reset();
  out.send(std::move(result));
}

}  // namespace haldora::device::jobs

// ---------------------------------------------------------------------------
// The rows of the device panel.

namespace haldora::device {

namespace {

namespace wf = editors::winforms;

constexpr ImU32 kRowBlack = wf::rgb(0x000000);
constexpr ImU32 kRowCrimson = wf::rgb(0xDC143C);
constexpr ImU32 kGridLabel = wf::rgb(0x808080);
constexpr ImU32 kGridDisabled = wf::rgb(0x838383);
constexpr ImU32 kSpinnerColour = wf::rgb(0x1DA099);

gui::FontId row_font(gui::GuiContext& context, bool bold) {
  return wf::form_font(context, bold ? wf::FormFontFamily::MsSansSerifBold : wf::FormFontFamily::MsSansSerif, 8.25f);
}

ImU32 opaque(std::uint32_t rgb) { return wf::rgb(rgb & 0xFFFFFFu); }

// The text with its top-left at `at`; answers its width.
float text_at(gui::DrawArea& area, ImVec2 at, std::string_view text, bool bold, ImU32 colour) {
  if (text.empty()) return 0.0f;
  const wf::LaidText laid = wf::layout_text(area.context(), text, row_font(area.context(), bold), colour, false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
  return laid.size.x;
}

// Text snapped to 1/32 pixel inside a box, left-aligned and centred
// vertically; clipped to the box.
void text_in_box(gui::DrawArea& area, const ImRect& box, std::string_view text, bool bold, ImU32 colour) {
  if (text.empty()) return;
  const wf::LaidText laid = wf::layout_text(area.context(), text, row_font(area.context(), bold), colour, false, 0.0f);
  const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  const ImVec2 at{snap(box.Min.x), snap(box.Min.y + (box.GetHeight() - laid.size.y) * 0.5f)};
  const gui::ClipScope clip(area, box);
  wf::paint_text(area.painter(), at, laid);
}

// A grid value on one line in its box: one too long for it ends in "…" and
// shows whole in its hover.
void value_in_box(gui::DrawArea& area, const ImRect& box, std::string_view text) {
  if (text.empty()) return;
  wf::LayoutJob job = wf::layout_job_simple(text, row_font(area.context(), false), kRowBlack, box.GetWidth());
  job.max_rows = 1;
  job.break_anywhere = true;
  const wf::LaidText laid = wf::layout_text(area.context(), job);
  const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  const ImVec2 at{snap(box.Min.x), snap(box.Min.y + (box.GetHeight() - laid.size.y) * 0.5f)};
  wf::paint_text(area.painter(), at, laid);
  if (laid.text == text) return;
  const gui::Response hover = gui::interact(area, box, wf::rect_id(area, "grid-value", box), gui::Sense::Hover);
  wf::hover_tooltip(hover, text);
}

// A three-quarter arc turning once a second in a 14 x 14 box.
void spinner(gui::DrawArea& area, ImVec2 corner) {
  const ImVec2 centre{corner.x + 7.0f, corner.y + 7.0f};
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * std::numbers::pi);
  ImDrawList& painter = area.painter();
  painter.PathArcTo(centre, 5.5f, start, start + 1.5f * std::numbers::pi_v<float>, 16);
  painter.PathStroke(kSpinnerColour, 0, 2.0f);
  area.context().request_repaint_after(std::chrono::milliseconds(100));
}

ImRect box_at(float x, float y, float w, float h) { return ImRect({x, y}, {x + w, y + h}); }

gui::Response stop_button(gui::DrawArea& area, const ImRect& rect) {
  gui::DrawArea place = area.child(rect, area.make_id("reading-config-stop"));
  wf::ButtonStyle style;
  const std::string caption(i18n::tr("Stop"));
  style.text = caption;
  style.fore_colour = kRowBlack;
  return wf::button(place, style, rect);
}

void draw_grid(gui::DrawArea& area, const LoggerInfoRow& row, float x, float y) {
  const bool disabled = !area.enabled();
  const ImU32 title_colour = disabled ? kGridDisabled : kRowBlack;
  const ImU32 label_colour = disabled ? kGridDisabled : kGridLabel;
  for (std::size_t k = 0; k < row.columns.size(); ++k) {
    const float left = x + kGridColumnPitch * static_cast<float>(k);
    float top = y;
    for (const InfoGridSection& section : row.columns[k]) {
      text_in_box(area, box_at(left + 8.0f, top, 350.0f, 18.0f), i18n::tr(section.title), true, title_colour);
      top += 18.0f;
      for (const InfoGridEntry& entry : section.entries) {
        const std::string label = grid_label_text(entry.label);
        text_in_box(area, box_at(left + 8.0f, top, 122.0f, 16.0f), label, false, label_colour);
        value_in_box(area, box_at(left + 132.0f, top, 228.0f, 16.0f), shown_info_value(entry.value));
        top += 16.0f;
      }
      top += 6.0f;
    }
  }
}

}  // namespace

std::string grid_label_text(std::string_view label) { return fmt::format("{}:", i18n::tr(label)); }

float LoggerInfoRow::row_height() const {
  switch (kind) {
    case Kind::Caption:
    case Kind::Line: return 18.0f;
    case Kind::Grid: return height;
    case Kind::ReadingConfiguration:
    case Kind::UnlockButtons:
    case Kind::FirmwareWarning:
    case Kind::InfoHeader: return 27.0f;
  }
  return 18.0f;
}

LoggerInfoRow caption_row(std::string text) {
  LoggerInfoRow row;
  row.kind = LoggerInfoRow::Kind::Caption;
  row.text = std::move(text);
  return row;
}

LoggerInfoRow line_row(std::string text, std::uint32_t colour) {
  LoggerInfoRow row;
  row.kind = LoggerInfoRow::Kind::Line;
  row.text = std::move(text);
  row.colour = colour;
  return row;
}

LoggerInfoRow plain_row(LoggerInfoRow::Kind kind) {
  LoggerInfoRow row;
  row.kind = kind;
  return row;
}

LoggerInfoRow firmware_warning_row(std::string text) {
  LoggerInfoRow row;
  row.kind = LoggerInfoRow::Kind::FirmwareWarning;
  row.text = std::move(text);
  return row;
}

LoggerInfoRow info_header_row(bool busy, bool enabled, bool nfc, bool modem) {
  LoggerInfoRow row;
  row.kind = LoggerInfoRow::Kind::InfoHeader;
  row.busy = busy;
  row.enabled = enabled;
  row.nfc = nfc;
  row.modem = modem;
  return row;
}

InfoRowAction show_info_rows(app::App& app, gui::DrawArea& area, const std::vector<LoggerInfoRow>& rows, float x,
                             float y, bool enabled) {
  const DeviceFields& d = app.device;
  InfoRowAction action;
  const auto report = [&action](const gui::Response& response, std::uint8_t code) {
    if (response.clicked) action = code;
  };
  for (const LoggerInfoRow& row : rows) {
    switch (row.kind) {
      case LoggerInfoRow::Kind::Caption: {
        const float width = text_at(area, {x, y}, row.text, true, kRowBlack);
        if (is_busy(d)) spinner(area, {x + width + 6.0f, y - 1.0f});
        break;
      }
      case LoggerInfoRow::Kind::Line:
        text_at(area, {x, y}, row.text, false, opaque(row.colour));
        break;
      case LoggerInfoRow::Kind::ReadingConfiguration:
        text_at(area, {x, y}, i18n::tr("Reading the active configuration…"), false, kRowBlack);
        report(stop_button(area, box_at(x + 220.0f, y, 60.0f, 22.0f)), 1);
        break;
      case LoggerInfoRow::Kind::UnlockButtons:
        report(unlock_with_stored_key_button(area, enabled, {x, y}), 2);
        report(unlock_with_key_file_button(area, enabled, {x + 166.0f, y}), 3);
        break;
      case LoggerInfoRow::Kind::FirmwareWarning: {
        const float width = text_at(area, {x, y + 5.0f}, row.text, false, kRowCrimson);
        const bool update_free = enabled && d.firmware_file_job.empty() &&
                                 d.reflash.phase != ReflashState::Running && d.reflash.phase != ReflashState::Prepared;
        report(update_firmware_button(area, update_free, box_at(x + width + 8.0f, y, 120.0f, 23.0f)), 4);
        break;
      }
      case LoggerInfoRow::Kind::InfoHeader: {
        const float heading = text_at(area, {x, y + 5.0f}, i18n::tr("Logger information"), true, kRowBlack);
        float at = x + heading + 10.0f;
        report(refresh_info_button(area, row.enabled, box_at(at, y, 75.0f, 23.0f)), 6);
        at += 81.0f;
        if (row.nfc) {
          report(check_nfc_reader_button(area, row.enabled, box_at(at, y, 120.0f, 23.0f), kNfcCheckHover), 7);
          at += 126.0f;
        }
        if (row.modem) {
          report(read_modem_info_button(area, row.enabled, box_at(at, y, 120.0f, 23.0f), kModemInfoHover), 8);
          at += 126.0f;
        }
        if (row.busy) spinner(area, {at, y + 4.0f});
        break;
      }
      case LoggerInfoRow::Kind::Grid:
        draw_grid(area, row, x, y);
        break;
    }
    y += row.row_height();
  }
  return action;
}

}  // namespace haldora::device

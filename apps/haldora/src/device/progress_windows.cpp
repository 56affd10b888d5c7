#include "device/progress_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.hpp"
#include "device/connect_window.hpp"
#include "device/logger_info.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::device {

namespace {

namespace wf = editors::winforms;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kModemWaitWindowId = 0x6d6f'6465'6d77'6169ULL;
constexpr std::uint64_t kReflashWindowId = 0x7265'666c'6173'6877ULL;

// The counters and the spinner move without input: the windows look again
// this often.
constexpr std::chrono::milliseconds kRepaint{100};

constexpr ImU32 kSpinner = wf::rgb(0x1DA099);
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr ImU32 kNoteGrey = wf::rgb(0x6D6D6D);

// A point of the body, given from its top-left corner.
ImVec2 spot(const gui::DrawArea& ui, float x, float y) { return {ui.rect().Min.x + x, ui.rect().Min.y + y}; }

// `text` in `font` with its top-left at `at` from the body's corner; wrapped
// at `wrap` when it is above 0.
void text_at(gui::DrawArea& ui, ImVec2 at, std::string_view text, const gui::FontId& font, ImU32 colour,
             float wrap = 0.0f) {
  const wf::LaidText laid = wf::layout_text(ui.context(), text, font, colour, wrap > 0.0f, wrap);
  wf::paint_text(ui.painter(), spot(ui, at.x, at.y), laid);
}

gui::FontId form_font(gui::DrawArea& ui, bool bold) {
  return wf::form_font(ui.context(), bold ? wf::FormFontFamily::MsSansSerifBold : wf::FormFontFamily::MsSansSerif,
                       8.25f);
}

std::optional<std::string> step_line(const std::shared_ptr<SharedStatusText>& status, Clock::time_point started,
                                     Clock::time_point now) {
  const auto ran = now > started ? std::chrono::duration_cast<std::chrono::seconds>(now - started).count() : 0;
  // The jobs write their steps in English; each is one of a fixed few.
  return fmt::format("{}  {} s", i18n::tr(jobs::status_text_of(*status)), ran);
}

}  // namespace

void show_modem_wait_window(const ModemWaitWindow& window, gui::DrawArea& ui) {
  // A three-quarter arc that turns once a second.
  const ImVec2 centre = spot(ui, 32.0f, 34.0f);
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * std::numbers::pi);
  ImDrawList& painter = ui.painter();
  painter.PathArcTo(centre, 12.5f, start, start + 1.5f * std::numbers::pi_v<float>, 32);
  painter.PathStroke(kSpinner, 0, 3.0f);
  ui.context().request_repaint_after(kRepaint);
  text_at(ui, {64.0f, 16.0f}, i18n::tr("Please do not do anything while the modem info is read."), form_font(ui, true),
          kBlack);
  text_at(ui, {64.0f, 40.0f}, window.line, form_font(ui, false), kBlack);
  const wf::LaidText note = wf::layout_text(
      ui.context(),
      i18n::tr("The modem is switched on for this and off again afterwards. It usually takes under a minute."),
      form_font(ui, false), kNoteGrey, true, 304.0f);
  const ImRect box(spot(ui, 64.0f, 60.0f), spot(ui, 368.0f, 94.0f));
  const gui::ClipScope clip(ui, box);
  wf::paint_text(painter, box.Min, note);
}

std::optional<std::string> modem_wait_line(const DeviceFields& d, Clock::time_point now) {
  if (d.device_state && !d.device_state->modem_job.empty() && d.device_state->modem_started) {
    return step_line(d.device_state->modem_progress, *d.device_state->modem_started, now);
  }
  if (d.board_check_job && !d.board_check_job->slot.empty()) {
    return step_line(d.board_check_job->progress, d.board_check_job->started, now);
  }
  return std::nullopt;
}

ReflashWatch watch_reflash(Clock::time_point now) {
  ReflashWatch watch;
  watch.last_change = now;
  return watch;
}

void draw_progress_windows(app::App& app, gui::GuiContext& context) {
  DeviceFields& d = app.device;
  const Clock::time_point now = d.transports.clock->now();
  if (const auto line = modem_wait_line(d, now)) {
    const wf::ModalWindow window = windows::teal_dialog_style(std::string(i18n::tr("Read modem info")), {380.0f, 104.0f});
    // The job cannot be stopped: the window stays while it runs.
    (void)wf::run_modal_window(context, kModemWaitWindowId, window,
                               [&](gui::DrawArea& ui) { show_modem_wait_window(ModemWaitWindow{*line}, ui); });
  } else {
    wf::forget_window_position(context, kModemWaitWindowId);
  }
  if (d.reflash.running() && d.reflash.watch) {
    const windows::ReflashWindowInput input = windows::reflash_window_input(*d.reflash.watch, now);
    wf::ModalWindow window;
    window.title = i18n::tr("Reflash");
    window.content_size = {360.0f, 112.0f};
    window.title_bar_colour = wf::rgb(0x1DA099);
    window.title_text_colour = wf::rgb(0xFFFFFF);
    window.close_glyph_colour = wf::rgb(0xFFFFFF);
    window.border_colour = wf::rgb(0x41BCB8);
    window.title_bar_height = 0.0f;
    window.close_box = false;
    (void)wf::run_modal_window(context, kReflashWindowId, window, [&](gui::DrawArea& ui) {
      windows::reflash_window(input.fraction, input.line, ui);
      ui.context().request_repaint_after(kRepaint);
    });
  } else {
    wf::forget_window_position(context, kReflashWindowId);
  }
}

}  // namespace haldora::device

namespace haldora::device::windows {

ReflashWindowInput reflash_window_input(ReflashWatch& watch, std::chrono::steady_clock::time_point now) {
  const reflash::ReflashProgress& progress = *watch.progress;
  const std::uint64_t sent = progress.sent.load(std::memory_order_relaxed);
  const std::uint64_t total = std::max<std::uint64_t>(progress.total.load(std::memory_order_relaxed), 1);
  const bool waiting = progress.waiting_for_logger.load(std::memory_order_acquire);
  if (sent != watch.last_sent) {
    watch.last_sent = sent;
    watch.last_change = now;
  }
  ReflashWindowInput input;
  // Once every byte is out, the bar stands still while the logger takes the
  // image in and restarts: the seconds since then show that time passes.
  const auto since = now > watch.last_change
                         ? std::chrono::duration_cast<std::chrono::seconds>(now - watch.last_change).count()
                         : 0;
  const auto with_seconds = [since](std::string_view line) { return fmt::format("{}  {} s", line, since); };
  if (now - watch.last_change >= kStallLimit) {
    // A logger on the network has no cable to pull: what would break the
    // update there is switching it off or taking it out of reach.
    input.line = with_seconds(watch.network ? i18n::tr("Still working, keep the logger switched on.")
                                            : i18n::tr("Still working, do not unplug the logger."));
  } else if (!waiting && sent >= total) {
    input.line = with_seconds(i18n::tr("Finishing up..."));
  } else if (waiting) {
    input.line = with_seconds(i18n::tr(progress.read_text()));
  } else if (!watch.version.empty()) {
    input.line =
        i18n::trf("Reflashing Started. \nSending Firmware {} for {} microcontroller", watch.version, watch.micro);
  } else {
    input.line = progress.read_text();
  }
  if (!waiting) input.fraction = static_cast<float>(static_cast<double>(sent) / static_cast<double>(total));
  return input;
}

void reflash_window(std::optional<float> fraction, std::string_view line, gui::DrawArea& ui) {
  wf::paint_icon(ui, ImRect(spot(ui, 11.0f, 11.0f), spot(ui, 41.0f, 47.0f)),
                 "FenwyrApps.Forms.FormReflash/pictureBox1.Image");
  if (fraction) {
    const ImRect bar(spot(ui, 79.0f, 47.0f), spot(ui, 349.0f, 63.0f));
    wf::fill_rect(ui, bar, wf::rgb(0xE6E6E6), 2.0f);
    const float share = std::clamp(std::isnan(*fraction) ? 0.0f : *fraction, 0.0f, 1.0f);
    ImRect inner = bar;
    inner.Expand(-1.0f);
    inner.Max.x = inner.Min.x + inner.GetWidth() * share;
    if (inner.GetWidth() > 0.0f) ui.painter().AddRectFilled(inner.Min, inner.Max, wf::rgb(0x06B025));
    wf::stroke_rect(ui, bar, wf::rgb(0xBCBCBC), 2.0f);
  }
  text_at(ui, {79.0f, 74.0f}, line, form_font(ui, true), kBlack);
}

}  // namespace haldora::device::windows

/*
 * Draws the LTE check view frame by frame and turns its clicks into changes of one
 * `LteCheckState`. A start takes the link out of the device fields and leaves a `HandoverWait`
 * with a weak reference to it; from then on `wait` or `session` marks the check as running, and
 * the drawing code reads its captions, status and hints from that. A stop drops the wait or raises
 * the session's stop flag. Saving runs as a job in the single `file_operation` slot, which blocks
 * a new start and further saves while it is occupied. Refusals are left in `message` for a message
 * box drawn apart from the pane.
 */
#include "lte_check/pane.hpp"

#include "lte_check/logs.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/firmware.hpp"
#include "device/lte_handover.hpp"
#include "device/status_strip.hpp"
#include "haldora/common/files.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "kolven_link/lte/session.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/pane.hpp"
#include "sd/view.hpp"

namespace haldora::lte_check {

namespace {

namespace wf = editors::winforms;
namespace lte = kolven_link::lte;

// The upload band's line in the language shown. The link words it in
// English around the file name and its part numbers; in Chinese the same
// pieces are worded here, the file name kept as the logger gave it.
std::string upload_line(const lte::UploadProgress& upload) {
  std::string text = lte::upload_progress_text(upload);
  if (i18n::current_language() != i18n::UiLanguage::Chinese) return text;
  const std::string head = "Uploading " + upload.file;
  // Text that does not open with the expected words is shown as it came, and so is an unknown tail
  // further down: English is better than a wrong translation.
  if (!text.starts_with(head)) return text;
  // The order of the patterns below matters. For ": part 3 / 8" the two-number pattern yields 2
  // and both numbers are kept; the one-number pattern would accept the same text with a result of
  // 1 and lose the total, so it comes after.
  std::string_view rest = std::string_view(text).substr(head.size());
  unsigned a = 0, b = 0;
  std::string tail;
  if (rest.empty()) {
  } else if (rest == ": starting") {
    tail = "：正在开始";
  } else if (std::sscanf(std::string(rest).c_str(), ": part %u / %u", &a, &b) == 2) {
    tail = fmt::format("：第 {} / {} 部分", a, b);
  } else if (std::sscanf(std::string(rest).c_str(), ": part %u", &a) == 1) {
    tail = fmt::format("：第 {} 部分", a);
  } else if (std::sscanf(std::string(rest).c_str(), ": %u parts", &a) == 1) {
    tail = fmt::format("：共 {} 部分", a);
  } else {
    return text;
  }
  return fmt::format("正在上传 {}{}", upload.file, tail);
}

constexpr ImU32 kBack = wf::rgb(0xF5F5F5);
constexpr ImU32 kWhite = wf::rgb(0xFFFFFF);
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr ImU32 kReasonGrey = wf::rgb(0x696969);
constexpr ImU32 kDarkRed = wf::rgb(0xC00000);
constexpr ImU32 kUploadFill = wf::rgb(0xB4DEDB);
constexpr ImU32 kUploadFrame = wf::rgb(0x1DA099);
constexpr ImU32 kLogFrame = wf::rgb(0xDCDCDC);
// Height of the white tool strip. The status line, the diagnostics and the log area are all placed
// from its lower edge, so a change here moves them together.
constexpr float kStrip = 31.0f;
constexpr std::uint64_t kMessageBoxId = 0x6c74'6563'6865'636bULL;

constexpr std::string_view kStartIcon = "Voverorodovo.Windows.FormTrace/btnLiveData.Image";
// A running check is stopped by a button that shows a stop, not a start.
constexpr std::string_view kStopIcon = "Haldora-rs/lte-stop";
constexpr std::string_view kSaveIcon = "Voverorodovo.Windows.FormTrace/btnSave.Image";

// The order is tied to `summary().fields`: the label at index i is drawn beside the field at index
// i, so moving a label alone would put it next to another value.
constexpr std::array<std::string_view, 13> kDiagnosticLabels = {
    "Kolven FW:",       "Modem model:", "SIM:",         "Operator / RAT:", "EPS registration:",
    "2G/3G registration:", "Reject cause:", "Packet attach:", "CSQ RSSI / BER:", "Signal:",
    "PDP type / CID:",  "APN:",         "PDP IP:"};

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// A pending hand-over counts as running too. The button therefore reads Stop from the moment of
// the start, and a second start is turned away before any session exists.
bool running(const LteCheckState& state) { return state.session || state.wait; }

std::string trim_serial(std::string_view text) {
  // The length is given because the set ends with a NUL, at which a plain C string would be cut
  // off. "ZOV12" followed by padding NULs and a space thus comes out as "ZOV12", and text made of
  // these characters alone comes out empty.
  constexpr std::string_view kSpace(" \t\r\n\v\f\0", 7);
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string time_text(std::chrono::system_clock::time_point at, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  // With "%Y%m%d_%H%M%S" the result is 15 characters. `strftime` returns 0 when the text does not
  // fit into the buffer, so a format that is too long gives an empty string instead of a cut one.
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// The title is translated here, while the text is passed on as given.
device::MessageRequest refusal(std::string_view text) {
  return device::MessageRequest{std::string(i18n::tr("LTE Check")), std::string(text), device::MessageIcon::Warning,
                                device::kNoAnswer, device::MessageButtons::Ok};
}

// Spools of earlier checks: regular files among the folder's LTE-check
// logs, nothing else (links and folders stay).
void clear_old_spools(const std::filesystem::path& folder) {
  const FolderListing listing = list_folder(folder);
  while (const std::optional<std::filesystem::path> log = next_lte_log(listing)) {
    std::error_code ignored;
    // `symlink_status` looks at the entry itself, so a link to a regular file counts as a link and
    // stays. When the status cannot be read the type is not "regular" either, and the entry is
    // skipped; a file that cannot be removed is passed over silently.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*log, ignored))) continue;
    std::filesystem::remove(*log, ignored);
  }
}

// Gives the log a new spool file. The steps depend on their order: old logs go first, since the
// new file's name would match the same pattern and be removed with them, and the recoverable log
// is forgotten because it may be one of those just deleted. A failure does not stop the check; it
// goes into the log as a warning.
void open_spool(LteCheckState& state) {
  const std::filesystem::path folder = state.spool_folder();
  clear_old_spools(folder);
  state.recoverable_log.reset();
  const std::filesystem::path path =
      folder / fmt::format("lte_check_{}.log", time_text(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S"));
  std::string failure;
  if (const std::error_code error = make_check_folder(folder)) {
    failure = error.message();
  } else if (auto spool = lte::LteSpool::create(path.string())) {
    // A value returned by `start_spool` is the text of its failure, so a created file still counts
    // as failed when the log could not start using it.
    if (auto written = state.log.start_spool(std::move(*spool))) failure = *written;
  } else {
    failure = spool.error();
  }
  if (failure.empty()) return;
  state.log.add_app_text(lte::local_now(),
                         fmt::format("WARN: the log file {} could not be written ({}); only the newest lines are kept.",
                                     path.string(), failure));
}

// A save dialog for a log file with its suggested name.
file_picker::FileDialog log_dialog(gui::GuiContext& context, std::string name) {
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.add_filter(std::string(i18n::tr("Log files (*.log)")), {"log"});
  dialog.add_filter(std::string(i18n::tr("Text files (*.txt)")), {"txt"});
  dialog.set_file_name(std::move(name));
  return dialog;
}

// ---- drawing -----------------------------------------------------------------

gui::FontId form_font(gui::GuiContext& context) {
  return wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
}

// `x` and `y` are offsets from `origin`; `w` and `h` are sizes, not the far corner.
ImRect rect_at(ImVec2 origin, float x, float y, float w, float h) {
  return ImRect({origin.x + x, origin.y + y}, {origin.x + x + w, origin.y + y + h});
}

// A strip button as wide as its caption plus 40, with its icon; answers a click.
bool strip_button(gui::DrawArea& area, float& x, float top, std::string_view caption, std::string_view icon,
                  bool enabled, bool pressed, std::string_view hover) {
  const float width = wf::one_line_width(area.context(), caption, form_font(area.context())) + 40.0f;
  const ImRect rect({x, top}, {x + width, top + 27.0f});
  // `x` is moved on for the caller, so the next button lines up by itself: a caption 60 wide makes
  // a button 100 wide, which from x = 3 reaches 103, and the next one starts at 105.
  x = rect.Max.x + 2.0f;
  // The caption also serves as the id, so buttons in one strip need different captions, and Start
  // and Stop are two separate widgets to the GUI.
  gui::DrawArea place = area.child(rect, area.make_id(caption));
  if (!enabled) place.disable();
  wf::ButtonStyle style;
  style.text = caption;
  style.image = icon;
  style.image_beside_text = true;
  style.pressed = pressed;
  style.flat_colours = std::pair{kWhite, kWhite};
  const gui::Response response = wf::button(place, style, rect);
  if (!hover.empty()) wf::hover_tooltip(response, hover);
  return enabled && response.clicked;
}

// A diagnostic value as its box shows it: whole when it fits the box,
// else shortened with "…" at the end (the whole value shows on hover).
std::string fitted_value(gui::GuiContext& context, const std::string& value, float room) {
  const gui::FontId font = form_font(context);
  return device::elided(value, room, [&](std::string_view t) { return wf::one_line_width(context, t, font); });
}

// The arc covers three quarters of a circle and turns once a second: at 12.25 s its start is a
// quarter turn along. The repaint request keeps it moving when no input arrives, in about ten
// steps a turn.
void spinner(gui::DrawArea& area, ImVec2 corner) {
  const ImVec2 centre{corner.x + 7.0f, corner.y + 7.0f};
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * std::numbers::pi);
  area.painter().PathArcTo(centre, 5.5f, start, start + 1.5f * std::numbers::pi_v<float>, 16);
  area.painter().PathStroke(kUploadFrame, 0, 2.0f);
  area.context().request_repaint_after(std::chrono::milliseconds(100));
}

void draw_log_view(LteCheckState& state, gui::DrawArea& area, const ImRect& box) {
  wf::fill_rect(area, box, kWhite, 0.0f);
  wf::stroke_rect(area, box, kLogFrame, 0.0f);
  ImFont* mono = gui::registered_monospace_font(*ImGui::GetIO().Fonts);
  if (mono == nullptr) mono = ImGui::GetFont();
  // The factors cancel out: 13 × 96 / 72 × 0.75 is 13 again, which makes a row 14 high.
  const float font_size = 13.0f * 96.0f / 72.0f * 0.75f;  // 13 points at the form scale
  const float row = font_size + 1.0f;
  // One pixel is left on each side so that the child window does not paint over the frame.
  const ImRect inner(ImVec2(box.Min.x + 1.0f, box.Min.y + 1.0f), ImVec2(box.Max.x - 1.0f, box.Max.y - 1.0f));
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
  if (ImGui::BeginChild("lte-check-log", inner.GetSize(), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    // The row height is given up front, so the clipper can work out the visible range from the
    // scroll position, and lines outside it are neither formatted nor measured. This relies on
    // `show_rows` giving each row that same height, blank ones included.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(state.rows.size()), row);
    while (clipper.Step()) show_rows(clipper.DisplayStart, clipper.DisplayEnd, state.log.entries(), state.rows, mono,
                                     font_size, row);
  }
  // Dear ImGui wants `EndChild` after each `BeginChild`, even one that returned false, so this
  // stays outside the condition.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void draw_usb_view(LteCheckState& state, gui::GuiContext& context, gui::DrawArea& area, app::App& app,
                   bool live_running, const std::optional<std::string>& blocked) {
  const ImRect pane = area.rect();
  const ImVec2 o = pane.Min;
  wf::fill_rect(area, pane, kBack, 0.0f);
  wf::fill_rect(area, {o, {pane.Max.x, o.y + kStrip}}, kWhite, 0.0f);
  const wf::FormStyle form(context);

  // Both values are taken before the buttons are handled. After a click the strip's reason text
  // and the upload band still follow the old values for the rest of this frame, while the status
  // line below already reads the changed state.
  const bool is_running = running(state);
  // `blocked` takes effect through this reason, which disables the Start button; `start_lte_check`
  // is not given it and repeats just the other checks.
  const std::optional<std::string> reason = start_refusal(state, app, live_running, blocked);

  // The tool strip.
  float x = o.x + 3.0f;
  const float top = o.y + 2.0f;
  {
    // The Start/Stop caption and its hover texts are shown as written in
    // both languages.
    const std::string caption = is_running ? "Stop LTE Check" : "Start LTE Check";
    const std::string hover =
        is_running ? std::string("Close the HW bus (the ZOD's 4G goes off) and go back to HALDORA, connected to the ZOD")
                   : reason.value_or("HALDORA lets go of the USB; connect and open the Kolven Logic bus (bus 2)");
    if (strip_button(area, x, top, caption, is_running ? kStopIcon : kStartIcon, is_running || !reason, is_running, hover)) {
      if (is_running) stop_lte_check(state, app);
      else start_lte_check(state, app, live_running);
    }
  }
  // Export and recover share one job slot, so either one at work disables both buttons.
  const bool file_free = state.file_operation.empty();
  if (strip_button(area, x, top, i18n::tr("Export Log"), kSaveIcon, !state.log.entries().empty() && file_free, false,
                   i18n::tr("Save the text stream as a .log text file")))
    start_export_log(state, app);
  // Without a recoverable log the button is not drawn at all and `x` stays put, so the reason text
  // moves up to the Export button.
  if (state.recoverable_log &&
      strip_button(area, x, top, "Recover Last Log", kSaveIcon, file_free, false,
                   i18n::tr("HALDORA did not close properly: save the LTE Check log of that session (kept until a new "
                            "log starts)")))
    start_recover_log(state, app);
  if (reason) {
    const ImRect box({x + 12.0f, o.y}, {pane.Max.x - 6.0f, o.y + kStrip});
    if (box.GetWidth() > 0.0f) {
      const gui::ClipScope clip(area, box);
      // Written in the language shown (the Start button's hover keeps it
      // as written).
      wf::paint_text_aligned(area, box, i18n::tr(*reason), form_font(context), kReasonGrey, wf::alignment(0, 1));
    }
  }

  // The status line and the unplug hint.
  const ImVec2 s{o.x + 6.0f, o.y + kStrip + 6.0f};
  // The spinner takes 18 pixels from the status text, whose right edge stays fixed: 214 pixels are
  // left of 232.
  float text_x = s.x;
  const std::uint32_t st = state.session_state;
  // The state starts at 4, and dropping a pending hand-over sets it back to 4, so an idle pane
  // shows no spinner. A start sets 0, which turns it at once.
  if (state.wait || state.stopping || st == 0 || st == 2 || st == 3) {
    spinner(area, {s.x, s.y + 1.0f});
    text_x += 18.0f;
  }
  const std::string status = chinese() ? fmt::format("状态：{}", status_text(state))
                                       : fmt::format("Status: {}", status_text(state));
  wf::paint_text_aligned(area, ImRect({text_x, s.y}, {s.x + 232.0f, s.y + 18.0f}), status, form_font(context), kBlack,
                         wf::alignment(0, 1));
  // The hint has the space between the status line and the diagnostics group, which starts at 48.
  // It is wrapped to that width and clipped, so a longer text is cut instead of running into the
  // group.
  if (const auto hint = unplug_hint(state)) {
    const ImRect box({s.x, s.y + 17.0f}, {s.x + 232.0f, s.y + 47.0f});
    const wf::LaidText laid = wf::layout_text(context, *hint, form_font(context), kDarkRed, true, box.GetWidth());
    const gui::ClipScope clip(area, box);
    wf::paint_text(area.painter(), box.Min, laid);
  }

  // The diagnostics.
  const ImRect group = rect_at(s, 0.0f, 48.0f, 232.0f, 345.0f);
  common::form_group_box(context, group, i18n::tr("Diagnostics"));
  const auto& fields = state.log.summary().fields;
  for (std::size_t i = 0; i < kDiagnosticLabels.size(); ++i) {
    // Rows are 25 apart. The thirteenth (i = 12) starts at 18 + 300 = 318 and ends at 338, inside
    // the group's height of 345; one more would end at 363, so a new label needs a taller group.
    const float row_top = group.Min.y + 18.0f + 25.0f * static_cast<float>(i);
    wf::paint_text_aligned(area, ImRect({group.Min.x + 4.0f, row_top}, {group.Min.x + 112.0f, row_top + 20.0f}),
                           i18n::tr(kDiagnosticLabels[i]), form_font(context), kBlack, wf::alignment(0, 1));
    // A field without a value is shown as an empty box. The conditional yields a temporary string
    // in both cases, and the reference keeps it alive until the end of this pass.
    const std::string& full = fields[i] ? *fields[i] : std::string();
    const ImRect value_box({group.Min.x + 114.0f, row_top}, {group.Min.x + 226.0f, row_top + 20.0f});
    // The box's text starts 3 pixels in and ends 3 pixels before its edge.
    std::string value = fitted_value(context, full, value_box.GetWidth() - 6.0f);
    wf::TextBoxStyle box;
    box.text = &value;
    box.read_only = true;
    // The index is part of the id, which keeps the boxes apart for the GUI although they share a
    // name.
    gui::DrawArea cell = area.child(pane, area.make_id("lte-diagnostic", i));
    const gui::Response response = wf::text_box(cell, box, value_box);
    // The hover text appears just for values that were shortened; a value that fits comes back
    // unchanged from `fitted_value`.
    if (value != full) wf::hover_tooltip(response, full);
  }

  // The log area with the upload band over it.
  ImRect log_area({s.x + 240.0f, o.y + kStrip + 4.0f}, {pane.Max.x - 4.0f, pane.Max.y - 4.0f});
  const auto& upload = state.log.upload_progress();
  // The band needs a running check as well as an active upload, so progress left in the log by an
  // ended check is not shown.
  if (upload && state.log.upload_active() && is_running && log_area.GetWidth() > 0.0f) {
    const ImRect band(log_area.Min, {log_area.Max.x, log_area.Min.y + 22.0f});
    wf::fill_rect(area, band, kWhite, 0.0f);
    // An upload with no known share gets the frame and the text but no fill. A share of 0.4 in a
    // band 500 wide fills 200 pixels, and the clamp keeps values outside 0 to 1 within the band.
    if (const auto share = lte::upload_progress_fraction(*upload)) {
      const float fill = band.GetWidth() * std::clamp(*share, 0.0f, 1.0f);
      wf::fill_rect(area, ImRect(band.Min, {band.Min.x + fill, band.Max.y}), kUploadFill, 0.0f);
    }
    wf::stroke_rect(area, band, kUploadFrame, 0.0f);
    const ImRect text_box({band.Min.x + 4.0f, band.Min.y}, {band.Max.x - 4.0f, band.Max.y});
    const gui::ClipScope clip(area, text_box);
    wf::paint_text_aligned(area, text_box, upload_line(*upload), form_font(context), kBlack,
                           wf::alignment(0, 1));
    // The log gives way to the band: its top moves down by 22 for the band and 4 for the gap.
    log_area.Min.y = band.Max.y + 4.0f;
  }
  // In a very small pane the log is left out. This also keeps the child window's size positive, as
  // Dear ImGui reads zero or a negative size as "fill the space that is left".
  if (log_area.GetWidth() < 40.0f || log_area.GetHeight() < 40.0f) return;
  draw_log_view(state, area, log_area);
}

}  // namespace

std::filesystem::path LteCheckState::spool_folder() const { return folder.value_or(check_folder()); }

// The newest log file stays offered until a new log starts.
void find_recoverable_log(LteCheckState& state, const std::filesystem::path& folder) {
  // The list is in ascending path order, so its last entry carries the newest stamp. An empty list
  // leaves an earlier offer as it is. This has to run before a start opens a new spool, as that
  // deletes the old logs.
  const std::vector<std::filesystem::path> files = list_check_files(folder);
  if (files.empty()) return;
  state.recoverable_log = std::pair{files.back(), std::uint8_t{0}};
}

std::string status_text(const LteCheckState& state) {
  // The wait comes first because a start has already set the state code to 0, whose text would
  // otherwise show. Code 3 keeps its own text even after the user asked for a stop; with other
  // codes "stopping" replaces the session's text.
  if (state.wait) return "waiting for the USB";
  if (!state.stopping || state.session_state == 3) {
    return lte::session_state_text(static_cast<lte::LteSessionState>(state.session_state), state.attempt);
  }
  return "stopping";
}

std::optional<std::string> start_refusal(const LteCheckState& state, const app::App& app, bool live_running,
                                         const std::optional<std::string>& blocked) {
  // A running check has no refusal, since the same button then stops it. Otherwise the first
  // reason found is the one shown, with the caller's `blocked` last.
  if (running(state)) return std::nullopt;
  if (!state.file_operation.empty()) return std::string(kFileOperationWait);
  if (auto reason = device::lte_handover::can_start(app, live_running)) return reason;
  return blocked;
}

std::optional<std::string> unplug_hint(const LteCheckState& state) {
  if (!running(state) || !state.closing_since) return std::nullopt;
  // With the closing state entered at 10.0 s there is no hint at 12.9 s, and it appears at 13.0 s.
  // The time comes from `state.now()`, so a replaced clock moves it too.
  if (state.now() - *state.closing_since < kUnplugHintAfter) return std::nullopt;
  const std::string_view first = state.log.upload_active() ? "The ZOD is mid-upload." : "The ZOD is busy.";
  if (chinese()) return fmt::format("{} 如需立即停止，请拔出并重新连接 USB。", first);
  return fmt::format("{} Unplug and replug its USB to stop now.", first);
}

std::string export_file_name(const std::optional<std::string>& serial, std::chrono::system_clock::time_point at) {
  std::string part = "logger";
  if (serial) {
    // Only what follows the last underscore is used: "A_B_ZOV12" gives "ZOV12", and a serial
    // without an underscore is used whole. With no serial the name says "logger".
    const auto cut = serial->rfind('_');
    part = cut == std::string::npos ? *serial : serial->substr(cut + 1);
    // The name goes to the save dialog: only letters, digits and "-" pass.
    part = sd::clean_name_part(part);
  }
  return fmt::format("lte_check_{}_{}.log", part, time_text(at, "%Y%m%d_%H%M%S"));
}

// Hands the USB over, or leaves a refusal in `message`. The checks come first; the link is then
// taken out of the device fields and can still be put back until the serial number has been
// accepted. After that the device side is cleared and the wait is recorded. The session itself is
// not opened here.
void start_lte_check(LteCheckState& state, app::App& app, bool live_running) {
  device::DeviceFields& d = app.device;
  if (!state.file_operation.empty() || running(state)) return;
  std::optional<std::string> old_firmware;
  // The firmware text is copied now, while the logger's record is still in place: the warning that
  // quotes it is written after the disconnect. A locked logger gets no such warning.
  if (d.connected_logger && !d.connected_logger->locked && device::newer_shipped_firmware(app)) {
    old_firmware = trim_serial(d.connected_logger->firmware);
  }
  if (auto reason = device::lte_handover::can_start(app, live_running)) {
    state.message = refusal(*reason);
    return;
  }
  device::Link taken = std::exchange(d.link, nullptr);
  std::optional<device::ConnectedLogger> logger;
  if (d.connected_logger) logger = device::clone_logger(*d.connected_logger);
  if (!taken || !logger) {
    // A link without a logger record is let go of.
    taken.reset();
    state.message = refusal(kNotAZod);
    return;
  }
  const std::string serial = trim_serial(logger->serial);
  // "ZOV" may stand anywhere in the serial; an empty serial fails here too. The link goes back
  // where it was, so this refusal leaves the logger connected.
  if (serial.find("ZOV") == std::string::npos) {
    d.link = std::move(taken);
    state.message = refusal(kNoSerial);
    return;
  }
  // The weak reference has to be made while `taken` still holds the link. Dropping `taken` right
  // after means this function no longer keeps the link alive, and the weak reference expires once
  // the last other holder lets go.
  std::weak_ptr<kolven_link::LoggerLink> weak = taken;
  taken.reset();
  device::disconnect(d);
  {
    // The job cell has its own mutex, so the job is dropped under it; the block releases the lock
    // before the remaining fields are changed.
    std::lock_guard lock(d.logger_op_job.slot.cell().mutex);
    d.logger_op_job.slot.cell().job.reset();
  }
  if (d.device_state) d.device_state = device::new_device_state();
  d.usb_loggers.clear();
  d.active_usb_id.reset();
  d.lte_handover_serial = serial;
  d.status_text = i18n::Text::tr(kHandedOver);

  state.log.reset_intake();
  // A log that already has a spool keeps it, so a further check goes on in the same file and the
  // old logs are not cleared again.
  if (!state.log.spool_handle()) open_spool(state);
  state.log.add_app_text(lte::local_now(), fmt::format("HALDORA released the USB; LTE Check is connecting to {}.", serial));
  // Old firmware is a warning in the log, not a refusal: the hand-over goes on.
  if (old_firmware) {
    state.log.add_app_text(
        lte::local_now(),
        fmt::format("WARN: this logger's firmware ({}) is out of date. LTE Check did not connect to an ZOD on 3.84.0 RC "
                    "(it does on 3.89.23 RC); if it keeps reconnecting, update the firmware first (click \"Out of "
                    "date\" in the status bar).",
                    *old_firmware));
  }
  state.logger_serial = serial;
  state.session_state = 0;
  state.stopping = false;
  // From here `running` is true. The poller compares the start time with `kReleaseWait` and
  // watches the weak reference to learn when the USB is free.
  state.wait = HandoverWait{serial, state.now(), std::move(weak)};
}

void stop_lte_check(LteCheckState& state, app::App& app) {
  // No reader exists yet during the wait, so there is nothing to signal: the wait is dropped, the
  // state goes back to idle and the search for the logger begins again.
  if (state.wait) {
    state.wait.reset();
    state.session_state = 4;
    device::lte_handover::start_wait(app);
    return;
  }
  if (state.session) {
    // This only raises the flag the reader shares and does not wait for it. `session` stays set,
    // so the check still counts as running, with "stopping" as its status, until the session is
    // removed.
    state.session->stop->store(true);
    state.stopping = true;
  }
}

void start_export_log(LteCheckState& state, app::App& app) {
  if (!app.context) return;
  file_picker::FileDialog dialog =
      log_dialog(*app.context, export_file_name(state.logger_serial, std::chrono::system_clock::now()));
  if (!state.file_operation.empty()) return;
  const std::string label(i18n::tr("Export Log"));
  // The job gets a snapshot instead of the log itself, so the pane can go on adding lines while
  // the save dialog is open.
  device::jobs::ExportLteLogInputs inputs{std::move(dialog), label, device::lte_log_snapshot(state.log)};
  file_picker::spawn_job(state.file_operation, app.context, label, true, std::move(inputs),
                         &lte_check::export_log_job);
}

void start_recover_log(LteCheckState& state, app::App& app) {
  if (!app.context || !state.recoverable_log) return;
  // The path is copied into the job. While the job holds the slot a start is refused, so
  // `open_spool` cannot delete this file during the recovery. The offer itself stays set
  // afterwards.
  const std::filesystem::path previous = state.recoverable_log->first;
  file_picker::FileDialog dialog = log_dialog(*app.context, previous.filename().string());
  if (!state.file_operation.empty()) return;
  const std::string label(i18n::tr("Recover Last Log"));
  device::jobs::RecoverLteLogInputs inputs{previous, std::move(dialog), label};
  file_picker::spawn_job(state.file_operation, app.context, label, true, std::move(inputs),
                         &lte_check::recover_log_job);
}

std::optional<device::MessageRequest> shown_message(const LteCheckState& state) {
  if (!state.message) return std::nullopt;
  device::MessageRequest shown = *state.message;
  // The source is used only if it was made for this very text. A later message, such as a refusal,
  // replaces `message` but leaves the old source behind; the comparison keeps that from giving the
  // new box the wrong words.
  if (state.message_source && state.message_source->made == shown.text) {
    shown.title = state.message_source->title.str();
    shown.text = state.message_source->text.str();
  }
  return shown;
}

void show_message_box(LteCheckState& state, gui::GuiContext& context) {
  const std::optional<device::MessageRequest> shown = shown_message(state);
  // Until there is an answer the message stays and the box is drawn again on the next frame.
  // Message and source are then cleared together.
  if (shown && wf::modal_message_box(context, kMessageBoxId, *shown) != device::kNoAnswer) {
    state.message.reset();
    state.message_source.reset();
  }
}

void show_rows(int first, int last, const std::deque<lte::LteLogEntry>& entries, const std::vector<LteViewRow>& rows,
               ImFont* font, float size, float row_height) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 200.0f);
  // The range is cut to the rows that exist, so a caller's range that is too wide reads nothing
  // outside the vector.
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(rows.size()));
  for (int i = first; i < last; ++i) {
    // The position is taken before `Dummy` moves the cursor on, as the background and the text are
    // painted from it afterwards.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const LteViewRow& view_row = rows[static_cast<std::size_t>(i)];
    // Besides spacers this catches a row whose entry is gone from the log. It becomes a blank row
    // of the same height, so the rows below keep their places.
    if (view_row.kind != 1 || view_row.index >= entries.size()) {
      ImGui::Dummy(ImVec2(width, row_height));
      continue;
    }
    const lte::LteLogEntry& entry = entries[view_row.index];
    std::string text = lte::format_log_line(entry);
    // Each tab becomes four spaces, without alignment to columns: "a\tb" turns into "a    b", and
    // the search goes on at index 5, just past the inserted spaces.
    for (std::size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', tab + 4))
      text.replace(tab, 1, "    ");
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    // A line wider than the view widens the row, so the view scrolls sideways.
    ImGui::Dummy(ImVec2(std::max(width, extent.x + 6.0f), row_height));
    ImU32 colour = kBlack;
    if (entry.attention) {
      // The fill ends with the text, not with the row: the extra 6 pixels are 3 before the text
      // and 3 after it.
      painter.AddRectFilled(at, {at.x + extent.x + 6.0f, at.y + row_height}, kDarkRed);
      colour = kWhite;
    }
    painter.AddText(font, size, {at.x + 3.0f, at.y + 0.5f}, colour, text.c_str());
  }
}

// Chooses between the USB view and the SSH panel. A running check keeps the USB view in every
// case, so its Stop button stays within reach even when a network address or an SSH login turns up
// meanwhile.
void show_pane(LteCheckState& state, gui::GuiContext& context, app::App& app, bool live_running,
               const std::optional<std::string>& blocked) {
  // A networked logger, or a logged-in SSH check, gets the SSH check panel.
  pro_health::ProHealthState& ssh = app.pro_health;
  const bool logged_in = ssh.connection_state == 2;
  const std::optional<std::string> address = device::network_address(app.device);
  gui::DrawArea area = gui::DrawArea::current(context);
  if (!address) {
    if (!running(state) && logged_in) {
      pro_health::pane::show_pro_health(ssh, area, app.context);
      return;
    }
  } else {
    // The address is filled in only while the field is empty, so one already there is kept. That
    // also limits the reading of the stored hosts to the frame that fills it. A host that is not
    // stored clears the user name.
    if (!logged_in && !address->empty() && ssh.address.empty()) {
      ssh.address = *address;
      const auto hosts = pro_health::read_ssh_hosts();
      const auto known = hosts.find(*address);
      ssh.username = known == hosts.end() ? std::string() : known->second.user_name;
    }
    if (!running(state)) {
      pro_health::pane::show_pro_health(ssh, area, app.context);
      return;
    }
  }
  draw_usb_view(state, context, area, app, live_running, blocked);
}

}  // namespace haldora::lte_check

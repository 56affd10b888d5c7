/*
 * Turns the live view's state into one line of text with a colour and paints it along the bottom
 * edge of a draw area. A view with a run is described from the run's flags and times. A view
 * without one is described from the status text left behind, recognised by its English wording and
 * partly rephrased in the language shown. The count of excluded CAN records is then appended to
 * either kind of line. The view is read and not changed, so the line can be derived anew on each
 * call.
 */
#include "live/status.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/job_texts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::live {

namespace {

using i18n::UiLanguage;

// Whole seconds from `from` to `to`; none when the clock reads earlier than
// `from` (such a span never reaches a limit and prints as 0).
std::optional<std::uint64_t> whole_seconds(Clock::time_point from, Clock::time_point to) {
  if (to < from) return std::nullopt;
  // The cast cuts fractions off: a gap of 2.9 s gives 2, so the limits of 3 below are reached at
  // three full seconds.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

StatusLine offline(const LiveView& view, UiLanguage language) {
  const std::string& status = view.status;
  constexpr std::string_view failed = "Export failed: ";
  constexpr std::string_view file = "File ";
  constexpr std::string_view exported = " successfully exported!";
  if (status.starts_with(failed)) {
    std::string rest = status.substr(failed.size());
    // An export job gone without its outcome: its label and the sentence
    // in the language shown.
    if (auto stopped = app::worker_stopped_shown(rest)) {
      const i18n::LanguageGuard shown(language);
      rest = stopped->str();
    }
    return {language == UiLanguage::Chinese ? "导出失败：" + rest : "Export failed: " + rest, kStatusCrimson};
  }
  // The length test keeps prefix and suffix from sharing their space. "File successfully
  // exported!" has 27 characters and passes both text tests, but 5 + 23 = 28 are needed; without
  // the test the subtraction below would wrap around.
  if (status.size() >= file.size() + exported.size() && status.starts_with(file) && status.ends_with(exported)) {
    const std::string path = status.substr(file.size(), status.size() - file.size() - exported.size());
    return {language == UiLanguage::Chinese ? "已导出：" + path : "Exported: " + path, kStatusBlack};
  }
  // The colon matters: a run that ended without an error leaves "Live data stopped", which falls
  // through to the grey offline line.
  if (status.starts_with("Live data stopped:") || status.starts_with("Live data:") ||
      status.starts_with("Active configuration") || status.contains("panicked"))
    return {status, kStatusCrimson};
  if (view.frames != 0) return {i18n::trf("Offline · {} frames received", view.frames), kStatusGrey};
  return {std::string(i18n::tr("Offline")), kStatusGrey};
}

StatusLine online(const LiveView& view, const LiveRun& run, Clock::time_point now) {
  // A requested stop is tested first, so it shows even while the run is still starting or data
  // keeps arriving.
  if (run.stop_flag->load()) return {std::string(i18n::tr("Stopping…")), kStatusGrey};
  // The pane's own start texts have Chinese entries; anything else shows as
  // it stands.
  if (!run.started) return {std::string(i18n::tr(std::string_view(view.status))), kStatusGrey};
  // From the first raw frame on, silence is measured from the last data; before that, from the
  // start of the run.
  if (run.last_data_at) {
    const std::optional<std::uint64_t> silent = whole_seconds(*run.last_data_at, now);
    if (silent && *silent >= 3) return {i18n::trf("Online · no data for {} s", *silent), kStatusOrange};
    std::string text = i18n::trf("Online · {:.0f} records/s · {} frames", run.rate_per_s, view.frames);
    if (view.malformed_frames != 0) text += i18n::trf(" · {} malformed", view.malformed_frames);
    return {std::move(text), kStatusBlack};
  }
  const std::optional<std::uint64_t> waited = whole_seconds(run.started_at, now);
  if (waited && *waited >= 3)
    return {i18n::trf("Online · no data yet ({} s). Check that the logger's configuration sends data to USB/Wi-Fi "
                      "(Live) and that its buses or sensors are active.",
                      *waited),
            kStatusOrange};
  return {std::string(i18n::tr("Online · waiting for the first data…")), kStatusGrey};
}

}  // namespace

StatusLine status_line(const LiveView& view, Clock::time_point now, UiLanguage language) {
  // The fixed texts and the templates around the counts are looked up in the
  // language asked for, whatever the calling thread shows.
  const i18n::LanguageGuard shown(language);
  StatusLine line = view.run ? online(view, *view.run, now) : offline(view, language);
  if (view.repairs != 0) {
    line.text += language == UiLanguage::Chinese
                     ? fmt::format(" · 解码前已排除 {} 条无效 CAN 记录", view.repairs)
                     : fmt::format(" · {} invalid CAN record(s) excluded before decoding", view.repairs);
    // Excluded records override the colour chosen above, so a line that would be black turns
    // crimson too.
    line.colour = kStatusCrimson;
  }
  return line;
}

void show_status_bar(gui::DrawArea& area, const LiveView& view) {
  const ImRect& rect = area.rect();
  const ImRect bar({rect.Min.x, rect.Max.y - kStatusBarHeight}, rect.Max);
  area.painter().AddRectFilled(bar.Min, bar.Max, IM_COL32(0xF5, 0xF5, 0xF5, 255));
  const StatusLine line = status_line(view, view.now(), i18n::current_language());
  const gui::FontId font = editors::winforms::form_font(area.context(), editors::winforms::FormFontFamily::SegoeUi, 9.0f);
  const ImRect inner({bar.Min.x + 6.0f, bar.Min.y + 2.0f}, {bar.Max.x - 6.0f, bar.Max.y - 2.0f});
  // A text longer than the bar is cut at the padding instead of being drawn beyond it.
  gui::ClipScope clip(area, inner);
  // Left, vertically centred.
  editors::winforms::paint_text_aligned(area, inner, line.text, font, line.colour,
                                        editors::winforms::alignment(0, 1));
}

}  // namespace haldora::live

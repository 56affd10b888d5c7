/*
 * Runs the update check from the frame loop and shows what it finds. The frame step polls the job,
 * turns a newer version into a notice and then starts an automatic check when one is due; the
 * windows hook draws that notice and acts on its buttons. Both share `app.updates`, where a filled
 * `notice` is what makes the window appear. The notice is measured anew before each drawing,
 * because its window is sized from its text.
 */
#include "updates/frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"

namespace haldora::updates {

using i18n::tr;
namespace wf = editors::winforms;

namespace {

constexpr std::uint64_t kNoticeId = 0x6861'6c64'7570'6474ULL;
// The list shows up to this many rows and scrolls beyond.
constexpr float kListRows = 12.0f;

// The height of a text at `width`: the estimate's rows, or more when the
// laid-out text needs them (wide characters take more than the estimate's
// 5.6 pixels).
float text_height(gui::GuiContext& context, std::string_view text, float width) {
  float height = estimate_text_rows(text, width) * kRowHeight;
  // Laying out a text needs a live ImGui context; without one, and for an empty text, the estimate
  // stands alone.
  if (ImGui::GetCurrentContext() != nullptr && !text.empty()) {
    const wf::LaidText laid = wf::layout_text(
        context, text, wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f)), 0,
        width);
    height = std::max(height, std::ceil(laid.size.y));
  }
  return height;
}

// Replaces the estimated heights in the notice. The dot and two spaces before each line are the
// ones `changes_list` draws, so that a line wraps here as it does on screen.
void size_notice(gui::GuiContext& context, UpdateNotice& notice) {
  WhatsNewState& content = notice.content;
  content.headline_height = text_height(context, content.headline, kHeadlineWidth);
  float list = 0.0f;
  for (const std::string& line : content.changes) list += text_height(context, "\u00B7  " + line, kChangeWidth) + 3.0f;
  // The last line has no gap after it: three one-row lines give 3 × 17 - 3 = 48. An empty list
  // would give -3 and is held at 0, a long one at 12 × 14 = 168.
  content.list_height = std::min(std::max(list - 3.0f, 0.0f), kListRows * kRowHeight);
}

void close_notice(app::App& app) {
  UpdatesFamily& updates = app.updates;
  // Read before the reset, which destroys the content holding the tick.
  const bool stop_asking = updates.notice && updates.notice->content.dont_ask_again;
  updates.notice.reset();
  if (!stop_asking) return;
  app.settings.check_updates = false;
  save_settings_of(app);
}

}  // namespace

bool automatic_checks(const app::App& app) {
  if (app.settings.check_updates) return *app.settings.check_updates;
  return read_update_policy();
}

UpdateNotice compose_notice(const UpdateInfo& info, std::string_view running_version) {
  UpdateNotice notice;
  notice.info = info;
  notice.frame.id = kNoticeId;
  // The pattern comes from the translation at run time, so fmt cannot check it while compiling.
  // The offered version is the first argument, the running one the second.
  std::string headline =
      fmt::format(fmt::runtime(tr("HALDORA {} is available. You have version {}.")), info.version, running_version);
  if (!info.notes.empty()) headline += "\n" + info.notes;
  notice.content.headline = std::move(headline);
  notice.content.headline_height = estimate_text_rows(notice.content.headline, kHeadlineWidth) * kRowHeight;
  notice.content.changes = info.changes;
  notice.content.list_offered = !info.changes.empty();
  return notice;
}

// The phase picks the overload; `automatic` matters only while idle, where checks that are on need
// no words.
std::string update_status_text(const UpdatePhase& phase, bool automatic) {
  struct Text {
    bool automatic;
    std::string operator()(const Idle&) const { return automatic ? std::string() : std::string(tr("checks are off")); }
    std::string operator()(const Checking&) const { return tr("checking…"); }
    std::string operator()(const UpToDate&) const { return tr("up to date"); }
    std::string operator()(const UpdateInfo& info) const {
      return fmt::format(fmt::runtime(tr("version {} is available")), info.version);
    }
    std::string operator()(const CheckFailed& failed) const {
      return std::string(tr("could not check")) + ": " + failed.text.str();
    }
  };
  return std::visit(Text{automatic}, phase);
}

void update_frame_step(app::App& app, std::chrono::steady_clock::time_point now) {
  UpdatesFamily& updates = app.updates;
  if (updates.state.running_version.empty()) updates.state.running_version = std::string(app::kProgramVersion);
  // A result comes back in one call only, so each opens its notice once. A newer offer replaces an
  // open notice together with its tick and list state.
  if (auto phase = poll_update_check(updates.state, app.context.get())) {
    if (const auto* info = std::get_if<UpdateInfo>(&*phase)) {
      updates.notice = compose_notice(*info, updates.state.running_version);
    }
  }
  if (updates.scheduled && automatic_check_due(updates.state, automatic_checks(app), now)) start_update_check(updates.state, false, app.context);
}

void check_now(app::App& app) {
  // The settings window may ask before any frame step has filled in the version. Neither
  // `scheduled` nor the automatic switch is consulted here.
  if (app.updates.state.running_version.empty()) app.updates.state.running_version = std::string(app::kProgramVersion);
  start_update_check(app.updates.state, true, app.context);
}

void update_windows(app::App& app, gui::GuiContext& context) {
  if (!app.updates.notice) return;
  UpdateNotice& notice = *app.updates.notice;
  size_notice(context, notice);
  const ChildStyle style = child_style(tr("Update available"), {kNoticeWidth - 2.0f, notice_content_height(notice.content)},
                                       std::string("FenwyrApps.FormMain/$this.Icon"));
  show_whats_new_window(context, notice.frame, style, notice.content);
  if (notice.content.update_now_clicked) {
    // The offered page opens in the user's browser; nothing is fetched or
    // run by the program itself.
    if (auto failure = common::open_with_desktop(notice.info.url)) {
      app.message = common::PendingMessage{std::string(tr("Update available")), *failure, 3};
    }
    // `close_notice` destroys what `notice` refers to, so the address is used before it and
    // nothing reads the notice afterwards.
    close_notice(app);
  } else if (notice.content.later_clicked || notice.frame.close) {
    close_notice(app);
  }
}

}  // namespace haldora::updates

namespace haldora::updates {

namespace {

// The clock is read here, so that `update_frame_step` works with whatever time its caller passes.
void frame_step(app::App& app) { update_frame_step(app, std::chrono::steady_clock::now()); }

}  // namespace

app::FamilyHooks family_hooks() { return {.frame_step = frame_step, .windows = update_windows}; }

}  // namespace haldora::updates

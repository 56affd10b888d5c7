/*
 * Asks how saved passwords should be stored. offer_password_storage decides when the question may
 * appear and puts a PasswordStorage dialog into the project window; password_storage_body draws
 * that question and answers with a code for the choice made in this frame. The body changes no
 * accounts itself, so acting on the code is up to its caller.
 */
#include "project/password_storage.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <utility>
#include <string_view>

#include "app/app.hpp"
#include "cloud_windows/open_state.hpp"
#include "device/state.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"
#include "platform/system_names.hpp"

namespace haldora::project {

namespace {
namespace wf = editors::winforms;
constexpr float kTextMargin = 12.0f;
}  // namespace

// Stacks everything by hand through `y`, measured from the top of the area. kPasswordsNone means
// that nothing was chosen yet and the question stays open.
std::uint8_t password_storage_body(app::App&, gui::DrawArea& area) {
  wf::apply_form_style(area);
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const float width = area.rect().GetWidth();
  const ImVec2 origin = area.rect().Min;
  float y = 10.0f;
  constexpr std::array<std::pair<std::string_view, float>, 3> kParagraphs = {{
      {"HALDORA can encrypt your saved S3 and FTP passwords for your {account}.", 8.0f},
      {"Encrypted storage is recommended on this PC. HALDORA keeps a backup before converting your saved accounts.",
       8.0f},
      {"Encrypted accounts work with this {login}. Original HALDORA 1.2.76 needs the backup in the current "
       "format.",
       14.0f},
  }};
  for (const auto& [english, after] : kParagraphs) {
    namespace names = platform::system_names;
    // The pattern is a translation looked up at run time, hence fmt::runtime. Both arguments go to
    // every paragraph because fmt ignores unused named ones, but it throws for a placeholder it is
    // not given, so a translation may use only {account} and {login}.
    const std::string text = fmt::format(fmt::runtime(i18n::tr(english)), fmt::arg("account", i18n::tr(names::kAccount)),
                                         fmt::arg("login", i18n::tr(names::kLogin)));
    // The paragraphs keep the form's margin; the buttons span the width.
    const wf::LaidText laid =
        wf::layout_text(context, text, font, wf::rgb(0x000000), true, width - 2.0f * kTextMargin);
    const ImRect rect({origin.x + kTextMargin, origin.y + y},
                      {origin.x + width - kTextMargin, origin.y + y + laid.size.y});
    wf::paint_caption(area, rect, text, wf::rgb(0x000000));
    // The measured height moves the next paragraph down, so longer translations that wrap push the
    // buttons down instead of running into them.
    y += laid.size.y + after;
  }
  constexpr std::array<std::pair<std::string_view, std::uint8_t>, 3> kButtons = {{
      {"Use encrypted storage", kPasswordsProtect},
      {"Keep current format for now", kPasswordsKeep},
      {"Keep current format \u2014 don't ask again", kPasswordsDeclined},
  }};
  std::uint8_t answer = kPasswordsNone;
  for (const auto& [caption, code] : kButtons) {
    wf::ButtonStyle style;
    const std::string_view text = i18n::tr(caption);
    style.text = text;
    const ImRect rect({origin.x, origin.y + y}, {origin.x + width, origin.y + y + 30.0f});
    // The button call stands first in the condition so that each button is drawn even after one
    // was clicked. The first answer wins.
    if (wf::button(area, style, rect).clicked && answer == kPasswordsNone) answer = code;
    y += 34.0f;
  }
  // Enter picks no button here: like the cross and Escape, it keeps the
  // current format for now.
  if (answer == kPasswordsNone && area.enabled() &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
    answer = kPasswordsKeep;
  return answer;
}

void offer_password_storage(app::App& app) {
  ProjectWindowState& window = app.project_window;
  // Each early return leaves `passwords_offered` unset, so a later call can still ask. A waiting
  // dialog is never replaced.
  if (window.passwords_offered || window.project_dialog || !window.jobs.empty()) return;
  if (device::logger_jobs_running(app.device) || device::is_logger_busy(app.device)) return;
  // Asked once the window where the account was saved is closed: over it,
  // the question's buttons could not be reached.
  if (cloud_windows::any_window_open(app.cloud_windows) || app.settings_window) return;
  if (!haldora_model::accounts::should_offer_protection(window.account_store)) return;
  // Set together with the dialog, whatever the answer will be, so this window state asks only
  // once.
  window.passwords_offered = true;
  window.project_dialog = dialog::PasswordStorage{};
}

}  // namespace haldora::project

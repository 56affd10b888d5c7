/*
 * Runs the save window: draws it, checks the typed name, asks before replacing a layout and writes
 * the file. Each frame save_layout_window gathers clicks and keys into a SaveLayoutInput and hands
 * it to save_layout_step, which decides without drawing anything. The optional dialog is the
 * shared state: while it holds a value the window is open, and resetting it, by a finished save or
 * a cancel, closes it. A returned name means a file was written in that frame.
 */
#include "layout/save_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <system_error>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"

namespace haldora::layout {

namespace fs = std::filesystem;
namespace wf = haldora::editors::winforms;

namespace {

constexpr std::string_view kForbiddenMessage = "A layout name can't contain \\ / : * ? \" < > |";
const ImVec2 kClientSize{282.0f, 120.0f};

// Refuses control codes as well as the listed marks; the space, 32, is the first code let through.
bool forbidden(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  return std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos;
}

// Layout files in the folder whose names equal the target's without regard
// to letter case: on a case-sensitive file system these are the files the
// user sees as "the same layout".
std::vector<fs::path> same_name_files(const fs::path& folder, std::string_view clean) {
  // Only the JSON ending is compared, so a legacy file of the same name raises no question;
  // list_layouts then shows the new JSON file in its place.
  const std::string wanted = fenwyr_core::unicode::to_lower(std::string(clean) + std::string(kJsonEnding));
  std::vector<fs::path> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return found;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (fenwyr_core::unicode::to_lower(entries->path().filename().native()) != wanted) continue;
    std::error_code kind_error;
    if (entries->is_regular_file(kind_error)) found.push_back(entries->path());
  }
  return found;
}

common::ChoiceDialog replace_question(std::string_view clean) {
  common::ChoiceDialog question;
  question.title = std::string(i18n::tr("Save"));
  question.message = i18n::current_language() == i18n::UiLanguage::Chinese
                         ? fmt::format("名为“{}”的布局已存在。是否替换？", clean)
                         : fmt::format("A layout named \"{}\" exists. Replace it?", clean);
  question.icon = 4;
  question.buttons = {{kAnswerYes, std::string(i18n::tr("Yes"))},
                      {kAnswerNo, std::string(i18n::tr("No"))}};
  return question;
}

std::optional<std::string> write_now(std::optional<SaveLayoutDialog>& dialog, const fs::path& folder,
                                     const Layout& layout) {
  // Checked again because the Yes answer comes here directly, a frame or more after the name was
  // first checked.
  const auto clean = check_layout_name(dialog->name);
  if (!clean) {
    dialog->error = clean.error();
    return std::nullopt;
  }
  // Collected before the write; a failed write returns with these files still in place.
  const std::vector<fs::path> earlier = same_name_files(folder, *clean);
  if (auto written = write_layout(folder, *clean, layout); !written) {
    dialog->error = fmt::format("The layout could not be saved: {}", written.error());
    return std::nullopt;
  }
  // The replaced layout may have been spelt in other letter case; it is the
  // same layout to the user and would otherwise keep showing in its place.
  const fs::path target = folder / (*clean + std::string(kJsonEnding));
  for (const fs::path& other : earlier) {
    std::error_code error;
    if (other.filename() != target.filename()) fs::remove(other, error);
  }
  // Ends the dialog's life, so `dialog` may not be dereferenced from here on; the returned name is
  // a separate copy.
  dialog.reset();
  return *clean;
}

std::uint64_t window_id() { return ImHashStr("haldora-save-layout"); }
// The window's hash is the seed, which ties the question's id to this window and keeps it apart
// from a "replace" hashed elsewhere.
std::uint64_t question_id() { return ImHashStr("replace", 0, ImHashStr("haldora-save-layout")); }

}  // namespace

// Gives the name to use for the file, or the reason to show in the window. A forbidden character
// is reported before excess length, since the length is judged after the loop.
std::expected<std::string, std::string> check_layout_name(std::string_view text) {
  const std::string_view trimmed = fenwyr_core::unicode::trim(text);
  if (trimmed.empty()) return std::unexpected(std::string("Please Enter Layout Name"));
  // Counts code points, not bytes: 100 Chinese characters take 300 bytes and still pass, while 101
  // letters do not.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto decoded = fenwyr_core::utf8::decode_at(trimmed, i);
    if (forbidden(decoded.code_point)) return std::unexpected(std::string(kForbiddenMessage));
    i += decoded.length;
    ++characters;
  }
  if (trimmed == "." || trimmed == "..") return std::unexpected(std::string(kForbiddenMessage));
  if (characters > 100) return std::unexpected(std::string("A layout name can have at most 100 characters"));
  // Trailing dots go, and the white space they leave behind with them, so
  // that "My Layout ." names the file "My Layout.layout.json".
  std::string_view clean = trimmed;
  while (clean.ends_with('.')) clean = fenwyr_core::unicode::trim(clean.substr(0, clean.size() - 1));
  return fenwyr_core::utf8::repair(clean);
}

std::optional<std::string> save_layout_step(std::optional<SaveLayoutDialog>& dialog, const fs::path& folder,
                                            const Layout& layout, const SaveLayoutInput& input) {
  if (!dialog) return std::nullopt;
  // An open question takes the whole step: OK and Cancel are ignored until it is answered.
  if (dialog->question) {
    if (!input.answer) return std::nullopt;
    const std::uint8_t answer = *input.answer;
    // Closed before the answer is acted on, so that No returns to the name as typed and a failed
    // write shows its error in the window, not behind the question.
    dialog->question.reset();
    if (answer != kAnswerYes) return std::nullopt;
    return write_now(dialog, folder, layout);
  }
  if (input.ok) {
    const auto clean = check_layout_name(dialog->name);
    if (!clean) {
      dialog->error = clean.error();
      return std::nullopt;
    }
    // With "Desk.layout.json" in the folder, typing "desk" asks too, because letter case is
    // ignored.
    if (!same_name_files(folder, *clean).empty()) {
      dialog->question = replace_question(*clean);
      return std::nullopt;
    }
    return write_now(dialog, folder, layout);
  }
  // Reached only without OK: when both come in one frame, OK wins, even if the name is then
  // refused.
  if (input.cancel) dialog.reset();
  return std::nullopt;
}

NameDialogResult layout_name_dialog(gui::GuiContext& context, SaveLayoutDialog& dialog, bool& closed) {
  NameDialogResult result;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  ImFont* font = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
  wf::paint_text_aligned(context, ImRect({origin.x + 11.0f, origin.y + 27.0f}, {origin.x + 270.0f, origin.y + 41.0f}),
                         i18n::tr("Layout Name"), font, wf::rgb(0x000000), 0x0100);

  ImGui::SetCursorScreenPos({origin.x + 12.0f, origin.y + 42.0f});
  ImGui::SetNextItemWidth(256.0f);
  ImGui::PushFont(font);
  // The name box keeps the keyboard while nothing else is held: taking it
  // back from a pressed button would lose that button's click, and a
  // window standing above this one keeps the keyboard for itself.
  const bool front = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow()->RootWindow;
  // The focus call aims at the next item drawn, so it has to stay ahead of the input box.
  if (!dialog.question && front && ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
  // InputText edits the name in place, so a copy is needed to see a change; an error stays visible
  // until the text differs.
  const std::string before = dialog.name;
  ImGui::InputText("##layout_name", &dialog.name);
  ImGui::PopFont();
  if (dialog.name != before) dialog.error.reset();

  if (dialog.error) {
    wf::paint_glyph(painter, ImRect({origin.x + 12.0f, origin.y + 62.0f}, {origin.x + 28.0f, origin.y + 78.0f}), 3);
    wf::paint_text_aligned(context, ImRect({origin.x + 28.0f, origin.y + 62.0f}, {origin.x + 280.0f, origin.y + 78.0f}),
                           *dialog.error,
                           wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 9.0f)),
                           wf::rgb(0xDC143C), 0x0100);
  }
  gui::DrawArea area = gui::DrawArea::current(context);
  result.ok = wf::dialog_button(area, i18n::tr("OK"), {origin.x + 112.0f, origin.y + 96.0f}, true);
  result.cancel = wf::dialog_button(area, i18n::tr("Cancel"), {origin.x + 193.0f, origin.y + 96.0f}) || closed;
  return result;
}

std::optional<std::string> save_layout_window(std::optional<SaveLayoutDialog>& dialog, gui::GuiContext& context,
                                              const fs::path& folder, const Layout& layout) {
  if (!dialog) return std::nullopt;
  // The one form-look window of the program's dialogs, modal over the frame.
  common::ModalWindowStyle style;
  style.title = std::string(i18n::tr("Save"));
  style.content_size = kClientSize;
  style.back_colour = wf::rgb(0xF0F0F0);

  std::optional<std::string> saved;
  const common::FormWindowRun run =
      common::run_form_window(context, window_id(), style, [&](ImVec2& position, ImVec2 size, bool& closed) {
        SaveLayoutInput input;
        NameDialogResult body;
        common::draw_form_window(context, window_id(), position, size, style, closed,
                                 [&] { body = layout_name_dialog(context, *dialog, closed); });
        // While the question is up, Enter and Escape are not read for the form, so a key meant for
        // the question can't also press OK or Cancel.
        if (dialog->question) {
          const std::uint8_t answer = common::modal_choice_dialog(context, question_id(), *dialog->question);
          if (answer != common::kNoAnswer) input.answer = answer;
        } else {
          // The false turns off key repeat: holding Enter counts as one press.
          const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
          const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
          input.ok = body.ok || enter;
          input.cancel = body.cancel || closed || escape;
        }
        // Comes last, since it may reset the dialog that the drawing above still dereferences.
        saved = save_layout_step(dialog, folder, layout, input);
      });
  // Empty means saved or cancelled in this frame; a later call returns at the top, so this runs
  // once per window.
  if (!dialog) {
    common::close_form_window(run);
    common::forget_dialog_position(context, window_id());
  }
  return saved;
}

}  // namespace haldora::layout

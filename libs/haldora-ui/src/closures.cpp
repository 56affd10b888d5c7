#include "haldora/common/closures.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "haldora/app/menu_style.hpp"
#include "haldora/cloud_browser/log_progress.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/sd/transfer_progress.hpp"

namespace haldora::common {

namespace {
bool digit(ImWchar c) { return c >= '0' && c <= '9'; }
}  // namespace

bool is_digit_char(ImWchar c) { return digit(c); }
bool is_float_char(ImWchar c) { return digit(c) || c == '-' || c == '.' || c == 'E' || c == 'e'; }
bool is_hex_char(ImWchar c) {
  return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}
bool is_percent_char(ImWchar c) { return digit(c) || c == ' ' || c == '%'; }
bool is_time_char(ImWchar c) { return digit(c) || c == ' ' || c == '+' || c == ':'; }
bool is_decimal_char(ImWchar c) { return digit(c) || c == '-' || c == '.'; }

std::string project_has_no_text(std::string_view name) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) {
    return "此项目没有 " + std::string(name) + "。";
  }
  return "This project has no " + std::string(name) + ".";
}

void project_has_no_notice(std::string_view name) { ImGui::TextUnformatted(project_has_no_text(name).c_str()); }

std::function<void()> notice_lines(std::vector<std::string> lines) {
  return [lines = std::move(lines)] {
    for (const auto& line : lines) ImGui::TextUnformatted(line.c_str());
  };
}

std::function<void()> small_text(gui::GuiContextHandle context, std::string text) {
  return [context = std::move(context), text = std::move(text)] { small_label(*context, text, false); };
}

std::function<void()> small_translated_text(gui::GuiContextHandle context, std::string english) {
  return [context = std::move(context), english = std::move(english)] {
    small_label(*context, i18n::tr(std::string_view(english)), false);
  };
}

std::function<bool()> keep_going(std::shared_ptr<const std::atomic<bool>> stop) {
  return [stop = std::move(stop)] { return !stop->load(); };
}

}  // namespace haldora::common

namespace haldora::sd {

void set_shared_text(common::JobProgress& progress, std::string text) {
  std::lock_guard lock(progress.text_lock);
  progress.text.swap(text);
}

void download_progress_callback(common::JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event) {
  common::report_progress(progress, event);
}

void set_shared_text(SdTransferProgress& progress, std::string_view text) {
  set_shared_text(progress, std::string(text));
}

void set_shared_text(SdTransferProgress& progress, std::string&& text) {
  i18n::Text stage = i18n::Text::known(text);
  std::lock_guard lock(progress.text_lock);
  progress.text = std::move(text);
  progress.stage = std::move(stage);
}

void set_shared_text(SdTransferProgress& progress, i18n::Text text) {
  std::string english = text.english();
  std::lock_guard lock(progress.text_lock);
  progress.text = std::move(english);
  progress.stage = std::move(text);
}

void download_progress_callback(SdTransferProgress& progress, const fenwyr_files::export_::ProgressEvent& event) {
  if (const auto* stage = std::get_if<fenwyr_files::export_::Stage>(&event)) {
    set_shared_text(progress, std::string_view(stage->text));
    return;
  }
  const std::int32_t value = std::get<fenwyr_files::export_::Percent>(event).value;
  progress.percent = static_cast<std::uint32_t>(std::clamp(value, 0, 100));
}

}  // namespace haldora::sd

namespace haldora::common {

fenwyr_files::export_::ExportProgress conversion_progress(sd::SdTransferProgress& progress) {
  return fenwyr_files::export_::ExportProgress(
      [&progress](const fenwyr_files::export_::ProgressEvent& event) { sd::download_progress_callback(progress, event); });
}

}  // namespace haldora::common

namespace haldora::cloud_browser::logs {

void lock_state(SharedLogState& state, std::uint64_t count) {
  std::lock_guard lock(state.lock);
  state.download_progress = count;
}

std::uint64_t read_progress(SharedLogState& state) {
  std::lock_guard lock(state.lock);
  return state.download_progress;
}

std::function<void(std::uint64_t)> download_progress(std::shared_ptr<SharedLogState> state) {
  return [state = std::move(state)](std::uint64_t count) { lock_state(*state, count); };
}

}  // namespace haldora::cloud_browser::logs

namespace haldora::app {

namespace {
ImVec4 colour(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
}  // namespace

void menu_style(ImGuiStyle& style) {
  const ImVec4 clear = colour(0, 0, 0, 0);
  const ImVec4 fill = colour(204, 232, 255);
  // Idle items: no border, no background.
  style.Colors[ImGuiCol_Button] = clear;
  style.FrameBorderSize = 0.0f;
  // Hovered, pressed and open items.
  for (ImGuiCol c : {ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_HeaderHovered,
                     ImGuiCol_HeaderActive, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
    style.Colors[c] = fill;
  }
  style.Colors[ImGuiCol_NavHighlight] = colour(153, 209, 255);  // the active item's 1-pixel border
  style.Colors[ImGuiCol_Text] = colour(0, 0, 0);
  // Non-interactive strokes: the menu's frame, then separators.
  style.Colors[ImGuiCol_Border] = colour(215, 215, 215);
  style.PopupBorderSize = 1.0f;
  style.Colors[ImGuiCol_Separator] = colour(204, 204, 204);
  style.Colors[ImGuiCol_BorderShadow] = clear;
  style.Colors[ImGuiCol_PopupBg] = colour(255, 255, 255);
  style.Colors[ImGuiCol_MenuBarBg] = colour(255, 255, 255);
  style.PopupRounding = 2.0f;
  style.FrameRounding = 2.0f;
  // Crisp single-pixel strokes rather than the textured line path.
  style.AntiAliasedLinesUseTex = false;
  style.ScrollbarSize = 14.0f;
  style.WindowMinSize.x = 200.0f;  // menus are at least this wide
  style.ItemSpacing = ImVec2(0.0f, 0.0f);
  style.FramePadding = ImVec2(3.0f, 2.0f);
}

void menu_style_compact(ImGuiStyle& style) {
  menu_style(style);
  style.FramePadding = ImVec2(9.5f, 2.0f);
}

float menu_item_height(bool compact) { return compact ? 22.0f : 30.0f; }

}  // namespace haldora::app

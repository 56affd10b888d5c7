#include <fmt/format.h>

#include <string>

#include "app/app.hpp"
#include "app/window_frame.hpp"
#include "app/windows.hpp"
#include "dock/registry.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kSettingsWindowId = 0x6861'6c64'7365'7474ULL;

}  // namespace

void open_settings_view(App& app) {
  app.settings_window = SettingsView{app.settings.language, {-1.0f, -1.0f}, app.settings.follow_recording};
}

SettingsViewResult settings_view(gui::GuiContext& context, SettingsView& view, std::string_view adapter_description) {
  // The window speaks the language it offers, so a choice is seen at once.
  const i18n::LanguageGuard language(view.language);
  SettingsViewResult result;
  const bool closed = frame_window(context, kSettingsWindowId, view.position, i18n::tr("Settings"), {420.0f, 220.0f}, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({origin.x + 12.0f, origin.y + 12.0f});
    ImGui::TextUnformatted(i18n::tr("Language"));
    ImGui::SetCursorScreenPos({origin.x + 24.0f, ImGui::GetCursorScreenPos().y});
    // Each language is named in itself.
    if (ImGui::RadioButton("English", view.language == i18n::UiLanguage::English))
      view.language = i18n::UiLanguage::English;
    ImGui::SameLine();
    if (ImGui::RadioButton("简体中文", view.language == i18n::UiLanguage::Chinese))
      view.language = i18n::UiLanguage::Chinese;
    ImGui::SetCursorScreenPos({origin.x + 12.0f, ImGui::GetCursorScreenPos().y});
    ImGui::Checkbox(i18n::tr("Follow the recording log"), &view.follow_recording);
    ImGui::Dummy({0.0f, 4.0f});
    ImGui::SetCursorScreenPos({origin.x + 12.0f, ImGui::GetCursorScreenPos().y});
    ImGui::TextUnformatted(i18n::tr("Graphics"));
    ImGui::SetCursorScreenPos({origin.x + 24.0f, ImGui::GetCursorScreenPos().y});
    const std::string adapter = adapter_description.empty() ? std::string("OpenGL") : std::string(adapter_description);
    ImGui::TextUnformatted(adapter.c_str());
    ImGui::SetCursorScreenPos({origin.x + 24.0f, ImGui::GetCursorScreenPos().y});
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f);
    ImGui::TextUnformatted(i18n::tr("The window is drawn with OpenGL; there is no other back end to choose."));
    ImGui::PopTextWrapPos();
    const ImVec2 buttons{origin.x + 420.0f - 2.0f * 75.0f - 18.0f, origin.y + 220.0f - 35.0f};
    if (form_button(context, i18n::tr("OK"), buttons)) result.save = true;
    if (form_button(context, i18n::tr("Cancel"), {buttons.x + 81.0f, buttons.y})) result.close = true;
  });
  if (closed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) result.close = true;
  return result;
}

void save_settings_view(App& app, const SettingsView& view) {
  app.settings.language = view.language;
  app.settings.follow_recording = view.follow_recording;
  for (const FamilyHooks& family : family_hooks())
    if (family.settings_changed) family.settings_changed(app);
  if (!app.settings_file) return;
  if (!app.settings_writable) {
    app.message = common::PendingMessage{
        std::string(i18n::tr("Error")),
        fmt::format(fmt::runtime(i18n::tr("The settings cannot be saved to {}: {}")), app.settings_file->string(),
                    i18n::tr("the file there was not understood and is left as it is")),
        3};
    return;
  }
  if (auto saved = save_settings(app.settings, *app.settings_file); !saved) {
    app.message = common::PendingMessage{
        std::string(i18n::tr("Error")),
        fmt::format(fmt::runtime(i18n::tr("The settings cannot be saved to {}: {}")), app.settings_file->string(),
                    saved.error()),
        3};
  }
}

}  // namespace haldora::app

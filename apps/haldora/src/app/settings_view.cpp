/*
 * Draws the settings window and carries its choices into the program. open_settings_view fills a
 * SettingsView with the values in force, settings_view draws and edits that copy frame by frame,
 * and save_settings_view copies it into the app's settings and writes the files. settings_view
 * saves nothing itself: it reports OK, Cancel and "Check now" as flags for its caller. The
 * encryption and cloud sections work on the objects handed in, outside that copy.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <string>

#include "app/app.hpp"
#include "app/window_frame.hpp"
#include "app/windows.hpp"
#include "dock/registry.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/gui/draw_area.hpp"
#include "key_manager/window.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kSettingsWindowId = 0x6861'6c64'7365'7474ULL;
constexpr float kSectionButtonWidth = 120.0f;

// The services as the list names them; OpenFreeMap is drawn by the program
// from vector tiles, the others are pictures from their servers.
const char* provider_label(map::MapProvider provider) {
  // There is no default case, so a compiler can warn when a new service lacks a label. The return
  // after the switch covers a value outside the enum.
  switch (provider) {
    case map::MapProvider::OpenStreetMap: return "OpenStreetMap";
    case map::MapProvider::OpenFreeMap: return "OpenFreeMap";
    case map::MapProvider::Tianditu: return i18n::tr("Tianditu");
    case map::MapProvider::Custom: return i18n::tr("Custom address");
  }
  return "OpenFreeMap";
}

// One labelled row of the map fields at `top`.
void map_label(const ImVec2& origin, float top, const char* label) {
  // Leaves the cursor and the width set for the field, so the input widget has to be the very next
  // item. The label sits 3 pixels lower to line up with the text inside the field's frame.
  ImGui::SetCursorScreenPos({origin.x + 24.0f, top + 3.0f});
  ImGui::TextUnformatted(label);
  ImGui::SetCursorScreenPos({origin.x + 150.0f, top});
  ImGui::SetNextItemWidth(250.0f);
}

// Widgets write straight into the given settings. With top at 200 the heading is at 200 and the
// four rows are at 222, 248, 274 and 300. The cursor ends below the last field, and the updates
// section is placed from there.
void map_fields(map::MapSettings& map, const ImVec2& origin, float top) {
  ImGui::SetCursorScreenPos({origin.x + 12.0f, top});
  ImGui::TextUnformatted(i18n::tr("Map"));
  const float row = 26.0f;
  top += 22.0f;
  map_label(origin, top, i18n::tr("Map service"));
  // The "##" names are hidden ids, so a field keeps its identity when the label's language
  // changes. EndCombo may be called only when BeginCombo returned true, hence its place inside the
  // block.
  if (ImGui::BeginCombo("##map_provider", provider_label(map.provider))) {
    for (map::MapProvider p : map::kProviders)
      if (ImGui::Selectable(provider_label(p), p == map.provider)) map.provider = p;
    ImGui::EndCombo();
  }
  top += row;
  map_label(origin, top, i18n::tr("Service key"));
  // The password flag shows the key as asterisks and keeps it from being copied out of the field.
  ImGui::InputText("##map_key", &map.key, ImGuiInputTextFlags_Password);
  top += row;
  map_label(origin, top, i18n::tr("Tile address"));
  ImGui::InputTextWithHint("##map_url", "https://.../{z}/{x}/{y}.png", &map.url);
  top += row;
  map_label(origin, top, i18n::tr("Attribution"));
  ImGui::InputText("##map_attribution", &map.attribution);
}

// The language, the recording log, the graphics and the map fields.
void general_section(SettingsView& view, const ImVec2& origin, std::string_view adapter_description) {
  ImGui::SetCursorScreenPos({origin.x + 12.0f, origin.y + 12.0f});
  ImGui::TextUnformatted(i18n::tr("Language"));
  // ImGui puts the cursor back at the window's left edge after an item, so the indent is set again
  // for each line while y is taken as it stands.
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
  // An empty description falls back to "OpenGL". The copy into a string supplies the terminating
  // zero that TextUnformatted needs and a string_view does not promise.
  const std::string adapter = adapter_description.empty() ? std::string("OpenGL") : std::string(adapter_description);
  ImGui::TextUnformatted(adapter.c_str());
  ImGui::SetCursorScreenPos({origin.x + 24.0f, ImGui::GetCursorScreenPos().y});
  editors::winforms::wrapped_text(i18n::tr("The window is drawn with OpenGL; there is no other back end to choose."),
                                  ImGui::GetCursorScreenPos().x + 380.0f);
  map_fields(view.map, origin, ImGui::GetCursorScreenPos().y + 8.0f);
}

// Automatic update checks, "Check now" and what the last check found.
bool updates_section(gui::GuiContext& context, SettingsView& view, const ImVec2& origin, float top) {
  ImGui::SetCursorScreenPos({origin.x + 12.0f, top});
  ImGui::TextUnformatted(i18n::tr("Updates"));
  ImGui::SetCursorScreenPos({origin.x + 24.0f, top + 20.0f});
  ImGui::Checkbox(i18n::tr("Check for updates automatically"), &view.check_updates);
  // True just for the frame of the click; the caller passes it on as check_now. The status text
  // beside the button wraps 12 pixels before the window's right edge.
  const bool clicked = form_button(context, i18n::tr("Check now"), {origin.x + 24.0f, top + 46.0f});
  ImGui::SetCursorScreenPos({origin.x + 108.0f, top + 50.0f});
  editors::winforms::wrapped_text(view.update_status, origin.x + kSettingsViewWidth - 12.0f);
  return clicked;
}

// A section button, drawn pressed while its section shows.
bool section_button(gui::GuiContext& context, const char* caption, ImVec2 at, bool shown) {
  gui::DrawArea area = gui::DrawArea::current(context);
  editors::winforms::ButtonStyle style;
  style.text = caption;
  style.pressed = shown;
  // A click on the section already shown counts as no click, so true means a real change of
  // section.
  return editors::winforms::button(area, style, ImRect(at, {at.x + kSectionButtonWidth, at.y + 23.0f})).clicked &&
         !shown;
}

}  // namespace

// Starts from a new view, so edits left in an earlier one are gone. The map fields come from their
// own store, and the update switch shows the effective answer even when the setting itself is
// unset.
void open_settings_view(App& app) {
  SettingsView view;
  view.language = app.settings.language;
  view.follow_recording = app.settings.follow_recording;
  view.map = map::load_map_settings();
  view.check_updates = updates::automatic_checks(app);
  app.settings_window = std::move(view);
}

SettingsViewResult settings_view(gui::GuiContext& context, SettingsView& view, std::string_view adapter_description,
                                 key_manager::EncryptionPlace* encryption, const gui::GuiContextHandle& jobs,
                                 const std::function<void(gui::DrawArea&)>& cloud_section) {
  // The window speaks the language it offers, so a choice is seen at once.
  const i18n::LanguageGuard language(view.language);
  SettingsViewResult result;
  // Goes back to the general section when the chosen one has nothing to show. This has to come
  // before the drawing below, which dereferences encryption and calls cloud_section; calling an
  // empty std::function throws.
  if ((view.section == 1 && encryption == nullptr) || (view.section == 2 && !cloud_section)) view.section = 0;
  // Taken once, before the buttons are handled. A click on a section button changes view.section
  // during the drawing, but content and size stay those of the old section until the next frame.
  const bool keys = view.section == 1;
  const bool cloud = view.section == 2;
  const ImVec2 size = keys    ? ImVec2(kEncryptionSectionWidth, kEncryptionSectionHeight)
                      : cloud ? ImVec2(kCloudSectionWidth, kCloudSectionHeight)
                              : ImVec2(kSettingsViewWidth, kSettingsViewHeight);
  const bool closed = frame_window(context, kSettingsWindowId, view.position, i18n::tr("Settings"), size, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (keys) {
      gui::DrawArea window = gui::DrawArea::current(context);
      gui::DrawArea form = window.child(ImRect({origin.x + 12.0f, origin.y + 12.0f},
                                               {origin.x + 12.0f + 555.0f, origin.y + 12.0f + 319.0f}),
                                        window.make_id("encryption-section"));
      key_manager::encryption_section(*encryption, jobs, form, ImHashStr("haldora-settings-encryption"));
    } else if (cloud) {
      gui::DrawArea window = gui::DrawArea::current(context);
      // The area ends 47 pixels above the bottom: the button row starts at 35, which leaves a gap
      // of 12.
      gui::DrawArea form = window.child(ImRect({origin.x + 12.0f, origin.y + 12.0f},
                                               {origin.x + size.x - 12.0f, origin.y + size.y - 47.0f}),
                                        window.make_id("cloud-section"));
      cloud_section(form);
    } else {
      general_section(view, origin, adapter_description);
      // Has to follow general_section, because the updates start 10 pixels below wherever that
      // call left the cursor.
      if (updates_section(context, view, origin, ImGui::GetCursorScreenPos().y + 10.0f)) result.check_now = true;
    }
    // The section buttons, the shown one pressed.
    ImVec2 at{origin.x + 12.0f, origin.y + size.y - 35.0f};
    // Draws one button and moves on by 126 pixels, its width plus a gap of 6. A section that is
    // not offered leaves no hole: without encryption, "Cloud storage" takes the second place at
    // 138 but keeps number 2.
    const auto section = [&](const char* caption, std::uint8_t number) {
      if (section_button(context, caption, at, view.section == number)) view.section = number;
      at.x += kSectionButtonWidth + 6.0f;
    };
    // With no other section on offer there is nothing to switch to, so "General" gets no button
    // either.
    if (encryption != nullptr || cloud_section) section(i18n::tr("General"), 0);
    if (encryption != nullptr) section(i18n::tr("Encryption Manager"), 1);
    if (cloud_section) section(i18n::tr("Cloud storage"), 2);
    // Right-aligned: two buttons of 75, a gap of 6 and a margin of 12 make 168. Cancel starts 81
    // further on and ends 12 pixels before the edge.
    const ImVec2 buttons{origin.x + size.x - 2.0f * 75.0f - 18.0f, origin.y + size.y - 35.0f};
    if (form_button(context, i18n::tr("OK"), buttons)) result.save = true;
    if (form_button(context, i18n::tr("Cancel"), {buttons.x + 81.0f, buttons.y})) result.close = true;
  });
  // Escape belongs to the manager's and the account editor's own windows
  // while their sections show.
  if (closed || (view.section == 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)))
    result.close = true;
  return result;
}

namespace {

// Stores the map fields; a file that could not be written is reported
// while the new settings stay in force for this run.
void save_map_settings(App& app, const SettingsView& view) {
  const map::MapSettingsStored stored = map::store_map_settings(view.map);
  // No failed path means the fields were stored.
  if (!stored.failed_path) return;
  // The message is put together in the language just chosen in the window.
  const i18n::LanguageGuard language(view.language);
  const std::string_view lead =
      i18n::current_language() == i18n::UiLanguage::Chinese ? "无法保存地图设置：" : "The map setting could not be saved: ";
  app.message = common::PendingMessage{std::string(i18n::tr("Settings")),
                                       fmt::format("{}{}: {}", lead, stored.failed_path->string(), stored.failure), 3};
}

}  // namespace

// Memory is changed before any file is touched, so the choices apply to this run even when writing
// fails. An update switch left as it was is not stored, so an unset setting stays unset and the
// machine's policy keeps deciding.
void save_settings_view(App& app, const SettingsView& view) {
  app.settings.language = view.language;
  app.settings.follow_recording = view.follow_recording;
  // The switch is stored once the user turns it away from what was in force.
  if (view.check_updates != updates::automatic_checks(app)) app.settings.check_updates = view.check_updates;
  // The hooks run once app.settings holds the new language and switches, and before the early
  // returns below, so they are called even when nothing can be saved. A family without a hook is
  // skipped.
  for (const FamilyHooks& family : family_hooks())
    if (family.settings_changed) family.settings_changed(app);
  save_map_settings(app, view);
  // Without a settings file the choices last for this run, and no message is shown.
  if (!app.settings_file) return;
  // This test protects a file that loading could not use or move aside; save_settings would write
  // over it.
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

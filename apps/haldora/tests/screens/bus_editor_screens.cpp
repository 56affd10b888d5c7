// The bus editor window on the Errors page of CAN 0, with a message line
// that had to move left of the window's right edge, in both languages.

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "bus_editor/can_bus/window.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "bus_editor/window.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "screens_fixture.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;
namespace be = haldora::bus_editor;
namespace wf = haldora::editors::winforms;

TEST_F(Screens, BusEditorErrorsPageWithAMessage) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  haldora_model::buses::push_bus_database(project.interfaces.front().databases, 17);  // Errors on Can0
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app_->project_window.configuration_loaded = true;

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "50_bus_editor_errors.png"},
                                       std::pair{UiLanguage::Chinese, "50_bus_editor_errors_zh.png"}}) {
    const be::BusEditorSelection errors{be::kModuleSelection, 0, 0, 0};
    app_->scheme.window.selection = errors;
    be::open_editor_window(*app_, errors, {60.0f, 60.0f});
    std::optional<std::string> message;
    std::optional<be::widgets::MessagePlace> place;
    const std::string text = "Enter an identifier.";
    const Image shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      be::can_bus::show_editor_window(*app_, host);
      ImGui::End();
      // The line on the heading's row, asked for near the right edge: it
      // moves left to end 2 points inside the window.
      const auto& rect = app_->scheme.window.popup_rect;
      if (!rect) return;
      if (!message && !place) message = text;
      haldora::gui::DrawArea top(*app_->context, *ImGui::GetForegroundDrawList(), *rect, *rect, true, 0x6275);
      const wf::LaidText laid = wf::layout_text(
          *app_->context, text, wf::form_font(*app_->context, wf::FormFontFamily::MsSansSerif, 9.0f), 0, false, 0.0f);
      place = be::widgets::message_place(rect->Max.x - 40.0f, rect->Min.y + 12.0f, rect->Min.x + 90.0f, rect->Max.x,
                                         laid.size.x);
      be::widgets::validation_message(top, "scene", {rect->Max.x - 40.0f, rect->Min.y + 12.0f}, rect->Min.x + 90.0f,
                                      rect->Max.x, message);
    }, 6);
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    ASSERT_TRUE(place) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    EXPECT_TRUE(message) << name;
    // The window: white, its frame #A0A0A0, at the requested place.
    EXPECT_FLOAT_EQ(window.Min.x, 60.0f) << name;
    EXPECT_TRUE(patch_is(shot, {window.Min.x + 6, window.Max.y - 6}, 0xFFFFFF)) << name;
    EXPECT_GT(share_near(shot, {static_cast<int>(window.Min.x) + 20, static_cast<int>(window.Min.y), 100, 1},
                         rgb(0xA0A0A0), 10), 0.9) << name;
    // The heading and sentence in black inside the window's left part.
    EXPECT_GT(share_dark(shot, {static_cast<int>(window.Min.x) + 12, static_cast<int>(window.Min.y) + 36, 150, 14}),
              0.05) << name;
    // The sign's yellow in the middle of its box, the crimson text after it,
    // and the line ending inside the window.
    const ImVec2 sign = place->icon.GetCenter();
    const int sx = static_cast<int>(sign.x), sy = static_cast<int>(sign.y);
    EXPECT_GT(share_near(shot, {sx - 5, sy + 1, 2, 3}, rgb(0xFCE100), 30), 0.8) << name;
    EXPECT_GT(share_near(shot, {sx + 3, sy + 1, 2, 3}, rgb(0xFCE100), 30), 0.8) << name;
    EXPECT_GT(share_dark(shot, {sx - 1, sy - 2, 2, 3}), 0.5) << name;  // the mark's bar
    EXPECT_GT(share_near(shot, {static_cast<int>(place->text_at.x), static_cast<int>(place->text_at.y),
                                static_cast<int>(window.Max.x - place->text_at.x) - 2, 14},
                         rgb(0xDC143C), 60), 0.05) << name;
    EXPECT_LT(place->icon.Min.x, window.Max.x - 40.0f) << name;
    EXPECT_EQ(share_near(shot, {static_cast<int>(window.Max.x) + 1, static_cast<int>(window.Min.y), 30, 40},
                         rgb(0xDC143C), 60), 0.0) << name;
    be::take_pending_selection(*app_);
  }
}

// The CAN filters page of CAN 0 in common mode with the editor and the
// library panel open over a small database: the #AFEEEE title band and
// selected row, the #1DA099 frame of the panel.
TEST_F(Screens, BusEditorCanFiltersWithLibrary) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  haldora_model::buses::push_bus_database(project.interfaces.front().databases, 18);  // Filter on Can0
  haldora_model::project::LibraryDbc library;
  library.record.FileName = "/data/Engine.Body.dbc";
  for (const auto& [id, name, type] : {std::tuple{0x7Fu, "Speed", dbc::model::DbcMsgType::Standard},
                                       std::tuple{0x100u, "Test", dbc::model::DbcMsgType::Extended},
                                       std::tuple{0x18FEF100u, "EEC1", dbc::model::DbcMsgType::J1939PG}}) {
    dbc::model::DbcMessage message;
    message.CANID = id;
    message.Name = name;
    message.MsgType = type;
    library.record.Messages.push_back(message);
  }
  project.dbc_databases.push_back(library);
  auto& settings = std::get<haldora_model::buses::BusSettings>(project.interfaces.front().settings);
  haldora_model::buses::HardwareFilter range;
  range.from_id = 0x100;
  range.to_id = 0x1FF;
  range.enabled = 1;
  range.accept = 1;
  settings.hardware_filters = {range, range};
  settings.hardware_filters[1].from_id = 0x7F;
  settings.hardware_filters[1].to_id = 0x7F;
  settings.hardware_filters[1].enabled = 0;
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app_->project_window.configuration_loaded = true;
  be::filters::fill_filter_page(app_->bus_editor.pages);

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "51_bus_editor_can_filters.png"},
                                       std::pair{UiLanguage::Chinese, "51_bus_editor_can_filters_zh.png"}}) {
    const be::BusEditorSelection filters{be::kModuleSelection, 0, 0, 0};
    app_->scheme.window.selection = filters;
    be::open_editor_window(*app_, filters, {40.0f, 60.0f});
    const Image shot = own_frames(language, [&] {
      auto& state = app_->bus_editor.state.can_filters;
      if (state.visited && !state.editor) {
        state.editor = be::filters::edit_editor(settings.hardware_filters[0], 0);
        state.editor->library_search = std::string{};
      }
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      be::can_bus::show_editor_window(*app_, host);
      ImGui::End();
    }, 8);
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    EXPECT_GE(window.GetWidth(), 814.0f) << name;
    const int left = static_cast<int>(window.Min.x), top = static_cast<int>(window.Min.y);
    // The editor panel's title band.
    EXPECT_GT(share_near(shot, {left + 814 - 284 + 150, top + 4, 100, 10}, rgb(0xAFEEEE), 10), 0.9) << name;
    // The selected first row of the grid.
    EXPECT_GT(share_near(shot, {left + 200, top + 1 + 21 + 4, 40, 12}, rgb(0xAFEEEE), 10), 0.5) << name;
    be::take_pending_selection(*app_);
  }
}

}  // namespace

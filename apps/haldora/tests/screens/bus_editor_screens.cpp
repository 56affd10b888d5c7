// The bus editor window in both languages: on the Errors page of CAN 0,
// with a message line that had to move left of the window's right edge; on
// the project's configuration summary with its bold headings; on the LIN
// bus page with a refused value after OK; and on the LIN schedule page with
// its selected slot row.

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/can_bus/window.hpp"
#include "bus_editor/j1939/page.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/schedule/schedule.hpp"
#include "bus_editor/summary.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "bus_editor/window.hpp"
#include "editors/xcp/editor.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "dbc/ldf.hpp"
#include "dbc/ldf_database.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;
namespace be = haldora::bus_editor;
using haldora_model::buses::InterfaceKind;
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
    int frame = 0;
    const Image shot = own_frames(language, [&] {
      ++frame;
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
      // The line stands for its seconds of the window's clock from the frame
      // it is first given: it is given in the last two frames only (the
      // earlier ones, without it, also forget the last language's line), so
      // slow frames cannot outlast it.
      if (frame == 5) message = text;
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

// The rows of the picture between `top` and `bottom` that hold dark ink in
// the columns [left, right), grouped into bands of touching rows.
std::vector<Rect> ink_bands(const Image& shot, int left, int right, int top, int bottom) {
  std::vector<Rect> bands;
  int start = -1;
  for (int y = top; y <= bottom; ++y) {
    const bool ink = y < bottom && share_dark(shot, {left, y, right - left, 1}) > 0.0;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      bands.push_back({left, start, right - left, y - start});
      start = -1;
    }
  }
  return bands;
}

// Dark pixels per inked column of a band: bold strokes are wider.
double stroke_weight(const Image& shot, const Rect& band) {
  int dark = 0, columns = 0;
  for (int x = band.x; x < band.x + band.width; ++x) {
    const double share = share_dark(shot, {x, band.y, 1, band.height});
    if (share > 0.0) {
      ++columns;
      dark += static_cast<int>(share * band.height + 0.5);
    }
  }
  return columns == 0 ? 0.0 : static_cast<double>(dark) / columns;
}

// The window alone on the frame's grey, at (60, 60).
class BusEditorScreens : public Screens {
 protected:
  Image editor(UiLanguage language, int count, const std::vector<ScriptedInput>& inputs = {}) {
    return own_frames(language, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      be::can_bus::show_editor_window(*app_, host);
      ImGui::End();
    }, count, inputs);
  }
  void open(const be::BusEditorSelection& selection) {
    app_->scheme.window.selection = selection;
    be::open_editor_window(*app_, selection, {60.0f, 60.0f});
  }
};

TEST_F(BusEditorScreens, ConfigurationSummaryWithBoldHeadings) {
  // Headings and sentences follow the language: nothing is allowed here.
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  for (auto& bus : project.interfaces) {
    if (auto* can = std::get_if<haldora_model::buses::BusSettings>(&bus.settings); can && bus.index == 0) {
      can->log_all = 1;
      can->hardware_filters.resize(3);
    }
    if (auto* custom = std::get_if<haldora_model::buses::CustomSettings>(&bus.settings); custom && bus.index == 0) {
      custom->messages.resize(2);
      custom->messages[0].can1 = true;
    }
  }
  project.general.live_all_can_to_usb = 1;
  project.general.sleep_mode = 2;
  project.general.wake_on_movement = 1;
  project.general.wake_once = 1;
  project.general.wake_time = {std::chrono::year{2026} / 12 / 24, 18 * 3600 + 30 * 60, 0};
  project.storage.downsampling = 1;
  project.storage.downsampling_delays = {1500};
  project.storage.downsample_buses = {1, 0, 1, 0};
  make_editable(*app_);

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "51_bus_editor_summary.png"},
                                       std::pair{UiLanguage::Chinese, "51_bus_editor_summary_zh.png"}}) {
    open({be::kProjectItself, 0, 0, 0});
    const Image shot = editor(language, 5);
    keep(shot, name);
    // The title in the bold of the pages' headings, 12 pixels high; the
    // headings and lines under it in the 11-pixel form face.
    {
      const haldora::i18n::LanguageGuard guard(language);
      EXPECT_EQ(text_height(std::string(haldora::i18n::tr("Summary"))), 12.0f) << name;
      EXPECT_EQ(text_height(std::string(haldora::i18n::tr("Logging:"))), 11.0f) << name;
    }
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    EXPECT_TRUE(patch_is(shot, {window.Max.x - 6, window.Max.y - 6}, 0xFFFFFF)) << name;

    // One band of ink per line that has text: the title, then the lines.
    std::vector<be::SummaryLine> lines;
    {
      const haldora::i18n::LanguageGuard guard(language);
      lines = be::summary_lines(project);
    }
    std::erase_if(lines, [](const be::SummaryLine& line) { return line.text.empty(); });
    const std::vector<Rect> bands =
        ink_bands(shot, static_cast<int>(window.Min.x) + 8, static_cast<int>(window.Max.x) - 2,
                  static_cast<int>(window.Min.y) + 4, static_cast<int>(window.Max.y) - 2);
    ASSERT_EQ(bands.size(), lines.size() + 1) << name;
    // The title is the tallest; headings are drawn heavier than the lines
    // under them.
    for (std::size_t i = 1; i < bands.size(); ++i) EXPECT_GT(bands[0].height, bands[i].height - 1) << name << i;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (!lines[i].heading || lines[i + 1].heading) continue;
      EXPECT_GT(stroke_weight(shot, bands[i + 1]), 1.15 * stroke_weight(shot, bands[i + 2]))
          << name << ": " << lines[i].text << " over " << lines[i + 1].text;
    }
    be::take_pending_selection(*app_);
  }
}

// The Storage tile's settings in the bus editor window: the window is as
// large as the SD card form, its OK button inside it, and the partition
// panel shows (no logger connected: a firmware with partitions).
TEST_F(BusEditorScreens, StorageSettingsFillTheWindow) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  make_editable(*app_);
  const auto [form_width, form_height] = haldora::common::stored_form_size("FormSDCard");
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "51_bus_editor_storage.png"},
                                       std::pair{UiLanguage::Chinese, "51_bus_editor_storage_zh.png"}}) {
    open({be::kOtherItem, 0, 0, 0});
    const Image shot = editor(language, 5);
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    EXPECT_GE(window.GetWidth(), form_width - 1.0f) << name;
    EXPECT_GE(window.GetHeight(), form_height - 1.0f) << name;
    // Ink over the lower half too: the form is drawn whole, not a corner.
    EXPECT_GT(share_dark(shot, {static_cast<int>(window.Min.x) + 4, static_cast<int>(window.GetCenter().y),
                                static_cast<int>(window.GetWidth()) - 8, static_cast<int>(window.GetHeight() / 2) - 4}),
              0.005)
        << name;
    be::take_pending_selection(*app_);
  }
}

// The Max Log Size list opened from the storage form shows in front of the
// window: the entry the box holds is lit in the list, over the form.
TEST_F(BusEditorScreens, StorageListOpensInFrontOfTheWindow) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  make_editable(*app_);
  const auto [form_width, form_height] = haldora::common::stored_form_size("FormSDCard");
  const auto form = haldora::editors::designer::form("FormSDCard", ImRect({60.0f, 60.0f}, {60.0f + form_width, 60.0f + form_height}),
                                                     {form_width, form_height});
  const ImRect box = haldora::editors::designer::control_rect(form, "cbMaxLogSize");
  const ImVec2 on_box = box.GetCenter();
  std::vector<ScriptedInput> inputs(3, ScriptedInput{ImVec2(2.0f, 2.0f), {false, false, false}, {}});
  inputs.push_back({on_box, {false, false, false}, {}});
  inputs.push_back({on_box, {true, false, false}, {}});
  inputs.push_back({on_box, {false, false, false}, {}});
  inputs.push_back({on_box, {false, false, false}, {}});
  inputs.push_back({on_box, {false, false, false}, {}});
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "51_bus_editor_storage_list.png"},
                                       std::pair{UiLanguage::Chinese, "51_bus_editor_storage_list_zh.png"}}) {
    open({be::kOtherItem, 0, 0, 0});
    const Image shot = editor(language, static_cast<int>(inputs.size()), inputs);
    keep(shot, name);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << name << ": the list did not open";
    const ImGuiWindow* list = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr) << name;
    // The last root window drawn (child windows ride with their roots).
    const ImGuiWindow* front = nullptr;
    for (const ImGuiWindow* window : GImGui->Windows)
      if (window->Active && (window->Flags & ImGuiWindowFlags_ChildWindow) == 0) front = window;
    EXPECT_EQ(front, list) << name << ": the list is not the front-most window";
    // Rows 50, 100, 200 and 500 MB: the second, the box's entry, is lit.
    const float row = (list->Size.y - 2.0f) / 4.0f;
    EXPECT_TRUE(patch_is(shot, {list->Pos.x + list->Size.x * 0.5f, list->Pos.y + 1.0f + row * 1.5f}, 0x0078D7)) << name;
    EXPECT_TRUE(patch_is(shot, {list->Pos.x + list->Size.x - 6.0f, list->Pos.y + 1.0f + row * 2.5f}, 0xFFFFFF)) << name;
    // The list's grey outline closes it on every side, under its last row
    // too: none of it is clipped away.
    const int left = static_cast<int>(list->Pos.x), top = static_cast<int>(list->Pos.y);
    const int width = static_cast<int>(list->Size.x), height = static_cast<int>(list->Size.y);
    const auto outline = rgb(0x7A7A7A);
    EXPECT_GT(share_near(shot, {left + 4, top + height - 1, width - 8, 1}, outline, 10), 0.9) << name << ": bottom";
    EXPECT_GT(share_near(shot, {left, top + 4, 1, height - 8}, outline, 10), 0.9) << name << ": left";
    EXPECT_GT(share_near(shot, {left + width - 1, top + 4, 1, height - 8}, outline, 10), 0.9) << name << ": right";
    ImGui::ClosePopupsOverWindow(nullptr, false);
    be::take_pending_selection(*app_);
  }
}

TEST_F(BusEditorScreens, LinPageWithARefusedValue) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  make_editable(*app_);
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "52_bus_editor_lin_page.png"},
                                       std::pair{UiLanguage::Chinese, "52_bus_editor_lin_page_zh.png"}}) {
    open({be::kBusSelection, 0, 8, 0});
    (void)editor(language, 2);
    ASSERT_TRUE(app_->bus_editor.state.lin_page) << name;
    app_->bus_editor.state.lin_page->time_base.clear();
    app_->bus_editor.state.lin_page->master_mode = true;
    const ImRect window = *app_->scheme.window.popup_rect;
    const ImVec2 ok{window.Min.x + 1 + 207, window.Min.y + 1 + 154};
    const Image shot = editor(language, 5,
                              {{ok, {false, false, false}, {}}, {ok, {true, false, false}, {}},
                               {ok, {false, false, false}, {}}, {ImVec2{2, 2}, {false, false, false}, {}}});
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name << ": OK closed the window";
    EXPECT_EQ(app_->bus_editor.state.lin_page->message, language == UiLanguage::English
                                                             ? "Time Base: enter a number from 1 to 65535"
                                                             : "Time Base：请输入 1 到 65535 之间的数字")
        << name;
    const int x = static_cast<int>(window.Min.x), y = static_cast<int>(window.Min.y);
    EXPECT_GE(window.GetWidth(), be::kLinPageWidth) << name;
    // The message under the check box, left of OK: its sign and crimson text.
    EXPECT_GT(share_near(shot, {x + 4, y + 143, 16, 16}, rgb(0xFCE100), 30), 0.1) << name;
    EXPECT_GT(share_near(shot, {x + 20, y + 143, 146, 30}, rgb(0xDC143C), 60), 0.03) << name;
    EXPECT_EQ(share_near(shot, {x + 170, y + 120, 80, 50}, rgb(0xDC143C), 60), 0.0) << name;
    // The tick inside the box's border, and the captions in black.
    EXPECT_GT(share_dark(shot, {x + 23, y + 124, 9, 9}), 0.08) << name;
    EXPECT_GT(share_dark(shot, {x + 21, y + 42, 100, 18}), 0.04) << name;
    be::take_pending_selection(*app_);
  }
}

TEST_F(BusEditorScreens, LinScheduleWithTheSelectedSlot) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  const char* ldf =
      "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
      "LIN_speed = 19.2 kbps;\nNodes { Master: Gateway, 5 ms, 0.1 ms; Slaves: Door; }\n"
      "Signals { Lock: 8, 0, Gateway, Door; Status: 8, 0, Door, Gateway; Window: 8, 0, Door, Gateway; }\n"
      "Frames { LockCommand: 0x10, Gateway, 1 { Lock, 0; } DoorStatus: 0x11, Door, 1 { Status, 0; }\n"
      "  WindowStatus: 0x12, Door, 1 { Window, 0; } }\n"
      "Schedule_tables { Normal { LockCommand delay 10 ms; DoorStatus delay 20 ms; WindowStatus delay 40 ms; } }\n";
  const auto parsed = dbc::ldf::tokens::parse_ldf(ldf);
  ASSERT_TRUE(parsed);
  haldora_model::project::LibraryLdf library;
  library.record = fenwyr_files::dbc_modes::ldf_to_database(*parsed);
  library.record.FileName = "body.ldf";
  project.ldf_files.push_back(library);
  project.lin_schedule_draft_1 = be::schedule::table_from_ldf(library.record.Tables.at(0));
  for (auto& bus : project.interfaces)
    if (bus.kind == InterfaceKind::Lin && bus.index == 0) haldora_model::buses::push_bus_database(bus.databases, 30);
  make_editable(*app_);

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "53_bus_editor_lin_schedule.png"},
                                       std::pair{UiLanguage::Chinese, "53_bus_editor_lin_schedule_zh.png"}}) {
    open({be::kModuleSelection, 0, 8, 0});
    app_->bus_editor.state.lin_schedule_page.selected_row = 1;
    const Image shot = editor(language, 5);
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    const int x = static_cast<int>(window.Min.x), y = static_cast<int>(window.Min.y);
    EXPECT_GE(window.GetWidth(), be::schedule::kFormWidth) << name;
    EXPECT_GE(window.GetHeight(), be::schedule::kFormHeight) << name;
    // Row 1 of the grid in pale turquoise across its three columns, with
    // its frame name in black; row 0 white.
    const int row1 = y + 1 + 58 + 1 + 23 + 22;
    EXPECT_GT(share_near(shot, {x + 6, row1 + 6, 150, 10}, rgb(0xAFEEEE), 8), 0.6) << name;
    EXPECT_GT(share_dark(shot, {x + 26, row1 + 4, 90, 14}), 0.03) << name;
    EXPECT_EQ(share_near(shot, {x + 6, row1 - 16, 200, 10}, rgb(0xAFEEEE), 8), 0.0) << name;
    // The active table's name in the box, and pictures on the three buttons.
    EXPECT_GT(share_dark(shot, {x + 1 + 11, y + 1 + 27, 60, 13}), 0.03) << name;
    for (const float top : {57.0f, 93.0f, 140.0f}) {
      EXPECT_LT(share_light(shot, {x + 1 + 363 + 5, y + 1 + static_cast<int>(top) + 5, 20, 20}), 0.95)
          << name << " button at " << top;
    }
    be::take_pending_selection(*app_);
  }
}

}  // namespace

namespace {

// The XCP popup over an empty project: white, outlined #1DA099, at the
// requested place.
TEST_F(Screens, BusEditorXcpPopup) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "51_bus_editor_xcp_popup.png"},
                                       std::pair{UiLanguage::Chinese, "51_bus_editor_xcp_popup_zh.png"}}) {
    haldora::editors::xcp::XcpPanelResult out;
    const Image shot = own_frames(language, [&] {
      // In a bare window of its own, not the toolkit's titled fallback one.
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::editors::xcp::XcpEditorArgs args;
      args.project = &project;
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      haldora::editors::xcp::show_xcp_panel(out, host, 40.0f, 30.0f, true, 0x51, args);
      ImGui::End();
    });
    keep(shot, name);
    EXPECT_FLOAT_EQ(out.rect.Min.x, 40.0f) << name;
    EXPECT_TRUE(patch_is(shot, {out.rect.Min.x + 400, out.rect.Min.y + 200}, 0xFFFFFF)) << name;
    EXPECT_GT(share_near(shot, {static_cast<int>(out.rect.Min.x) + 20, static_cast<int>(out.rect.Max.y) - 1, 200, 1},
                         rgb(0x1DA099), 20), 0.8) << name;
  }
}

}  // namespace

namespace {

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
    EXPECT_NEAR(window.GetWidth(), 814.0f, 3.0f) << name;
    const int left = static_cast<int>(window.Min.x), top = static_cast<int>(window.Min.y);
    // The editor panel's title band.
    EXPECT_GT(share_near(shot, {left + 814 - 284 + 150, top + 4, 100, 10}, rgb(0xAFEEEE), 10), 0.9) << name;
    // The library panel's accent frame, down its left edge.
    EXPECT_GT(share_near(shot, {left + 814 - 284 - 265, top + 60, 1, 150}, rgb(0x1DA099), 20), 0.9) << name;
    // The selected first row of the grid.
    EXPECT_GT(share_near(shot, {left + 200, top + 1 + 21 + 4, 40, 12}, rgb(0xAFEEEE), 10), 0.5) << name;
    be::take_pending_selection(*app_);
  }
}

}  // namespace

namespace {

// The J1939 page of CAN 0 with two filters and the editor open on the
// first: the #AFEEEE title band of the editor panel and the selected row of
// the narrowed grid.
TEST_F(Screens, BusEditorJ1939WithItsEditor) {
  auto& project = app_->project_window.project;
  project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  haldora_model::buses::push_bus_database(project.interfaces.front().databases, 19);  // J1939 on Can0
  auto& settings = std::get<haldora_model::buses::BusSettings>(project.interfaces.front().settings);
  settings.j1939_filters = {{.pgn = 0xFECA, .source = 0x00, .destination = 0xFF, .enabled = 1},
                            {.pgn = 0xFFFF, .source = 0xFF, .destination = 0xFF, .enabled = 0}};
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app_->project_window.configuration_loaded = true;
  be::j1939::fill_j1939_page(app_->bus_editor.pages);

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "54_bus_editor_j1939.png"},
                                       std::pair{UiLanguage::Chinese, "54_bus_editor_j1939_zh.png"}}) {
    const be::BusEditorSelection j1939{be::kModuleSelection, 0, 0, 0};
    app_->scheme.window.selection = j1939;
    be::open_editor_window(*app_, j1939, {40.0f, 60.0f});
    const Image shot = own_frames(language, [&] {
      auto& state = app_->bus_editor.state.j1939;
      if (state.visited && !state.editor) state.editor = be::j1939::open_editor(be::j1939::EditAt{0}, settings.j1939_filters[0]);
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      be::can_bus::show_editor_window(*app_, host);
      ImGui::End();
    }, 8);
    keep(shot, name);
    ASSERT_TRUE(app_->scheme.window.popup_rect) << name;
    ASSERT_TRUE(app_->bus_editor.state.j1939.editor) << name;
    const ImRect window = *app_->scheme.window.popup_rect;
    EXPECT_NEAR(window.GetWidth(), be::j1939::kPageWidth, 3.0f) << name;
    EXPECT_NEAR(window.GetHeight(), be::j1939::kPageHeight, 3.0f) << name;
    const int left = static_cast<int>(window.Min.x), top = static_cast<int>(window.Min.y);
    // The editor panel's title band right of its title, and its title in black.
    EXPECT_GT(share_near(shot, {left + 258 + 150, top + 5, 120, 20}, rgb(0xAFEEEE), 10), 0.9) << name;
    EXPECT_GT(share_dark(shot, {left + 258 + 13, top + 10, 100, 12}), 0.05) << name;
    // The selected first row, left of its Active glyph and after its text;
    // the second row is white.
    const int row0 = top + 1 + 23;
    EXPECT_GT(share_near(shot, {left + 3, row0 + 4, 10, 14}, rgb(0xAFEEEE), 10), 0.9) << name;
    EXPECT_TRUE(patch_is(shot, {static_cast<float>(left + 8), static_cast<float>(row0 + 22 + 11)}, 0xFFFFFF)) << name;
    // The ticked Source and PGN rows show their entries; Destination has none.
    EXPECT_GT(share_dark(shot, {left + 258 + 1 + 142 + 3, top + 1 + 28 + 73 + 4, 40, 12}), 0.03) << name;
    EXPECT_TRUE(patch_is(shot, {static_cast<float>(left + 258 + 1 + 142 + 60), static_cast<float>(top + 1 + 28 + 113 + 10)},
                         0xFFFFFF)) << name;
    be::take_pending_selection(*app_);
  }
}

// The "HW Filters" tab drawn alone in a 664 × 250 tab page, its editor on
// the second row and the library panel open at the right: the #AFEEEE title
// band and the selected row.
TEST_F(Screens, BusEditorHwFiltersTabWithLibrary) {
  haldora_model::project::LibraryDbc library;
  library.record.FileName = "/data/Truck.dbc";
  for (const auto& [id, name, type] : {std::tuple{0x7E8u, "Diag", dbc::model::DbcMsgType::Standard},
                                       std::tuple{0x18FEF100u, "EEC1", dbc::model::DbcMsgType::J1939PG}}) {
    dbc::model::DbcMessage message;
    message.CANID = id;
    message.Name = name;
    message.MsgType = type;
    library.record.Messages.push_back(message);
  }
  const std::vector<be::LibraryMessage> messages = be::library_messages(std::span(&library, 1));
  haldora_model::buses::BusSettings settings;
  settings.hardware_filtering = 1;
  for (const auto& [id, extended] : {std::pair{0x100u, 0}, std::pair{0x7E8u, 0}, std::pair{0x18FEF100u, 1}}) {
    haldora_model::buses::HardwareFilter filter;
    filter.from_id = id;
    filter.to_id = id;
    filter.enabled = 1;
    filter.accept = 1;
    filter.extended = static_cast<std::uint8_t>(extended);
    settings.hardware_filters.push_back(filter);
  }
  be::filters::renumber(settings.hardware_filters);
  const ImRect tab{{40.0f, 60.0f}, {40.0f + 664.0f, 60.0f + 250.0f}};

  for (const auto& [language, name] : {std::pair{UiLanguage::English, "55_bus_editor_hw_filters.png"},
                                       std::pair{UiLanguage::Chinese, "55_bus_editor_hw_filters_zh.png"}}) {
    be::can_bus::HwFilterTabState state;
    state.selected_row = 1;
    state.editor = be::can_bus::edit_hw_editor(settings.hardware_filters[1], 1);
    state.editor->library_search = std::string{};
    const Image shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      host.painter().AddRectFilled(tab.Min, tab.Max, wf::rgb(0xFFFFFF));
      be::can_bus::hw_filters_tab(host, state, settings, messages, tab, 0);
      ImGui::End();
    }, 6);
    keep(shot, name);
    ASSERT_TRUE(state.editor) << name;
    const int left = static_cast<int>(tab.Min.x), top = static_cast<int>(tab.Min.y);
    const int panel = left + 664 - 222 - 202;
    // The editor panel's title band right of "CAN Filter", with the title.
    EXPECT_GT(share_near(shot, {panel + 100, top + 5, 90, 20}, rgb(0xAFEEEE), 10), 0.9) << name;
    EXPECT_GT(share_dark(shot, {panel + 13, top + 10, 70, 12}), 0.05) << name;
    // The selected second row: turquoise left of its Accept glyph and right
    // of its identifier; the first row white there.
    const int row1 = top + 23 + 22;
    EXPECT_GT(share_near(shot, {left + 20 + 4, row1 + 4, 10, 14}, rgb(0xAFEEEE), 10), 0.9) << name;
    EXPECT_GT(share_near(shot, {left + 130 + 60, row1 + 4, 20, 14}, rgb(0xAFEEEE), 10), 0.9) << name;
    EXPECT_TRUE(patch_is(shot, {static_cast<float>(left + 130 + 70), static_cast<float>(row1 - 11)}, 0xFFFFFF)) << name;
    // The entry holds the row's identifier; the library panel's tree shows
    // the database's name.
    EXPECT_GT(share_dark(shot, {panel + 1 + 18, top + 1 + 28 + 36 + 4, 50, 12}), 0.03) << name;
    EXPECT_GT(share_dark(shot, {left + 664 - 222 + 36, top + 32 + 4, 30, 12}), 0.03) << name;
  }
}

// The CAN bus form's Settings tab of a CAN FD bus with its timing in use,
// and the Bit Timing window open beside it: the #F5F5F5 window with both
// phases and their sampling-point track bars.
TEST_F(Screens, BusEditorCanFormWithBitTiming) {
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "56_bus_editor_can_bit_timing.png"},
                                       std::pair{UiLanguage::Chinese, "56_bus_editor_can_bit_timing_zh.png"}}) {
    haldora_model::project::Project project;
    haldora_model::project::ProjectInterface bus;
    bus.kind = InterfaceKind::Can;
    bus.index = 0;
    haldora_model::buses::BusSettings settings;
    settings.can_fd = 1;
    settings.bit_rate = 500000;
    settings.fd_bit_rate = 2000000;
    bus.settings = settings;
    project.interfaces.push_back(bus);
    be::BusEditorState state;
    be::can_bus::set_use_bit_timing(std::get<haldora_model::buses::BusSettings>(project.interfaces[0].settings),
                                    state, true);
    int frame = 0;
    const Image shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({40, 40});
      ImGui::SetNextWindowSize({300, 300});
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      host.painter().AddRectFilled({40, 40}, {340, 340}, wf::rgb(0xFFFFFF));
      host.set_cursor({40, 40});
      be::can_bus::can_bus_form(host, state, project, 0, ++frame);
      ImGui::End();
    }, 6);
    keep(shot, name);
    ASSERT_TRUE(state.bit_timing) << name;
    // The window's fill left of its first row and under the buttons.
    const int wx = 40 + 276 - 1 + 6, wy = 40;
    EXPECT_GT(share_near(shot, {wx + 4, wy + 36, 40, 5}, rgb(0xF5F5F5), 6), 0.9) << name;
    EXPECT_GT(share_near(shot, {wx + 10, wy + 404, 60, 5}, rgb(0xF5F5F5), 6), 0.9) << name;
    // Captions and the heading of both groups are drawn.
    EXPECT_GT(share_dark(shot, {wx + 11, wy + 10, 100, 12}), 0.03) << name;
    EXPECT_GT(share_dark(shot, {wx + 11, wy + 184 + 10, 100, 12}), 0.03) << name;
  }
}

// A CAN bus whose configuration gave no speed (it reads as 0 bit/s): the
// speed drop-down shows what it holds, and the warning line under the
// controls says that a speed must be chosen, in the language shown.
TEST_F(Screens, BusEditorCanFormWithoutASpeed) {
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "56_bus_editor_can_no_speed.png"},
                                       std::pair{UiLanguage::Chinese, "56_bus_editor_can_no_speed_zh.png"}}) {
    haldora_model::project::Project project;
    haldora_model::project::ProjectInterface bus;
    bus.kind = InterfaceKind::Can;
    bus.index = 0;
    haldora_model::buses::BusSettings settings;
    settings.bit_rate = 0;
    bus.settings = settings;
    project.interfaces.push_back(bus);
    be::BusEditorState state;
    int frame = 0;
    const Image shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({40, 40});
      ImGui::SetNextWindowSize({300, 300});
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      haldora::gui::DrawArea host = haldora::gui::DrawArea::current(*app_->context);
      host.painter().AddRectFilled({40, 40}, {340, 340}, wf::rgb(0xFFFFFF));
      host.set_cursor({40, 40});
      be::can_bus::can_bus_form(host, state, project, 0, ++frame);
      ImGui::End();
    }, 6);
    keep(shot, name);
    std::string drawn;
    for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) drawn += run.text;
    const std::string start = language == UiLanguage::Chinese ? "此总线未设置" : "No CAN speed";
    EXPECT_NE(drawn.find(start), std::string::npos) << name << ": no warning about the missing speed\n" << drawn;
    // The crimson of the warning text under the controls.
    EXPECT_GT(share_near(shot, {40 + 6, 40 + 170, 260, 24}, {0xDC, 0x14, 0x3C}, 40), 0.01) << name;
  }
}

}  // namespace

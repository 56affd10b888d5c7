// The Databases pane: its Import DBC dialog, its caption in Chinese and its
// detailed tree with icons.

#include "library/entry.hpp"
#include "library/kept.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// Import DBC's dialog, cancelled: the frame's poller takes the result and
// the button is enabled again (a dark caption, not the disabled grey).
TEST_F(Screens, ImportDbcCancelledIsEnabledAgain) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  struct Restore {
    ~Restore() { haldora::file_picker::set_dialog_backend(nullptr); }
  } restore;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shown = settle();
  const ImRect pane = app_->dock.pane_rects.at(databases);
  // The button's caption right of its 24-point icon, in the strip under the
  // caption bar.
  const float strip_top = pane.Min.y + 1.0f + 23.0f + 3.0f;
  const Rect import_caption{static_cast<int>(pane.Min.x) + 1 + 3 + 3 + 30, static_cast<int>(strip_top) + 6, 60, 18};
  EXPECT_GT(share_near(shown, import_caption, {0, 0, 0}, 60), 0.02);
  click({pane.Min.x + 1.0f + 3.0f + 3.0f + 12.0f, strip_top + 15.0f});
  ASSERT_TRUE(dialogs->wait_shown(1)) << "the click opened no dialog";
  EXPECT_FALSE(app_->library.state.file_dialog.empty());
  dialogs->answer(std::nullopt);
  frames_until([&] { return app_->library.state.file_dialog.empty(); });
  const Image after = settle();
  keep(after, "17_import_dbc_enabled_again.png");
  EXPECT_TRUE(app_->library.state.file_dialog.empty());
  EXPECT_GT(share_near(after, import_caption, {0, 0, 0}, 60), 0.02);
}

// Chinese and Latin on one caption: the ideographs stand a fifth taller
// than the Latin capitals beside them, as the faces are merged at one em.
TEST_F(Screens, ChineseAndLatinOnOneLine) {
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shot = settle(4);
  keep(shot, "21_chinese_and_latin_caption.png");
  const ImRect pane = app_->dock.pane_rects.at(databases);
  ImFont* font = haldora::editors::winforms::imgui_font(
      *app_->context, haldora::editors::winforms::form_font(
                          *app_->context, haldora::editors::winforms::FormFontFamily::MsSansSerif, 10.0f));
  const auto width = [&](const char* text) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x; };
  const int left = static_cast<int>(pane.Min.x) + 1 + 5;
  const Rect band{left, static_cast<int>(pane.Min.y) + 2, 400, 21};
  const auto back = shot.at(left - 3, static_cast<int>(pane.Min.y) + 4);
  const std::array<std::uint8_t, 3> caption{back[0], back[1], back[2]};
  const int han = ink_height(shot, left, left + static_cast<int>(width("数据库")), band, caption, 90);
  const int latin = ink_height(shot, left + static_cast<int>(width("数据库 (")) + 1,
                               left + static_cast<int>(width("数据库 (DBC")) - 1, band, caption, 90);
  ASSERT_GT(latin, 4);
  EXPECT_GE(static_cast<double>(han), 1.2 * latin) << han << " vs " << latin;
}

// The detailed tree over a DBC (a standard and an extended message, one of
// them open with its signals, one signal selected), an LDF and an A2L
// database, the DBC drawn flagged; in English and Chinese.
TEST_F(Screens, DatabasesDetailedTreeWithIcons) {
  namespace m = dbc::model;
  using haldora::library::LibraryDatabase;
  using haldora::library::tree::NodeKey;
  m::DbcDatabase can;
  m::DbcMessage engine;
  engine.Name = "EngineData";
  engine.CANID = 0xC8;
  engine.DLC = 8;
  engine.Transmitter = "ECU";
  for (const auto& [name, start, units] : {std::tuple{"EngineRPM", 0, "rpm"}, std::tuple{"CoolantTemp", 16, "degC"}}) {
    m::DbcSignal signal;
    signal.Name = name;
    signal.StartBit = start;
    signal.BitCount = 16;
    signal.Units = units;
    engine.Items.push_back(signal);
  }
  m::DbcMessage diag;
  diag.Name = "Diag";
  diag.CANID = 0x123;
  diag.DLC = 8;
  diag.MsgType = m::DbcMsgType::Extended;
  can.Messages = {engine, diag};
  m::LdfFile lin;
  m::LdfMessage master;
  master.Name = "MasterReq";
  master.ID = 0x3C;
  master.DLC = 8;
  lin.Messages.push_back(master);
  grobuf::records::A2lEntry a2l;
  a2l.Module.emplace();
  grobuf::records::A2lItem item;
  item.Name = "nEngine";
  a2l.Module->Measurements.push_back(item);

  auto& library = app_->library.state;
  library.entries = {{LibraryDatabase::dbc(can), "/data/vehicle/powertrain.dbc", {}},
                     {LibraryDatabase::ldf(lin), "/data/vehicle/body.ldf", {}},
                     {LibraryDatabase::a2l(a2l), "/data/vehicle/ecu.a2l", {}}};
  library.columns = haldora::library::tree::TreeColumnsMode::Detailed;
  app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::Databases));
  frame({});
  // The paths are known before the expansion, so the first frame's reset
  // keeps it.
  library.tree.known_paths = {"/data/vehicle/powertrain.dbc", "/data/vehicle/body.ldf", "/data/vehicle/ecu.a2l"};
  library.tree.expanded = {NodeKey{0, {}, {}}, NodeKey{0, 0, {}}, NodeKey{1, {}, {}}, NodeKey{2, {}, {}}};
  library.tree.selected = {NodeKey{0, 0, 1}};
  library.tree.flagged_paths = {"/data/vehicle/powertrain.dbc"};
  const haldora::dock::PaneKind databases{haldora::dock::PaneTag::Databases, 0};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "26_databases_detailed_tree.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "26_databases_detailed_tree_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect pane = app_->dock.pane_rects.at(databases);
    const Rect tree{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 60,
                    static_cast<int>(pane.GetWidth()) - 4, static_cast<int>(pane.GetHeight()) - 64};
    // The selected signal's row in the selection colour, and ink of the
    // cells and icons around it.
    EXPECT_GT(share_near(shot, tree, {0x1D, 0xA0, 0x99}, 8), 0.003) << name;
    EXPECT_GT(share_dark(shot, tree), 0.003) << name;
    EXPECT_EQ(library.tree.selected, (std::set<NodeKey>{NodeKey{0, 0, 1}})) << name;
  }
}

}  // namespace

namespace {

using namespace screens;
using namespace testkit::gui;

// A database of the last session whose file is away: listed in the notice
// box as missing, with why, and its Remove button, in both languages; the
// whole line and the button inside the pane.
TEST_F(Screens, DatabasesPaneListsAMissingFile) {
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
    reopen_program();
    app_->settings.language = language;
    const std::filesystem::path away = "/nonexistent/fleet/Away.dbc";
    haldora::library::restore_files(app_->library.state, {away});
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
    const haldora::i18n::LanguageGuard shown(language);
    const std::string remove(haldora::i18n::tr("Remove from library"));
    const auto button = [&]() -> const DrawnRun* {
      static std::vector<DrawnRun> runs;
      runs = drawn_runs(*ImGui::GetDrawData());
      for (const DrawnRun& run : runs)
        if (run.text == remove) return &run;
      return nullptr;
    };
    frames_until([&] { return button() != nullptr; });
    const Image shot = settle(3);
    keep(shot, std::string("17_databases_missing_file") + suffix + ".png");
    const DrawnRun* found = button();
    ASSERT_NE(found, nullptr) << suffix;
    ASSERT_TRUE(app_->dock.pane_rects.contains(databases));
    const ImRect pane = app_->dock.pane_rects.at(databases);
    EXPECT_TRUE(pane.Contains(ImRect(found->min, found->max))) << suffix << ": the Remove button lies outside the pane";
    bool line = false;
    for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
      line = line || run.text.find("/nonexistent/fleet/Away.dbc") != std::string::npos;
    EXPECT_TRUE(line) << suffix << ": the missing file is not named";
  }
}

}  // namespace

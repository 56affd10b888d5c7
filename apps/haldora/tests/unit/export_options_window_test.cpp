// The "Export data" window, headless: which tabs it lists for a format and
// its fall-back to "General", the format list's effect on the location, the
// "Compress MDF4" tick, the notices, the size limits and the resize grip,
// Escape, Cancel and Process, the "Browse" save dialog with its ticket, and
// the channel grid's ticks and the rows it asks for.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "export_options/options.hpp"
#include "export_options/pages.hpp"
#include "export_options/window.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace export_options_window_test {

namespace eo = haldora::export_options;
namespace fs = std::filesystem;
namespace fp = haldora::file_picker;
using eo::kTabChannels, eo::kTabGeneral, eo::kTabInfluxDb, eo::kTabInputFiles, eo::kTabResampling;

constexpr std::uint8_t kCsv = 0, kInfluxCsv = 2, kServer = 3, kMat = 4, kParquet = 5, kAsc = 6, kBlf = 7, kTrc = 8,
                       kCst = 9, kMf4 = 10, kZvd = 11;

std::vector<eo::ExportChannelRow> two_rows() { return {{"ADC 0", "V", 40, true}, {"Speed", "km/h", 0x40000001, true}}; }

TEST(ExportTabs, ListedByFormatRowsAndOffer) {
  struct Case {
    std::uint8_t format;
    bool rows;
    bool offer;
    std::vector<std::uint8_t> tabs;
  };
  const std::vector<Case> cases{
      {kCsv, true, true, {kTabGeneral, kTabInputFiles, kTabChannels, kTabResampling}},
      {kServer, true, true, {kTabGeneral, kTabInfluxDb, kTabInputFiles, kTabChannels, kTabResampling}},
      {kMf4, true, false, {kTabGeneral, kTabInputFiles, kTabChannels}},
      {kMat, false, true, {kTabGeneral, kTabInputFiles, kTabResampling}},
      {kAsc, true, true, {kTabGeneral, kTabInputFiles}},
      {kBlf, true, true, {kTabGeneral, kTabInputFiles}},
      {kTrc, true, true, {kTabGeneral, kTabInputFiles}},
      {kCst, true, true, {kTabGeneral, kTabInputFiles}},
      {kZvd, true, true, {kTabGeneral, kTabInputFiles}},
      // An index past the table is its last row.
      {200, true, true, {kTabGeneral, kTabInputFiles}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    eo::ExportWindowState state;
    state.influxdb_file.reset();
    eo::open_export_window(state, "/logs/trip.zvd", c.rows ? two_rows() : std::vector<eo::ExportChannelRow>{},
                           c.offer);
    state.format = c.format;
    EXPECT_EQ(eo::shown_tabs(state), c.tabs);
  }
  // Without input files there is no "Input files" tab.
  eo::ExportWindowState empty;
  EXPECT_EQ(eo::shown_tabs(empty), (std::vector<std::uint8_t>{kTabGeneral, kTabResampling}));
}

TEST(ExportTabs, GeneralNoticePerFormat) {
  struct Case {
    std::uint8_t format;
    bool resample;
    std::optional<std::string_view> notice;
  };
  const std::vector<Case> cases{
      {kAsc, false, eo::kTraceNotice}, {kZvd, true, eo::kTraceNotice},  {kInfluxCsv, false, eo::kUtcNotice},
      {kServer, true, eo::kUtcNotice}, {kCsv, true, std::nullopt},      {kParquet, false, std::nullopt},
      // The MDF4 writer keeps the samples' own times.
      {kMf4, true, eo::kMdf4ResamplingNotice}, {kMf4, false, std::nullopt},
  };
  for (const Case& c : cases) {
    eo::ExportWindowState state;
    state.format = c.format;
    state.resample = c.resample;
    EXPECT_EQ(eo::general_notice(state), c.notice) << int(c.format);
  }
}

TEST(ExportTabs, FormatChoiceAndTheLocation) {
  eo::ExportWindowState state;
  state.location = "/out/trip.csv";
  // The server target keeps the location as it was.
  eo::choose_format(state, kServer);
  EXPECT_EQ(state.format, kServer);
  EXPECT_EQ(state.location, "/out/trip.csv");
  eo::choose_format(state, kMat);
  EXPECT_EQ(state.location, "/out/trip.mat");
  state.location = "  /out/trip.mat  ";
  eo::choose_format(state, kMf4);
  EXPECT_EQ(state.location, "/out/trip.mf4");
  // A blank location stays as typed.
  state.location = "  ";
  eo::choose_format(state, kAsc);
  EXPECT_EQ(state.location, "  ");
  eo::choose_format(state, 99);
  EXPECT_EQ(state.format, kZvd);
}

TEST(ExportWindowSize, HeldBetweenTheLeastSizeAndTheDisplay) {
  struct Case {
    ImVec2 wanted, display, size;
  };
  const std::vector<Case> cases{
      {{685, 335}, {1920, 1080}, {685, 335}},   {{100, 100}, {1920, 1080}, {685, 335}},
      {{900, 700}, {1920, 1080}, {900, 700}},   {{3000, 3000}, {1920, 1080}, {1900, 1030}},
      // On a small display the least size wins.
      {{900, 700}, {640, 360}, {685, 335}},
  };
  for (const Case& c : cases) {
    const ImVec2 got = eo::clamped_window_size(c.wanted, c.display);
    EXPECT_EQ(got.x, c.size.x);
    EXPECT_EQ(got.y, c.size.y);
  }
}

TEST(BrowseStartFolder, OnlyARealFolder) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
  dir.write("file", "x");
  EXPECT_EQ(eo::browse_start_folder((dir.path() / "real" / "out.csv").string()), dir.path() / "real");
  EXPECT_FALSE(eo::browse_start_folder((dir.path() / "linked" / "out.csv").string()));
  EXPECT_FALSE(eo::browse_start_folder((dir.path() / "missing" / "out.csv").string()));
  EXPECT_FALSE(eo::browse_start_folder((dir.path() / "file" / "out.csv").string()));
  EXPECT_FALSE(eo::browse_start_folder("out.csv"));
  EXPECT_FALSE(eo::browse_start_folder(""));
}

// The whole window through its owner's call, in a headless context.
class ExportWindow : public ::testing::Test {
 protected:
  ExportWindow() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    fp::set_dialog_backend(dialogs);
    state.influxdb_file.reset();
    log = dir.write("logs/trip.zvd", "x");
    eo::open_export_window(state, log, two_rows(), true);
  }
  ~ExportWindow() override {
    // An answer for a dialog still open lets its job end.
    if (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    for (int i = 0; i < 200 && !state.browse_job.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    fp::set_dialog_backend(nullptr);
  }

  void frame() {
    result.reset();
    headless.frame([&] {
      if (auto out = eo::show_export_window(state, context)) result = std::move(out);
    });
    if (result) ++results;
  }
  // The client area's top-left corner, once the window was placed.
  ImVec2 origin() {
    const auto at = haldora::common::stored_dialog_position(*context, eo::kExportWindowId);
    EXPECT_TRUE(at.has_value());
    const ImVec2 p = at.value_or(ImVec2{0, 0});
    return {p.x + 1.0f, p.y + 31.0f};
  }
  ImVec2 client(float x, float y) {
    const ImVec2 o = origin();
    return {o.x + x, o.y + y};
  }
  ImVec2 on_page(float x, float y) { return client(eo::kTabStripWidth + x, y); }
  void click(ImVec2 at) {
    headless.move_mouse(at);
    frame();
    headless.press_mouse();
    frame();
    headless.release_mouse();
    frame();
    headless.move_mouse({2, 2});
    frame();
  }
  void key(ImGuiKey k) {
    headless.press_key(k);
    frame();
    headless.release_key(k);
    frame();
  }
  // Frames until the Browse job's answer was taken up.
  void until_browse_done() {
    for (int i = 0; i < 400 && !state.browse_job.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    ASSERT_TRUE(state.browse_job.empty());
    frame();
  }
  ImVec2 browse_button() { return on_page(449.0f + 37.0f, 258.0f + 10.0f); }

  testkit::gui::HeadlessContext headless{{1280.0f, 900.0f}};
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  testkit::TempDir dir;
  fs::path log;
  eo::ExportWindowState state;
  std::optional<eo::ExportOptions> result;
  int results = 0;
};

TEST_F(ExportWindow, ClosedDrawsNothingAndGivesNothing) {
  state.open = false;
  frame();
  EXPECT_FALSE(haldora::common::stored_dialog_position(*context, eo::kExportWindowId));
  EXPECT_FALSE(result);
}

TEST_F(ExportWindow, EscapeClosesWithoutAResult) {
  frame();
  frame();
  key(ImGuiKey_Escape);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(results, 0);
  // The next opening is centred again.
  EXPECT_FALSE(haldora::common::stored_dialog_position(*context, eo::kExportWindowId));
}

TEST_F(ExportWindow, CancelClosesAndProcessGivesTheExportOnce) {
  frame();
  frame();
  const ImVec2 process = client(685.0f - 168.0f + 37.0f, 335.0f - 47.0f + 23.0f);
  const ImVec2 cancel = client(685.0f - 87.0f + 37.0f, 335.0f - 47.0f + 23.0f);
  // A failing Process shows its text and stays open.
  state.location = " ";
  click(process);
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.error, "Choose where to save the export");
  EXPECT_EQ(results, 0);
  state.location = (dir.path() / "out" / "trip.csv").string();
  click(process);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(results, 1);

  eo::open_export_window(state, log, two_rows(), true);
  frame();
  frame();
  click(cancel);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(results, 1);
}

TEST_F(ExportWindow, TabHeadersAndTheFallBackToGeneral) {
  frame();
  frame();
  // Headers stack from the top, 34 points each: General, Input files, File
  // channels, Resampling.
  click(client(60.0f, 34.0f * 2 + 17.0f));
  EXPECT_EQ(state.tab, kTabChannels);
  click(client(60.0f, 34.0f * 3 + 17.0f));
  EXPECT_EQ(state.tab, kTabResampling);
  click(client(60.0f, 34.0f * 2 + 17.0f));
  // A trace format has no "File channels" tab: the window shows "General".
  state.format = kAsc;
  frame();
  EXPECT_EQ(state.tab, kTabGeneral);
  // "Settings" of the server target shows its tab.
  state.format = kServer;
  frame();
  click(browse_button());
  EXPECT_EQ(state.tab, kTabInfluxDb);
}

TEST_F(ExportWindow, CompressTickOnlyForMdf4) {
  frame();
  frame();
  const ImVec2 tick = on_page(12.0f + 6.0f, 95.0f + 8.0f);
  for (const std::uint8_t format : {kCsv, kMat, kAsc}) {
    state.format = format;
    click(tick);
    EXPECT_FALSE(state.compress_mdf4) << int(format);
  }
  state.format = kMf4;
  click(tick);
  EXPECT_TRUE(state.compress_mdf4);
  // Switching away keeps the tick; Process leaves it out for CSV.
  state.format = kCsv;
  click(tick);
  EXPECT_TRUE(state.compress_mdf4);
}

TEST_F(ExportWindow, DateTimeTickOnlyWhereTheFormatHasTheColumn) {
  frame();
  frame();
  const ImVec2 tick = on_page(12.0f + 6.0f, 51.0f + 8.0f);
  state.format = kMat;
  click(tick);
  EXPECT_FALSE(state.date_time_column);
  state.format = kParquet;
  click(tick);
  EXPECT_TRUE(state.date_time_column);
  // Disabled, it keeps its value.
  state.format = kInfluxCsv;
  click(tick);
  EXPECT_TRUE(state.date_time_column);
}

TEST_F(ExportWindow, ResizeGripGrowsTheWindowNeverBelowTheLeastSize) {
  frame();
  frame();
  const ImVec2 grip = client(685.0f - 5.0f, 335.0f - 5.0f);
  headless.move_mouse(grip);
  frame();
  headless.press_mouse();
  frame();
  headless.move_mouse({grip.x + 60.0f, grip.y + 40.0f});
  frame();
  headless.release_mouse();
  frame();
  EXPECT_EQ(state.window_size.x, 745.0f);
  EXPECT_EQ(state.window_size.y, 375.0f);
  const ImVec2 bigger = client(745.0f - 5.0f, 375.0f - 5.0f);
  headless.move_mouse(bigger);
  frame();
  headless.press_mouse();
  frame();
  headless.move_mouse({bigger.x - 300.0f, bigger.y - 300.0f});
  frame();
  // Already in the frame of the drag, before the next frame's limits.
  EXPECT_EQ(state.window_size.x, 685.0f);
  EXPECT_EQ(state.window_size.y, 335.0f);
  headless.release_mouse();
  frame();
}

TEST_F(ExportWindow, BrowseAnswerSetsTheLocationWithTheFormatsExtension) {
  state.format = kMat;
  state.location = "  " + (dir.path() / "logs" / "trip.mat").string() + " ";
  frame();
  frame();
  click(browse_button());
  ASSERT_TRUE(dialogs->wait_shown(1));
  ASSERT_TRUE(state.browse_ticket);
  EXPECT_EQ(*state.browse_ticket, (eo::BrowseTicket{state.request_serial, kMat}));
  const auto shown = dialogs->shown().front();
  EXPECT_EQ(shown.op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown.dialog.title, "Save As");
  EXPECT_EQ(shown.dialog.file_name, "trip.mat");
  EXPECT_EQ(shown.dialog.starting_folder, dir.path() / "logs");
  ASSERT_EQ(shown.dialog.filters.size(), 1u);
  EXPECT_EQ(shown.dialog.filters[0], (fp::FileFilter{"MATLAB (*.mat)", {"mat"}}));
  // A second click while the dialog is open starts nothing.
  click(browse_button());
  EXPECT_EQ(dialogs->shown().size(), 1u);

  dialogs->answer(std::vector<fs::path>{"/chosen/run.txt"});
  until_browse_done();
  EXPECT_EQ(state.location, "/chosen/run.mat");
  EXPECT_FALSE(state.browse_ticket);

  // A cancelled dialog changes nothing.
  click(browse_button());
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(std::nullopt);
  until_browse_done();
  EXPECT_EQ(state.location, "/chosen/run.mat");
  EXPECT_FALSE(state.error);
}

TEST_F(ExportWindow, FormatChangeOrReopeningDropsTheBrowseAnswer) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  };
  const std::vector<Case> cases{
      {"format changed", [&] { eo::choose_format(state, kParquet); }},
      {"opened again", [&] { eo::open_export_window(state, log, two_rows(), true); }},
      {"closed", [&] { state.open = false; }},
  };
  std::size_t dialogs_shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eo::open_export_window(state, log, two_rows(), true);
    state.format = kCsv;
    frame();
    frame();
    click(browse_button());
    ASSERT_TRUE(dialogs->wait_shown(++dialogs_shown));
    c.meanwhile();
    const std::string before = state.location;
    dialogs->answer(std::vector<fs::path>{"/elsewhere/late.csv"});
    until_browse_done();
    EXPECT_EQ(state.location, before);
    EXPECT_FALSE(state.browse_ticket);
  }
}

// A save dialog whose job ends without an answer (its thread went away)
// leaves its text beside the buttons; started in the Chinese program, it
// reads in the language shown at each frame, label included.
TEST_F(ExportWindow, AStoppedBrowseReadsInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  const std::string before = state.location;
  std::vector<std::move_only_function<void()>> held;
  fp::detail::set_thread_starter([&held](std::move_only_function<void()> body) { held.push_back(std::move(body)); });
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    frame();
    frame();
    click(browse_button());
  }
  fp::detail::set_thread_starter({});
  ASSERT_EQ(held.size(), 1u);
  held.clear();  // the body never runs: its sender goes unheard
  until_browse_done();
  ASSERT_TRUE(state.error);
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    EXPECT_EQ(state.error->str(), "另存为：工作线程已停止");
  }
  EXPECT_EQ(state.error->str(), "Save As: worker stopped");
  EXPECT_EQ(state.location, before) << "nothing was chosen";
}

TEST_F(ExportWindow, BrowseDoesNothingWhileTheBusySlotIsTaken) {
  frame();
  frame();
  auto held = fp::begin_job(context, "another dialog");
  ASSERT_TRUE(held);
  click(browse_button());
  EXPECT_TRUE(state.browse_job.empty());
  EXPECT_FALSE(state.browse_ticket);
  EXPECT_FALSE(state.error);
  EXPECT_TRUE(dialogs->shown().empty());
}

// The "File channels" page alone on a page rectangle.
class ChannelsPage : public ::testing::Test {
 protected:
  std::uint64_t draw() {
    std::uint64_t asked = 0;
    ui.frame([&](haldora::gui::DrawArea& area) { asked = eo::channels_page(state, area, kPage); });
    return asked;
  }
  void click(ImVec2 at) {
    ui.click(at, [&](haldora::gui::DrawArea& area) { eo::channels_page(state, area, kPage); });
  }
  // The middle of line `row` in column x.
  ImVec2 line(std::size_t row, float x) {
    return {kPage.Min.x + x, kPage.Min.y + eo::kChannelStripHeight + 22.0f + 22.0f * static_cast<float>(row) + 11.0f};
  }

  const ImRect kPage{{137.0f, 30.0f}, {685.0f, 318.0f}};
  testkit::gui::FormHarness ui{{800.0f, 600.0f}};
  eo::ExportWindowState state;
};

TEST_F(ChannelsPage, TickColumnFlipsItsRowAndTheButtonsSetEveryRow) {
  state.channels = {{"A", "", 1, true}, {"B", "", 2, true}, {"C", "", 3, true}};
  draw();
  click(line(1, 10.0f));
  EXPECT_FALSE(state.channels[1].ticked);
  EXPECT_TRUE(state.channels[0].ticked && state.channels[2].ticked);
  // A click on the name changes nothing.
  click(line(0, 80.0f));
  EXPECT_TRUE(state.channels[0].ticked);
  // "Uncheck All" and "Check All" in the strip, the second button right of
  // the first one's icon and caption.
  const auto ticked = [&] {
    std::vector<bool> out;
    for (const auto& r : state.channels) out.push_back(r.ticked);
    return out;
  };
  click({kPage.Min.x + 120.0f, kPage.Min.y + 12.0f});
  EXPECT_EQ(ticked(), (std::vector<bool>{false, false, false}));
  click({kPage.Min.x + 15.0f, kPage.Min.y + 12.0f});
  EXPECT_EQ(ticked(), (std::vector<bool>{true, true, true}));
}

TEST_F(ChannelsPage, AHundredThousandRowsAskOnlyForTheVisibleOnes) {
  state.channels.resize(100'000, eo::ExportChannelRow{"Signal", "V", 0x40000000, true});
  draw();
  const std::uint64_t asked = draw();
  // 263 points of grid under a 22-point header: about a dozen lines.
  EXPECT_GT(asked, 5u);
  EXPECT_LT(asked, 20u);
}

}  // namespace export_options_window_test

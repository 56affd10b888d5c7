// The Convert Logs pane and its worker in headless frames: opening a log
// through the Open dialog, the conversion dialog's proposal and the start
// time check, conversions with and without damage, Cancel, merging with its
// proposed name, and the failures the status line reports. The last test
// runs the whole frame so the dispatcher draws the pane and polls its jobs.

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "fenwyr_core/common.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/entry.hpp"
#include "library/tree/library_view.hpp"
#include "logs/pickers.hpp"
#include "logs/worker.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/untranslated.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace haldora::logs {
namespace logs_pane_test {

namespace fs = std::filesystem;
namespace cfg = testkit::zvd_config;
using Op = testkit::gui::FakeDialogs::Op;
using Paths = std::vector<fs::path>;

// A log on CAN 0, CAN 2 and LIN 0 with frames of one message on CAN 0 and
// samples of one logger channel; a
// damaged log has one sector whose used length claims more than a sector.
fs::path write_log(const fs::path& file, bool damaged = false, int frames = 20) {
  auto c = cfg::log_config(10, 7);
  cfg::can_interface(c, 1, 0, 1);
  cfg::can_interface(c, 2, 2, 1);
  cfg::set(cfg::add(c, 32, 3), "PhysicalNumber", zvd::blocks::PropValue::u8(0));
  auto& message = cfg::can_message(c, 10, 1);
  cfg::set(message, "MessageIdentStart", zvd::blocks::PropValue::u32(0x100));
  cfg::set(message, "MessageIdentEnd", zvd::blocks::PropValue::u32(0x100));
  cfg::set(message, "DLC", zvd::blocks::PropValue::u8(8));
  cfg::channel(c, 40);
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < frames; ++i) {
    records.push_back(testkit::can_record(10, static_cast<std::uint32_t>(1000 * i), 0x100, 0,
                                          {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
    records.push_back(testkit::sample_f32(40, static_cast<std::uint32_t>(1000 * i + 500), static_cast<float>(i)));
  }
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.records(records);
  if (damaged) b.sector(testkit::zvd_sector_raw(600, std::vector<std::uint8_t>(510, 0xAB)));
  return b.write(file);
}

struct LogsPaneTest : ::testing::Test {
  testkit::ZoneGuard zone{"UTC0"};
  testkit::TempDir dir;
  testkit::gui::HeadlessContext headless{{1100.0f, 600.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  LogsPane pane;
  std::vector<library::LibraryEntry> library;
  pickers::ConvertWindowDrawn drawn;

  LogsPaneTest() {
    gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    icons::register_icon_loader(*context);
    file_picker::set_dialog_backend(dialogs);
  }
  ~LogsPaneTest() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    // Jobs still running end before the pane goes.
    wait_until([&] { return !is_busy(pane); }, std::chrono::seconds(20), false);
    file_picker::set_dialog_backend(nullptr);
  }

  void body() {
    poll_logs_worker(pane, context);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1100, 560});
    ImGui::Begin("logs", nullptr, ImGuiWindowFlags_NoDecoration);
    pickers::show_convert_window(pane, context, library, true, &drawn);
    ImGui::End();
  }
  void draw(int frames = 1) {
    for (int i = 0; i < frames; ++i) headless.frame([&] { body(); });
  }
  // By value: the drawing it came from is replaced by the frames below.
  void click(ImRect rect) {
    headless.move_mouse(rect.GetCenter());
    draw();
    headless.click(rect.GetCenter(), [&] { body(); });
    headless.move_mouse({1050, 20});
  }
  // Frames until `done` holds.
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20),
                  bool frames = true) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (frames) draw();
      else poll_logs_worker(pane, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool idle() { return wait_until([&] { return !is_busy(pane); }); }

  void load(const fs::path& log) {
    open_log(pane, log, context);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(pane.loaded_log) << pane.message;
    draw(2);
  }
  // Export, then the format's entry of the menu.
  void choose_format(std::size_t index) {
    click(drawn.export_button);
    draw();
    ASSERT_GT(drawn.menu_entries.size(), index);
    click(drawn.menu_entries[index]);
  }
};

TEST_F(LogsPaneTest, OpenShowsTheLogAndItsBuses) {
  draw(2);
  EXPECT_TRUE(drawn.hint_shown);
  EXPECT_FALSE(drawn.export_enabled);
  const fs::path log = write_log(dir.path() / "trip_1234567_20240305_101530.zvd");
  click(drawn.open);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, Op::OpenFile);
  EXPECT_EQ(dialogs->shown()[0].dialog.filters,
            (std::vector<file_picker::FileFilter>{{"Zov data log (*.zvd; *.zve)", {"zvd", "zve"}}}));
  EXPECT_EQ(file_picker::shared_state(*context)->busy_label, "Open");
  draw();
  EXPECT_FALSE(drawn.export_enabled);
  dialogs->answer(Paths{log});
  ASSERT_TRUE(wait_until([&] { return pane.loaded_log.has_value(); }));
  EXPECT_EQ(pane.message, kLogReady);
  EXPECT_FALSE(pane.message_is_warning);
  draw(2);
  EXPECT_FALSE(drawn.hint_shown);
  EXPECT_TRUE(drawn.export_enabled);
  const std::vector<std::string> row = {"trip_1234567_20240305_101530", "2024-03-05 10:15:30",
                                        fenwyr_core::common::format_size(fs::file_size(log)), "1234567",
                                        std::to_string(pane.loaded_log->block_count), "CAN 0, CAN 2, LIN 0",
                                        dir.path().string()};
  EXPECT_EQ(drawn.row, row);
  EXPECT_EQ(pane.loaded_log->block_count, 5u);
  ASSERT_EQ(pane.bus_databases.entries.size(), 3u);
  EXPECT_TRUE(pane.bus_databases.entries[2].is_lin);
}

TEST_F(LogsPaneTest, OpeningSaysSoAndAFailedOpenKeepsTheLog) {
  const fs::path good = write_log(dir.path() / "a_20240101_120000.zvd");
  open_log(pane, good, context);
  EXPECT_EQ(pane.message, kOpeningLog);
  EXPECT_FALSE(pane.message_is_warning);
  // A second open while the first runs only warns.
  open_log(pane, dir.path() / "next.zvd", context);
  EXPECT_EQ(pane.message, "Wait for the current job to finish, then open next.zvd again.");
  EXPECT_TRUE(pane.message_is_warning);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(pane.loaded_log);

  const fs::path bad = dir.write("broken.zvd", "");
  open_log(pane, bad, context);
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.loaded_log->path, good);
  EXPECT_EQ(pane.failed_log, bad);
  EXPECT_TRUE(pane.message_is_warning);
  EXPECT_FALSE(pane.message.empty());
  EXPECT_NE(pane.message, kLogReady);
}

TEST_F(LogsPaneTest, ANewLogKeepsTheDatabasesOfItsBuses) {
  pane.bus_databases = new_bus_database_map(std::vector<std::uint8_t>{0, 1}, {});
  pane.bus_databases.entries[0].databases = {{"/db/engine.dbc", 0, {}}};
  pane.bus_databases.entries[1].databases = {{"/db/body.dbc", 0, {}}};
  load(write_log(dir.path() / "b_20240101_120000.zvd"));
  // The new log has CAN 0, CAN 2 and LIN 0: CAN 0 keeps its database, CAN 1
  // is gone, CAN 2 and LIN 0 start empty.
  ASSERT_EQ(pane.bus_databases.entries.size(), 3u);
  EXPECT_EQ(pane.bus_databases.entries[0].databases, (std::vector<AssignedDatabase>{{"/db/engine.dbc", 0, {}}}));
  EXPECT_TRUE(pane.bus_databases.entries[1].databases.empty());
}

// "Log Export Settings" is the assignment panel itself: a database dragged
// from the library tree onto a bus row is assigned to that bus, and the
// Delete key takes it off again.
TEST_F(LogsPaneTest, ExportSettingsAssignADraggedDatabaseAndRemoveIt) {
  dbc::model::DbcDatabase db;
  dbc::model::DbcMessage message;
  message.Name = "Engine";
  message.CANID = 0x100;
  dbc::model::DbcSignal rpm;
  rpm.Name = "Rpm";
  message.Items.push_back(rpm);
  db.Messages.push_back(message);
  library.push_back({library::LibraryDatabase::dbc(std::move(db)), "/lib/car.dbc", {}});
  load(write_log(dir.path() / "a_20240101_120000.zvd"));
  pane.show_export_settings = true;
  draw(3);
  ASSERT_TRUE(drawn.settings_panel);
  const auto zone_of = [&](BusTreeNode node) -> std::optional<ImRect> {
    for (const BusDropZone& zone : pane.bus_databases.drop_zones) {
      if (zone.node == node) return ImRect({zone.rect[0], zone.rect[1]}, {zone.rect[2], zone.rect[3]});
    }
    return std::nullopt;
  };
  const auto can0 = zone_of({0, {}, {}, {}});
  ASSERT_TRUE(can0) << "the bus table shows no CAN 0 row";
  // The table lies inside the panel; its rows run on under the clip.
  EXPECT_LT(can0->Min.x, drawn.settings_panel->Max.x);
  const ImVec2 on_can0{can0->Min.x + 40.0f, can0->GetCenter().y};

  // The library tree's first row, under its 31-point header strip and its
  // 22-point column header, in the panel's left half.
  const ImVec2 tree_row{drawn.settings_panel->Min.x + 120.0f, drawn.settings_panel->Min.y + 28.0f + 31.0f + 22.0f + 11.0f};
  headless.move_mouse(tree_row);
  draw(2);
  headless.press_mouse();
  draw();
  headless.move_mouse({tree_row.x + 20.0f, tree_row.y});
  draw();
  headless.move_mouse(on_can0);
  draw(3);
  headless.release_mouse();
  draw(2);
  ASSERT_EQ(pane.bus_databases.entries[0].databases.size(), 1u) << "nothing was assigned to CAN 0";
  EXPECT_EQ(pane.bus_databases.entries[0].databases[0].path, "/lib/car.dbc");
  EXPECT_TRUE(pane.bus_databases.entries[1].databases.empty());

  // The database's row, selected, then Delete.
  draw(2);
  const auto row = zone_of({0, 0, {}, {}});
  ASSERT_TRUE(row);
  draw(30);  // late enough after the drop not to make a double click
  click(ImRect(row->Min, {row->Min.x + 80.0f, row->Max.y}));
  ASSERT_EQ(pane.bus_databases.selected_node, (BusTreeNode{0, 0, {}, {}}));
  headless.press_key(ImGuiKey_Delete);
  draw();
  headless.release_key(ImGuiKey_Delete);
  draw();
  EXPECT_TRUE(pane.bus_databases.entries[0].databases.empty());
}

TEST_F(LogsPaneTest, CsvProposesTheLogsNameInItsFolderAndConverts) {
  const fs::path log = write_log(dir.path() / "run_20240101_120000.zvd");
  load(log);
  choose_format(5);
  ASSERT_TRUE(dialogs->wait_shown(1));
  const file_picker::FileDialog shown = dialogs->shown()[0].dialog;
  EXPECT_EQ(dialogs->shown()[0].op, Op::SaveFile);
  EXPECT_EQ(shown.file_name, "run_20240101_120000.csv");
  EXPECT_EQ(shown.starting_folder, dir.path());
  EXPECT_EQ(shown.filters, (std::vector<file_picker::FileFilter>{{"CSV", {"csv"}}}));
  EXPECT_EQ(pane.last_format, 5u);
  // "run.txt" becomes run.csv, which nothing is in the way of.
  dialogs->answer(Paths{dir.path() / "run.txt"});
  ASSERT_TRUE(wait_until([&] { return pane.message != kLogReady && !is_busy(pane); }));
  EXPECT_EQ(pane.message, "Saved " + (dir.path() / "run.csv").string());
  EXPECT_TRUE(fs::exists(dir.path() / "run.csv"));
  EXPECT_FALSE(fs::exists(dir.path() / "run.txt"));
}

// The forced extension would replace a file nobody chose: nothing starts.
TEST_F(LogsPaneTest, AForcedNameNeverReplacesAnUnchosenFile) {
  load(write_log(dir.path() / "run_20240101_120000.zvd"));
  const fs::path existing = dir.write("run.csv", "keep me");
  choose_format(5);
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(Paths{dir.path() / "run.txt"});
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.message, "run.csv already exists; choose it in the dialog to replace it.");
  EXPECT_TRUE(pane.message_is_warning);
  std::ifstream in(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  // Choosing run.csv itself replaces it.
  choose_format(5);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(Paths{existing});
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.message, "Saved " + existing.string());
}

// A TMPDIR naming a missing folder is said, never a crash, and nothing starts.
TEST_F(LogsPaneTest, AnUnusableTemporaryFolderIsNamed) {
  load(write_log(dir.path() / "run_20240101_120000.zvd"));
  const fs::path missing = dir.path() / "no-such-folder";
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", missing.c_str(), 1);
  choose_format(5);
  draw(2);
  if (kept) ::setenv("TMPDIR", kept->c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(pane.message, "The temporary folder " + missing.string() + " can't be used: " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_TRUE(pane.message_is_warning);
  EXPECT_TRUE(pane.dialog.empty());
  EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(LogsPaneTest, AProposedStartTimeMustRead) {
  load(write_log(dir.path() / "undated.zvd"));
  ASSERT_TRUE(pane.start_time.proposed);
  struct Case {
    const char* text;
    bool dialog;
  };
  const Case cases[] = {{"2024-13-01 00:00:00", false}, {"  2024-01-02 03:04:05 ", true}};
  std::size_t shown = 0;
  for (const Case& c : cases) {
    pane.start_time.text = c.text;
    choose_format(1);
    if (c.dialog) {
      ASSERT_TRUE(dialogs->wait_shown(++shown)) << c.text;
      EXPECT_EQ(dialogs->shown().back().dialog.file_name, "undated.asc");
      dialogs->answer(std::nullopt);
      ASSERT_TRUE(idle());
    } else {
      draw(2);
      EXPECT_EQ(pane.message, "Enter the log's start time as YYYY-MM-DD HH:MM:SS") << c.text;
      EXPECT_TRUE(pane.message_is_warning);
      EXPECT_TRUE(pane.dialog.empty());
      EXPECT_EQ(dialogs->shown().size(), shown);
    }
  }
  // The grid shows the proposed time once it reads.
  draw(2);
  EXPECT_EQ(drawn.row[1], "2024-01-02 03:04:05");
}

TEST_F(LogsPaneTest, DamageIsNamedAfterTheSavedPath) {
  load(write_log(dir.path() / "bad_20240101_120000.zvd", true));
  choose_format(1);
  ASSERT_TRUE(dialogs->wait_shown(1));
  const fs::path out = dir.path() / "bad.asc";
  dialogs->answer(Paths{out});
  ASSERT_TRUE(wait_until([&] { return pane.message.starts_with("Saved"); }));
  const std::string saved = "Saved " + out.string() + " (";
  EXPECT_TRUE(pane.message.starts_with(saved)) << pane.message;
  EXPECT_TRUE(pane.message.ends_with(")")) << pane.message;
  EXPECT_GT(pane.message.size(), saved.size() + 1);
}

// The conversion's report comes from its thread in English: the pane keeps
// the saved path and the reading's counters, so the line is written in the
// language shown, also after a switch, and back.
TEST_F(LogsPaneTest, TheSavedLineFollowsTheLanguage) {
  load(write_log(dir.path() / "bad_20240101_120000.zvd", true));
  choose_format(1);
  ASSERT_TRUE(dialogs->wait_shown(1));
  const fs::path out = dir.path() / "bad.asc";
  dialogs->answer(Paths{out});
  ASSERT_TRUE(wait_until([&] { return pane.message.starts_with("Saved"); }));
  const std::string english = pane.message;
  EXPECT_EQ(shown_message(pane), english);
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    const std::string zh = shown_message(pane);
    EXPECT_TRUE(zh.starts_with("已保存 " + out.string() + "（")) << zh;
    EXPECT_TRUE(zh.ends_with("）")) << zh;
    EXPECT_EQ(testkit::gui::untranslated_words(zh), std::vector<std::string>{}) << zh;
  }
  EXPECT_EQ(shown_message(pane), english);
  // A line set since is shown as it was set.
  pane.message = std::string(kConverting);
  EXPECT_EQ(shown_message(pane), kConverting);
}

// A job that waits for Cancel: the button says so at once, the job's own
// message follows as a plain message.
TEST_F(LogsPaneTest, CancelShowsCancellingThenThePlainMessage) {
  load(write_log(dir.path() / "c_20240101_120000.zvd"));
  pane.job.progress = std::make_shared<common::JobProgress>();
  pane.job_cancellable = true;
  pane.message = std::string(kConverting);
  file_picker::spawn_background_job(pane.job.slot, context, "convert", false, pane.job.progress,
                                    [](file_picker::JobArgs<std::shared_ptr<common::JobProgress>, LogsJobResult> a) {
                                      while (!a.inputs->cancel.is_set())
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                      a.sender.send(result::Failed{haldora::i18n::Text::known("Export cancelled")});
                                    });
  draw(2);
  ASSERT_TRUE(drawn.cancel);
  click(*drawn.cancel);
  EXPECT_TRUE(pane.job.progress->cancel.is_set());
  EXPECT_TRUE(pane.message == kCancelling || pane.message == "Export cancelled") << pane.message;
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.message, "Export cancelled");
  EXPECT_FALSE(pane.message_is_warning);
}

TEST_F(LogsPaneTest, AJobThatDiesAndProcessWhileBusy) {
  file_picker::spawn_background_job(pane.job.slot, context, "convert", false, 0,
                                    [](file_picker::JobArgs<int, LogsJobResult>) {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.message, kWorkerStopped);
  EXPECT_TRUE(pane.message_is_warning);

  // "Process" while a dialog is open leaves the dialog alone and warns.
  draw(2);
  click(drawn.open);
  ASSERT_TRUE(dialogs->wait_shown(1));
  pickers::take_export(pane, export_options::ExportOptions{}, library, context);
  EXPECT_EQ(pane.message, "Wait for the current job to finish, then export again.");
  EXPECT_TRUE(pane.message_is_warning);
  EXPECT_TRUE(pane.job.slot.empty());
  EXPECT_FALSE(pane.dialog.empty());
}

TEST(MergedName, ProposalTable) {
  struct Case {
    Paths logs;
    std::string proposal;
  };
  const std::vector<Case> cases = {
      {{"/l/20240102_080000.zvd", "/l/20240101_090000.zvd"}, "20240101_090000_merged.zvd"},
      {{"/l/b.zvd", "/l/a.zvd"}, "b_merged.zvd"},
      {{"/l/undated.zvd", "/l/x_20240101_090000.zvd"}, "x_20240101_090000_merged.zvd"},
      {{"/l/20240101_090000.ZVD", "/l/20240102_090000.ZVD"}, "20240101_090000.ZVD"},
      {{"/l/s_20240101_090000.zvd", "/l/t_20240101_090000.zvd"}, "s_20240101_090000_merged.zvd"},
      {{"/", "/l/"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(merged_name_proposal(c.logs), c.proposal) << c.logs[0];
  const auto named = log_start_from_name("/l/.hidden_20240101_090000");
  ASSERT_TRUE(named && named->second);
  EXPECT_FALSE(log_start_from_name("/l/"));
}

TEST_F(LogsPaneTest, MergeProposesANameAndOpensTheResult) {
  const fs::path first = write_log(dir.path() / "20240102_080000.zvd");
  const fs::path second = write_log(dir.path() / "20240102_075900.zvd");
  draw(2);
  // One log is not enough.
  click(drawn.merge);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, Op::OpenFiles);
  EXPECT_EQ(dialogs->shown()[0].dialog.title, "Choose the logs to merge");
  dialogs->answer(Paths{first});
  ASSERT_TRUE(idle());
  EXPECT_EQ(pane.message, kChooseTwo);
  EXPECT_TRUE(pane.message_is_warning);

  click(drawn.merge);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->answer(Paths{first, second});
  ASSERT_TRUE(dialogs->wait_shown(3));
  const auto save = dialogs->shown()[2];
  EXPECT_EQ(save.op, Op::SaveFile);
  EXPECT_EQ(save.dialog.title, "Save the merged log as");
  EXPECT_EQ(save.dialog.file_name, "20240102_075900_merged.zvd");
  const fs::path merged = dir.path() / "20240102_075900_merged.zvd";
  dialogs->answer(Paths{merged});
  ASSERT_TRUE(wait_until([&] { return pane.loaded_log && pane.loaded_log->path == merged && !is_busy(pane); }));
  EXPECT_EQ(pane.message, kLogReady);
  EXPECT_TRUE(fs::exists(merged));
}

// The whole frame: the dispatcher draws the pane and the registry's poll
// applies the open job, whether the pane is shown or not.
TEST(LogsPaneFrame, TheFramePollsAndDrawsThePane) {
  testkit::TempDir dir;
  dir.write("settings.json", R"({"LicenceAccepted":true})");
  testkit::gui::HeadlessContext headless{{1280.0f, 800.0f}};
  app::App app = app::new_app({dir.path() / "settings.json", dir.path() / "data"});
  app.context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  app.monitor_points = 2560.0f;
  const auto frame = [&] {
    headless.frame([&] {
      app::frame_logic(app, std::nullopt, false);
      app::frame_ui(app);
    });
  };
  frame();
  const fs::path log = write_log(dir.path() / "f_20240101_120000.zvd");
  open_log(app.logs, log, app.context);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!app.logs.loaded_log && std::chrono::steady_clock::now() < deadline) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(app.logs.loaded_log);
  EXPECT_EQ(app.logs.message, kLogReady);
  app.commands.push_back(app::show_pane_command(dock::PaneTag::DataLogs));
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(app.dock.pane_rects.contains(dock::PaneKind{dock::PaneTag::DataLogs, 0}));
}

}  // namespace logs_pane_test
}  // namespace haldora::logs

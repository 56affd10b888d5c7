// The frame's steps for the live databases, run through the program's
// frame: the copies into the live view, a change applied to the project,
// the save request, and dropped database files taken before the library
// queues the rest.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "live/bus_databases.hpp"
#include "project/request.hpp"
#include "project/window.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::live {
namespace live_frame_steps_test {

using Paths = std::vector<std::filesystem::path>;

struct Frame {
  Frame() : app(start(dir)) {
    app.context = context;
    app.monitor_points = 2560.0f;
  }
  static app::App start(const testkit::TempDir& dir) {
    dir.write("settings.json", R"({"LicenceAccepted":true})");
    return app::new_app({dir.path() / "settings.json", dir.path() / "data"});
  }
  void draw() {
    gui.frame([&] {
      app::frame_logic(app, std::nullopt, false);
      app::frame_ui(app);
    });
  }
  // Lets the project be changed: a codec and a loaded configuration.
  void editable() {
    app.project_window.codec = std::make_shared<testkit::ScriptedCodec>();
    app.project_window.configuration_loaded = true;
  }

  testkit::TempDir dir;
  testkit::gui::HeadlessContext gui{{1280.0f, 800.0f}};
  std::shared_ptr<gui::GuiContext> context =
      std::make_shared<gui::GuiContext>(gui.context(), std::make_shared<testkit::gui::FakeRepainter>());
  app::App app;
};

void add_database(haldora_model::project::Project& project, const std::string& name) {
  haldora_model::project::LibraryDbc database;
  database.record.FileNameSerialized = name;
  database.record.FileName = name;
  project.dbc_databases.push_back(std::move(database));
}

TEST(LiveFrameSteps, CopiesAndAppliesAChangeToTheProject) {
  Frame f;
  f.draw();
  // Without the codec the project cannot be changed: the reason is copied in
  // and a change is refused with it.
  ASSERT_TRUE(f.app.live.edit_block);
  EXPECT_EQ(f.app.live.logger_model, 255);
  add_database(f.app.project_window.project, "a.dbc");
  f.app.live.pending_bus_change = PendingBusChange{f.app.project_window.generation, UseProjectDatabase{"a.dbc"}, 0, 1};
  f.draw();
  EXPECT_EQ(f.app.live.database_message,
            (DatabaseMessage{haldora::i18n::Text::verbatim("This build can't edit the project (the configuration codec is missing)."), true}));
  EXPECT_FALSE(f.app.project_window.project_modified);
  f.editable();
  f.app.project_window.generation = 3;
  f.app.live.pending_bus_change = PendingBusChange{3, UseProjectDatabase{"a.dbc"}, 0, 1};
  f.draw();
  EXPECT_FALSE(f.app.live.edit_block);
  EXPECT_EQ(f.app.live.project_generation, 3u);
  EXPECT_EQ(f.app.live.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("CAN 1 now decodes a.dbc."), false}));
  EXPECT_TRUE(f.app.project_window.project_modified);
}

TEST(LiveFrameSteps, TheSaveRequest) {
  Frame f;
  f.draw();
  // A project job runs: the save waits and the window says so.
  using JobMessage = decltype(std::declval<project::JobReceiver&>().try_recv())::value_type;
  auto [job_sender, job_receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
  f.app.project_window.jobs.push_back(project::ProjectJob{project::SnapshotMode::Unconditional, 0,
                                                          std::move(job_receiver), std::nullopt, "Opening",
                                                          std::nullopt, nullptr, false, {}});
  f.app.live.save_requested = true;
  f.draw();
  EXPECT_FALSE(f.app.live.save_requested);
  EXPECT_EQ(f.app.live.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("Wait for the project job to finish, then save."), true}));
  EXPECT_FALSE(f.app.project_window.project_dialog);
  f.app.project_window.jobs.clear();
  // A project without a file: the save asks where.
  f.app.live.save_requested = true;
  f.draw();
  ASSERT_TRUE(f.app.project_window.project_dialog);
  EXPECT_TRUE(std::holds_alternative<project::dialog::SaveAs>(*f.app.project_window.project_dialog));
}

TEST(LiveFrameSteps, DroppedDatabaseFiles) {
  Frame f;
  f.editable();
  f.app.live.database_importer = [](const std::filesystem::path&, std::uint8_t) -> std::expected<DatabaseImport, std::string> {
    return std::unexpected(std::string("unreadable"));
  };
  f.app.live.dbc_window_open = true;
  f.draw();
  f.draw();
  ASSERT_TRUE(f.app.live.dbc_window_rect);
  ASSERT_EQ(f.app.live.bus_drop_areas.size(), 6u);
  // Outside the window and the pane: the library takes it.
  f.app.dropped_paths = {"/in/outside.dbc"};
  f.app.pending_drops.push_back({{"/in/outside.dbc"}, ImVec2(2.0f, 790.0f)});
  f.draw();
  EXPECT_EQ(f.app.dropped.library_imports, Paths{"/in/outside.dbc"});
  EXPECT_FALSE(f.app.live.decoder_job || f.app.live.waiting_file);
  // Several on the CAN 1 row: the first is read for CAN 1, the rest go to the library.
  const BusDropArea row = f.app.live.bus_drop_areas[1];
  const ImVec2 on_row{(row.min.x + row.max.x) / 2, (row.min.y + row.max.y) / 2};
  f.app.dropped_paths = {"/in/a.dbc", "/in/b.dbc"};
  f.app.pending_drops.push_back({{"/in/a.dbc", "/in/b.dbc"}, on_row});
  f.draw();
  // (The library's poll took the earlier drop in this frame.)
  EXPECT_EQ(f.app.dropped.library_imports, Paths{"/in/b.dbc"});
  EXPECT_EQ(f.app.live.database_message,
            (DatabaseMessage{haldora::i18n::Text::verbatim("Only a.dbc is used here; the other 1 went to the Database Library."), false}));
  for (int i = 0; i < 200 && f.app.live.decoder_job; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f.draw();
  }
  EXPECT_EQ(f.app.live.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("a.dbc: unreadable"), true}));
}

}  // namespace live_frame_steps_test
}  // namespace haldora::live

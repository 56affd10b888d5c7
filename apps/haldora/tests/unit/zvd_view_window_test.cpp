// The data-log viewer pane and the file browser: closing tabs, Export's
// guards and target text, the frame's poll that opens dropped logs, and the
// browser's listing, rows, folds and log-file rule.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/app.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/file_picker.hpp"
#include "live/log_tab_job.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd_view/file_browser.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/window.hpp"

namespace haldora::zvd_view {
namespace zvd_view_window_test {

namespace fs = std::filesystem;

struct Headless {
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
};

ZvdViewer viewer_of(std::size_t tabs, std::size_t selected, std::optional<std::size_t> export_target) {
  ZvdViewer viewer;
  for (std::size_t i = 0; i < tabs; ++i) viewer.tabs.emplace_back().path = "/logs/t" + std::to_string(i) + ".zvd";
  viewer.selected = selected;
  viewer.export_target = export_target;
  viewer.export_settings.open = export_target.has_value();
  return viewer;
}

TEST(ZvdViewerWindow, ClosingKeepsSelectionAndExportOnTheirLogs) {
  struct Case {
    const char* what;
    std::size_t tabs, selected, closed;
    std::optional<std::size_t> target;
    std::string selected_log;  // empty: no tab left
    std::optional<std::string> target_log;
  };
  const std::vector<Case> cases = {
      {"left of both", 4, 2, 0, 3, "/logs/t2.zvd", "/logs/t3.zvd"},
      {"the selected, not last", 4, 1, 1, 3, "/logs/t2.zvd", "/logs/t3.zvd"},
      {"the selected and last", 3, 2, 2, 0, "/logs/t1.zvd", "/logs/t0.zvd"},
      {"right of both", 4, 1, 3, 0, "/logs/t1.zvd", "/logs/t0.zvd"},
      {"the export target", 3, 0, 1, 1, "/logs/t0.zvd", std::nullopt},
      {"the only tab", 1, 0, 0, 0, "", std::nullopt},
  };
  for (const Case& c : cases) {
    ZvdViewer viewer = viewer_of(c.tabs, c.selected, c.target);
    close_tab(viewer, c.closed);
    ASSERT_EQ(viewer.tabs.size(), c.tabs - 1) << c.what;
    if (c.selected_log.empty()) {
      EXPECT_EQ(viewer.selected, 0u) << c.what;
    } else {
      EXPECT_EQ(viewer.tabs[viewer.selected].path, c.selected_log) << c.what;
    }
    if (c.target_log) {
      ASSERT_TRUE(viewer.export_target) << c.what;
      EXPECT_EQ(viewer.tabs[*viewer.export_target].path, *c.target_log) << c.what;
      EXPECT_TRUE(viewer.export_settings.open) << c.what;
    } else {
      EXPECT_FALSE(viewer.export_target) << c.what;
      EXPECT_FALSE(viewer.export_settings.open) << c.what;
    }
  }
}

TEST(ZvdViewerWindow, ClosingATabCancelsItsJob) {
  ZvdViewer viewer = viewer_of(2, 0, std::nullopt);
  auto progress = std::make_shared<common::JobProgress>();
  viewer.tabs[1].job.emplace().progress = progress;
  close_tab(viewer, 1);
  EXPECT_TRUE(progress->cancel.is_set());
}

TEST(ZvdViewerWindow, ExportOnlyForAnIdleLoadedTab) {
  ZvdViewer viewer = viewer_of(1, 0, std::nullopt);
  EXPECT_FALSE(export_possible(viewer));  // no log
  viewer.tabs[0].log = std::make_shared<const zvd::reader::ZvdReader>();
  EXPECT_TRUE(export_possible(viewer));
  viewer.tabs[0].job.emplace().progress = std::make_shared<common::JobProgress>();
  EXPECT_FALSE(export_possible(viewer));
  begin_export(viewer);
  EXPECT_FALSE(viewer.export_settings.open);
  EXPECT_FALSE(viewer.export_target);

  // A confirmation for the busy tab is dropped: its job stays the same.
  viewer.export_target = 0;
  TabJob* before = &*viewer.tabs[0].job;
  viewer.tabs[0].status = "busy";
  start_confirmed_export(viewer, {}, {}, {});
  EXPECT_EQ(&*viewer.tabs[0].job, before);
  EXPECT_EQ(viewer.tabs[0].status, "busy");
  // Without a target tab nothing happens either.
  viewer.export_target = 5;
  start_confirmed_export(viewer, {}, {}, {});
  EXPECT_EQ(viewer.tabs[0].status, "busy");
}

// A started export counts among the program's running jobs until its
// message is in, and the close question names it by its status line.
TEST(ZvdViewerWindow, AnExportKeepsTheCloseQuestionNamingItUntilItEnds) {
  Headless gui;
  testkit::TempDir dir;
  const fs::path sample =
      fs::path(HALDORA_TEST_DIR) / ".." / ".." / ".." / ".." / "examples" / "sample_1234567_20240305_101530.zvd";
  haldora::app::App app;
  app.context = gui.context;
  ZvdViewer& viewer = app.zvd_viewer;
  viewer.tabs.emplace_back().path = sample;
  viewer.tabs[0].log = std::make_shared<const zvd::reader::ZvdReader>();
  viewer.export_target = 0;
  export_options::ExportOptions options;
  options.log_path = sample;
  options.output_path = dir / "sample.csv";
  const auto shared = file_picker::shared_state(*gui.context);
  EXPECT_FALSE(haldora::app::running_operation(app));

  start_confirmed_export(viewer, options, {}, gui.context);
  ASSERT_TRUE(viewer.tabs[0].job);
  const std::string status = viewer.tabs[0].status;
  EXPECT_EQ(status, "Exporting " + (dir / "sample.csv").string() + "…");
  EXPECT_EQ(haldora::app::running_operation(app), std::optional<std::string>(status));
  for (int i = 0; i < 3000 && viewer.tabs[0].job; ++i) {
    live::poll_log_tab_job(viewer.tabs[0]);
    if (viewer.tabs[0].job) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(viewer.tabs[0].job) << "the export did not end";
  // Its message in, nothing is left to ask about.
  EXPECT_EQ(shared->pending_jobs.load(), 0u);
  EXPECT_FALSE(haldora::app::running_operation(app)) << *haldora::app::running_operation(app);
  EXPECT_NE(viewer.tabs[0].status, status) << "the export's outcome is shown";
}

// Vertices in `rect` painted in `colour`.
std::size_t vertices_of_colour(const ImDrawData& data, const ImRect& rect, ImU32 colour) {
  std::size_t count = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
      if (v.col == colour && rect.Contains(v.pos)) ++count;
    }
  }
  return count;
}

// While the log is busy the Export button ignores a click but is drawn as
// when idle, its caption never greyed.
TEST(ZvdViewerWindow, ExportWhileBusyIgnoresClicksAndIsNotDimmed) {
  Headless gui;
  ZvdViewer viewer = viewer_of(1, 0, std::nullopt);
  viewer.tabs[0].log = std::make_shared<const zvd::reader::ZvdReader>();
  ViewerLayout layout;
  auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("viewer", nullptr, ImGuiWindowFlags_NoDecoration);
    auto area = gui::DrawArea::current(*gui.context);
    show_viewer(viewer, area, {}, viewer_form(area.rect()), gui.context, &layout);
    ImGui::End();
  };
  const ImDrawData& idle = gui.headless.frame(draw);
  ASSERT_TRUE(layout.export_button);
  const ImRect button = *layout.export_button;
  const std::size_t idle_grey = vertices_of_colour(idle, button, editors::winforms::kDisabledText);

  viewer.tabs[0].job.emplace().progress = std::make_shared<common::JobProgress>();
  const ImDrawData& busy = gui.headless.frame(draw);
  EXPECT_EQ(vertices_of_colour(busy, button, editors::winforms::kDisabledText), idle_grey);
  gui.headless.click(button.GetCenter(), draw);
  gui.headless.frame(draw);
  EXPECT_FALSE(viewer.export_settings.open) << "a busy log's Export does nothing";

  viewer.tabs[0].job.reset();
  gui.headless.frame(draw);
  gui.headless.click(button.GetCenter(), draw);
  gui.headless.frame(draw);
  EXPECT_TRUE(viewer.export_settings.open) << "an idle log's Export opens the export window";
}

TEST(ZvdViewerWindow, ExportClickBindsTheWindowAndKeepsTheDecodingSet) {
  ZvdViewer viewer = viewer_of(2, 1, std::nullopt);
  ZvdLogTab& tab = viewer.tabs[1];
  tab.log = std::make_shared<const zvd::reader::ZvdReader>();
  tab.start_time_field = {"2024-03-05 10:15:30", true};
  auto series = std::make_shared<scope::ChannelSeries>();
  series->name = "Speed";
  series->unit = "km/h";
  series->source_id = 0x40010002;
  tab.scope.channels.push_back({std::nullopt, series, {}, false});

  // Never decoded: no channel rows and no kept set.
  begin_export(viewer);
  EXPECT_TRUE(viewer.export_settings.open);
  EXPECT_EQ(viewer.export_target, 1u);
  EXPECT_TRUE(viewer.export_settings.channels.empty());
  EXPECT_FALSE(viewer.export_decoding_set);
  EXPECT_EQ(viewer.export_settings.start_time, tab.start_time_field);

  tab.decoding_set.emplace();
  begin_export(viewer);
  ASSERT_EQ(viewer.export_settings.channels.size(), 1u);
  EXPECT_EQ(viewer.export_settings.channels[0].key, 0x40010002u);
  EXPECT_FALSE(viewer.export_settings.channels[0].ticked);
  EXPECT_TRUE(viewer.export_decoding_set);
  tab.channels_stale = true;
  EXPECT_TRUE(export_channel_rows(tab).empty());
}

TEST(ZvdViewerWindow, ExportTargetTextHidesCredentials) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://user:secret@db.example:8086/?token=abc#x", "bucket \"b\" on https://db.example:8086"},
      {"http://localhost:8086", "bucket \"b\" on http://localhost:8086"},
      {"http://me@host/api?x=1", "bucket \"b\" on http://host/api"},
  };
  for (const auto& [url, shown] : cases) {
    export_options::ExportOptions options;
    options.influxdb_target.emplace();
    options.influxdb_target->url = url;
    options.influxdb_target->bucket = "b";
    EXPECT_EQ(export_target_text(options), shown) << url;
  }
  export_options::ExportOptions file;
  file.output_path = "/out/trip.csv";
  EXPECT_EQ(export_target_text(file), "/out/trip.csv");
}

fs::path sample_log() { return fs::path(HALDORA_TEST_DIR) / ".." / ".." / ".." / ".." / "examples" / "sample_1234567_20240305_101530.zvd"; }

TEST(ZvdViewerWindow, ADroppedLogOpensWithChannelsAndAFailureIsKept) {
  Headless gui;
  testkit::TempDir dir;
  const fs::path broken = dir.path() / "broken.zvd";
  std::ofstream(broken) << "not a log";
  ZvdViewer viewer;
  std::vector<fs::path> queued = {sample_log(), broken};
  EXPECT_TRUE(poll_viewer(viewer, queued, gui.context));
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(viewer.opening.size(), 2u);
  for (int i = 0; i < 3000 && !viewer.opening.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(poll_viewer(viewer, queued, gui.context));
  }
  ASSERT_TRUE(viewer.opening.empty());
  ASSERT_EQ(viewer.tabs.size(), 1u);
  EXPECT_EQ(viewer.selected, 0u);
  EXPECT_TRUE(viewer.tabs[0].with_channels);
  EXPECT_FALSE(viewer.tabs[0].status_is_error);
  EXPECT_GT(viewer.tabs[0].trace.size(), 0u);
  ASSERT_EQ(viewer.open_errors.size(), 1u);
  EXPECT_EQ(viewer.open_errors[0].path, broken);
  EXPECT_FALSE(viewer.open_errors[0].message.empty());

  // Retry, once the file is mended, drops the failure and opens it as a tab
  // of its own beside the first.
  fs::copy_file(sample_log(), broken, fs::copy_options::overwrite_existing);
  open_log_in_scope(viewer, broken, true, gui.context);
  EXPECT_TRUE(viewer.open_errors.empty());
  ASSERT_EQ(viewer.opening.size(), 1u);
  for (int i = 0; i < 3000 && !viewer.opening.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)poll_viewer(viewer, queued, gui.context);
  }
  ASSERT_EQ(viewer.tabs.size(), 2u);
  EXPECT_EQ(viewer.tabs[1].path, broken);
  EXPECT_EQ(viewer.selected, 1u);
  EXPECT_TRUE(viewer.open_errors.empty());
}

// ---- file browser -------------------------------------------------------------------

void touch(const fs::path& path) { std::ofstream(path).put('x'); }

std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const FolderEntry& e : entries) out.push_back(e.path.filename().string() + (e.is_folder ? "/" : ""));
  return out;
}

TEST(FileBrowser, ListingFiltersSortsAndCaches) {
  testkit::TempDir dir;
  const fs::path root = dir.path();
  for (const char* folder : {"$RECYCLE.BIN", ".git", "Sub", "sub2"}) fs::create_directory(root / folder);
  for (const char* file : {"a.ZVD", "B.zve", "c.txt", "d.zpf", "e.XML", ".zvd", "f.zvd.bak"}) touch(root / file);
  fs::create_directory_symlink(root / "Sub", root / "link-to-sub");
  fs::create_symlink(root / "d.zpf", root / "linked.xml");
  FileBrowser browser;
  const std::vector<std::string> expected = {"Sub/", "sub2/", "a.ZVD", "B.zve", "d.zpf", "e.XML", "linked.xml"};
  EXPECT_EQ(names(list_folder(browser, root)), expected);
  EXPECT_EQ(browser.folder_reads, 1u);
  // From the cache, also by a path with a trailing separator.
  touch(root / "g.zvd");
  EXPECT_EQ(names(list_folder(browser, root / "")), expected);
  EXPECT_EQ(browser.folder_reads, 1u);
  refresh(browser);
  EXPECT_EQ(list_folder(browser, root).size(), expected.size() + 1);

  // What Python's os.scandir sees, without following links, filtered and
  // ordered by the same rule.
  const fs::path script = root / ".list.py";
  std::ofstream(script) << "import os,sys\n"
                           "es=[e for e in os.scandir(sys.argv[1]) if not e.name[:1] in '$.']\n"
                           "def keep(e):\n"
                           " if e.is_dir(follow_symlinks=False): return True\n"
                           " n=e.name; i=n.rfind('.')\n"
                           " return i>0 and n[i+1:].lower() in ('zpf','xml','zvd','zve')\n"
                           "es=[e for e in es if keep(e)]\n"
                           "es.sort(key=lambda e:(not e.is_dir(follow_symlinks=False), e.name.lower().encode()))\n"
                           "for e in es: print(e.name+('/' if e.is_dir(follow_symlinks=False) else ''))\n";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + root.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> python;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    python.push_back(text);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  refresh(browser);
  EXPECT_EQ(names(list_folder(browser, root)), python);
}

TEST(FileBrowser, RowsFoldsAndDepthLimit) {
  testkit::TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 34; ++i) deep /= "d";
  fs::create_directories(deep);
  touch(dir.path() / "x.zvd");
  FileBrowser browser;
  browser.bookmarks = {dir.path(), dir.path() / "missing"};
  std::vector<FolderTreeRow> rows = tree_rows(browser);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].is_folder);
  EXPECT_TRUE(rows[1].is_last);

  // A missing bookmark expands to nothing; its empty listing is cached.
  toggle_folder(browser, dir.path() / "missing");
  EXPECT_EQ(tree_rows(browser).size(), 2u);
  EXPECT_TRUE(browser.listing_cache.contains(dir.path() / "missing"));

  // Expand every level: rows stop at depth 32, the last shown expanded.
  fs::path at = dir.path();
  toggle_folder(browser, at);
  for (int i = 0; i < 34; ++i) {
    at /= "d";
    toggle_folder(browser, at);
  }
  rows = tree_rows(browser);
  std::uint64_t deepest = 0;
  for (const FolderTreeRow& row : rows) deepest = std::max(deepest, row.depth);
  EXPECT_EQ(deepest, kTreeDepthLimit);
  const FolderTreeRow& bottom = *std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.depth == 32; });
  EXPECT_TRUE(bottom.is_expanded);
  // Under the first root (not last) every child carries flag 0 = true.
  EXPECT_EQ(rows[1].continuation, std::vector<bool>{true});
  EXPECT_EQ(rows[1].path.filename(), "d");
  EXPECT_FALSE(rows[1].is_last);
  const auto file = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.path.filename() == "x.zvd"; });
  ASSERT_NE(file, rows.end());
  EXPECT_EQ(file->depth, 1u);
  EXPECT_TRUE(file->is_last);
  EXPECT_EQ(rows[2].continuation, (std::vector<bool>{true, true}));

  // Collapsing reads nothing; expanding again reads the folder afresh.
  const std::uint64_t reads = browser.folder_reads;
  toggle_folder(browser, dir.path());
  (void)tree_rows(browser);
  EXPECT_EQ(browser.folder_reads, reads);
  toggle_folder(browser, dir.path() / "");
  (void)tree_rows(browser);
  EXPECT_EQ(browser.folder_reads, reads + 1);
}

TEST(FileBrowser, LogFilesByTheirExtension) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/a/A.ZVD", true}, {"b.Zve", true},      {"/x/x.ZvE", true},  {"c.zvd.bak", false},
      {"/x/.zvd", false}, {"/x/x.zvd.tmp", false}, {"/x/..", false}, {"/x/", false},
      {"plain", false},
  };
  for (const auto& [path, log] : cases) EXPECT_EQ(is_log_file(path), log) << path;
}

TEST(FileBrowser, BookmarkOperationsSelectAndWaitForTheJob) {
  testkit::TempDir dir;
  FileBrowser browser;
  browser.bookmarks_file = dir.path() / "bookmarks.txt";
  add_folder_bookmark(browser, "/data/Trip");
  add_folder_bookmark(browser, "/data/trip/");
  add_folder_bookmark(browser, "/data/Trip/");
  ASSERT_EQ(browser.bookmarks.size(), 2u);
  EXPECT_EQ(browser.change_counter, 3u);
  ASSERT_TRUE(browser.selection);
  EXPECT_EQ(*browser.selection, library::LibrarySelection::of_path("/data/Trip"));
  std::ifstream in(*browser.bookmarks_file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/data/Trip\n/data/trip/\n");
  remove_folder_bookmark(browser, "/data/trip");
  EXPECT_EQ(browser.bookmarks.size(), 1u);
}

TEST(FileBrowser, TheMenuOfEachRowKind) {
  using C = EntryCommand;
  using K = library::LibraryActionKind;
  const FolderTreeRow root{"/data/trip", {}, 0, true, true, false};
  const FolderTreeRow folder{"/data/trip/monday", {false}, 1, true, false, false};
  const FolderTreeRow log{"/data/trip/run.ZVD", {false}, 1, false, false, true};
  const FolderTreeRow project{"/data/trip/car.zpf", {false}, 1, false, false, true};
  struct Case {
    const FolderTreeRow* row;
    bool run_config;
    bool slot_free;
    std::vector<std::pair<C, bool>> items;  // command, enabled
  };
  const Case cases[] = {
      {&root, true, true, {{C::RemoveBookmark, true}, {C::Refresh, true}, {C::ShowInFolder, true}}},
      {&root, true, false, {{C::RemoveBookmark, false}, {C::Refresh, true}, {C::ShowInFolder, true}}},
      {&folder, true, false, {{C::BookmarkFolder, false}, {C::Refresh, true}, {C::ShowInFolder, true}}},
      {&log, false, true, {{C::OpenInLogViewer, true}, {C::ImportConfig, true}, {C::ShowInFolder, true}}},
      {&project, true, true, {{C::Open, true}, {C::RunConfiguration, true}, {C::ShowInFolder, true}}},
      {&project, false, true, {{C::Open, true}, {C::RunConfiguration, false}, {C::ShowInFolder, true}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<C, bool>> got;
    for (const EntryMenuItem& item : entry_menu(*c.row, c.run_config, c.slot_free)) {
      got.emplace_back(item.command, item.enabled);
      EXPECT_STRNE(i18n::tr(item.label), "");
    }
    EXPECT_EQ(got, c.items) << c.row->path;
  }

  // The actions: a file's Show in Explorer names its folder, a folder's itself.
  FileBrowser browser;
  const std::pair<std::pair<const FolderTreeRow*, C>, library::LibraryAction> actions[] = {
      {{&log, C::ShowInFolder}, {K::ShowInExplorer, "/data/trip"}},
      {{&folder, C::ShowInFolder}, {K::ShowInExplorer, "/data/trip/monday"}},
      {{&log, C::OpenInLogViewer}, {K::OpenInLogViewer, "/data/trip/run.ZVD"}},
      {{&log, C::ImportConfig}, {K::ImportConfigFromLog, "/data/trip/run.ZVD"}},
      {{&project, C::Open}, {K::Open, "/data/trip/car.zpf"}},
      {{&project, C::RunConfiguration}, {K::RunConfiguration, "/data/trip/car.zpf"}},
  };
  for (const auto& [chosen, expected] : actions) {
    const auto action = choose_entry(browser, *chosen.first, chosen.second);
    ASSERT_TRUE(action) << chosen.first->path;
    EXPECT_EQ(action->kind, expected.kind) << chosen.first->path;
    EXPECT_EQ(action->path, expected.path) << chosen.first->path;
  }
  // Bookmark edits act on the browser and ask the frame for nothing.
  EXPECT_FALSE(choose_entry(browser, folder, C::BookmarkFolder));
  EXPECT_EQ(browser.bookmarks, std::vector<fs::path>{"/data/trip/monday"});
  EXPECT_FALSE(choose_entry(browser, FolderTreeRow{"/data/trip/monday", {}, 0, true, false, true}, C::RemoveBookmark));
  EXPECT_TRUE(browser.bookmarks.empty());
}

// The browser drawn headless in a window of its own.
struct BrowserHost {
  Headless gui;
  FileBrowser browser;
  BrowserLayout layout;
  std::optional<library::LibraryAction> action;
  // How far the rows are scrolled up out of the window.
  float scrolled = 0.0f;

  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({600, 400});
    ImGui::Begin("browser", nullptr, ImGuiWindowFlags_NoDecoration);
    auto area = gui::DrawArea::current(*gui.context);
    area.set_cursor({area.rect().Min.x, area.rect().Min.y - scrolled});
    if (auto requested = show_file_browser(browser, area, false, gui.context, &layout)) action = requested;
    ImGui::End();
  }
  void frame() {
    gui.headless.frame([&] { draw(); });
  }
  void click(ImVec2 at) {
    gui.headless.click(at, [&] { draw(); });
    frame();
  }
  // Longer than a double click's time, so clicks before and after do not pair.
  void pause() {
    gui.headless.io().DeltaTime = 1.0f;
    frame();
    gui.headless.io().DeltaTime = 1.0f / 60.0f;
  }
  void double_click(ImVec2 at) {
    click(at);
    click(at);
  }
};

TEST(FileBrowser, ClicksOnTheBoxTheNameAndDoubleClicks) {
  testkit::TempDir dir;
  fs::create_directory(dir.path() / "Sub");
  touch(dir.path() / "trip.zvd");
  touch(dir.path() / "car.zpf");
  BrowserHost host;
  host.browser.bookmarks = {dir.path()};
  host.frame();
  ASSERT_EQ(host.layout.rows.size(), 1u);
  EXPECT_EQ(host.gui.headless.io().MouseDown[0], false);

  // The box expands without selecting.
  host.click(host.layout.boxes[0].GetCenter());
  EXPECT_TRUE(host.browser.expanded.contains(dir.path()));
  EXPECT_FALSE(host.browser.selection);
  host.frame();
  ASSERT_EQ(host.layout.rows.size(), 4u);  // the root, Sub, car.zpf, trip.zvd

  // The name selects and counts the change.
  const ImVec2 sub{host.layout.rows[1].Min.x + 80.0f, host.layout.rows[1].GetCenter().y};
  host.click(sub);
  ASSERT_TRUE(host.browser.selection);
  EXPECT_EQ(*host.browser.selection, library::LibrarySelection::of_path(dir.path() / "Sub"));
  EXPECT_EQ(host.browser.change_counter, 1u);
  EXPECT_FALSE(host.action);

  // Double clicks: a folder folds, a log asks for the viewer, another file
  // for Open.
  host.pause();
  host.double_click(sub);
  EXPECT_TRUE(host.browser.expanded.contains(dir.path() / "Sub"));
  EXPECT_FALSE(host.action);
  host.frame();
  ASSERT_EQ(host.layout.rows.size(), 4u);
  const auto row_point = [&](std::size_t i) {
    return ImVec2{host.layout.rows[i].Min.x + 90.0f, host.layout.rows[i].GetCenter().y};
  };
  host.double_click(row_point(3));
  ASSERT_TRUE(host.action);
  EXPECT_EQ(*host.action, (library::LibraryAction{library::LibraryActionKind::OpenInLogViewer, dir.path() / "trip.zvd"}));
  host.action.reset();
  host.double_click(row_point(2));
  ASSERT_TRUE(host.action);
  EXPECT_EQ(*host.action, (library::LibraryAction{library::LibraryActionKind::Open, dir.path() / "car.zpf"}));
}

TEST(FileBrowser, OnlyTheRowsInViewAreDrawnAndEachTakesItsOwnClick) {
  testkit::TempDir dir;
  for (int i = 0; i < 300; ++i) touch(dir.path() / ("log" + std::to_string(1000 + i) + ".zvd"));
  BrowserHost host;
  host.browser.bookmarks = {dir.path()};
  toggle_folder(host.browser, dir.path());
  host.frame();
  const std::size_t all = host.layout.rows.size();
  ASSERT_EQ(all, 301u);
  const int whole = host.gui.headless.io().MetricsRenderVertices;
  const float pitch = host.layout.rows[1].Min.y - host.layout.rows[0].Min.y;
  // Scrolled to rows 100 to about 120, and to the very end: every row keeps
  // its place, a click anywhere in view selects the row under it, and the
  // frame draws about as much as before, not the 300 rows.
  for (const float rows_up : {100.0f, 100.5f, 290.0f}) {
    host.scrolled = rows_up * pitch;
    host.frame();
    ASSERT_EQ(host.layout.rows.size(), all);
    for (std::size_t i = 1; i < all; ++i) EXPECT_FLOAT_EQ(host.layout.rows[i].Min.y - host.layout.rows[i - 1].Min.y, pitch);
    EXPECT_LT(host.gui.headless.io().MetricsRenderVertices, whole * 2) << rows_up;
    for (const float at : {1.0f, 200.0f, 395.0f}) {
      const auto row = static_cast<std::size_t>(std::floor((at - host.layout.rows[0].Min.y) / pitch));
      if (row >= all) continue;
      if (at >= host.layout.rows[row].Max.y || at < host.layout.rows[row].Min.y) continue;  // between two rows
      host.pause();
      host.click({host.layout.rows[row].Min.x + 120.0f, at});
      ASSERT_TRUE(host.browser.selection) << rows_up << " " << at;
      EXPECT_EQ(host.browser.selection->path, tree_rows(host.browser)[row].path)
          << rows_up << " " << at;
    }
  }
}

struct RowFacts {
  fs::path path;
  std::uint64_t depth;
  bool is_folder, is_expanded, is_last;
  std::vector<bool> continuation;
  friend bool operator==(const RowFacts&, const RowFacts&) = default;
};
std::vector<RowFacts> facts(const std::vector<FolderTreeRow>& rows) {
  std::vector<RowFacts> out;
  for (const FolderTreeRow& r : rows) out.push_back({r.path, r.depth, r.is_folder, r.is_expanded, r.is_last, r.continuation});
  return out;
}

// Files the reader's listings until none is outstanding.
void wait_for_reads(FileBrowser& browser) {
  (void)current_rows(browser);
  for (int i = 0; i < 2000 && !browser.reading.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    poll_folder_reads(browser);
    (void)current_rows(browser);
  }
  ASSERT_TRUE(browser.reading.empty());
}

TEST(FileBrowser, AReaderListsOffTheGuiThreadWhatADirectReadLists) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "Sub" / "Deeper");
  for (const char* file : {"a.zvd", "b.txt", "Sub/c.zpf", "Sub/Deeper/d.zve"}) touch(dir.path() / file);
  FileBrowser direct;
  FileBrowser read;
  auto repainter = std::make_shared<testkit::gui::FakeRepainter>();
  read.reader = make_folder_reader(repainter);
  for (FileBrowser* browser : {&direct, &read}) {
    browser->bookmarks = {dir.path()};
    toggle_folder(*browser, dir.path());
    toggle_folder(*browser, dir.path() / "Sub");
  }
  // Nothing is read on this thread: the rows wait for the listings.
  EXPECT_EQ(current_rows(read).size(), 1u);
  EXPECT_EQ(read.folder_reads, 0u);
  wait_for_reads(read);
  EXPECT_EQ(facts(current_rows(read)), facts(tree_rows(direct)));
  EXPECT_EQ(facts(current_rows(read)).size(), 5u);  // the root, Sub, Deeper, c.zpf, a.zvd
  EXPECT_EQ(read.folder_reads, 2u);
  EXPECT_GE(repainter->immediate(), 1);

  // Refresh and a second expand show the last listing until the fresh one
  // is back, which then shows what changed on disk.
  touch(dir.path() / "e.zvd");
  fs::remove(dir.path() / "Sub" / "c.zpf");
  refresh(read);
  EXPECT_EQ(facts(current_rows(read)).size(), 5u);
  wait_for_reads(read);
  refresh(direct);
  EXPECT_EQ(facts(current_rows(read)), facts(tree_rows(direct)));
  EXPECT_EQ(read.folder_reads, 4u);
  touch(dir.path() / "f.zvd");
  toggle_folder(read, dir.path());
  EXPECT_EQ(current_rows(read).size(), 1u);
  toggle_folder(read, dir.path());
  EXPECT_EQ(current_rows(read).size(), 5u);
  wait_for_reads(read);
  EXPECT_EQ(current_rows(read).size(), 6u);
  // A folder expanded for the first time shows its children once read.
  toggle_folder(read, dir.path() / "Sub" / "Deeper");
  EXPECT_EQ(current_rows(read).size(), 6u);
  wait_for_reads(read);
  EXPECT_EQ(current_rows(read).size(), 7u);
}

TEST(FolderReader, ReadsInOrderOnItsOwnThread) {
  auto repainter = std::make_shared<testkit::gui::FakeRepainter>();
  std::mutex lock;
  std::vector<std::thread::id> threads;
  FolderReader reader(
      [&](const fs::path& folder, const std::function<bool()>&) {
        std::lock_guard hold(lock);
        threads.push_back(std::this_thread::get_id());
        return std::vector<FolderEntry>{{folder / "x.zvd", false}};
      },
      repainter);
  for (const char* folder : {"/a", "/b", "/c"}) reader.ask(folder);
  std::vector<FolderReader::Listing> got;
  for (int i = 0; i < 2000 && got.size() < 3; ++i) {
    for (auto& listing : reader.take()) got.push_back(std::move(listing));
    if (got.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const fs::path folder = std::vector<fs::path>{"/a", "/b", "/c"}[i];
    EXPECT_EQ(got[i].folder, folder);
    EXPECT_EQ(got[i].entries, (std::vector<FolderEntry>{{folder / "x.zvd", false}}));
  }
  std::lock_guard hold(lock);
  for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(repainter->immediate(), 3);
}

TEST(FolderReader, ClosingStopsTheReadUnderWayAndWaitsForIt) {
  std::atomic<int> reads{0};
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
  auto reader = std::make_unique<FolderReader>(
      [&](const fs::path&, const std::function<bool()>& stopping) {
        ++reads;
        started = true;
        while (!stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return std::vector<FolderEntry>{};
      },
      nullptr);
  for (const char* folder : {"/a", "/b", "/c"}) reader->ask(folder);
  for (int i = 0; i < 2000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started);
  reader.reset();
  // The read under way ended before the reader did; the queued ones never ran.
  EXPECT_TRUE(returned);
  EXPECT_EQ(reads, 1);
}

std::optional<std::string> wait_bookmark_job(FileBrowser& browser) {
  for (int i = 0; i < 1000 && !browser.bookmark_job.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll_bookmark_job(browser);
  }
  if (!browser.bookmark_job.empty()) return "still running";
  return std::nullopt;
}

TEST(FileBrowser, TheBookmarkJobAddsSelectsAndEmptiesItsSlot) {
  Headless gui;
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  file_picker::set_dialog_backend(dialogs);
  testkit::TempDir dir;
  FileBrowser browser;
  browser.bookmarks = {"/a"};
  browser.bookmarks_file = dir.path() / "bookmarks.txt";

  start_bookmark_job(browser, gui.context);
  ASSERT_FALSE(browser.bookmark_job.empty());
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, testkit::gui::FakeDialogs::Op::PickFolder);
  // While the job is pending the bookmark list does not change.
  add_folder_bookmark(browser, "/ignored");
  EXPECT_EQ(browser.bookmarks.size(), 1u);
  dialogs->answer(std::vector<fs::path>{"/b"});
  EXPECT_EQ(wait_bookmark_job(browser), std::nullopt);
  EXPECT_EQ(browser.bookmarks, (std::vector<fs::path>{"/a", "/b"}));
  ASSERT_TRUE(browser.selection);
  EXPECT_EQ(*browser.selection, library::LibrarySelection::of_path("/b"));

  // A selection made while the dialog was open stays.
  start_bookmark_job(browser, gui.context);
  ASSERT_TRUE(dialogs->wait_shown(2));
  select_path(browser, "/a");
  dialogs->answer(std::vector<fs::path>{"/c"});
  EXPECT_EQ(wait_bookmark_job(browser), std::nullopt);
  EXPECT_EQ(browser.bookmarks.size(), 3u);
  EXPECT_EQ(*browser.selection, library::LibrarySelection::of_path("/a"));

  // Cancelled: nothing changes, the slot empties.
  start_bookmark_job(browser, gui.context);
  ASSERT_TRUE(dialogs->wait_shown(3));
  dialogs->answer(std::nullopt);
  EXPECT_EQ(wait_bookmark_job(browser), std::nullopt);
  EXPECT_EQ(browser.bookmarks.size(), 3u);
  file_picker::set_dialog_backend(nullptr);
}

TEST(FileBrowser, TheHostQueuesLogsForTheViewer) {
  std::vector<fs::path> queue;
  std::optional<std::string> failure;
  carry_out_action({library::LibraryActionKind::OpenInLogViewer, "/logs/a.zvd"}, queue, failure);
  carry_out_action({library::LibraryActionKind::Open, "/logs/p.zpf"}, queue, failure);
  EXPECT_EQ(queue, std::vector<fs::path>{"/logs/a.zvd"});
  EXPECT_FALSE(failure);
}

}  // namespace zvd_view_window_test
}  // namespace haldora::zvd_view

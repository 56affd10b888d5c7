// The XCP editor's frame and popup, headless: the OK sequence's refusals in
// their order, the worker on a real thread whose result is dropped by Escape,
// the reset by the source key, and the popup's opening press and placement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "editors/xcp/editor.hpp"
#include "haldora_services/xcp/preparation.hpp"
#include "testkit/gui/form_harness.hpp"

namespace xcp_editor_test {

using namespace haldora::editors::xcp;
using haldora::gui::DrawArea;
using haldora_model::project::Project;

constexpr std::uint64_t kId = 0x5843501;

// A form that reports OK while `press_ok` is set, and a job the test holds.
struct XcpEditorFrame : ::testing::Test {
  testkit::gui::FormHarness harness{{1200.0f, 800.0f}};
  Project project = haldora_model::project::new_project();
  XcpEditorArgs args;
  bool press_ok = false;
  std::atomic<int> jobs{0};
  std::mutex latch_mutex;
  std::condition_variable latch_cv;
  bool latch_open = true;
  std::atomic<bool> job_done{false};
  std::atomic<int> jobs_ended{0};
  std::expected<XcpPreparation, std::string> job_result = std::unexpected(std::string("job failed"));
  bool throw_in_job = false;
  XcpEditorSeams saved_seams;
  std::vector<std::string> copied_entries;

  void SetUp() override {
    args.project = &project;
    args.bus = 0;
    XcpEditorSeams& seams = editor_seams();
    saved_seams = seams;
    seams.form_body = [this](DrawArea&, const haldora::editors::designer::FormView&, bool,
                             const std::vector<XcpSourceOption>&, XcpEditorState&, const Project&, std::uint8_t,
                             bool& ok) { ok = std::exchange(press_ok, false); };
    seams.job = [this](Project copy, std::string, XcpOnCanSetup, XcpSchema,
                       std::uint8_t) -> std::expected<XcpPreparation, std::string> {
      copied_entries.clear();
      for (const auto& entry : copy.entries) copied_entries.push_back(entry.name);
      ++jobs;
      std::unique_lock lock(latch_mutex);
      latch_cv.wait(lock, [this] { return latch_open; });
      struct Done {
        std::atomic<bool>& flag;
        std::atomic<int>& ended;
        ~Done() {
          flag = true;
          ++ended;
        }
      } done{job_done, jobs_ended};
      if (throw_in_job) throw std::runtime_error("thrown by the job");
      return job_result;
    };
    seams.start_thread = {};
  }
  // The jobs run on detached threads over this fixture's members: each must
  // be through them before the fixture goes.
  void TearDown() override {
    open_latch();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (jobs_ended.load() < jobs.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(jobs_ended.load(), jobs.load()) << "a job still runs";
    editor_seams() = saved_seams;
  }
  void open_latch() {
    {
      std::lock_guard lock(latch_mutex);
      latch_open = true;
    }
    latch_cv.notify_all();
  }
  bool frame() {
    bool changed = false;
    harness.frame([&](DrawArea& area) { changed = show_xcp_editor(area, args, kId); });
    return changed;
  }
  XcpEditorState& state() { return *editor_state(harness.context(), kId); }
  // A valid form and a saved-module source whose entry is in the project.
  void load_valid_source() {
    frame();
    XcpEditorState& s = state();
    XcpConnection c;
    fenwyr_files::xml_net::ModuleDaqList list;
    list.ident = 0x300;
    c.settings.daq_list.push_back(list);
    XcpItem item;
    item.polling.signal.name = "a";
    item.polling.signal.bit_count = 8;
    item.polling.service = fenwyr_files::xml_net::ModuleService::XCP;
    item.use = true;
    c.items.push_back(item);
    s.form.connection = c;
    s.form.cro_text = "100";
    s.form.dto_text = "101";
    s.form.station_text = "0";
    s.form.rate = 2;
    project.entries.push_back({.name = "module_can0_1.xml", .content = {1, 2, 3}});
    s.source = XcpSourceSaved{"module_can0_1.xml", {1, 2, 3}};
    s.module_file_name = "module_can0_1.xml";
  }
  void press_ok_frame() {
    press_ok = true;
    frame();
  }
  void wait_job() {
    for (int i = 0; i < 500 && !job_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(job_done);
  }
};

TEST_F(XcpEditorFrame, OkRefusalsInOrder) {
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kSourceChanged));  // nothing loaded yet

  load_valid_source();
  state().form.rate.reset();
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kNoRate));  // the build runs before the schema check

  state().form.rate = 2;
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kNoSchema));
  EXPECT_EQ(jobs, 0);
  EXPECT_FALSE(state().preparation);

  project.entries.back().content = {9};  // the saved module changed since it was loaded
  args.schema = XcpSchema{};
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kSourceChanged));
  project.entries.clear();  // or vanished
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kSourceChanged));
}

TEST_F(XcpEditorFrame, EditedOrDeletedA2lRefuses) {
  frame();
  project.a2l_files.push_back({});
  project.a2l_files[0].record.FileName = "engine.a2l";
  state().source = XcpSourceA2l{0, haldora_services::xcp::stored_bytes(project.a2l_files[0])};
  state().form = {};
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kNoConnection));  // the source still matches: the build speaks

  project.a2l_files[0].record.FileName = "edited.a2l";
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kSourceChanged));
  project.a2l_files.clear();
  press_ok_frame();
  EXPECT_EQ(state().message, std::string(kSourceChanged));
}

TEST_F(XcpEditorFrame, EscapeWhileTheJobRunsDropsItsResult) {
  load_valid_source();
  args.schema = XcpSchema{};
  latch_open = false;
  press_ok_frame();
  ASSERT_TRUE(state().preparation);
  EXPECT_FALSE(state().message);
  std::weak_ptr<PreparationCell> cell = state().preparation;

  harness.headless().press_key(ImGuiKey_Escape);
  frame();
  harness.headless().release_key(ImGuiKey_Escape);
  EXPECT_FALSE(state().preparation);

  job_result = std::unexpected(std::string("must never show"));
  open_latch();
  wait_job();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(frame());
  EXPECT_FALSE(state().message);
  EXPECT_EQ(state().form.cro_text, "100");  // the edits stay
  for (int i = 0; i < 200 && !cell.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(cell.expired());  // the finished job let go of the cell
}

TEST_F(XcpEditorFrame, JobFailuresBecomeTheMessage) {
  for (const bool thrown : {false, true}) {
    load_valid_source();
    args.schema = XcpSchema{};
    throw_in_job = thrown;
    job_done = false;
    // Held until the frame that starts it has been looked at: that frame
    // also polls the job, and an ended one would already be gone.
    latch_open = false;
    press_ok_frame();
    ASSERT_TRUE(state().preparation);
    EXPECT_GE(harness.repainter().delayed(), 1);
    open_latch();
    wait_job();
    for (int i = 0; i < 500 && state().preparation; ++i) {
      EXPECT_FALSE(frame());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(state().preparation);
    EXPECT_EQ(state().message, thrown ? "Stopped unexpectedly: thrown by the job" : "job failed");
  }
}

TEST_F(XcpEditorFrame, RefusedThreadStartIsTheMessage) {
  load_valid_source();
  args.schema = XcpSchema{};
  editor_seams().start_thread = [](std::function<void()>) { return false; };
  press_ok_frame();
  EXPECT_FALSE(state().preparation);
  EXPECT_EQ(state().message, "The XCP preparation could not be started.");
}

// Run as a project job, the OK hands the work over without copying the
// project: the worker copies the project as it is when it runs (an entry
// added after the OK is in its copy), and its outcome comes back through
// the editor as before.
TEST_F(XcpEditorFrame, ProjectJobCopiesTheProjectOnItsWorker) {
  load_valid_source();
  args.schema = XcpSchema{};
  std::function<std::optional<std::string>()> handed;
  args.start_project_job = [&](std::function<std::optional<std::string>()> work) {
    handed = std::move(work);
    return true;
  };
  press_ok_frame();
  ASSERT_TRUE(handed);
  ASSERT_TRUE(state().preparation);
  EXPECT_EQ(jobs.load(), 0) << "nothing runs at the OK";
  project.entries.push_back({.name = "added before the worker ran", .content = {}});
  std::optional<std::string> failure;
  std::thread worker([&] { failure = handed(); });
  worker.join();
  EXPECT_EQ(copied_entries, (std::vector<std::string>{"module_can0_1.xml", "added before the worker ran"}));
  EXPECT_EQ(failure, "job failed");
  EXPECT_FALSE(frame());
  EXPECT_FALSE(state().preparation);
  EXPECT_EQ(state().message, "job failed");
}

TEST_F(XcpEditorFrame, RefusedProjectJobIsTheMessage) {
  load_valid_source();
  args.schema = XcpSchema{};
  args.start_project_job = [](std::function<std::optional<std::string>()>) { return false; };
  press_ok_frame();
  EXPECT_FALSE(state().preparation);
  EXPECT_EQ(state().message, "The XCP preparation could not be started.");
  EXPECT_EQ(jobs.load(), 0);
}

TEST_F(XcpEditorFrame, SourceKeyResets) {
  struct Case {
    const char* what;
    std::function<void(XcpEditorFrame&)> change;
  };
  const Case cases[] = {
      {"path", [](XcpEditorFrame& f) { f.project.source_file = "/tmp/other.zpf"; }},
      {"name", [](XcpEditorFrame& f) { f.project.name = "Renamed"; }},
      {"revision", [](XcpEditorFrame& f) { f.args.revision = 7; }},
      {"bus", [](XcpEditorFrame& f) { f.args.bus = 1; }},
  };
  for (const Case& c : cases) {
    load_valid_source();
    state().popup.anchor = 42;
    frame();
    EXPECT_EQ(state().form.cro_text, "100") << c.what << ": same key keeps the edits";
    c.change(*this);
    frame();
    EXPECT_EQ(state().form.cro_text, "") << c.what;
    EXPECT_TRUE(std::holds_alternative<XcpSourceNone>(state().source)) << c.what;
    EXPECT_EQ(state().popup.anchor, 42u) << c.what << ": the popup part stays";
  }
  // The same path written otherwise is the same key.
  project.source_file = "/tmp/p/a.zpf";
  frame();
  load_valid_source();
  project.source_file = "/tmp/p//a.zpf";
  frame();
  EXPECT_EQ(state().form.cro_text, "100");
}

TEST(XcpPopup, PlacementKeepsTheMargin) {
  struct Case {
    float requested, screen, form, expected;
  };
  const Case cases[] = {{300, 1200, 800, 300}, {0, 1200, 800, 10}, {900, 1200, 800, 390}, {300, 700, 800, 10}};
  for (const Case& c : cases) EXPECT_EQ(place_popup_edge(c.requested, 0, c.screen, c.form), c.expected);
}

TEST_F(XcpEditorFrame, PopupOpeningPressDoesNotDismiss) {
  editor_seams().form_body = {};
  XcpPanelResult out;
  auto draw = [&](DrawArea& area) {
    args.dismissed = false;
    show_xcp_panel(out, area, 100, 50, true, 77, args);
  };
  // The press that opened it is still down in its first frame.
  harness.headless().move_mouse({5, 5});
  harness.headless().press_mouse();
  harness.frame(draw);
  EXPECT_FALSE(args.dismissed);
  EXPECT_EQ(out.rect.Min.x, 100.0f);
  harness.headless().release_mouse();
  harness.frame(draw);
  // A press inside reports itself; one outside dismisses.
  harness.headless().move_mouse({300, 300});
  harness.headless().press_mouse();
  harness.frame(draw);
  EXPECT_FALSE(args.dismissed);
  EXPECT_TRUE(out.pressed_inside);
  harness.headless().release_mouse();
  harness.frame(draw);
  harness.headless().move_mouse({1150, 750});
  harness.headless().press_mouse();
  harness.frame(draw);
  EXPECT_TRUE(args.dismissed);
  EXPECT_FALSE(out.pressed_inside);
}

TEST(XcpPopupNarrow, LeftEdgeOnANarrowScreen) {
  testkit::gui::FormHarness harness{{700.0f, 400.0f}};
  Project project = haldora_model::project::new_project();
  XcpEditorArgs args;
  args.project = &project;
  XcpPanelResult out;
  harness.frame([&](DrawArea& area) { show_xcp_panel(out, area, 300, 200, true, 5, args); });
  EXPECT_EQ(out.rect.Min.x, 10.0f);
  EXPECT_EQ(out.rect.Min.y, 10.0f);
}

}  // namespace xcp_editor_test

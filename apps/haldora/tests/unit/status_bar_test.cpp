// The main window's status bar, the progress bar and the database panes'
// message area.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons/greyed.hpp"
#include "haldora/project/main_window.hpp"
#include "project/jobs.hpp"
#include "project/status_bar.hpp"
#include "project/tools.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"

namespace status_bar_test {

namespace mw = haldora::project::main_window;
// The fill colour of the progress bar. Tests find the fill by looking for vertices of exactly this
// colour, so a changed shade has to be changed here too.
constexpr ImU32 kGreen = IM_COL32(6, 176, 37, 255);

// Each test draws the bar through body() and then reads either drawn, the bar's own account of the
// frame, or the vertices and text that ImGui produced.
struct StatusBar : ::testing::Test {
  testkit::gui::FormHarness harness{{900, 200}};
  haldora::app::App app;
  mw::StatusBarDrawn drawn;
  ImVec2 origin{20, 20};

  StatusBar() {
    haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
    // Asking for the texture makes ImGui build the font atlas, which must be done before text can
    // be measured and drawn. The pixels and the size themselves are not used.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    harness.headless().io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  // The seams are captured by value because the default argument is a temporary that is gone by
  // the time the returned function runs.
  std::function<void(haldora::gui::DrawArea&)> body(const mw::StatusBarSeams& seams = {}) {
    return [this, seams](haldora::gui::DrawArea&) {
      // The bar starts at a known point, so a click can be given as an offset from origin.
      ImGui::SetCursorScreenPos(origin);
      drawn = mw::status_bar(app, harness.context(), seams);
    };
  }

  // Puts a job straight into the window's list without starting a thread. Its sender ends with
  // this function, so no message will arrive and the job stays listed until a test clears it.
  void add_job(std::string label, std::optional<std::pair<std::uint64_t, std::uint64_t>> progress) {
    using JobMessage = decltype(std::declval<haldora::project::JobReceiver&>().try_recv())::value_type;
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
    // Left null when no progress is given; such a job shows its label but adds no entry to
    // drawn.fractions.
    std::shared_ptr<haldora::device::SendProgress> cell;
    if (progress) {
      cell = std::make_shared<haldora::device::SendProgress>();
      cell->sent = progress->first;
      cell->total = progress->second;
    }
    app.project_window.jobs.push_back(haldora::project::ProjectJob{haldora::project::SnapshotMode::Unconditional, 0,
                                                                   std::move(receiver), std::nullopt, std::move(label),
                                                                   std::nullopt, cell, false, {}});
  }
};

TEST_F(StatusBar, OnlyTheStripWhenNothingElseIsThere) {
  int strips = 0;
  std::vector<std::uint8_t> switched;
  mw::StatusBarSeams seams;
  seams.connection_strip = [&](haldora::app::App&, haldora::gui::GuiContext&) {
    ++strips;
    ImGui::TextUnformatted("strip");
    // The strip is drawn once per frame, so the count doubles as the frame number: a choice of 1
    // is returned in the second frame and "no choice" in the first.
    return static_cast<std::uint8_t>(strips == 2 ? 1 : mw::kNoInterfaceChoice);
  };
  seams.switch_interface = [&](haldora::app::App&, std::uint8_t choice) { switched.push_back(choice); };
  harness.frame(body(seams));
  EXPECT_FALSE(drawn.hover);
  EXPECT_TRUE(drawn.fractions.empty());
  EXPECT_FALSE(drawn.status_shown);
  harness.frame(body(seams));  // the menu chose USB
  // A single entry shows that the first frame's "no choice" was not passed on to switch_interface.
  EXPECT_EQ(switched, std::vector<std::uint8_t>{1});
}

TEST_F(StatusBar, JobsShowTheirProgressFiveOfZeroIsFull) {
  // A total of zero is divided as if it were 1, giving 5 and not infinity. The value is not
  // limited here; the bar clamps it when it draws.
  EXPECT_FLOAT_EQ(mw::job_fraction(5, 0), 5.0f);
  EXPECT_FLOAT_EQ(mw::job_fraction(1, 4), 0.25f);
  add_job("Sending configuration", std::pair<std::uint64_t, std::uint64_t>{5, 0});
  add_job("Opening", std::nullopt);
  // The draw data belongs to ImGui and is good until the next frame, so everything read from it
  // must be read before another frame is drawn.
  const ImDrawData& data = harness.frame(body());
  // Two jobs but one fraction: the "Opening" job has no progress cell.
  ASSERT_EQ(drawn.fractions.size(), 1u);
  const auto green = testkit::gui::vertices_of(data, kGreen);
  ASSERT_GT(green.count, 0);
  // Inset 1 in a 120-wide bar: 118 wide, clamped to the whole bar.
  EXPECT_FLOAT_EQ(green.max.x - green.min.x, 118.0f);
}

TEST_F(StatusBar, ProgressBarClampsAndInsets) {
  // The bar is 100 wide with an inset of 1 on each side, leaving 98 to fill. So 0.5 gives 49, 2.0
  // is held to 98, and -1.0 is held to nothing.
  const float fractions[] = {-1.0f, 0.0f, 0.5f, 2.0f};
  const float widths[] = {0.0f, 0.0f, 49.0f, 98.0f};
  for (int i = 0; i < 4; ++i) {
    mw::ProgressBarResponse response;
    const ImDrawData& data = harness.frame([&](haldora::gui::DrawArea&) {
      ImGui::SetCursorScreenPos({10, 10});
      response = mw::progress_bar(100, fractions[i], "Half");
    });
    EXPECT_FLOAT_EQ(response.max.y - response.min.y, 16.0f);
    const auto green = testkit::gui::vertices_of(data, kGreen);
    // An empty fill draws no green vertices at all, so there are no edges to measure in that case.
    if (widths[i] == 0.0f) {
      EXPECT_EQ(green.count, 0) << fractions[i];
    } else {
      // The bar starts at x = 10 and the inset moves the fill to 11.
      EXPECT_FLOAT_EQ(green.min.x, 11.0f);
      EXPECT_FLOAT_EQ(green.max.x - green.min.x, widths[i]) << fractions[i];
    }
  }
}

TEST_F(StatusBar, HoverHelpGoesAfterTwoFrames) {
  auto& memory = harness.context().memory();
  // The number in the record is the frame in which the hover was noted. Noted in frame 10, the
  // help shows in frames 10 and 11 and is gone in 12, which bridges one frame without a new
  // record.
  memory.insert(haldora::common::kHoverRecordId, haldora::common::HoverRecord{10, "Open a project"});
  EXPECT_EQ(mw::hover_help(harness.context(), 10), "Open a project");
  EXPECT_EQ(mw::hover_help(harness.context(), 11), "Open a project");
  EXPECT_FALSE(mw::hover_help(harness.context(), 12));
  // The scheme's card comes first while fresh.
  haldora::project::scheme::record_hover_card(harness.context(), "GNSS", "Drag into Channels", 11);
  // The plain record from frame 10 would still be fresh in frame 11, so this shows that the card
  // wins and not merely that the record ran out.
  EXPECT_EQ(mw::hover_help(harness.context(), 11), "GNSS: Drag into Channels");
  EXPECT_EQ(mw::hover_help(harness.context(), 12), "GNSS: Drag into Channels");
  // The card keeps the same lifetime as the record: noted in 11, last shown in 12.
  EXPECT_FALSE(mw::hover_help(harness.context(), 13));
}

// A description that already names its tool is not put after the name a
// second time; one that merely begins with the same word is.
TEST_F(StatusBar, HoverHelpNamesTheToolOnce) {
  struct Case {
    const char* title;
    const char* text;
    const char* shown;
  };
  // The first text repeats the title followed by a colon and stands as it is; the second shares
  // just the word, so the title is still put before it; with no text the title stands alone,
  // without a colon.
  for (const Case& c : {Case{"IMU Mapping", "IMU Mapping: drag into Channels to set which way the IMU axes point",
                             "IMU Mapping: drag into Channels to set which way the IMU axes point"},
                        Case{"GNSS", "GNSS Channels", "GNSS: GNSS Channels"},
                        Case{"Periodic", "", "Periodic"}}) {
    // Each round records at the same frame number and replaces the card before it, so the rounds
    // do not affect each other.
    haldora::project::scheme::record_hover_card(harness.context(), c.title, c.text, 20);
    EXPECT_EQ(mw::hover_help(harness.context(), 20), c.shown) << c.title;
  }
}

TEST_F(StatusBar, AClickDismissesTheStatusAndANewOneShows) {
  app.project_window.project_status = haldora::i18n::Text::verbatim("Project saved.");
  harness.frame(body());
  EXPECT_TRUE(drawn.status_shown);
  // No job, hover text or strip is set, so the status is the bar's first item and a point just
  // inside origin falls on it.
  harness.click({origin.x + 10, origin.y + 5}, body());
  EXPECT_FALSE(app.project_window.project_status);
  harness.frame(body());
  EXPECT_FALSE(drawn.status_shown);
  app.project_window.project_status = haldora::i18n::Text::verbatim("Could not save.");
  // The flag is separate from the text, and it is what turns the status red in the check below.
  app.project_window.project_status_is_error = true;
  const ImDrawData& data = harness.frame(body());
  EXPECT_TRUE(drawn.status_shown);
  EXPECT_GT(testkit::gui::vertices_of(data, IM_COL32(192, 0, 0, 255)).count, 0);
}

// The outcome of an earlier operation goes when a new job starts, so the bar
// never says "Sending configuration" beside "Configuration saved."; a
// message set while the job was being started (not drawn yet) stays.
TEST_F(StatusBar, AShownOutcomeGivesWayToTheNextJob) {
  namespace jobs = haldora::project::jobs;
  // The job's body returns at once without sending anything; what matters is what start_job does
  // to the status when it is called.
  const auto start = [this](std::string label) {
    jobs::JobStart job;
    job.label = std::move(label);
    jobs::start_job(app, std::move(job), [](haldora::project::JobSender&) {});
  };
  for (const bool is_error : {false, true}) {
    // Jobs from the round before would still be listed, so the list is emptied before the next
    // outcome is set.
    app.project_window.jobs.clear();
    if (is_error)
      haldora::project::set_status_error(app, haldora::i18n::Text::verbatim("Could not save."));
    else
      haldora::project::set_status_info(app, haldora::i18n::Text::verbatim("Configuration saved."));
    // This frame is what makes the outcome count as shown. Without it the message would be kept,
    // as in the last part of the test.
    harness.frame(body());
    ASSERT_TRUE(drawn.status_shown);
    start("Sending configuration");
    // The status is already gone before the next frame, so it is start_job that clears it and not
    // the drawing.
    EXPECT_FALSE(app.project_window.project_status) << is_error;
    harness.frame(body());
    EXPECT_FALSE(drawn.status_shown) << is_error;
  }
  app.project_window.jobs.clear();
  haldora::project::set_status_info(
      app, haldora::i18n::Text::tr("The load from the logger was dropped: a configuration is being sent to the logger."));
  // No frame has been drawn since the message was set, so this start has to leave it alone: the
  // user has not had a chance to read it.
  start("Sending configuration");
  ASSERT_TRUE(app.project_window.project_status);
  // Drawing it once changes its standing, so the next start clears the very message that the last
  // one kept.
  harness.frame(body());
  EXPECT_TRUE(drawn.status_shown);
  // Shown now: the job after it replaces it.
  start("Sending configuration");
  EXPECT_FALSE(app.project_window.project_status);
}

// A running job's label is written out as the bar is drawn: an open started
// while English is shown reads in Chinese after a switch, its path as given.
TEST_F(StatusBar, JobLabelsFollowTheLanguageShown) {
  // Copies the text out of the draw data, so the English list stays valid after the Chinese frame
  // is drawn.
  const auto texts = [&] {
    const ImDrawData& data = harness.frame(body());
    std::vector<std::string> out;
    for (const auto& run : testkit::gui::drawn_runs(data)) out.push_back(run.text);
    return out;
  };
  // Looks for a piece of a run, since a label may be drawn together with other text.
  const auto shows = [](const std::vector<std::string>& runs, std::string_view piece) {
    return std::any_of(runs.begin(), runs.end(), [&](const std::string& run) { return run.find(piece) != run.npos; });
  };
  haldora::project::start_import(app, "/p/fleet/Truck.zpf");
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  const std::vector<std::string> english = texts();
  EXPECT_TRUE(shows(english, "Opening /p/fleet/Truck.zpf")) << testing::PrintToString(english);
  // The guard lasts to the end of the test, so both the second drawing and running_operation below
  // are in Chinese. The job itself is not started again.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::vector<std::string> shown = texts();
  EXPECT_TRUE(shows(shown, "正在打开 /p/fleet/Truck.zpf")) << testing::PrintToString(shown);
  // Finding the Chinese label is not enough: this rules out the English one being drawn beside it.
  EXPECT_FALSE(shows(shown, "Opening")) << testing::PrintToString(shown);
  EXPECT_EQ(haldora::app::running_operation(app), std::optional<std::string>("正在打开 /p/fleet/Truck.zpf"));
}

TEST_F(StatusBar, CrossRemovesOnlyItsMessage) {
  // Two fixed lines and one message that can be dismissed; the click on the cross may clear just
  // the latter.
  haldora::library::PaneMessages messages{{"first line", "second line"}, "Imported 3 databases"};
  const auto draw = [&](haldora::gui::DrawArea&) {
    ImGui::SetCursorScreenPos({10, 10});
    haldora::library::message_lines(messages);
  };
  // Drawn once so that the cross exists before it is clicked. The click is at y = 10 + 26 + 5 =
  // 41: the top, two lines with their gaps, and about half of the third line.
  harness.frame(draw);
  // Two 11-point lines, 2 apart, then the cross at the left.
  harness.click({14, 10 + 2 * (11 + 2) + 5}, draw);
  EXPECT_FALSE(messages.dismissable);
  EXPECT_EQ(messages.lines.size(), 2u);
  // Same x as the cross but at y = 15, inside the first line.
  harness.click({14, 10 + 5}, draw);  // a line takes no click
  EXPECT_EQ(messages.lines.size(), 2u);
}

// Every item of the bar is kept apart from the one before it by a thin
// rule inside the gap between their texts: a hover text and the status
// after it never read as one sentence.
TEST_F(StatusBar, ARuleStandsBetweenEveryTwoItems) {
  // Rules are recognised by this exact colour, as the fill is by kGreen.
  constexpr ImU32 kRule = IM_COL32(160, 160, 160, 255);
  struct Case {
    const char* name;
    bool strip;
    const char* hover;   // none: nothing hovered
    const char* job;     // none: no job
    const char* status;  // none: no status
    // The texts expected, from left to right. They are compared whole, so each must be drawn as a
    // run of its own.
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"hover then status", false, "Delete hint", nullptr, "Opened /p1.zpf", {"Delete hint", "Opened /p1.zpf"}},
      {"strip, hover, status", true, "Delete hint", nullptr, "Opened /p1.zpf", {"strip", "Delete hint", "Opened /p1.zpf"}},
      {"job then status", false, nullptr, "Opening", "Could not save.", {"Opening", "Could not save."}},
      {"status alone", false, nullptr, nullptr, "Opened /p1.zpf", {"Opened /p1.zpf"}},
  };
  for (const Case& c : cases) {
    // All cases share one app and one context, so jobs, status and both kinds of hover memory are
    // reset for each of them.
    app.project_window.jobs.clear();
    app.project_window.project_status.reset();
    if (c.job) add_job(c.job, std::nullopt);
    if (c.status) app.project_window.project_status = haldora::i18n::Text::verbatim(c.status);
    mw::StatusBarSeams seams;
    if (c.strip) seams.connection_strip = [](haldora::app::App&, haldora::gui::GuiContext&) {
      ImGui::TextUnformatted("strip");
      return mw::kNoInterfaceChoice;
    };
    auto& memory = harness.context().memory();
    // A hover card would be shown in place of the hover record, so it must be out of the way
    // first.
    memory.remove<haldora::project::scheme::HoverCardSlot>(haldora::project::scheme::hover_card_key());
    // The frame drawn below raises ImGui's frame count by one, so the record is dated for that
    // coming frame and is fresh when the bar reads it.
    if (c.hover)
      memory.insert(haldora::common::kHoverRecordId, haldora::common::HoverRecord{ImGui::GetFrameCount() + 1, c.hover});
    else
      memory.remove<haldora::common::HoverRecord>(haldora::common::kHoverRecordId);
    const ImDrawData& data = harness.frame(body(seams));
    std::vector<testkit::gui::DrawnRun> runs;
    // Runs are gathered in the expected order and not in the order drawn, so runs[i] belongs to
    // c.order[i]. A missing or doubled text makes the sizes differ.
    for (const std::string& text : c.order) {
      for (const auto& run : testkit::gui::drawn_runs(data))
        if (run.text == text) runs.push_back(run);
    }
    ASSERT_EQ(runs.size(), c.order.size()) << c.name << "\n" << testkit::gui::describe(testkit::gui::drawn_runs(data));
    std::vector<float> rules;
    // Collects each x once, since the corners of one rule share their x values. Three items need
    // two rules and so four edges; a single item needs none.
    for (int i = 0; i < data.CmdListsCount; ++i)
      for (const auto& vertex : data.CmdLists[i]->VtxBuffer)
        if (vertex.col == kRule && std::find(rules.begin(), rules.end(), vertex.pos.x) == rules.end())
          rules.push_back(vertex.pos.x);
    // Each rule is one point wide: two distinct edges.
    EXPECT_EQ(rules.size(), 2 * (c.order.size() - 1)) << c.name;
    // Starts at the second item, so a bar with one item has no pair to check.
    for (std::size_t i = 1; i < runs.size(); ++i) {
      const float left = runs[i - 1].max.x, right = runs[i].min.x;
      // The edge must be more than one point clear of both texts. This also checks the order: if
      // the right text began before the left one ended, no x could meet both conditions.
      const bool between = std::any_of(rules.begin(), rules.end(), [&](float x) { return x > left + 1.0f && x < right - 1.0f; });
      EXPECT_TRUE(between) << c.name << ": no rule between \"" << c.order[i - 1] << "\" and \"" << c.order[i] << "\"";
    }
  }
}

}  // namespace status_bar_test

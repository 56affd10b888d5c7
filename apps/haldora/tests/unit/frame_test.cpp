/*
 * Drives the app's logic and drawing through headless frames and checks how close requests, the
 * language setting and notices change its state. Both steps run on one App, so a test sets a
 * field, draws, then reads the state or the vertex count. A close request is the input of a single
 * frame; what it causes stays in the App for later frames. A dialog counts as visible when a frame
 * gains well over the vertices of a quiet one.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "app/app.hpp"
#include "app/message_box.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace frame_test {

using haldora::app::App;
using haldora::i18n::UiLanguage;

struct Frame {
  // Has to stay declared above context: members are built in declaration order, and context's
  // initialiser reads gui.context().
  testkit::gui::HeadlessContext gui{{1000.0f, 700.0f}};
  std::shared_ptr<haldora::gui::GuiContext> context =
      std::make_shared<haldora::gui::GuiContext>(gui.context(), std::make_shared<testkit::gui::FakeRepainter>());
  App app;
  Frame() { app.context = context; }
  int draw(bool close_requested = false) {
    return testkit::gui::vertex_count(gui.frame([&] {
      haldora::app::frame_logic(app, std::nullopt, close_requested);
      haldora::app::frame_ui(app);
    }));
  }
};

TEST(CloseRequest, ClosesAtOnceWhenNothingRuns) {
  Frame f;
  f.draw();
  f.draw(true);
  EXPECT_TRUE(f.app.exit_now);
  EXPECT_FALSE(f.app.close_prompt);
}

// Whatever still runs holds the window open and is named in the question.
TEST(CloseRequest, RunningWorkIsNamedInThePrompt) {
  struct Case {
    std::string what;
    // The returned std::any keeps alive whatever must exist for the work to count as running; work
    // recorded in the app or in a counter returns an empty one.
    std::function<std::any(Frame&)> start;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"current job", [](Frame& f) -> std::any { f.app.current_job = haldora::app::CurrentJob{"Downloading logs"}; return {}; },
       "Downloading logs"},
      {"busy slot",
       [](Frame& f) -> std::any {
         return std::make_shared<haldora::file_picker::BusyGuard>(*haldora::file_picker::begin_job(f.context, "Import"));
       },
       "Import"},
      {"counted job",
       [](Frame& f) -> std::any {
         // Raises only the count and gives no name, hence the generic wording expected.
         haldora::file_picker::shared_state(*f.context)->pending_jobs.fetch_add(1);
         return {};
       },
       "A file operation"},
  };
  for (const auto& c : cases) {
    Frame f;
    // Stays in scope for the whole pass; dropping it earlier would destroy the busy guard before
    // the close request.
    const std::any held = c.start(f);
    f.draw();
    // Measured with the work already running, so later growth comes from the question and not from
    // the work's own display.
    const int before = f.draw();
    f.draw(true);
    EXPECT_FALSE(f.app.exit_now) << c.what;
    ASSERT_TRUE(f.app.close_prompt) << c.what;
    EXPECT_EQ(*f.app.close_prompt, c.named) << c.what;
    EXPECT_GT(f.draw(), before + 100) << c.what << ": the question is drawn";
    EXPECT_FALSE(f.app.exit_now) << c.what;
  }
}

TEST(CloseRequest, PromptTextNamesTheJobInTheUiLanguage) {
  EXPECT_EQ(haldora::app::close_question_text("Downloading logs"),
            "Downloading logs is still running.\nClosing now can leave the logger or a file half done.");
  const haldora::i18n::LanguageGuard chinese(UiLanguage::Chinese);
  const std::string text = haldora::app::close_question_text("X");
  EXPECT_TRUE(text.starts_with("X\xe4\xbb\x8d")) << text;  // "X" then the translated sentence
  EXPECT_EQ(text.find("still running"), std::string::npos) << text;
}

// Escape answers "Wait": the window stays, the job keeps running; once the
// job has ended a new close goes through.
TEST(CloseRequest, WaitKeepsTheWindowAndALaterCloseSucceeds) {
  Frame f;
  f.app.current_job = haldora::app::CurrentJob{"Reflashing"};
  f.draw();
  f.draw(true);
  f.draw();
  // Press and release each get a frame of their own, so the interface sees the key go down and
  // come up.
  f.gui.press_key(ImGuiKey_Escape);
  f.draw();
  f.gui.release_key(ImGuiKey_Escape);
  f.draw();
  EXPECT_FALSE(f.app.close_prompt);
  EXPECT_FALSE(f.app.exit_now);
  f.app.current_job.reset();
  f.draw(true);
  EXPECT_TRUE(f.app.exit_now);
  EXPECT_FALSE(f.app.abandon_jobs);
}

// The user asked to close; when the job ends while the question is open,
// the question stays until it is answered: the window does not close by
// itself, and Close anyway then closes it.
TEST(CloseRequest, JobEndingWhileAskedKeepsTheQuestion) {
  Frame f;
  f.app.current_job = haldora::app::CurrentJob{"Export"};
  f.draw(true);
  ASSERT_TRUE(f.app.close_prompt);
  f.app.current_job.reset();
  for (int i = 0; i < 5; ++i) f.draw();
  EXPECT_FALSE(f.app.exit_now);
  ASSERT_TRUE(f.app.close_prompt);
  EXPECT_EQ(*f.app.close_prompt, "Export");
}

TEST(FrameLanguage, BothFrameFunctionsSpeakTheSettingsLanguageAndRestoreTheThreads) {
  Frame f;
  f.app.settings.language = UiLanguage::Chinese;
  // Differs from the setting on purpose: a language left behind by either function would show in
  // the checks.
  haldora::i18n::set_language(UiLanguage::English);
  f.gui.frame([&] {
    haldora::app::frame_logic(f.app, std::nullopt);
    EXPECT_EQ(haldora::i18n::current_language(), UiLanguage::English);
    haldora::app::frame_ui(f.app);
  });
  EXPECT_EQ(haldora::i18n::current_language(), UiLanguage::English);
  EXPECT_EQ(f.app.settings.language, UiLanguage::Chinese);
  // What the frame shows while Chinese is set comes out translated.
  Frame g;
  g.app.settings.language = UiLanguage::Chinese;
  // A job without a name makes the prompt fall back to the generic wording, which has to be
  // translated too.
  g.app.current_job = haldora::app::CurrentJob{};
  g.draw(true);
  ASSERT_TRUE(g.app.close_prompt);
  EXPECT_EQ(*g.app.close_prompt, "文件操作");
}

TEST(FrameNotices, ShownOneAfterTheOtherAndDismissedByEscape) {
  Frame f;
  f.draw();
  const int quiet = f.draw();
  f.app.notices.push_back({"Settings", "first"});
  f.app.notices.push_back({"Settings", "second"});
  f.draw();
  EXPECT_GT(f.draw(), quiet + 100);
  // One key press takes away the front notice alone; the second one moves up and waits for its own
  // answer.
  f.gui.press_key(ImGuiKey_Escape);
  f.draw();
  f.gui.release_key(ImGuiKey_Escape);
  f.draw();
  ASSERT_EQ(f.app.notices.size(), 1u);
  EXPECT_EQ(f.app.notices.front().text, "second");
}

}  // namespace frame_test

// Fonts as the window loop builds them: a text size the program has not
// drawn before is rasterised on a worker thread; until it is ready the
// frames draw the default font scaled to that size, and the finished atlas
// is taken in between two frames, after which the text is drawn with its
// own font at its own size, from the atlas the toolkit would have built.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journey.hpp"
#include "testkit/gui/atlas_check.hpp"
#include "testkit/gui/fake_repaint.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::app::MenuActionKind;
using journeys::Journey;

fs::path sample_log() { return fs::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd"; }

std::shared_ptr<testkit::gui::FakeRepainter> repainter_of(Journey& j) {
  return std::dynamic_pointer_cast<testkit::gui::FakeRepainter>(j.app().context->repainter());
}

// The drawn run that is `text`, if the last frame drew one.
std::optional<testkit::gui::DrawnRun> run_of(const Journey& j, std::string_view text) {
  for (const testkit::gui::DrawnRun& run : j.drawn()) {
    if (run.text == text) return run;
  }
  return std::nullopt;
}

// The default font of the atlas, the one that stands in for sizes not built.
const ImFont* default_font() { return ImGui::GetIO().Fonts->Fonts[0]; }

// The pixel size a run is drawn at.
float drawn_size(const testkit::gui::DrawnRun& run) { return run.font->FontSize * run.scale; }

// The log viewer's document tabs (shown from two logs on) name the logs in
// a size of their own, which no other part of the window uses: opening two
// logs asks for a new size.
TEST(FontJourney, ANewSizeIsBuiltOnTheWorkerWhileTheScaledDefaultStandsIn) {
  journeys::JourneyOptions options;
  options.fonts_in_background = true;
  Journey j(options);
  // The start-up sizes come on the worker too; the window is usable
  // meanwhile.
  ASSERT_TRUE(j.until_shown("File"));
  // Two logs picked together: the viewer shows a tab for each.
  const fs::path log = j.home().path() / "trip_1234567_20240305_101530.zvd";
  const fs::path other = j.home().path() / "drive_1234567_20240305_101530.zvd";
  fs::copy_file(sample_log(), log);
  fs::copy_file(sample_log(), other);
  j.command(MenuActionKind::ViewLoggedData);
  const auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, std::vector<fs::path>{log, other});
  // The tab names the log without its extension.
  const std::string title = log.stem().string();
  // The requests for a frame are counted from before each frame, as the
  // window loop keeps one that arrives while a frame is drawn.
  const auto repainter = repainter_of(j);
  ASSERT_NE(repainter, nullptr);
  int seen = repainter->immediate();
  for (int frame = 0; frame < journeys::kFrameCap && !run_of(j, title); ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    seen = repainter->immediate();
    j.frames(1);
  }
  ASSERT_TRUE(run_of(j, title).has_value()) << j.shown();

  // The first frame that shows the tab cannot have the size yet: it asked
  // for it. The default font draws it, scaled to the size asked for.
  const auto first = run_of(j, title);
  ASSERT_TRUE(first.has_value());
  ASSERT_NE(first->font, nullptr);
  EXPECT_EQ(first->font, default_font()) << "the tab's size was in the atlas before it was asked for";
  EXPECT_GT(std::abs(first->scale - 1.0f), 0.01f);
  const float asked = drawn_size(*first);
  EXPECT_GT(asked, 8.0f);

  // No frame is drawn until the worker says its build is done (it asks the
  // window for a frame); every frame before the new atlas is taken in still
  // draws the stand-in, at the same size.
  std::optional<testkit::gui::DrawnRun> last = first;
  bool asked_for_a_frame = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int frame = 0; frame < 200 && last && last->font == default_font(); ++frame) {
    while (repainter->immediate() == seen && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    asked_for_a_frame = asked_for_a_frame || repainter->immediate() != seen;
    seen = repainter->immediate();
    j.frames(1);
    last = run_of(j, title);
    ASSERT_TRUE(last.has_value()) << j.shown();
    if (last->font == default_font()) {
      EXPECT_NEAR(drawn_size(*last), asked, 0.01f) << frame;
    }
  }
  EXPECT_TRUE(asked_for_a_frame);
  ASSERT_TRUE(last.has_value());
  // Taken in between two frames: the tab is drawn with a font of its own
  // rasterised at its size, one texel a pixel, and stays so.
  EXPECT_NE(last->font, default_font()) << j.shown();
  EXPECT_NEAR(last->scale, 1.0f, 0.001f);
  EXPECT_NEAR(last->font->FontSize, asked, 0.01f);
  EXPECT_EQ(last->text, first->text);
  j.frames(3);
  const auto settled = run_of(j, title);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->font, last->font);
  EXPECT_NEAR(settled->scale, 1.0f, 0.001f);

  // The atlas the window now draws from, put together from the worker's
  // glyphs, is the one the toolkit's own builder makes of the same fonts:
  // the tab's text looks as it did when the toolkit built it.
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_EQ(last->font->ContainerAtlas, &atlas);
  const std::unique_ptr<ImFontAtlas> expected = testkit::gui::toolkit_build_of(atlas);
  EXPECT_EQ(testkit::gui::atlas_difference(atlas, *expected), "");
}

}  // namespace

// The program at rest: with nothing moving, no part of a frame asks for the
// next one soon, so the window loop sleeps until input arrives.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dock/drag.hpp"
#include "dock/state.hpp"
#include "journey.hpp"
#include "testkit/gui/fake_repaint.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::app::MenuActionKind;
using journeys::Journey;

// A frame asked for sooner than this is a frame drawn without a cause: the
// slow pollers (USB devices every 2 s, cloud listings every second) stay
// below a percent of a core.
constexpr long long kCauseless = 1000;

fs::path sample_log() { return fs::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd"; }

std::shared_ptr<testkit::gui::FakeRepainter> repainter_of(Journey& j) {
  return std::dynamic_pointer_cast<testkit::gui::FakeRepainter>(j.app().context->repainter());
}

// Frames drawn with a pause between them, so that start-up jobs finish.
void settle(Journey& j) {
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    j.frames(1);
  }
}

// Of `count` frames without input, those after which the frame asked for
// another one sooner than kCauseless, with what the soonest ask was.
struct Asks {
  int frames = 0;
  long long soonest = -1;
};
Asks causeless_frames(Journey& j, int count) {
  auto repainter = repainter_of(j);
  Asks asks;
  for (int i = 0; i < count; ++i) {
    const int immediate = repainter->immediate();
    (void)repainter->take_shortest_delay_ms();
    j.frames(1);
    const long long shortest = repainter->take_shortest_delay_ms();
    const bool asked = repainter->immediate() != immediate || (shortest >= 0 && shortest < kCauseless);
    if (!asked) continue;
    ++asks.frames;
    const long long soonest = repainter->immediate() != immediate ? 0 : shortest;
    asks.soonest = asks.soonest < 0 ? soonest : std::min(asks.soonest, soonest);
  }
  return asks;
}

void open_in_viewer(Journey& j, const fs::path& log) {
  j.command(MenuActionKind::ViewLoggedData);
  const auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, log);
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1; }, "the log open"));
}

TEST(IdleJourney, NothingMovingAsksForNoFrame) {
  enum class Setup { FreshStart, ViewerOpen, FloatingPane };
  for (const Setup setup : {Setup::FreshStart, Setup::ViewerOpen, Setup::FloatingPane}) {
    SCOPED_TRACE(static_cast<int>(setup));
    Journey j;
    ASSERT_TRUE(repainter_of(j));
    if (setup == Setup::ViewerOpen) {
      const fs::path log = j.home().path() / "trip_1234567_20240305_101530.zvd";
      fs::copy_file(sample_log(), log);
      open_in_viewer(j, log);
      if (HasFatalFailure()) return;
    }
    if (setup == Setup::FloatingPane) {
      const auto pane = haldora::dock::pane_from_id("Live");
      ASSERT_TRUE(pane);
      haldora::dock::make_floating(j.app().dock, *pane);
    }
    settle(j);
    const Asks asks = causeless_frames(j, 120);
    EXPECT_EQ(asks.frames, 0) << "soonest ask " << asks.soonest << " ms\n" << j.shown();
  }
}

}  // namespace

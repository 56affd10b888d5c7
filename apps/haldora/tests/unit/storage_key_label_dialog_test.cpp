// The key label dialog and the snapshot window, headless.

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

#include "editors/storage/look/key_label_dialog.hpp"
#include "editors/storage/look/snapshot_window.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "testkit/gui/form_harness.hpp"

namespace storage_key_label_dialog_test {

namespace rk = haldora::editors::storage::look::rsa_keys;
namespace km = haldora::key_manager;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

// Tests find the error message by this colour alone, since vertices_of counts the vertices drawn
// in exactly this red.
constexpr ImU32 kRed = IM_COL32(255, 0, 0, 255);
// Click points in harness coordinates, so OK is hit at (133, 138). They hold because content()
// draws the form at the area's top-left. A button moved in the form has to be moved here as well.
const ImVec2 kOk{96.0f + 37.0f, 127.0f + 11.0f};
const ImVec2 kCancel{177.0f + 37.0f, 127.0f + 11.0f};

// Owns everything the dialog shows or changes. A new dialog object is made for each frame, so
// whatever must last from one frame to the next lives in these members. The two key names are what
// the duplicate checks run into.
struct KeyLabel : ::testing::Test {
  bool open = true;
  std::string label;
  std::vector<km::RsaKeyEntry> keys{{"Key1", "id1", true}, {"Fleet", "id2", false}};
  bool busy = false;
  std::vector<km::KeyAction> started;
  FormHarness ui;

  // The callback only records the action it is given, so a test can see what would be started
  // without any key being generated.
  rk::KeyLabelDialog dialog() {
    return {open, label, keys, busy, [this](km::KeyAction a) { started.push_back(std::move(a)); }};
  }
  // The content at the harness area's top-left; closing clears `open`.
  std::function<void(DrawArea&)> content() {
    // Once `open` is false this draws nothing, so later frames and clicks have no effect until a
    // test sets it again.
    return [this](DrawArea& area) {
      if (!open) return;
      auto d = dialog();
      if (rk::key_label_content(d, area)) open = false;
    };
  }
  // Whether the red error text is drawn in a settled frame.
  bool error_shown() {
    // The first frame lets a label set from outside settle, and only the second one is measured.
    ui.frame(content());
    return testkit::gui::vertices_of(ui.frame(content()), kRed).count > 0;
  }
};

TEST_F(KeyLabel, TheCheckDecidesTheMessageAndWhetherOkWorks) {
  struct Row {
    const char* typed;
    bool busy;
    bool error;      // the red message is shown
    const char* generated;  // what OK starts; null: OK does nothing
  };
  // An empty label and a busy key manager both block OK without a message. "fleet" clashes with
  // the stored "Fleet", so names are compared without regard to case. " Key7 " starts "Key7", with
  // the outer spaces trimmed.
  const Row rows[] = {
      {"", false, false, nullptr},
      {"   ", false, true, nullptr},
      {"fleet", false, true, nullptr},
      {"a:b", false, true, nullptr},
      {" Key7 ", true, false, nullptr},
      {" Key7 ", false, false, "Key7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    // The rows share one fixture, so each has to undo what the last one left: a successful OK
    // closes the dialog and adds to `started`.
    open = true;
    label = row.typed;
    busy = row.busy;
    started.clear();
    // The message is checked before the click, because an accepted OK closes the dialog and
    // nothing would be left to measure.
    EXPECT_EQ(error_shown(), row.error);
    ui.click(kOk, content());
    if (row.generated) {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0], km::KeyAction(km::GenerateKey{row.generated}));
      EXPECT_FALSE(open);
    } else {
      EXPECT_TRUE(started.empty());
      EXPECT_TRUE(open);
    }
  }
}

TEST_F(KeyLabel, TheMessageIsTheChecksOwnAtTheStoredPlace) {
  // The message replaces the stored placeholder ("This caption is taken",
  // 18 glyphs); its colour is the stored red and it sits where the form
  // puts it. Each glyph drawn is one quad of four vertices.
  struct Row {
    const char* typed;
    int glyphs;
  };
  // Spaces draw no quad, so the counts leave them out. "KEY1" clashes with the stored "Key1", and
  // its 21 glyphs make 84 vertices.
  const Row rows[] = {{"KEY1", 21}, {"a/b", 30}, {"  ", 20}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    // A dialog opened afresh: its box, focused as it opens, holds the text.
    label = row.typed;
    FormHarness fresh;
    fresh.frame(content());
    const auto red = testkit::gui::vertices_of(fresh.frame(content()), kRed);
    EXPECT_EQ(red.count, 4 * row.glyphs);
    // Only the left and top bounds are checked. The text may start a little inside them, but not
    // before.
    EXPECT_GE(red.min.x, 13.0f);
    EXPECT_GE(red.min.y, 89.0f);
  }
}

TEST_F(KeyLabel, TypedTextReachesTheLabelAndCancelStartsNothing) {
  ui.click({13.0f + 20.0f, 66.0f + 10.0f}, content());
  ui.headless().type("Van 3");
  // The typed text reaches `label` only through drawn frames, so two of them pass before it is
  // read.
  ui.frame(content());
  ui.frame(content());
  EXPECT_EQ(label, "Van 3");
  ui.click(kCancel, content());
  EXPECT_FALSE(open);
  EXPECT_TRUE(started.empty());
}

TEST_F(KeyLabel, TheCloseCrossOfTheWindowClosesWithoutStarting) {
  label = "Key9";
  // Draws the whole window with its title bar, where content() draws only the inside. The close
  // cross exists only here.
  auto window = [this](DrawArea& area) { rk::show_key_label_dialog(dialog(), area.context()); };
  // The window has a stored position only after it has been drawn once, so this frame comes before
  // the one that reads it.
  ui.frame(window);
  std::optional<ImVec2> at;
  ui.frame([&](DrawArea& area) {
    at = haldora::common::stored_dialog_position(area.context(), rk::key_label_window_id());
    window(area);
  });
  ASSERT_TRUE(at);
  const auto style = rk::key_label_window();
  const ImVec2 size = haldora::common::form_window_size(style);
  // The title bar is taken to start one unit below the window's top edge, and the glyph's top is
  // worked out inside that band.
  const float glyph_top = haldora::common::close_glyph_top(at->y + 1.0f, at->y + 1.0f + style.title_bar_height);
  ui.click({at->x + size.x - 19.5f, glyph_top + 4.0f}, window);
  EXPECT_FALSE(open);
  EXPECT_TRUE(started.empty());
  // Closed: nothing more is drawn, and the next opening is centred anew.
  ui.frame([&](DrawArea& area) {
    // Read before window() runs in this frame, so it shows that closing itself dropped the
    // position.
    EXPECT_FALSE(haldora::common::stored_dialog_position(area.context(), rk::key_label_window_id()));
    window(area);
  });
}

// ---- snapshot window --------------------------------------------------------

TEST(SnapshotWindow, CaptionClientAreaAndABorderOnlyWhenItHasWidth) {
  namespace snap = haldora::editors::storage::look::snapshots;
  // An unusual colour, so that the vertices counted below belong to the border and to nothing else
  // in the window.
  constexpr ImU32 kBorder = IM_COL32(0x12, 0x34, 0x56, 0xFF);
  for (const float width : {1.0f, 0.0f}) {
    SCOPED_TRACE(width);
    FormHarness ui({1000.0f, 700.0f});
    haldora::editors::storage::SnapshotEditorState state;
    std::vector<haldora::editors::storage::SnapshotFile> files(1);
    files[0].name = "Snap A";
    bool changed = false;
    auto frame = snap::snapshot_window_frame();
    frame.border_colour = kBorder;
    frame.border_width = width;
    const std::uint64_t id = 0x5A;
    auto draw = [&](DrawArea& area) { snap::show_snapshot_window(state, files, changed, area.context(), id, frame); };
    ui.frame(draw);
    // The second frame is the one measured. Its data is read before another frame is drawn.
    const ImDrawData& data = ui.frame(draw);
    const auto border = testkit::gui::vertices_of(data, kBorder);
    if (width > 0.0f) {
      const auto size = haldora::common::form_window_size(frame);
      ASSERT_GT(border.count, 0);
      // The border's outer extent has to match the full window size to within one unit, which ties
      // the drawn frame to form_window_size.
      EXPECT_NEAR(border.max.x - border.min.x, size.x, 1.0f);
      EXPECT_NEAR(border.max.y - border.min.y, size.y, 1.0f);
    } else {
      EXPECT_EQ(border.count, 0);
    }
    EXPECT_EQ(frame.title, "Snapshots");
    EXPECT_FALSE(changed);
  }
}

}  // namespace storage_key_label_dialog_test

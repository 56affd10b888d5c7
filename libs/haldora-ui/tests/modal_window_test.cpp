/*
 * Answers modal message boxes and plain modal windows with simulated clicks and keys and watches
 * the returned code, the stored window position and the drawn text. A window is up only while its
 * caller keeps calling it, so each test has a draw function that does this frame after frame. The
 * position stored under the window's id serves both to tell whether it is up and, together with a
 * measured layout, to compute where to click. Several tests raise two windows under neighbouring
 * ids and check which of them is drawn and which takes the input.
 */
#include "haldora/editors/winforms/modal_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using wf::MessageButtons;

// Tests that need a second box use the next value, so the two do not share a stored position.
constexpr std::uint64_t kBox = 0x6d62;

// Holds one box with its spec and its latest answer. A test sets the spec first and then calls
// open, because the click points come from the layout measured there; a spec changed afterwards
// would leave them at the old size.
struct MessageBox : ui_test::FormTest {
  wf::MessageBoxSpec spec{"Close", "Close the program?", wf::MessageIcon::Question, wf::kNoMessageResult,
                          MessageButtons::Ok};
  // Zero is a real answer, the one of the Ok button, so a separate code marks a box that is still
  // waiting.
  std::uint8_t result = wf::kNoMessageResult;
  int results = 0;  // frames that returned a code

  // The caller's frame: the box is called until it returns a code.
  std::function<void(DrawArea&)> draw = [this](DrawArea&) {
    // An answered box must not be called again, since a further call would raise it anew; that is
    // also how open brings it back after resetting the result.
    if (result != wf::kNoMessageResult) return;
    result = wf::modal_message_box(ui.context(), kBox, spec);
    if (result != wf::kNoMessageResult) ++results;
  };

  wf::message_box::Layout opened;  // measured before opening

  // The layout has to come first: it draws a frame of its own in which the box is not called. The
  // two frames after it raise the box and leave it ready for input.
  void open() {
    opened = layout();
    result = wf::kNoMessageResult;
    results = 0;
    frame(draw);
    frame(draw);
  }
  // Works because an answered box forgets its position. A box given up without an answer keeps it
  // until the caller forgets it, as close_stuck_box does.
  bool open_now() { return haldora::common::stored_dialog_position(ui.context(), kBox).has_value(); }
  // Measures inside a frame that does not call the box. With a box already up, that frame would
  // end its layer, so the result is kept in opened and read from there while the box is shown.
  wf::message_box::Layout layout() {
    wf::message_box::Layout l;
    frame([&](DrawArea&) { l = wf::message_box::measure(ui.context(), spec.text, spec.icon, spec.buttons); });
    return l;
  }
  // Needs an open box, as there is no stored position to read otherwise.
  ImVec2 window_at() { return *haldora::common::stored_dialog_position(ui.context(), kBox); }
  // The centre of button i of the open box.
  ImVec2 button_centre(std::size_t i) {
    const auto& l = opened;
    const ImVec2 at = window_at();
    // Buttons are 88 wide with 10 between them, hence the step of 98 and the 44 to a centre; two
    // of them take 186. The row ends 12 short of the content's right edge, and the content starts
    // 1 point inside the window.
    const float left = at.x + 1.0f + l.content_width - 12.0f - l.buttons_width + 98.0f * static_cast<float>(i);
    // The content begins 31 below the window's top and the button row 37 above the content's
    // bottom. For a content height of 133 the centre lies 31 + 133 - 37 + 13 = 140 below the top.
    return {left + 44.0f, at.y + 31.0f + l.content_height - 37.0f + 13.0f};
  }
  ImVec2 cross_centre() {
    const auto& l = opened;
    const ImVec2 at = window_at();
    // The cross is placed from the middle of the title bar, which runs from 1 to 31 below the
    // window's top. With the top at 184 the middle is 200; less 1.5 that is 198.5, rounded to 199,
    // and 4 more lands inside the cross.
    const float glyph_top = std::round((at.y + 1.0f + at.y + 31.0f) / 2.0f - 1.5f);
    return {at.x + l.content_width + 2.0f - 19.5f, glyph_top + 4.0f};
  }
  // A box that stays open is given up by its caller: one frame without it
  // ends its layer, and its position is forgotten.
  void close_stuck_box() {
    wf::forget_window_position(ui.context(), kBox);
    frame([](DrawArea&) {});
    frame([](DrawArea&) {});
  }
  // Press and release get a frame each, so the toolkit sees both changes. If the press already
  // brings the answer, draw skips the box in the release frame.
  void key(ImGuiKey k) {
    ui.headless().press_key(k);
    frame(draw);
    ui.headless().release_key(k);
    frame(draw);
  }
};

// The box is as tall as its text drawn at the width it was given: every
// line of a wrapped text, in either script, lies inside the box.
TEST_F(MessageBox, AWrappedTextHasRoomForEveryLine) {
  // One long text breaks at spaces, one has few spaces to break at, and the last is a single
  // character that needs no wrapping.
  const std::vector<std::string> texts = {
      "Restore the configuration saved on 2026-12-28 14:05 to the logger 1234567? The logger restarts and its "
      "current configuration is replaced. Logs already on the SD card are kept.",
      "要将 2026-12-28 14:05 保存的配置恢复到记录仪 1234567 吗？记录仪将重新启动，其当前配置将被替换。"
      "SD 卡上已有的日志将被保留。请在恢复完成之前不要断开记录仪的连接。",
      "短",
  };
  for (const std::string& text : texts) {
    const auto l = [&] {
      wf::message_box::Layout measured;
      frame([&](DrawArea&) { measured = wf::message_box::measure(ui.context(), text, spec.icon, spec.buttons); });
      return measured;
    }();
    ImVec2 drawn{};
    frame([&](DrawArea&) {
      // As the box draws it: the caption's face, wrapped at the measured width.
      const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
      drawn = wf::layout_text(ui.context(), text, font, wf::rgb(0x000000), true, l.text_size.x + 2.0f).size;
    });
    EXPECT_GT(l.text_size.y, 0.0f) << text;
    // Half a point of slack is far less than a line, so a text that wraps into one line more than
    // was measured still fails.
    EXPECT_LE(drawn.y, l.text_size.y + 0.5f) << text;
    EXPECT_LE(drawn.x, l.text_size.x + 2.0f) << text;
  }
}

TEST_F(MessageBox, EveryButtonSetAnswersClicksEnterEscapeAndTheCross) {
  struct Set {
    MessageButtons buttons;
    // Codes of the buttons from left to right. They do not follow the position: 1 belongs to the
    // second button of OkCancel but to the first of WaitCloseAnyway.
    std::vector<std::uint8_t> codes;
    std::uint8_t closed;  // cross or Escape without a close result
  };
  const std::vector<Set> sets = {
      {MessageButtons::Ok, {0}, 0},
      {MessageButtons::OkCancel, {0, 1}, 1},
      {MessageButtons::YesNo, {2, 3}, wf::kNoMessageResult},
      {MessageButtons::YesNoCancel, {2, 3, 1}, 1},
      {MessageButtons::RetryCancel, {4, 1}, 1},
      {MessageButtons::OverwriteSkipCancel, {2, 3, 1}, 1},
      {MessageButtons::WaitCloseAnyway, {1, 2}, 1},
      {MessageButtons::CancelDelete, {1, 2}, 1},
      {MessageButtons::CancelTrust, {1, 2}, 1},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(static_cast<int>(set.buttons));
    spec.buttons = set.buttons;
    // The loop computes a click point for each expected code, so a differing number of buttons
    // would send clicks beside the row; the test stops instead.
    ASSERT_EQ(wf::message_box_buttons(set.buttons).size(), set.codes.size());
    for (std::size_t i = 0; i < set.codes.size(); ++i) {
      SCOPED_TRACE(i);
      open();
      ui.click(button_centre(i), draw);
      EXPECT_EQ(result, set.codes[i]);
      EXPECT_EQ(results, 1);
      EXPECT_FALSE(open_now()) << "an answer forgets the position";
    }
    open();
    // In the last three sets the first button has code 1, the same as Escape, so Enter there does
    // not set off the second button's action.
    key(ImGuiKey_Enter);
    EXPECT_EQ(result, set.codes[0]) << "Enter answers with the first button";

    for (std::uint8_t close_result : {wf::kNoMessageResult, std::uint8_t{3}}) {
      SCOPED_TRACE(close_result);
      spec.close_result = close_result;
      // A close result in the spec wins over the set's own. With 3, even YesNo can be closed and
      // gives 3; without one, Escape and the cross leave it waiting.
      const std::uint8_t expected = close_result != wf::kNoMessageResult ? close_result : set.closed;
      open();
      key(ImGuiKey_Escape);
      EXPECT_EQ(result, expected);
      EXPECT_EQ(open_now(), expected == wf::kNoMessageResult) << "a box that cannot be closed stays";
      // A box that refused to close is still up with its position stored. It has to go first, so
      // that the next open starts with a newly placed box.
      if (open_now()) close_stuck_box();
      open();
      ui.click(cross_centre(), draw);
      EXPECT_EQ(result, expected);
      EXPECT_EQ(open_now(), expected == wf::kNoMessageResult);
      if (open_now()) close_stuck_box();
    }
    // The spec is shared by all passes; left at 3, it would be in force while the next set's
    // buttons and Enter are tested.
    spec.close_result = wf::kNoMessageResult;
  }
}

// Two boxes up together, the second raised above the first: the pointer and
// Enter answer the top one only, then the one beneath; a layer that shows
// nothing still has what stands above it drawn.
TEST_F(MessageBox, StackedBoxesAnswerFromTheTopByMouseAndByEnter) {
  wf::MessageBoxSpec lower_spec = spec;
  lower_spec.text = "The lower box, with a longer text than the upper one.";
  std::uint8_t lower = wf::kNoMessageResult, upper = wf::kNoMessageResult;
  bool empty_layer = false;
  const std::function<void(DrawArea&)> stacked = [&](DrawArea&) {
    // Rebuilt in each frame from the boxes not yet answered. The order in the vector is the
    // stacking order, lowest first.
    std::vector<wf::ModalLayer> layers;
    // This layer never uses the Above it is given, so the boxes after it appear only if
    // run_stacked draws them itself.
    if (empty_layer) layers.emplace_back([](const wf::Above&) {});
    if (lower == wf::kNoMessageResult) {
      // The lower box passes above on, so that what stands over it is drawn from within its own
      // layer. The upper box is last and has nothing to pass.
      layers.emplace_back([&](const wf::Above& above) {
        lower = wf::modal_message_box(ui.context(), kBox, lower_spec, above);
      });
    }
    if (upper == wf::kNoMessageResult) {
      layers.emplace_back([&](const wf::Above&) { upper = wf::modal_message_box(ui.context(), kBox + 1, spec); });
    }
    wf::run_stacked(layers);
  };
  for (const bool mouse : {false, true}) {
    for (const bool empty : {false, true}) {
      SCOPED_TRACE(std::string(mouse ? "mouse" : "Enter") + (empty ? ", under an empty layer" : ""));
      empty_layer = empty;
      lower = upper = wf::kNoMessageResult;
      frame(stacked);
      frame(stacked);
      // Answers the given box with its first button. Enter has no target of its own and goes to
      // whichever box is on top, so id and box matter for the mouse alone.
      const auto answer = [&](std::uint64_t id, const wf::MessageBoxSpec& box) {
        if (!mouse) {
          ui.headless().press_key(ImGuiKey_Enter);
          frame(stacked);
          ui.headless().release_key(ImGuiKey_Enter);
          frame(stacked);
          return;
        }
        wf::message_box::Layout l;
        // Measured in a frame that also draws the stack, since a frame without the boxes would end
        // their layers.
        frame([&](DrawArea& area) {
          stacked(area);
          l = wf::message_box::measure(ui.context(), box.text, box.icon, box.buttons);
        });
        const auto at = haldora::common::stored_dialog_position(ui.context(), id);
        // A failed ASSERT returns from this lambda only; the checks after the call still run and
        // report the missing answer.
        ASSERT_TRUE(at);
        // The same sum as in button_centre for button 0, here for the given id and spec.
        ui.click({at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 44.0f,
                  at->y + 31.0f + l.content_height - 37.0f + 13.0f},
                 stacked);
        frame(stacked);
      };
      answer(kBox + 1, spec);
      EXPECT_EQ(upper, 0) << "the top box answered";
      // Looked at after the frame of the release as well: the upper box is gone by then, and the
      // lower one must not take the same key or click as its own.
      EXPECT_EQ(lower, wf::kNoMessageResult) << "the box beneath waits";
      answer(kBox, lower_spec);
      EXPECT_EQ(lower, 0);
    }
  }
}

// Two boxes raised side by side by callers that know nothing of each other
// (neither runs the other inside its layer): the one begun later in the
// frame stands above the one begun before it. The pointer, Enter and Escape
// answer it alone while the first waits under it, still open, and then
// answer the first.
TEST_F(MessageBox, BoxesRaisedSideBySideStandInTheFramesOrder) {
  wf::MessageBoxSpec lower_spec = spec;
  lower_spec.text = "The lower box, with a longer text than the upper one.";
  lower_spec.buttons = MessageButtons::OkCancel;
  std::uint8_t lower = wf::kNoMessageResult, upper = wf::kNoMessageResult;
  int lower_answers = 0;
  // Neither box gets an Above or a shared layer list here, so their order can only come from the
  // order of these two calls.
  const std::function<void(DrawArea&)> side_by_side = [&](DrawArea&) {
    if (lower == wf::kNoMessageResult) {
      lower = wf::modal_message_box(ui.context(), kBox, lower_spec);
      if (lower != wf::kNoMessageResult) ++lower_answers;
    }
    if (upper == wf::kNoMessageResult) upper = wf::modal_message_box(ui.context(), kBox + 1, spec);
  };
  const auto press = [&](ImGuiKey k) {
    ui.headless().press_key(k);
    frame(side_by_side);
    ui.headless().release_key(k);
    frame(side_by_side);
  };
  const auto click_first_button = [&](std::uint64_t id, const wf::MessageBoxSpec& box) {
    wf::message_box::Layout l;
    frame([&](DrawArea& area) {
      side_by_side(area);
      l = wf::message_box::measure(ui.context(), box.text, box.icon, box.buttons);
    });
    const auto at = haldora::common::stored_dialog_position(ui.context(), id);
    ASSERT_TRUE(at) << "the box is not up";
    ui.click({at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 44.0f,
              at->y + 31.0f + l.content_height - 37.0f + 13.0f},
             side_by_side);
    frame(side_by_side);
  };
  for (const char* way : {"mouse", "Enter", "Escape"}) {
    SCOPED_TRACE(way);
    lower = upper = wf::kNoMessageResult;
    lower_answers = 0;
    // A few idle frames come first, so the input meets two boxes that already stand, not the frame
    // in which they are raised.
    for (int i = 0; i < 4; ++i) frame(side_by_side);
    // As a string_view the comparisons below are made on the text; between plain character
    // pointers they would compare addresses.
    const std::string_view how(way);
    if (how == "mouse") click_first_button(kBox + 1, spec);
    if (how == "Enter") press(ImGuiKey_Enter);
    if (how == "Escape") press(ImGuiKey_Escape);
    // The upper box has only Ok, for which the button, Enter and Escape all give 0, so one check
    // fits the three ways. An Escape that reached the lower box would show up as 1.
    EXPECT_EQ(upper, 0) << "the top box answered";
    EXPECT_EQ(lower, wf::kNoMessageResult) << "the box under it waits";
    for (int i = 0; i < 4; ++i) frame(side_by_side);
    EXPECT_TRUE(haldora::common::stored_dialog_position(ui.context(), kBox)) << "the box under it is still up";
    click_first_button(kBox, lower_spec);
    EXPECT_EQ(lower, 0) << "then the box under it answers the pointer";
    EXPECT_EQ(lower_answers, 1);
  }
}

// A box raised while an older one is up stands above it even when its
// caller draws it earlier in the frame: the older box is not drawn at all
// (neither over nor under it) until the newer one is answered, and then it
// is back and answers. A box its caller stops asking for leaves the order.
TEST_F(MessageBox, TheNewestBoxIsShownWhereverItIsBegunInTheFrame) {
  wf::MessageBoxSpec older_spec = spec;
  older_spec.text = "Success: the older box.";
  wf::MessageBoxSpec newer_spec = spec;
  newer_spec.text = "Connection lost: the newer box.";
  std::uint8_t older = wf::kNoMessageResult, newer = wf::kNoMessageResult;
  bool newer_raised = false;
  // The newer box's caller runs first in the frame, the older one's after it.
  const std::function<void(DrawArea&)> draw = [&](DrawArea&) {
    if (newer_raised && newer == wf::kNoMessageResult)
      newer = wf::modal_message_box(ui.context(), kBox + 1, newer_spec);
    if (older == wf::kNoMessageResult) older = wf::modal_message_box(ui.context(), kBox, older_spec);
  };
  // Both messages contain "box." while the title and the button do not, so only message texts
  // remain, in the order drawn. The comparison with the full text needs each message to stay in
  // one run.
  const auto shown = [&](ImDrawData& data) {
    std::vector<std::string> texts;
    for (const auto& run : testkit::gui::drawn_runs(data))
      if (run.text.find("box.") != std::string::npos) texts.push_back(run.text);
    return texts;
  };
  const auto enter = [&] {
    ui.headless().press_key(ImGuiKey_Enter);
    frame(draw);
    ui.headless().release_key(ImGuiKey_Enter);
    frame(draw);
  };
  frame(draw);
  EXPECT_EQ(shown(frame(draw)), std::vector<std::string>{older_spec.text});
  newer_raised = true;
  frame(draw);
  // Repeated over several frames, so that two boxes taking turns from frame to frame would be
  // noticed.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(shown(frame(draw)), std::vector<std::string>{newer_spec.text}) << "frame " << i;
  enter();
  EXPECT_EQ(newer, 0) << "Enter answers the newer box";
  EXPECT_EQ(older, wf::kNoMessageResult) << "the older one waits, and the key that answered is not its own";
  frame(draw);  // the toolkit shows a modal layer opened again from its next frame on
  EXPECT_EQ(shown(frame(draw)), std::vector<std::string>{older_spec.text}) << "the older box is back";
  enter();
  EXPECT_EQ(older, 0);

  // A newer box dropped by its caller without an answer no longer hides
  // the older one.
  older = newer = wf::kNoMessageResult;
  newer_raised = false;
  // The older box is raised alone first, so that the newer one is again the later to appear
  // although dropping calls it earlier in the frame.
  frame(draw);
  frame(draw);
  bool keep_newer = true;
  const std::function<void(DrawArea&)> dropping = [&](DrawArea&) {
    if (keep_newer) newer = wf::modal_message_box(ui.context(), kBox + 1, newer_spec);
    if (older == wf::kNoMessageResult) older = wf::modal_message_box(ui.context(), kBox, older_spec);
  };
  frame(dropping);
  EXPECT_EQ(shown(frame(dropping)), std::vector<std::string>{newer_spec.text});
  keep_newer = false;
  // The caller gives this box up without an answer, so it has to forget the position itself.
  wf::forget_window_position(ui.context(), kBox + 1);
  for (int i = 0; i < 2; ++i) frame(dropping);
  EXPECT_EQ(shown(frame(dropping)), std::vector<std::string>{older_spec.text});
}

TEST_F(MessageBox, ContentSizeFollowsTextIconAndButtons) {
  spec.text = "Saved.";
  spec.icon = wf::MessageIcon::Information;
  auto l = layout();
  EXPECT_EQ(l.content_height, 133.0f) << "one line beside a 32-point icon";
  // A single button needs only 88 + 24 = 112, so for a short text the general minimum of 180
  // decides.
  EXPECT_EQ(l.content_width, std::max(42.0f + 24.0f + l.text_size.x + 24.0f, 180.0f));

  spec.icon = wf::MessageIcon::None;
  spec.buttons = MessageButtons::CancelDelete;
  l = layout();
  EXPECT_EQ(l.buttons_width, 186.0f);
  // Without an icon the text has 24 on each side. The minimum is now set by the two buttons: 186
  // plus 12 on each side is 210.
  EXPECT_EQ(l.content_width, std::max(l.text_size.x + 48.0f, 210.0f));

  spec.text = "";
  for (int i = 0; i < 60; ++i) spec.text += "word ";
  l = layout();
  // The text wraps at 420 at the latest; with its margins of 48 the content stays within 468 and
  // can grow only downwards.
  EXPECT_LE(l.text_size.x, 420.0f);
  EXPECT_GT(l.content_height, 133.0f) << "long text grows in height";
  EXPECT_LE(l.content_width, 420.0f + 48.0f);

  open();
  const ImVec2 at = window_at();
  // The window is 2 wider and 32 higher than its content, centred on 800 × 600 and rounded to
  // whole points: a content height of 133 would give 300 - 82.5 = 217.5, so 218.
  EXPECT_EQ(at.x, std::round(400.0f - (l.content_width + 2.0f) / 2.0f));
  EXPECT_EQ(at.y, std::round(300.0f - (l.content_height + 32.0f) / 2.0f));
}

// Runs one titled window with an empty body. Unlike the message box fixture, draw goes on calling
// the window after it has reported a close.
struct ModalWindowTest : ui_test::FormTest {
  static constexpr std::uint64_t kId = 0x77;
  wf::ModalWindow window;
  bool closed = false;
  ModalWindowTest() {
    window.title = "Settings";
    window.content_size = {300.0f, 200.0f};
  }
  std::function<void(DrawArea&)> draw = [this](DrawArea&) {
    // Collected with an or, because drag and the key steps draw several frames and a close
    // reported in one of them would be overwritten by the next.
    closed |= wf::run_modal_window(ui.context(), kId, window, [](DrawArea&) {});
  };
  ImVec2 at() { return *haldora::common::stored_dialog_position(ui.context(), kId); }
  // Each step gets its own frame, so the press lands where the pointer already rests and the
  // second move is seen as one made with the button down.
  void drag(ImVec2 from, ImVec2 to) {
    ui.headless().move_mouse(from);
    frame(draw);
    ui.headless().press_mouse();
    frame(draw);
    ui.headless().move_mouse(to);
    frame(draw);
    ui.headless().release_mouse();
    frame(draw);
  }
};

TEST_F(ModalWindowTest, CentredThenDraggedClampedAndCentredAgainAfterForgetting) {
  frame(draw);
  // 302 × 232: (800 − 302) / 2, (600 − 232) / 2.
  EXPECT_EQ(at().x, 249.0f);
  EXPECT_EQ(at().y, 184.0f);
  frame(draw);
  drag({at().x + 100.0f, at().y + 10.0f}, {at().x + 140.0f, at().y + 30.0f});
  // The window moves by the pointer's distance, 40 across and 20 down: 249 + 40 and 184 + 20.
  EXPECT_EQ(at().x, 289.0f);
  EXPECT_EQ(at().y, 204.0f);
  frame(draw);
  EXPECT_EQ(at().x, 289.0f) << "a dialog left open keeps its place";
  drag({at().x + 100.0f, at().y + 10.0f}, {5000.0f, -5000.0f});
  // The drag far to the right stops with 60 points still in view, 800 - 60 = 740, and upwards the
  // window stops at 0, so its title bar stays within reach.
  EXPECT_EQ(at().x, 740.0f);
  EXPECT_EQ(at().y, 0.0f);
  EXPECT_FALSE(closed);

  wf::forget_window_position(ui.context(), kId);
  EXPECT_FALSE(haldora::common::stored_dialog_position(ui.context(), kId));
  frame(draw);
  EXPECT_EQ(at().x, 249.0f);
  EXPECT_EQ(at().y, 184.0f);
}

TEST_F(ModalWindowTest, APaneBehindTheBackdropTakesNoClick) {
  wf::ButtonStyle style;
  style.text = "Behind";
  bool behind = false;
  auto with_pane = [&](DrawArea& area) {
    behind |= wf::button(area, style, {{10.0f, 10.0f}, {90.0f, 36.0f}}).clicked;
    draw(area);
  };
  frame(with_pane);
  frame(with_pane);
  ui.click({30.0f, 20.0f}, with_pane);
  EXPECT_FALSE(behind);

  // Without the window the same click reaches the button.
  auto pane_only = [&](DrawArea& area) { behind |= wf::button(area, style, {{10.0f, 10.0f}, {90.0f, 36.0f}}).clicked; };
  // The frames without the window end its layer; the backdrop would otherwise still take the
  // click.
  frame(pane_only);
  frame(pane_only);
  ui.click({30.0f, 20.0f}, pane_only);
  EXPECT_TRUE(behind);
}

TEST_F(ModalWindowTest, EscapeClosesOnlyTheTopMostWindowWithACloseBox) {
  wf::ModalWindow inner = window;
  inner.content_size = {120.0f, 60.0f};
  bool inner_closed = false;
  bool outer_closed = false;
  auto nested = [&](DrawArea&) {
    outer_closed |= wf::run_modal_window(ui.context(), kId, window, [&](DrawArea&) {
      // The inner window runs inside the outer one's body and so stands above it. Once closed it
      // is no longer called, and the release frame shows the outer window alone, which must not
      // take the same Escape.
      if (!inner_closed) inner_closed = wf::run_modal_window(ui.context(), kId + 1, inner, [](DrawArea&) {});
    });
  };
  frame(nested);
  frame(nested);
  ui.headless().press_key(ImGuiKey_Escape);
  frame(nested);
  ui.headless().release_key(ImGuiKey_Escape);
  frame(nested);
  EXPECT_TRUE(inner_closed);
  EXPECT_FALSE(outer_closed);

  // A top-most window without a close box ignores Escape.
  window.close_box = false;
  // The outer window is still up under the same id; from here on draw runs it without the inner
  // one.
  frame(draw);
  ui.headless().press_key(ImGuiKey_Escape);
  frame(draw);
  ui.headless().release_key(ImGuiKey_Escape);
  frame(draw);
  EXPECT_FALSE(closed);
}

}  // namespace

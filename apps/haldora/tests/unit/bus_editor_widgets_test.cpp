// The bus editor's shared widgets: the message line and its timer, the hex
// entry box, the library button and the check glyph.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <optional>
#include <string>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/widgets/check_glyph.hpp"
#include "bus_editor/widgets/hex_box.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "haldora/editors/winforms.hpp"
#include "testkit/manual_clock.hpp"

namespace bus_editor_widgets_test {

namespace w = haldora::bus_editor::widgets;
using haldora::editors::winforms::rgb;
using haldora::gui::DrawArea;
using namespace std::chrono_literals;

constexpr ImU32 kSign = rgb(0xFCE100);
constexpr ImU32 kCrimson = rgb(0xDC143C);

// Frames whose input clock follows a manual clock: each frame's step is
// the time the clock moved since the last one.
struct Timed : ui_test::FormTest {
  testkit::ManualClock clock;
  testkit::ManualClock::time_point last = clock.now();

  ImDrawData& at(std::chrono::milliseconds since_last, const std::function<void(DrawArea&)>& draw) {
    clock.advance(since_last);
    const auto step = std::chrono::duration<float>(clock.now() - last).count();
    last = clock.now();
    ui.headless().io().DeltaTime = std::max(step, 0.001f);
    return frame(draw);
  }
};

TEST_F(Timed, MessageGoesAfterThreeAndAHalfSeconds) {
  std::optional<std::string> message = "Enter a PGN.";
  int crimson = 0;
  auto draw = [&](DrawArea& area) {
    w::validation_message(area, "filters", {20, 40}, 0, 400, message);
  };
  auto shown_after = [&](std::chrono::milliseconds step) {
    crimson = testkit::gui::vertices_of(at(step, draw), kCrimson).count;
    return message.has_value();
  };
  EXPECT_TRUE(shown_after(1ms));
  EXPECT_GT(crimson, 0);
  // It asks to be woken when it is due, without any input.
  EXPECT_EQ(ui.repainter().last_delay_ms(), 3500);
  EXPECT_TRUE(shown_after(2000ms));
  EXPECT_EQ(ui.repainter().last_delay_ms(), 1500);
  message = "Enter a PGN.";  // set again at 2 s: not prolonged
  EXPECT_TRUE(shown_after(1499ms));
  EXPECT_FALSE(shown_after(1ms));
  EXPECT_EQ(crimson, 0);
  // Once gone, the same text shows for a full 3.5 s again.
  message = "Enter a PGN.";
  EXPECT_TRUE(shown_after(1000ms));
  EXPECT_TRUE(shown_after(3499ms));
  EXPECT_FALSE(shown_after(1ms));
}

TEST_F(Timed, MessagesRestartAndKeepApart) {
  std::optional<std::string> a = "First.", b = "Other.";
  auto draw = [&](DrawArea& area) {
    w::validation_message(area, "filters", {20, 40}, 0, 400, a);
    w::validation_message(area, "j1939", {20, 80}, 0, 400, b);
  };
  at(1ms, draw);                  // both from t = 1 ms
  b.reset();                      // cleared early by its form: its record goes
  at(2000ms, draw);
  b = "Other.";
  at(500ms, draw);                // the same text again: a new timer from 2501
  a = "Second.";
  at(500ms, draw);                // a new text restarts its own timer, from 3001
  at(2999ms, draw);               // 6000: a's first text would have gone at 3501
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  at(1ms, draw);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  at(499ms, draw);
  EXPECT_TRUE(a);
  at(1ms, draw);
  EXPECT_FALSE(a);
}

TEST(MessagePlace, MovesLeftButNotPastTheBound) {
  struct Row {
    float x, left, right, width;
    float icon_x, wrap;
  };
  const Row rows[] = {
      {10, 0, 300, 100, 10, 272},    // room enough: where asked
      {250, 0, 300, 100, 182, 100},  // would end at 366: ends at 298
      {250, 100, 300, 400, 102, 180},  // not left of left + 2, wrapped in the rest
      {250, 100, 150, 400, 102, 40},   // never narrower than 40
      {10, 0, 128, 110, 2, 108},      // 10 + 16 + 110 > 126
  };
  for (const Row& row : rows) {
    const w::MessagePlace place = w::message_place(row.x, 30, row.left, row.right, row.width);
    EXPECT_FLOAT_EQ(place.icon.Min.x, row.icon_x) << row.x << " " << row.width;
    EXPECT_FLOAT_EQ(place.icon.GetWidth(), 16);
    EXPECT_FLOAT_EQ(place.icon.GetHeight(), 16);
    EXPECT_FLOAT_EQ(place.icon.Min.y, 30);
    EXPECT_FLOAT_EQ(place.text_at.x, row.icon_x + 16);
    EXPECT_FLOAT_EQ(place.text_at.y, 30);
    EXPECT_FLOAT_EQ(place.wrap, row.wrap) << row.x << " " << row.width;
  }
}

TEST_F(Timed, PaintedSignAndCrimsonTextWrapInTheRoom) {
  const std::string text = "The identifier must be between 0x0 and 0x7FF for a standard frame.";
  w::MessagePlace place;
  ImDrawData& data = at(1ms, [&](DrawArea& area) { place = w::paint_message(area, 180, 50, 100, 300, text); });
  const auto sign = testkit::gui::vertices_of(data, kSign);
  const auto ink = testkit::gui::vertices_of(data, kCrimson);
  ASSERT_GT(sign.count, 0);
  ASSERT_GT(ink.count, 0);
  EXPECT_FLOAT_EQ(place.icon.Min.x, 102);
  EXPECT_GE(sign.min.x, 102 - 0.5f);
  EXPECT_LE(sign.max.x, 118 + 0.5f);
  EXPECT_GE(ink.min.x, 118 - 1);
  EXPECT_LE(ink.max.x, 298 + 1);
  EXPECT_GT(ink.max.y - ink.min.y, 20);  // more than one line
}

struct HexBox : ui_test::FormTest {
  std::string text;
  std::size_t limit = w::kCanIdentifierLength;
  bool changed = false;
  const ImRect rect{{100, 100}, {200, 120}};
  void draw(DrawArea& area) { changed |= w::hex_text_box(area, rect, text, limit).changed; }
  void pass() {
    frame([&](DrawArea& area) { draw(area); });
  }
  void focus() {
    pass();
    ui.click({150, 110}, [&](DrawArea& area) { draw(area); });
  }
  void type(const char* keys) {
    for (const char* c = keys; *c != 0; ++c) {
      const char one[2] = {*c, 0};
      ui.headless().type(one);
      pass();
    }
    pass();
  }
};

TEST(HexBoxText, RewriteAfterAnEdit) {
  struct Row {
    const char* before;
    const char* after;
    const char* kept;
  };
  const Row rows[] = {
      {"", "1", "0x1"},        {"0x1", "0x1f", "0x1F"},   {"0x0", "0x0x", "0x"},  {"0x0", "0x0X", "0x"},
      {"0x00", "0x00x", "0x00"}, {"0x1", "0x0X1", "0x01"}, {"0x", "0xz", "0x"},    {"0x1", "x0x1", "0x01"},
  };
  for (const Row& row : rows) EXPECT_EQ(w::hex_box_text(row.before, row.after), row.kept) << row.after;
}

TEST_F(HexBox, TypingKeepsThePrefixAndUpperCase) {
  focus();
  type("1f");
  EXPECT_TRUE(changed);
  EXPECT_EQ(text, "0x1F");
  // Typing goes on behind the rewritten text.
  type("g2");
  EXPECT_EQ(text, "0x1F2");
}

TEST_F(HexBox, XAfterZeroGivesThePrefixAlone) {
  text = "0x0";
  focus();
  type("x");
  EXPECT_EQ(text, "0x");
  type("a");
  EXPECT_EQ(text, "0xA");
}

TEST_F(HexBox, AnAddressStopsAtFourCharacters) {
  limit = w::kJ1939AddressLength;
  focus();
  type("fff");
  EXPECT_EQ(text, "0xFF");
  text.clear();
  pass();
  ImGui::SetClipboardText("abc");
  focus();
  ui.headless().io().KeyCtrl = true;
  ui.headless().press_key(ImGuiKey_V);
  pass();
  ui.headless().release_key(ImGuiKey_V);
  ui.headless().io().KeyCtrl = false;
  pass();
  EXPECT_EQ(text, "0xAB");
}

TEST_F(HexBox, UntouchedTextStays) {
  text = "12";
  pass();
  pass();
  EXPECT_FALSE(changed);
  EXPECT_EQ(text, "12");
}

TEST_F(Timed, LibraryButtonAndCheckGlyph) {
  const ImRect button{{300, 100}, {322, 120}}, cell{{100, 200}, {160, 222}};
  bool clicked = false, ticked = false;
  auto draw = [&](DrawArea& area) {
    clicked |= w::library_button(area, button).clicked;
    if (w::check_glyph(area, cell, ticked)) ticked = !ticked;
  };
  ui.click({311, 110}, draw);
  EXPECT_TRUE(clicked);
  ui.click({130, 211}, draw);
  EXPECT_TRUE(ticked);
  // Outside the 13-point square, inside the cell: nothing.
  ui.click({103, 203}, draw);
  EXPECT_TRUE(ticked);
  ImDrawData& data = frame(draw);
  // The ticked box's border, centred in the cell.
  const auto border = testkit::gui::vertices_of(data, rgb(0x333333));
  ASSERT_GT(border.count, 0);
  EXPECT_NEAR((border.min.x + border.max.x) / 2, 130, 1);
  EXPECT_NEAR((border.min.y + border.max.y) / 2, 211, 1);
  // A disabled area never reports a click.
  clicked = false;
  ui.click({311, 110}, draw, true);
  ui.click({130, 211}, draw, true);
  EXPECT_FALSE(clicked);
  EXPECT_TRUE(ticked);
}

}  // namespace bus_editor_widgets_test

/*
 * Drives one text box with simulated mouse and keyboard input and checks what it keeps, reports
 * and draws. The fixture owns the text, style and rectangle and hands them to the box on each
 * pass; tests change them between passes and read back the text, the last response and the draw
 * data. Typing needs focus() first, which clicks into the box and then resets the change counter.
 * Looks are checked by searching the drawn vertices for a colour. The last test calls the buffer
 * helper directly, without a frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/common/char_filters.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

struct TextBoxTest : ui_test::FormTest {
  std::string text;
  wf::TextBoxStyle style;
  ImRect rect{{100.0f, 100.0f}, {300.0f, 121.0f}};
  haldora::gui::Response last;
  bool disabled = false;
  int changes = 0;

  // Runs one frame. Dear ImGui rebuilds its draw data every frame, so the tests read the result
  // before they run the next pass.
  ImDrawData& pass() {
    return frame(
        [&](DrawArea& area) {
          // Set on every pass because tests reset the whole style with "style = {}", which would
          // drop the pointer.
          style.text = &text;
          last = wf::text_box(area, style, rect);
          changes += last.changed ? 1 : 0;
        },
        disabled);
  }
  void focus() {
    // Inside the box but to the right of the short texts used here, so the caret lands at their
    // end and "3" turns "12" into "123".
    ui.headless().move_mouse({150.0f, 110.0f});
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
    changes = 0;
  }
  // The whole string arrives within one pass, so the box treats it as a single edit.
  void type(const char* utf8) {
    ui.headless().type(utf8);
    pass();
  }
  // Ctrl stays down for the pass that sees the key. The second pass lets the box see the release,
  // so the same shortcut can be pressed again.
  void shortcut(ImGuiKey key) {
    ui.headless().io().KeyCtrl = true;
    ui.headless().press_key(key);
    pass();
    ui.headless().release_key(key);
    ui.headless().io().KeyCtrl = false;
    pass();
  }
  void paste(const char* clip) {
    ImGui::SetClipboardText(clip);
    shortcut(ImGuiKey_V);
  }
};

TEST_F(TextBoxTest, ARefusedCharacterUndoesTheWholeEdit) {
  struct Case {
    const char* start;
    const char* typed;
    const char* pasted;
    const char* result;
  };
  // An edit is taken or refused as a whole: "4b5" after "12" leaves "12", not "1245", and pasting
  // "12a3" into an empty box leaves it empty.
  const Case cases[] = {
      {"12", "a", nullptr, "12"},
      {"12", "3", nullptr, "123"},
      {"", nullptr, "12a3", ""},
      {"", nullptr, "123", "123"},
      {"12", "4b5", nullptr, "12"},
  };
  for (const auto& c : cases) {
    text = c.start;
    style = {};
    style.filter = haldora::common::is_digit_char;
    focus();
    if (c.typed) type(c.typed);
    if (c.pasted) paste(c.pasted);
    EXPECT_EQ(text, c.result) << c.start << " + " << (c.typed ? c.typed : c.pasted);
    // A refused edit must not be reported as a change, even for the frame in which it was tried.
    EXPECT_EQ(changes, std::string(c.start) != c.result ? 1 : 0) << c.result;
    // What the editor shows is the kept text: one more digit goes after it.
    type("7");
    EXPECT_EQ(text, std::string(c.result) + "7");
    // A click outside takes the focus away, so the next case enters the box afresh with its own
    // start text.
    ui.headless().move_mouse({600.0f, 500.0f});
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
  }
}

TEST_F(TextBoxTest, TheLimitCountsCharactersNotBytes) {
  // Each of these characters takes three bytes in UTF-8, so "中文" is two characters but six bytes.
  // A limit on bytes would refuse even the first.
  style.max_length = 2;
  focus();
  type("中");
  type("文");
  EXPECT_EQ(text, "中文");
  EXPECT_EQ(changes, 2);
  type("字");
  EXPECT_EQ(text, "中文");
  type("a");
  EXPECT_EQ(text, "中文");
  EXPECT_EQ(changes, 2);
}

TEST_F(TextBoxTest, ChangedOnlyWhenTheTextReallyChanged) {
  text = "ab";
  focus();
  // Replacing the whole text by the same text is an edit, not a change.
  shortcut(ImGuiKey_A);
  // The pasted text replaces the selection and leaves the caret behind it, which is why "c" then
  // gives "abc".
  paste("ab");
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(changes, 0);
  type("c");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(changes, 1);
}

TEST_F(TextBoxTest, AMaskedBoxGivesNothingToCopyOrCut) {
  text = "secret";
  style.password = true;
  focus();
  // A marker: if copy or cut wrote anything at all, even an empty string, it would be gone.
  ImGui::SetClipboardText("before");
  shortcut(ImGuiKey_A);
  shortcut(ImGuiKey_C);
  EXPECT_STREQ(ImGui::GetClipboardText(), "before");
  // Cut must also leave the text in place, or the masked content would be lost without having been
  // copied.
  shortcut(ImGuiKey_X);
  EXPECT_STREQ(ImGui::GetClipboardText(), "before");
  EXPECT_EQ(text, "secret");
  // The same in a plain box does copy.
  style.password = false;
  focus();
  shortcut(ImGuiKey_A);
  shortcut(ImGuiKey_C);
  EXPECT_STREQ(ImGui::GetClipboardText(), "secret");
}

TEST_F(TextBoxTest, LookByState) {
  struct Case {
    const char* state;
    bool disabled;
    bool read_only;
    std::optional<ImU32> back;
    ImU32 fill;
    bool grey_outline;
  };
  // An own back colour wins over the grey of a disabled box. Read-only greys the fill but keeps
  // the normal outline; only disabling changes the outline.
  const Case cases[] = {
      {"editable", false, false, std::nullopt, wf::rgb(0xFFFFFF), false},
      {"read-only", false, true, std::nullopt, wf::rgb(0xF0F0F0), false},
      {"disabled", true, false, std::nullopt, wf::rgb(0xF0F0F0), true},
      {"own colour", true, false, wf::rgb(0xFFEEDD), wf::rgb(0xFFEEDD), true},
  };
  for (const auto& c : cases) {
    text = "12";
    style = {};
    style.read_only = c.read_only;
    style.back_colour = c.back;
    disabled = c.disabled;
    focus();
    type("3");
    // type() discards the draw data of its frame, so one more pass is drawn to look at.
    auto& data = pass();
    EXPECT_EQ(text, c.disabled || c.read_only ? "12" : "123") << c.state;
    const auto fill = vertices_of(data, c.fill);
    ASSERT_GT(fill.count, 0) << c.state;
    EXPECT_EQ(fill.min.x, 100.0f);
    EXPECT_EQ(fill.max.y, 121.0f);
    // Radius 3: the top edge starts 3 in.
    EXPECT_EQ(testkit::gui::leftmost_at(data, c.fill, 100.0f), 103.0f) << c.state;
    EXPECT_EQ(vertices_of(data, wf::rgb(0xE9E9E9)).count > 0, c.grey_outline) << c.state;
    EXPECT_EQ(vertices_of(data, wf::rgb(0xECECEC)).count > 0, !c.grey_outline) << c.state;
    // The text keeps its colour, or turns #838383 in a disabled area.
    EXPECT_EQ(vertices_of(data, wf::rgb(0x000000)).count > 0, !c.disabled) << c.state;
    if (c.disabled) {
      EXPECT_GT(vertices_of(data, wf::kDisabledText).count, 0) << c.state;
    }
  }
}

TEST_F(TextBoxTest, InsideAGridCellOnlyAnOwnColourIsFilledWithSquareCorners) {
  text = "12";
  // Never handed to the box: it works by being alive, so it has to outlive every pass below.
  const wf::InGridCell cell;
  auto& plain = pass();
  EXPECT_EQ(vertices_of(plain, wf::rgb(0xFFFFFF)).count, 0);
  style.back_colour = wf::rgb(0xFFEEDD);
  auto& coloured = pass();
  // The top edge starts at 100 itself, not at 103 as with rounded corners.
  EXPECT_EQ(testkit::gui::leftmost_at(coloured, wf::rgb(0xFFEEDD), 100.0f), 100.0f);
  style.back_colour.reset();
  style.read_only = true;
  // The read-only grey is still filled inside a cell, although the editable white is not.
  EXPECT_GT(vertices_of(pass(), wf::rgb(0xF0F0F0)).count, 0);
}

TEST_F(TextBoxTest, FocusShowsTheAccentAndBorderOffShowsNoFrame) {
  text = "12";
  EXPECT_EQ(vertices_of(pass(), wf::rgb(0x0067C0)).count, 0);
  focus();
  auto& focused = pass();
  EXPECT_TRUE(last.has_focus);
  EXPECT_GT(vertices_of(focused, wf::rgb(0x0067C0)).count, 0);
  // Switched off right after the box was seen focused, so the accent has to vanish together with
  // the outline.
  style.border = false;
  auto& bare = pass();
  EXPECT_EQ(vertices_of(bare, wf::rgb(0x0067C0)).count, 0);
  EXPECT_EQ(vertices_of(bare, wf::rgb(0xECECEC)).count, 0);
  EXPECT_EQ(vertices_of(bare, wf::rgb(0x838383)).count, 0);
}

TEST_F(TextBoxTest, TheEditorFollowsTheWholePixelPosition) {
  ImGuiID ids[6] = {};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The id comes from the position cut to whole pixels: (100.7, 100.2) becomes (100, 100) and
  // shares its id, (101, 100) does not. NaN counts as 0.
  frame([&](DrawArea& area) {
    ids[0] = wf::text_box_id(area, {100.0f, 100.0f});
    ids[1] = wf::text_box_id(area, {100.7f, 100.2f});
    ids[2] = wf::text_box_id(area, {101.0f, 100.0f});
    ids[3] = wf::text_box_id(area, {nan, 0.0f});
    ids[4] = wf::text_box_id(area, {0.0f, 0.0f});
    ids[5] = wf::text_box_id(area, {-0.5f, 0.0f});  // truncated toward zero
  });
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_EQ(ids[3], ids[4]);
  EXPECT_EQ(ids[5], ids[4]);

  text = "12";
  focus();
  EXPECT_TRUE(last.has_focus);
  const ImGuiID before = last.id;
  // The left edge goes from 100 to 100.4, still pixel 100, so the editor keeps its id and focus.
  // The next shift makes it 101.4, pixel 101: a new editor without focus.
  rect.Translate({0.4f, 0.0f});
  pass();
  EXPECT_EQ(last.id, before);
  EXPECT_TRUE(last.has_focus);
  rect.Translate({1.0f, 0.0f});
  pass();
  pass();
  EXPECT_NE(last.id, before);
  EXPECT_FALSE(last.has_focus);
}

TEST_F(TextBoxTest, SingleLineRowIsCentredWithSideMargins) {
  // The editor's clip is its inner rectangle: 3 in from each side, one text
  // row (11 for the form font) centred, shrunk to the box height − 2.
  struct Case {
    ImRect box;
    ImVec4 clip;
  };
  // Box 20 high: (20 − 11) / 2 = 4.5, so the row runs from 104.5 to 115.5. Box 10 high: the row
  // shrinks to 8 and runs from 101 to 109.
  const Case cases[] = {
      {{{100.0f, 100.0f}, {300.0f, 120.0f}}, {103.0f, 104.5f, 297.0f, 115.5f}},
      {{{100.0f, 100.0f}, {300.0f, 110.0f}}, {103.0f, 101.0f, 297.0f, 109.0f}},
  };
  for (const auto& c : cases) {
    text = "12";
    rect = c.box;
    auto& data = pass();
    bool found = false;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& cmd : data.CmdLists[i]->CmdBuffer) {
        // Exact comparison works because these coordinates are whole or half numbers, which a
        // float holds exactly.
        found |= cmd.ClipRect.x == c.clip.x && cmd.ClipRect.y == c.clip.y && cmd.ClipRect.z == c.clip.z &&
                 cmd.ClipRect.w == c.clip.w;
      }
    }
    EXPECT_TRUE(found) << c.box.Max.y;
  }
}

// A password or key typed into a box never moves to a new buffer, so no
// freed buffer keeps part of it: the text is given its room before the
// first key and every character lands in that room.
TEST_F(TextBoxTest, ASecretIsTypedIntoRoomItNeverLeaves) {
  struct Case {
    const char* what;
    bool password;
    bool secret;
    std::optional<std::size_t> max_length;
    std::size_t room;
  };
  // Either flag alone is enough to get the room. Without a limit it is 1024 bytes; with one it is
  // four bytes per character, the longest UTF-8 form: 40 × 4 = 160.
  const Case cases[] = {
      {"masked", true, false, std::nullopt, 1024},
      {"a key shown in clear", false, true, std::nullopt, 1024},
      {"masked with a limit", true, false, 40, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    text = "ab";
    style = {};
    style.password = c.password;
    style.secret = c.secret;
    style.max_length = c.max_length;
    // No key has been typed yet when the capacity is checked, so the room must come from the
    // passes made here.
    focus();
    EXPECT_GE(text.capacity(), c.room);
    const char* const buffer = text.data();
    // Ends at 32 bytes, more than common string implementations hold inside the object, so a box
    // that made no room would have to move the text. It also stays under the limit of 40.
    for (int i = 0; i < 30; ++i) {
      type("x");
      ASSERT_EQ(text.data(), buffer) << "moved to a new buffer after " << i + 1 << " characters";
    }
    EXPECT_EQ(text, "ab" + std::string(30, 'x'));
    ui.headless().move_mouse({600.0f, 500.0f});
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
  }
}

TEST(SecretTextRoom, TheOldBufferIsWipedBeforeItIsLetGo) {
  // Short enough to sit inside the string object, where it can be looked at.
  std::string text = "hunter2";
  wf::keep_secret_room(text, 1024);
  EXPECT_EQ(text, "hunter2");
  EXPECT_GE(text.capacity(), 1024u);
  // After growing, the text lives outside the object, so the object's own bytes show what is left
  // of the first buffer. The search omits the first letter, so a remainder with just that byte
  // overwritten is found too.
  const auto* bytes = reinterpret_cast<const char*>(&text);
  const std::string_view object(bytes, sizeof text);
  EXPECT_EQ(object.find("unter2"), std::string_view::npos) << "the first buffer still holds the secret";
  // Room enough already: the text stays where it is.
  const char* const buffer = text.data();
  // Asking for less than the present capacity must neither shrink nor move the text.
  wf::keep_secret_room(text, 64);
  EXPECT_EQ(text.data(), buffer);
}

}  // namespace

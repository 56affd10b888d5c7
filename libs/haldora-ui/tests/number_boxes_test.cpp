/*
 * Tests number and byte entry at two levels: the functions that parse, round and format text, and
 * the edit boxes that turn keystrokes into a stored value. The functions are checked with fixed
 * tables and against small Python scripts that work out the same results independently. The box
 * tests draw a single box frame after frame through a shared fixture, type into it and compare the
 * caller's value after each step. Integer and byte boxes store valid text at every keystroke,
 * while the float box stores on Enter or a spin button.
 */
#include "haldora/editors/winforms/number_boxes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/common/forms.hpp"
#include "testkit/python.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using Bytes = std::vector<std::uint8_t>;

TEST(NumberTexts, FormatItemsAndParseNumber) {
  EXPECT_EQ(wf::format_items({}), "");
  EXPECT_EQ(wf::format_items({1, 162, 255}), "01 A2 FF");
  struct Case {
    // Length of the result: shorter input is filled up with zero bytes at the end, longer input is
    // refused.
    std::uint8_t n;
    const char* text;
    std::optional<Bytes> bytes;
  };
  // White space is dropped before the digits are paired, so "1 2" is the single byte 12
  // hexadecimal, while a lone "1" leaves half a byte and fails. Empty text is valid and gives n
  // zero bytes; with n = 0 that is an empty list, which is not the same as a refusal.
  const Case cases[] = {
      {8, "01 02", Bytes{1, 2, 0, 0, 0, 0, 0, 0}},
      {8, "1 2", Bytes{0x12, 0, 0, 0, 0, 0, 0, 0}},
      {4, "a1b2", Bytes{0xA1, 0xB2, 0, 0}},
      {3, "", Bytes{0, 0, 0}},
      {2, " \t0\u00A0F\u3000ff ", Bytes{0x0F, 0xFF}},
      {0, "", Bytes{}},
      {8, "01 02 03 04 05 06 07 08 09", std::nullopt},
      {8, "1", std::nullopt},
      {8, "0G", std::nullopt},
      {8, "0x12", std::nullopt},
      {1, "0102", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::parse_number(c.n, c.text), c.bytes) << c.text;
  // Round trip of every byte value.
  Bytes all(255);
  // A length held in one byte can be 255 at most, so the list runs from 1 to 255; the value 0 is
  // covered by the padding cases above.
  for (int i = 0; i < 255; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(wf::parse_number(255, wf::format_items(all)), all);
}

// Byte lists agree with Python's bytes.fromhex over the text without its
// white space, padded to n.
TEST(NumberTexts, ParseNumberMatchesFromHex) {
  // A fixed seed gives the same cases on every run, so a failure can be repeated.
  std::mt19937 random(8);
  const std::string alphabet = "0123456789abcdefABCDEF \tgx";
  std::vector<std::pair<int, std::string>> cases;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) {
      // Mostly hexadecimal digits, now and then a blank or a stray letter.
      const std::size_t pick = random() % 100 < 85 ? random() % 22 : 22 + random() % 5;
      text.push_back(alphabet[pick]);
    }
    // Up to 19 characters make nine whole bytes at most. Against an n from 0 to 9 this gives texts
    // that are padded, that fit exactly and that are too long.
    cases.emplace_back(static_cast<int>(random() % 10), text);
  }
  const auto dir = std::filesystem::temp_directory_path() / "num83_hex_oracle";
  std::filesystem::create_directories(dir);
  {
    // The enclosing block ends before the script is started, so the stream is flushed and closed
    // by then; otherwise Python could read a cut-off file.
    std::ofstream out(dir / "cases.txt");
    // The bar separates n from a text that may itself hold or begin with blanks; the script splits
    // at the first bar and strips only the line end.
    for (const auto& [n, text] : cases) out << n << '|' << text << '\n';
    // Prints one line for each case: "none" for a refusal, "-" for an empty byte list, which would
    // otherwise be a blank line, and the padded bytes in capital hexadecimal in all other cases.
    std::ofstream(dir / "oracle.py")
        << "import sys\n"
           "for line in open(sys.argv[1]):\n"
           "    n, text = line.rstrip('\\n').split('|', 1)\n"
           "    n = int(n)\n"
           "    try:\n"
           "        b = bytes.fromhex(''.join(text.split()))\n"
           "    except ValueError:\n"
           "        print('none'); continue\n"
           "    print('none' if len(b) > n else (b + bytes(n - len(b))).hex().upper() or '-')\n";
  }
  const auto run = testkit::run_python(dir / "oracle.py", {(dir / "cases.txt").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream expected(run.output);
  std::string line;
  for (const auto& [n, text] : cases) {
    // Cases and output lines are matched by position alone, so a missing line has to stop the test
    // before the rest is compared with the wrong cases.
    ASSERT_TRUE(std::getline(expected, line));
    const auto bytes = wf::parse_number(static_cast<std::uint8_t>(n), text);
    std::string ours = "none";
    if (bytes) {
      ours = bytes->empty() ? "-" : wf::format_items(*bytes);
      // format_items puts blanks between the bytes and Python's hex() does not, so they are
      // removed before comparing.
      std::erase(ours, ' ');
    }
    EXPECT_EQ(ours, line) << n << " [" << text << "]";
  }
}

TEST(NumberTexts, IntegerParsers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Surrounding blanks and one leading plus are accepted. A number too long for 64 bits is refused
  // like any other outside the range, not clamped to the limit.
  const Case in_range[] = {{"0", std::nullopt},       {"1", 1},      {"35791394", 35791394}, {"35791395", std::nullopt},
                           {"+5", 5},                 {" 7 ", 7},    {"-", std::nullopt},    {"+", std::nullopt},
                           {"", std::nullopt},        {"1.0", std::nullopt}, {"+-3", std::nullopt},
                           {"99999999999999999999", std::nullopt}};
  for (const auto& c : in_range) EXPECT_EQ(wf::parse_int_in_range(1, 35791394, c.text), c.value) << c.text;
  EXPECT_EQ(wf::parse_int_in_range(-10, 10, "-10"), -10);
  // The lowest 64-bit value has no positive counterpart, so a parser that read the digits first
  // and negated them afterwards would overflow here.
  EXPECT_EQ(wf::parse_int_in_range(std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());

  struct UCase {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  // The limit itself is allowed: 65535 passes with a maximum of 65535 and 65536 does not.
  const UCase unsigned_cases[] = {
      {" 42 ", 0xFFFFFFFF, 42},          {"+42", 0xFFFFFFFF, 42},          {"-1", 0xFFFFFFFF, std::nullopt},
      {"4.5", 0xFFFFFFFF, std::nullopt}, {"4294967295", 0xFFFFFFFF, 4294967295u},
      {"4294967296", 0xFFFFFFFF, std::nullopt}, {"65535", 65535, 65535}, {"65536", 65535, std::nullopt},
      {"", 65535, std::nullopt},         {"+", 65535, std::nullopt},        {"0", 65535, 0},
  };
  for (const auto& c : unsigned_cases) EXPECT_EQ(wf::parse_unsigned(c.text, c.max), c.value) << c.text;
}

// The filter judges single characters, not their order, so a text such as "1.2.3" gets through it
// and is turned down only at the commit.
TEST(NumberTexts, FloatCharFilter) {
  for (const char c : std::string("0123456789-.")) EXPECT_TRUE(wf::float_char_filter(static_cast<ImWchar>(c))) << c;
  for (const char c : std::string("eE+ ,a")) EXPECT_FALSE(wf::float_char_filter(static_cast<ImWchar>(c))) << c;
}

TEST(NumberTexts, SetFloatValue) {
  struct Case {
    double min, max;
    std::size_t decimals;
    double start, number;
    double value;
    const char* text;
    // Tells whether the stored value differs from start, not whether the number was altered: 5
    // clamped to 4 with a start of 4 leaves it false.
    bool changed;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The text decides what a half is:
  // 0.285 × 100 is slightly below 28.5 in binary and would round to 0.28, yet 0.29 is expected. A
  // number that is not finite gives the minimum.
  const Case cases[] = {
      {-10000, 10000, 3, 0.0, 1.23456, 1.235, "1.235", true},
      {-10000, 10000, 3, 0.0, 20000, 10000, "10000.000", true},
      {1, 4, 0, 1.0, 2.5, 3, "3", true},
      {1, 4, 0, 1.0, -2.5, 1, "1", false},
      {-10, 10, 0, 0.0, -2.5, -3, "-3", true},
      {1, 4, 0, 4.0, 5.0, 4, "4", false},
      // Rounding follows the decimal text, not the scaled binary value.
      {0, 1, 2, 0.0, 0.285, 0.29, "0.29", true},
      {-10000, 10000, 3, 0.0, 1.0005, 1.001, "1.001", true},
      {-10000, 10000, 2, 0.0, 9.995, 10.0, "10.00", true},
      // A number or a value that is not finite.
      {1, 4, 0, 2.0, nan, 1, "1", true},
      {1, 4, 0, 2.0, inf, 1, "1", true},
      {1, 4, 0, nan, 1.0, 1, "1", true},
  };
  for (const auto& c : cases) {
    bool changed = false;
    // A filler that no case expects, so the text must be rewritten even when the value stays the
    // same.
    std::string text = "x";
    double value = c.start;
    wf::set_float_value(c.min, c.max, c.decimals, changed, c.number, text, value);
    EXPECT_EQ(value, c.value) << c.number;
    EXPECT_EQ(text, c.text) << c.number;
    EXPECT_EQ(changed, c.changed) << c.number;
  }
}

// Commits agree with decimal half-up rounding of the number's text.
TEST(NumberTexts, SetFloatValueMatchesDecimalRounding) {
  std::mt19937_64 random(83);
  // The spread is wider than the limits of ±10000, so about one number in six is clamped.
  std::uniform_real_distribution<double> spread(-12000.0, 12000.0);
  std::ostringstream lines;
  std::vector<std::string> ours;
  for (int i = 0; i < 400; ++i) {
    // Short texts with a 5 at the rounding place hit the half-way cases.
    const std::size_t decimals = static_cast<std::size_t>(i % 4);
    // Writes one to three digits more than are kept. With a single extra digit replaced by 5 the
    // text lies exactly half-way, such as 3.145 for two decimals.
    std::string text = wf::format_fixed(spread(random), decimals + 1 + static_cast<std::size_t>(i % 3));
    if (i % 2 == 0) text.back() = '5';
    const double number = std::stod(text);
    bool changed = false;
    std::string edit;
    double value = 0.0;
    wf::set_float_value(-10000.0, 10000.0, decimals, changed, number, edit, value);
    // The script gets the decimal text, not the double, so it rounds what was written and not its
    // binary approximation.
    lines << text << ' ' << decimals << '\n';
    ours.push_back(edit);
  }
  const auto dir = std::filesystem::temp_directory_path() / "num83_float_oracle";
  std::filesystem::create_directories(dir);
  const auto script = dir / "oracle.py";
  {
    std::ofstream out(script);
    out << "import sys\nfrom decimal import Decimal, ROUND_HALF_UP\n"
           "for line in open(sys.argv[1]):\n"
           "    t, d = line.split()\n"
           "    v = min(max(Decimal(t), Decimal(-10000)), Decimal(10000))\n"
           "    print(v.quantize(Decimal(1).scaleb(-int(d)), rounding=ROUND_HALF_UP))\n";
    std::ofstream(dir / "cases.txt") << lines.str();
  }
  const auto run = testkit::run_python(script, {(dir / "cases.txt").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream expected(run.output);
  std::string line;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_TRUE(std::getline(expected, line));
    // Holds only when nothing but zeros follows the sign: "-0.00" becomes "0.00", while "-0.05"
    // keeps its sign.
    if (line.starts_with("-0") && line.find_first_not_of("-0.") == std::string::npos) {
      line.erase(0, 1);  // decimal keeps the sign of a zero
    }
    EXPECT_EQ(ours[i], line) << i;
  }
}

// Draws one box per pass and records what it returned in each frame. A test has to assign box
// before the first pass, as calling an empty std::function throws.
struct BoxTest : ui_test::FormTest {
  ImRect cell{{100.0f, 100.0f}, {220.0f, 122.0f}};
  // Draw data of the latest pass. red_vertices reads it, so a pass must come first, and it shows
  // the state of that frame only.
  ImDrawData* last = nullptr;
  std::function<bool(DrawArea&)> box;
  std::vector<bool> results;

  void pass() {
    last = &frame([&](DrawArea& area) {
      auto child = area.child(area.rect(), area.make_id("cell"));
      results.push_back(box(child));
    });
  }
  // Clicks into the box and then clears results, so that later checks see only the frames after
  // the focus was gained. The default point is inside cell, at half its height.
  void focus(ImVec2 at = {150.0f, 111.0f}) {
    ui.headless().move_mouse(at);
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
    results.clear();
  }
  // The whole text arrives in one frame and the return value belongs to that frame. Tests that
  // look at stored prefixes therefore type one digit at a time.
  bool type(const char* text) {
    ui.headless().type(text);
    pass();
    return results.back();
  }
  void key(ImGuiKey k) {
    ui.headless().press_key(k);
    pass();
    ui.headless().release_key(k);
    pass();
  }
  // Selects the whole text and removes it with Backspace. KeyCtrl is cleared in between, so that
  // it counts for the A alone.
  void ctrl_a_delete() {
    ui.headless().io().KeyCtrl = true;
    key(ImGuiKey_A);
    ui.headless().io().KeyCtrl = false;
    key(ImGuiKey_Backspace);
  }
  // Clicks an empty spot far from the box to take the focus away, with frames in which the box can
  // settle its text.
  void leave() {
    ui.headless().move_mouse({600.0f, 500.0f});
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
  }
  int red_vertices() const { return testkit::gui::vertices_of(*last, wf::rgb(0xFF0000)).count; }
};

TEST_F(BoxTest, CountBoxStoresEveryValidKeystroke) {
  std::uint16_t value = 5;
  box = [&](DrawArea& area) { return wf::numeric_box_u16_min(area, cell, value, 1); };
  focus();
  ctrl_a_delete();
  EXPECT_EQ(value, 5);  // an empty box keeps the value
  EXPECT_FALSE(type("0"));
  EXPECT_EQ(value, 5);  // 0 breaks the minimum
  pass();
  // Red marks text that cannot be stored; the value underneath is still the last valid one.
  EXPECT_GT(red_vertices(), 0);
  // Removes the refused 0, so that the next digit starts a new number instead of giving "06".
  key(ImGuiKey_Backspace);
  struct Step {
    const char* typed;
    std::uint16_t value;
  };
  for (const Step s : {Step{"6", 6}, Step{"0", 60}, Step{"0", 600}}) {
    EXPECT_TRUE(type(s.typed)) << s.typed;
    EXPECT_EQ(value, s.value);
  }
  pass();
  EXPECT_EQ(red_vertices(), 0);
  leave();
  EXPECT_EQ(value, 600);
}

// Text that fails when the focus leaves gives back the value from before
// the edit, not a prefix stored on the way.
TEST_F(BoxTest, FailingTextRestoresTheValueFromBeforeTheEdit) {
  std::uint16_t value = 5;
  box = [&](DrawArea& area) { return wf::numeric_box_u16_min(area, cell, value, 1); };
  focus();
  ctrl_a_delete();
  type("6553");
  EXPECT_EQ(value, 6553);
  EXPECT_FALSE(type("6"));  // 65536 does not fit in 16 bits
  // While the focus stays, the last valid prefix remains stored; only leaving the box brings back
  // the 5.
  EXPECT_EQ(value, 6553);
  pass();
  EXPECT_GT(red_vertices(), 0);
  leave();
  EXPECT_EQ(value, 5);
  EXPECT_EQ(red_vertices(), 0);
  // A fresh edit starts from the restored value; passing text stays.
  focus();
  ctrl_a_delete();
  type("77");
  leave();
  EXPECT_EQ(value, 77);
}

TEST_F(BoxTest, ValueChangedFromOutsideShowsAtOnce) {
  std::uint32_t value = 10;
  std::string shown;
  box = [&](DrawArea& area) { return wf::numeric_box_u32_min(area, cell, value, 0); };
  // Shows 10 once before the value is changed between two frames, so the box has to notice that
  // its text is out of date.
  pass();
  value = 12345;
  pass();
  focus();
  // The text in the box is read by selecting and copying it, then looking at the clipboard.
  ui.headless().io().KeyCtrl = true;
  key(ImGuiKey_A);
  key(ImGuiKey_C);
  ui.headless().io().KeyCtrl = false;
  EXPECT_STREQ(ImGui::GetClipboardText(), "12345");
}

// A stored form's count box within 1..86400.
TEST_F(BoxTest, FormCountBoxKeystrokes) {
  namespace d = haldora::editors::designer;
  const auto size = haldora::common::stored_form_size("FormSnapshots");
  const d::FormView view = d::form("FormSnapshots", ImRect(0.0f, 0.0f, size.first, size.second), {size.first, size.second});
  const ImRect r = d::control_rect(view, "tbSampleRate");
  // The click point is taken from this rectangle; if it were empty, the keystrokes below would not
  // reach the box.
  ASSERT_GT(r.GetWidth(), 0.0f);
  std::uint32_t value = 30;
  box = [&](DrawArea& area) { return wf::numeric_box_u32(view, area, "tbSampleRate", value, 1, 86400); };
  focus({r.Min.x + 10.0f, r.GetCenter().y});
  ctrl_a_delete();
  EXPECT_EQ(value, 30u);
  EXPECT_FALSE(type("0"));
  EXPECT_EQ(value, 30u);
  key(ImGuiKey_Backspace);
  struct Step {
    const char* typed;
    std::uint32_t value;
    bool changed;
  };
  // 9, 90, 900, 9000 pass; 90000 is above the limit and stores nothing.
  for (const Step s : {Step{"6", 6, true}, Step{"0", 60, true}, Step{"0", 600, true}}) {
    EXPECT_EQ(type(s.typed), s.changed) << s.typed;
    EXPECT_EQ(value, s.value);
  }
  ctrl_a_delete();
  for (const Step s : {Step{"9", 9, true}, Step{"0", 90, true}, Step{"0", 900, true}, Step{"0", 9000, true},
                       Step{"0", 9000, false}}) {
    EXPECT_EQ(type(s.typed), s.changed) << s.typed;
    EXPECT_EQ(value, s.value);
  }
  pass();
  EXPECT_EQ(red_vertices(), 0);  // the form box stays black
  // The focus leaves on 90000: the value from before the edit comes back.
  leave();
  // The focus was held from the start, so the runs up to 600 and 9000 belong to one edit, and the
  // value before that edit is still 30.
  EXPECT_EQ(value, 30u);
}

TEST_F(BoxTest, HexBytesBox) {
  Bytes bytes(8, 0xFF);
  box = [&](DrawArea& area) { return wf::hex_bytes_box(area, cell, bytes, 8); };
  focus();
  ctrl_a_delete();
  // Unlike in the count boxes, an empty text is valid here and overwrites the value.
  EXPECT_EQ(bytes, Bytes(8, 0));  // an empty text is n zero bytes
  type("01 02");
  EXPECT_EQ(bytes, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
  leave();
  focus();
  // Leaving the box has rewritten its text in full, so the copy shows all eight bytes and not the
  // "01 02" that was typed.
  ui.headless().io().KeyCtrl = true;
  key(ImGuiKey_A);
  key(ImGuiKey_C);
  ui.headless().io().KeyCtrl = false;
  EXPECT_STREQ(ImGui::GetClipboardText(), "01 02 00 00 00 00 00 00");
  ctrl_a_delete();
  type("1 2");
  EXPECT_EQ(bytes, (Bytes{0x12, 0, 0, 0, 0, 0, 0, 0}));
  ctrl_a_delete();
  type("0102030405060708");
  const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bytes, eight);
  // The digits are appended to the sixteen already there, which makes eighteen. The text is
  // refused as a whole, not cut to eight bytes.
  EXPECT_FALSE(type("09"));  // nine bytes
  EXPECT_EQ(bytes, eight);
  pass();
  EXPECT_GT(red_vertices(), 0);
}

// The box reads the members anew in each frame, so a test changes limits, decimals or value simply
// by assigning them before the next pass.
struct FloatBoxTest : BoxTest {
  ImRect rect{{100.0f, 100.0f}, {205.0f, 120.0f}};
  double value = 2.0;
  double min = 1.0, max = 4.0, step = 1.0;
  std::size_t decimals = 0;
  FloatBoxTest() {
    box = [&](DrawArea& area) { return wf::float_box(area, rect, value, min, max, step, decimals); };
  }
  // Replaces the text and presses Enter. Results are cleared after the typing, so only frames from
  // Enter on count, and a change reported in any one of them is enough.
  bool commit(const char* text) {
    focus({130.0f, 110.0f});
    ctrl_a_delete();
    type(text);
    results.clear();
    key(ImGuiKey_Enter);
    pass();
    return std::find(results.begin(), results.end(), true) != results.end();
  }
  // Copies the text out of the focused field, then leaves it so that the next step starts with a
  // box not being edited.
  std::string shown() {
    focus({130.0f, 110.0f});
    ui.headless().io().KeyCtrl = true;
    key(ImGuiKey_A);
    key(ImGuiKey_C);
    ui.headless().io().KeyCtrl = false;
    leave();
    return ImGui::GetClipboardText();
  }
  // The two arrows share the right end of the box, one above the other: its middle is at 110, so
  // 104 hits the upper and 116 the lower one.
  bool spin(bool up) {
    results.clear();
    ui.headless().move_mouse({197.0f, up ? 104.0f : 116.0f});
    pass();
    ui.headless().press_mouse();
    pass();
    ui.headless().release_mouse();
    pass();
    return std::find(results.begin(), results.end(), true) != results.end();
  }
};

TEST_F(FloatBoxTest, CommitsRoundAndClamp) {
  struct Case {
    double min, max;
    std::size_t decimals;
    const char* typed;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {-10000, 10000, 3, "1.23456", 1.235, "1.235"},
      {-10000, 10000, 3, "20000", 10000, "10000.000"},
      {1, 4, 0, "2.5", 3, "3"},
      {1, 4, 0, "7", 4, "4"},
  };
  for (const auto& c : cases) {
    min = c.min;
    max = c.max;
    decimals = c.decimals;
    // Differs from each expected result, so every commit has to report a change; for the limits 1
    // to 4 it even starts out of range.
    value = 0.5;
    pass();
    EXPECT_TRUE(commit(c.typed)) << c.typed;
    EXPECT_EQ(value, c.value) << c.typed;
    EXPECT_EQ(shown(), c.shown) << c.typed;
  }
}

TEST_F(FloatBoxTest, RefusedTextGoesBackToTheValue) {
  value = 2.0;
  // 310 nines exceed the largest double, about 1.8 × 10^308. Such a text is refused and not
  // clamped to the maximum of 4, as "7" would be.
  EXPECT_FALSE(commit(std::string(310, '9').c_str()));
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(shown(), "2");
  EXPECT_FALSE(commit("-"));
  EXPECT_EQ(value, 2.0);
  EXPECT_FALSE(commit("1.2.3"));
  EXPECT_EQ(shown(), "2");
  EXPECT_FALSE(commit("2e1"));  // the filter refuses the letter
  EXPECT_EQ(value, 2.0);
}

TEST_F(FloatBoxTest, SpinButtons) {
  value = 2.0;
  pass();
  EXPECT_TRUE(spin(true));
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(spin(true));
  EXPECT_FALSE(spin(true));  // clamped at 4
  EXPECT_EQ(value, 4.0);
  // Typed but not committed: the down button starts from the typed 3.
  focus({130.0f, 110.0f});
  ctrl_a_delete();
  type("3");
  EXPECT_TRUE(spin(false));
  // 3 - 1 = 2. Had the button started from the stored 4, the result would be 3.
  EXPECT_EQ(value, 2.0);
}

TEST_F(FloatBoxTest, ANumberThatIsNotFiniteShowsTheMinimumAndCanBeEdited) {
  value = std::numeric_limits<double>::quiet_NaN();
  pass();
  EXPECT_EQ(shown(), "1");
  EXPECT_TRUE(commit("3"));
  EXPECT_EQ(value, 3.0);
  value = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(spin(true));  // from the shown minimum
  EXPECT_EQ(value, 2.0);
}

TEST_F(FloatBoxTest, FramedBoxNarrowsOnlyOnAChange) {
  float narrow = 1.5f;
  bool highlight = true;
  box = [&](DrawArea& area) {
    // The framed box takes its place from the cursor and not from a rectangle, so setting it in
    // each frame keeps the fixture's click points on the box.
    area.set_cursor(rect.Min);
    return wf::float_box_framed(area, narrow, highlight);
  };
  pass();
  const auto outline = testkit::gui::vertices_of(*last, wf::rgb(0xE69614));
  EXPECT_GT(outline.count, 0);
  // A 1-point stroke around the 78-point field grown by 1 on each side,
  // covering the grown rectangle's outermost pixels.
  EXPECT_NEAR(outline.min.x, rect.Min.x - 1.0f, 0.03f);
  EXPECT_NEAR(outline.max.x, rect.Min.x + 79.0f, 0.03f);
  // Committing the number already stored must report nothing. 2.0004 is rounded to 2, which
  // differs from 1.5 and is stored.
  EXPECT_FALSE(commit("1.5"));
  EXPECT_TRUE(commit("2.0004"));
  EXPECT_EQ(narrow, 2.0f);
  highlight = false;
  pass();
  EXPECT_EQ(testkit::gui::vertices_of(*last, wf::rgb(0xE69614)).count, 0);
}

}  // namespace

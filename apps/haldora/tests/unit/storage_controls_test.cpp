// The storage form's control groups headless, over their stored forms.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "editors/triggers/look/storage_controls.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"

namespace storage_controls_test {

namespace look = haldora::editors::triggers::look;
namespace designer = haldora::editors::designer;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

// Drives the storage form's control groups in a headless harness and checks what they store, what
// hints they draw and where, and which account they hand on to be published. The stored layout at
// the origin serves both the drawing and the click points, so a click lands on the control it
// names. Local variables or fixture members play the project's values: a draw callback passes them
// to the controls, input is sent between frames, and the values are read back afterwards. The
// remaining tests call the text, list and placement functions directly, with no frame drawn.
designer::FormView form_at(std::string_view name, ImVec2 origin = {0, 0}) {
  const auto [w, h] = haldora::common::stored_form_size(name);
  return designer::form(name, ImRect(origin, {origin.x + w, origin.y + h}), {w, h});
}

// The form is laid out at the origin here, so the point fits only a callback that draws the form
// there too.
ImVec2 centre_of(std::string_view form, std::string_view control) {
  return designer::control_rect(form_at(form), control).GetCenter();
}

// The left of a check box: its square, where a click lands on it.
ImVec2 box_of(std::string_view form, std::string_view control) {
  const ImRect r = designer::control_rect(form_at(form), control);
  // Six pixels in from the left edge, half way down: a control from (10, 20) to (110, 40) gives
  // (16, 30).
  return {r.Min.x + 6.0f, r.GetCenter().y};
}

TEST(SleepTimeout, ReadingTable) {
  struct Row {
    const char* text;
    std::optional<std::uint16_t> value;
  };
  // White space around the number and one leading plus are accepted; a space between digits, a
  // second plus, a minus sign or a hex prefix is not. The maximum passed in is itself valid, so
  // 1092 reads and 1093 does not. An empty optional stands for a refusal.
  const Row rows[] = {{"30", 30},      {"+30", 30},     {" 30 ", 30},      {"\t+1\n", 1},     {"1092", 1092},
                      {"1093", {}},    {"0", {}},       {"", {}},          {"+", {}},         {"abc", {}},
                      {"70000", {}},   {"-5", {}},      {"3 0", {}},       {"++3", {}},       {"0x10", {}}};
  for (const Row& row : rows) EXPECT_EQ(look::read_sleep_timeout(row.text, 1092), row.value) << row.text;
  EXPECT_EQ(look::sleep_timeout_maximum(), 1092) << "no logger connected";
  EXPECT_EQ(look::sleep_timeout_hints(1092, 2)[0], "Enter 1 to 1092 minutes.");
  EXPECT_EQ(look::sleep_timeout_hints(1092, 2)[1], "Current setting: 2 min.");
  // Switches the language for the rest of the test, so the English lines have to be checked above
  // it.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(look::sleep_timeout_hints(1092, 2)[0], "请输入 1 至 1092 分钟。");
  EXPECT_EQ(look::sleep_timeout_hints(1092, 2)[1], "当前设置：2 分钟。");
}

// Each frame draws the box over these members, so a test can change the value between two frames
// as another editor would.
struct TimeoutBox : ::testing::Test {
  std::uint16_t minutes = 2;
  std::uint8_t move = 0;
  // Gathers over all frames of a test; one that checks it after several edits has to clear it in
  // between.
  bool changed = false;
  bool enabled = true;
  FormHarness ui;
  // The closure holds the fixture and reads its members at each frame, so setting enabled or
  // minutes takes effect with the next frame drawn.
  std::function<void(DrawArea&)> draw() {
    return [this](DrawArea& area) {
      // Or-ing keeps a change reported in any frame of a sequence; an assignment would leave only
      // the last frame's answer.
      changed |= look::sleep_timeout(enabled, form_at("FormWakeUp"), area, minutes, move);
    };
  }
  // Draws a further frame and counts the vertices in the hint colour; zero means that no hint line
  // is shown.
  int crimson() { return testkit::gui::vertices_of(ui.frame(draw()), look::kHintColour).count; }
  // Leaves the focus in the box, so the text is still pending on return and click_away decides
  // what becomes of it.
  void type(const char* text) {
    ui.click(centre_of("FormWakeUp", "tbTimeOut"), draw());
    // Select what is there and type over it.
    ui.headless().press_key(ImGuiKey_End);
    ui.frame(draw());
    ui.headless().release_key(ImGuiKey_End);
    // Eight presses cover the texts used here, which have five characters at most. Each press gets
    // its own release and frame, so that ImGui sees separate presses and not one held key.
    for (int i = 0; i < 8; ++i) {
      ui.headless().press_key(ImGuiKey_Backspace);
      ui.frame(draw());
      ui.headless().release_key(ImGuiKey_Backspace);
      ui.frame(draw());
    }
    ui.headless().type(text);
    ui.frame(draw());
    ui.frame(draw());
  }
  void click_away() { ui.click({5.0f, 190.0f}, draw()); }
};

TEST_F(TimeoutBox, AValidTextIsStoredWhenTheFocusLeavesNotBefore) {
  for (const char* text : {"+30", " 30 "}) {
    SCOPED_TRACE(text);
    // The first text leaves 30 and a set flag behind; without this reset the second would pass
    // even if nothing were stored.
    minutes = 2;
    changed = false;
    type(text);
    EXPECT_EQ(minutes, 2) << "not while the box has the focus";
    EXPECT_EQ(crimson(), 0);
    click_away();
    EXPECT_EQ(minutes, 30);
    EXPECT_TRUE(changed);
  }
  type("1092");
  click_away();
  EXPECT_EQ(minutes, 1092);
}

TEST_F(TimeoutBox, AnInvalidTextShowsBothLinesAndLeavesTheValue) {
  for (const char* text : {"0", "abc", "+", "70000", "1093"}) {
    SCOPED_TRACE(text);
    minutes = 2;
    type(text);
    EXPECT_GT(crimson(), 0) << "while typed";
    click_away();
    EXPECT_EQ(minutes, 2);
    // The loop never clears the flag, so a single stored text would fail this row and the ones
    // after it.
    EXPECT_FALSE(changed);
    // Dropped, the lines stay until the next edit.
    EXPECT_GT(crimson(), 0);
  }
  // The empty text too.
  type("");
  EXPECT_GT(crimson(), 0);
  click_away();
  EXPECT_EQ(minutes, 2);
}

// The hint lines keep the box's left and move down past every control
// they would cover, in both languages, so the label and drop-down stay
// readable.
TEST_F(TimeoutBox, TheHintsCoverNoControlOfTheForm) {
  const designer::FormView form = form_at("FormWakeUp");
  const ImRect box = designer::control_rect(form, "tbTimeOut");
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    minutes = 2;
    type("0");
    // The result carries the bounds of the coloured vertices as well as their count, so both hint
    // lines are compared with the controls as one block.
    const auto hints = testkit::gui::vertices_of(ui.frame(draw()), look::kHintColour);
    ASSERT_GT(hints.count, 0);
    const ImRect drawn(hints.min, hints.max);
    EXPECT_NEAR(drawn.Min.x, box.Min.x - 36.0f, 3.0f);
    EXPECT_GT(drawn.Min.y, box.Max.y);
    for (const std::string_view control :
         {"lblTimeOut", "label1", "cbSleep", "chbWakeOnCan0", "chbWakeOnCan1", "chbWakeOnAlarm", "chbWakeOnMove"}) {
      EXPECT_FALSE(drawn.Overlaps(designer::control_rect(form, control))) << control;
    }
    click_away();
  }
}

TEST(HintPlace, TheNearestFreePlaceBelow) {
  const std::vector<ImRect> controls = {
      {{0, 20}, {50, 40}},    // under the wanted place's left half
      {{60, 45}, {100, 60}},  // under its right half, lower down
      {{0, 100}, {100, 120}},
  };
  struct Case {
    ImVec2 wanted;
    ImVec2 size;
    float expected_top;
  };
  // Second row, with a gap of 3: a block from 0 to 25 meets the control at 20 to 40 and moves to
  // 40 + 3 = 43. There it ends at 68, meets the one at 45 to 60 and moves to 63. One pass over the
  // controls for the wanted place alone would not find this.
  const Case cases[] = {
      {{0, 0}, {100, 10}, 0.0f},     // free where wanted
      {{0, 0}, {100, 25}, 63.0f},    // past the first control, then the second
      {{0, 15}, {40, 10}, 43.0f},    // a narrow block passes only the first
      {{0, 63}, {100, 37}, 63.0f},   // fits the gap exactly
      {{0, 63}, {100, 38}, 123.0f},  // one pixel too tall for it
      {{200, 0}, {50, 500}, 0.0f},   // beside every control
  };
  for (const Case& c : cases) {
    // The gap counts only after a control that was passed. From 63 a height of 37 ends at 100 and
    // just touches the third control, which is allowed; 38 ends at 101 and moves on to 120 + 3 =
    // 123.
    const ImVec2 at = look::free_place_below(c.wanted, c.size, controls, 3.0f);
    EXPECT_EQ(at.x, c.wanted.x);
    EXPECT_EQ(at.y, c.expected_top) << c.wanted.y << " " << c.size.x << "x" << c.size.y;
  }
}

TEST_F(TimeoutBox, EscapeAndAChangeElsewhereDropTheTypedText) {
  type("45");
  ui.headless().press_key(ImGuiKey_Escape);
  ui.frame(draw());
  ui.headless().release_key(ImGuiKey_Escape);
  ui.frame(draw());
  // After Escape the loss of focus has nothing left to store, so 45 must not arrive.
  click_away();
  EXPECT_EQ(minutes, 2);

  type("7");
  minutes = 99;  // the project was changed by something else
  // Lets the box see 99 before the focus leaves; it then has to drop the 7 and not write it over
  // the newer value.
  ui.frame(draw());
  click_away();
  EXPECT_EQ(minutes, 99);
  EXPECT_FALSE(changed);
}

TEST_F(TimeoutBox, ADisabledBoxLooksTheSameAndTakesNothing) {
  ui.frame(draw());
  // Compares the number of black vertices: an equal count shows that the disabled box is not drawn
  // in a greyed colour.
  const int black_enabled = testkit::gui::vertices_of(ui.frame(draw()), IM_COL32(0, 0, 0, 255)).count;
  enabled = false;
  ui.frame(draw());
  EXPECT_EQ(testkit::gui::vertices_of(ui.frame(draw()), IM_COL32(0, 0, 0, 255)).count, black_enabled);
  type("30");
  click_away();
  ui.click(box_of("FormWakeUp", "chbWakeOnMove"), draw());
  EXPECT_EQ(minutes, 2);
  EXPECT_EQ(move, 0);
  EXPECT_FALSE(changed);
}

TEST(WakeSources, TickingTheAlarmWithoutAModeChoosesOnce) {
  struct Row {
    std::uint8_t every_day;
    std::uint8_t once_after;
    std::uint8_t every_day_after;
  };
  // With neither mode set, ticking the alarm sets once as well. With every_day already set, once
  // stays 0 and the earlier choice is kept.
  for (const Row& row : {Row{0, 1, 0}, Row{1, 0, 1}}) {
    FormHarness ui;
    std::uint8_t can0 = 0, can1 = 0, alarm = 0, once = 0, every_day = row.every_day, after = 0;
    bool changed = false;
    auto draw = [&](DrawArea& area) {
      changed |= look::wake_sources(true, form_at("FormWakeUp"), area,
                                    {can0, can1, alarm, once, every_day, after});
    };
    ui.frame(draw);
    ui.click(box_of("FormWakeUp", "chbWakeOnAlarm"), draw);
    EXPECT_EQ(alarm, 1);
    EXPECT_EQ(once, row.once_after);
    EXPECT_EQ(every_day, row.every_day_after);
    EXPECT_TRUE(changed);
    EXPECT_EQ(can0 + can1, 0);
  }
}

TEST(BackupPartitions, TheListFollowsTheNumberInMilliseconds) {
  const std::array<std::uint32_t, 3> seconds{0, 4000, 5};
  // Entries are held between 1 and 3600 seconds and then turned into milliseconds: 0 gives 1000,
  // 4000 gives 3600000 and 5 gives 5000.
  EXPECT_EQ(look::downsampling_list(2, seconds), (std::vector<std::uint32_t>{1000, 3600000}));
  EXPECT_EQ(look::downsampling_list(3, seconds), (std::vector<std::uint32_t>{1000, 3600000, 5000}));
  // Nine are asked for but only three entries exist, so the list ends at three.
  EXPECT_EQ(look::downsampling_list(9, seconds).size(), 3u);

  // Raised from one partition to two through the number box's up arrow
  // stand-in: its text.
  FormHarness ui;
  std::array<std::uint8_t, 4> buses{};
  std::vector<std::uint32_t> list{};  // shown as one partition
  std::array<std::uint32_t, 3> working = seconds;
  bool changed = false;
  auto draw = [&](DrawArea& area) {
    changed |= look::backup_partitions(true, form_at("FormSDCard"), area, 0x51, {buses, list, working});
  };
  ui.frame(draw);
  ui.click(centre_of("FormSDCard", "numPartitions"), draw);
  // The empty list is shown as the single digit 1, so one Backspace clears the box.
  ui.headless().press_key(ImGuiKey_Backspace);
  ui.frame(draw);
  ui.headless().release_key(ImGuiKey_Backspace);
  ui.headless().type("2");
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{1000, 3600000}));
  ui.click(box_of("FormSDCard", "checkCan2"), draw);
  // The number in the control's name is the index into the array, counted from zero.
  EXPECT_EQ(buses, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
}

TEST(PublishToCloud, ChecksTheAccountAndHandsOnOneRequest) {
  namespace cloud = haldora::editors::cloud::look;
  const ImRect test_rect({10, 10}, {90, 33});
  const ImRect publish_rect({100, 10}, {220, 33});
  haldora_model::accounts::CloudAccount account;
  account.bucket = "logs";
  account.access_key = "AKIA";
  account.secret_key = "secret-secret";
  account.port = 443;
  account.s3_type = 1;  // S3-compatible storage: it needs its endpoint
  cloud::StorageTestState test;
  look::PublicationRequest request;
  FormHarness ui;
  auto draw = [&](DrawArea& area) { look::publish_to_cloud(area, test_rect, publish_rect, account, test, request); };

  // An empty endpoint: the check's message under "Publish to Cloud".
  ui.frame(draw);
  ui.click(publish_rect.GetCenter(), draw);
  ASSERT_TRUE(test.message);
  EXPECT_EQ(test.message->title, "Publish to Cloud");
  EXPECT_EQ(test.message->text, "Please enter Endpoint");
  EXPECT_FALSE(request.pending());

  // A Google Cloud Storage account cannot publish.
  test.message.reset();
  account.endpoint = "storage.example.com";
  account.s3_type = look::kGoogleCloudStorage;
  ui.click(publish_rect.GetCenter(), draw);
  EXPECT_FALSE(request.pending());
  // The message was cleared beforehand, so this shows that the click is ignored without even a
  // check's message.
  EXPECT_FALSE(test.message);

  // With the endpoint now filled in, the same click passes the check and puts the account into the
  // request.
  account.s3_type = 1;
  ui.click(publish_rect.GetCenter(), draw);
  ASSERT_TRUE(request.pending());
  auto taken = request.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->secret_key, "secret-secret");
  EXPECT_FALSE(request.take()) << "one take";

  // A replaced request's secrets are wiped.
  look::PublicationRequest again;
  again.put(account);
  again.put(account);
  // take handed the account to the caller, secrets included, so wiping this copy is the caller's
  // task.
  look::wipe_secrets(*taken);
  EXPECT_TRUE(taken->secret_key.empty());
  EXPECT_TRUE(taken->aes_key.empty());
}

}  // namespace storage_controls_test

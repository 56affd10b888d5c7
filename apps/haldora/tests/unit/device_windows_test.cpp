// The Set Time window's body and the logger action buttons, headless: the
// date box's look in both states, the outputs of clicks, and the buttons'
// captions and hover texts in both languages.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "device/logger_actions.hpp"
#include "device/set_time_window.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"

namespace device_windows_test {

using haldora::device::LoggerAction;
using haldora::device::TimeChoice;
using namespace haldora::device::windows;
namespace wf = haldora::editors::winforms;
using testkit::gui::vertices_of;

// Carries the window's state from frame to frame, because set_time_window edits choice and text
// through references. The choice starts at SyncWithPc, so a test that wants the date box open must
// choose Custom first.
struct SetTimeBody {
  testkit::gui::FormHarness ui;
  TimeChoice choice = TimeChoice::SyncWithPc;
  std::string text = "31/12/2023 23:59:59";
  bool enabled = true;
  bool set_time = false;
  // Refers to the draw data of the latest frame without owning it. Every call of frame() sets it
  // anew, so vertices belong to the frame just drawn and should be read before the next click.
  const ImDrawData* last = nullptr;

  void frame() {
    last = &ui.frame([this](haldora::gui::DrawArea& area) {
      haldora::gui::DrawArea body = area.child(ImRect({0, 0}, {kSetTimeWidth, kSetTimeHeight}), area.make_id("body"));
      // Cleared before the body is drawn, so a true value after frame() was reported by that very
      // frame and is not left over from an earlier one.
      set_time = false;
      set_time_window(body, "Logger Time:  01/02/2024 03:04:05", choice, text, enabled, set_time);
    });
  }
  // A click takes three frames, since the toolkit needs to see the pointer over the widget, then
  // the press, then the release on it. When it returns, set_time holds the answer of the release
  // frame.
  void click(ImVec2 at) {
    ui.headless().move_mouse(at);
    frame();
    ui.headless().press_mouse();
    frame();
    ui.headless().release_mouse();
    frame();
  }
};

// The date box's fill, frame and chevron follow the choice; its text stays
// whatever the choice.
TEST(SetTimeWindow, TheCustomBoxIsGreyedWithItsTextKept) {
  struct Case {
    TimeChoice choice;
    ImU32 back, frame, chevron;
  };
  const ImRect box{{kCustomBoxX, kCustomBoxY}, {kCustomBoxX + kCustomBoxWidth, kCustomBoxY + kCustomBoxHeight}};
  for (const Case& c : {Case{TimeChoice::Custom, wf::rgb(0xFFFFFF), wf::rgb(0x7A7A7A), wf::rgb(0x000000)},
                        Case{TimeChoice::SyncWithPc, wf::rgb(0xF0F0F0), wf::rgb(0xE9E9E9), wf::rgb(0x838383)}}) {
    SetTimeBody w;
    w.choice = c.choice;
    w.frame();
    w.frame();
    // The bounds cover every vertex in the frame's colour, so this also shows that nothing outside
    // the box is drawn in it. The one-pixel tolerance leaves room for the line's thickness and
    // smoothing.
    const auto frame = vertices_of(*w.last, c.frame);
    ASSERT_GT(frame.count, 0) << static_cast<int>(c.choice);
    EXPECT_NEAR(frame.min.x, box.Min.x, 1.0f);
    EXPECT_NEAR(frame.max.x, box.Max.x, 1.0f);
    EXPECT_NEAR(frame.min.y, box.Min.y, 1.0f);
    EXPECT_NEAR(frame.max.y, box.Max.y, 1.0f);
    const auto back = vertices_of(*w.last, c.back);
    EXPECT_GT(back.count, 0);
    // The chevron's two lines in the drop-down part: 8 wide around 9.5
    // from the right edge, 4 high around the middle line.
    bool chevron = false;
    for (int i = 0; i < w.last->CmdListsCount; ++i) {
      // The limits start reversed, so a draw list with no matching vertex keeps hi below lo and is
      // passed over by the hi > lo test.
      float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
      for (const auto& v : w.last->CmdLists[i]->VtxBuffer) {
        // Looks at the last 18 pixels of the box alone; vertices of the same colour further left,
        // or above and below the box, would stretch the measured extent.
        if (v.col != c.chevron || v.pos.x < box.Max.x - 18.0f || v.pos.x > box.Max.x) continue;
        if (v.pos.y < box.Min.y || v.pos.y > box.Max.y) continue;
        lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
        top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
      }
      if (hi > lo) {
        chevron = true;
        // With a right edge at 300 the chevron is centred on 290.5 and runs from about 286.5 to
        // 294.5.
        EXPECT_NEAR((lo + hi) / 2.0f, box.Max.x - 9.5f, 1.0f);
        EXPECT_NEAR(hi - lo, 8.0f, 1.5f);
        EXPECT_NEAR(bottom - top, 4.0f, 1.5f);
        EXPECT_NEAR((top + bottom) / 2.0f, (box.Min.y + box.Max.y) / 2.0f, 1.0f);
      }
    }
    EXPECT_TRUE(chevron) << static_cast<int>(c.choice);
    // Typing into the box edits it only while the choice is Custom.
    w.click({box.Min.x + 30.0f, box.Min.y + 10.0f});
    w.ui.headless().type("9");
    w.frame();
    w.frame();
    if (c.choice == TimeChoice::Custom) {
      // Asks for a change and no exact text, because where the typed digit lands depends on where
      // the click put the caret.
      EXPECT_NE(w.text, "31/12/2023 23:59:59");
    } else {
      EXPECT_EQ(w.text, "31/12/2023 23:59:59");
    }
  }
}

// The row at y 126 selects Custom and the one at y 103 goes back to the PC's time. The text is
// compared after the round trip, so a switch that cleared or rewrote it would show.
TEST(SetTimeWindow, RadioButtonsChooseAndSwitchingBackKeepsTheText) {
  SetTimeBody w;
  w.frame();
  w.click({30, 126});
  EXPECT_EQ(w.choice, TimeChoice::Custom);
  w.click({30, 103});
  EXPECT_EQ(w.choice, TimeChoice::SyncWithPc);
  EXPECT_EQ(w.text, "31/12/2023 23:59:59");
}

TEST(SetTimeWindow, SetTimeIsAskedOnlyWhileEnabled) {
  for (const bool enabled : {true, false}) {
    SetTimeBody w;
    w.enabled = enabled;
    w.frame();
    w.ui.headless().move_mouse({260, 166});
    w.frame();
    w.ui.headless().press_mouse();
    w.frame();
    w.ui.headless().release_mouse();
    w.frame();
    // Must be read right after the release frame, the one that reports the request; the extra
    // frame below then has to leave the flag false.
    EXPECT_EQ(w.set_time, enabled) << enabled;
    w.frame();
    EXPECT_FALSE(w.set_time) << "the request lasts one frame";
  }
}

TEST(SetTimeWindow, ClockLineAndHint) {
  EXPECT_EQ(clock_line(std::nullopt), "Current Time:");
  // 1704067199 is one second before 2024 begins in UTC, so a shift to a local time zone or a swap
  // of day and month would change the expected line.
  EXPECT_EQ(clock_line(1704067199U), "Logger Time:  31/12/2023 23:59:59");
  EXPECT_EQ(custom_time_hint(), "Enter the time as dd/MM/yyyy HH:mm:ss");
  EXPECT_EQ(custom_time_hint().size(), 37U);
  EXPECT_EQ(set_time_style().content_size.x, 313.0f);
  EXPECT_EQ(set_time_style().content_size.y, 184.0f);
}

// All six buttons in one row; each one's place, so that a click can be
// aimed at it.
struct ActionRow {
  testkit::gui::FormHarness ui;
  bool enabled = true;
  std::vector<LoggerAction> clicked;

  // Gives a point inside each button. The unlock buttons receive only a top-left corner, so their
  // points lie 80 right and 11 down from it: 170 + 80 = 250. The others are centres of the
  // rectangles in frame(): rect(5) spans 5 to 115 and 40 to 63, giving about {60, 51}. The default
  // case serves ReadModemInfo, so an action added later would land there too.
  static ImVec2 centre(LoggerAction a) {
    switch (a) {
      case LoggerAction::UnlockWithStoredKey: return {80, 11};
      case LoggerAction::UnlockWithKeyFile: return {250, 11};
      case LoggerAction::UpdateFirmware: return {60, 51};
      case LoggerAction::RefreshInfo: return {180, 51};
      case LoggerAction::CheckNfcReader: return {300, 51};
      default: return {420, 51};
    }
  }
  void frame() {
    ui.frame([this](haldora::gui::DrawArea& area) {
      const auto rect = [](float x) { return ImRect({x, 40}, {x + 110, 63}); };
      const auto note = [&](LoggerAction a, const haldora::gui::Response& r) {
        // Clicks add up over all frames and are not cleared, so a button that reported the same
        // click twice would leave two entries.
        if (r.clicked) clicked.push_back(a);
      };
      note(LoggerAction::UnlockWithStoredKey, haldora::device::unlock_with_stored_key_button(area, enabled, {0, 0}));
      note(LoggerAction::UnlockWithKeyFile, haldora::device::unlock_with_key_file_button(area, enabled, {170, 0}));
      note(LoggerAction::UpdateFirmware, haldora::device::update_firmware_button(area, enabled, rect(5)));
      note(LoggerAction::RefreshInfo, haldora::device::refresh_info_button(area, enabled, rect(125)));
      note(LoggerAction::CheckNfcReader, haldora::device::check_nfc_reader_button(
                                             area, enabled, rect(245), haldora::device::kNfcCheckHover));
      note(LoggerAction::ReadModemInfo, haldora::device::read_modem_info_button(
                                            area, enabled, rect(365), haldora::device::kModemInfoHover));
    });
  }
};

TEST(LoggerActionButtons, EachReportsItsClickAndADisabledOneNever) {
  for (const bool enabled : {true, false}) {
    for (const LoggerAction a : {LoggerAction::UnlockWithStoredKey, LoggerAction::UnlockWithKeyFile,
                                 LoggerAction::UpdateFirmware, LoggerAction::RefreshInfo,
                                 LoggerAction::CheckNfcReader, LoggerAction::ReadModemInfo}) {
      // A new row for each pair of state and button keeps clicks and pointer state of one case out
      // of the next.
      ActionRow row;
      row.enabled = enabled;
      row.frame();
      row.ui.headless().move_mouse(ActionRow::centre(a));
      row.frame();
      row.ui.headless().press_mouse();
      row.frame();
      row.ui.headless().release_mouse();
      row.frame();
      // Comparing the whole list also catches a neighbouring button that reacts to a click aimed
      // at this one.
      const std::vector<LoggerAction> expected = enabled ? std::vector{a} : std::vector<LoggerAction>{};
      EXPECT_EQ(row.clicked, expected) << static_cast<int>(a) << " enabled " << enabled;
    }
  }
}

TEST(LoggerActionButtons, CaptionsAndStoredKeyHoverAreTranslatedTheSectionsHoversAreNot) {
  using haldora::device::logger_action_caption;
  using haldora::device::logger_action_hover;
  {
    // The inner block ends this guard before the Chinese one is made, so the two language settings
    // do not overlap.
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(logger_action_hover(LoggerAction::UnlockWithStoredKey),
              "The key HALDORA 5.2 keeps for this user (\"Kolven\")");
    // Without a hover text from the caller this action has none of its own, which nullopt tells
    // apart from an empty text.
    EXPECT_EQ(logger_action_hover(LoggerAction::RefreshInfo), std::nullopt);
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::vector<std::pair<LoggerAction, std::string_view>> captions = {
      {LoggerAction::UnlockWithStoredKey, "使用 HALDORA 密钥解锁"}, {LoggerAction::UnlockWithKeyFile, "使用密钥文件解锁…"},
      {LoggerAction::UpdateFirmware, "更新到最新版本…"},          {LoggerAction::RefreshInfo, "刷新"},
      {LoggerAction::CheckNfcReader, "检查 NFC 读卡器"},          {LoggerAction::ReadModemInfo, "读取调制解调器信息"},
  };
  for (const auto& [action, chinese_text] : captions) {
    // The caption function gives the text to look up and tr() turns it into the current language,
    // so both steps are needed to get what the button shows.
    EXPECT_EQ(haldora::i18n::tr(logger_action_caption(action)), chinese_text) << static_cast<int>(action);
  }
  EXPECT_EQ(logger_action_hover(LoggerAction::UnlockWithStoredKey), "HALDORA 5.2 为此用户保存的密钥（\"Kolven\"）");
  // A text handed in by the caller comes back unchanged even in Chinese, unlike the stored key's
  // hover, which is translated.
  EXPECT_EQ(logger_action_hover(LoggerAction::CheckNfcReader, haldora::device::kNfcCheckHover),
            std::string(haldora::device::kNfcCheckHover));
  EXPECT_EQ(logger_action_hover(LoggerAction::ReadModemInfo, haldora::device::kModemInfoHover),
            std::string(haldora::device::kModemInfoHover));
}

TEST(LoggerInfoHost, PlacesTheSectionAndKeepsTheActionWithoutAClick) {
  testkit::gui::FormHarness ui;
  // An answer of 255 means that no button was clicked, so the action stays at 5; an answer of 7
  // replaces it.
  for (const std::uint8_t answer : {std::uint8_t{255}, std::uint8_t{7}}) {
    std::uint8_t action = 5;
    // Starts outside the area, so the position checks fail if the host does not call the section's
    // callback.
    ImVec2 corner{-1, -1};
    ui.frame([&](haldora::gui::DrawArea& area) {
      haldora::gui::DrawArea space = area.child(ImRect({20, 30}, {420, 330}), area.make_id("space"));
      haldora::device::logger_info_host(space, 200.0f, [&](haldora::gui::DrawArea& section) {
        corner = section.rect().Min;
        return answer;
      }, action);
    });
    // The host insets the section by 8 across and 4 down from the space's corner: 20 + 8 = 28 and
    // 30 + 4 = 34.
    EXPECT_EQ(corner.x, 28.0f);
    EXPECT_EQ(corner.y, 34.0f);
    EXPECT_EQ(action, answer == 255 ? 5 : 7);
  }
}

}  // namespace device_windows_test

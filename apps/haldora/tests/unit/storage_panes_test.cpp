// The SD card, encryption, sleep and snapshots panes: the combo entries,
// the draft that only OK applies, the sleep rules, the alarm texts and the
// enable request the snapshots pane takes from its window.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editors/storage/look/snapshots_window.hpp"
#include "editors/storage/panes.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/i18n.hpp"
#include "key_manager/window.hpp"
#include "testkit/gui/form_harness.hpp"

namespace storage_panes_test {

haldora_model::project::SnapshotFile named(std::string name) {
  haldora_model::project::SnapshotFile file;
  file.name = std::move(name);
  return file;
}

namespace look = haldora::editors::storage::look;
using haldora_model::project::LocalDateTime;
using haldora_model::project::ProjectGeneral;
using haldora_model::project::ProjectStorage;
using haldora::i18n::LanguageGuard;
using haldora::i18n::UiLanguage;

// Drops the values and keeps the texts, so a comparison made through it says nothing about the
// values. Those are checked separately.
std::vector<std::string> texts(const std::vector<look::ValueText>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text);
  return out;
}

TEST(SdCardPane, LogSizeAndTimeEntries) {
  // The entries are worded in the current interface language, so it is fixed before any text is
  // compared.
  const LanguageGuard english(UiLanguage::English);
  const std::vector<std::string> standard = {"50 MB", "100 MB", "200 MB", "500 MB"};
  EXPECT_EQ(texts(look::log_size_items(100 * look::kMegabyte)), standard);
  // A size outside the four standard ones is added at the end, not sorted in: 300 MB comes after
  // 500 MB.
  auto with = standard;
  with.push_back("300 MB");
  EXPECT_EQ(texts(look::log_size_items(300 * look::kMegabyte)), with);
  EXPECT_EQ(look::log_size_items(300 * look::kMegabyte).back().value, 300u * look::kMegabyte);
  // A size that is no whole number of megabytes is given in bytes, so the stored value is shown
  // exactly and not rounded.
  with.back() = "1000000 bytes";
  EXPECT_EQ(texts(look::log_size_items(1000000)), with);

  struct Case {
    std::uint32_t seconds;
    const char* extra;  // nullptr: one of the nine
  };
  // The extra entry uses the largest unit that divides the time evenly: 7200 gives "2 hours", 120
  // gives "2 minutes", and 90 stays "90 seconds". Zero divides by every unit, so it becomes "0
  // hours". 3600 and 172800 are already among the nine and add nothing.
  for (const Case c : {Case{3600, nullptr}, Case{172800, nullptr}, Case{7200, "2 hours"}, Case{90, "90 seconds"},
                       Case{120, "2 minutes"}, Case{0, "0 hours"}}) {
    const auto items = look::log_time_items(c.seconds);
    // Stops the test on a wrong count, because the lines below index up to the tenth entry.
    ASSERT_EQ(items.size(), c.extra ? 10u : 9u) << c.seconds;
    EXPECT_EQ(items[0].text, "5 minutes");
    EXPECT_EQ(items[8].text, "48 hours");
    if (c.extra) {
      EXPECT_EQ(items[9], (look::ValueText{c.seconds, c.extra})) << c.seconds;
    }
  }
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(look::log_time_items(7200).back().text, "2 小时");
}

TEST(SdCardPane, DraftSecondsAndKeptMilliseconds) {
  ProjectStorage storage;
  // Two delays are stored while the draft has three places, so the third shows what an unset delay
  // starts with.
  storage.downsampling_delays = {500, 60000};
  const look::SdCardDraft draft = look::sd_card_draft(storage);
  // 500 ms appears as 1 second, 60000 ms as 60, and the missing third delay as 1. The draft alone
  // therefore can't tell 500 ms from 1000 ms, which is why kept_downsampling is needed.
  EXPECT_EQ(draft.seconds, (std::array<std::uint32_t, 3>{1, 60, 1}));
  // Rebuilt from the seconds, an untouched 500 ms would become 1000 ms.
  EXPECT_EQ(look::kept_downsampling(draft, {1000, 60000, 1000}), (std::vector<std::uint32_t>{500, 60000, 1000}));
  look::SdCardDraft edited = draft;
  // Now the first delay differs from what was loaded, so its new 5000 ms replaces the stored 500.
  // The second is untouched and keeps its value.
  edited.seconds[0] = 5;
  EXPECT_EQ(look::kept_downsampling(edited, {5000, 60000}), (std::vector<std::uint32_t>{5000, 60000}));
}

// The panes drawn at the top left of a headless window.
class Pane : public ::testing::Test {
 protected:
  void frame(const std::function<void(haldora::gui::DrawArea&)>& draw) { ui_.frame(wrap(draw)); }
  void click(ImVec2 at, const std::function<void(haldora::gui::DrawArea&)>& draw) { ui_.click(at, wrap(draw)); }
  // Lays the stored form out at the origin in its own size. wrap() draws the pane at the origin
  // too, so the centre of the returned rectangle can be clicked without any conversion.
  static ImRect rect_of(std::string_view form, std::string_view control) {
    const auto [w, h] = haldora::common::stored_form_size(form);
    const auto view = haldora::editors::designer::form(form, ImRect({0, 0}, {w, h}), {w, h});
    return haldora::editors::designer::control_rect(view, control);
  }
  // The drawing function is moved into the returned lambda, which therefore doesn't depend on the
  // caller's argument staying alive. `closed_` is static, so no `this` is captured.
  static std::function<void(haldora::gui::DrawArea&)> wrap(std::function<void(haldora::gui::DrawArea&)> draw) {
    return [draw = std::move(draw)](haldora::gui::DrawArea& area) {
      // The child's id is the same in every frame, so state the pane keeps under it is found again
      // in the next one.
      haldora::gui::DrawArea inner = area.child(ImRect({0, 0}, {900, 600}), area.make_id("pane"));
      draw(inner);
      // As the editor's host does once the form is drawn: the OK, when
      // pressed, is taken and closes the window.
      closed_ = haldora::common::take_context_flag(area.context()) || closed_;
    };
  }
  testkit::gui::FormHarness ui_{ImVec2(900.0f, 600.0f)};
  // Set once an OK has been taken, and it stays set. Being static it is also shared by the tests
  // of this fixture, so a test that reads it must clear it first.
  static inline bool closed_ = false;
};

TEST_F(Pane, SdCardChangesOnlyWithOkAndKeepsUntouchedMilliseconds) {
  ProjectStorage storage;
  // 500 ms is no whole number of seconds, so it would be lost if the delays were rebuilt from the
  // seconds shown.
  storage.downsampling_delays = {500, 60000};
  storage.downsampling = 1;
  haldora_model::project::Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  std::vector<haldora_model::project::ProjectInterface>& interfaces = project.interfaces;
  // Finds a CAN interface by its index each time it is called. The interface has to exist, which
  // add_standard_interfaces sees to above.
  const auto can = [&interfaces](std::uint8_t index) -> const haldora_model::project::ProjectInterface& {
    return *std::ranges::find_if(interfaces, [index](const auto& interface) {
      return interface.kind == haldora_model::buses::InterfaceKind::Can && interface.index == index;
    });
  };
  bool changed = false;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    // The pane call stands before `||` on purpose. The other way round, the pane would no longer
    // be drawn once `changed` was true.
    changed = look::sd_card_pane(area, storage, interfaces, true) || changed;
  };
  frame(draw);
  // The tick goes into the pane's draft only, so neither the storage settings nor the interface
  // may change yet.
  click(rect_of("FormSDCard", "checkCan0").GetCenter(), draw);
  EXPECT_FALSE(changed) << "no OK, no change";
  EXPECT_EQ(storage.downsample_buses[0], 0);
  EXPECT_EQ(can(0).sd_marked, 0) << "no OK, no interface prepared";
  // Cleared just before the click, so the check below sees this OK and not an earlier one.
  closed_ = false;
  click(rect_of("FormSDCard", "btnOk").GetCenter(), draw);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(closed_) << "the OK is left for the host, which closes the window with it";
  EXPECT_EQ(storage.downsample_buses[0], 1);
  EXPECT_EQ(storage.downsampling_delays, (std::vector<std::uint32_t>{500, 60000}));
  // The ticked bus is ready for the backup partitions, the others untouched.
  EXPECT_EQ(can(0).sd_marked, 1);
  // The bus had no database entry. Preparing it adds exactly one, and that entry holds no
  // database.
  ASSERT_EQ(can(0).databases.size(), 1u);
  EXPECT_FALSE(can(0).databases[0].database);
  EXPECT_EQ(std::get<haldora_model::buses::BusSettings>(can(0).settings).log_all, 1);
  for (std::uint8_t index : {1, 2, 3}) {
    EXPECT_EQ(can(index).sd_marked, 0) << int(index);
    EXPECT_TRUE(can(index).databases.empty()) << int(index);
  }
  // OK again with nothing changed reports nothing.
  changed = false;
  // The draft now equals the stored settings, so OK finds no difference to report.
  click(rect_of("FormSDCard", "btnOk").GetCenter(), draw);
  EXPECT_FALSE(changed);
  // Clearing the partitions box leaves no backup partition.
  click(rect_of("FormSDCard", "chbUsePartitions").GetCenter(), draw);
  click(rect_of("FormSDCard", "btnOk").GetCenter(), draw);
  EXPECT_TRUE(changed);
  // Clearing the box and pressing OK resets the flag and also empties the delays, so no old list
  // is left behind.
  EXPECT_EQ(storage.downsampling, 0);
  EXPECT_TRUE(storage.downsampling_delays.empty());
}

TEST_F(Pane, SdCardWithoutPartitionsHasNoPanel) {
  ProjectStorage storage;
  storage.downsampling = 1;
  storage.downsampling_delays = {1000};
  bool changed = false;
  std::vector<haldora_model::project::ProjectInterface> interfaces(1);
  const auto before = interfaces;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    // The last argument is false here, which is what takes the partition controls away. The clicks
    // below land where they would otherwise be.
    changed = look::sd_card_pane(area, storage, interfaces, false) || changed;
  };
  frame(draw);
  click(rect_of("FormSDCard", "checkCan0").GetCenter(), draw);
  click(rect_of("FormSDCard", "chbUsePartitions").GetCenter(), draw);
  click(rect_of("FormSDCard", "btnOk").GetCenter(), draw);
  // OK is still pressed, but nothing in the draft could be altered, so it reports no change and
  // the stored partition flag stays at 1.
  EXPECT_FALSE(changed);
  EXPECT_EQ(storage.downsample_buses[0], 0);
  EXPECT_EQ(storage.downsampling, 1);
  EXPECT_EQ(interfaces, before) << "no bus ticked, none prepared";
}

TEST_F(Pane, SdCardDraftIsMadeAgainWhenThePaneReturns) {
  ProjectStorage storage;
  std::vector<haldora_model::project::ProjectInterface> interfaces;
  bool changed = false;
  bool shown = true;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    if (shown) changed = look::sd_card_pane(area, storage, interfaces, true) || changed;
  };
  frame(draw);
  click(rect_of("FormSDCard", "checkCan1").GetCenter(), draw);
  shown = false;
  // One frame without the pane is enough to end the draft. The next frame that shows the pane
  // reads the stored settings afresh.
  frame(draw);
  shown = true;
  frame(draw);
  click(rect_of("FormSDCard", "btnOk").GetCenter(), draw);
  EXPECT_FALSE(changed) << "the unconfirmed tick went with the old draft";
  EXPECT_EQ(storage.downsample_buses[1], 0);
}

TEST(SleepPane, ModesClearWhatTheyCannotUse) {
  ProjectGeneral all;
  all.sleep_mode = haldora_model::project::kNormalSleep;
  // Starts with every wake option on, so any option a mode clears shows up as a change.
  all.wake_timed = all.wake_every_day = all.wake_once = all.wake_after_sleep = 1;
  all.wake_on_can0 = all.wake_on_can1 = all.wake_on_movement = 1;
  ProjectGeneral deep = all;
  look::apply_sleep_mode(deep, haldora_model::project::kDeepSleep);
  // The options are flags of 0 or 1, so a sum of 0 means that each of them is cleared. Deep sleep
  // loses the timed and CAN wake-ups but keeps movement.
  EXPECT_EQ(deep.wake_timed + deep.wake_on_can0 + deep.wake_on_can1, 0);
  EXPECT_EQ(deep.wake_on_movement, 1);
  ProjectGeneral none = all;
  look::apply_sleep_mode(none, haldora_model::project::kNoSleep);
  EXPECT_EQ(none.wake_timed + none.wake_every_day + none.wake_once + none.wake_after_sleep + none.wake_on_can0 +
                none.wake_on_can1 + none.wake_on_movement,
            0);
  ProjectGeneral normal = all;
  // Normal sleep can use every option, so applying it must leave the whole structure equal to what
  // it was.
  look::apply_sleep_mode(normal, haldora_model::project::kNormalSleep);
  EXPECT_EQ(normal, all);
}

TEST(SleepPane, AlarmTexts) {
  const std::chrono::year_month_day date{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{7}};
  // The time of day is held in seconds since midnight: 8 * 3600 + 5 * 60 + 9 = 29109.
  const LocalDateTime at{date, 8 * 3600 + 5 * 60 + 9, 0};
  EXPECT_EQ(look::alarm_time_text(at), "08:05:09");
  // The day comes before the month, so 07/03/2026 is 7 March.
  EXPECT_EQ(look::alarm_date_time_text(at), "07/03/2026 08:05:09");
  struct Case {
    const char* typed;
    std::optional<LocalDateTime> read;
  };
  const LocalDateTime minute{date, 8 * 3600 + 5 * 60, 0};
  // Dates are read in both orders, with slashes or as year-month-day, and the latter may leave out
  // the seconds, which then count as 0. Trailing text, a date without a time, a day that doesn't
  // exist and an empty text all give no value.
  for (const Case& c : {Case{"07/03/2026 08:05:09", at}, Case{"2026-03-07 08:05:09", at},
                        Case{"2026-03-07 08:05", minute}, Case{"07/03/2026 08:05:09 trailing", std::nullopt},
                        Case{"2026-03-07", std::nullopt}, Case{"31/02/2026 10:00:00", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(look::read_alarm_date_time(c.typed), c.read) << c.typed;
  }
  // The last second of a day: 23 * 3600 + 59 * 60 + 59 = 86399. A bare time needs its seconds, so
  // "12:00" is refused below.
  EXPECT_EQ(look::read_alarm_time("23:59:59"), 86399u);
  EXPECT_EQ(look::read_alarm_time("12:00"), std::nullopt);
  EXPECT_EQ(look::read_alarm_time("12:00:00x"), std::nullopt);
}

TEST_F(Pane, SleepAlarmWithoutKindBecomesEveryDayOnce) {
  ProjectGeneral general;
  general.sleep_mode = haldora_model::project::kNormalSleep;
  general.wake_timed = 1;
  bool changed = false;
  // Merely drawing the pane corrects the settings: a timed wake-up with no kind chosen becomes an
  // every-day one, and that counts as a change. `changed` is assigned here, not accumulated, so it
  // speaks for this frame alone.
  frame([&](haldora::gui::DrawArea& area) { changed = look::sleep_pane(area, general); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.wake_every_day, 1);
  EXPECT_EQ(general.wake_once + general.wake_after_sleep, 0);
  // The corrected settings are now consistent, so a second frame must report nothing. Otherwise
  // the project would count as changed in every frame.
  frame([&](haldora::gui::DrawArea& area) { changed = look::sleep_pane(area, general); });
  EXPECT_FALSE(changed);
  // A radio button chooses the kind and clears the others.
  const auto draw = [&](haldora::gui::DrawArea& area) { changed = look::sleep_pane(area, general) || changed; };
  const ImRect once = rect_of("FormWakeUp", "rbWakeOnce");
  // Aims 7 units in from the left edge, where a radio button has its circle, and not at the middle
  // of the control.
  click({once.Min.x + 7.0f, once.GetCenter().y}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.wake_once, 1);
  EXPECT_EQ(general.wake_every_day, 0);
}

TEST(EncryptionPane, KeyEntries) {
  const LanguageGuard english(UiLanguage::English);
  const std::vector<haldora_services::rsa_keys::LoggerKey> keys = {{"Fleet", "AAAA", true}, {"Spare", "BBBB", false}};
  const auto known = look::key_choices(keys, "Spare");
  EXPECT_EQ(texts(known.items), (std::vector<std::string>{"Fleet", "Spare"}));
  // The selection is an index into the items, found by the key's name.
  EXPECT_EQ(known.selected, 1u);
  const auto unknown = look::key_choices(keys, "Old");
  // A key name missing from the list gets an entry of its own at the end, and that entry is
  // selected, so the project's key isn't silently swapped for a known one.
  EXPECT_EQ(texts(unknown.items),
            (std::vector<std::string>{"Fleet", "Spare", "Key from logger (not in this PC's key list)"}));
  EXPECT_EQ(unknown.selected, 2u);
  // With no key name there is no selection at all, which is different from selecting the first
  // entry.
  EXPECT_EQ(look::key_choices(keys, "").selected, std::nullopt);
}

TEST_F(Pane, EncryptionWithoutKeyClearsEncryptAndLockAndManageKeysAsks) {
  const std::vector<haldora_services::rsa_keys::LoggerKey> keys = {{"Fleet", "AAAA", true}};
  ProjectGeneral general;
  general.encrypt_data_log = 1;
  general.lock_device = 1;
  bool changed = false;
  // `changed` holds the answer of the last frame drawn only, so each check speaks for the frame or
  // click just before it.
  const auto draw = [&](haldora::gui::DrawArea& area) { changed = look::encryption_pane(area, general, keys); };
  frame(draw);
  EXPECT_TRUE(changed);
  // Both options need a key, so the first frame clears them. The second finds nothing left to
  // clear.
  EXPECT_EQ(general.encrypt_data_log + general.lock_device, 0);
  frame(draw);
  EXPECT_FALSE(changed);
  // The boxes take no clicks without a key.
  click(rect_of("FormEncryptionOptions", "chbLock").GetCenter(), draw);
  EXPECT_EQ(general.lock_device, 0);
  // A key from the logger stays as it is, with its options.
  general.encryption_key = "Old";
  general.lock_device = 1;
  // "Old" isn't in the key list, yet any name is enough to make the boxes work. The click sets
  // encryption and leaves the lock and the name alone.
  click(rect_of("FormEncryptionOptions", "chbEncryptDatalog").GetCenter(), draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(general.encrypt_data_log, 1);
  EXPECT_EQ(general.lock_device, 1);
  EXPECT_EQ(general.encryption_key, "Old");

  const ImRect combo = rect_of("FormEncryptionOptions", "cbEncryption");
  // The read gives an optional, so this checks that no request has been stored yet. The last line
  // compares the value itself.
  EXPECT_FALSE(ui_.context().memory().read<bool>(haldora::key_manager::encryption_manager_request_id()));
  // This click is placed by its distance from the top of the combo, not by looking up a control,
  // so it depends on the pane's layout below the combo.
  click({74.0f, combo.Min.y + 111.0f}, draw);
  EXPECT_EQ(ui_.context().memory().read<bool>(haldora::key_manager::encryption_manager_request_id()), true);
}

TEST_F(Pane, SnapshotsPaneAppliesTheEnableRequestOnce) {
  haldora_model::project::Project project;
  project.snapshot_files.push_back(named("Trip"));
  const look::SnapshotsPaneInputs inputs{.owner_key = 7, .analog_count = 2, .digital_count = 2, .jobs = nullptr};
  bool changed = false;
  int frames = 0;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    // Must be the same name in the same area that the pane uses, or the state taken below would
    // not be the pane's own.
    const ImGuiID id = area.make_id("snapshots-window");
    // True in the second frame only. The first has to run untouched so that the pane stores its
    // window state.
    if (frames++ == 1) {
      // What the dialog's enable button leaves in the window's state.
      auto state = area.memory().take<look::snapshots::SnapshotsWindowState>(id);
      ASSERT_TRUE(state);
      state->enable_request = {0, 3};
      // take() removed the state from memory, so it is put back with the request in it before the
      // pane is drawn and reads it.
      area.memory().insert(id, std::move(*state));
    }
    changed = look::snapshots_pane(area, project, inputs);
  };
  frame(draw);
  EXPECT_FALSE(changed);
  // Looked up through a const project, so the check itself can't add the settings it is looking
  // for.
  EXPECT_EQ(haldora::editors::storage::channels_settings(std::as_const(project)), nullptr);
  frame(draw);
  EXPECT_TRUE(changed);
  const auto* settings = haldora::editors::storage::channels_settings(std::as_const(project));
  ASSERT_NE(settings, nullptr);
  // The request named entries 0 and 3, and the accelerometer's settings are there as a result.
  EXPECT_TRUE(settings->accelerometer.has_value());
  frame(draw);
  EXPECT_FALSE(changed) << "taken once";
}

}  // namespace storage_panes_test

// The snapshot list editor drawn alone in a window until the Snapshots
// window hosts it: one file with a signal and an input item, the input item
// selected.

#include "editors/storage/snapshot_editor.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace st = haldora::editors::storage;

// The selected input item's row is filled with the highlight from edge to
// edge of the grid; the signal row above it is not.
TEST_F(Screens, SnapshotEditorWithASelectedRow) {
  haldora_model::project::SnapshotFile file;
  file.name = "Trip";
  file.sampling_rate = 10;
  file.upload_rate = 60;
  file.items.resize(1);
  file.items[0].signal.Name = "EngineSpeed";
  file.items[0].can_id = 0x0CF00400;
  file.items[0].bus = 1;
  file.channels = {{0, 3}};
  const ImVec2 size{534.0f, 335.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_snapshot_editor_selected.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_snapshot_editor_selected_zh.png"}}) {
    std::vector<haldora_model::project::SnapshotFile> files{file};
    st::SnapshotEditorState state;
    state.row_selection = {{1, 0}};
    bool changed = false;
    ImVec2 origin;
    const Image shot = window_frames("Snapshots", size, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      st::show_snapshot_editor(state, files, changed, area);
    });
    keep(shot, name);
    const auto [w, h] = haldora::common::stored_form_size("FormSnapshots");
    const auto view = haldora::editors::designer::form("FormSnapshots", ImRect(origin, {origin.x + size.x, origin.y + size.y}),
                                                       {w, h});
    const ImRect grid = haldora::editors::designer::control_rect(view, "gridSnapshots");
    // The highlight is one row (22 lines, the grid lines aside) under the
    // header and the signal row: scan the grid's lines for it.
    const int left = static_cast<int>(grid.Min.x) + 4, width = static_cast<int>(grid.GetWidth()) - 8;
    int first_lit = -1, lit = 0;
    for (int y = static_cast<int>(grid.Min.y); y < static_cast<int>(grid.Max.y); ++y) {
      if (share_near(shot, {left, y, width, 1}, {0x1D, 0xA0, 0x99}, 12) > 0.6) {
        if (first_lit < 0) first_lit = y;
        ++lit;
      }
    }
    EXPECT_GE(lit, 20) << name;
    EXPECT_LE(lit, 22) << name;
    EXPECT_GE(first_lit, static_cast<int>(grid.Min.y) + 23 + 22) << name << ": below the header and the signal";
    EXPECT_FALSE(changed);
  }
}

}  // namespace

#include "editors/storage/look/add_items_form.hpp"
#include "haldora/editors/designer/grids.hpp"

namespace {

// The add-items dialog on internal channels, drawn alone in a window until
// the Snapshots window hosts it: the accelerometer runs without impact
// logging, so of the IMU rows only Accel IMPACT, the gyroscope and the
// orientation are grey; the selected grey row names its source on the
// enable button.
TEST_F(Screens, AddItemsInternalChannels) {
  namespace snap = haldora::editors::storage::look::snapshots;
  haldora_model::buses::InputSettings settings;
  settings.accelerometer = haldora_model::buses::AccelerometerSettings{16, -16, 100, 0, 0};
  const ImVec2 size{868.0f, 480.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_add_items_internal.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_add_items_internal_zh.png"}}) {
    snap::AddItemsMode mode = snap::AddChannelsMode{};
    std::optional<dbc::model::DbcDatabase> opened;
    std::uint8_t filter = 2;
    haldora::editors::storage::InputItemRef selected{0, 3}, enable = snap::kNoChannel;
    bool open_dbc = false, full = false, changed = false, close = false;
    std::vector<haldora_model::project::SnapshotFile> files(1);
    ImVec2 origin;
    const Image shot = window_frames("Select Items", size, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      snap::AddItemsContext context{.dbc_job_pending = false,
                                    .selected_file = 0,
                                    .mode = mode,
                                    .opened_dbc = opened,
                                    .internal_filter = filter,
                                    .selected_channel = selected,
                                    .enable_request = enable,
                                    .open_dbc_request = open_dbc,
                                    .databases = {},
                                    .settings = &settings,
                                    .analog_count = 0,
                                    .digital_count = 0,
                                    .files = files,
                                    .full = full,
                                    .changed = changed,
                                    .close = close};
      snap::add_items_form(context, area);
    });
    keep(shot, name);
    const auto [w, h] = haldora::common::stored_form_size("FormAddItems");
    const auto view = haldora::editors::designer::form("FormAddItems", ImRect(origin, {origin.x + size.x, origin.y + size.y}),
                                                       {w, h});
    const ImRect grid = haldora::editors::designer::control_rect(view, "gridItems");
    // Under the 23-point header, moved 27 down, rows of the stored row
    // height: rows 0-2 (Accel X, Y, Z) are ready, row 3 (IMPACT) is
    // selected, rows 4-6 (gyroscope) grey.
    const auto style = haldora::editors::designer::grid_style(view, "gridItems");
    const int pitch = static_cast<int>(style.row_height);
    const int left = static_cast<int>(grid.Min.x) + 45, top = static_cast<int>(grid.Min.y) + 27 + 23;
    const auto rgb_of = [](ImU32 c) {
      return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((c >> 16) & 0xFF)};
    };
    const auto sel = rgb_of(style.selection_back);
    EXPECT_GT(share_near(shot, {left, top + 3 * pitch + 3, 400, pitch - 6}, sel, 12), 0.6)
        << name << ": the selected row";
    EXPECT_LT(share_near(shot, {left, top + 2 * pitch + 3, 400, pitch - 6}, sel, 12), 0.05)
        << name << ": the row above";
    // A ready row's text is black; a grey row has no dark pixel at all.
    const Rect ready_row{left, top + 0 * pitch + 3, 400, pitch - 6};
    const Rect grey_row{left, top + 4 * pitch + 3, 400, pitch - 6};
    EXPECT_GT(share_near(shot, ready_row, {0, 0, 0}, 60), 0.004) << name << ": a ready row";
    EXPECT_EQ(share_near(shot, grey_row, {0, 0, 0}, 60), 0.0) << name << ": a grey row";
    EXPECT_GT(share_near(shot, grey_row, {128, 128, 128}, 40), 0.005) << name << ": a grey row";
    EXPECT_FALSE(changed);
  }
}

}  // namespace

#include "editors/storage/look/key_label_dialog.hpp"
#include "editors/storage/look/snapshot_window.hpp"

namespace {

// Pixels of a strong red in the area.
int red_pixels(const Image& image, Rect area) {
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      if (p[0] >= 0xC0 && p[1] <= 0x60 && p[2] <= 0x60) ++count;
    }
  return count;
}

// The key label dialog over a label that an existing key has in other
// letter case: the check's message in red under the box, nowhere else.
TEST_F(Screens, KeyLabelDialogWithItsError) {
  namespace rk = haldora::editors::storage::look::rsa_keys;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_key_label_dialog.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_key_label_dialog_zh.png"}}) {
    bool open = true;
    std::string label = "FLEET";
    const std::vector<haldora::key_manager::RsaKeyEntry> keys{{"Fleet", "id", true}};
    std::optional<ImVec2> at;
    const Image shot = own_frames(language, [&] {
      rk::show_key_label_dialog({open, label, keys, false, {}}, *app_->context);
      at = haldora::common::stored_dialog_position(*app_->context, rk::key_label_window_id());
    });
    keep(shot, name);
    ASSERT_TRUE(at) << name;
    const int left = static_cast<int>(at->x) + 1, top = static_cast<int>(at->y) + 31;
    EXPECT_GT(red_pixels(shot, {left + 13, top + 89, 240, 16}), 20) << name << ": the message";
    EXPECT_EQ(red_pixels(shot, {left, top + 18, 264, 70}), 0) << name << ": nothing red above it";
    EXPECT_TRUE(open);
  }
}

// The snapshot editor in its window, one file listed.
TEST_F(Screens, SnapshotWindow) {
  namespace snap = haldora::editors::storage::look::snapshots;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_snapshot_window.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_snapshot_window_zh.png"}}) {
    std::vector<haldora_model::project::SnapshotFile> files(1);
    files[0].name = "Trip";
    files[0].sampling_rate = 10;
    files[0].upload_rate = 60;
    st::SnapshotEditorState state;
    bool changed = false;
    std::optional<ImVec2> at;
    const Image shot = own_frames(language, [&] {
      snap::show_snapshot_window(state, files, changed, *app_->context, 0x5A4E);
      at = haldora::common::stored_dialog_position(*app_->context, 0x5A4E);
    });
    keep(shot, name);
    ASSERT_TRUE(at) << name;
    const ImVec2 size = haldora::common::form_window_size(snap::snapshot_window_frame());
    // The frame's grey border runs round the window's edge.
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    EXPECT_GT(share_near(shot, {x, y + 40, 1, 40}, rgb(0x808080), 12), 0.95) << name << ": the left border";
    EXPECT_GT(share_near(shot, {x + static_cast<int>(size.x) - 1, y + 40, 1, 40}, rgb(0x808080), 12), 0.95) << name;
    EXPECT_FALSE(changed);
  }
}

}  // namespace

#include "key_manager/window.hpp"
#include "updates/windows.hpp"

namespace {

// The Encryption Manager over two keys of a temporary key place, "Old"
// active: newest first, so the red label is the list's second row.
TEST_F(Screens, EncryptionManagerWithTwoKeys) {
  namespace km = haldora::key_manager;
  testkit::TempDir keys;
  const haldora_services::rsa_keys::KeyPlace place{keys.path() / "keys"};
  {
    auto store = haldora_services::rsa_keys::list_logger_keys(place);
    ASSERT_TRUE(store.create_key("Old"));
    ASSERT_TRUE(store.create_key("New"));
    ASSERT_TRUE(store.set_active_key("Old"));
  }
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "30_encryption_manager.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "30_encryption_manager_zh.png"}}) {
    km::EncryptionWindow window;
    window.place.manager = km::new_manager(km::open_key_store(place));
    window.open = true;
    std::optional<ImVec2> at;
    const Image shot = own_frames(language, [&] {
      haldora::updates::show_encryption_manager_window(app_->context, window);
      at = window.position;
    });
    keep(shot, name);
    ASSERT_TRUE(at) << name;
    // The child window's dark title bar and its grey cross of 2 × 2 squares.
    EXPECT_TRUE(patch_is(shot, {at->x + 200.0f, at->y + 6.0f}, 0x404040)) << name;
    const float right = at->x + 1.0f + km::encryption_form_size().x + 1.0f;
    EXPECT_GT(share_near(shot, {static_cast<int>(right) - 32, static_cast<int>(at->y) + 4, 24, 24}, rgb(0xBFBFBF), 8),
              0.15)
        << name;
    // The list box's rows: 13 points each plus the toolkit's spacing, from
    // one point inside its stored rectangle (15, 56, 209 × 215).
    const int left = static_cast<int>(at->x) + 1 + 16, top = static_cast<int>(at->y) + 31 + 57;
    const int pitch = 13 + static_cast<int>(ImGui::GetStyle().ItemSpacing.y);
    EXPECT_EQ(red_pixels(shot, {left, top, 200, pitch}), 0) << name << ": New is not active";
    EXPECT_GT(red_pixels(shot, {left, top + pitch, 200, 13}), 10) << name << ": Old is, in red";
    EXPECT_TRUE(window.open);
  }
}

}  // namespace

#include "editors/triggers/look/storage_controls.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "editors/storage/panes.hpp"
#include "testkit/gui/drawn_text.hpp"

namespace {

// The sleep and wake-up pane as the configuration window shows it, with a
// time-out typed out of range: the two crimson hint lines under the box, in
// Chinese in the Chinese UI. The label, the hint and the stored value all
// speak of minutes; the sleep mode has its drop-down; the form's stored
// placeholders and its OK/Cancel stay hidden.
TEST_F(Screens, WakeUpPopupWithAnInvalidTimeOut) {
  namespace look = haldora::editors::storage::look;
  namespace designer = haldora::editors::designer;
  const auto [w, h] = haldora::common::stored_form_size("FormWakeUp");
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "28_wake_up_invalid_timeout.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "28_wake_up_invalid_timeout_zh.png"}}) {
    haldora_model::project::ProjectGeneral general;
    general.sleep_mode = haldora_model::project::kNormalSleep;
    general.wake_on_can0 = 1;
    general.can_sleep_minutes = 2;
    ImVec2 origin{};
    ImRect box, mode, label;
    int frame_number = 0;
    std::vector<ScriptedInput> inputs(3);
    auto content = [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      const auto form = designer::form("FormWakeUp", ImRect(origin, {origin.x + w, origin.y + h}), {w, h});
      box = designer::control_rect(form, "tbTimeOut");
      mode = designer::control_rect(form, "cbSleep");
      label = designer::control_rect(form, "lblTimeOut");
      // Typed before the box is drawn: the toolkit hands a frame's
      // characters to the focused editor within that frame.
      if (frame_number++ == 4) ImGui::GetIO().AddInputCharactersUTF8("0000");
      look::sleep_pane(area, general);
    };
    const char* title = "Sleep/Wake Up Options";
    // Two passes: the first places the box, the second clicks into it and types.
    window_frames(title, {w, h}, language, content, 2);
    inputs[0] = {box.GetCenter(), {false, false, false}, {}};
    inputs[1] = {box.GetCenter(), {true, false, false}, {}};
    inputs[2] = {box.GetCenter(), {false, false, false}, {}};
    frame_number = 0;
    ImVec2 position{20.0f, 20.0f};
    std::string shown_title;
    {
      const haldora::i18n::LanguageGuard guard(language);
      shown_title = haldora::i18n::tr(title);
    }
    const Image shot = own_frames(language, [&] {
      haldora::app::frame_window(*app_->context, 0x7219, position, shown_title, {w, h}, [&] {
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        content(area);
      });
    }, 8, inputs);
    const std::vector<testkit::gui::DrawnRun> runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    keep(shot, name);
    EXPECT_EQ(general.can_sleep_minutes, 2) << name << ": nothing stored while typed";
    const int left = static_cast<int>(box.Min.x) - 36;
    const auto crimson = [&](Rect band) {
      int count = 0;
      for (int y = band.y; y < band.y + band.height; ++y)
        for (int x = band.x; x < band.x + band.width; ++x) {
          const auto p = shot.at(x, y);
          if (p[0] >= 0xB0 && p[1] <= 0x70 && p[2] <= 0x80 && p[2] >= 0x20) ++count;
        }
      return count;
    };
    const auto rect_of_control = [](const ImRect& r) {
      return Rect{static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
                  static_cast<int>(r.GetHeight())};
    };
    // The lines keep the box's left but lie clear of the time-out's label
    // and the sleep-mode drop-down, which stay readable.
    EXPECT_EQ(crimson(rect_of_control(label)), 0) << name << ": over the time-out's label";
    EXPECT_EQ(crimson(rect_of_control(mode)), 0) << name << ": over the sleep mode";
    int top = static_cast<int>(box.Max.y) + 3;
    while (top < static_cast<int>(box.Max.y) + 150 && crimson({left, top, 200, 1}) == 0) ++top;
    EXPECT_GT(crimson({left, top, 200, 13}), 15) << name << ": the first line";
    EXPECT_GT(crimson({left, top + 13, 200, 13}), 15) << name << ": the second line";
    EXPECT_EQ(crimson({left, top + 30, 200, 10}), 0) << name << ": nothing below";
    // The drop-down of the sleep mode shows the mode's name.
    const auto drawn = [&](std::string_view piece, const ImRect& within) {
      return std::ranges::any_of(runs, [&](const testkit::gui::DrawnRun& run) {
        return run.text.find(piece) != std::string::npos && within.Contains(ImRect(run.min, run.max).GetCenter());
      });
    };
    const std::string normal_sleep = [&] {
      const haldora::i18n::LanguageGuard guard(language);
      return std::string(haldora::i18n::tr("Normal Sleep"));
    }();
    EXPECT_TRUE(drawn(normal_sleep, mode)) << name << ": the sleep mode's drop-down\n" << testkit::gui::describe(runs);
    const ImRect everywhere({0.0f, 0.0f}, {10000.0f, 10000.0f});
    if (language == haldora::i18n::UiLanguage::English) {
      EXPECT_TRUE(drawn("(minutes)", everywhere)) << name << "\n" << testkit::gui::describe(runs);
      EXPECT_TRUE(drawn("minutes.", everywhere)) << name;
    }
    // None of the form's stored placeholders or buttons is drawn.
    for (const std::string_view stray : {"(local)", "(s)", "OK", "Cancel"})
      EXPECT_FALSE(drawn(stray, everywhere)) << name << ": " << stray << "\n" << testkit::gui::describe(runs);
  }
}

}  // namespace

#include "app/windows.hpp"

namespace {

// The settings window on its Encryption Manager section, one key listed.
TEST_F(Screens, SettingsWindowEncryptionSection) {
  namespace km = haldora::key_manager;
  testkit::TempDir keys;
  const haldora_services::rsa_keys::KeyPlace place{keys.path() / "keys"};
  {
    auto store = haldora_services::rsa_keys::list_logger_keys(place);
    ASSERT_TRUE(store.create_key("Fleet"));
  }
  app_->encryption_manager.section.manager = km::new_manager(km::open_key_store(place));
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "09_settings_encryption.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "09_settings_encryption_zh.png"}}) {
    app_->settings.language = language;
    haldora::app::open_settings_view(*app_);
    app_->settings_window->section = 1;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->settings_window);
    const ImVec2 at = app_->settings_window->position;
    // The red active key in the list's first row, inside the form's place.
    const int left = static_cast<int>(at.x) + 1 + 12 + 16, top = static_cast<int>(at.y) + 31 + 12 + 57;
    EXPECT_GT(red_pixels(shot, {left, top, 200, 13}), 10) << name;
    // The window's bottom edge at the section's height.
    const Rect edge{static_cast<int>(at.x) + 50,
                    static_cast<int>(at.y) + 32 + static_cast<int>(haldora::app::kEncryptionSectionHeight) - 1, 300, 1};
    EXPECT_GT(share_near(shot, edge, rgb(0x808080), 12), 0.95) << name;
  }
  app_->settings_window.reset();
}

}  // namespace

#include "editors/storage/look/snapshots_window.hpp"
#include "editors/storage/panes.hpp"

namespace {

// The Snapshots window in its frame with "Select Items" open over it, in
// signals mode over a library of a standard, an extended and a long
// standard identifier: each identifier whole in the Ident column.
TEST_F(Screens, SelectItemsOverSnapshots) {
  namespace snap = haldora::editors::storage::look::snapshots;
  namespace model = dbc::model;
  std::vector<haldora_model::project::LibraryDbc> library(1);
  library[0].record.FileName = "vehicle.dbc";
  const auto add = [&](std::string message, std::uint32_t id, model::DbcMsgType type, std::string signal,
                       std::string units) {
    model::DbcMessage m;
    m.Name = std::move(message);
    m.CANID = id;
    m.MsgType = type;
    model::DbcSignal s;
    s.Name = std::move(signal);
    s.Units = std::move(units);
    s.StartBit = 8;
    s.BitCount = 16;
    m.Items.push_back(std::move(s));
    library[0].record.Messages.push_back(std::move(m));
  };
  add("Engine", 0x1A, model::DbcMsgType::Standard, "EngineRPM", "rpm");
  add("RPM_Status", 0x1A, model::DbcMsgType::Extended, "RPM_Valid", "");
  add("Wide", 0x1ABCD, model::DbcMsgType::Standard, "WideSignal", "V");
  add("Body", 0x18FEF100, model::DbcMsgType::J1939PG, "DoorState", "");
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_select_items_over_snapshots.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_select_items_over_snapshots_zh.png"}}) {
    std::vector<haldora_model::project::SnapshotFile> files(1);
    files[0].name = "Trip";
    files[0].sampling_rate = 10;
    files[0].upload_rate = 60;
    snap::SnapshotsWindowState state = snap::fresh_snapshots_state(0);
    state.mode = snap::AddSignalsMode{"", {{0, 0}, {2, 0}}, 0};
    bool changed = false;
    std::optional<ImVec2> at;
    const auto [fw, fh] = haldora::common::stored_form_size("FormSnapshots");
    ImVec2 position{20.0f, 20.0f};
    const Image shot = own_frames(language, [&] {
      haldora::app::frame_window(*app_->context, 0x5A4F, position, std::string(haldora::i18n::tr("Snapshots")),
                                 {fw, fh}, [&] {
            haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
            const snap::SnapshotsWindowContext context{.databases = library,
                                                       .settings = nullptr,
                                                       .owner_key = 0,
                                                       .analog_count = 4,
                                                       .digital_count = 4,
                                                       .files = files,
                                                       .id = 0x5A4F,
                                                       .jobs = nullptr};
            changed = snap::show_snapshots_window(context, area, state) || changed;
          });
      at = haldora::common::stored_dialog_position(*app_->context, snap::select_items_window_id(0x5A4F));
    }, 5);
    keep(shot, name);
    ASSERT_TRUE(at) << name;
    EXPECT_FALSE(changed) << name;
    EXPECT_TRUE(std::holds_alternative<snap::AddSignalsMode>(state.mode)) << name;
  }
}

// The SD card pane of a logger with partitions: two backup partitions, the
// first one at 500 ms, CAN 0 logged; a log size of 300 MB adds its entry.
TEST_F(Screens, SdCardPaneWithPartitions) {
  namespace look = haldora::editors::storage::look;
  const auto [w, h] = haldora::common::stored_form_size("FormSDCard");
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_sd_card_pane.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_sd_card_pane_zh.png"}}) {
    haldora_model::project::ProjectStorage storage;
    storage.max_log_size = 300 * look::kMegabyte;
    storage.max_log_time = 7200;
    storage.downsampling = 1;
    storage.downsampling_delays = {500, 60000};
    storage.downsample_buses = {1, 0, 0, 0};
    std::vector<haldora_model::project::ProjectInterface> interfaces;
    bool changed = false;
    const Image shot = window_frames("SD Card", {w, h}, language, [&](haldora::gui::DrawArea& area) {
      changed = look::sd_card_pane(area, storage, interfaces, true) || changed;
    });
    keep(shot, name);
    EXPECT_FALSE(changed) << name;
  }
}

// The encryption pane with a key from the logger, and the sleep pane with
// a daily alarm.
TEST_F(Screens, EncryptionAndSleepPanes) {
  namespace look = haldora::editors::storage::look;
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                          std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
    haldora_model::project::ProjectGeneral general;
    general.encryption_key = "Workshop";
    general.encrypt_data_log = 1;
    general.sleep_mode = haldora_model::project::kNormalSleep;
    general.wake_timed = 1;
    general.wake_every_day = 1;
    general.wake_on_can0 = 1;
    general.wake_time.seconds_of_day = 6 * 3600 + 30 * 60;
    const std::vector<haldora_services::rsa_keys::LoggerKey> keys = {{"Fleet", "AAAA", true}};
    const auto [ew, eh] = haldora::common::stored_form_size("FormEncryptionOptions");
    keep(window_frames("Encryption", {ew, eh}, language,
                       [&](haldora::gui::DrawArea& area) { look::encryption_pane(area, general, keys); }),
         std::string("29_encryption_pane") + suffix + ".png");
    const auto [sw, sh] = haldora::common::stored_form_size("FormWakeUp");
    // The pane's title in the language of the picture.
    const char* sleep_title = nullptr;
    {
      const haldora::i18n::LanguageGuard guard(language);
      sleep_title = haldora::i18n::tr("Sleep/Wake Up Options");
    }
    keep(window_frames(sleep_title, {sw, sh}, language,
                       [&](haldora::gui::DrawArea& area) { look::sleep_pane(area, general); }),
         std::string("29_sleep_pane") + suffix + ".png");
    EXPECT_EQ(general.encryption_key, "Workshop");
    EXPECT_EQ(general.wake_every_day, 1);
    // The alarm once: its date-and-time editor and label.
    general.wake_every_day = 0;
    general.wake_once = 1;
    keep(window_frames(sleep_title, {sw, sh}, language,
                       [&](haldora::gui::DrawArea& area) { look::sleep_pane(area, general); }),
         std::string("29_sleep_pane_once") + suffix + ".png");
    EXPECT_EQ(general.wake_once, 1);
  }
}

}  // namespace

#include "editors/cloud/look/popups/popups.hpp"
#include "project/item_editor_view.hpp"

namespace {

// The S3 upload pane through the item editor view, drawn in a window of its
// own until the project window's item pane hosts it: an account chosen, so
// the label and bucket boxes hold its texts and the popup's controls take
// input (white boxes, the black tick of the upload switch).
TEST_F(Screens, S3UploadPaneWithAnAccountChosen) {
  namespace popups = haldora::editors::cloud::look::popups;
  haldora_model::accounts::AccountStore stored;
  haldora_model::accounts::CloudAccount account;
  account.label = "Fleet uploads";
  account.bucket = "fleet-logs-eu";
  account.status_send_time = 300;
  account.configuration_check_time = 600;
  account.firmware_check_time = 3600;
  account.keep_log_files_on_device = 1;
  stored.cloud_accounts = {account};
  haldora_model::accounts::MobileAccount sim;
  sim.label = "Fleet SIM";
  stored.mobile_settings = {sim};
  const std::optional<haldora_model::credential_store::CredentialStore> no_keys;
  const ImVec2 size{330.0f, 430.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_s3_upload_pane.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_s3_upload_pane_zh.png"}}) {
    haldora_model::project::Project project;
    project.general.cloud = account;
    project.general.cloud.enabled = 1;
    project.general.mobile = sim;
    project.general.use_mobile = 1;
    haldora::editors::triggers::look::PublicationRequest publication;
    bool changed = false;
    ImVec2 origin;
    const Image shot = window_frames("S3 Upload", size, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      haldora::project::ItemEditorContext context{{16, 0}, project, {}, {}, nullptr, 1, true, {},
                                                  &stored, no_keys, &publication};
      haldora::project::draw_item_editor(area, context);
      changed |= context.changed;
    });
    keep(shot, name);
    EXPECT_FALSE(changed) << name;
    const auto [w, h] = haldora::common::stored_form_size(popups::kS3Form);
    const auto view =
        haldora::editors::designer::form(popups::kS3Form, ImRect(origin, {origin.x + w, origin.y + h}), {w, h});
    // The read-only label box holds the account's label: not one plain
    // colour inside.
    const ImRect label = haldora::editors::designer::control_rect(view, "tbLabel");
    const Rect inside{static_cast<int>(label.Min.x) + 2, static_cast<int>(label.Min.y) + 3,
                      static_cast<int>(label.GetWidth()) - 4, static_cast<int>(label.GetHeight()) - 6};
    const auto back = shot.at(inside.x, inside.y);
    EXPECT_LT(share_near(shot, inside, {back[0], back[1], back[2]}, 8), 0.97) << name << ": the account's label";
    // The interval boxes take input: white.
    const ImRect status = haldora::editors::designer::control_rect(view, "tbStatusCheckTime");
    EXPECT_GT(share_near(shot, {static_cast<int>(status.Max.x) - 30, static_cast<int>(status.Min.y) + 4, 20, 10},
                         {0xFF, 0xFF, 0xFF}, 8),
              0.9)
        << name;
  }
}

// The FTP upload pane through the item editor view with FTP upload on and a
// stored server chosen: the switch's caption whole beside its tick.
TEST_F(Screens, FtpUploadPaneWithAServerChosen) {
  namespace popups = haldora::editors::cloud::look::popups;
  haldora_model::accounts::AccountStore stored;
  haldora_model::accounts::FtpAccount server = popups::default_ftp_account();
  server.label = "Depot FTP";
  server.server_name = "ftp.depot.example";
  stored.ftp_accounts = {server};
  const std::optional<haldora_model::credential_store::CredentialStore> no_keys;
  const ImVec2 size{330.0f, 340.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_ftp_upload_pane.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_ftp_upload_pane_zh.png"}}) {
    haldora_model::project::Project project;
    project.general.ftp = server;
    project.general.use_ftp = 1;
    bool changed = false;
    const Image shot = window_frames("FTP Settings", size, language, [&](haldora::gui::DrawArea& area) {
      haldora::project::ItemEditorContext context{{17, 0}, project, {}, {}, nullptr, 1, true, {},
                                                  &stored, no_keys, nullptr};
      haldora::project::draw_item_editor(area, context);
      changed |= context.changed;
    });
    keep(shot, name);
    EXPECT_FALSE(changed) << name;
  }
}

// A CAN item of the project tree opens the bus's own form (its Settings and
// HW Filters tabs), here for a CAN FD bus.
TEST_F(Screens, CanItemOpensTheCanBusForm) {
  const ImVec2 size{300.0f, 300.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_can_item_editor.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_can_item_editor_zh.png"}}) {
    haldora_model::project::Project project;
    haldora_model::project::ProjectInterface can;
    can.kind = haldora_model::buses::InterfaceKind::CANFD;
    can.index = 1;
    can.settings = haldora_model::buses::BusSettings{};
    project.interfaces = {can};
    const std::optional<haldora_model::credential_store::CredentialStore> no_keys;
    bool changed = false;
    const Image shot = window_frames("CAN 1", size, language, [&](haldora::gui::DrawArea& area) {
      haldora::project::ItemEditorContext context{{10, 1}, project, {}, {}, nullptr, 1, true, {},
                                                  nullptr, no_keys, nullptr};
      haldora::project::draw_item_editor(area, context);
      changed |= context.changed;
    });
    keep(shot, name);
    EXPECT_FALSE(changed) << name;
  }
}

}  // namespace

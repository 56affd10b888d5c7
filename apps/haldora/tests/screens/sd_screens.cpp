// The storage view of a connected logger: an emulated logger's card read
// over localhost TCP and listed with its partition tabs, a selected row, the
// newest log and the find bar holding a text, in both languages; the view
// while the card is read again (the band's progress, Refresh turning); and
// its Download Options window.
// The device panel does not draw the view yet, so it is drawn alone in a
// window of the program's toolkit.

#include <fmt/format.h>

#include "../unit/device_emu.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora_model/project.hpp"
#include "screens_fixture.hpp"
#include "sd/list.hpp"
#include "sd/sort.hpp"
#include "sd/view.hpp"
#include "testkit/emu/reply_faults.hpp"
#include "testkit/zone_guard.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace sd = haldora::sd;

const ImVec2 kViewSize{1000.0f, 400.0f};

testkit::emu::EmuSetup two_partitions() {
  testkit::emu::EmuSetup setup;
  setup.partitions.resize(2);
  for (const std::uint32_t start : {1700000000u, 1700003600u, 1700007200u}) {
    testkit::emu::EmuLog log;
    log.start_time = start;
    log.value2 = start + 1800;
    log.name = fmt::format("trip{}", (start - 1700000000u) / 3600);
    log.generated_size = 4096;
    setup.partitions[0].push_back(log);
  }
  testkit::emu::EmuLog backup;
  backup.start_time = 1690000000u;
  backup.value2 = 1690000600u;
  backup.name = "backup";
  backup.generated_size = 2048;
  setup.partitions[1].push_back(backup);
  setup.partitioned = true;
  return setup;
}

class SdScreens : public Screens {
 protected:
  void list_card(device_test::TcpLogger& tcp) {
    view_.gui = app_->context;
    context_.link = tcp.link;
    context_.enabled = true;
    context_.log_name_text = "1234567";
    context_.logger_info_enabled = context_.disconnect_enabled = true;
    view_.device_hint = 2;  // a Zoz
    sd::start_card_read(view_, tcp.link);
    for (int i = 0; i < 500 && !view_.read_job.empty(); ++i) {
      sd::apply_job_results(view_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The inputs' frames, then frames with the pointer away from the list,
  // unless `then_away` is false.
  Image draw(haldora::i18n::UiLanguage language, ImVec2 size = kViewSize, std::vector<ScriptedInput> inputs = {},
             bool then_away = true) {
    const ScriptedInput away{ImVec2(size.x - 5.0f, size.y - 5.0f), {false, false, false}, {}};
    if (then_away) inputs.resize(std::max<std::size_t>(inputs.size() + 4, 6), away);
    return own_frames(
        language,
        [&] {
          ImGui::SetNextWindowPos({0, 0});
          ImGui::SetNextWindowSize(size);
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
          ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32_WHITE);
          ImGui::Begin("storage host", nullptr, ImGuiWindowFlags_NoDecoration);
          ImGui::PopStyleColor();
          ImGui::PopStyleVar();
          haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
          sd::view::show(view_, area, context_);
          ImGui::End();
        },
        static_cast<int>(inputs.size()), inputs);
  }

  sd::SdView view_;
  sd::SdViewContext context_;
};

// Where things are: the strip 0–31, the tabs to 52, the list 1 px inside the
// tab page (header 52–77, rows of 22 from 77), the band from 368.
constexpr int kHeaderTop = 52;
constexpr int kRowsTop = 77;
constexpr int kListLeft = 1;

Rect row_band(int position, int left, int width) { return {left, kRowsTop + 22 * position + 3, width, 16}; }

TEST_F(SdScreens, CardListedWithTabsSelectionAndFindText) {
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  ASSERT_EQ(view_.listing->partitions.size(), 2u);
  view_.find.text = "trip1";
  // Newest first: trip2 (the newest), trip1, trip0; trip0 is selected.
  view_.selected_rows = {0};
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    const Image shot = draw(language);
    keep(shot, chinese ? "sd_list_zh.png" : "sd_list_en.png");
    ASSERT_EQ(view_.row_order, (std::vector<std::size_t>{2, 1, 0}));
    // The size column's empty right part shows each row's background.
    // The newest log is marked in its picture's cell, not tinted across
    // like a selection: the rest of its row is an even row's white.
    EXPECT_GT(share_near(shot, row_band(0, kListLeft + 1, 5), rgb(0xAFEEEE), 3), 0.95) << "the newest log's mark";
    EXPECT_GT(share_near(shot, row_band(0, 900, 80), rgb(0xFFFFFF), 3), 0.95) << "the newest log's row";
    EXPECT_GT(share_near(shot, row_band(1, 900, 80), rgb(0xF0F0F0), 3), 0.95) << "an odd row";
    EXPECT_GT(share_near(shot, row_band(2, 900, 80), rgb(0x1DA099), 3), 0.95) << "the selected row";
    // The selected row's texts are white on the teal.
    const Rect name_cell{kListLeft + 34, kRowsTop + 44 + 2, 180, 18};
    EXPECT_GT(share_near(shot, name_cell, {255, 255, 255}, 40), 0.05);
    EXPECT_LT(share_near(shot, name_cell, {0, 0, 0}, 60), 0.01);
    // The start column sorts, newest first: the triangle's apex points down,
    // 12 px left of the column's right edge.
    const int start_right = kListLeft + 30 + 350 + 150;
    const int cx = start_right - 12;
    const int cy = kHeaderTop + 12;
    EXPECT_GT(share_near(shot, {cx - 3, cy - 3, 7, 2}, rgb(0x696969), 30), 0.6) << "the triangle's wide top";
    EXPECT_LT(share_near(shot, {cx - 4, cy + 3, 2, 1}, rgb(0x696969), 30), 0.5) << "narrow at the bottom";
    // The header's column lines, 1 px inside each cell's right edge.
    for (const int right : {kListLeft + 30, kListLeft + 380, start_right, start_right + 150})
      EXPECT_GT(share_near(shot, {right - 1, kHeaderTop + 6, 1, 12}, rgb(0xDCDCDC), 4), 0.9) << right;
    EXPECT_GT(share_near(shot, {400, kHeaderTop + 24, 300, 1}, rgb(0xDCDCDC), 4), 0.9) << "the header's bottom line";
    // The band holds the partition's label and its file count.
    EXPECT_GT(share_dark(shot, {30, 372, 300, 24}), 0.01);
  }
}

// The pointer resting on a log row: its hover box names the log and its
// download size in the form face, not in the list's own font, in both
// languages (the picture's check reads the box's text height).
TEST_F(SdScreens, RowHoverInTheFormFace) {
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  const ImVec2 pointer{400.0f, static_cast<float>(kRowsTop) + 22.0f + 11.0f};
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    // Every frame with the pointer on the second row: the box shows from
    // the pointer's second frame there on.
    const std::vector<ScriptedInput> resting(6, ScriptedInput{pointer, {false, false, false}, {}});
    const Image shot = draw(language, kViewSize, resting, false);
    const auto boxes = hover_texts();
    keep(shot, chinese ? "sd_list_row_hover_zh.png" : "sd_list_row_hover.png");
    ASSERT_EQ(view_.row_order.size(), 3u);
    std::string expected;
    {
      const haldora::i18n::LanguageGuard guard(language);
      expected = sd::list::row_tooltip(sd::sort::partition_rows(view_)[view_.row_order[1]]);
    }
    ASSERT_EQ(boxes.size(), 1u) << "one hover box with one line";
    EXPECT_EQ(boxes[0].first, expected);
    EXPECT_EQ(boxes[0].second, kHoverTextHeight);
  }
}

TEST_F(SdScreens, ReadingTheCardAgain) {
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  // A read that has got through 3 of 12 logs.
  auto reading = device_test::occupy(view_.read_job);
  view_.read_progress->total = 12;
  view_.read_progress->done = 3;
  const Image shot = draw(haldora::i18n::UiLanguage::English);
  keep(shot, "sd_list_reading.png");
  EXPECT_EQ(sd::list::band_line(view_).text, "Reading the SD card… 3 / 12");
  EXPECT_GT(share_dark(shot, {30, 372, 200, 24}), 0.01) << "the band's progress";
  // The card picture of the turning Refresh, teal, 4 px into the button.
  EXPECT_GT(share_near(shot, {3 + 4 + 4, 8, 8, 14}, rgb(0x00B5AD), 40), 0.3);
  const Image chinese = draw(haldora::i18n::UiLanguage::Chinese);
  keep(chinese, "sd_list_reading_zh.png");
}

// A narrow pane: the strip shows icons only and the find bar folds into a
// button whose drop-down holds the find box.
TEST_F(SdScreens, NarrowStripWithTheFoldedFindBarOpen) {
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  view_.find.text = "trip1";
  const ImVec2 narrow{560.0f, 300.0f};
  // Icons only: Refresh, Download with its arrow, Show datalog, Format SD,
  // Logger Info (a 16-point picture), Disconnect, with the 3-point gaps.
  const float find_x = 3.0f + 32.0f + 42.0f + 32.0f + 3.0f + 32.0f + 3.0f + 24.0f + 3.0f + 32.0f + 3.0f + 16.0f;
  const ImVec2 find{find_x, 15.0f};
  std::vector<ScriptedInput> inputs(3, ScriptedInput{ImVec2(narrow.x - 5.0f, narrow.y - 5.0f), {false, false, false}, {}});
  inputs.push_back({find, {false, false, false}, {}});
  inputs.push_back({find, {true, false, false}, {}});
  inputs.push_back({find, {false, false, false}, {}});
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    if (chinese) {
      // The drop-down is still open from the English frames: a click on the
      // list's empty part closes it first.
      const ImVec2 empty{400.0f, 200.0f};
      inputs.insert(inputs.begin(), {{empty, {false, false, false}, {}}, {empty, {true, false, false}, {}},
                                     {empty, {false, false, false}, {}}});
    }
    const Image shot = draw(language, narrow, inputs);
    keep(shot, chinese ? "sd_list_narrow_find_zh.png" : "sd_list_narrow_find_en.png");
    // The drop-down's find box under the strip, holding the text.
    EXPECT_GT(share_dark(shot, {static_cast<int>(find_x) - 12, 33, 150, 22}), 0.005);
  }
}

}  // namespace

namespace {

// The Download Options window over two selected logs, one of them
// encrypted, for MDF4: the red encrypted-log warning, the project's box
// with its signal count and the database list.
TEST_F(SdScreens, DownloadOptionsWithTheEncryptedWarning) {
  testkit::emu::EmuSetup setup;
  setup.partitions.resize(1);
  for (const std::uint32_t start : {1700000000u, 1700003600u}) {
    testkit::emu::EmuLog log;
    log.start_time = start;
    log.value2 = start + 1800;
    log.name = fmt::format("trip{}", (start - 1700000000u) / 3600);
    log.generated_size = 4096;
    log.encrypted = start == 1700003600u ? 1 : 0;
    setup.partitions[0].push_back(log);
  }
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  sd::select_all_rows(view_);
  view_.download_format = 1;
  view_.show_download_options = true;
  haldora_model::project::Project project;
  project.signal_refs.resize(2);
  context_.project = &project;
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    const Image shot = own_frames(language, [&] { sd::view::download_options_window(view_, *app_->context, context_, true); });
    keep(shot, chinese ? "sd_download_options_zh.png" : "sd_download_options_en.png");
    ASSERT_TRUE(view_.show_download_options);
    const auto at = haldora::common::stored_dialog_position(*app_->context, sd::view::kDownloadOptionsId);
    ASSERT_TRUE(at);
    const int x = static_cast<int>(at->x) + 1, body = static_cast<int>(at->y) + 1 + 30;
    // The warning's text in (220, 20, 60) across its two lines.
    EXPECT_GT(share_near(shot, {x + 12, body + 110, 406, 28}, {220, 20, 60}, 60), 0.02);
    EXPECT_LT(share_near(shot, {x + 12, body + 60, 406, 40}, {220, 20, 60}, 60), 0.001) << "red only in the warning";
    // Labels in the databases group and the project's box.
    EXPECT_GT(share_dark(shot, {x + 24, body + 160, 300, 17}), 0.01) << "the project's box";
    // The bus labels grey: the ticked project box decides the decoding.
    EXPECT_GT(share_near(shot, {x + 28, body + 204, 40, 130}, rgb(0x838383), 40), 0.01) << "the bus labels";
    EXPECT_LT(share_dark(shot, {x + 28, body + 204, 40, 130}), 0.001) << "no black bus label";
    haldora::editors::winforms::forget_window_position(*app_->context, sd::view::kDownloadOptionsId);
  }
  context_.project = nullptr;
}

}  // namespace

namespace {

// The two boxes of the download job and the restore: the confirmation that
// Restore configuration opens for the newest saved file, and the summary
// box of a finished fast download, over the listed card.
TEST_F(SdScreens, RestoreConfirmationAndDownloadSummary) {
  const testkit::ZoneGuard zone("UTC0");
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  list_card(tcp);
  ASSERT_TRUE(view_.listing);
  testkit::TempDir data;
  view_.data_folder = [&] { return std::optional<std::filesystem::path>(data.path()); };
  const auto saved = data.write("ConfigVault/1234567_20240102_030405_678.zvc", "zvc");
  std::filesystem::last_write_time(
      saved, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} +
                                                                        std::chrono::hours(3) + std::chrono::minutes(4))));
  sd::perform_action(view_, context_, sd::SdAction{sd::SdAction::RestoreConfiguration, 0});
  ASSERT_TRUE(view_.restore_confirm);
  EXPECT_EQ(view_.restore_confirm->text,
            "Send logger 1234567 the configuration saved on 02 Jan 2024 03:04?\n\nOnly a logger left on the "
            "fast-download configuration is changed.");

  sd::SdTransferOutcome outcome;
  outcome.saved = {"/home/user/logs/trip1_1234567_20231114_231320.zvd", "/home/user/logs/trip2.zvd"};
  outcome.skipped = {"/home/user/logs/trip0.zvd"};
  outcome.fast_download = sd::SdTransferOutcome::FastDownloadResult{saved, std::nullopt};
  sd::apply_download_result(view_, outcome);
  ASSERT_TRUE(view_.message);

  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    for (const bool restore : {true, false}) {
      // The summary is written out as each frame draws it, as the view does.
      const Image shot = own_frames(language, [&] {
        const sd::MessageBox box = restore ? view_.restore_confirm->box() : view_.message->box();
        (void)haldora::editors::winforms::modal_message_box(*app_->context, restore ? 0x7265'7374ULL : 0x6d65'7373ULL,
                                                            box);
      });
      keep(shot, fmt::format("sd_{}_{}.png", restore ? "restore_confirm" : "download_summary", chinese ? "zh" : "en"));
      // The box's button band and its text in the middle of the window.
      const int w = shot.width, h = shot.height;
      EXPECT_GT(share_near(shot, {w / 2 - 40, h / 2 - 70, 80, 30}, rgb(0xFFFFFF), 2), 0.9) << "the box's white body";
      EXPECT_GT(share_near(shot, {w / 2 - 180, h / 2 + 44, 60, 6}, rgb(0xF0F0F0), 2), 0.9) << "its button band";
      EXPECT_GT(share_dark(shot, {w / 2 - 200, h / 2 - 60, 400, 120}), 0.005) << "its text";
    }
  }
}

// A card the logger answers "how many logs" with noise for: the box names
// the pane in its title and says in plain words which answer was not
// understood, in both languages.
TEST_F(SdScreens, RefusedLogCountBox) {
  device_test::TcpLogger tcp(two_partitions());
  ASSERT_TRUE(tcp.link);
  testkit::emu::ReplyFaults noise;
  noise.echo = 0xaffe;
  tcp.face.faults_for(0x0f, noise, -1);
  tcp.face.faults_for(0x25, noise, -1);
  list_card(tcp);
  ASSERT_FALSE(view_.listing);
  ASSERT_TRUE(view_.message);
  EXPECT_EQ(view_.message->title.english(), "Internal Storage");
  EXPECT_EQ(view_.message->text.english(),
            "Logs: Master: the logger's reply to \"read log count on a partition\" was not understood, so nothing was "
            "read");
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    const Image shot = own_frames(language, [&] {
      (void)haldora::editors::winforms::modal_message_box(*app_->context, 0x6c69'6e6bULL, view_.message->box());
    });
    keep(shot, chinese ? "sd_refused_count_zh.png" : "sd_refused_count_en.png");
    const int w = shot.width, h = shot.height;
    EXPECT_GT(share_dark(shot, {w / 2 - 200, h / 2 - 60, 400, 120}), 0.005) << "its text";
  }
}

}  // namespace

namespace {

namespace hf = haldora::format;
using haldora::i18n::UiLanguage;

// Where a form-look window's client area starts: one pixel of frame, then
// the title bar.
struct Client {
  int x = 0;
  int y = 0;
};
Client client_of(haldora::gui::GuiContext& gui, std::uint64_t id, float title_bar = 30.0f) {
  const auto at = haldora::common::stored_dialog_position(gui, id);
  if (!at) return {};
  return {static_cast<int>(at->x) + 1, static_cast<int>(at->y + 1.0f + title_bar)};
}

// The warning that opens the format window, for a logger with partition
// support, and the same window of one without (its Multi button greyed).
TEST_F(SdScreens, FormatWarning) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    for (const bool supported : {true, false}) {
      sd::SdFormatWindow window;
      window.serial = "1234567";
      window.partitions_supported = supported;
      window.step = hf::Warning{};
      const Image shot = own_frames(language, [&] { hf::show_format_window(window, *app_->context); });
      keep(shot, fmt::format("sd_format_warning{}_{}.png", supported ? "" : "_single", chinese ? "zh" : "en"));
      ASSERT_TRUE(std::holds_alternative<hf::Warning>(window.step));
      const Client c = client_of(*app_->context, hf::window_id("sd-format"));
      EXPECT_GT(share_dark(shot, {c.x + 16, c.y + 15, 200, 32}), 0.02) << "the two lines";
      const Rect multi{c.x + 188 + 10, c.y + 84 + 5, 123, 13};
      if (supported) {
        EXPECT_GT(share_dark(shot, multi), 0.02) << "Multi's black caption";
      } else {
        EXPECT_LT(share_dark(shot, multi), 0.002) << "Multi greyed";
      }
      EXPECT_GT(share_dark(shot, {c.x + 12 + 10, c.y + 84 + 5, 123, 13}), 0.02) << "Single's caption";
      haldora::editors::winforms::forget_window_position(*app_->context, hf::window_id("sd-format"));
    }
  }
}

// The partition editor over a 30 GB card: four rows of 25 %, the first
// one being edited, the layout bar in its four colours at the computed
// points and the black status line.
TEST_F(SdScreens, FormatPartitionEditor) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    sd::SdFormatWindow window;
    window.serial = "1234567";
    window.partitions_supported = true;
    window.card_size = 30436;
    window.step = hf::Partitions{0, hf::even_split(4), 4};
    const Image shot = own_frames(language, [&] { hf::show_format_window(window, *app_->context); });
    keep(shot, chinese ? "sd_format_partitions_zh.png" : "sd_format_partitions_en.png");
    ASSERT_TRUE(std::holds_alternative<hf::Partitions>(window.step));
    const Client c = client_of(*app_->context, hf::window_id("partitions"));
    const std::uint32_t colours[] = {0x1BA1E2, 0xA05000, 0x339933, 0xA2C139};
    for (int i = 0; i < 4; ++i) {
      const int left = c.x + 12 + static_cast<int>(313.0f * static_cast<float>(i) / 4.0f);
      // The middle of each segment, away from the white name.
      EXPECT_GT(share_near(shot, {left + 3, c.y + 157 + 2, 8, 14}, rgb(colours[i]), 8), 0.9) << i;
    }
    // The white name, antialiased, over the middle of the first segment.
    EXPECT_GT(share_near(shot, {c.x + 24, c.y + 157 + 2, 54, 14}, {255, 255, 255}, 80), 0.03) << "Master's name";
    EXPECT_GT(share_dark(shot, {c.x + 12, c.y + 179, 300, 18}), 0.02) << "the status line";
    EXPECT_LT(share_near(shot, {c.x + 12, c.y + 179, 300, 18}, {255, 0, 0}, 40), 0.001) << "not red";
    EXPECT_GT(share_dark(shot, {c.x + 12 + 240, c.y + 33 + 23 + 21 + 3, 70, 15}), 0.01) << "a GB cell";
    haldora::editors::winforms::forget_window_position(*app_->context, hf::window_id("partitions"));
  }
}

// The running indicator: the serial in the line and the marquee's block a
// second into the format.
TEST_F(SdScreens, FormatRunning) {
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    sd::SdFormatWindow window;
    window.serial = "1234567";
    window.clock = [&] { return t0 + std::chrono::seconds(1); };
    window.step = hf::Running{{}, t0};
    const Image shot = own_frames(language, [&] { hf::show_format_window(window, *app_->context); });
    keep(shot, chinese ? "sd_format_running_zh.png" : "sd_format_running_en.png");
    const Client c = client_of(*app_->context, hf::window_id("running"));
    // Inside the 304-px inner track the block starts at 120 − 76 = 44.
    EXPECT_GT(share_near(shot, {c.x + 13 + 46, c.y + 35, 70, 12}, rgb(0x06B025), 8), 0.9) << "the block";
    EXPECT_GT(share_near(shot, {c.x + 13 + 150, c.y + 35, 100, 12}, rgb(0xE6E6E6), 8), 0.9) << "the track";
    EXPECT_GT(share_dark(shot, {c.x + 12, c.y + 12, 200, 14}), 0.02) << "the line";
  }
}

// The format's result box: a failure the job handed back in English, drawn
// in the language shown, and the success.
TEST_F(SdScreens, FormatResult) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    for (const bool success : {false, true}) {
      sd::SdFormatWindow window;
      window.serial = "1234567";
      window.step = success ? hf::Done{haldora::i18n::Text::tr("Format Complete!"), true}
                            : hf::Done{haldora::i18n::Text::trf(
                                           "Application was unable to complete the format! (device status {})", 3),
                                       false};
      const Image shot = own_frames(language, [&] { hf::show_format_window(window, *app_->context); });
      keep(shot, fmt::format("sd_format_{}_{}.png", success ? "complete" : "failed", chinese ? "zh" : "en"));
      ASSERT_TRUE(std::holds_alternative<hf::Done>(window.step)) << "the box waits for its OK";
      const int w = shot.width, h = shot.height;
      EXPECT_GT(share_near(shot, {w / 2 - 40, h / 2 - 40, 80, 20}, rgb(0xFFFFFF), 2), 0.5) << "the box's white body";
      // The one line beside the icon, right of the middle in every box.
      EXPECT_GT(share_dark(shot, {w / 2 - 30, h / 2 - 18, 120, 16}), 0.02) << "its text";
      haldora::editors::winforms::forget_window_position(*app_->context, hf::window_id("done"));
    }
  }
}

// The progress window of a download of three logs, a quarter through the
// second one; and the one-log window.
TEST_F(SdScreens, DownloadProgressWindows) {
  auto running = device_test::occupy(view_.download_job);
  view_.download.progress = std::make_shared<sd::SdTransferProgress>();
  auto& progress = *view_.download.progress;
  sd::set_shared_text(progress, haldora::i18n::Text::tr("Downloading"));
  progress.current = 1;
  progress.done = 1024;
  progress.total = 4096;
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    for (const bool several : {true, false}) {
      view_.download.names = several ? std::vector<std::string>{"trip0_1234567_20231114_221320.zvd",
                                                                 "trip1_1234567_20231114_231320.zvd",
                                                                 "trip2_1234567_20231115_001320.zvd"}
                                     : std::vector<std::string>{"trip1_1234567_20231114_231320.zvd"};
      const Image shot = own_frames(language, [&] { sd::progress_window(view_, *app_->context); });
      keep(shot, fmt::format("sd_progress_{}_{}.png", several ? "several" : "one", chinese ? "zh" : "en"));
      const Client c = client_of(*app_->context, sd::kProgressWindowId, several ? 22.0f : 29.0f);
      const int bar_x = c.x + (several ? 15 : 12), bar_y = c.y + (several ? 58 : 25);
      const int bar_w = several ? 309 : 331;
      const int filled = static_cast<int>(0.25f * static_cast<float>(bar_w - 2));
      EXPECT_GT(share_near(shot, {bar_x + 3, bar_y + 4, filled - 6, 15}, rgb(0x06B025), 8), 0.9) << "the filled part";
      EXPECT_GT(share_near(shot, {bar_x + filled + 10, bar_y + 4, 100, 15}, rgb(0xE6E6E6), 8), 0.9) << "the track";
      EXPECT_GT(share_dark(shot, {c.x + 12, c.y + 9, 250, 14}), 0.02) << "the first line";
      if (several) {
        EXPECT_GT(share_dark(shot, {c.x + 12, c.y + 32, 250, 14}), 0.02) << "the file line";
      }
      haldora::editors::winforms::forget_window_position(*app_->context, sd::kProgressWindowId);
    }
  }
}

// The overwrite question for nine existing files of twelve.
TEST_F(SdScreens, OverwritePrompt) {
  std::vector<std::filesystem::path> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(fmt::format("/home/user/logs/trip{}_1234567_20231114_221320.zvd", i));
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const bool chinese = language == UiLanguage::Chinese;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    const haldora::i18n::LanguageGuard speak(language);
    const sd::MessageBox box = sd::overwrite_prompt(nine, 12);
    const Image shot = own_frames(language, [&] {
      (void)haldora::editors::winforms::modal_message_box(*app_->context, 0x6f76'6572ULL, box);
    });
    keep(shot, chinese ? "sd_overwrite_prompt_zh.png" : "sd_overwrite_prompt_en.png");
    const int w = shot.width, h = shot.height;
    EXPECT_GT(share_dark(shot, {w / 2 - 200, h / 2 - 120, 400, 240}), 0.005) << "its text";
  }
}

}  // namespace

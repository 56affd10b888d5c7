// The small shared pieces of the form kit: typed-character filters, the SD
// and cloud transfer progress records, the keep-going flag, the missing-item
// sentence, popup state, notice lines and the menu style.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>

#include "haldora/app/menu_style.hpp"
#include "haldora/cloud_browser/log_progress.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/common/closures.hpp"
#include "haldora/i18n.hpp"
#include "haldora/sd/transfer_progress.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::common;

// Types `typed` into a focused text box filtered by `filter`; the box's text.
std::string type_into(ImGuiInputTextCallback filter, const char* typed) {
  // A new context for each call, so neither focus nor typed text carries over from one filter to
  // the next.
  testkit::gui::HeadlessContext headless;
  char buffer[64] = {};
  const auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 100});
    ImGui::Begin("box", nullptr, ImGuiWindowFlags_NoDecoration);
    // Applies to the next widget and takes effect a frame later, which is why two frames run
    // before anything is typed.
    ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##value", buffer, sizeof buffer, ImGuiInputTextFlags_CallbackCharFilter, filter);
    ImGui::End();
  };
  headless.frame(draw);
  headless.frame(draw);
  headless.type(typed);
  // The typed characters are handled during these frames; the filter sees them one at a time and
  // the accepted ones end up in `buffer`.
  headless.frame(draw);
  headless.frame(draw);
  return buffer;
}

// The filters judge single characters and not the number as a whole: the decimal filter drops the
// "e" of "1e-3" and leaves "1-3", which isn't a valid number.
TEST(CharFilters, TypedTextKeepsOnlyAcceptedCharacters) {
  EXPECT_EQ(type_into(char_filter<is_float_char>, "1e-3"), "1e-3");
  EXPECT_EQ(type_into(char_filter<is_decimal_char>, "1e-3"), "1-3");
  EXPECT_EQ(type_into(char_filter<is_digit_char>, "12a3"), "123");
}

// Each predicate is run over characters it must accept and characters it must refuse. The hex
// filter takes x and X so that a 0x prefix can be typed, and the time and percent filters let
// spaces through.
TEST(CharFilters, Tables) {
  struct Case {
    bool (*accepts)(ImWchar);
    const char* yes;
    const char* no;
  };
  const Case cases[] = {
      {is_digit_char, "0123456789", "-.eE xa+:%/"},
      {is_float_char, "0123456789-.Ee", " +xa:%,"},
      {is_hex_char, "0123456789abcdefABCDEFxX", "gG- .h"},
      {is_percent_char, "0123456789 %", "-.+:a"},
      {is_time_char, "0123456789 +:", "-.%a/"},
      {is_decimal_char, "0123456789-.", "eE +x,"},
  };
  for (const auto& c : cases) {
    for (const char* p = c.yes; *p; ++p) EXPECT_TRUE(c.accepts(static_cast<ImWchar>(*p))) << *p;
    for (const char* p = c.no; *p; ++p) EXPECT_FALSE(c.accepts(static_cast<ImWchar>(*p))) << *p;
  }
}

// One callback takes two kinds of message. A percentage is clamped to 0..100, so −5 is stored as 0
// and 250 as 100; a stage replaces the text and leaves the last percentage, 42, as it was.
TEST(SdProgress, NumbersClampTextsReplace) {
  JobProgress progress;
  haldora::sd::download_progress_callback(progress, fenwyr_files::export_::Percent{-5});
  EXPECT_EQ(progress.percent.load(), 0u);
  haldora::sd::download_progress_callback(progress, fenwyr_files::export_::Percent{250});
  EXPECT_EQ(progress.percent.load(), 100u);
  haldora::sd::download_progress_callback(progress, fenwyr_files::export_::Percent{42});
  EXPECT_EQ(progress.percent.load(), 42u);
  haldora::sd::download_progress_callback(progress, fenwyr_files::export_::Stage{"Reading log 3"});
  EXPECT_EQ(progress.copy_text(), "Reading log 3");
  EXPECT_EQ(progress.percent.load(), 42u);
  haldora::sd::set_shared_text(progress, "Done");
  EXPECT_EQ(progress.copy_text(), "Done");
}

TEST(SdProgress, TransferRecord) {
  haldora::sd::SdTransferProgress record;
  record.advance(10, 20);
  // Starting an item sets its number and size and puts the bytes done back to 0, so the 10 from
  // the item before doesn't leak into this one.
  record.begin_item(4, 4096);
  EXPECT_EQ(record.current.load(), 4u);
  EXPECT_EQ(record.done.load(), 0u);
  EXPECT_EQ(record.total.load(), 4096u);
  // The total is replaced as well, so a size that turns out differently during the transfer, 4100
  // instead of 4096, corrects the record.
  record.advance(512, 4100);
  EXPECT_EQ(record.done.load(), 512u);
  EXPECT_EQ(record.total.load(), 4100u);
  EXPECT_FALSE(record.is_cancelled());
  const fenwyr_files::export_::ExportCancel handed_on = record.cancel;
  handed_on.set();  // a converter's copy of the flag and the record's are one
  EXPECT_TRUE(record.is_cancelled());

  haldora::sd::SdTransferProgress asked;
  // A request raises both the record's atomic and the converters' shared flag, so whichever of the
  // two a worker polls, it sees the request.
  asked.request_cancel();
  EXPECT_TRUE(asked.cancel_requested.load());
  EXPECT_TRUE(asked.cancel.is_set());
}

// The transfer's reporters over the record: the download routine's observer
// and the converters' progress.
TEST(SdProgress, ReportersWriteTheTransferRecord) {
  haldora::sd::SdTransferProgress record;
  auto reporter = haldora::common::sd_download_reporter(record);
  // The calls go through the base class reference, the way a download routine that knows only the
  // interface would make them. The reporter writes straight into `record`, which therefore has to
  // outlive it.
  kolven_link::socket::DownloadObserver& observer = reporter;
  observer.progress(100, 200);
  observer.begin_log(2, 8192);
  EXPECT_EQ(record.current.load(), 2u);
  EXPECT_EQ(record.done.load(), 0u);
  EXPECT_EQ(record.total.load(), 8192u);
  observer.progress(1024, 8192);
  EXPECT_EQ(record.done.load(), 1024u);
  EXPECT_FALSE(observer.is_cancelled());
  // Setting the atomic alone is enough for the observer; the converters' flag isn't touched here.
  record.cancel_requested = true;
  EXPECT_TRUE(observer.is_cancelled());

  const auto progress = haldora::common::conversion_progress(record);
  // Converter percentages are clamped just as in the download callback: 250 becomes 100 and −1
  // becomes 0.
  progress.report(fenwyr_files::export_::Percent{250});
  EXPECT_EQ(record.percent.load(), 100u);
  progress.report(fenwyr_files::export_::Percent{-1});
  EXPECT_EQ(record.percent.load(), 0u);
  progress.report(fenwyr_files::export_::Percent{37});
  progress.report(fenwyr_files::export_::Stage{"Writing MDF4"});
  EXPECT_EQ(record.copy_text(), "Writing MDF4");
  EXPECT_EQ(record.percent.load(), 37u) << "a stage keeps the percentage";
  std::string owned = "Converting a.zvd to mf4";
  // The text can be handed over as a string that is moved in or as a view, and either replaces the
  // whole of the old text.
  haldora::sd::set_shared_text(record, std::move(owned));
  EXPECT_EQ(record.copy_text(), "Converting a.zvd to mf4");
  haldora::sd::set_shared_text(record, std::string_view("Downloading"));
  EXPECT_EQ(record.copy_text(), "Downloading");
}

TEST(Closures, CloudProgressKeepGoingAndNotice) {
  auto state = std::make_shared<haldora::cloud_browser::logs::SharedLogState>();
  // The callback and the reader meet in the shared state: what `report` is given comes back from
  // read_progress.
  auto report = haldora::cloud_browser::logs::download_progress(state);
  report(17);
  EXPECT_EQ(haldora::cloud_browser::logs::read_progress(*state), 17u);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The returned function reads the stop flag at each call and gives its opposite, so a change
  // made later through `stop` is noticed.
  const auto going = keep_going(stop);
  EXPECT_TRUE(going());
  *stop = true;
  EXPECT_FALSE(going());

  EXPECT_EQ(project_has_no_text("CAN1 bus"), "This project has no CAN1 bus.");
  // Switches the language for the checks that follow, so the English sentence has to be checked
  // before this line. The item's name is put into the Chinese sentence untranslated.
  haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(project_has_no_text("Custom bus"), "此项目没有 Custom bus。");
}

// Memory records are told apart by type as well as by id. Closing a popup lowers its open flag and
// removes the record of the named type, while the int stored under the same id stays.
TEST(Closures, PopupCloseDropsItsState) {
  testkit::gui::HeadlessContext headless;
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  context.memory().insert<std::string>(99, "state");
  context.memory().insert<int>(99, 5);  // another record under the id stays
  bool open = true;
  close_popup<std::string>(context, open, 99);
  EXPECT_FALSE(open);
  EXPECT_FALSE(context.memory().read<std::string>(99).has_value());
  EXPECT_EQ(context.memory().read<int>(99), 5);
}

TEST(Closures, NoticeLinesDrawEveryLine) {
  testkit::gui::HeadlessContext headless;
  const auto body = notice_lines({"first", "second", "third"});
  ImVec2 cursor;
  const auto draw = [&] {
    ImGui::Begin("notice");
    const float top = ImGui::GetCursorPosY();
    body();
    // Keeps how far the body moved the layout cursor down. Each line of text adds its own height
    // plus the item spacing, so three lines must add three times that.
    cursor = {0, ImGui::GetCursorPosY() - top};
    ImGui::End();
  };
  headless.frame(draw);
  headless.frame(draw);
  EXPECT_FLOAT_EQ(cursor.y, 3 * ImGui::GetTextLineHeightWithSpacing());
}

TEST(MenuStyle, ValuesAndCompactVariant) {
  // A style object on its own is enough, as menu_style writes into the one it is given; no ImGui
  // context is needed.
  ImGuiStyle style;
  haldora::app::menu_style(style);
  // Colours are compared in their packed eight-bit form, which avoids rounding differences between
  // floats.
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_HeaderHovered]), IM_COL32(204, 232, 255, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Border]), IM_COL32(215, 215, 215, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_PopupBg]), IM_COL32_WHITE);
  // An alpha of 0 makes the button background invisible, whatever its other channels hold.
  EXPECT_EQ(style.Colors[ImGuiCol_Button].w, 0.0f);
  EXPECT_FLOAT_EQ(style.PopupRounding, 2.0f);
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, 0.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 3.0f);
  EXPECT_FLOAT_EQ(haldora::app::menu_item_height(false), 30.0f);
  ImGuiStyle compact;
  haldora::app::menu_style_compact(compact);
  EXPECT_FLOAT_EQ(compact.FramePadding.x, 9.5f);
  EXPECT_FLOAT_EQ(compact.FramePadding.y, 2.0f);
  EXPECT_FLOAT_EQ(haldora::app::menu_item_height(true), 22.0f);
}

}  // namespace

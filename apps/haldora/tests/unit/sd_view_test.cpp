// The storage view: busy rules, the frame's action rules, reading the card
// of an emulated logger over localhost TCP, applying listings, Find next.

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/i18n.hpp"
#include "sd/find.hpp"
#include "sd/follow.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace sd_view_test {

using namespace std::chrono_literals;
namespace sd = haldora::sd;
using device_test::occupy;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;

// Erases the sender's type, so that a test table can hold senders of different jobs as one kind of
// pointer. The shared pointer still destroys the real sender, and until then the job's channel has
// a living sender.
template <class T>
std::shared_ptr<void> hold(fenwyr_core::channel::Sender<T> sender) {
  return std::make_shared<fenwyr_core::channel::Sender<T>>(std::move(sender));
}

// Everything but the size follows from the start time: log_at(100) is named "L100" and has 160 as
// its second value, so logs in one test differ as long as their start times do.
EmuLog log_at(std::uint32_t start) {
  EmuLog log;
  log.start_time = start;
  log.value2 = start + 60;
  log.name = fmt::format("L{}", start);
  log.generated_size = 2048;
  return log;
}

// One inner vector per partition, in order. The card counts as partitioned from two partitions on,
// even when one of them is empty.
EmuSetup card(std::vector<std::vector<EmuLog>> partitions) {
  EmuSetup setup;
  setup.partitions = std::move(partitions);
  setup.partitioned = setup.partitions.size() > 1;
  return setup;
}

// Returns what the shell command prints, without its trailing newlines. The exit status is not
// looked at, and a pipe that can't be opened gives an empty string, so a comparison with expected
// text fails instead of crashing.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Waits at most about 5 s (500 rounds of 10 ms). The worker's answer reaches the view only through
// apply_job_results, so the loop has to call it. A timeout returns silently; callers must check
// that the listing arrived.
void wait_for_read(sd::SdView& view) {
  for (int i = 0; i < 500 && !view.read_job.empty(); ++i) {
    sd::apply_job_results(view);
    if (view.read_job.empty()) return;
    std::this_thread::sleep_for(10ms);
  }
}

// A view that can start jobs without a window: its GuiContext has no ImGui context, only a fake
// repainter. The logger counts as enabled, but the link is left for each test to set.
struct ViewFixture {
  ViewFixture() {
    view.gui = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
    context.enabled = true;
  }
  sd::SdView view;
  sd::SdViewContext context;
};

// ---- busy rules -------------------------------------------------------------------

TEST(SdBusy, WhatRunsDecidesEachRule) {
  using Start = std::function<std::shared_ptr<void>(sd::SdView&)>;
  // Each start function puts the view in one state and returns what must stay alive for that state
  // to last. States that live in the view itself return an empty pointer.
  const struct {
    const char* name;
    Start start;
    bool busy, only_reading, holds;
  } cases[] = {
      {"nothing", [](sd::SdView&) { return std::shared_ptr<void>(); }, false, false, false},
      {"a card read", [](sd::SdView& v) { return hold(occupy(v.read_job)); }, true, true, false},
      {"a follow poll", [](sd::SdView& v) { return hold(occupy(v.follow.follow_job)); }, true, true, false},
      {"the shared slot", [](sd::SdView& v) { return hold(occupy(v.shared_job)); }, true, false, true},
      {"a download", [](sd::SdView& v) { return hold(occupy(v.download_job)); }, true, false, true},
      {"a restore", [](sd::SdView& v) { return hold(occupy(v.restore_job)); }, true, false, true},
      {"a parked download",
       [](sd::SdView& v) {
         // Parked means no job is running at all, yet the view must still count as busy and as
         // holding the logger.
         v.parked_download.emplace();
         return std::shared_ptr<void>();
       },
       true, false, true},
      {"a running format",
       [](sd::SdView& v) {
         v.format.step = haldora::format::Running{};
         return std::shared_ptr<void>();
       },
       true, false, true},
      {"the format window's warning",
       [](sd::SdView& v) {
         // The format window being open is not enough: at its warning step nothing has been
         // started, so none of the rules apply.
         v.format.step = haldora::format::Warning{};
         return std::shared_ptr<void>();
       },
       false, false, false},
      {"a read during a download",
       [](sd::SdView& v) {
         // Both senders must outlive the checks, so they travel as a pair behind one pointer. The
         // download decides here: with it running, the read no longer counts as "only reading".
         auto both = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
             hold(occupy(v.read_job)), hold(occupy(v.download_job)));
         return std::shared_ptr<void>(both);
       },
       true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    // Named and kept to the end of the iteration, because dropping it would close the job's
    // channel before the rules are checked.
    auto running = c.start(view);
    EXPECT_EQ(sd::is_busy(view), c.busy);
    EXPECT_EQ(sd::is_idle(view), !c.busy);
    EXPECT_EQ(sd::is_only_reading(view), c.only_reading);
    EXPECT_EQ(sd::holds_logger(view), c.holds);
  }
}

// ---- the frame's action rules ----------------------------------------------------------

TEST(SdFrameAction, DeferralF5AndDroppedClicks) {
  using A = sd::SdAction;
  const std::optional<A> none;
  // Download carries a 7 where the others carry 0, so a comparison also shows that the value
  // stored with a waiting action comes back unchanged.
  const A refresh{A::Refresh, 0}, download{A::Download, 7}, show{A::ShowDatalog, 0}, find{A::FindNext, 0};
  // The flags model the frame: a card read gives actions = false with list = true, a download
  // gives false for both. That difference decides whether a clicked Download waits or is dropped.
  const struct {
    const char* name;
    std::optional<A> clicked;
    bool actions, list, f5;
    std::optional<A> stored_before;
    std::optional<A> performed;
    std::optional<A> stored_after;
  } cases[] = {
      {"a Download while only reading waits", download, false, true, false, none, none, download},
      {"and runs once the read is over", none, true, true, false, download, download, none},
      {"a click of this frame comes first", find, true, true, false, download, find, download},
      {"a Refresh while only reading is dropped", refresh, false, true, false, none, none, none},
      {"a Download during a download is dropped", download, false, false, false, none, none, none},
      {"F5 refreshes while actions are enabled", show, true, true, true, none, refresh, none},
      {"F5 does nothing while reading", none, false, true, true, none, none, none},
      {"Find next needs no logger", find, false, false, false, none, find, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdView view;
    view.deferred_action = c.stored_before;
    // The call returns the action to run and also updates deferred_action, so both are checked. A
    // Download clicked during a read returns nothing and is stored; with actions enabled again and
    // no new click, it is returned and the store is emptied.
    EXPECT_EQ(sd::frame_action(view, c.clicked, c.actions, c.list, c.f5), c.performed);
    EXPECT_EQ(view.deferred_action, c.stored_after);
  }
}

// The whole frame through `show`, headless: F5 and Ctrl+A.
TEST(SdViewShow, F5RefreshesOnlyWhileActionsAreEnabledAndCtrlASelectsThePartition) {
  device_test::TcpLogger tcp(card({{log_at(100), log_at(200), log_at(300)}}));
  ASSERT_TRUE(tcp.link);
  testkit::gui::HeadlessContext headless;
  ViewFixture f;
  // Replaces the fixture's GuiContext, which has no ImGui context and so can't draw a frame.
  f.view.gui = std::make_shared<haldora::gui::GuiContext>(headless.context(),
                                                          std::make_shared<testkit::gui::FakeRepainter>());
  f.context.link = tcp.link;
  // The window covers 0..800 by 0..400. The pointer positions further down rely on this: (400,
  // 200) is inside it, (900, 900) outside.
  auto frame = [&] {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({800, 400});
      ImGui::Begin("storage");
      auto area = haldora::gui::DrawArea::current(*f.view.gui);
      sd::view::show(f.view, area, f.context);
      ImGui::End();
    });
  };
  headless.io().KeysDown[GLFW_KEY_F5] = true;
  // The link is already set, so it is the enabled flag alone that keeps F5 from starting a read.
  f.context.enabled = false;
  frame();
  EXPECT_TRUE(f.view.read_job.empty()) << "no logger: F5 does nothing";
  // A frame with the key up comes between the two presses; otherwise ImGui would see the second
  // one as the same key still held down.
  headless.io().KeysDown[GLFW_KEY_F5] = false;
  frame();
  f.context.enabled = true;
  headless.io().KeysDown[GLFW_KEY_F5] = true;
  frame();
  headless.io().KeysDown[GLFW_KEY_F5] = false;
  EXPECT_FALSE(f.view.read_job.empty());
  EXPECT_EQ(f.view.status, "Reading the SD card…");
  // Nothing here calls apply_job_results: drawing the view is what picks up the finished read, so
  // the wait has to keep drawing frames, for at most about 3 s.
  for (int i = 0; i < 300 && !f.view.listing; ++i) {
    frame();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(f.view.listing);
  EXPECT_EQ(f.view.status, "3 log(s) on the SD card");

  headless.move_mouse({400, 200});
  // Ctrl stays down for the rest of the test, so the second press of A differs from the first only
  // in where the pointer is.
  headless.io().KeyCtrl = true;
  headless.press_key(ImGuiKey_A);
  frame();
  headless.release_key(ImGuiKey_A);
  EXPECT_EQ(f.view.selected_rows, (std::set<std::size_t>{0, 1, 2}));
  // Emptied by hand, so that an empty selection after the next press means that Ctrl+A did
  // nothing.
  f.view.selected_rows.clear();
  headless.move_mouse({900, 900});
  headless.press_key(ImGuiKey_A);
  frame();
  headless.release_key(ImGuiKey_A);
  EXPECT_TRUE(f.view.selected_rows.empty()) << "the pointer is elsewhere";
}

// ---- reading and applying listings ---------------------------------------------------------

TEST(SdCardRead, TheEmulatedCardIsListedOverTcp) {
  // The second partition is empty: it adds nothing to the log count and has no log whose growth
  // could be followed.
  device_test::TcpLogger tcp(card({{log_at(100), log_at(200), log_at(300)}, {}}));
  ASSERT_TRUE(tcp.link);
  ViewFixture f;
  // Leftovers of an earlier listing and of following that gave up, each set away from its default
  // so that a reset shows. The follow state must be cleared as soon as the read starts; the
  // partition and the selection are checked once the listing is applied.
  f.view.follow.stopped = true;
  f.view.follow.failures = 2;
  f.view.follow.notice = haldora::i18n::Text::verbatim("not following");
  f.view.relist_by_follow = true;
  f.view.partition = 3;
  f.view.selected_rows = {1};
  sd::start_card_read(f.view, tcp.link);
  EXPECT_FALSE(f.view.follow.stopped);
  EXPECT_EQ(f.view.follow.failures, 0);
  EXPECT_FALSE(f.view.follow.notice);
  EXPECT_FALSE(f.view.relist_by_follow);
  EXPECT_EQ(f.view.status, "Reading the SD card…");
  // A second Refresh while the first read runs starts nothing.
  const auto* first = &f.view.read_job.cell().job->receiver;
  sd::start_card_read(f.view, tcp.link);
  EXPECT_EQ(&f.view.read_job.cell().job->receiver, first);
  wait_for_read(f.view);
  ASSERT_TRUE(f.view.listing);
  EXPECT_EQ(f.view.status, "3 log(s) on the SD card");
  EXPECT_FALSE(f.view.status_is_error);
  EXPECT_EQ(f.view.partition, 0u) << "the tab beyond the partitions falls back to Master";
  EXPECT_TRUE(f.view.selected_rows.empty()) << "a read the user started clears the selection";
  ASSERT_EQ(f.view.follow.growth.size(), 1u);
  // The one growth sample belongs to the first partition's last log: index 2, counted from 0, is
  // log_at(300).
  EXPECT_EQ(f.view.follow.growth.begin()->first, (std::pair<std::uint64_t, std::uint16_t>{0, 2}));
}

// The same outcome is reported in two ways. A read the user started may open a message box; one
// started by following must not interrupt, so it leaves its text in the status or the notice and
// stops following.
TEST(SdApplyListing, FailuresAndWarningsByWhoStartedTheRead) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "started by following" : "started by the user");
    sd::SdView view;
    view.relist_by_follow = quiet;
    sd::apply_listing(view, std::unexpected(kolven_link::Sentence::given("Get MMC Info failed")));
    EXPECT_EQ(view.status, "Logs: Get MMC Info failed");
    EXPECT_EQ(view.status_is_error, !quiet);
    EXPECT_EQ(view.message.has_value(), !quiet);
    if (!quiet) {
      EXPECT_EQ(view.message->text, "Logs: Get MMC Info failed");
    }
    // A failed re-listing ends following until the next Refresh, while a failure of the user's own
    // read leaves this flag alone.
    EXPECT_EQ(view.follow.stopped, quiet);

    // A fresh view, so that a box or a stop left by the failure above can't be taken for an effect
    // of the warnings.
    sd::SdView warned;
    warned.relist_by_follow = quiet;
    sd::Listing listing;
    listing.partitions.resize(1);
    listing.messages = {kolven_link::Sentence::given("first."), kolven_link::Sentence::given("second.")};
    listing.card_megabytes = 30436;
    sd::apply_listing(warned, listing);
    EXPECT_EQ(warned.card_capacity, 30436u);
    if (quiet) {
      // In the one-line notice the sentences are joined by spaces and followed by how to resume;
      // the box puts each on its own line.
      EXPECT_EQ(warned.follow.notice, "first. second.; Refresh to follow it again");
      EXPECT_FALSE(warned.message);
    } else {
      ASSERT_TRUE(warned.message);
      EXPECT_EQ(warned.message->text, "first.\nsecond.");
    }
  }
}

// What following and the card's catalogue report is kept as texts with
// their values, so a notice or box already shown reads in the language
// shown: a log's name, a partition's name and a system's reason stay as
// given inside the translated sentence.
TEST(SdApplyListing, FollowNoticesAndCatalogueWarningsFollowTheLanguage) {
  // Sectors 10 to 9 make the end lie before the start. The start time is set so that this is the
  // only thing to warn about. Index 1 appears as "log 2", since the texts count from one.
  kolven_link::sd::CatalogueEntry reversed;
  reversed.index = 1;
  reversed.info.first_sector = 10;
  reversed.info.last_sector = 9;
  reversed.info.start_time = 1'600'000'000;
  const char name[] = "Trip7";
  // sizeof counts the terminating zero, so six characters are copied and the name ends after
  // "Trip7".
  std::copy(name, name + sizeof name, reversed.info.name.begin());
  struct Case {
    const char* what;
    std::function<haldora::i18n::Text(sd::SdView&)> shown;
    std::string english;
    std::string chinese;
  };
  // A missing notice becomes an empty text, so the case fails on the comparison instead of
  // throwing.
  const auto notice = [](sd::SdView& v) { return v.follow.notice.value_or(haldora::i18n::Text{}); };
  const Case cases[] = {
      {"the logger stopped answering",
       [&](sd::SdView& v) {
         // Three failures in a row make following give up. The notice gives its own wording and
         // leaves out the reason "timeout".
         for (int i = 0; i < 3; ++i) sd::follow::read_failed(v, "timeout");
         return notice(v);
       },
       "not following the recording log (the logger stopped answering); Refresh to follow it again",
       "未跟随正在记录的日志（记录仪已停止应答）；点击刷新可再次跟随"},
      {"a re-listing that failed, its reason as given",
       [&](sd::SdView& v) {
         v.relist_by_follow = true;
         sd::apply_listing(v, std::unexpected(kolven_link::Sentence::given("connection dropped: reset")));
         return notice(v);
       },
       "the card could not be listed again (connection dropped: reset); Refresh to follow it again",
       "无法重新列出存储卡内容（connection dropped: reset）；点击刷新可再次跟随"},
      {"a catalogue warning in the box of a read the user started",
       [&](sd::SdView& v) {
         sd::Listing listing;
         listing.partitions.resize(1);
         listing.messages = kolven_link::sd::catalogue_warnings({reversed}, "Backup 2");
         sd::apply_listing(v, listing);
         return v.message ? v.message->text : haldora::i18n::Text{};
       },
       "Backup 2: log 2 (Trip7) looks wrong: its end sector is before its start sector. Refresh in a few seconds; "
       "if it stays, check the downloaded file",
       "Backup 2：日志 2（Trip7）看起来有误：其结束扇区在开始扇区之前。请几秒后刷新；如果仍然如此，请检查下载的文件"},
      {"a catalogue warning that stops following",
       [&](sd::SdView& v) {
         sd::Listing listing;
         listing.partitions.resize(1);
         // Start and end are now both sector 9, which is no longer reversed, so only the missing
         // start time is reported. The entry is captured by reference and stays changed, so this
         // case must come after the one that needs it reversed.
         reversed.info.first_sector = 9;
         reversed.info.start_time = 0;
         listing.messages = kolven_link::sd::catalogue_warnings({reversed}, "Master");
         v.relist_by_follow = true;
         sd::apply_listing(v, listing);
         return notice(v);
       },
       "Master: log 2 (Trip7) looks wrong: it has no start time. Refresh in a few seconds; if it stays, check the "
       "downloaded file; Refresh to follow it again",
       "Master：日志 2（Trip7）看起来有误：它没有开始时间。请几秒后刷新；如果仍然如此，请检查下载的文件；点击刷新可再次跟随"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sd::SdView view;
    // The text is produced once, in English, and the same object is read again under the language
    // guard. A text stored as a finished string would fail the second comparison.
    const haldora::i18n::Text text = c.shown(view);
    EXPECT_EQ(text.str(), c.english);
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(text.str(), c.chinese);
  }
}

// A card read whose worker ended without an answer: the failure is kept as
// a text of its own, so the status and the box read in the language shown,
// also after a switch.
TEST(SdApplyListing, AStoppedReadFollowsTheLanguage) {
  sd::SdView view;
  {
    // The sender is moved into an inner block and destroyed at its end, which leaves a receiver
    // that can no longer get an answer, just as when a worker ends early.
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<sd::ListingResult>();
    { auto gone = std::move(sender); }
    // The lock covers only the filling of the cell. The enclosing block releases it before
    // apply_job_results works on the same job.
    std::lock_guard lock(view.read_job.cell().mutex);
    view.read_job.cell().job.emplace(haldora::file_picker::PendingJob<sd::ListingResult>{
        std::move(receiver), std::string(sd::kListingLabel), std::nullopt});
  }
  sd::apply_job_results(view);
  EXPECT_TRUE(view.read_job.empty());
  EXPECT_TRUE(view.status_is_error);
  // Three parts are nested here: the "Logs" prefix, the job's label and the reason. The Chinese
  // checks below need each of them to be translated, not just the outer one.
  EXPECT_EQ(view.status, "Logs: SD listing: worker stopped");
  ASSERT_TRUE(view.message);
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(view.status.str(), "日志：SD 卡列表：工作线程已停止");
  EXPECT_EQ(view.message->box().text, "日志：SD 卡列表：工作线程已停止");
}

// Sectors follow from the start time: start 2 gives 20 to 23, so rows with different start times
// never share a sector. The index is passed separately because a log keeps its start and sectors
// when its place on the card changes.
sd::LogRow row(std::uint32_t start, std::uint16_t index, bool newest = false) {
  sd::LogRow r;
  r.info.start_time = start;
  r.info.first_sector = start * 10;
  r.info.last_sector = start * 10 + 3;
  r.index = index;
  r.newest = newest;
  return r;
}

TEST(SdApplyListing, QuietReReadsKeepTheSelectionByIdentity) {
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions = {{row(1, 0), row(2, 1), row(3, 2), row(4, 3, true)}};
  // Row 0 is log 1, which the next listing lacks; row 2 is log 3, which moves to row 1; row 9
  // never existed. Only log 3 can therefore stay selected, and the anchor has to move with it from
  // 2 to 1.
  view.selected_rows = {0, 2, 9};
  view.anchor_row = 2;
  view.cursor_row = 0;
  view.relist_by_follow = true;
  sd::Listing next;
  // Log 1 was deleted, log 5 appeared: log 3 moved from row 2 to row 1.
  next.partitions = {{row(2, 0), row(3, 1), row(4, 2), row(5, 3, true)}};
  sd::apply_listing(view, next);
  EXPECT_EQ(view.selected_rows, (std::set<std::size_t>{1}));
  EXPECT_EQ(view.anchor_row, 1u);
  EXPECT_FALSE(view.cursor_row) << "the cursor's log is gone";
  EXPECT_EQ(view.status, "4 log(s) on the SD card");
}

TEST(SdCollectSelectedRows, CurrentPartitionInRowOrderWithinBounds) {
  sd::SdView view;
  EXPECT_TRUE(sd::collect_selected_rows(view).empty());
  view.listing.emplace();
  view.listing->partitions = {{row(1, 0), row(2, 1)}, {row(7, 0), row(8, 1), row(9, 2)}};
  view.partition = 1;
  // Row 5 lies beyond the three rows of partition 1 and is skipped. Rows 0 and 2 remain, the logs
  // starting at 7 and 9; the same row numbers in partition 0 must not be used.
  view.selected_rows = {2, 0, 5};
  const auto rows = sd::collect_selected_rows(view);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].info.start_time, 7u);
  EXPECT_EQ(rows[1].info.start_time, 9u);
}

// ---- texts -------------------------------------------------------------------------------------

TEST(SdLoggerTimeText, AgreesWithDate) {
  // The edges of the calendar and of the type: the epoch, the last second of its first day, the
  // leap day 2000-02-29, the first value beyond a signed 32-bit integer and the largest unsigned
  // one.
  for (const std::uint32_t seconds : {0u, 1u, 86399u, 951782400u, 1700000000u, 2147483648u, 4294967295u}) {
    // The -u option makes date print UTC in spite of the TZ set before it, so the expected text
    // has no zone offset. The "-d @seconds" form needs GNU date.
    EXPECT_EQ(sd::logger_time_text(seconds), run(fmt::format("TZ=Asia/Tokyo date -u -d @{} '+%F %T'", seconds)))
        << seconds;
  }
}

TEST(SdFindNext, SelectsTheFoundRowOrSaysNotFound) {
  ViewFixture f;
  f.context.log_name_text = "1234567";
  f.view.listing.emplace();
  f.view.listing->partitions = {{row(100, 0), row(200, 1), row(300, 2)}};
  // The list is shown in reverse, so a search in display order visits rows 2, 1, 0, while one in
  // card order would begin at row 0.
  f.view.row_order = {2, 1, 0};
  f.view.find.text = "1970-01-01 00:0";  // every row matches
  sd::find_next(f.view, f.context);
  EXPECT_EQ(f.view.cursor_row, 2u) << "display order comes first";
  EXPECT_EQ(f.view.selected_rows, (std::set<std::size_t>{2}));
  EXPECT_EQ(f.view.anchor_row, 2u);
  EXPECT_EQ(f.view.scroll_to_row, 2u);
  sd::find_next(f.view, f.context);
  EXPECT_EQ(f.view.cursor_row, 1u);
  // The spaces around the text must be ignored. A start time of 100 s is 00:01:40, and the search
  // goes on from row 1 to the next shown row, which is row 0.
  f.view.find.text = "  1970-01-01 00:01:40  ";  // row 0's start time
  sd::find_next(f.view, f.context);
  EXPECT_EQ(f.view.cursor_row, 0u);
  f.view.find.text = "nowhere";
  sd::find_next(f.view, f.context);
  EXPECT_FALSE(f.view.cursor_row);
  EXPECT_EQ(f.view.notice, "\"nowhere\" not found");
  f.view.find.text = "1970";
  sd::find_next(f.view, f.context);
  EXPECT_EQ(f.view.cursor_row, 2u) << "after a miss the search starts again at the top";
  EXPECT_FALSE(f.view.notice);
}

TEST(SdFastDownload, SwitchingOnAsksFirstSwitchingOffNever) {
  ViewFixture f;
  sd::perform_action(f.view, f.context, {sd::SdAction::FastDownload, 0});
  EXPECT_FALSE(f.view.fast_download);
  ASSERT_TRUE(f.view.fast_download_box);
  EXPECT_EQ(f.view.fast_download_box->title, "Fast download");
  EXPECT_EQ(f.view.fast_download_box->buttons, haldora::editors::winforms::MessageButtons::OkCancel);
  f.view.fast_download_box.reset();
  // Set directly, in place of an answer to the box, which was closed above. Switching off must
  // then take effect at once and open no new box.
  f.view.fast_download = true;
  sd::perform_action(f.view, f.context, {sd::SdAction::FastDownload, 0});
  EXPECT_FALSE(f.view.fast_download);
  EXPECT_FALSE(f.view.fast_download_box);
}

}  // namespace sd_view_test

#include "app/settings.hpp"
#include "testkit/temp_dir.hpp"

namespace sd_view_test {

// Only a stored false switches following off. A missing entry and a number, even 0, both read as
// on.
TEST(SdFollowSetting, OnByDefaultReadAndWrittenAsFollowRecording) {
  const auto now = std::chrono::system_clock::now();
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"{}", true}, {R"({"FollowRecording":false})", false}, {R"({"FollowRecording":true})", true},
               {R"({"FollowRecording":0})", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    testkit::TempDir dir;
    const auto file = dir.write("settings.json", c.stored);
    auto load = haldora::app::load_settings(file, now);
    EXPECT_EQ(load.settings.follow_recording, c.on);
    // The opposite of what was read is saved, so the last check can pass neither with the old file
    // content nor, where false is saved, with the default.
    load.settings.follow_recording = !c.on;
    ASSERT_TRUE(haldora::app::save_settings(load.settings, file));
    EXPECT_EQ(haldora::app::load_settings(file, now).settings.follow_recording, !c.on);
  }
}

// With the setting off no poll starts and the growth samples are dropped.
TEST(SdFollowSetting, OffStartsNoPollAndKeepsNoSamples) {
  sd::SdView view;
  view.gui = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  // The view reads its time from this variable, so seconds pass only where the test adds them and
  // nothing has to wait for real.
  sd::TimePoint now{std::chrono::hours(1)};
  view.clock = [&] { return now; };
  view.listing.emplace();
  view.listing->partitions = {{row(1, 0, true)}};
  sd::follow::seed_growth(view);
  sd::SdViewContext context;
  context.enabled = context.follow_allowed = true;
  device_test::UsbLogger usb(card({{log_at(100)}}));
  context.link = usb.link;
  // The setting is one flag for the whole process, not part of the view, so it has to be on again
  // before the test ends.
  sd::set_follow_recording(false);
  // Steps 6 s apart exceed the 5 s between the listing and a first poll, so with the setting on a
  // poll would have started here.
  for (int i = 0; i < 3; ++i, now += 6s) sd::follow::step(view, context);
  EXPECT_TRUE(view.follow.follow_job.empty());
  EXPECT_TRUE(view.follow.growth.empty());
  sd::set_follow_recording(true);
  // 18 s have passed on the test's clock, yet no poll is due: the waiting time begins anew when
  // following is switched back on.
  sd::follow::step(view, context);
  EXPECT_TRUE(view.follow.follow_job.empty()) << "the first poll comes 5 s after the listing";
  now += 5s;
  sd::follow::step(view, context);
  EXPECT_FALSE(view.follow.follow_job.empty());
  // The poll ends before the emulated logger goes.
  for (int i = 0; i < 500 && !view.follow.follow_job.empty(); ++i) {
    // Stepping also collects the poll's answer. The test's clock stands still here, so no further
    // poll falls due while this one finishes.
    sd::follow::step(view, context);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(view.follow.follow_job.empty());
}

}  // namespace sd_view_test


#include <sys/stat.h>

namespace sd_view_test {

// ---- Show datalog --------------------------------------------------------------------------

struct DatalogCall {
  // rows and targets run in parallel: targets[i] is the file for rows[i].
  std::vector<sd::LogRow> rows;
  std::vector<std::filesystem::path> targets;
  std::vector<bool> existed;  // whether each target was still there when the download began
};

// The view keeps a reference to calls, so the vector must outlive it. The cache path is copied
// into its callback and needs no such care.
sd::SdView datalog_view(const std::filesystem::path& cache, std::vector<DatalogCall>& calls) {
  sd::SdView view;
  view.cache_folder = [cache] { return cache; };
  view.listing.emplace();
  sd::LogRow plain = row(100, 0);
  sd::LogRow locked = row(200, 1);
  locked.info.encrypted = true;
  view.listing->partitions = {{plain, locked, row(300, 2)}};
  // Stands in for the real download, so no logger is needed: it only records what it was asked to
  // fetch.
  view.targets.show_datalog = [&calls](sd::SdView&, const sd::SdViewContext&, std::vector<sd::LogRow> rows,
                                       std::vector<std::filesystem::path> targets) {
    DatalogCall call{std::move(rows), std::move(targets), {}};
    // Looked up at the moment of the call, because afterwards it could no longer be told whether
    // an older copy was removed before the download or later.
    for (const auto& t : call.targets) call.existed.push_back(std::filesystem::exists(t));
    calls.push_back(std::move(call));
  };
  return view;
}

TEST(SdShowDatalog, SavesTheSelectedRowsIntoTheOwnerOnlyFolderReplacingOlderCopies) {
  testkit::TempDir dir;
  std::vector<DatalogCall> calls;
  sd::SdView view = datalog_view(dir / "cache", calls);
  sd::SdViewContext context;
  context.log_name_text = "1234567";
  sd::perform_action(view, context, {sd::SdAction::ShowDatalog, 0});
  EXPECT_TRUE(calls.empty()) << "no selection: nothing happens";
  EXPECT_FALSE(std::filesystem::exists(dir / "cache")) << "not even the folder";

  view.selected_rows = {1, 0};
  const std::filesystem::path folder = dir / "cache" / "Haldora";
  std::filesystem::create_directories(folder);
  // Built from the same log name text as the view's own target. Only then is this the file that
  // Show datalog has to replace.
  const auto older = folder / (kolven_link::sd::log_file_name(view.listing->partitions[0][0], "1234567") + ".zvd");
  { std::ofstream(older) << "an older copy"; }
  ::chmod(folder.c_str(), 0755);
  sd::perform_action(view, context, {sd::SdAction::ShowDatalog, 0});
  ASSERT_EQ(calls.size(), 1u);
  const DatalogCall& call = calls.front();
  ASSERT_EQ(call.rows.size(), 2u);
  EXPECT_EQ(call.rows[0].info.start_time, 100u) << "row order";
  EXPECT_EQ(call.targets[0], older);
  EXPECT_EQ(call.targets[1].extension(), ".zve") << "an encrypted log";
  EXPECT_EQ(call.targets[1].parent_path(), folder);
  EXPECT_EQ(call.existed, (std::vector<bool>{false, false})) << "the older copy is gone first";
  struct stat seen {};
  ASSERT_EQ(::stat(folder.c_str(), &seen), 0);
  // The folder was opened to 0755 beforehand, so 0700 can only come from the action. The mask
  // drops the file type bits, which stat returns in the same field.
  EXPECT_EQ(seen.st_mode & 0777, 0700u) << "the folder is made the user's alone";
  EXPECT_FALSE(view.message);
}

TEST(SdShowDatalog, AFolderThatIsALinkOrNotAFolderIsRefused) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& cache, const std::filesystem::path& elsewhere)> plant;
    const char* reason;
  } cases[] = {
      {"a link to another folder",
       [](const auto& cache, const auto& elsewhere) {
         std::filesystem::create_directories(cache);
         // The link leads to a real folder, so a check that follows links would accept it; the
         // refusal depends on looking at the link itself.
         std::filesystem::create_directory_symlink(elsewhere, cache / "Haldora");
       },
       "not a folder"},
      {"a file in its place",
       [](const auto& cache, const auto&) {
         std::filesystem::create_directories(cache);
         std::ofstream(cache / "Haldora") << "x";
       },
       "not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    c.plant(dir / "cache", dir / "elsewhere");
    std::vector<DatalogCall> calls;
    sd::SdView view = datalog_view(dir / "cache", calls);
    view.selected_rows = {0};
    sd::SdViewContext context;
    sd::perform_action(view, context, {sd::SdAction::ShowDatalog, 0});
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(view.message);
    EXPECT_EQ(view.message->text, fmt::format("{}: {}", (dir / "cache" / "Haldora").string(), c.reason));
    EXPECT_EQ(view.message->icon, haldora::editors::winforms::MessageIcon::Error);
    // In the link case this shows that nothing was written through it into the other folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  }
}

}  // namespace sd_view_test

#include "app/app.hpp"
#include "app/windows.hpp"

namespace sd_view_test {

// The settings window's check box: what it shows comes from the settings,
// and a save stores it and switches following at once.
TEST(SdFollowSetting, TheSettingsWindowShowsSavesAndAppliesIt) {
  testkit::TempDir dir;
  // The stored value is false, the opposite of the default, so the checks below show that it was
  // really read from the file.
  const auto file = dir.write("settings.json", R"({"LicenceAccepted":true,"FollowRecording":false})");
  haldora::app::App app = haldora::app::new_app({file, dir.path()});
  EXPECT_FALSE(sd::follow_recording()) << "the flag mirrors the stored setting from the start";
  haldora::app::open_settings_view(app);
  ASSERT_TRUE(app.settings_window);
  EXPECT_FALSE(app.settings_window->follow_recording);
  // This changes only the window's copy. Saving has to carry it to three places, each checked
  // below: the app's settings, the process-wide flag and the file.
  app.settings_window->follow_recording = true;
  haldora::app::save_settings_view(app, *app.settings_window);
  EXPECT_TRUE(app.settings.follow_recording);
  EXPECT_TRUE(sd::follow_recording());
  EXPECT_TRUE(haldora::app::load_settings(file, std::chrono::system_clock::now()).settings.follow_recording);
  // The way back, through the same window: a save leaves it open, and switching off must reach the
  // flag and the file as well.
  app.settings_window->follow_recording = false;
  haldora::app::save_settings_view(app, *app.settings_window);
  EXPECT_FALSE(sd::follow_recording());
  EXPECT_FALSE(haldora::app::load_settings(file, std::chrono::system_clock::now()).settings.follow_recording);
  // The flag outlives this test, so it is put back to on, the default.
  sd::set_follow_recording(true);
}

}  // namespace sd_view_test

// The SD view's actions against the emulated logger: destination answers
// that may or may not start a download, the overwrite prompt and its three
// answers, the format requests and their refusals, the restore refusals,
// the abort prompt with its one stop command, and the progress window's
// lines and fractions.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "message_box_click.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"

namespace sd_actions_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sd = haldora::sd;
namespace hf = haldora::format;

// Expected wording of a refused download. The tests compare it in full, so a change to the message
// in the view must be made here too.
constexpr std::string_view kNoLonger = "The logger is no longer available for this download. Nothing was started.";
// Both the answers built by choice() and the default of act() use this serial, so a test creates a
// mismatch just by passing another one.
const std::string kSerial = "ZOV1234567";

// Polls at most 1000 times with 5 ms between tries, so a job gets at least five seconds before the
// helper gives up and returns false. The results are applied on the test's own thread before each
// check, so done() looks at a view that has already taken in what the job delivered.
template <class Done>
bool wait_until(sd::SdView& view, Done done) {
  for (int i = 0; i < 1000; ++i) {
    sd::apply_job_results(view);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The tests count command codes this way to prove that a command reached the emulator exactly once
// or not at all.
std::size_t count_of(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
  return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}

// A small recorded log, so that a download has a log header to check.
std::vector<std::uint8_t> recorded_log() {
  std::vector<testkit::LogBytes> records;
  // Twenty records whose second argument climbs from 0 to 19000 in steps of 1000.
  for (std::uint32_t i = 0; i < 20; ++i) records.push_back(testkit::can_record(10, 1000 * i, 0x100, 0, {1, 2, 3}));
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(testkit::zvd_sample::sample_config()));
  b.records(records);
  return b.build();
}

// Each test gets a fresh fixture with its own emulated logger, view and temporary folder. A test
// brings the view into a state by hand, calls one action, and then reads the view's fields and the
// codes the emulator received.
class SdActions : public ::testing::Test {
 protected:
  // The card has one partition holding one log. The later checks rely on this: partitions[0] has
  // one row, a request needs one target path, and the format window counts one log.
  SdActions() {
    testkit::emu::EmuSetup setup;
    testkit::emu::EmuLog log;
    log.start_time = 1700000000;
    log.value2 = 1700000060;
    log.name = "trip";
    log.bytes = recorded_log();
    setup.partitions = {{log}};
    tcp_ = std::make_unique<device_test::TcpLogger>(setup);
    view_.gui = gui_;
    // Waits that the transfer takes through this sleeper return at once, so the downloads do not
    // slow the tests.
    view_.job_environment.transfer.sleeper = [](kolven_link::Millis) {};
  }

  // Fills view_.listing from the emulated card, and must run before choice(), which dereferences
  // the listing. It returns void because the ASSERT macros leave the function they stand in with a
  // plain return.
  void list() {
    ASSERT_TRUE(tcp_->link);
    kolven_link::sd::CatalogueProgress progress;
    auto listing = kolven_link::sd::read_card_info(*tcp_->link, progress, [](kolven_link::Millis) {});
    ASSERT_TRUE(listing) << listing.error();
    view_.listing = std::move(*listing);
  }

  // The chooser's answer for the card's log, saved into `folder`.
  sd::DestinationChoice choice(const fs::path& folder) {
    // The generation and the link are taken from the view and the fixture at the moment of the
    // call. Whatever a test changes afterwards therefore makes the answer differ from the view it
    // meets.
    sd::DestinationChoice c;
    c.cancelled = false;
    c.serial = kSerial;
    c.link = tcp_->link;
    c.generation = view_.generation;
    std::vector<sd::LogRow> logs = view_.listing->partitions[0];
    // One target path is given for the one row in `logs`.
    c.request = sd::build_download_request(false, false, nullptr, logs, "zvd", {folder / "trip.zvd"}, false, false,
                                           "1234567");
    return c;
  }

  // Delivers `c` through the shared slot as the chooser would.
  void deliver(sd::DestinationChoice c) {
    // The slot is occupied first to obtain its sender, then the answer is sent into it and waits
    // there until the next act(). Setting pending_destinations to the current generation marks the
    // view as expecting that answer.
    auto sender = device_test::occupy(view_.shared_job);
    sender.send(std::move(c));
    view_.pending_destinations = view_.generation;
  }

  // Runs handle_actions inside one harness frame, since it needs a GUI context. The defaults
  // describe the matching logger with no other device job, so a call spells out only what differs.
  // The link is moved into the call, so the callback can pass it on only once per act().
  void act(sd::Link link, std::optional<std::string> serial = kSerial, bool other = false) {
    harness_.frame([&](haldora::gui::DrawArea&) {
      sd::handle_actions(view_, harness_.context(), std::move(link), serial, other);
    });
  }

  testkit::gui::FormHarness harness_{{1000.0f, 700.0f}};
  haldora::gui::GuiContextHandle gui_ =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  // Held by pointer because the logger is built in the constructor body, after its setup has been
  // filled in.
  std::unique_ptr<device_test::TcpLogger> tcp_;
  // Declared after tcp_, so it is destroyed first, while the emulated logger still exists.
  sd::SdView view_;
  testkit::TempDir out_;
};

// Every case sends a matching answer and then spoils one condition. The expected result is the
// same each time: no download job, no pending marker, and either the refusal text or silence.
TEST_F(SdActions, DestinationAnswers) {
  list();
  // A second live logger. Its link is paired with the right serial in the "another link object"
  // case, which shows that a matching serial alone is not enough.
  device_test::TcpLogger other;
  ASSERT_TRUE(other.link);
  struct Case {
    std::string name;
    std::function<void(sd::SdView&)> before;  // after the answer arrived
    bool other_link;
    std::optional<std::string> serial;
    bool other_job;
    // Empty means that the answer is dropped without telling the user, as expected after a reset.
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"after a reset", [](sd::SdView& v) { sd::reset_view(v); }, false, kSerial, false, std::nullopt},
      {"another link object", nullptr, true, kSerial, false, std::string(kNoLonger)},
      {"no serial", nullptr, false, std::nullopt, false, std::string(kNoLonger)},
      {"another logger", nullptr, false, std::string("ZOV7654321"), false, std::string(kNoLonger)},
      {"another device job", nullptr, false, kSerial, true, std::string(kNoLonger)},
      {"no listing", [](sd::SdView& v) { v.listing.reset(); }, false, kSerial, false, std::string(kNoLonger)},
      {"a running format", [](sd::SdView& v) { v.format.step = hf::Running{}; }, false, kSerial, false,
       std::string(kNoLonger)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept as a copy because two cases may lose the listing, and the next case needs it again to
    // build its choice.
    const auto listing = view_.listing;
    // The answer has to be built before c.before runs: choice() reads view_.listing, which the "no
    // listing" case clears.
    deliver(choice(out_.path()));
    if (c.before) c.before(view_);
    act(c.other_link ? other.link : tcp_->link, c.serial, c.other_job);
    EXPECT_TRUE(view_.download_job.empty()) << "nothing started";
    EXPECT_FALSE(view_.pending_destinations);
    // Checked as a fatal assertion so that the text below is read only when a message exists.
    ASSERT_EQ(view_.message.has_value(), c.message.has_value());
    if (c.message) {
      EXPECT_EQ(view_.message->text, *c.message);
    }
    // The message, the format step and the listing are put back, or the refusal of one case would
    // carry over into the next.
    view_.message.reset();
    view_.format.step = hf::Closed{};
    view_.listing = listing;
  }
  EXPECT_EQ(count_of(tcp_->emulator->received_codes(), 0x13), 0u) << "no sector was asked for";
}

// With nine names the prompt lists eight and sums up the rest, 9 - 8 = 1, as "and 1 more". The
// folder is named once in the first sentence and the list shows bare file names.
TEST_F(SdActions, OverwritePromptText) {
  std::vector<fs::path> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(fmt::format("/home/u/logs/l{}.zvd", i));
  const sd::MessageBox box = sd::overwrite_prompt(nine, 12);
  EXPECT_EQ(box.title, "Files already exist");
  EXPECT_EQ(box.icon, haldora::editors::winforms::MessageIcon::Question);
  EXPECT_EQ(box.buttons, haldora::editors::winforms::MessageButtons::OverwriteSkipCancel);
  EXPECT_EQ(box.text,
            "9 of the 12 files already exist in /home/u/logs:\n\nl0.zvd\nl1.zvd\nl2.zvd\nl3.zvd\nl4.zvd\nl5.zvd\n"
            "l6.zvd\nl7.zvd\n… and 1 more\n\nOverwrite them, or skip those logs?");
  // Two edge cases in one path. It has no parent folder, so nothing stands between "in " and the
  // colon, and its byte 0xFF is not valid UTF-8, so it is shown as U+FFFD, the bytes EF BF BD.
  const sd::MessageBox one = sd::overwrite_prompt({fs::path("a\xff.zvd")}, 1);
  EXPECT_EQ(one.text, "1 of the 1 files already exist in :\n\na\xEF\xBF\xBD.zvd\n\nOverwrite them, or skip those logs?");
  {
    // The extra braces end the guard's scope right after the check. The Chinese sentence puts 12
    // before 9, so the translation must be able to reorder the two counts.
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_TRUE(sd::overwrite_prompt(nine, 12).text.starts_with("12 个文件中有 9 个")) << "the total first";
  }
}

// A download to an existing file waits for the prompt; Overwrite replaces
// the file, Skip keeps it, Cancel starts nothing.
TEST_F(SdActions, OverwriteSkipCancel) {
  list();
  // The answers are button codes: 2 overwrites, 3 skips and 1 cancels.
  const struct {
    std::uint8_t answer;
    std::string status;
    bool replaced;
  } cases[] = {{2, "Saved 1 file(s)", true}, {3, "Saved 0 file(s), skipped 1 that already exist", false}, {1, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.answer));
    // Each answer gets its own folder, so the file replaced in one case is not the one looked at
    // in the next. The old content is three bytes long, which the size check below depends on.
    const fs::path target = out_.write(fmt::format("{}/trip.zvd", int(c.answer)), "old");
    sd::DestinationChoice answer = choice(target.parent_path());
    // Naming the target as existing is what makes the view park the request and ask instead of
    // starting the download.
    answer.existing = {target};
    deliver(std::move(answer));
    // Cleared so that the status compared below comes from this case's download and not from the
    // previous one.
    view_.status = {};
    act(tcp_->link);
    ASSERT_TRUE(view_.overwrite_prompt);
    ASSERT_TRUE(view_.parked_download);
    // Only the first 28 characters are compared, because the text goes on to name the temporary
    // folder, which differs between runs.
    EXPECT_EQ(view_.overwrite_prompt->text.substr(0, 28), "1 of the 1 files already exi");
    EXPECT_TRUE(view_.download_job.empty());
    sd::answer_overwrite_prompt(view_, c.answer, tcp_->link, kSerial, false);
    EXPECT_FALSE(view_.overwrite_prompt);
    EXPECT_FALSE(view_.parked_download);
    // Cancel ends here: there is no job to wait for, and the remaining checks concern a finished
    // download.
    if (c.answer == 1) {
      EXPECT_TRUE(view_.download_job.empty());
      EXPECT_FALSE(view_.message);
      continue;
    }
    ASSERT_FALSE(view_.download_job.empty());
    ASSERT_TRUE(wait_until(view_, [&] { return view_.download_job.empty(); }));
    EXPECT_EQ(view_.status, c.status);
    // "old" is 3 bytes, so any other size means the recorded log took its place, while a skipped
    // file must still have 3.
    EXPECT_EQ(fs::file_size(target) != 3, c.replaced);
    // Cancel is the last case and expects no message, so one left by an earlier download would
    // fail it.
    view_.message.reset();
  }
  // A parked download whose logger went away is refused at the answer.
  deliver([&] {
    // This target was never written to disk. The prompt still appears, so it follows the list in
    // the answer.
    auto a = choice(out_.path());
    a.existing = {out_.path() / "trip.zvd"};
    return a;
  }());
  act(tcp_->link);
  ASSERT_TRUE(view_.parked_download);
  // Code 2 would overwrite, and the link is still the right one. The serial alone differs, and it
  // is checked again when the prompt is answered.
  sd::answer_overwrite_prompt(view_, 2, tcp_->link, std::string("ZOV7654321"), false);
  ASSERT_TRUE(view_.message);
  EXPECT_EQ(view_.message->text, kNoLonger);
  EXPECT_TRUE(view_.download_job.empty());
}

// The three refusals of a format request, none of which reaches the logger,
// and the accepted one, which formats and reads the card again.
TEST_F(SdActions, FormatRequests) {
  list();
  // The serial the format window was opened for. Requests are compared with it, which is why a
  // different or absent serial gives kOtherLogger.
  view_.format.serial = kSerial;
  // The rows also fix which refusal is given. A null link reports kNotConnected even though the
  // serial matches. The last row's serial has blanks around it and still gets as far as kBusy, so
  // blanks do not count as a difference.
  const struct {
    std::string name;
    bool link;
    std::optional<std::string> serial;
    bool busy;
    std::string text;
  } refusals[] = {
      {"no logger", false, kSerial, false, std::string(hf::kNotConnected)},
      {"another logger", true, std::string("ZOV7654321"), false, std::string(hf::kOtherLogger)},
      {"no serial", true, std::nullopt, false, std::string(hf::kOtherLogger)},
      {"a download runs", true, std::string(" ZOV1234567 "), true, std::string(hf::kBusy)},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // Occupying the slot makes a download appear to run. The optional keeps the sender alive until
    // the end of the pass.
    auto download = c.busy ? std::optional(device_test::occupy(view_.download_job)) : std::nullopt;
    sd::apply_format_outcome(view_, hf::Start{std::nullopt}, c.link ? tcp_->link : nullptr, c.serial, false);
    const auto* done = std::get_if<hf::Done>(&view_.format.step);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message, c.text);
    EXPECT_FALSE(done->success);
    if (download) {
      std::lock_guard lock(view_.download_job.cell().mutex);
      view_.download_job.cell().job.reset();
    }
  }
  sd::apply_format_outcome(view_, hf::Start{std::nullopt}, tcp_->link, kSerial, true);
  EXPECT_EQ(std::get<hf::Done>(view_.format.step).message, hf::kBusy) << "another device job";
  // Adds up two command codes, so the check for zero covers both; the accepted format is then
  // expected to send 0x0e once.
  const auto formats = [&] {
    const auto codes = tcp_->emulator->received_codes();
    return count_of(codes, 0x0e) + count_of(codes, 0x28);
  };
  EXPECT_EQ(formats(), 0u);

  sd::apply_format_outcome(view_, hf::Start{std::nullopt}, tcp_->link, kSerial, false);
  // The step changes to Running within the call itself, and from then on the view counts as busy
  // and as holding the logger.
  ASSERT_TRUE(hf::is_running(view_.format));
  EXPECT_TRUE(sd::is_busy(view_));
  EXPECT_TRUE(sd::holds_logger(view_));
  // poll_running returns Nothing until the format has ended, so the loop runs on until another
  // outcome appears or 1000 tries are used up.
  hf::FormatOutcome outcome = hf::Nothing{};
  for (int i = 0; i < 1000 && std::holds_alternative<hf::Nothing>(outcome); ++i) {
    outcome = hf::poll_running(view_.format, nullptr);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(std::holds_alternative<hf::Finished>(outcome));
  // Polling has already moved the window to Done. The view itself reacts only when the outcome is
  // handed to apply_format_outcome below.
  EXPECT_EQ(std::get<hf::Done>(view_.format.step).message, "Format Complete!");
  EXPECT_EQ(count_of(tcp_->emulator->received_codes(), 0x0e), 1u);
  sd::apply_format_outcome(view_, outcome, tcp_->link, kSerial, false);
  // The old listing describes a card that no longer exists, so it is dropped before the new read
  // delivers its own.
  EXPECT_FALSE(view_.listing);
  EXPECT_FALSE(view_.read_job.empty()) << "the card is read again";
  ASSERT_TRUE(wait_until(view_, [&] { return view_.read_job.empty(); }));
  ASSERT_TRUE(view_.listing);
  // The partition is still there after the format, but its list of logs is empty.
  EXPECT_TRUE(view_.listing->partitions[0].empty()) << "the formatted card";
}

TEST_F(SdActions, FormatWindowOpensWithTheCard) {
  list();
  view_.card_capacity = 30436;
  sd::SdViewContext context;
  // The blanks are deliberate: the window must store the trimmed serial, as the comparison with
  // kSerial below shows.
  context.serial = "  ZOV1234567 ";
  context.partitions_supported = true;
  sd::open_format_window(view_, context);
  EXPECT_TRUE(std::holds_alternative<hf::Warning>(view_.format.step));
  EXPECT_TRUE(view_.format.card_info_known);
  // Taken from the listing, which holds the fixture's single log.
  EXPECT_EQ(view_.format.log_count, 1u);
  EXPECT_EQ(view_.format.card_size, std::optional<std::uint64_t>(30436));
  EXPECT_EQ(view_.format.serial, kSerial);
  EXPECT_TRUE(view_.format.partitions_supported);
  // Not while a format runs.
  view_.format.step = hf::Running{};
  // A second opening would otherwise set the step back to Warning and lose track of the running
  // format.
  sd::open_format_window(view_, context);
  EXPECT_TRUE(hf::is_running(view_.format));
}

// Answer 2 confirms the restore, yet each case is refused because the logger changed, vanished or
// is busy by the time of the answer.
TEST_F(SdActions, RestoreRefusals) {
  const struct {
    std::string name;
    std::optional<std::string> serial;
    bool other_job;
    std::string text;
  } cases[] = {
      {"another logger", std::string("ZOV7654321"), false, "A different logger is connected now. Nothing was sent."},
      {"no logger", std::nullopt, false, "A different logger is connected now. Nothing was sent."},
      {"a busy logger", kSerial, true, "The logger is busy. Wait for it to finish, then restore again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.restore_confirm = sd::MessageBox{"Restore configuration", "Send?"};
    view_.restore_request = sd::RestoreRequest{kSerial, tcp_->link, "1234567"};
    sd::answer_restore_confirm(view_, 2, c.serial, c.other_job);
    // The question and the request are both dropped even on a refusal, so a later answer cannot
    // act on a stale request.
    EXPECT_FALSE(view_.restore_confirm || view_.restore_request);
    ASSERT_TRUE(view_.message);
    EXPECT_EQ(view_.message->title, "Restore configuration");
    EXPECT_EQ(view_.message->text, c.text);
    EXPECT_TRUE(view_.restore_job.empty());
  }
  view_.message.reset();
  view_.restore_confirm = sd::MessageBox{"Restore configuration", "Send?"};
  view_.restore_request = sd::RestoreRequest{kSerial, tcp_->link, "1234567"};
  // Answer 3 declines: the request is discarded and no message is shown.
  sd::answer_restore_confirm(view_, 3, kSerial, false);
  EXPECT_FALSE(view_.message || view_.restore_request);
}

// Cancel pressed twice opens one prompt; Yes sets both flags and stops the
// link once, and the Cancel button is disabled from then on.
TEST_F(SdActions, AbortPromptStopsTheTransferOnce) {
  device_test::UsbLogger usb;
  // No download thread runs here. The occupied slot and the hand-filled download fields are enough
  // for the window to show a transfer in progress.
  auto running = device_test::occupy(view_.download_job);
  view_.download.names = {"trip.zvd"};
  view_.download.progress = std::make_shared<sd::SdTransferProgress>();
  view_.download.link = usb.link;
  // Only the progress window is drawn, so the open prompt cannot take the second click, which
  // again lands on Cancel.
  const auto draw = [&](haldora::gui::DrawArea&) { sd::progress_window(view_, harness_.context()); };
  harness_.frame(draw);
  // The position is stored while the window is drawn, hence the frame before this line.
  const auto at = haldora::common::stored_dialog_position(harness_.context(), sd::kProgressWindowId);
  ASSERT_TRUE(at);
  // The click point lies 385 to the right of the window's corner (1 + 354 + 30) and 65 below it (1
  // + 29 + 25 + 10), after rounding the corner down to whole pixels. It must be adjusted if the
  // window's layout changes.
  const ImVec2 cancel{std::floor(at->x) + 1.0f + 354.0f + 30.0f, std::floor(at->y) + 1.0f + 29.0f + 25.0f + 10.0f};
  harness_.click(cancel, draw);
  ASSERT_TRUE(view_.abort_prompt);
  EXPECT_EQ(view_.abort_prompt->text, "Do you want to abort the process?");
  // A marker: if the second click created a new prompt, this title would be overwritten.
  view_.abort_prompt->title = "first";
  harness_.click(cancel, draw);
  EXPECT_EQ(view_.abort_prompt->title, "first") << "one prompt";

  sd::answer_abort_prompt(view_, 2);
  EXPECT_FALSE(view_.abort_prompt);
  EXPECT_TRUE(view_.download.progress->cancel_requested.load());
  EXPECT_TRUE(view_.download.progress->cancel.is_set());
  // The stop command may arrive after the answer has returned, so this waits up to 400 rounds of 5
  // ms, about two seconds.
  for (int i = 0; i < 400 && count_of(usb.emulator->received_codes(), 0x14) == 0; ++i) std::this_thread::sleep_for(5ms);
  // Gives a second stop command time to arrive, so that the count of one below really means once.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(count_of(usb.emulator->received_codes(), 0x14), 1u);
  harness_.click(cancel, draw);
  EXPECT_FALSE(view_.abort_prompt) << "Cancel is disabled";
  // Asking directly, without the button, must not open a prompt either once the transfer is
  // cancelled.
  sd::ask_to_abort(view_);
  EXPECT_FALSE(view_.abort_prompt);
}

// The abort question stands above the progress window, so its buttons take
// the mouse: No keeps the transfer, Yes stops it.
TEST_F(SdActions, TheAbortQuestionAnswersTheMouseAboveTheProgressWindow) {
  namespace wf = haldora::editors::winforms;
  device_test::UsbLogger usb;
  auto running = device_test::occupy(view_.download_job);
  view_.download.names = {"trip.zvd"};
  view_.download.progress = std::make_shared<sd::SdTransferProgress>();
  view_.download.link = usb.link;
  // Unlike the test before, this draws through handle_actions, so the progress window and the
  // question are on screen together and compete for the mouse.
  const std::function<void(haldora::gui::DrawArea&)> draw = [&](haldora::gui::DrawArea&) {
    sd::handle_actions(view_, harness_.context(), usb.link, kSerial, false);
  };
  harness_.frame(draw);
  const auto at = haldora::common::stored_dialog_position(harness_.context(), sd::kProgressWindowId);
  ASSERT_TRUE(at);
  const ImVec2 cancel{std::floor(at->x) + 1.0f + 354.0f + 30.0f, std::floor(at->y) + 1.0f + 29.0f + 25.0f + 10.0f};
  // No has to come first. After Yes the Cancel button is disabled and the question could not be
  // opened again.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    harness_.click(cancel, draw);
    ASSERT_TRUE(view_.abort_prompt);
    // Draws the question once before its button is looked up.
    harness_.frame(draw);
    // Finds the button's place from the same text, icon and button set the question uses, with
    // index 0 for Yes and 1 for No.
    const auto button = haldora_test::message_box_button(harness_, draw, sd::kAbortPromptId,
                                                         "Do you want to abort the process?",
                                                         wf::MessageIcon::Question, wf::MessageButtons::YesNo,
                                                         yes ? 0 : 1);
    ASSERT_TRUE(button) << "no question shown";
    harness_.click(*button, draw);
    harness_.frame(draw);
    EXPECT_FALSE(view_.abort_prompt) << "the click answered the question";
    EXPECT_EQ(view_.download.progress->cancel_requested.load(), yes);
  }
  // Yes stops the link once; the stop is awaited before the logger goes.
  for (int i = 0; i < 400 && count_of(usb.emulator->received_codes(), 0x14) == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(count_of(usb.emulator->received_codes(), 0x14), 1u);
}

// During the configuration steps of a fast download Yes only sets the
// flags: no stop command lands in a configuration send.
TEST_F(SdActions, AbortDuringConfigurationStepsSendsNoStop) {
  for (const std::string stage : {"Saving the logger configuration", "Stopping logging",
                                  "Restoring the logger configuration"}) {
    SCOPED_TRACE(stage);
    device_test::UsbLogger usb;
    // Each stage gets its own logger, slot and progress, so its count of stop commands starts from
    // zero.
    auto running = device_test::occupy(view_.download_job);
    view_.download.progress = std::make_shared<sd::SdTransferProgress>();
    view_.download.progress->text = stage;
    view_.download.link = usb.link;
    view_.abort_prompt = sd::MessageBox{};
    sd::answer_abort_prompt(view_, 2);
    EXPECT_TRUE(view_.download.progress->is_cancelled());
    // The absence of a command can only be shown after a pause in which a wrongly sent one would
    // have arrived.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(count_of(usb.emulator->received_codes(), 0x14), 0u);
    // Frees the slot for the next pass.
    std::lock_guard lock(view_.download_job.cell().mutex);
    view_.download_job.cell().job.reset();
  }
  // No: nothing at all.
  view_.download.progress = std::make_shared<sd::SdTransferProgress>();
  auto running = device_test::occupy(view_.download_job);
  view_.abort_prompt = sd::MessageBox{};
  // Answer 3 is No. The progress was replaced above because the one from the last pass is already
  // cancelled.
  sd::answer_abort_prompt(view_, 3);
  EXPECT_FALSE(view_.download.progress->is_cancelled());
}

TEST(SdProgress, LinesAndFractionsByStage) {
  // The stage decides the source of the fraction. Converting and merging use the percentage, so 40
  // gives 0.4 although all 2048 bytes are done. The others use bytes: the first row gives 512 /
  // 2048 = 0.25 and ignores its 90 percent.
  const struct {
    std::string stage;
    std::vector<std::string> names;
    // The edge values are a total of 0, which must give a fraction of 0 and not a division by
    // zero, and an index of 5 with two names, which must give an empty file name and not read past
    // the list.
    std::uint64_t index, done, total;
    std::uint32_t percent;
    // line1 is filled only when there are several files. With a single file the byte counts go
    // into line2 while it downloads.
    std::string line1, line2;
    float fraction;
  } cases[] = {
      {"", {"a.zvd"}, 0, 512, 2048, 90, "", "Downloaded 512.00 B from 2.00 KB", 0.25f},
      {"Downloading", {"a.zvd"}, 0, 0, 0, 0, "", "Downloaded 0.00 B from 0.00 B", 0.0f},
      {"Stopping logging", {"a.zvd"}, 0, 1024, 2048, 0, "", "Stopping logging", 0.5f},
      {"Converting a.zvd to mf4", {"a.zvd"}, 0, 2048, 2048, 40, "", "Converting a.zvd to mf4", 0.4f},
      {"Merging 2 logs", {"a", "b"}, 1, 10, 10, 70, "Files completed: 1 of 2", "Merging 2 logs", 0.7f},
      {"Downloading", {"a", "b"}, 1, 5, 10, 0, "Files completed: 1 of 2", "Downloading file: b", 0.5f},
      {"", {"a", "b"}, 5, 5, 10, 0, "Files completed: 5 of 2", "Downloading file: ", 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage + " " + std::to_string(c.names.size()));
    sd::SdTransferProgress progress;
    progress.text = c.stage;
    progress.current = c.index;
    progress.done = c.done;
    progress.total = c.total;
    progress.percent = c.percent;
    const sd::ProgressLines lines = sd::progress_lines(progress, c.names);
    EXPECT_EQ(lines.line1, c.line1);
    EXPECT_EQ(lines.line2, c.line2);
    EXPECT_FLOAT_EQ(lines.fraction, c.fraction);
  }
}

// The window's lines are written in the language shown: the job's stage
// (kept as a pattern and values by the download's thread) and the byte and
// file counts, while the stage still decides which bar is shown.
TEST(SdProgress, LinesFollowTheLanguage) {
  using haldora::i18n::Text;
  const struct {
    std::string name;
    Text stage;
    std::vector<std::string> names;
    std::uint32_t percent;
    std::string english1, english2, chinese1, chinese2;
    float fraction;
  } cases[] = {
      {"bytes", Text::tr("Downloading"), {"a.zvd"}, 0, "", "Downloaded 512.00 B from 2.00 KB", "",
       "已下载 512.00 B / 2.00 KB", 0.25f},
      {"a conversion", Text::trf("Converting {} to {}", "a.csv", "csv"), {"a.zvd"}, 40, "", "Converting a.csv to csv",
       "", "正在将 a.csv 转换为 csv", 0.4f},
      {"stopping", Text::tr("Stopping logging"), {"a.zvd"}, 0, "", "Stopping logging", "", "正在停止记录", 0.25f},
      {"a merge", Text::trf("Merging {} logs", 2), {"a", "b"}, 70, "Files completed: 1 of 2", "Merging 2 logs",
       "已完成文件：1 / 2", "正在合并 2 个日志", 0.7f},
      {"the next file", Text::tr("Downloading"), {"a", "b"}, 0, "Files completed: 1 of 2", "Downloading file: b",
       "已完成文件：1 / 2", "正在下载文件：b", 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::SdTransferProgress progress;
    // Stores the pattern together with its values, so that the text can be formed later in
    // whichever language is shown.
    sd::set_shared_text(progress, c.stage);
    // Gives index 0 for one name and 1 for two, so the index stays within the list and the second
    // file is the current one.
    progress.current = 1 % c.names.size();
    progress.done = 512;
    progress.total = 2048;
    progress.percent = c.percent;
    const sd::ProgressLines english = sd::progress_lines(progress, c.names);
    EXPECT_EQ(english.line1, c.english1);
    EXPECT_EQ(english.line2, c.english2);
    EXPECT_FLOAT_EQ(english.fraction, c.fraction);
    // Stays in force to the end of the loop body, after the English lines have been built from the
    // same progress object.
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    const sd::ProgressLines chinese = sd::progress_lines(progress, c.names);
    EXPECT_EQ(chinese.line1, c.chinese1);
    EXPECT_EQ(chinese.line2, c.chinese2);
    // A stage matched by its translated text would miss here: the conversion row would fall back
    // to 512 / 2048 = 0.25 instead of 0.4.
    EXPECT_FLOAT_EQ(chinese.fraction, c.fraction) << "the stage is read in English";
  }
}

}  // namespace sd_actions_test

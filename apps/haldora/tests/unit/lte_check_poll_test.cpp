// The LTE check's folder and its session poller: the log files found at
// start-up, when a pending start may open the reader, the reader's events
// applied to the log (a whole session over the emulator's bus 2 too), the
// line left incomplete, the view's rows and the tool's message box.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device_emu.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "lte_check/logs.hpp"
#include "lte_check/pane.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace lte_check_poll_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace lte_check = haldora::lte_check;
namespace lte = kolven_link::lte;
using Kind = testkit::emu::EmuBusRead::Kind;
using Bytes = std::vector<std::uint8_t>;

// The start request, the emulated logger and the refind checks all use this one serial, so a test
// can tell that the device handed back is the one that was asked for.
constexpr const char* kZodSerial = "ZOV03_A1_B005_SN0000003";

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Times count from 2024-01-01 00:00 UTC, so at(10ms) is 00:00:00.010 on that day. The 3600 s
// beside it is Berlin's winter offset, the zone the session test sets.
lte::LteTime at(std::chrono::milliseconds since) {
  return lte::LteTime{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + since, std::chrono::seconds{3600}};
}

// Whole-log comparisons go through this copy, so an extra, missing or swapped line fails the test
// as well as a wrong one.
std::vector<std::string> texts(const lte_check::LteCheckState& state) {
  std::vector<std::string> out;
  for (const auto& e : state.log.entries()) out.push_back(e.text);
  return out;
}

// Looks for a part of a line, which lets a test check the fixed beginning of a message whose end
// varies with the system.
bool has(const lte_check::LteCheckState& state, std::string_view text) {
  for (const auto& e : state.log.entries())
    if (e.text.find(text) != std::string::npos) return true;
  return false;
}

// ---- the folder -----------------------------------------------------------------------

TEST(LteCheckFolder, PerUserFolder) {
  // An unset, an empty and a relative runtime directory all lead to the same fallback below HOME;
  // only an absolute path is used as it stands.
  struct Case {
    std::optional<std::string> runtime;
    std::string want;
  };
  const Case cases[] = {
      {"/run/user/1000", "/run/user/1000/Haldora/LTE Check"},
      {std::nullopt, "/home/u/.cache/Haldora/LTE Check"},
      {"", "/home/u/.cache/Haldora/LTE Check"},
      {"relative", "/home/u/.cache/Haldora/LTE Check"},
  };
  for (const Case& c : cases) {
    // This lambda takes the place of the process environment. Each name other than the two below
    // reads as unset, so the machine running the test has no influence on the folder.
    platform::folders::XdgFolders folders([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_RUNTIME_DIR") return c.runtime;
      if (std::string_view(name) == "HOME") return std::string("/home/u");
      return std::nullopt;
    });
    EXPECT_EQ(lte_check::check_folder(folders), fs::path(c.want)) << c.runtime.value_or("unset");
  }
}

TEST(LteCheckFolder, MadeAndNarrowedForTheOwner) {
  testkit::TempDir dir;
  const fs::path folder = dir.path() / "Haldora" / "LTE Check";
  // The result is false when there was no error. Neither level exists yet, so the call has to
  // create the parent as well as the folder itself.
  ASSERT_FALSE(lte_check::make_check_folder(folder));
  for (const fs::path& made : {dir.path() / "Haldora", folder}) {
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions. Both levels must be closed to
    // group and others, not just the last one.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  ::chmod(folder.c_str(), 0755);
  // The folder now exists with 0755. The call must accept an existing folder and still take the
  // rights of group and others away again.
  ASSERT_FALSE(lte_check::make_check_folder(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  { std::ofstream(dir.path() / "file") << "x"; }
  // Two ways to fail: here a plain file stands where a parent folder is needed, and in the next
  // line the file has the place of the folder itself. Both must report an error.
  EXPECT_TRUE(lte_check::make_check_folder(dir.path() / "file" / "LTE Check"));
  EXPECT_TRUE(lte_check::make_check_folder(dir.path() / "file"));
}

TEST(LteCheckFolder, ListsTheLogFilesInNameOrder) {
  testkit::TempDir dir;
  // A folder that does not exist gives an empty list and no failure, as on a first start.
  EXPECT_TRUE(lte_check::list_check_files(dir.path() / "missing").empty());
  // Four of these names must be left out: the one in capitals, the one ending in .txt, the one
  // without the second underscore and the one with a letter in front. A name with nothing between
  // prefix and suffix still counts.
  for (const char* name : {"LTE_CHECK_1.log", "lte_check_1.txt", "lte_check.log", "lte_check_.log",
                           "lte_check_20240101_120000.log", "lte_check_20231231_235959.log", "xlte_check_1.log"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  // A directory whose name fits is listed too, so the choice rests on the name alone. The second
  // directory lacks the suffix and stays out.
  fs::create_directory(dir.path() / "lte_check_20250101_000000.log");
  fs::create_directory(dir.path() / "lte_check_other");
  // Name order is also time order, because the stamps have a fixed width and begin with the year.
  // The name without a stamp comes first, since '.' sorts before the digits.
  const std::vector<fs::path> want = {dir.path() / "lte_check_.log", dir.path() / "lte_check_20231231_235959.log",
                                      dir.path() / "lte_check_20240101_120000.log",
                                      dir.path() / "lte_check_20250101_000000.log"};
  EXPECT_EQ(lte_check::list_check_files(dir.path()), want);
  // The newest by name is what start-up offers to recover.
  lte_check::LteCheckState state;
  lte_check::find_recoverable_log(state, dir.path());
  ASSERT_TRUE(state.recoverable_log);
  EXPECT_EQ(state.recoverable_log->first, want.back());
}

// ---- the poller with a fake reader --------------------------------------------------------

// The App, the check's state on a manual clock, and a reader spawn that
// runs `reader` (when set) on a thread that marks itself done at its end.
struct Poller {
  // Declared first and so destroyed last: state below is a reference into this device's App, and
  // members go in reverse order.
  device_test::Device f;
  lte_check::LteCheckState& state = f.app.lte_check;
  // Stands still until a test moves it. It decides how long a start has waited and when closing
  // began, while local below dates the log lines and tells how old an unfinished one is.
  lte_check::Clock::time_point now = lte_check::Clock::time_point{} + 1000s;
  lte::LteTime local = at(0ms);
  // Counts attempts, so a start that fails with spawn_error is counted as well.
  int spawned = 0;
  std::optional<std::error_code> spawn_error;
  // Runs on the reader thread and has to be set before the poll that starts the session. What it
  // captures must live until that thread has ended.
  std::function<void(lte::LteEventSender&)> reader;
  std::vector<std::thread> threads;
  // The strong reference that keeps a pending start waiting; resetting it plays the last holder
  // letting go.
  std::shared_ptr<kolven_link::LoggerLink> held;

  Poller() {
    state.folder = fs::temp_directory_path();
    // The clocks and the spawn capture this, so a new value of now or local is seen at the next
    // poll. For the same reason a Poller must stay where it was built.
    state.clock = [this] { return now; };
    state.local_clock = [this] { return local; };
    // Has the signature of the real reader start but ignores the connector, so no device is opened
    // by it.
    state.spawn = [this](lte::LteEventSender events, lte::LteConnector, std::shared_ptr<const std::atomic<bool>> stop,
                         std::shared_ptr<std::atomic<bool>> done) -> std::expected<std::thread, std::error_code> {
      ++spawned;
      // The error is returned before a thread or its done flag comes into play, so the caller has
      // nothing to wait for.
      if (spawn_error) return std::unexpected(*spawn_error);
      return std::thread([this, events = std::move(events), stop, done]() mutable {
        // Without a reader the thread sends nothing and ends at once.
        if (reader) reader(events);
        { auto gone = std::move(events); }
        // Set only after the sender is gone. Whoever sees done can therefore empty the channel
        // once and know that no event will follow; with the order reversed, a late event could be
        // lost.
        done->store(true);
      });
    };
    f.app.device.usb_watch_paused = true;
  }
  // A reader thread of the test ends before the test does.
  ~Poller() {
    // The thread uses this object, so it has to finish before the members go. Sessions that a test
    // builds by hand have no thread and skip the wait, as nobody would ever set their done flag.
    if (state.session && state.session->thread) {
      state.session->stop->store(true);
      wait_done();
    }
    state.session.reset();
  }
  // A start request for the ZOD, with the released link still held here.
  void request(bool keep_link) {
    device_test::UsbLogger usb;
    // The local logger goes away at the end of this call; the copy of its link kept here is what
    // holds a waiting start back.
    held = usb.link;
    // An empty weak_ptr counts as expired, so with keep_link false the next poll may start the
    // reader at once. Otherwise the start has to wait for held or for the time limit.
    state.wait = lte_check::HandoverWait{kZodSerial, now, keep_link ? std::weak_ptr(held) : std::weak_ptr<kolven_link::LoggerLink>{}};
    // The device layer is told which serial is being handed over; a failed start must clear this
    // again.
    f.app.device.lte_handover_serial = kZodSerial;
    if (!keep_link) held.reset();
  }
  // The null context means that no repaint is asked for. The repaint test calls the poll itself
  // with a real one.
  void poll() { lte_check::poll(state, nullptr, f.app); }
  // Waits for the done flag alone and does not poll, so the events stay in the channel until the
  // test's own next poll takes them. Without a session there is nothing to wait for.
  bool wait_done() {
    if (!state.session) return true;
    return device_test::run_until([] {}, [&] { return state.session->finished(); });
  }
};

TEST(LteCheckPoller, AStartWaitsForTheReleasedLinkOrFifteenSeconds) {
  {
    // The reader runs until the checks below are done: one that ended at
    // once would end the session in the poll that started it.
    std::atomic<bool> release{false};
    Poller p;
    // This reader watches release and not the stop flag, so the test has to let it go itself.
    p.reader = [&](lte::LteEventSender&) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
    };
    p.request(true);
    p.poll();
    EXPECT_EQ(p.spawned, 0) << "the link is still held";
    // One millisecond short of the limit nothing may start; the next step brings the wait to
    // exactly 15000 ms, which is enough even though the link is still held.
    p.now += 14999ms;
    p.poll();
    EXPECT_EQ(p.spawned, 0);
    p.now += 1ms;
    p.poll();
    EXPECT_EQ(p.spawned, 1) << "15 s at the latest";
    // The pending request turns into the session. Were it left in place, a later poll could start
    // a second reader.
    EXPECT_FALSE(p.state.wait);
    EXPECT_TRUE(p.state.session);
    // Must come before the closing brace: the Poller's destructor waits for the reader, and the
    // reader waits for this.
    release = true;
  }
  {
    Poller p;
    p.request(true);
    p.poll();
    EXPECT_EQ(p.spawned, 0);
    // The clock has not moved since the request, so only the expired link can explain the start in
    // the next poll.
    p.held.reset();
    p.poll();
    EXPECT_EQ(p.spawned, 1) << "the last holder let go";
  }
  {
    // A request time ahead of the clock has not waited at all.
    Poller p;
    p.request(true);
    // With T as the time now, the request is dated T + 20 s. At T + 30 s it has waited 10 s, so
    // nothing starts; at T + 35 s the 15 s are full and the reader starts.
    p.state.wait->since = p.now + 20s;
    p.now += 30s;
    p.poll();
    EXPECT_EQ(p.spawned, 0);
    p.now += 5s;
    p.poll();
    EXPECT_EQ(p.spawned, 1);
  }
  {
    // Stop cancels the pending start and hands the USB back at once.
    Poller p;
    p.request(true);
    lte_check::stop_lte_check(p.state, p.f.app);
    EXPECT_FALSE(p.state.wait);
    EXPECT_EQ(p.state.session_state, 4u);
    // The refind entry is how the check gives the device back: it names the serial that the device
    // layer shall look for again.
    ASSERT_TRUE(p.f.app.device.refind);
    EXPECT_EQ(p.f.app.device.refind->serial, kZodSerial);
    // Well past the 15 s, so a request that was merely put off would start a reader here.
    p.now += 20s;
    p.poll();
    EXPECT_EQ(p.spawned, 0);
  }
}

TEST(LteCheckPoller, ASpawnFailureEndsTheSessionInTheSameCall) {
  Poller p;
  // The usual error when the system has no room for another thread.
  p.spawn_error = std::make_error_code(std::errc::resource_unavailable_try_again);
  p.request(false);
  // Set to another value first, so that the 4 expected below must come from this poll.
  p.state.session_state = 0;
  p.poll();
  EXPECT_EQ(p.spawned, 1);
  EXPECT_FALSE(p.state.session);
  EXPECT_FALSE(p.state.wait);
  EXPECT_EQ(p.state.session_state, 4u);
  ASSERT_TRUE(p.f.app.device.refind) << "the USB is handed back";
  EXPECT_FALSE(p.f.app.device.lte_handover_serial);
  // The text is checked up to the bracket only, as the wording of the system error after it
  // depends on the library.
  EXPECT_TRUE(has(p.state, "WARN: the LTE Check reader could not be started ("));
}

TEST(LteCheckPoller, EventsSentBeforeTheReaderEndedAreAllApplied) {
  Poller p;
  // The reader holds its events until the session has started: on a busy
  // machine it could otherwise send them all and end before the first poll
  // looks at the session.
  std::atomic<bool> go{false};
  p.reader = [&go](lte::LteEventSender& events) {
    // The loop gives up after 10000 turns of 1 ms, about ten seconds or more, so a test that stops
    // before setting go still gets its thread back.
    for (int i = 0; !go.load() && i < 10000; ++i) std::this_thread::sleep_for(1ms);
    events.send({lte::LteSessionEvent::State{1, 0}});
    // The echoed command ends in two carriage returns and a line feed, yet gives one entry: the
    // empty pieces between line ends make no lines of their own.
    events.send({lte::LteSessionEvent::Data{at(10ms), bytes("AT+CSQ\r\r\n+CSQ: 20,99\r\n")}});
    // Text from the reader itself is split in the same way, here into two entries with the source
    // App and the time of the event.
    events.send({lte::LteSessionEvent::Log{at(20ms), "first\n\nsecond\r\n"}});
    events.send({lte::LteSessionEvent::State{3, 0}});
    // No line end follows, so this text is still waiting when the reader ends, and the end of the
    // session has to put it in the log.
    events.send({lte::LteSessionEvent::Data{at(30ms), bytes("+CME ERR")}});
  };
  p.request(false);
  // Set as if the user had pressed stop, to see that the end of the session clears it.
  p.state.stopping = true;
  p.poll();
  ASSERT_TRUE(p.state.session);
  go.store(true);
  ASSERT_TRUE(p.wait_done());
  // Later than the last data, so that an unfinished line stamped with the current time would show
  // as 40 ms instead of 30 ms.
  p.local = at(40ms);
  // One poll has to apply all five events first and end the session afterwards. Ending it as soon
  // as done is seen would lose what is still in the channel.
  p.poll();
  EXPECT_FALSE(p.state.session);
  EXPECT_EQ(texts(p.state), (std::vector<std::string>{"AT+CSQ", "+CSQ: 20,99", "first", "second", "+CME ERR"}));
  EXPECT_EQ(p.state.log.entries()[2].source, lte::LteSource::App);
  EXPECT_EQ(p.state.log.entries()[2].time, at(20ms));
  // The unfinished line went out at the end with the time of its first byte.
  EXPECT_EQ(p.state.log.entries()[4].time, at(30ms));
  EXPECT_EQ(p.state.session_state, 4u);
  EXPECT_FALSE(p.state.stopping);
  // The second State event began the closing time; the end of the session must clear it, or the
  // next session would start as if it were closing.
  EXPECT_FALSE(p.state.closing_since);
  // AT+CSQ got no final answer. It must not stay open, or the first answer of a later session
  // could be taken for its own.
  EXPECT_FALSE(p.state.log.pending_command());
  EXPECT_TRUE(p.f.app.device.refind);
}

TEST(LteCheckPoller, StatusAndTheClosingTime) {
  Poller p;
  // The test keeps the sending end and plays the reader, so it decides which events each poll
  // finds.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<lte::LteSessionEvent>();
  // There is no thread and the done flag stays false, so the session lasts across all polls of
  // this test.
  p.state.session.emplace(std::move(receiver), std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<std::atomic<bool>>(false), std::nullopt);
  // The second number is the attempt that the status text shows.
  sender.send({lte::LteSessionEvent::State{2, 3}});
  p.poll();
  EXPECT_EQ(lte_check::status_text(p.state), "reconnecting (attempt 3)");
  EXPECT_FALSE(p.state.closing_since);
  sender.send({lte::LteSessionEvent::State{3, 0}});
  p.poll();
  // The time comes from the state's own clock, which stands still here, so the two must be equal.
  EXPECT_EQ(p.state.closing_since, p.now);
  // A session that reports state 1 after state 3 is no longer closing, and the time is dropped.
  sender.send({lte::LteSessionEvent::State{1, 0}});
  p.poll();
  EXPECT_FALSE(p.state.closing_since);
  EXPECT_TRUE(p.state.session) << "no thread here, but no done flag either";
}

TEST(LteCheckPoller, AStaleLineGoesOutAfterTwoSeconds) {
  Poller p;
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<lte::LteSessionEvent>();
  p.state.session.emplace(std::move(receiver), std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<std::atomic<bool>>(false), std::nullopt);
  // Eight characters without a line end, received at 100 ms; the age of the line counts from here.
  sender.send({lte::LteSessionEvent::Data{at(100ms), bytes("+CSQ: 20")}});
  p.local = at(100ms);
  p.poll();
  // At 2099 ms the text is 1999 ms old and must still wait for its rest. At 2100 ms it is exactly
  // 2000 ms old and goes out, dated 100 ms and not the time it was given up.
  p.local = at(2099ms);
  p.poll();
  EXPECT_TRUE(p.state.log.entries().empty());
  p.local = at(2100ms);
  p.poll();
  ASSERT_EQ(texts(p.state), std::vector<std::string>{"+CSQ: 20"});
  EXPECT_EQ(p.state.log.entries()[0].time, at(100ms));
}

TEST(LteCheckPoller, RowsFollowTheLogAndARebuildAfterATrim) {
  Poller p;
  auto& log = p.state.log;
  // One line of each source; only the Kolven line should get a spacer before it.
  log.add_line(at(0ms), lte::LteSource::App, "start", std::nullopt);
  log.add_line(at(0ms), lte::LteSource::Kolven, "AT+CSQ", std::nullopt);
  log.add_line(at(0ms), lte::LteSource::Modem, "+CSQ: 20,99", std::nullopt);
  p.poll();
  using Row = lte_check::LteViewRow;
  // A row of kind 1 shows the log entry at its index, and a row of kind 0 is a spacer whose index
  // stays 0. Three lines with one command therefore make four rows.
  EXPECT_EQ(p.state.rows, (std::vector<Row>{{1, 0}, {0, 0}, {1, 1}, {1, 2}}));
  log.add_line(at(0ms), lte::LteSource::Kolven, "AT+COPS?", std::nullopt);
  p.poll();
  // Polling again with nothing new must add nothing; a second append would double the last two
  // rows.
  p.poll();
  EXPECT_EQ(p.state.rows, (std::vector<Row>{{1, 0}, {0, 0}, {1, 1}, {1, 2}, {0, 0}, {1, 3}})) << "only appended";

  // Fill the log past its bound: the oldest lines go, the rows come anew.
  for (std::size_t i = log.entries().size(); i < lte::kLteMaxLines; ++i) {
    // The sources alternate up to exactly kLteMaxLines entries. That is still within the bound, so
    // no trim may be seen yet.
    log.add_line(at(0ms), i % 2 == 0 ? lte::LteSource::Kolven : lte::LteSource::Modem, "x", std::nullopt);
  }
  p.poll();
  EXPECT_EQ(p.state.rows_trim_seen, 0u);
  // One line more than the log holds, which makes it drop its oldest lines.
  log.add_line(at(0ms), lte::LteSource::Modem, "over", std::nullopt);
  ASSERT_EQ(log.trims(), 1u);
  p.poll();
  // A trim moves every remaining entry to a lower index, so rows built before it point at the
  // wrong lines. The poll must note the new trim count along with the rebuilt rows.
  EXPECT_EQ(p.state.rows_trim_seen, 1u);
  // A condition for the next checks: only a command at the front shows that a spacer is also
  // placed before the very first line.
  ASSERT_EQ(log.entries().front().source, lte::LteSource::Kolven);
  EXPECT_EQ(p.state.rows[0], (Row{0, 0})) << "the first line of kind 1 gets its spacer";
  EXPECT_EQ(p.state.rows[1], (Row{1, 0}));
  // The expected size follows from the log itself: one row for each entry and one more for each
  // command.
  std::size_t kolven = 0;
  for (const auto& e : log.entries()) kolven += e.source == lte::LteSource::Kolven;
  EXPECT_EQ(p.state.rows.size(), log.entries().size() + kolven);
  EXPECT_EQ(p.state.rows.back(), (Row{1, log.entries().size() - 1}));
}

TEST(LteCheckPoller, JobEndingsAndTheMessageBox) {
  Poller p;
  {
    // A job that ends without a result.
    auto sender = device_test::occupy(p.state.file_operation);
    // The job is still running, so there is nothing to report yet.
    p.poll();
    EXPECT_FALSE(p.state.message);
  }
  p.poll();
  ASSERT_TRUE(p.state.message);
  EXPECT_EQ(p.state.message->title, "LTE Check");
  EXPECT_EQ(p.state.message->text, "test job: worker stopped");
  EXPECT_EQ(p.state.message->icon, haldora::device::MessageIcon::Error);
  EXPECT_EQ(p.state.message->buttons, haldora::device::MessageButtons::Ok);

  // A failed save replaces the box that is still open.
  {
    auto sender = device_test::occupy(p.state.file_operation);
    // The outcome carries the title and text of the box, which must replace the "worker stopped"
    // message left open above.
    sender.send(haldora::device::LteLogSaveMessage{"Export Log", {haldora::device::SaveLogOutcome::Failed{"/x: denied"}}});
    p.poll();
  }
  ASSERT_TRUE(p.state.message);
  EXPECT_EQ(p.state.message->title, "Export Log");
  EXPECT_EQ(p.state.message->text, "/x: denied");

  // A recovered log is no longer offered; a saved one shows nothing.
  p.state.message.reset();
  // An offer to take away: the poll below must clear it when the recover job reports that its file
  // was saved.
  p.state.recoverable_log = std::pair{fs::path("/tmp/lte_check_1.log"), std::uint8_t{0}};
  {
    auto sender = device_test::occupy(p.state.file_operation);
    sender.send(haldora::device::LteLogSaveMessage{"Recover Last Log", {haldora::device::SaveLogOutcome::Saved{}}});
    p.poll();
  }
  EXPECT_FALSE(p.state.message);
  EXPECT_FALSE(p.state.recoverable_log);
}

// A file job's failure box reads in the language shown when it is drawn,
// also after a switch; a later message of another text is shown as made.
TEST(LteCheckPoller, FileJobFailuresReadInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  using haldora::device::LteLogSaveMessage;
  using haldora::device::SaveLogOutcome;
  struct Case {
    const char* what;
    std::optional<LteLogSaveMessage> sent;  // none: the job ends without a result
    std::pair<std::string, std::string> english;  // title, text
    std::pair<std::string, std::string> chinese;
  };
  const std::vector<Case> cases = {
      {"no result", std::nullopt, {"LTE Check", "test job: worker stopped"}, {"LTE 检查", "test job：工作线程已停止"}},
      {"save failed", LteLogSaveMessage{"Export Log", {SaveLogOutcome::Failed{"/x: denied"}}},
       {"Export Log", "/x: denied"}, {"导出日志", "/x: denied"}},
  };
  for (const Case& c : cases) {
    Poller p;
    {
      // The sender is gone before the poll. A message already sent stays in the channel and is
      // still delivered, so both cases differ only in what was sent.
      auto sender = device_test::occupy(p.state.file_operation);
      if (c.sent) sender.send(*c.sent);
    }
    {
      // The poll runs in Chinese, and the box is read first in Chinese and then in English with no
      // poll in between. The failure must therefore be kept in a form that can be put into words
      // again.
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      p.poll();
      const auto shown = lte_check::shown_message(p.state);
      ASSERT_TRUE(shown) << c.what;
      EXPECT_EQ(std::pair(shown->title, shown->text), c.chinese) << c.what;
    }
    const i18n::LanguageGuard english(i18n::UiLanguage::English);
    const auto shown = lte_check::shown_message(p.state);
    ASSERT_TRUE(shown) << c.what;
    EXPECT_EQ(std::pair(shown->title, shown->text), c.english) << c.what;

    // Changes the stored text directly, as a later message would. It no longer matches the kept
    // failure, so the translated failure must not cover it.
    p.state.message->text = "Connect a KOLVEN ZOD over USB first.";
    EXPECT_EQ(lte_check::shown_message(p.state)->text, "Connect a KOLVEN ZOD over USB first.") << c.what;
  }
}

// A recover started in Chinese still takes the recovered log off the list.
TEST(LteCheckPoller, ARecoverStartedInChineseEndsTheOffer) {
  Poller p;
  p.state.recoverable_log = std::pair{fs::path("/tmp/lte_check_1.log"), std::uint8_t{0}};
  {
    auto sender = device_test::occupy(p.state.file_operation);
    // The job answers with the title it was started under, here the Chinese one, so a comparison
    // with the English title alone would leave the offer standing.
    sender.send(haldora::device::LteLogSaveMessage{"恢复上次日志", {haldora::device::SaveLogOutcome::Saved{}}});
    p.poll();
  }
  EXPECT_FALSE(p.state.recoverable_log);
}

TEST(LteCheckPoller, RepaintsWhileASessionRunsOrWaits) {
  Poller p;
  testkit::gui::HeadlessContext headless;
  auto repainter = std::make_shared<testkit::gui::FakeRepainter>();
  haldora::gui::GuiContext context(headless.context(), repainter);
  // Neither a session nor a request is there, so an idle tool must not keep the window busy.
  lte_check::poll(p.state, &context, p.f.app);
  EXPECT_EQ(repainter->delayed(), 0);
  // The link stays held, so the start remains pending and the poll must ask for exactly one
  // repaint, 50 ms later.
  p.request(true);
  lte_check::poll(p.state, &context, p.f.app);
  EXPECT_EQ(repainter->delayed(), 1);
  EXPECT_EQ(repainter->last_delay_ms(), 50);
}

// ---- a whole session over the emulator's bus 2 -------------------------------------------

std::string ntp_packet(std::uint32_t seconds) {
  // Built with a count, so the zero bytes belong to the string and the packet keeps the full 48
  // bytes of an NTP header.
  std::string p(48, '\0');
  p[0] = 0x24;  // leap 0, version 4, server
  p[1] = 2;
  // Bytes 40 to 43 hold the seconds of the transmit time, highest byte first: i = 0 shifts by 24
  // bits, i = 3 by none. The fraction follows from byte 44, where 0x80 on top of zeros is 0.5.
  for (int i = 0; i < 4; ++i) p[40 + i] = static_cast<char>((seconds >> (24 - 8 * i)) & 0xff);
  p[44] = static_cast<char>(0x80);  // half a second
  return p;
}

TEST(LteCheckSession, StreamsTheBusIntoTheLogUntilUnpluggedAndStopped) {
  // The NTP line also shows local time, and the +01:00 expected below needs this zone whatever the
  // machine is set to.
  testkit::ZoneGuard zone("Europe/Berlin");
  Poller p;
  testkit::emu::EmuSetup setup;
  // The payload is binary and holds zero bytes; joining it as a std::string keeps them. The 48 in
  // the text is its length.
  const std::string usorf = "+USORF: 0,\"162.159.200.1\",123,48,\"" + ntp_packet(3913056000u) + "\"\r\nOK\r\n";
  // Each entry is one read from the bus. The +USORF line is cut after 20 characters, inside the
  // server address, so the log has to join pieces. The last command has no line end when the
  // unplugging comes.
  setup.hwbus.bus2 = {{Kind::Data, bytes("AT+CSQ\r")},
                      {Kind::Data, bytes("\r\n+CSQ: 20,99\r\n\r\nOK\r\n")},
                      {Kind::Data, {}},
                      {Kind::Data, bytes(usorf.substr(0, 20))},
                      {Kind::Data, bytes(usorf.substr(20))},
                      {Kind::Data, {}},
                      {Kind::Data, bytes("AT+CGATT?")},
                      {Kind::Unplug, {}}};
  p.f.bus->plug(device_test::bus_logger(1, kZodSerial, 0x07c2, setup));

  // The real reader on its thread, its waits on a manual clock.
  testkit::ManualClock clock;
  std::atomic<int> tick{0};
  p.state.spawn = [&](lte::LteEventSender events, lte::LteConnector connector,
                      std::shared_ptr<const std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done) {
    lte::LteSessionTiming timing;
    timing.clock = &clock;
    // The manual clock moves by the whole wait while the thread sleeps 1 ms, so long pauses pass
    // quickly without a busy loop.
    timing.sleep = [&](std::chrono::milliseconds d) {
      clock.advance(d);
      std::this_thread::sleep_for(1ms);
    };
    // Each call is one second later than the one before, beginning with 1000 ms, so log times rise
    // in the order they were asked for. The counter is atomic because the reader calls this from
    // its own thread.
    timing.now = [&] { return at(std::chrono::milliseconds(1000 * ++tick)); };
    return lte::start_lte_session(std::move(events), std::move(connector), std::move(stop), timing, std::move(done));
  };
  p.request(false);
  p.local = at(0ms);
  // The poll is called over and over, since it both starts the reader and moves its events into
  // the log.
  ASSERT_TRUE(device_test::run_until([&] { p.poll(); }, [&] { return has(p.state, "unplugged"); }))
      << testing::PrintToString(texts(p.state));
  // Unplugging does not end the session by itself. Stop only asks for the end; stopping stays set
  // until a later poll has seen the reader finish.
  lte_check::stop_lte_check(p.state, p.f.app);
  EXPECT_TRUE(p.state.stopping);
  ASSERT_TRUE(device_test::run_until([&] { p.poll(); }, [&] { return !p.state.session; }));

  const std::vector<std::string> lines = texts(p.state);
  // Gives the place of the first line beginning with the text, or the number of lines if there is
  // none. Less than the size therefore means present, and a smaller place means earlier in the
  // log.
  const auto find = [&](std::string_view text) {
    return std::ranges::find_if(lines, [&](const std::string& l) { return l.starts_with(text); }) - lines.begin();
  };
  ASSERT_LT(find("USB connected; Kolven Logic bus 2 open (passive). FW="), static_cast<long>(lines.size()))
      << testing::PrintToString(lines);
  EXPECT_LT(find("USB connected"), find("AT+CSQ"));
  EXPECT_LT(find("AT+CSQ"), find("+CSQ: 20,99"));
  // NTP counts seconds from 1900, Unix time from 1970, 2208988800 s later: 3913056000 - 2208988800
  // = 1704067200, the start of 2024 in UTC. The half second comes from the fraction.
  const std::string ntp =
      "NTP response: server=162.159.200.1:123, UTC=2024-01-01T00:00:00.500Z, local=2024-01-01T01:00:00.500+01:00, "
      "Unix=1704067200.500000, version=4, mode=server, stratum=2, leap=0";
  EXPECT_LT(find(ntp), static_cast<long>(lines.size())) << testing::PrintToString(lines);
  EXPECT_LT(find("+CSQ: 20,99"), find(ntp));
  EXPECT_LT(find("The ZOD was unplugged; its 4G is off again."), static_cast<long>(lines.size()));
  EXPECT_LT(find("USB released."), static_cast<long>(lines.size()));
  // The command without its line end went out when the session ended at the latest.
  EXPECT_LT(find("AT+CGATT?"), static_cast<long>(lines.size()));
  EXPECT_EQ(p.state.session_state, 4u);
  EXPECT_FALSE(p.state.stopping);
  EXPECT_TRUE(p.f.app.device.refind) << "the USB went back to the device layer";
  // The scan the device layer started then must not outlive the test: it
  // reads the emulator's tables.
  EXPECT_TRUE(p.f.settle());
  // Each command begins a block of the view.
  for (std::size_t i = 0; i < p.state.rows.size(); ++i) {
    const auto& row = p.state.rows[i];
    if (row.kind == 1 && p.state.log.entries()[row.index].source == lte::LteSource::Kolven) {
      // A command in the first row could have no spacer before it, and i - 1 would wrap around.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(p.state.rows[i - 1].kind, 0) << i;
    }
  }
}

// ---- the rows in frames --------------------------------------------------------------------

TEST(LteCheckRows, SpacersLinesAndAnAlarmInAFrame) {
  testkit::gui::FormHarness ui({600.0f, 300.0f});
  lte::LteMonitor log;
  log.add_line(at(0ms), lte::LteSource::App, "connecting", std::nullopt);
  log.add_line(at(0ms), lte::LteSource::Kolven, "AT+COPS?", std::nullopt);
  log.add_line(at(0ms), lte::LteSource::Modem, "+CME ERROR: 30", std::nullopt);
  // Much wider than the 400-pixel child window, to force sideways scrolling; the tab checks that
  // such a character does not upset the width.
  log.add_line(at(0ms), lte::LteSource::Modem, std::string(300, 'w') + "\tend", std::nullopt);
  ASSERT_TRUE(std::ranges::any_of(log.entries(), [](const auto& e) { return e.attention; }))
      << "the error marks an alarm";
  // Written by hand, without the poller. The last row points past the four entries: it must draw
  // no text, yet still take up its height.
  const std::vector<lte_check::LteViewRow> rows = {{1, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 99}};
  constexpr float kRow = 14.0f;
  ImVec2 origin;
  float content_width = 0.0f;
  float content_height = 0.0f;
  float view_width = 0.0f;
  const ImDrawData& data = ui.frame([&](haldora::gui::DrawArea&) {
    // The child starts away from the corner of the screen, so drawing that mixed up window and
    // screen coordinates would land in the wrong place.
    ImGui::SetCursorScreenPos({10.0f, 10.0f});
    ImGui::BeginChild("rows", {400.0f, 200.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    origin = ImGui::GetCursorScreenPos();
    lte_check::show_rows(0, static_cast<int>(rows.size()), log.entries(), rows, ImGui::GetFont(), 13.0f, kRow);
    // The cursor now stands below the last row, so the difference is the height of all rows with
    // their spacing.
    content_height = ImGui::GetCursorScreenPos().y - origin.y;
    // The furthest point that any row reached, which is what the horizontal scrollbar works from.
    content_width = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - origin.x;
    view_width = ImGui::GetContentRegionAvail().x;
    ImGui::EndChild();
  });
  // The long line widens the rows so that the view scrolls sideways.
  const float long_width =
      ImGui::GetFont()->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, lte::format_log_line(log.entries()[3]).c_str()).x;
  // Without this the width check would say nothing about scrolling.
  EXPECT_GT(long_width, view_width);
  // A row is 6 pixels wider than its text; the white text below is expected to begin no less than
  // 3 pixels in.
  EXPECT_NEAR(content_width, long_width + 6.0f, 0.5f);
  EXPECT_FLOAT_EQ(content_height, 6 * kRow + 6 * ImGui::GetStyle().ItemSpacing.y) << "one row each, the spacer too";
  // The alarm row (the command the error answered): a dark red band from
  // the row's corner, white text on it.
  ASSERT_TRUE(log.entries()[1].attention);
  const auto red = testkit::gui::vertices_of(data, IM_COL32(192, 0, 0, 255));
  ASSERT_GT(red.count, 0);
  // The alarm is the third row, so two rows with their spacing lie above it: the line "connecting"
  // and the spacer.
  const float alarm_top = origin.y + 2 * (kRow + ImGui::GetStyle().ItemSpacing.y);
  EXPECT_FLOAT_EQ(red.min.x, origin.x);
  EXPECT_FLOAT_EQ(red.min.y, alarm_top);
  EXPECT_FLOAT_EQ(red.max.y, alarm_top + kRow);
  const std::string alarm_text = lte::format_log_line(log.entries()[1]);
  const float alarm_width = ImGui::GetFont()->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, alarm_text.c_str()).x;
  EXPECT_NEAR(red.max.x, origin.x + alarm_width + 6.0f, 0.5f);
  const auto white = testkit::gui::vertices_of(data, IM_COL32(255, 255, 255, 255));
  EXPECT_GT(white.count, 0);
  EXPECT_GE(white.min.x, origin.x + 3.0f);
  EXPECT_GE(white.min.y, alarm_top);
  // Black text on the other lines, none on the spacer.
  const auto black = testkit::gui::vertices_of(data, IM_COL32(0, 0, 0, 255));
  EXPECT_GE(black.min.y, origin.y + 0.5f);
  // The spacer is the second row, one row and its spacing below the origin.
  const float spacer_top = origin.y + kRow + ImGui::GetStyle().ItemSpacing.y;
  int on_spacer = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      // A pixel is left out at the top and bottom, so that the edges of letters in the
      // neighbouring rows are not counted.
      if (v.col == IM_COL32(0, 0, 0, 255) && v.pos.y > spacer_top + 1.0f && v.pos.y < spacer_top + kRow - 1.0f)
        ++on_spacer;
    }
  }
  EXPECT_EQ(on_spacer, 0) << "text on the spacer";
}

}  // namespace lte_check_poll_test

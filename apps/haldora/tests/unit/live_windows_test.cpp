// The live pane's windows: the databases window's rows, buttons and
// requests, the per-bus match texts and row cache, and the IMU 3D window's
// model, size and grip.

#include <gtest/gtest.h>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "live/bus_databases.hpp"
#include "live/dbc_window.hpp"
#include "live/windows.hpp"
#include "kolven_link/wifi.hpp"
#include "live/actions.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace haldora::live {
namespace live_windows_test {

using haldora_model::project::Project;
using testkit::gui::FormHarness;

// Tests compare packed values whole, alpha included, and `vertices_of` is given crimson in the
// same form, so a shade or alpha that differs by one step counts as another colour.
constexpr ImU32 kGreen = IM_COL32(0x00, 0x80, 0x00, 0xFF);
constexpr ImU32 kCrimson = IM_COL32(0xDC, 0x14, 0x3C, 0xFF);
constexpr ImU32 kDimGrey = IM_COL32(0x69, 0x69, 0x69, 0xFF);

// With the defaults the row has no databases and nothing to choose from. `conflict` is not a
// parameter; a test that needs it sets it on the returned row.
BusDatabaseRow row(std::uint8_t kind, std::uint8_t number, std::vector<std::string> databases = {},
                   std::vector<DatabaseCandidate> candidates = {}) {
  BusDatabaseRow r;
  r.kind = kind;
  r.number = number;
  r.databases = std::move(databases);
  r.candidates = std::move(candidates);
  return r;
}

// The window's contents in the harness, with the requests of each frame
// gathered; `origin` is where the content area starts.
struct DbcHarness {
  FormHarness harness{{800.0f, 600.0f}};
  // `rows` is copied over `input.rows` before drawing, so tests change `rows`; a value written
  // straight to `input.rows` is lost at the next draw or click.
  DbcWindowInput input;
  std::vector<BusDatabaseRow> rows;
  // Gathers over all frames: flags are ORed and an optional keeps its latest value. Nothing clears
  // it between steps, so a test assigns `{}` before checking that a later click asks for nothing.
  DbcWindowRequests requests;
  std::vector<BusDropArea> drops;
  ImVec2 origin;

  void draw() {
    input.rows = rows;
    harness.frame([&](gui::DrawArea& area) {
      origin = area.rect().Min;
      // Each frame fills its own requests, which are then merged, so a click answered in one frame
      // is not wiped out by a later frame without one.
      DbcWindowRequests frame;
      show_dbc_window(area, input, frame, drops);
      requests.close |= frame.close;
      requests.cancel_waiting |= frame.cancel_waiting;
      requests.save |= frame.save;
      if (frame.change) requests.change = frame.change;
      if (frame.remove) requests.remove = frame.remove;
      if (frame.load_file) requests.load_file = frame.load_file;
    });
  }
  // A click at a point of the content area.
  void click(float x, float y) {
    // The click point is computed before `harness.click` runs its callback, so this frame must set
    // `origin` first. Without it the first click of a test would be measured from (0, 0) instead
    // of the content area.
    draw();
    input.rows = rows;
    harness.click({origin.x + x, origin.y + y}, [&](gui::DrawArea& area) {
      DbcWindowRequests frame;
      show_dbc_window(area, input, frame, drops);
      requests.close |= frame.close;
      requests.cancel_waiting |= frame.cancel_waiting;
      requests.save |= frame.save;
      if (frame.change) requests.change = frame.change;
      if (frame.remove) requests.remove = frame.remove;
      if (frame.load_file) requests.load_file = frame.load_file;
    });
  }
  // The middle of the button at `x` on row i (or the bottom line for -1).
  void click_button(float x, int row_index) {
    // Row buttons start at 46 and repeat every 30: row 2 has its top at 46 + 60 = 106 and is
    // clicked at 118. The bottom line moves down with the number of rows, so its position is asked
    // from `dbc_window_bottom`.
    const float y = row_index < 0 ? dbc_window_bottom(rows.size()) + 6.0f : 46.0f + 30.0f * static_cast<float>(row_index);
    click(x + 40.0f, y + 12.0f);
  }
};

TEST(LiveDbcWindow, AWaitingFileAsksForItsBusAndFitsOnlyItsKind) {
  DbcHarness h;
  h.rows = {row(kCanBus, 0), row(kCanBus, 1), row(kLinBus, 0)};
  h.input.waiting_file = "/drop/engine.ldf";
  EXPECT_EQ(dbc_window_caption(h.input.waiting_file, false), "Which bus is engine.ldf for?");
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    EXPECT_EQ(dbc_window_caption(h.input.waiting_file, false), "engine.ldf 用于哪条总线？");
  }
  h.click_button(380, 0);  // "Use here" on CAN 0: disabled for an LDF
  EXPECT_FALSE(h.requests.load_file);
  // Row 2 is the LIN bus, the one row in this list whose kind fits an .ldf file.
  h.click_button(380, 2);
  ASSERT_TRUE(h.requests.load_file);
  // The request carries the waiting file's path, so no file has to be chosen. The same button
  // column without a waiting file opens the Change… menu instead, as the next test shows.
  EXPECT_EQ(*h.requests.load_file, (LoadFileRequest{kLinBus, 0, std::filesystem::path("/drop/engine.ldf")}));
  // Busy: even the fitting row is disabled; Cancel stays enabled.
  h.requests = {};
  // The load request from the click above was cleared first; otherwise it would still be set and
  // the check below would fail.
  h.input.busy = true;
  h.click_button(380, 2);
  EXPECT_FALSE(h.requests.load_file);
  // While a file waits, Cancel sits above the rows, at (468, 10) in the content area, so
  // `click_button` cannot reach it.
  h.click(468 + 40, 10 + 12);
  EXPECT_TRUE(h.requests.cancel_waiting);
  // One drop area per row, 30 high, in screen coordinates.
  ASSERT_EQ(h.drops.size(), 3u);
  EXPECT_EQ(h.drops[2].kind, kLinBus);
  // The button of row 2 starts at 46 + 60 = 106; the drop area starts 3 above it, at 103.
  EXPECT_FLOAT_EQ(h.drops[2].min.y, h.origin.y + 46.0f + 60.0f - 3.0f);
  EXPECT_FLOAT_EQ(h.drops[2].max.x - h.drops[2].min.x, 560.0f);
}

TEST(LiveDbcWindow, RowButtonsFollowBusyAndTheRowsDatabases) {
  DbcHarness h;
  // The second candidate's two texts differ on purpose: the request below must carry the first
  // one, "b-name", and not "b.dbc".
  h.rows = {row(kCanBus, 0, {"a.dbc"}, {{"a.dbc", "a.dbc"}, {"b-name", "b.dbc"}}), row(kCanBus, 1)};
  h.click_button(468, 1);  // Remove on a row without databases
  EXPECT_FALSE(h.requests.remove);
  h.click_button(468, 0);
  EXPECT_EQ(h.requests.remove, (BusRef{kCanBus, 0}));
  // The Change… menu: the current database ticked, then "From a file…".
  h.requests = {};
  h.click_button(380, 0);
  // The menu opens 4 below the button of row 0, whose top is at 46.
  const float menu_top = 46.0f + kDbcButtonHeight + 4.0f;
  const float step = 22.0f + 4.0f;  // flat buttons and the form's item spacing
  // Entries lie 22 + 4 = 26 apart, and 11 is half an entry's height, so one step down hits the
  // middle of the second entry.
  h.click(380 + 4 + 100, menu_top + step + 11);
  ASSERT_TRUE(h.requests.change) << "the second entry";
  EXPECT_EQ(*h.requests.change, (ChangeRequest{kCanBus, 0, "b-name"}));
  h.requests = {};
  h.click_button(380, 0);
  // Two candidates fill the first two entries, which puts "From a file…" two steps, 52 points,
  // below the top. Another candidate in the row would move it.
  h.click(380 + 4 + 100, menu_top + 2 * step + 11);
  ASSERT_TRUE(h.requests.load_file) << "From a file…";
  // No path is given here: the file has still to be chosen, unlike the request for a waiting file.
  EXPECT_EQ(*h.requests.load_file, (LoadFileRequest{kCanBus, 0, std::nullopt}));
  // While busy neither Change… nor Remove does anything; Close still does.
  h.requests = {};
  h.input.busy = true;
  h.click_button(380, 0);
  // This is where "b-name" would be had the menu opened, so the missing `change` shows that the
  // click on Change… had no effect.
  h.click(380 + 4 + 100, menu_top + step + 11);
  h.click_button(468, 0);
  EXPECT_FALSE(h.requests.change || h.requests.remove || h.requests.load_file);
  h.click_button(468, -1);
  EXPECT_TRUE(h.requests.close);
}

TEST(LiveDbcWindow, SaveProjectOnlyWithUnsavedChanges) {
  for (const bool modified : {false, true}) {
    // A new harness for each value, because a save gathered in one pass would otherwise still be
    // set in the next.
    DbcHarness h;
    h.rows = {row(kCanBus, 0)};
    h.input.project_modified = modified;
    h.click_button(380, -1);
    EXPECT_EQ(h.requests.save, modified);
  }
}

TEST(LiveDbcWindow, DatabaseBoxTexts) {
  BusDatabaseRow conflicted = row(kCanBus, 1, {"a.dbc", "b.dbc"});
  conflicted.conflict = true;
  const BusDatabaseRow plain = row(kCanBus, 1, {"a.dbc"});
  // `job` is the work in progress, if there is any. A job without a file name means the file is
  // still being chosen; with a name it is being read.
  struct Case {
    BusDatabaseRow row;
    std::optional<DbcWindowJob> job;
    DatabaseBoxText text;
  };
  // A job's text replaces the database names when both kind and number match. The LIN job shares
  // number 1 with the CAN row, so comparing the number alone would show the wrong text.
  const std::vector<Case> cases = {
      {plain, DbcWindowJob{kCanBus, 1, std::nullopt}, {"Choosing a file…", kDimGrey}},
      {plain, DbcWindowJob{kCanBus, 1, "body.dbc"}, {"Reading body.dbc…", kDimGrey}},
      {plain, DbcWindowJob{kLinBus, 1, "body.ldf"}, {"a.dbc", IM_COL32(0, 0, 0, 255)}},  // the job is for another bus
      {conflicted, std::nullopt, {"a.dbc, b.dbc", kCrimson}},
  };
  // The comparison covers the text and its colour; the text is printed to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(database_box_text(c.row, c.job), c.text) << c.text.text;
}

// --- the pane's side --------------------------------------------------------------

// A live view with a run, a selection of 12 signals on CAN 0 (two messages
// of six) and of two on CAN 1.
LiveView running_view() {
  LiveView view;
  // The view keeps the receiver while the sender ends with this function. No message is ever sent:
  // the run is there because statuses are given for a running view.
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
  view.run.emplace(std::move(rx));
  for (const std::uint8_t bus : {0, 0, 1}) {
    fenwyr_files::export_::MessageEntry entry;
    entry.bus = bus;
    // Default signals are enough, since the tests look at how many are selected: 6 + 6 = 12 on bus
    // 0 and 2 on bus 1.
    entry.selected.resize(bus == 0 ? 6 : 2);
    view.selection.messages.push_back(std::move(entry));
  }
  return view;
}

// Stores a value on CAN 0. Rows are keyed by message and signal, so repeating a pair overwrites
// its row and does not raise the number of signals seen.
void value_on(LiveView& view, std::uint64_t message, std::uint64_t signal) {
  DecodedValue value;
  value.key = ChannelKey{kChannelCan, 0, message, signal};
  view.value_rows[value.key] = value;
}

TEST(LiveDbcWindow, MatchStatuses) {
  // One row for each outcome: CAN 0 gets values, CAN 1 gets frames without values, CAN 2 has a
  // database but no frames, and CAN 3 has no database.
  const std::vector<BusDatabaseRow> rows = {row(kCanBus, 0, {"engine.dbc"}), row(kCanBus, 1, {"body.dbc"}),
                                            row(kCanBus, 2, {"chassis.dbc"}), row(kCanBus, 3)};
  LiveView view = running_view();
  value_on(view, 0, 0);
  value_on(view, 0, 5);
  value_on(view, 1, 2);
  // Frames on CAN 1 without a decoded value; CAN 10 is another bus.
  view.record_rows["CAN 1 \\ 0x123"] = TraceRecord{};
  view.record_rows["CAN 10 \\ 0x7"] = TraceRecord{};
  const auto statuses = bus_match_statuses(view, rows);
  ASSERT_EQ(statuses.size(), 4u);
  // Three stored values out of the 6 + 6 signals selected on CAN 0.
  EXPECT_EQ(statuses[0], (BusMatchStatus{"3 of 12 signals", kGreen}));
  EXPECT_EQ(statuses[1], (BusMatchStatus{"none match", kCrimson}));
  EXPECT_EQ(statuses[2], (BusMatchStatus{"no frames yet", kDimGrey}));
  // Without a database there is nothing to match, so the entry is empty; it still keeps its place,
  // so statuses and rows share their indexes.
  EXPECT_FALSE(statuses[3]);
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    EXPECT_EQ(bus_match_statuses(view, rows)[0]->text, "3 / 12 个信号");
  }
  view.decode_off = true;
  for (const auto& status : bus_match_statuses(view, rows)) EXPECT_FALSE(status);
  // Decoding is switched back on before the run is removed, so that each condition is shown to
  // blank the statuses on its own.
  view.decode_off = false;
  view.run.reset();
  for (const auto& status : bus_match_statuses(view, rows)) EXPECT_FALSE(status);
}

TEST(LiveDbcWindow, TheRowCacheFollowsItsKey) {
  LiveView view;
  Project project;
  const std::uint64_t key = bus_rows_key(view, &project);
  // A project without references and a view without known buses still give six rows.
  ASSERT_EQ(cached_bus_rows(view, &project).size(), 6u);
  view.bus_database_cache.rows.pop_back();  // a stale list stays while the key holds
  // Five rows mean the shortened list was handed back; a rebuilt one would have six.
  EXPECT_EQ(cached_bus_rows(view, &project).size(), 5u);
  struct Change {
    const char* what;
    void (*apply)(LiveView&, Project&);
  };
  // The changes pile up on the same view and project, so their order matters: "a bus more" adds to
  // the list that "buses" creates and would dereference an empty optional without it.
  const std::vector<Change> changes = {
      {"generation", [](LiveView& v, Project&) { ++v.project_generation; }},
      {"references", [](LiveView&, Project& p) { p.signal_refs.push_back({0, 0, 1, "a.dbc", "S"}); }},
      {"buses", [](LiveView& v, Project&) { v.physical_buses = std::vector<PhysicalBus>{{0, 0}}; }},
      {"a bus more", [](LiveView& v, Project&) { v.physical_buses->push_back({1, 0}); }},
  };
  std::uint64_t last = key;
  for (const Change& c : changes) {
    c.apply(view, project);
    EXPECT_NE(bus_rows_key(view, &project), last) << c.what;
    last = bus_rows_key(view, &project);
    // With the list emptied, rows can come back only through a rebuild, which the changed key has
    // to cause.
    view.bus_database_cache.rows.clear();
    EXPECT_FALSE(cached_bus_rows(view, &project).empty()) << c.what;
  }
}

TEST(LiveDbcWindow, RequestsApplyToTheView) {
  LiveView view;
  view.project_generation = 5;
  view.dbc_window_open = true;
  view.waiting_file = "/in/a.dbc";
  view.database_message = DatabaseMessage{haldora::i18n::Text::verbatim("old"), false};
  auto [tx, rx] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  // The job holds the receiver while the test keeps the sender, so a result can still be sent
  // after the window has closed.
  view.decoder_job = DecoderJob{std::move(rx), "a.dbc", 5, kCanBus, 0};
  DbcWindowRequests change;
  change.change = ChangeRequest{kCanBus, 2, "b.dbc"};
  // Applying a change does not carry it out: it is parked in `pending_bus_change` with the view's
  // generation, and the message left from earlier work is cleared.
  apply_dbc_requests(view, change, {});
  EXPECT_FALSE(view.database_message);
  ASSERT_TRUE(view.pending_bus_change);
  EXPECT_EQ(view.pending_bus_change->generation, 5u);
  EXPECT_EQ(view.pending_bus_change->number, 2);
  EXPECT_EQ(std::get<UseProjectDatabase>(view.pending_bus_change->change).name, "b.dbc");
  DbcWindowRequests remove;
  remove.remove = BusRef{kLinBus, 1};
  // There is one slot for a pending change, so the removal replaces the change to "b.dbc", which
  // has not been carried out.
  apply_dbc_requests(view, remove, {});
  EXPECT_TRUE(std::holds_alternative<RemoveBusDatabases>(view.pending_bus_change->change));
  // Close drops the waiting file and the running load: its result is lost.
  DbcWindowRequests close;
  close.close = true;
  apply_dbc_requests(view, close, {});
  EXPECT_FALSE(view.dbc_window_open);
  EXPECT_FALSE(view.waiting_file);
  EXPECT_FALSE(view.decoder_job);
  // The error arrives after its job is gone. The poll finds no job to read from, so "late" does
  // not turn into a message in the view.
  tx.send(ImportDone{std::unexpected(std::string("late"))});
  poll_decoder_job(view);
  EXPECT_FALSE(view.database_message);
}

// The databases window of the frame: 560 wide and 30 n + 100 high, the
// reason the project cannot change in crimson with every database button
// disabled.
TEST(LiveDbcWindow, TheFramesWindow) {
  FormHarness h;
  LiveView view;
  view.dbc_window_open = true;
  view.edit_block = "Open or load a configuration first: the project can't be changed yet.";
  // Six buses make six rows, hence the height checked below: 30 * 6 + 100 = 280.
  view.physical_buses = std::vector<PhysicalBus>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
  Project project;
  // The harness owns the context, so the handle gets a deleter that does nothing; a real one would
  // destroy the context while the harness still uses it.
  gui::GuiContextHandle context(&h.context(), [](gui::GuiContext*) {});
  const DbcWindowContext frame{&project, false, 0, context};
  ImDrawData* data = nullptr;
  // An ImGui window can take a frame or more after it first appears to settle its size and place,
  // so the checks use the draw data of the third frame.
  for (int i = 0; i < 3; ++i) data = &h.frame([&](gui::DrawArea&) { show_databases_window(view, frame); });
  ASSERT_TRUE(view.dbc_window_rect);
  const auto [min, max] = *view.dbc_window_rect;
  EXPECT_FLOAT_EQ(max.x - min.x, 560.0f);
  EXPECT_FLOAT_EQ(max.y - min.y, 280.0f);
  EXPECT_EQ(view.bus_drop_areas.size(), 6u);
  const testkit::gui::ColourVertices crimson = testkit::gui::vertices_of(*data, kCrimson);
  EXPECT_GT(crimson.count, 0);
  // The topmost crimson vertex lies on the bottom line, give or take one point, so nothing above
  // it is drawn in crimson.
  EXPECT_GE(crimson.min.y, min.y + dbc_window_bottom(6) - 1.0f) << "the message on the bottom line";
  // Change… on the first row does nothing while the project is blocked.
  const ImVec2 change{min.x + 420.0f, min.y + 58.0f};
  h.click(change, [&](gui::DrawArea&) { show_databases_window(view, frame); });
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  EXPECT_FALSE(view.pending_bus_change);
}

// The match texts from a real stream: the emulated logger sends frames of
// 0x123 on CAN 0 through the live worker, decoded with the project's
// databases.
struct StreamingLogger {
  // `link` stays null when the connection cannot be made; a constructor cannot use ASSERT, so the
  // test checks `link` before using it.
  StreamingLogger() : emulator(make_emulator(clock)), tcp(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = tcp.command_port();
    s.stream_port = tcp.stream_port();
    s.connect_timeout = std::chrono::seconds(2);
    s.reply_timeout = std::chrono::seconds(2);
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock,
                                                     [this](std::chrono::milliseconds d) { clock.advance(d); });
    if (made) link = *made;
    // Record id 6 must be the id given to `can_message` in `make_emulator`, which ties the frame
    // to interface 1 and so to CAN 0.
    const std::vector<std::uint8_t> sector =
        testkit::zvd_sector({testkit::can_record(6, 100'000, 0x123, 0, {1, 2, 3, 4})});
    emulator->push_live_frames(std::vector<std::vector<std::uint8_t>>(20, sector));
    tcp.set_live_frame_gap(std::chrono::milliseconds(1));
  }
  static std::shared_ptr<testkit::emu::LoggerEmulator> make_emulator(testkit::ManualClock& clock) {
    namespace cfg = testkit::zvd_config;
    auto config = cfg::log_config(10);
    cfg::can_interface(config, 1, 0);
    cfg::can_message(config, 6, 1);
    testkit::emu::EmuSetup setup;
    setup.config = *zvd::zvd::encode_config(config, true);
    return std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
  }
  // Members are initialised in the order declared here: the emulator takes the clock and the TCP
  // face takes the emulator, so this order must stay.
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace tcp;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

// A database whose messages each carry `signals` byte-wide signals.
void add_database(Project& project, const std::string& name, std::vector<std::pair<std::uint32_t, int>> messages) {
  haldora_model::project::LibraryDbc database;
  // References find a database by `FileNameSerialized`, so it has to equal the name put into
  // `signal_refs` below.
  database.record.FileNameSerialized = name;
  database.record.FileName = name;
  for (const auto& [id, signals] : messages) {
    dbc::model::DbcMessage message;
    message.Name = "M" + std::to_string(id);
    message.CANID = id;
    message.DLC = 8;
    for (int i = 0; i < signals; ++i) {
      dbc::model::DbcSignal signal;
      signal.Name = message.Name + "_S" + std::to_string(i);
      // Signals take one byte each, and `i % 8` keeps them inside the 8-byte message: signal 7
      // starts at bit 56, and a ninth starts at bit 0 again, overlapping the first.
      signal.StartBit = static_cast<std::uint16_t>(8 * (i % 8));
      signal.BitCount = 8;
      message.Items.push_back(signal);
      // The reference, not the database entry, puts a signal into the selection; each one is made
      // for CAN 0 and adds one to the total in the status text.
      project.signal_refs.push_back({0, 0, id, name, signal.Name});
    }
    database.record.Messages.push_back(std::move(message));
  }
  project.dbc_databases.push_back(std::move(database));
}

TEST(LiveDbcWindow, MatchStatusesFromTheLoggersStream) {
  struct Case {
    std::vector<std::pair<std::uint32_t, int>> messages;
    BusMatchStatus status;
  };
  // In the first case the total is 3 + 9 = 12, although 0x200 is never sent.
  const std::vector<Case> cases = {
      {{{0x123, 3}, {0x200, 9}}, {"3 of 12 signals", kGreen}},  // 0x123's three signals decode
      {{{0x555, 2}}, {"none match", kCrimson}},                 // frames arrive, none of its identifiers
  };
  for (const Case& c : cases) {
    StreamingLogger logger;
    ASSERT_TRUE(logger.link);
    Project project;
    add_database(project, "engine.dbc", c.messages);
    LiveView view;
    start_live(view, logger.link, &project);
    ASSERT_TRUE(view.run);
    // The deadline uses real time because the stream is delivered while this loop polls; the
    // manual clock would not move on with it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (view.record_rows.empty() || view.value_rows.size() < 3)) {
      poll_live(view);
      // When nothing matches, three values never come, and without this exit the loop would run
      // for the full ten seconds. One record is enough to tell "none match" from "no frames yet".
      if (c.status.colour == kCrimson && !view.record_rows.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<BusDatabaseRow> rows = bus_database_rows(view, &project);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0].number, 0);
    EXPECT_EQ(bus_match_statuses(view, rows)[0], c.status) << c.status.text;
    // Ends the view's run while the logger and project it works with are still in scope.
    drop_live_view(view);
  }
}

// --- the IMU 3D window ----------------------------------------------------------------

TEST(LiveImuWindow, ModelKinds) {
  // Models 0 and 1 map crosswise to kinds 1 and 0, so the number cannot be passed through
  // unchanged; 255 shares kind 3 with model 3.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {{1, 0}, {0, 1}, {2, 2}, {3, 3}, {255, 3}};
  for (const auto& [model, kind] : cases) EXPECT_EQ(wanted_model_kind(model), kind) << int(model);
}

TEST(LiveImuWindow, LoadsTheConnectedModelAndFallsBack) {
  std::vector<std::uint8_t> asked;
  bool zoz_loads = false;
  // Notes each kind asked for, which lets the test check the order of attempts and see when
  // nothing is loaded. Kind 2 fails until `zoz_loads` is set; the flag is captured by reference,
  // so setting it later takes effect.
  const MeshLoader loader = [&](std::uint8_t kind) -> std::expected<imu3d::ImuMesh, std::string> {
    asked.push_back(kind);
    if (kind == 2 && !zoz_loads) return std::unexpected(std::string("zoz.zvm missing"));
    imu3d::ImuMesh mesh;
    mesh.half_extents = {static_cast<double>(kind), 0, 0};
    return mesh;
  };
  LiveView view;
  view.logger_model = 2;  // a Zoz
  ensure_imu_model(view, loader);
  ASSERT_TRUE(view.imu_view && view.imu_view->model);
  EXPECT_EQ(view.imu_view->model_kind, 3);
  // The error of the wanted model is kept even though the fallback loaded.
  EXPECT_EQ(view.imu_view->load_error, "zoz.zvm missing");
  EXPECT_DOUBLE_EQ(view.imu_view->camera.yaw, 23.8);
  EXPECT_DOUBLE_EQ(view.imu_view->camera.elevation, -161.4);
  EXPECT_DOUBLE_EQ(view.imu_view->camera.zoom, 1.0);
  // The wanted kind is tried first, and kind 3 after it has failed.
  EXPECT_EQ(asked, (std::vector<std::uint8_t>{2, 3}));
  // The Zoz's own model is tried again and, once it loads, replaces the stand-in.
  zoz_loads = true;
  ensure_imu_model(view, loader);
  EXPECT_EQ(view.imu_view->model_kind, 2);
  EXPECT_FALSE(view.imu_view->load_error);
  // Emptied so that the next call can be shown not to use the loader at all.
  asked.clear();
  ensure_imu_model(view, loader);  // the same model stays loaded
  EXPECT_TRUE(asked.empty());
  // Connecting another logger loads its model.
  view.logger_model = 255;
  ensure_imu_model(view, loader);
  EXPECT_EQ(view.imu_view->model_kind, 3);
  view.logger_model = 1;  // a 2 / IMU
  ensure_imu_model(view, loader);
  EXPECT_EQ(view.imu_view->model_kind, 0);
  // The real loader has every kind.
  for (std::uint8_t kind = 0; kind < 4; ++kind) EXPECT_TRUE(imu3d::mesh::load_mesh(kind)) << int(kind);
  EXPECT_FALSE(imu3d::mesh::load_mesh(4));
}

TEST(LiveImuWindow, SizeClamps) {
  const ImVec2 screen{1000.0f, 700.0f};
  // A size of (0, 0) stands for "not set" and gives the default of 340 by 300; other sizes are
  // held between 200 by 180 and the screen's limit.
  const std::vector<std::pair<std::pair<float, float>, std::pair<float, float>>> cases = {
      {{0, 0}, {340, 300}},
      {{5000, 5000}, {980, 650}},  // the screen less (20, 50)
      {{50, 60}, {200, 180}},
      {{400, 350}, {400, 350}},
  };
  for (const auto& [size, limited] : cases) EXPECT_EQ(imu_window_size(size, screen), limited) << size.first;
  // The screen would allow 130 by 50, less than the minimum. The minimum wins, so the window may
  // be larger than a tiny screen.
  EXPECT_EQ(imu_window_size({400, 350}, {150, 100}), (std::pair<float, float>{200, 180}));
}

TEST(LiveImuWindow, TheGripResizesAndTheCrossCloses) {
  FormHarness h;
  LiveView view;
  view.imu_window_open = true;
  const auto draw = [&](gui::DrawArea&) { show_imu_window(view, h.context()); };
  h.frame(draw);
  EXPECT_EQ(view.imu_window_size, (std::pair<float, float>{340, 300}));
  // Centred: the window is the content, a 1-point frame and the 29-point bar.
  const ImVec2 at = common::centred_position({0, 0}, {800, 600}, {342, 331});
  // The content starts 1 to the right and 1 + 29 = 30 below the window's corner; the grip is taken
  // 6 inside the content's lower right corner.
  const ImVec2 grip{at.x + 1 + 340 - 6, at.y + 30 + 300 - 6};
  h.headless().move_mouse(grip);
  // Each mouse step gets its own frame. ImGui has to see the pointer over the grip, then the
  // press, then the movement, to treat them as a drag.
  h.frame(draw);
  h.headless().press_mouse();
  h.frame(draw);
  h.headless().move_mouse({grip.x + 30, grip.y + 20});
  h.frame(draw);
  h.headless().release_mouse();
  h.frame(draw);
  // The drag of (30, 20) is added to the content size: 340 + 30 and 300 + 20.
  EXPECT_EQ(view.imu_window_size, (std::pair<float, float>{370, 320}));
  // The close cross in the title bar.
  h.frame(draw);
  // The window is now 370 + 2 = 372 wide. `at` still holds because resizing leaves the upper left
  // corner in place.
  const ImVec2 cross{at.x + 372 - 19.5f, at.y + 15};
  h.click(cross, draw);
  EXPECT_FALSE(view.imu_window_open);
  EXPECT_TRUE(view.imu_view);  // the camera stays for the next opening
}

}  // namespace live_windows_test
}  // namespace haldora::live

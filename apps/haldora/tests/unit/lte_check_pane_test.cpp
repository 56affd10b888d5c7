// The LTE Check pane: its status word, why Start is refused (in order), the
// hand-over with its spool and log lines, Stop while waiting for the USB,
// the unplug hint, the export name, the credentials kept out of the spool
// and the exported file, the SSH prefill and the narrow pane.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "lte_check/pane.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace lte_check_pane_test {

using namespace std::chrono_literals;
namespace device = haldora::device;
namespace lte_check = haldora::lte_check;
namespace lte = kolven_link::lte;

// Drives the LTE Check pane without hardware: state, an emulated logger and a hand-moved clock are
// set up, one pane function is called, and the results are read back from the shared App and pane
// state. Check joins these parts for the start, stop and export tests, whose calls return nothing
// and show their outcome in message, wait, the log entries and the device link. Tests of plain
// text build a bare LteCheckState instead. Frames draws the whole pane in a headless ImGui
// context, where only the last drawn frame can be judged.
constexpr const char* kZodSerial = "ZOV03_A1_B005_SN0000003";

// Reads the file in binary, so the bytes are compared unchanged. A file that cannot be opened
// gives an empty string, not an error, so a check that some text is absent needs a second check
// that other text is present.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks for the text inside single entries. Text split over two entries is not found, and two
// calls may be satisfied by different entries.
bool log_has(const lte_check::LteCheckState& state, std::string_view text) {
  for (const auto& entry : state.log.entries())
    if (entry.text.find(text) != std::string::npos) return true;
  return false;
}

// The App with a connected emulated ZOD, the pane's state in a temporary
// folder and a clock moved by hand.
struct Check {
  // Members are destroyed in reverse order, so the folder is declared first to outlive the App
  // that writes into it. The references below bind to f.app and must stay after f.
  testkit::TempDir folder;
  device_test::Device f;
  device_test::UsbLogger usb;
  // Starts well after the clock's zero and moves only when a test adds to it, so waiting times are
  // exact.
  lte_check::Clock::time_point now = lte_check::Clock::time_point{} + 1000s;
  lte_check::LteCheckState& state = f.app.lte_check;
  device::DeviceFields& d = f.app.device;

  explicit Check(std::string serial = kZodSerial) {
    // Only the path is set. The folder does not exist yet, and a test that needs files in it makes
    // it first.
    state.folder = folder.path() / "LTE Check";
    // The clock captures this, so a Check must not be copied or moved.
    state.clock = [this] { return now; };
    d.usb_watch_paused = true;
    device::ConnectedLogger logger;
    // Pads the serial with two spaces and a NUL, while the tests expect the bare serial after the
    // hand-over, so Start has to trim it. The NUL needs the counted constructor, because appending
    // the literal "\0" would add nothing.
    logger.serial = "  " + serial + std::string(1, '\0');
    logger.firmware = " 3.89.23 RC ";
    logger.micro = 618;
    logger.firmware_version = {3, 89, 23, 0};
    device::take_over_identity(d, {logger, usb.link, std::nullopt});
    d.hardware_model = 3;  // a ZOD board, whatever the serial says
    d.logger_op_job.cancel->store(true);
    // ASSERT macros cannot be used in a constructor, so a failure to settle is recorded and the
    // test goes on.
    EXPECT_TRUE(f.settle());
  }
  void start(bool live = false) { lte_check::start_lte_check(state, f.app, live); }
};

TEST(LteCheckStatus, Words) {
  struct Case {
    std::uint32_t session_state;
    bool stopping;
    bool waiting;
    const char* text;
  };
  // The rows fix which flag wins. Stopping replaces the words of states 0 and 1 but not of state
  // 3, which keeps its closing text, and a pending wait wins over stopping: {1, true, true} gives
  // "waiting for the USB".
  const Case cases[] = {
      {0, false, false, "connecting"},
      {1, false, false, "streaming (bus 2)"},
      {3, false, false, "closing HW bus (4G off)"},
      {4, false, false, "idle"},
      {1, true, false, "stopping"},
      {0, true, false, "stopping"},
      {3, true, false, "closing HW bus (4G off)"},
      {1, true, true, "waiting for the USB"},
  };
  for (const Case& c : cases) {
    // A fresh state for each row keeps the wait of one case out of the next.
    lte_check::LteCheckState state;
    state.session_state = c.session_state;
    state.stopping = c.stopping;
    if (c.waiting) state.wait = lte_check::HandoverWait{};
    EXPECT_EQ(lte_check::status_text(state), c.text) << c.session_state << c.stopping << c.waiting;
  }
  lte_check::LteCheckState state;
  // State 2 stands apart from the table because its text also carries the attempt number.
  state.session_state = 2;
  state.attempt = 4;
  EXPECT_EQ(lte_check::status_text(state), "reconnecting (attempt 4)");
}

// Obstacles are added while weaker ones stay in place, so each answer shows which reason wins and
// not merely that it exists.
TEST(LteCheckStart, RefusalsComeInOrder) {
  Check c;
  const std::optional<std::string> blocked = "Wait for the configuration transfer to finish.";
  // Free: only the dispatcher's text is left.
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, false, blocked), blocked);
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, false, std::nullopt), std::nullopt);
  // Live data comes before the dispatcher's text.
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, true, blocked), "Stop live data first.");
  // A locked logger before live data.
  c.d.connected_logger->locked = true;
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, true, blocked), "The logger is locked.");
  // Unlocked again, so that the later answers cannot come from the lock.
  c.d.connected_logger->locked = false;
  // The file operation before everything.
  {
    auto job = device_test::occupy(c.state.file_operation);
    EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, true, blocked), "Waiting for the log file operation");
    // Start does nothing while a file job runs.
    c.start();
    // A busy file operation makes Start return silently, unlike the other refusals, which open a
    // message box.
    EXPECT_FALSE(c.state.message);
    EXPECT_EQ(c.d.link, c.usb.link);
    // The slot is emptied by hand under its own mutex, taken only after start has returned. Left
    // occupied, it would also silence the refused Start at the end of this test.
    std::lock_guard lock(c.state.file_operation.cell().mutex);
    c.state.file_operation.cell().job.reset();
  }
  // Not a ZOD.
  c.d.hardware_model = 1;
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, false, blocked), "LTE Check is for the KOLVEN ZOD (4G).");
  // Running: no reason at all.
  c.state.wait = lte_check::HandoverWait{};
  // With a wait set, the wrong board, live data and the dispatcher's text all stop counting.
  EXPECT_EQ(lte_check::start_refusal(c.state, c.f.app, true, blocked), std::nullopt);
  // Without this reset the next Start would count as already running and leave no message.
  c.state.wait.reset();
  // A refused Start says why in a box titled "LTE Check" and keeps the logger.
  c.start(true);
  // Start is called with live data on and still names the board, so the board check comes before
  // live data too.
  ASSERT_TRUE(c.state.message);
  EXPECT_EQ(c.state.message->title, "LTE Check");
  EXPECT_EQ(c.state.message->text, "LTE Check is for the KOLVEN ZOD (4G).");
  EXPECT_EQ(c.d.link, c.usb.link);
  EXPECT_FALSE(c.state.wait);
}

TEST(LteCheckStart, SerialWithoutZovKeepsTheConnection) {
  // With the fixture's padding the empty serial is only blanks and a NUL. "SN0000003" lacks the
  // prefix, and "zov03" shows that the prefix is case-sensitive.
  for (const char* serial : {"", "SN0000003", "zov03"}) {
    Check c(serial);
    c.start();
    ASSERT_TRUE(c.state.message) << serial;
    EXPECT_EQ(c.state.message->text, lte_check::kNoSerial) << serial;
    EXPECT_EQ(c.d.link, c.usb.link) << "the program stays connected";
    EXPECT_TRUE(c.d.connected_logger);
    // The refusal comes before any hand-over state is set, so there is nothing to undo.
    EXPECT_FALSE(c.d.lte_handover_serial);
    EXPECT_FALSE(c.state.wait);
  }
}

TEST(LteCheckStart, HandsTheUsbOverWithASpool) {
  Check c;
  const auto folder = *c.state.folder;
  // A folder with a spool's name. Together with the link below it shows that the clean-up must
  // look at the file type as well as the name.
  std::filesystem::create_directories(folder / "lte_check_sub.log");
  { std::ofstream(folder / "lte_check_20250101_000000.log") << "old"; }
  { std::ofstream(folder / "notes.txt") << "mine"; }
  { std::ofstream(c.folder.path() / "outside.log") << "outside"; }
  std::filesystem::create_symlink(c.folder.path() / "outside.log", folder / "lte_check_link.log");
  // Points at the spool that Start is about to delete, so Start has to clear this entry as well.
  c.state.recoverable_log = std::pair{folder / "lte_check_20250101_000000.log", std::uint8_t{0}};
  c.d.device_state = device::new_device_state();
  // Plants an old error, so that a replaced device state can be told from a kept one.
  c.d.device_state->info_error = haldora::i18n::Text::verbatim("old");

  c.start();
  EXPECT_FALSE(c.state.message);
  // The App lets go of the link while the test's emulator still holds it, which is why the weak
  // reference can still be locked below.
  EXPECT_FALSE(c.d.link);
  EXPECT_FALSE(c.d.connected_logger);
  EXPECT_EQ(c.d.lte_handover_serial, kZodSerial);
  EXPECT_EQ(c.d.status_text, "USB handed to LTE Check");
  ASSERT_TRUE(c.d.device_state);
  EXPECT_FALSE(c.d.device_state->info_error) << "a fresh information section";
  EXPECT_EQ(c.state.logger_serial, kZodSerial);
  EXPECT_EQ(c.state.session_state, 0u);
  ASSERT_TRUE(c.state.wait);
  EXPECT_EQ(c.state.wait->serial, kZodSerial);
  EXPECT_EQ(c.state.wait->since, c.now);
  EXPECT_EQ(c.state.wait->link.lock(), c.usb.link) << "only a weak reference is kept";
  EXPECT_EQ(lte_check::status_text(c.state), "waiting for the USB");
  EXPECT_FALSE(c.state.recoverable_log);
  EXPECT_TRUE(log_has(c.state, "HALDORA released the USB; LTE Check is connecting to ZOV03_A1_B005_SN0000003."));
  EXPECT_FALSE(log_has(c.state, "out of date"));

  // Only the old spool went: links, folders and other files stay.
  EXPECT_FALSE(std::filesystem::exists(folder / "lte_check_20250101_000000.log"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "lte_check_sub.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "lte_check_link.log"));
  // The content is unchanged, so the link was neither followed for deletion nor written through.
  EXPECT_EQ(read_text(c.folder.path() / "outside.log"), "outside");
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
  const auto handle = c.state.log.spool_handle();
  ASSERT_TRUE(handle);
  const std::filesystem::path spool(handle->path);
  EXPECT_EQ(spool.parent_path(), folder);
  EXPECT_TRUE(spool.filename().string().starts_with("lte_check_"));
  // Only the length of the time stamp is checked, since its digits depend on when the test runs.
  EXPECT_EQ(spool.filename().string().size(), std::string("lte_check_20250101_000000.log").size());
  // The mask drops the special bits. What is left must be exactly 0600: the owner reads and
  // writes, group and others get nothing.
  EXPECT_EQ(std::filesystem::status(spool).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The line is already in the file although the test asked for no flush.
  EXPECT_NE(read_text(spool).find("LTE Check is connecting to ZOV03"), std::string::npos);

  // A second Start while the first waits does nothing.
  const auto since = c.state.wait->since;
  // Moves the clock so that a restarted wait would show a different start time.
  c.now += 5s;
  c.start();
  EXPECT_FALSE(c.state.message);
  ASSERT_TRUE(c.state.wait);
  EXPECT_EQ(c.state.wait->since, since);
}

TEST(LteCheckStart, OutOfDateFirmwareAndAnUnwritableFolderWarn) {
  Check c;
  c.d.shipped_firmware = std::map<std::uint16_t, device::ShippedFirmware>{
      {618, device::ShippedFirmware{c.folder.path() / "fw.bin", {3, 90, 1, 0}}}};
  // The spool's folder cannot be made: a file stands in its way.
  { std::ofstream(c.folder.path() / "blocker") << "x"; }
  // A path through a regular file cannot be made, even by root, so this case needs no permission
  // tricks.
  c.state.folder = c.folder.path() / "blocker" / "LTE Check";
  c.start();
  ASSERT_TRUE(c.state.wait);
  EXPECT_TRUE(log_has(c.state, "WARN: this logger's firmware (3.89.23 RC) is out of date."));
  // The warning is checked in pieces, because the time stamp in the file name and the system's
  // error text vary.
  EXPECT_TRUE(log_has(c.state, "WARN: the log file " + (*c.state.folder / "lte_check_").string()));
  EXPECT_TRUE(log_has(c.state, "could not be written ("));
  EXPECT_TRUE(log_has(c.state, "); only the newest lines are kept."));
  EXPECT_FALSE(c.state.log.spool_handle());

  // Root ignores permission bits and could create the spool anyway, so this case runs only for
  // other users.
  if (::geteuid() != 0) {
    // A read-only folder: made, but the spool cannot be created in it.
    Check r;
    // The folder must exist before its mode can be changed. Mode 0500 allows listing and entering
    // but not creating files, so the failure comes from the spool and not from the folder.
    std::filesystem::create_directories(*r.state.folder);
    ::chmod(r.state.folder->c_str(), 0500);
    r.start();
    ::chmod(r.state.folder->c_str(), 0700);
    EXPECT_TRUE(log_has(r.state, "could not be written ("));
    EXPECT_FALSE(r.state.log.spool_handle());
    EXPECT_TRUE(r.state.wait) << "the check still starts";
  }
}

TEST(LteCheckStop, WhileWaitingRescansAndARunningSessionIsAskedToStop) {
  Check c;
  c.start();
  ASSERT_TRUE(c.state.wait);
  // No session exists yet, so Stop finishes at once: the wait is dropped, the state becomes idle
  // and a search for the same serial is set up.
  lte_check::stop_lte_check(c.state, c.f.app);
  EXPECT_FALSE(c.state.wait);
  EXPECT_EQ(c.state.session_state, 4u);
  EXPECT_FALSE(c.d.lte_handover_serial);
  ASSERT_TRUE(c.d.refind);
  EXPECT_EQ(c.d.refind->serial, kZodSerial) << "the program looks for the ZOD again";

  // A session set by hand. Here Stop only raises the session's flag and marks the pane as
  // stopping, leaving the end to the session itself.
  c.state.session = lte_check::LteSession{};
  c.state.session_state = 1;
  lte_check::stop_lte_check(c.state, c.f.app);
  EXPECT_TRUE(c.state.session->stop->load());
  EXPECT_TRUE(c.state.stopping);
  EXPECT_EQ(lte_check::status_text(c.state), "stopping");
}

TEST(LteCheckPane, UnplugHintAfterThreeSeconds) {
  lte_check::LteCheckState state;
  auto now = lte_check::Clock::time_point{} + 100s;
  state.clock = [&] { return now; };
  state.session = lte_check::LteSession{};
  state.session_state = 3;
  // Closing began 2.9 s ago, just short of the limit.
  state.closing_since = now - 2900ms;
  EXPECT_EQ(lte_check::unplug_hint(state), std::nullopt);
  // Now exactly 3000 ms have passed and the hint appears, so the limit is inclusive.
  now += 100ms;
  EXPECT_EQ(lte_check::unplug_hint(state), "The ZOD is busy. Unplug and replug its USB to stop now.");
  // The START line of a file makes the log count an upload as active, which changes the hint's
  // first sentence.
  state.log.add_line(lte::local_now(), lte::LteSource::Kolven, "###ZVD START file=a bytes=100", std::nullopt);
  ASSERT_TRUE(state.log.upload_active());
  EXPECT_EQ(lte_check::unplug_hint(state), "The ZOD is mid-upload. Unplug and replug its USB to stop now.");
  {
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(lte_check::unplug_hint(state), "The ZOD is mid-upload. 如需立即停止，请拔出并重新连接 USB。");
  }
  // The state is still 3 and the time is long past, so the missing session alone hides the hint.
  state.session.reset();
  EXPECT_EQ(lte_check::unplug_hint(state), std::nullopt) << "nothing runs";
}

TEST(LteCheckExport, SuggestedNames) {
  const auto at = std::chrono::system_clock::now();
  // "lte_check_logger_" has 17 characters, so the rest is the time stamp with its extension.
  // Taking it from the function itself keeps the time zone out of the comparison.
  const std::string stamp = lte_check::export_file_name(std::nullopt, at).substr(17);
  struct Case {
    std::optional<std::string> serial;
    std::string name;
  };
  // The name uses what follows the serial's last underscore. Nothing follows it in "ZOV03_", which
  // leaves two underscores in a row. In "ZOV03_../.." each of the five characters becomes an
  // underscore, so no path separator gets into the file name.
  const Case cases[] = {
      {std::nullopt, "lte_check_logger_"},
      {"ZOV03_A1_B005_SN0000003", "lte_check_SN0000003_"},
      {"SN42", "lte_check_SN42_"},
      {"ZOV03_", "lte_check__"},
      {"ZOV03_../..", "lte_check_______"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lte_check::export_file_name(c.serial, at), c.name + stamp) << c.serial.value_or("none");
  }
  EXPECT_EQ(stamp.size(), std::string("20261219_101500.log").size());
}

// Modem credentials never reach the spool nor the exported file.
TEST(LteCheckExport, CredentialsStayOutOfTheSpoolAndTheExport) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  // Must be set before the export starts, or the request would not reach the fake.
  haldora::file_picker::set_dialog_backend(dialogs);
  testkit::gui::HeadlessContext headless;
  Check c;
  c.f.app.context = std::make_shared<haldora::gui::GuiContext>(headless.context(),
                                                               std::make_shared<testkit::gui::FakeRepainter>());
  c.start();
  // The spool's path is read through this handle at the end, so the test cannot go on without it.
  ASSERT_TRUE(c.state.log.spool_handle());
  c.state.log.add_line(lte::local_now(), lte::LteSource::Kolven, "AT+QICSGP=1,1,\"apn.example\",\"alice\",\"s3cret\",1",
                       std::nullopt);
  const std::filesystem::path target = c.folder.path() / "exported.log";
  lte_check::start_export_log(c.state, c.f.app);
  ASSERT_FALSE(c.state.file_operation.empty());
  // The dialog has to be up before its contents are read below.
  ASSERT_TRUE(dialogs->wait_shown(1));
  const auto dialog = dialogs->shown()[0].dialog;
  EXPECT_TRUE(dialog.file_name.value_or("").starts_with("lte_check_SN0000003_"));
  ASSERT_EQ(dialog.filters.size(), 2u);
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"log"});
  dialogs->answer(std::vector<std::filesystem::path>{target});
  // Nothing is polled here, so the file must appear without the help of a frame.
  ASSERT_TRUE(device_test::run_until([&] {}, [&] { return std::filesystem::exists(target); }));
  // The file existing does not mean it is complete. Polling until the slot is empty waits for the
  // job to end, and only then is the text read.
  ASSERT_TRUE(device_test::run_until([&] { (void)haldora::file_picker::poll_job(c.state.file_operation, nullptr); },
                                     [&] { return c.state.file_operation.empty(); }));
  const std::string spool = read_text(c.state.log.spool_handle()->path);
  const std::string exported = read_text(target);
  for (const std::string* text : {&spool, &exported}) {
    // The command itself must remain. This also proves that the text is not empty, in which case
    // the two checks below would pass without meaning.
    EXPECT_NE(text->find("AT+QICSGP"), std::string::npos);
    EXPECT_EQ(text->find("s3cret"), std::string::npos);
    EXPECT_EQ(text->find("alice"), std::string::npos);
  }
  // The backend was set through a free function and would otherwise last beyond this test.
  haldora::file_picker::set_dialog_backend(nullptr);
}

TEST(LteCheckStartUp, TheLastFileByNameIsRecoverable) {
  testkit::TempDir folder;
  lte_check::LteCheckState state;
  // A folder that does not exist counts as nothing to recover, not as an error.
  lte_check::find_recoverable_log(state, folder.path() / "none");
  EXPECT_FALSE(state.recoverable_log);
  // The stamps sort by date as plain text, so 20261201 comes after 20260101. a.log is written
  // last, so a choice by file time would favour it.
  for (const char* name : {"lte_check_20260101_000000.log", "lte_check_20261201_000000.log", "a.log"}) {
    std::ofstream(folder.path() / name) << "x";
  }
  lte_check::find_recoverable_log(state, folder.path());
  ASSERT_TRUE(state.recoverable_log);
  EXPECT_EQ(state.recoverable_log->first.filename(), "lte_check_20261201_000000.log");
}

// ---- the pane in frames --------------------------------------------------------------

struct Frames {
  // Declared first because the GuiContext below is built from its ImGui context.
  testkit::gui::HeadlessContext headless{ImVec2(1200.0f, 700.0f)};
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  void frame(haldora::app::App& app, float width, float height) {
    app.context = context;
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({width, height});
      ImGui::Begin("lte", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      lte_check::show_pane(app.lte_check, *context, app, false, std::nullopt);
      ImGui::End();
    });
  }
  // Whether the log view's scroll area was drawn in the last frame.
  bool log_shown() const {
    // ImGui keeps a window in its list after it is no longer drawn, so the name alone proves
    // nothing and the last active frame must match too. The name is searched, not compared,
    // because ImGui adds the parent's name and an id to a child window's name.
    for (ImGuiWindow* window : GImGui->Windows) {
      if (std::string_view(window->Name).find("lte-check-log") != std::string_view::npos &&
          window->LastFrameActive == GImGui->FrameCount)
        return true;
    }
    return false;
  }
};

TEST(LteCheckPane, NarrowPaneHidesOnlyTheLog) {
  Frames ui;
  ui.context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
  haldora::app::App app;
  app.lte_check.folder = std::filesystem::temp_directory_path();
  // ImGui sizes some content from the frame before, so each size is drawn twice and only the
  // second frame is judged.
  for (int i = 0; i < 2; ++i) ui.frame(app, 800.0f, 500.0f);
  EXPECT_TRUE(ui.log_shown());
  for (int i = 0; i < 2; ++i) ui.frame(app, 285.0f, 500.0f);
  EXPECT_FALSE(ui.log_shown()) << "under 290 px the log has less than 40 px";
  // The draw data belongs to the last frame, so it is counted before the next size is drawn.
  const int narrow = testkit::gui::vertex_count(*ImGui::GetDrawData());
  EXPECT_GT(narrow, 200) << "the strip, status and diagnostics are still drawn";
  // Wide enough for the log this time, so only the height can hide it.
  for (int i = 0; i < 2; ++i) ui.frame(app, 800.0f, 70.0f);
  EXPECT_FALSE(ui.log_shown()) << "too low";
}

TEST(LteCheckPane, NetworkLoggerPrefillsTheSshPanel) {
  Frames ui;
  ui.context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  haldora::app::App app;
  device::ConnectedLogger logger;
  logger.serial = "ZOV18_A1_B005_SN0000018";
  device::take_over_identity(app.device, {logger, tcp.link, device::NetworkTarget{"zoz.local", "127.0.0.1"}});
  // Checked first because the address is dereferenced below.
  ASSERT_TRUE(device::network_address(app.device));
  ui.frame(app, 800.0f, 500.0f);
  EXPECT_EQ(app.pro_health.address, *device::network_address(app.device));
  EXPECT_FALSE(ui.log_shown()) << "the SSH panel instead of the USB view";
  // A typed address is never overwritten.
  app.pro_health.address = "10.0.0.9";
  // Another frame with the same logger still connected, which gives the prefill a second chance to
  // run.
  ui.frame(app, 800.0f, 500.0f);
  EXPECT_EQ(app.pro_health.address, "10.0.0.9");
  app.device.logger_op_job.cancel->store(true);
  // Polls until the device is idle, so that its job is done before app and the emulated logger go
  // out of scope.
  device_test::run_until([&] { device::jobs::poll_device_jobs(app); }, [&] { return !device::is_busy(app.device); });
}

}  // namespace lte_check_pane_test

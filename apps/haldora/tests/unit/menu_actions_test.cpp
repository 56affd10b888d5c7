// The main window's commands: what each of the numbered commands does, the
// busy drop, the logger commands that wait for the logger, the pickers they
// start, and the support functions behind them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "cloud_browser/mod.hpp"
#include "device/requests.hpp"
#include "device_emu.hpp"
#include "dock/show.hpp"
#include "dock/state.hpp"
#include "haldora/common/files.hpp"
#include "haldora/file_picker.hpp"
#include "project/account_store.hpp"
#include "project/pickers.hpp"
#include "project_fixture.hpp"
#include "settings/window.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace menu_actions_test {

using haldora::app::MenuAction;
using haldora::app::MenuActionKind;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::dock::TabPlace;
using Op = testkit::gui::FakeDialogs::Op;

// The status text of a logger command that a running job turns away. The tests compare it in full,
// so a change of wording has to be made here too.
const std::string kBusy = "The logger is busy. Wait for the running operation to finish, then try again.";

MenuAction action(MenuActionKind kind) { return haldora::app::menu_action(kind); }
// Relies on the numbered kinds having the values 0 to kNumberedMenuActions - 1, in the order of
// the table of checks below.
MenuAction action(int number) { return action(static_cast<MenuActionKind>(number)); }

bool shown(const haldora::app::App& app, PaneTag tag) {
  // Any place other than Hidden counts as shown; the 0 picks the pane with that number.
  return haldora::dock::tab_place(app.dock, PaneKind{tag, 0}) != TabPlace::Hidden;
}

// An App over a headless GUI context whose native dialogs are the fake's.
struct Commands : ::testing::Test, project_test::ProjectBench {
  // The backend is set for the whole process, so the destructor has to take it out again. The fake
  // already exists here, as members are made before the constructor's body runs.
  Commands() { haldora::file_picker::set_dialog_backend(fake); }
  ~Commands() override {
    // Cancels dialogs a test left open; without an answer their threads would keep join waiting.
    // Four is more than a test here opens.
    for (std::size_t i = 0; i < 4; ++i) fake->answer(std::nullopt);
    // Comes before the backend is taken out, so that no thread still uses the fake when it goes.
    join();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  void apply(const MenuAction& a) { haldora::app::apply_menu_action(app, a, app.context); }
  void apply(MenuActionKind kind) { apply(action(kind)); }
  // The flag belongs to the GUI context and is shared by the pickers, so it tells whether one of
  // them is still open.
  bool busy_slot() { return haldora::file_picker::shared_state(*app.context)->busy.load(); }
  // A job that talks to the logger until the gate opens.
  void hold_logger(project_test::Gate& gate) {
    // The job holds the gate by reference. A caller has to open the gate and join the job while
    // the gate still exists.
    start("Sending configuration", [&gate](haldora::project::JobSender& sender) {
      gate.wait();
      sender.send(haldora::project::JobMessage(std::string("done")));
    });
  }
  std::shared_ptr<testkit::gui::FakeDialogs> fake = std::make_shared<testkit::gui::FakeDialogs>();
};

// Every numbered command with what it leaves behind in an App with no logger
// and no project. Each row starts from an App of its own.
TEST(MenuActions, EveryNumberedCommandDoesItsPart) {
  using Check = std::function<void(Commands&)>;
  // Makes the check for a command whose whole effect is to bring up one pane.
  const auto shows = [](PaneTag tag) { return Check([tag](Commands& t) { EXPECT_TRUE(shown(t.app, tag)); }); };
  const auto dialog = [](Op op) {
    return Check([op](Commands& t) {
      // The dialog is shown from another thread, so the check waits for it. ASSERT stops here if
      // none came, as front() needs an entry.
      ASSERT_TRUE(t.fake->wait_shown(1));
      EXPECT_EQ(t.fake->shown().front().op, op);
    });
  };
  // For logger commands given without a logger: they leave no status text, park nothing, start no
  // job and free the busy slot.
  const auto nothing = Check([](Commands& t) {
    EXPECT_FALSE(t.app.project_window.project_status);
    EXPECT_FALSE(t.app.waiting_logger_action);
    EXPECT_TRUE(t.app.project_window.jobs.empty());
    EXPECT_FALSE(t.busy_slot());
  });
  // The index is the command's number. A row left out at the end would be an empty function, which
  // throws when called; one too many does not compile.
  const Check checks[haldora::app::kNumberedMenuActions] = {
      /* 0 */ [](Commands& t) {
        // A new App starts at generation 0, so 1 means that exactly one new project was made.
        EXPECT_EQ(t.app.project_window.generation, 1u);
        EXPECT_TRUE(shown(t.app, PaneTag::Configuration));
        EXPECT_TRUE(shown(t.app, PaneTag::Tools));
      },
      /* 1 */
      [&](Commands& t) {
        // Builds the dialog check and runs it at once, so that the row can test the pane as well.
        dialog(Op::OpenFile)(t);
        EXPECT_TRUE(shown(t.app, PaneTag::Configuration));
      },
      /* 2 */
      [](Commands& t) {
        // The test for a dialog comes first because the right side dereferences the optional.
        EXPECT_TRUE(t.app.project_window.project_dialog &&
                    std::holds_alternative<haldora::project::dialog::SaveAs>(*t.app.project_window.project_dialog));
      },
      /* 3 */
      [](Commands& t) {
        EXPECT_TRUE(t.app.project_window.project_dialog &&
                    std::holds_alternative<haldora::project::dialog::SaveAs>(*t.app.project_window.project_dialog));
      },
      /* 4 */ dialog(Op::OpenFiles),
      /* 5 */
      [](Commands& t) {
        EXPECT_TRUE(shown(t.app, PaneTag::Tools));
        EXPECT_TRUE(shown(t.app, PaneTag::Configuration));
      },
      /* 6 */ shows(PaneTag::Library),
      /* 7 */ shows(PaneTag::Triggers),
      /* 8 */ shows(PaneTag::Projects),
      /* 9 */ nothing,
      /* 10 */
      [](Commands& t) {
        // Commands 10 and 26 open the same browser; pick_logger is what tells them apart.
        EXPECT_TRUE(t.app.cloud_browser.open);
        EXPECT_TRUE(t.app.cloud_browser.pick_logger);
      },
      /* 11 */ nothing,
      /* 12 */
      [&](Commands& t) {
        dialog(Op::SaveFile)(t);
        // A project without a name of its own is offered under "New Project", with the ending of
        // the format.
        EXPECT_EQ(t.fake->shown().front().dialog.file_name, std::optional<std::string>("New Project.zvc"));
      },
      /* 13 */
      [&](Commands& t) {
        dialog(Op::SaveFile)(t);
        EXPECT_EQ(t.fake->shown().front().dialog.file_name, std::optional<std::string>("New Project.xml"));
      },
      /* 14 */ nothing,
      /* 15 */ nothing,
      /* 16 */ shows(PaneTag::Summary),
      /* 17 */ shows(PaneTag::Live),
      /* 18 */ shows(PaneTag::InternalStorage),
      /* 19 */ [](Commands& t) { EXPECT_FALSE(t.app.device.set_time_open); },
      /* 20 */
      [](Commands& t) {
        EXPECT_TRUE(shown(t.app, PaneTag::InternalStorage));
        // The state is made and marked stale although no logger is connected.
        EXPECT_TRUE(t.app.device.device_state);
        EXPECT_TRUE(t.app.device.logger_info_stale);
      },
      /* 21: without a logger the pane's body says what it needs (its own test) */
      [](Commands& t) {
        EXPECT_TRUE(shown(t.app, PaneTag::WebPortal));
        EXPECT_FALSE(t.app.parts.web_portal.open_requested);
        EXPECT_FALSE(t.app.message);
      },
      /* 22 */ shows(PaneTag::LteCheck),
      /* 23 */ shows(PaneTag::ImuMapping),
      /* 24 */ [](Commands& t) { EXPECT_TRUE(t.app.device.firmware_file_job.empty()); },
      /* 25 */ [](Commands& t) { EXPECT_TRUE(t.app.cloud_windows.send_credentials_open); },
      /* 26 */
      [](Commands& t) {
        EXPECT_TRUE(t.app.cloud_browser.open);
        EXPECT_FALSE(t.app.cloud_browser.pick_logger);
      },
      /* 27 */ [](Commands& t) { EXPECT_TRUE(t.app.settings_window); },
      /* 28 */
      [](Commands& t) {
        ASSERT_TRUE(t.app.save_layout);
        // The dialog starts blank, with no name, error or question.
        EXPECT_TRUE(t.app.save_layout->name.empty());
        EXPECT_FALSE(t.app.save_layout->error);
        EXPECT_FALSE(t.app.save_layout->question);
      },
      /* 29 */ shows(PaneTag::Projects),
      /* 30 */ [](Commands& t) { EXPECT_FALSE(t.app.message); },
      /* 31 */
      [](Commands& t) {
        ASSERT_TRUE(t.app.message);
        // Looks for the manual's path within the text, which leaves the words around it free to
        // change.
        EXPECT_NE(t.app.message->message.find("Help/HaldoraManual.pdf"), std::string::npos);
      },
      /* 32 */
      [](Commands& t) {
        ASSERT_TRUE(t.app.message);
        EXPECT_NE(t.app.message->message.find("Help/Kolven2ProductManual.pdf"), std::string::npos);
      },
      /* 33 (its own test) */ [](Commands&) {},
      /* 34 */ [](Commands& t) { EXPECT_EQ(t.app.about.page, std::optional<std::uint8_t>(0)); },
      /* 35 */ [](Commands& t) { EXPECT_TRUE(t.app.about.open); },
      /* 36 */ shows(PaneTag::ExportSettings),
      /* 37 */
      [](Commands& t) {
        EXPECT_TRUE(t.app.device.connect_window_open);
        EXPECT_TRUE(t.app.device.network_mode);
      },
      /* 38 */ [](Commands& t) { EXPECT_FALSE(t.app.device.network_mode); },
      /* 39 */ shows(PaneTag::DataLogs),
      /* 40 */ shows(PaneTag::Databases),
      /* 41 */
      [](Commands& t) {
        EXPECT_TRUE(t.app.device.connect_window_open);
        EXPECT_TRUE(t.app.device.network_mode);
      },
  };
  for (int number = 0; number < static_cast<int>(haldora::app::kNumberedMenuActions); ++number) {
    if (number == 33 || number == 38) continue;  // they reach the desktop and the USB scan
    SCOPED_TRACE(number);
    // Commands is abstract because Test leaves TestBody open; the empty body lets a row be made as
    // a plain object. Its destructor cancels the row's dialog and joins its threads before the
    // next row starts.
    struct Row : Commands {
      void TestBody() override {}
    } row;
    // LoadLayout is built by hand with its last field empty, and its row expects that to pass
    // without a message.
    if (number == 30) {
      row.apply(MenuAction{MenuActionKind::LoadLayout, haldora::dock::kNoPane, std::nullopt});
    } else {
      row.apply(action(number));
    }
    checks[number](row);
  }
}

// Web Portal asks for the portal only when there is an unlocked logger
// reached over TCP/IP to open it for; otherwise it shows the pane alone
// (its body says what is missing) and no box pops up.
TEST(MenuActions, WebPortalAsksForThePortalOnlyWithANetworkLogger) {
  enum class Logger { None, Usb, Network, LockedNetwork };
  // Goes through no logger, USB, TCP/IP and locked TCP/IP, with an App of its own for each.
  for (const Logger logger : {Logger::None, Logger::Usb, Logger::Network, Logger::LockedNetwork}) {
    SCOPED_TRACE(static_cast<int>(logger));
    // The loggers outlive the App that holds their links.
    device_test::UsbLogger usb;
    device_test::TcpLogger tcp;
    struct Row : Commands {
      void TestBody() override {}
    } t;
    if (logger != Logger::None) {
      ASSERT_TRUE(tcp.link);
      // The locked case uses the same TCP link as the open one, so the lock alone makes the
      // difference between them.
      t.app.device.link = logger == Logger::Usb ? usb.link : tcp.link;
      haldora::device::ConnectedLogger connected;
      connected.serial = "S1";
      connected.locked = logger == Logger::LockedNetwork;
      t.app.device.connected_logger = connected;
    }
    // A network logger is set up with both a TCP link and an address; the USB case has neither.
    if (logger == Logger::Network || logger == Logger::LockedNetwork) t.app.device.logger_ip = "127.0.0.1";
    t.apply(MenuActionKind::WebPortal);
    EXPECT_TRUE(shown(t.app, PaneTag::WebPortal));
    // True in one of the four cases, while the pane comes up in all of them.
    EXPECT_EQ(t.app.parts.web_portal.open_requested, logger == Logger::Network);
    EXPECT_FALSE(t.app.message);
  }
}

// While the busy slot is held no command has any effect; a logger command
// is not parked either.
TEST_F(Commands, EveryCommandIsDroppedWhileTheBusySlotIsHeld) {
  connect();
  // In this state a logger command would be parked, so an empty waiting_logger_action shows that
  // the drop comes before the parking.
  app.device.link.reset();  // a logger that is free but has no idle link
  // Sets the flag by hand in place of opening a dialog, so that nothing else about the App
  // changes.
  haldora::file_picker::shared_state(*app.context)->busy.store(true);
  // Runs through 33 and 38 as well, which would reach the desktop and the USB scan; the drop is
  // what keeps them from it.
  for (int number = 0; number < static_cast<int>(haldora::app::kNumberedMenuActions); ++number) apply(action(number));
  haldora::file_picker::shared_state(*app.context)->busy.store(false);
  EXPECT_FALSE(app.waiting_logger_action);
  EXPECT_FALSE(app.project_window.project_status);
  EXPECT_FALSE(app.project_window.project_dialog);
  EXPECT_FALSE(app.about.open);
  EXPECT_FALSE(app.settings_window);
  EXPECT_FALSE(app.cloud_browser.open);
  EXPECT_FALSE(app.device.connect_window_open);
  // Still 0, so command 0 made no new project.
  EXPECT_EQ(app.project_window.generation, 0u);
  for (PaneTag tag : {PaneTag::Live, PaneTag::Triggers, PaneTag::Summary, PaneTag::Databases})
    EXPECT_FALSE(shown(app, tag));
}

// The logger commands 9, 11, 14 and 15 by the state of the logger.
TEST(MenuActions, LoggerCommandsByTheLoggersState) {
  const MenuActionKind kinds[] = {MenuActionKind::Run, MenuActionKind::RunFromFile, MenuActionKind::SaveLoggerConfig,
                                  MenuActionKind::ReadFromLogger};
  enum class Logger { None, Locked, FreeWithoutLink, Held };
  for (const MenuActionKind kind : kinds) {
    for (const Logger logger : {Logger::None, Logger::Locked, Logger::FreeWithoutLink, Logger::Held}) {
      // Puts both loops into one number: command 9 with the logger held, state 3, is traced as 93.
      SCOPED_TRACE(static_cast<int>(kind) * 10 + static_cast<int>(logger));
      struct Row : Commands {
        void TestBody() override {}
      } t;
      project_test::Gate gate;
      if (logger != Logger::None) t.connect();
      if (logger == Logger::Locked) t.app.device.connected_logger->locked = true;
      // The logger stays connected and unlocked and lacks just its link, the one state in which a
      // command is parked.
      if (logger == Logger::FreeWithoutLink) t.app.device.link.reset();
      if (logger == Logger::Held) t.hold_logger(gate);
      t.apply(kind);
      // With no logger or a locked one there is nothing to wait for, and with a held one the
      // command is refused, so none of these parks it.
      EXPECT_EQ(t.app.waiting_logger_action.has_value(), logger == Logger::FreeWithoutLink);
      if (logger == Logger::Held) {
        // A held logger is the one state that leaves a text; the other three stay silent.
        EXPECT_EQ(t.status(), kBusy);
        EXPECT_TRUE(t.app.project_window.project_status_is_error);
      } else {
        EXPECT_FALSE(t.app.project_window.project_status);
      }
      EXPECT_FALSE(t.busy_slot());
      gate.open();
    }
  }
}

// A parked command runs once when a link is idle; a newer one replaces it;
// one the logger became busy for is dropped with the busy text.
TEST_F(Commands, AParkedLoggerCommandRunsOnceOrIsDropped) {
  connect();
  // Kept so that the same link can be put back later, which is how this test makes the logger idle
  // again.
  const auto link = app.device.link;
  app.device.link.reset();
  apply(MenuActionKind::Run);
  // There is one place for a waiting command, so this one takes the place of Run.
  apply(MenuActionKind::SaveLoggerConfig);
  ASSERT_TRUE(app.waiting_logger_action);
  EXPECT_EQ(app.waiting_logger_action->kind, MenuActionKind::SaveLoggerConfig);
  // Still without a link, so the command has to stay where it is.
  haldora::app::run_waiting_logger_action(app);
  EXPECT_TRUE(app.waiting_logger_action) << "kept while the logger is free";
  app.device.link = link;
  haldora::app::run_waiting_logger_action(app);
  EXPECT_FALSE(app.waiting_logger_action);
  ASSERT_TRUE(fake->wait_shown(1)) << "the save dialog of the parked command";
  EXPECT_EQ(fake->shown().front().op, Op::SaveFile);
  // Nothing is parked any more, so this call must not open a second dialog; the count after the
  // join proves it.
  haldora::app::run_waiting_logger_action(app);
  // Cancels the dialog, so that its thread ends and join can return.
  fake->answer(std::nullopt);
  join();
  EXPECT_EQ(fake->shown().size(), 1u) << "it ran once";

  project_test::Gate gate;
  app.device.link.reset();
  // Parked because the link is missing at this moment, not because a job is running.
  apply(MenuActionKind::ReadFromLogger);
  ASSERT_TRUE(app.waiting_logger_action);
  app.device.link = link;
  // The link is back but a job takes the logger first. The parked command is then dropped with the
  // busy text and does not wait for the job.
  hold_logger(gate);
  haldora::app::run_waiting_logger_action(app);
  EXPECT_FALSE(app.waiting_logger_action);
  EXPECT_EQ(status(), kBusy);
  gate.open();
  join();  // the job's thread reads the gate, which ends with this test
}

TEST_F(Commands, ExportPickersProposeTheProjectsNameAndWaitForTheProject) {
  app.project_window.project.name = "Truck";
  apply(MenuActionKind::ExportZvc);
  // Waits until the dialog is really up, so the next command is sure to meet a held slot.
  ASSERT_TRUE(fake->wait_shown(1));
  apply(MenuActionKind::ExportXml);  // the busy slot is held: nothing starts
  fake->answer(std::nullopt);
  join();
  project_test::Gate gate;
  // The last argument, true, makes this job hold the project; the job of hold_logger goes without
  // it.
  start("Holding", [&gate](haldora::project::JobSender& sender) {
    gate.wait();
    sender.send(haldora::project::JobMessage(std::string("done")));
  }, true);
  apply(MenuActionKind::ExportXml);  // a job holds the project: nothing starts
  gate.open();
  join();
  // Join ends the thread, but the job stays on the App's list until it is polled, and until then
  // the project counts as held.
  haldora::project::jobs::poll(app);
  apply(MenuActionKind::ExportXml);
  // Counts the dialogs shown since the start, the cancelled one included, hence 2.
  ASSERT_TRUE(fake->wait_shown(2));
  fake->answer(std::nullopt);
  join();
  const auto dialogs = fake->shown();
  // Four export commands and two dialogs: the ones given during the open picker and during the job
  // left nothing behind to run later.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialog.file_name, std::optional<std::string>("Truck.zvc"));
  ASSERT_EQ(dialogs[0].dialog.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].dialog.filters[0].name, "HALDORA Configuration(*.zvc)");
  EXPECT_EQ(dialogs[1].dialog.file_name, std::optional<std::string>("Truck.xml"));
  EXPECT_EQ(dialogs[1].dialog.filters[0].name, "HALDORA Configuration(*.xml)");
}

TEST_F(Commands, ConnectTwiceKeepsTheConnectWindowsState) {
  apply(MenuActionKind::Connect);
  ASSERT_TRUE(app.device.connect_window_open);
  // Stands for what the user has typed and picked in the open window, which a second command must
  // not clear.
  app.device.host_text = "10.0.0.9";
  app.device.selected_discovered = 2;
  apply(MenuActionKind::Connect);
  apply(MenuActionKind::ConnectNetwork);
  EXPECT_TRUE(app.device.connect_window_open);
  EXPECT_EQ(app.device.host_text, "10.0.0.9");
  EXPECT_EQ(app.device.selected_discovered, std::optional<std::size_t>(2));
}

// Switching to USB while no logger is connected starts the scan (over an
// empty emulated bus).
TEST_F(Commands, SwitchToUsbWithoutALoggerStartsTheScan) {
  app.device.network_mode = true;
  // Stands in for the real bus, so the scan finds no logger whatever is plugged in.
  app.device.transports.usb = std::make_shared<testkit::emu::EmulatedUsbBus>();
  apply(MenuActionKind::SwitchToUsb);
  EXPECT_FALSE(app.device.network_mode);
  EXPECT_TRUE(app.device.usb_scan_requested);
  EXPECT_EQ(app.device.status_text, "Scanning for USB loggers…");
  join();
}

TEST_F(Commands, LoggerInformationKeepsWhatARunningReadWillShow) {
  connect();
  app.device.device_state = haldora::device::new_device_state();
  // The text of an earlier read, on show while the new one is still running.
  app.device.device_state->info_error = haldora::i18n::Text::verbatim("earlier failure");
  project_test::Gate gate;
  // A read is running: its slot holds a job.
  haldora::file_picker::spawn_background_job(
      app.device.device_state->info_job, app.context, "logger information", false, 0,
      [&gate](haldora::file_picker::JobArgs<int, haldora::device::TextOr<haldora::device::LoggerInfoRead>> args) {
        gate.wait();
        (void)args.sender.send(std::unexpected(std::string("stopped")));
      });
  // The running read cannot be started twice, so the request just sets the stale flag and leaves
  // the error text on show.
  haldora::project::pickers::refresh_logger_info(app);
  EXPECT_TRUE(app.device.logger_info_stale);
  EXPECT_EQ(app.device.device_state->info_error, std::optional<std::string>("earlier failure"));
  // The job waits at the gate, so join would not return if the gate were still shut.
  gate.open();
  join();
}

// The refresh requests do nothing while a logger job holds the logger, and
// nothing without a logger.
TEST_F(Commands, RefreshRequestsNeedAFreeLogger) {
  // First without a logger: both requests have to pass without a trace.
  haldora::device::request_logger_refresh(app);
  haldora::device::request_status_refresh(app);
  EXPECT_FALSE(app.device.logger_info_stale);
  EXPECT_FALSE(app.device.set_time_open);
  EXPECT_FALSE(haldora::device::idle_link(app));

  connect();
  project_test::Gate gate;
  // A job in set_time_job is enough to make the logger busy: it stays connected, but idle_link
  // gives nothing until the job has been polled.
  haldora::file_picker::spawn_background_job(
      app.device.set_time_job, app.context, "clock", false, 0,
      [&gate](haldora::file_picker::JobArgs<int, haldora::device::TextOr<std::uint32_t>> args) {
        gate.wait();
        (void)args.sender.send(std::unexpected(std::string("stopped")));
      });
  EXPECT_FALSE(haldora::device::idle_link(app));
  haldora::device::request_logger_refresh(app);
  haldora::device::request_status_refresh(app);
  EXPECT_FALSE(app.device.logger_info_stale);
  EXPECT_FALSE(app.device.read_card_when_idle);
  EXPECT_FALSE(app.device.set_time_open);
  gate.open();
  join();
  (void)haldora::file_picker::poll_job(app.device.set_time_job, app.context.get());

  // Needs both steps above: the join ends the job's thread and the poll empties its slot.
  ASSERT_TRUE(haldora::device::idle_link(app));
  // Left over from an earlier use of the window, to show that opening it again clears the field.
  app.device.custom_time_text = "typed";
  haldora::device::request_logger_refresh(app);
  haldora::device::request_status_refresh(app);
  // Together the two requests mark the information stale, ask for a card read, open the time
  // window and ask for the logger's clock.
  EXPECT_TRUE(app.device.logger_info_stale);
  EXPECT_TRUE(app.device.read_card_when_idle);
  EXPECT_TRUE(app.device.set_time_open);
  EXPECT_TRUE(app.device.clock_read_requested);
  EXPECT_TRUE(app.device.custom_time_text.empty());
}

// Cloud Loggers and Run on Cloud open the browser on the account store as
// it is at that moment: what another window just saved shows at once,
// without a file in between.
TEST_F(Commands, CloudCommandsOpenOnTheAccountsOfTheStore) {
  // Accounts the browser answers at once, without a listing thread.
  haldora_model::accounts::CloudAccount labelled;
  labelled.label = "Fleet";
  labelled.bucket = "fleet-bucket";
  labelled.s3_type = haldora_services::s3::kTypeGcs;
  haldora_model::accounts::CloudAccount unlabelled = labelled;
  // Without a label the account has to be listed under its bucket, "spare-bucket".
  unlabelled.label.clear();
  unlabelled.bucket = "spare-bucket";
  auto& browser = app.cloud_browser;
  auto& store = haldora::project::account_store(app);
  ASSERT_FALSE(store.folder) << "the fixture's store is kept in memory";
  using Kind = haldora::cloud_browser::BrowserPage::Kind;

  apply(MenuActionKind::CloudLoggers);
  EXPECT_TRUE(browser.accounts.empty());
  // With no account there is nothing to go into, so the browser stays on the list of servers.
  EXPECT_EQ(browser.page.kind, Kind::Servers);

  // Written straight into the store and not saved, as another window of the same App would leave
  // it.
  store.cloud_accounts = {unlabelled};
  apply(MenuActionKind::RunOnCloud);
  ASSERT_EQ(browser.accounts.size(), 1u);
  EXPECT_EQ(browser.accounts[0].name, "spare-bucket");
  EXPECT_EQ(browser.page.kind, Kind::Units) << "one account: its loggers";
  EXPECT_TRUE(browser.pick_logger);

  store.cloud_accounts = {labelled, unlabelled};
  apply(MenuActionKind::CloudLoggers);
  ASSERT_EQ(browser.accounts.size(), 2u);
  EXPECT_EQ(browser.accounts[0].name, "Fleet");
  EXPECT_EQ(browser.accounts[1].name, "spare-bucket");
  // With two accounts the user has to choose, so the browser goes back to the list although it
  // last stood on a page of loggers.
  EXPECT_EQ(browser.page.kind, Kind::Servers);
  // The command before this one had set the flag, so it has to be put back on each opening.
  EXPECT_FALSE(browser.pick_logger);
}

TEST(MenuActions, DocumentationAddressTakesOnlySecureAddresses) {
  const std::string fallback(haldora::app::kDefaultDocumentationAddress);
  // Pins the built-in address by its length, so a change to it shows up here.
  EXPECT_EQ(fallback.size(), 39u);
  const struct {
    std::optional<std::string> setting;
    std::string address;
  } cases[] = {
      {std::nullopt, fallback},
      {"https://example.org/manuals", "https://example.org/manuals"},
      {"http://example.org/manuals", fallback},
      {"file:///etc/passwd", fallback},
      {"HTTPS://example.org", fallback},
      {"https://", fallback},
      {"--help", fallback},
  };
  for (const auto& c : cases) {
    haldora::app::AppSettings settings;
    settings.documentation_address = c.setting;
    EXPECT_EQ(haldora::project::pickers::documentation_address(settings), c.address) << c.setting.value_or("-");
  }
}

// Online Manuals hands the address to xdg-open as its one argument; a
// recording xdg-open first on PATH shows what it got.
TEST_F(Commands, OnlineManualsOpensTheAddressAsOneArgument) {
  testkit::TempDir dir;
  const auto record = dir.path() / "record";
  const auto script = dir.path() / "xdg-open";
  // Writes the number of arguments and then one argument a line. The text goes into a .part file
  // that is renamed at the end, so the waiting loop cannot find a half-written record.
  dir.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.string() + ".part\"\nmv \"" +
                            record.string() + ".part\" \"" + record.string() + "\"\n");
  // The script needs the right to execute, or the search along PATH would pass it over.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may overwrite the text getenv points to. The old folders stay on PATH
  // behind the new one, since the script itself needs mv.
  const std::string kept = old_path ? old_path : "";
  ::setenv("PATH", (dir.path().string() + ":" + kept).c_str(), 1);
  // The first address has a blank, a semicolon and a $( ) in it. A shell would split it or run
  // part of it; handed over as one argument it arrives unchanged with a count of 1.
  const struct {
    std::optional<std::string> setting;
    std::string expected;
  } cases[] = {
      {"https://example.org/a b;$(rm -rf x)", "https://example.org/a b;$(rm -rf x)"},
      {"http://example.org/", std::string(haldora::app::kDefaultDocumentationAddress)},
      {"file:///etc/passwd", std::string(haldora::app::kDefaultDocumentationAddress)},
  };
  for (const auto& c : cases) {
    // Without this the loop would find the record of the case before and compare that.
    std::filesystem::remove(record);
    app.settings.documentation_address = c.setting;
    apply(MenuActionKind::OnlineManuals);
    EXPECT_FALSE(app.message);
    // The command returns without waiting for the viewer, so the test looks for the record every
    // 10 ms and gives up after 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testkit::TempDir::read(record), "1\n" + c.expected + "\n") << *c.setting;
  }
  ::setenv("PATH", kept.c_str(), 1);
  // The viewer's reaper ends with the script.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(Commands, SettingsCommandsOpenTheirWindowsAfresh) {
  // A dialog left open with a name and an error; the command has to put a blank one in its place.
  app.save_layout = haldora::layout::SaveLayoutDialog{"typed", std::string("an error"), std::nullopt};
  apply(MenuActionKind::SaveLayout);
  ASSERT_TRUE(app.save_layout);
  EXPECT_TRUE(app.save_layout->name.empty());
  EXPECT_FALSE(app.save_layout->error);
  // Set before the window opens, to show that it takes over the App's present settings.
  app.settings.follow_recording = false;
  apply(MenuActionKind::Settings);
  ASSERT_TRUE(app.settings_window);
  EXPECT_FALSE(app.settings_window->follow_recording);
  EXPECT_EQ(app.settings_window->section, 0);
  // A logger link left from an earlier use, which the command has to clear when it opens the
  // window by itself.
  app.cloud_windows.send_logger = project_test::identity_link();
  apply(MenuActionKind::SendCredentialsPassword);
  EXPECT_TRUE(app.cloud_windows.send_credentials_open);
  EXPECT_FALSE(app.cloud_windows.send_logger);
}

TEST(CommonHelpers, PathTextAndSetValue) {
  EXPECT_EQ(haldora::common::path_text(std::filesystem::path("/a/b.zvd")), "/a/b.zvd");
  // A path on Linux is a string of bytes and may hold 0xFF, which is not valid UTF-8. It comes out
  // as U+FFFD, the bytes EF BF BD, so the text can be shown.
  EXPECT_EQ(haldora::common::path_text(std::filesystem::path(std::string("/a/\xff.zvd"))), "/a/\xEF\xBF\xBD.zvd");
  int slot = 0;
  // The returned function writes through to slot, so slot has to live at least as long as the
  // function.
  auto store = haldora::common::set_value(slot);
  store(7);
  EXPECT_EQ(slot, 7);
}

}  // namespace menu_actions_test

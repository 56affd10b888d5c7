/*
 * Checks the rules of the device part on bare state, with no window drawn: what counts as busy,
 * which address a logger has, what a storage view forgets, and how a connection is taken over and
 * dropped. Jobs are faked by filling a job slot and keeping the sending end alive, so a test
 * decides when a job ends. The connection tests read an identity over an emulated link, turn it
 * into a logger record and hand that to the device state. One of them also runs the app's frame
 * logic, which passes the state on to what the panes see.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/state.hpp"
#include "device_emu.hpp"
#include "sd/view.hpp"

namespace device_state_test {

using haldora::device::DeviceFields;
using device_test::occupy;

// ---- busy rules ------------------------------------------------------------

struct BusyCase {
  const char* name;
  // Starts what runs; the returned holder keeps it running.
  std::function<std::shared_ptr<void>(DeviceFields&)> start;
  // Expected results of is_busy and is_logger_busy. Neither follows from the other: a card read
  // gives true and false, an abandoned modem job false and true.
  bool busy;
  bool logger_busy;
};

// Hides the job's result type behind shared_ptr<void>, so cases with different senders fit one
// function signature. The pointer still destroys a real Sender<T> when its last copy goes, which
// closes that end of the channel.
template <class T>
std::shared_ptr<void> hold(fenwyr_core::channel::Sender<T> sender) {
  return std::make_shared<fenwyr_core::channel::Sender<T>>(std::move(sender));
}

TEST(BusyRules, WhatRunsDecidesBothRules) {
  using haldora::device::ModemResult;
  // The empty pointer returned by some cases means there is no channel to keep open: there the
  // state alone makes the device busy, or nothing runs.
  const std::vector<BusyCase> cases = {
      {"nothing runs, no logger", [](DeviceFields&) { return std::shared_ptr<void>(); }, false, false},
      {"a storage download, no logger", [](DeviceFields& d) { return hold(occupy(d.storage.download_job)); }, true,
       true},
      {"a card read only", [](DeviceFields& d) { return hold(occupy(d.storage.read_job)); }, true, false},
      {"the storage view's shared slot", [](DeviceFields& d) { return hold(occupy(d.storage.shared_job)); }, true,
       true},
      {"a parked download",
       [](DeviceFields& d) {
         // A parked download has no thread and no channel. Its mere presence has to block both
         // rules.
         d.storage.parked_download.emplace();
         return std::shared_ptr<void>();
       },
       true, true},
      {"a key file choice", [](DeviceFields& d) { return hold(occupy(d.key_file_job)); }, true, false},
      {"a clock job", [](DeviceFields& d) { return hold(occupy(d.set_time_job)); }, true, false},
      {"a firmware update",
       [](DeviceFields& d) {
         d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
         return std::shared_ptr<void>();
       },
       true, true},
      {"the information job",
       [](DeviceFields& d) {
         // The information and modem slots live inside device_state, so it has to exist before one
         // of them can be occupied.
         d.device_state = haldora::device::new_device_state();
         return hold(occupy(d.device_state->info_job));
       },
       true, false},
      {"the modem job",
       [](DeviceFields& d) {
         d.device_state = haldora::device::new_device_state();
         return hold(occupy(d.device_state->modem_job));
       },
       true, true},
      {"the geofence check",
       [](DeviceFields& d) {
         // The check is optional as a whole, so it is created first and its inner slot filled
         // afterwards.
         d.board_check_job.emplace();
         return hold(occupy(d.board_check_job->slot));
       },
       true, true},
      {"an abandoned modem job still running",
       [](DeviceFields& d) {
         // Giving a job up moves its receiver into abandoned_jobs, together with the poll function
         // for its result type. The device part is free again, but the logger is not, because the
         // sender is still alive.
         auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ModemResult>();
         d.abandoned_jobs.emplace_back(std::move(receiver), &haldora::device::poll_abandoned_modem_job);
         return hold(std::move(sender));
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFields device;
    // Must stay in scope until the expectations are done: dropping the holder would end the faked
    // job before it is looked at.
    auto running = c.start(device);
    EXPECT_EQ(haldora::device::is_busy(device), c.busy);
    EXPECT_EQ(haldora::device::is_logger_busy(device), c.logger_busy);
    // An action needs both rules to be false. A card read (true, false) and an abandoned modem job
    // (false, true) therefore both refuse it.
    EXPECT_EQ(haldora::device::can_start_logger_action(device), !c.busy && !c.logger_busy);
  }
}

// Covers the two ways an abandoned job can end: a result arrives late, or the sender goes away
// without one. Either must free the logger.
TEST(BusyRules, AnAbandonedJobHoldsTheLoggerUntilItsThreadEnds) {
  for (const bool sends : {true, false}) {
    SCOPED_TRACE(sends ? "the job sends late" : "the job ends without sending");
    DeviceFields device;
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::device::GeofenceReport>();
    device.abandoned_jobs.emplace_back(std::move(receiver), &haldora::device::poll_abandoned_board_check);
    // Wrapped in an optional so that the sender can be destroyed in the middle of the scope, as a
    // thread that ends would do.
    auto sender_alive = std::make_optional(std::move(sender));

    haldora::device::retire_abandoned_jobs(device.abandoned_jobs);
    EXPECT_EQ(device.abandoned_jobs.size(), 1u) << "an empty channel is not an ended job";
    EXPECT_TRUE(haldora::device::is_logger_busy(device));
    EXPECT_FALSE(haldora::device::can_start_logger_action(device));

    // In the first case the sender stays alive after sending, so the late result alone must retire
    // the entry. In the second the channel closes with nothing in it.
    if (sends) sender_alive->send(std::unexpected(std::string("late")));
    else sender_alive.reset();
    haldora::device::retire_abandoned_jobs(device.abandoned_jobs);
    EXPECT_TRUE(device.abandoned_jobs.empty());
    EXPECT_FALSE(haldora::device::is_logger_busy(device));
    EXPECT_TRUE(haldora::device::can_start_logger_action(device));
  }
}

// ---- network address and reach hint -----------------------------------------

TEST(NetworkAddress, OnlyAZozHasOne) {
  device_test::UsbLogger usb;
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  struct Case {
    const char* name;
    std::shared_ptr<kolven_link::LoggerLink> link;
    bool logger;
    std::optional<std::uint64_t> model;
    std::optional<std::string> ip, host;
    std::optional<std::string> expected;
  };
  // An address needs a logger record and either a network link or model 18. The IP goes before the
  // host name, and an IP that is present but empty still wins: "" with "localhost" gives "", not
  // the host.
  const std::vector<Case> cases = {
      {"no logger", tcp.link, false, std::nullopt, "10.0.0.5", "zoz", std::nullopt},
      {"model 18 over USB with an IP", usb.link, true, 18, "10.0.0.5", "zoz.local", "10.0.0.5"},
      {"model 18 over USB, host only", usb.link, true, 18, std::nullopt, "zoz.local", "zoz.local"},
      {"ZOD over USB", usb.link, true, 3, "10.0.0.5", "zoz.local", std::nullopt},
      {"no model over USB", usb.link, true, std::nullopt, "10.0.0.5", std::nullopt, std::nullopt},
      {"network link, any model", tcp.link, true, 3, "127.0.0.1", "localhost", "127.0.0.1"},
      {"network link, empty IP", tcp.link, true, std::nullopt, "", "localhost", ""},
      {"network link, nothing known", tcp.link, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFields device;
    device.link = c.link;
    // Only the presence of the record matters here, so a default one will do. The first case
    // leaves it out and gets no address in spite of its IP, host and network link.
    if (c.logger) device.connected_logger.emplace();
    device.hardware_model = c.model;
    device.logger_ip = c.ip;
    device.logger_host = c.host;
    EXPECT_EQ(haldora::device::network_address(device), c.expected);
  }
}

TEST(ReachHint, ModelNames) {
  // Matching ignores case, and Zoz wins when both names occur: "zod and ZOZ" gives "over Wi-Fi". A
  // name with neither, the empty one included, gets the hint that names both ways.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"KOLVEN Zoz", "over Wi-Fi"},
      {"KOLVEN ZOD", "over USB"},
      {"KOLVEN 2 / IMU", "over USB or Wi-Fi"},
      {"zod and ZOZ", "over Wi-Fi"},
      {"kolven zOd", "over USB"},
      {"", "over USB or Wi-Fi"},
  };
  for (const auto& [model, hint] : cases) EXPECT_EQ(haldora::device::reach_hint(model), hint) << model;
}

// ---- the storage view forgets the previous logger -----------------------------

TEST(ResetView, ForgetsTheCardAndKeepsDownloadsRestoresAndARunningFormat) {
  namespace hf = haldora::format;
  // The steps differ in what a reset does to them: Running and Done survive, the other four fall
  // back to Closed.
  const std::vector<hf::FormatStep> steps = {hf::Closed{}, hf::Warning{}, hf::Partitions{0, {"50", "50"}, 2},
                                             hf::Confirm{std::nullopt}, hf::Running{}, hf::Done{haldora::i18n::Text::tr("Format Complete!"), true}};
  for (const hf::FormatStep& step : steps) {
    SCOPED_TRACE(step.index());
    haldora::sd::SdView view;
    view.generation = 41;
    view.format.step = step;
    view.format.error_box.emplace();
    // These five senders live until the end of the loop body, so a slot found empty below was
    // emptied by the reset and not by its job ending.
    auto shared = occupy(view.shared_job);
    auto download = occupy(view.download_job);
    auto read = occupy(view.read_job);
    auto follow = occupy(view.follow.follow_job);
    auto restore = occupy(view.restore_job);
    view.listing.emplace();
    view.card_capacity = 4096;
    view.relist_by_follow = true;
    view.selected_rows = {1, 2};
    view.anchor_row = view.cursor_row = 1;
    view.notice = "\"x\" not found";
    view.parked_download.emplace();
    view.overwrite_prompt.emplace();
    view.show_download_options = true;
    view.restore_confirm.emplace();
    view.restore_request.emplace();
    view.deferred_action = haldora::sd::SdAction{haldora::sd::SdAction::Download, 3};
    view.follow.growth[{0, 4}] = {};
    view.fast_download = true;
    view.find.text = "abc";
    view.partition = 1;
    view.status = haldora::i18n::Text::verbatim("3 log(s) on the SD card");

    haldora::sd::reset_view(view);

    // The reset moves the generation on by exactly one, here from 41 to 42.
    EXPECT_EQ(view.generation, 42u);
    // Downloads, restores and the shared slot outlive the change of logger, while the card read
    // and the follow job are dropped.
    EXPECT_FALSE(view.shared_job.empty());
    EXPECT_FALSE(view.download_job.empty());
    EXPECT_FALSE(view.restore_job.empty());
    EXPECT_TRUE(view.read_job.empty());
    EXPECT_TRUE(view.follow.follow_job.empty());
    EXPECT_FALSE(view.listing);
    EXPECT_FALSE(view.card_capacity);
    EXPECT_FALSE(view.relist_by_follow);
    EXPECT_TRUE(view.selected_rows.empty());
    // The row fields are tested for presence, not value, so a row 0 left behind would fail too.
    // The joined condition does not tell which field failed.
    EXPECT_FALSE(view.anchor_row || view.cursor_row || view.notice || view.parked_download ||
                 view.overwrite_prompt || view.restore_confirm || view.restore_request || view.deferred_action);
    EXPECT_FALSE(view.show_download_options);
    EXPECT_TRUE(view.follow.growth.empty());
    // The error box shares the fate of the step: it stays with Running and Done and goes with the
    // others.
    const bool kept = std::holds_alternative<hf::Running>(step) || std::holds_alternative<hf::Done>(step);
    EXPECT_EQ(view.format.step.index(), kept ? step.index() : hf::FormatStep(hf::Closed{}).index());
    EXPECT_EQ(view.format.error_box.has_value(), kept);
    // What the user chose lasts for the run.
    EXPECT_TRUE(view.fast_download);
    EXPECT_EQ(view.find.text, "abc");
    EXPECT_EQ(view.partition, 1u);
    EXPECT_EQ(view.status, "3 log(s) on the SD card");
  }
}

TEST(CleanNamePart, EveryOtherCharacterBecomesOneUnderscore) {
  // Counting is by character, not by byte. In "ZOD 2/é" the space, the slash and the two-byte é
  // give one underscore each, so the result is "ZOD_2__". The third input has characters of three,
  // four and one bytes and gives three underscores.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ZOD 2/\xC3\xA9", "ZOD_2__"},
      {"abc-XYZ_09", "abc-XYZ_09"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80.", "___"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(haldora::sd::clean_name_part(in), out) << in;
}

// ---- the connected logger ------------------------------------------------------

TEST(ConnectedLogger, MadeFromTheIdentityRead) {
  testkit::emu::EmuSetup setup;
  // The first three numbers make the text "3.9.1 ", which keeps its trailing space.
  // FirmwareNumbers takes those three and the fifth, 77, and leaves out the fourth.
  setup.version = {3, 9, 1, 0, 77};
  device_test::UsbLogger usb(setup);
  auto identity = usb.link->read_identity(nullptr);
  ASSERT_TRUE(identity) << identity.error().text();
  const auto logger = haldora::device::connected_logger_from(*identity, usb.link->get_link_flags());
  EXPECT_EQ(logger.firmware, "3.9.1 ");
  EXPECT_EQ(logger.firmware_version, (haldora::device::FirmwareNumbers{3, 9, 1, 77}));
  EXPECT_EQ(logger.feature_flags[0], usb.link->get_link_flags().feature_level);
  EXPECT_EQ(logger.serial, identity->serial_text);
  EXPECT_FALSE(logger.locked);
  EXPECT_TRUE(haldora::device::same_connected_logger(haldora::device::clone_logger(logger), logger));
  // A copy that differs by one note must compare unequal, so the notes are part of the comparison.
  auto other = logger;
  other.notes.push_back("Device Unlocked");
  EXPECT_FALSE(haldora::device::same_connected_logger(other, logger));
}

TEST(DeviceView, FollowsAConnectAndADisconnect) {
  testkit::emu::EmuSetup setup;
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  auto identity = tcp.link->read_identity(nullptr);
  ASSERT_TRUE(identity) << identity.error().text();

  haldora::app::App app;
  app.device.device_state = haldora::device::new_device_state();
  // A leftover from the previous logger, which the takeover below has to clear.
  app.device.device_state->info_error = haldora::i18n::Text::verbatim("old");
  // The frame's poll would start the information read of the new logger,
  // and a running job takes the idle link away: held off here.
  app.device.quiet_hold = true;
  // A frame before connecting gives the baseline: an open information section alone does not make
  // the panes see a logger.
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_FALSE(app.parts.device.connected);
  EXPECT_FALSE(app.parts.device.link);

  haldora::device::take_over_identity(
      app.device, {haldora::device::connected_logger_from(*identity, tcp.link->get_link_flags()), tcp.link,
                   haldora::device::NetworkTarget{"logger.local", "127.0.0.1"}});
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_EQ(app.device.status_text, "Connected");
  ASSERT_TRUE(app.parts.device.connected);
  EXPECT_EQ(app.parts.device.connected->serial, identity->serial_text);
  EXPECT_EQ(app.parts.device.model_name, "KOLVEN Zoz") << "a network link is a Zoz";
  EXPECT_EQ(app.parts.device.link, tcp.link);
  EXPECT_EQ(app.idle_link, tcp.link);
  EXPECT_FALSE(app.device.device_state->info_error) << "a new logger gets a new information section";
  // The target holds both a host name and an IP, and the IP is the one given.
  EXPECT_EQ(haldora::device::network_address(app.device), "127.0.0.1");

  // While a device job runs, panes get no idle link.
  auto clock_job = occupy(app.device.set_time_job);
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(app.parts.device.busy);
  EXPECT_FALSE(app.idle_link);

  // The clock job is still held at this point, so disconnecting has to work while a job occupies
  // the device part.
  haldora::device::disconnect(app.device);
  haldora::app::frame_logic(app, std::nullopt);
  EXPECT_EQ(app.device.status_text, "Not connected");
  EXPECT_FALSE(app.parts.device.connected);
  EXPECT_FALSE(app.parts.device.link);
  EXPECT_FALSE(app.device.logger_ip);
  EXPECT_TRUE(app.device.device_state) << "an open information section stays open, empty";
}

TEST(TakeOverIdentity, StatusLineOfTheNewConnection) {
  struct Case {
    bool locked;
    std::vector<std::string> notes;
    std::optional<std::string> key;
    const char* status;
  };
  // Locked comes first. The key is named only when the notes also say "Device Unlocked": with that
  // note and no key the note itself is shown, and with a key but no such note the line is plain
  // "Connected".
  const std::vector<Case> cases = {
      {true, {}, std::nullopt, "Logger is locked!"},
      {false, {"Device is locked! Attempting to unlock device.", "Device Unlocked"}, "fleet", "Device unlocked using key fleet"},
      {false, {"Device Unlocked"}, std::nullopt, "Device Unlocked"},
      {false, {}, "fleet", "Connected"},
  };
  for (const auto& c : cases) {
    DeviceFields device;
    // Values of the previous logger; the takeover must drop them whatever the status line says.
    device.config_name = haldora::i18n::Text::verbatim("old");
    device.logger_time = 5;
    haldora::device::ConnectedLogger logger;
    logger.locked = c.locked;
    logger.notes = c.notes;
    // No link and no network target are passed, since the status line is worked out from the
    // logger record and the key name.
    haldora::device::take_over_identity(device, {logger, nullptr, std::nullopt}, c.key);
    EXPECT_EQ(device.status_text, c.status);
    EXPECT_FALSE(device.config_name);
    EXPECT_FALSE(device.logger_time);
  }
}

}  // namespace device_state_test

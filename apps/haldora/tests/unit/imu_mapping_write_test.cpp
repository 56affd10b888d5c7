// Writing the mounting to the logger: the whole road against the logger
// emulator over localhost TCP (fresh read, patch with a new version 4
// identifier, ConfigVault before and after, write, read-back), and the
// event handling against a worker whose channels the test holds: the
// refusals, poses under another configuration, the fast-download
// configuration, a cut-off write, the event cap per frame and a stale ticket.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "imu_fixture.hpp"
#include "imu_pane_harness.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/pane.hpp"
#include "sd/vault.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_write_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
using haldora::gui::DrawArea;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;
using testkit::gui::FormHarness;
namespace zvc = haldora_services::imu::zvc;
namespace pane = haldora::imu_mapping::view::pane;
namespace fs = std::filesystem;

// Lives as long as the test program, because the tests below compare status and log texts with
// their English wording.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);

const std::string kSerial = "ZOV02_000123";

// The two faces are at right angles, so start_write accepts them. Both -2.5 and 0.25 are exact as
// binary floats, which lets a mounting read back from the configuration be compared with ==.
ImuConfiguration other_mounting() {
  ImuConfiguration m = imu_test::mounting();
  m.forward_axis = MountingFace::Front;
  m.up_axis = MountingFace::Top;
  m.roll_manual_offset = -2.5f;
  m.gyro_z_bias = 0.25f;
  return m;
}

// A missing folder counts as empty; directory_iterator would throw on it, and tests that expect no
// vault copy ask about a ConfigVault that may never have been made.
std::size_t files_in(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// ----- The whole road against the emulator

struct Road : imu_test::PaneHarness {
  // The emulator gets its configuration at construction, so the worker's first read already finds
  // the fixture's mounting.
  device_test::TcpLogger logger{[] {
    testkit::emu::EmuSetup setup;
    setup.config = imu_test::imu_config({"Bench IMU", imu_test::mounting()});
    return setup;
  }()};
  ImuPaneContext context;

  // The context is built from logger.link, so `logger` must stay declared before `context`:
  // members are initialised in the order of their declaration.
  explicit Road(std::uint8_t model = kModelKolven2) : context(imu_test::plugged(logger.link, kSerial, model)) {}
  // Members are destroyed before the base class, so leaving the worker to PaneHarness would let it
  // run on after the emulator is gone.
  ~Road() { end_worker(); }  // before the logger goes
  bool frames_until(const std::function<bool()>& done) { return PaneHarness::frames_until(context, done, 10s); }
  std::string log() const { return log_text(); }
};

// The identifier as Python's uuid module sees it: version and variant.
std::string python_uuid(const std::string& hex) {
  const std::string command = "/usr/bin/python3 -c \"import uuid; u = uuid.UUID('" + hex +
                              "'); print(u.version, u.variant == uuid.RFC_4122)\"";
  // Stays empty when Python can't be started, so the caller's comparison fails instead of passing
  // unnoticed.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(ImuMappingWriteRoad, WritesPatchesKeepsBothCopiesAndOffersTheProject) {
  Road r;
  Project project;
  ProjectInterface channels;
  channels.kind = InterfaceKind::Channels;
  channels.settings = InputSettings{};
  project.interfaces.push_back(channels);
  r.context.project = &project;

  // The first read supplies the old identifier. The new mounting is set only after it, so that it
  // is the user's change to a configuration already known.
  ASSERT_TRUE(r.frames_until([&] { return r.session.configuration.has_value(); }));
  const zvc::ConfigIdentifier old_id = r.session.configuration->identifier;
  r.session.mounting = other_mounting();
  ASSERT_TRUE(r.session.hooks.write_action);
  // Calling the hook only starts the write: `writing` is set at once, while the fresh read, the
  // write and the read-back finish over the following frames.
  r.session.hooks.write_action(r.session);
  EXPECT_TRUE(r.session.writing);
  ASSERT_TRUE(r.frames_until([&] { return r.session.status.text == "Written and read back."; }))
      << r.session.status.text.value_or("") << "\n" << r.log();

  EXPECT_EQ(r.session.status.colour, kSuccess);
  EXPECT_FALSE(r.session.writing);
  EXPECT_EQ(r.session.step_marker, kMarkerWritten);
  // The logger holds the new mounting under a new version 4 identifier.
  const auto stored = r.logger.emulator->state().config;
  const auto imu = zvc::read_imu_block(stored);
  // Two layers are checked: the outer one tells whether the configuration could be read, the inner
  // one whether it has an IMU block at all.
  ASSERT_TRUE(imu && *imu);
  EXPECT_EQ(**imu, other_mounting());
  const auto id = zvc::config_identifier(stored);
  ASSERT_TRUE(id);
  EXPECT_NE(*id, old_id);
  // The script prints the version number and whether the variant is the RFC 4122 one, hence "4
  // True".
  EXPECT_EQ(python_uuid(hex_identifier(*id)), "4 True\n");
  ASSERT_TRUE(r.session.written_configuration);
  EXPECT_EQ(*r.session.written_configuration, stored);
  EXPECT_EQ(r.session.logger_mounting, other_mounting());
  ASSERT_TRUE(r.session.offer_state);
  EXPECT_EQ(*r.session.offer_state, other_mounting());
  // The old configuration before the write, the new one after.
  EXPECT_EQ(files_in(r.dir.path() / "ConfigVault"), 2u);
  const std::string log = r.log();
  EXPECT_NE(log.find("Old configuration kept in " + (r.dir.path() / "ConfigVault").string()), std::string::npos);
  EXPECT_NE(log.find("Writing mapping ImuConfiguration { physical_number: 1, forward_axis: Front, up_axis: Top"),
            std::string::npos);
  EXPECT_NE(log.find("Write verified by reading it back."), std::string::npos);
  EXPECT_NE(log.find("Configuration " + hex_identifier(old_id) + " — IMU Right, Top"), std::string::npos);
}

TEST(ImuMappingWriteRoad, AFailedWriteReadsTheLoggerAgainAndClearsTheCloudOverwrite) {
  Road r;
  ASSERT_TRUE(r.frames_until([&] { return r.session.configuration.has_value(); }));
  // The emulator takes the upload but goes on holding the old configuration, so the failure shows
  // up only when the read-back is compared.
  r.logger.emulator->store_uploads(testkit::emu::StoredUpload::KeepOld);
  r.session.mounting = other_mounting();
  r.session.overwrite_cloud = true;
  start_write(r.session);
  ASSERT_TRUE(r.frames_until([&] { return !r.session.writing && r.session.status.colour == kError; }))
      << r.log();
  // The wish to overwrite the cloud copy belongs to this one write; left set, it would carry over
  // to a later one.
  EXPECT_FALSE(r.session.overwrite_cloud);
  EXPECT_NE(r.log().find("Write failed: "), std::string::npos);
  EXPECT_FALSE(r.session.written_configuration);
}

// ----- Event handling against a worker the test drives

struct Driven {
  testkit::TempDir dir;
  device_test::TcpLogger link;
  ImuMappingSession session;
  // The test plays the worker: it sends events through `events` and takes the session's commands
  // from `commands`. Both are optional because the channels are only made in the constructor's
  // body.
  std::optional<session::EventSender> events;
  std::optional<session::CommandReceiver> commands;
  std::vector<ProjectInterface> buses;
  std::optional<fenwyr_core::channel::Sender<std::string>> held;  // a running file dialog

  Driven() {
    auto [command_tx, command_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
    auto [event_tx, event_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
    events.emplace(std::move(event_tx));
    commands.emplace(std::move(command_rx));
    // The thread is default-made and runs nothing, so commands wait in the channel until the test
    // takes them, and the session changes only when the test calls into it.
    session.worker.emplace(std::move(command_tx), std::move(event_rx), std::thread(),
                           std::make_shared<std::atomic<bool>>(false));
    session.data_folder = dir.path();
    session.serial = kSerial;
    // This model keeps no cloud copy, so a write goes from the fresh read to the Write command
    // without a cloud check in between.
    session.connected_model = kModelKolven2;
    // Plugged in as the pane sees it, with the program's write job.
    session.connected_logger = imu_test::logger_record(kSerial);
    session.connected_link = link.link;
    install_write_step(session.hooks);
  }
  // Passing nullopt for `imu` gives a configuration without an IMU block. A fixture that can't be
  // read throws, so it isn't mistaken for a failure of the code under test.
  static ImuConfigSnapshot snapshot(const std::optional<ImuConfiguration>& imu, std::uint8_t seed = 1) {
    auto made = active_config_name(imu_test::imu_config({"Bench IMU", imu, seed}));
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }
  // Delivers a finished configuration read and handles it in the same call, so its effects on the
  // session can be checked right after.
  void read(const ImuConfigSnapshot& snap) {
    events->send({session::event::ConfigRead{std::make_unique<ImuConfigSnapshot>(snap)}});
    session::poll_events(session, buses);
  }
  // Empties the channel: each command is seen once, by whichever of sent_commands() and sent()
  // comes first. Tests use this to throw away the ReadConfig of start_write before looking at what
  // the read sets off.
  std::vector<session::ImuSessionCommand> sent_commands() {
    std::vector<session::ImuSessionCommand> out;
    while (auto c = commands->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  std::vector<session::ImuSessionCommand::Kind> sent() {
    std::vector<session::ImuSessionCommand::Kind> out;
    while (auto c = commands->try_recv()) out.push_back(c->kind);
    return out;
  }
};

using Kind = session::ImuSessionCommand::Kind;

TEST(ImuMappingWriteEvents, WriteActionRefusals) {
  struct Case {
    const char* what;
    std::function<void(Driven&)> arrange;
    ImuStatusMessage status;
  };
  const std::vector<Case> cases = {
      {"file dialog runs",
       [](Driven& d) { d.held.emplace(device_test::occupy(d.session.file_dialog_job)); },
       {kWarning, "Wait for the file operation to finish before writing."}},
      {"invalid mounting", [](Driven& d) { d.session.mounting.up_axis = d.session.mounting.forward_axis; },
       {kError, "Pick a forward and an up face at right angles first."}},
      {"cloud overwrite runs", [](Driven& d) { d.session.cloud_job = std::make_shared<CloudJobCell>(); },
       {kWarning, "Wait for the cloud update to finish, then write again."}},
      {"outcome open", [](Driven& d) { d.session.outcome_prompt = ChoicePrompt{}; },
       {kWarning, "Wait for the cloud update to finish, then write again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh session with a valid mounting, so the arranged obstacle is
    // the only reason to refuse.
    Driven d;
    d.session.mounting = imu_test::mounting();
    c.arrange(d);
    start_write(d.session);
    EXPECT_EQ(d.session.status, c.status);
    EXPECT_FALSE(d.session.writing);
    // Not even the fresh read is asked for: a refusal comes before any command to the worker.
    EXPECT_TRUE(d.sent().empty());
  }
}

TEST(ImuMappingWriteEvents, PosesUnderAnotherConfigurationAreDiscarded) {
  // The same discarding is checked for a read that comes by itself and for one that start_write
  // asked for; only the second has a write to give up, and its message says that nothing was
  // written.
  for (const bool requested : {false, true}) {
    SCOPED_TRACE(requested);
    Driven d;
    const ImuConfigSnapshot snap = Driven::snapshot(imu_test::mounting());
    TakenPose pose;
    pose.configuration_identifier = snap.identifier;
    // Flipping all bits of one byte makes the identifiers differ whatever the fixture's first byte
    // is.
    pose.configuration_identifier[0] ^= 0xff;
    d.session.poses.push_back(pose);
    d.session.step_state = kStepMeasuring;
    d.session.mounting = other_mounting();
    const std::uint64_t generation = d.session.generation;
    if (requested) {
      start_write(d.session);
      // Pressing Write sends only a read. The mounting is patched into what that read returns, so
      // the decision to write waits for it. Taking the command here also keeps it out of the last
      // check on sent().
      ASSERT_EQ(d.sent(), std::vector<Kind>{Kind::ReadConfig});
    }
    d.read(snap);
    EXPECT_GT(d.session.generation, generation);
    EXPECT_TRUE(d.session.poses.empty());
    EXPECT_EQ(d.session.step_state, kStepIdle);
    // The mounting set by the user goes too: it is replaced by the one found on the logger.
    EXPECT_EQ(d.session.mounting, imu_test::mounting());
    EXPECT_FALSE(d.session.writing);
    EXPECT_EQ(d.session.status.colour, kWarning);
    EXPECT_EQ(d.session.status.text,
              requested ? "The logger's configuration has changed since the measurements. Nothing was written. "
                          "Measure again."
                        : "The logger's configuration has changed since the measurements. Measure again.");
    // Nothing was written; the stream was asked for.
    EXPECT_EQ(d.sent(), std::vector<Kind>{Kind::SetStreaming});
    EXPECT_EQ(files_in(d.dir.path() / "ConfigVault"), 0u);
  }
}

TEST(ImuMappingWriteEvents, FastDownloadIsRefusedBeforeTheVault) {
  Driven d;
  // With streaming already on, the read has no reason to ask for the stream, so an empty command
  // list means that nothing at all was sent.
  d.session.streaming = true;
  ImuConfigSnapshot snap = Driven::snapshot(imu_test::mounting());
  // Only the identifier changes, while the bytes remain those of an ordinary configuration; the
  // identifier alone must be enough for the refusal.
  snap.identifier = haldora::sd::vault::kFastDownloadId;
  d.session.mounting = other_mounting();
  start_write(d.session);
  (void)d.sent();
  d.read(snap);
  EXPECT_FALSE(d.session.writing);
  EXPECT_EQ(d.session.status.colour, kWarning);
  EXPECT_EQ(d.session.status.text, "The logger is on the fast-download configuration. Use Internal Storage → "
                                   "Restore configuration first.");
  EXPECT_TRUE(d.sent().empty());
  EXPECT_EQ(files_in(d.dir.path() / "ConfigVault"), 0u);
  // This field stays unset because a later read compares the logger with it to tell whether a
  // cut-off write landed.
  EXPECT_FALSE(d.session.written_mounting);
}

TEST(ImuMappingWriteEvents, WithoutADataFolderTheWriteGoesOnWithoutAVaultCopy) {
  Driven d;
  d.session.streaming = true;
  d.session.data_folder.reset();
  d.session.mounting = other_mounting();
  start_write(d.session);
  (void)d.sent();
  d.read(Driven::snapshot(imu_test::mounting()));
  std::vector<std::uint8_t> written;
  // Other commands are passed over; `written` stays empty unless a Write was sent.
  while (auto c = d.commands->try_recv()) {
    if (c->kind == Kind::Write) written = c->bytes;
  }
  ASSERT_FALSE(written.empty());
  const auto imu = zvc::read_imu_block(written);
  ASSERT_TRUE(imu && *imu);
  EXPECT_EQ(**imu, other_mounting());
  EXPECT_TRUE(d.session.writing);
  EXPECT_EQ(d.session.written_mounting, other_mounting());
  EXPECT_FALSE(fs::exists(d.dir.path() / "ConfigVault"));
}

// The patched configuration goes to the logger only through the guarded
// start: a logger that changed or got busy since the Write was pressed is
// not written, and the user is told so.
TEST(ImuMappingWriteEvents, ThePatchedWriteStartsOnlyForTheLoggerItWasReadFrom) {
  const struct Case {
    const char* what;
    // Runs after start_write and before its read arrives, the gap in which the logger can be
    // unplugged, exchanged or taken by another job.
    std::function<void(Driven&)> change;  // between the Write and the read
    bool written;
  } cases[] = {
      {"unchanged", [](Driven&) {}, true},
      {"another job took the logger", [](Driven& d) { d.session.logger_busy = true; }, false},
      {"another logger record", [](Driven& d) { d.session.connected_logger = imu_test::logger_record("S9"); }, false},
      {"the link went away", [](Driven& d) { d.session.connected_link.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driven d;
    d.session.streaming = true;
    d.session.mounting = other_mounting();
    start_write(d.session);
    (void)d.sent();
    c.change(d);
    d.read(Driven::snapshot(imu_test::mounting()));
    std::vector<std::uint8_t> written;
    for (const auto& command : d.sent_commands())
      if (command.kind == Kind::Write) written = command.bytes;
    EXPECT_EQ(!written.empty(), c.written);
    EXPECT_EQ(d.session.writing, c.written);
    // in_flight is filled only by a write that really started, so a refusal must leave it empty
    // together with `writing`.
    EXPECT_EQ(d.session.in_flight.has_value(), c.written);
    if (c.written) {
      EXPECT_FALSE(d.session.status.text);
    } else {
      // All three refusals share one message, whichever part of the connection changed.
      EXPECT_EQ(d.session.status, (ImuStatusMessage{kWarning, std::string(kSessionChanged)}));
    }
  }
}

TEST(ImuMappingWriteEvents, AReadAfterACutOffWriteTellsWhetherItLanded) {
  struct Case {
    const char* what;
    std::optional<ImuConfiguration> on_logger;
    bool landed;
  };
  // Two mountings on either side of the tolerance of 0.0005: `near` has a roll offset of about
  // -2.4996, 0.0004 away, and counts as landed; `off` has a gyro bias of 0.251, 0.001 away, and
  // does not.
  ImuConfiguration near = other_mounting();
  near.roll_manual_offset += 0.0004f;
  near.physical_number = 7;  // not compared
  ImuConfiguration off = other_mounting();
  off.gyro_z_bias += 0.001f;
  const std::vector<Case> cases = {
      {"same within 0.0005", near, true},
      {"a float off by 0.001", off, false},
      {"the old mounting", imu_test::mounting(), false},
      {"no IMU block", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driven d;
    d.session.streaming = true;
    // The state that a cut-off write leaves: the mounting it sent is remembered and `writing` is
    // still on, but no request waits for a read. The next read therefore settles the old write
    // instead of starting a new one.
    d.session.written_mounting = other_mounting();
    d.session.writing = true;
    d.session.overwrite_cloud = true;
    int overwrites = 0;
    d.session.gui_context =
        std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
    // A counter takes the hook's place, so the cases can tell one cloud overwrite from none. The
    // flag is used up either way, but the overwrite runs only when the write landed.
    d.session.hooks.overwrite_cloud_copy = [&](ImuMappingSession&) { ++overwrites; };
    const ImuConfigSnapshot snap = Driven::snapshot(c.on_logger);
    d.read(snap);
    EXPECT_FALSE(d.session.writing);
    EXPECT_FALSE(d.session.overwrite_cloud);
    if (c.landed) {
      EXPECT_EQ(d.session.status, (ImuStatusMessage{kSuccess, "Already written: the logger has the new mapping."}));
      EXPECT_EQ(overwrites, 1);
      // What is kept are the bytes just read from the logger, not a copy of what was sent.
      EXPECT_EQ(d.session.written_configuration, snap.bytes);
    } else {
      EXPECT_EQ(d.session.status, (ImuStatusMessage{kWarning, "The write did not finish; the logger still has its "
                                                              "old mapping. Write again."}));
      EXPECT_EQ(overwrites, 0);
    }
  }
}

TEST(ImuMappingWriteEvents, AtMost4001EventsAFrameInOrder) {
  Driven d;
  // Each value is its own index, so the last value handled tells how far the queue got. The first
  // call handles 0 to 4000, which is 4001 events, and the other 999 wait for the next call, which
  // ends at 4999.
  for (int i = 0; i < 5000; ++i) d.events->send({session::event::ChannelValue{7, double(i), "Ax", "g"}});
  session::poll_events(d.session, d.buses);
  EXPECT_EQ(d.session.channel_values[7].count, 4001u);
  EXPECT_EQ(d.session.channel_values[7].value, 4000.0);
  session::poll_events(d.session, d.buses);
  EXPECT_EQ(d.session.channel_values[7].count, 5000u);
  EXPECT_EQ(d.session.channel_values[7].value, 4999.0);
}

TEST(ImuMappingWriteEvents, AnErrorDropsTheRequest) {
  Driven d;
  d.session.mounting = other_mounting();
  start_write(d.session);
  d.events->send({session::event::Error{haldora::i18n::Text::verbatim("link lost")}});
  session::poll_events(d.session, d.buses);
  EXPECT_FALSE(d.session.writing);
  // A request left behind would let the next configuration read start a write that the user has
  // already seen fail.
  EXPECT_FALSE(d.session.write_request);
  EXPECT_EQ(d.session.last_error, "link lost");
}

TEST(ImuMappingWriteEvents, AStaleTicketSendsNothing) {
  Driven d;
  d.session.connected_logger = haldora::device::ConnectedLogger{};
  d.session.staged = StagedWriteIdentity{};
  d.session.ticket_stale = true;
  d.session.writing = true;
  // The bytes are ready and `writing` is on, yet a stale ticket must end in a warning, with the
  // staged identity dropped and no command queued.
  send_write(d.session, {1, 2, 3});
  EXPECT_EQ(d.session.status, (ImuStatusMessage{kWarning, "The original IMU write is no longer available. Write "
                                                          "again when the logger is free."}));
  EXPECT_FALSE(d.session.staged);
  EXPECT_TRUE(d.sent().empty());
}

TEST(ImuMappingWriteEvents, WhichLoggersKeepACloudCopy) {
  struct Case {
    std::uint8_t model;
    std::optional<std::string> serial;
    bool cloud;
  };
  // A known model decides alone: kModelKolven2 has no cloud copy even with a ZOV03 serial. The
  // serial counts only for kModelUnknown or kNoModel, with blanks around it ignored, and without
  // either there is no cloud copy.
  const std::vector<Case> cases = {
      {kModelZod, std::nullopt, true},       {kModelKolven2, "ZOV03_1", false}, {kModelZoz, "ZOV03_1", false},
      {kModelUnknown, "  ZOV03_42 \t", true}, {kNoModel, "ZOV03_42", true},      {kModelUnknown, "ZOV02_42", false},
      {kNoModel, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_cloud_copy(c.model, c.serial), c.cloud) << int(c.model) << " " << c.serial.value_or("-");
  }
}

TEST(ImuMappingWriteEvents, NewIdentifiersAreVersion4) {
  const ConfigIdentifier a = new_configuration_identifier();
  const ConfigIdentifier b = new_configuration_identifier();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    // The upper half of byte 6 holds the version and the top two bits of byte 8 the variant. For
    // example, 0x4a masked with 0xf0 gives 0x40, and 0xb7 masked with 0xc0 gives 0x80; the
    // remaining bits are free to vary.
    EXPECT_EQ(id[6] & 0xf0, 0x40);
    EXPECT_EQ(id[8] & 0xc0, 0x80);
  }
}

TEST(ImuMappingCloudCheck, EachFindingsLogLineAndWhetherItAsks) {
  struct Case {
    CloudCheckResult found;
    std::string line;
    std::vector<std::uint8_t> buttons;  // none: the write goes at once
  };
  // A finding that leaves nothing to decide has no buttons. Code 0, the cloud overwrite, is
  // offered only where a different configuration was actually found; code 3 appears only when the
  // credential key is what's lacking. The modification time is left out of the line when it isn't
  // known.
  const std::vector<Case> cases = {
      {cloud_found::NotUsed{}, "not used", {}},
      {cloud_found::NoConfiguration{"b", "ZOV03_1", "Fleet"}, "no config.zvc at b/ZOV03_1/config.zvc (via Fleet)", {}},
      {cloud_found::Same{"b", "f", "Fleet"}, "b/f/config.zvc is this configuration already (via Fleet)", {}},
      {cloud_found::Different{"b", "f", "Fleet", {1}, "Road", "2026-12-01 10:00", {}},
       "b/f/config.zvc holds \"Road\", modified 2026-12-01 10:00 (via Fleet)", {0, 1, 6}},
      {cloud_found::Different{"b", "f", "Fleet", {1}, "Road", std::nullopt, {}}, "b/f/config.zvc holds \"Road\" (via Fleet)",
       {0, 1, 6}},
      {cloud_found::CannotLook{"b/f", "access denied", true}, "can't look at b/f: access denied (needs the credential key)",
       {3, 2, 1, 6}},
      {cloud_found::CannotLook{"b/f", "timeout", false}, "can't look at b/f: timeout", {2, 1, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cloud_check_description(c.found), c.line);
    Driven d;
    d.session.pending_write = ImuWriteRequest{kSerial, {9, 9}, {}, 0};
    d.session.writing = true;
    // The cell is shared between the check and the session. An empty result means that the check
    // is still running, so the first poll must leave everything as it is.
    auto cell = std::make_shared<CloudCheckCell>();
    d.session.cloud_check = cell;
    poll_cloud_check(d.session);  // not finished: nothing happens
    EXPECT_TRUE(d.session.cloud_check);
    cell->result = c.found;
    poll_cloud_check(d.session);
    EXPECT_FALSE(d.session.cloud_check);
    EXPECT_TRUE(d.session.cloud_state);
    const auto sent = d.sent();
    if (c.buttons.empty()) {
      EXPECT_FALSE(d.session.choice_prompt);
      EXPECT_EQ(sent, std::vector<Kind>{Kind::Write});
    } else {
      ASSERT_TRUE(d.session.choice_prompt);
      std::vector<std::uint8_t> codes;
      for (const auto& b : d.session.choice_prompt->buttons) codes.push_back(b.code);
      EXPECT_EQ(codes, c.buttons);
      EXPECT_TRUE(sent.empty());
      // While the question is open the request stays in place, because the answer needs it to send
      // the write.
      EXPECT_TRUE(d.session.pending_write);
    }
  }
}

TEST(ImuMappingCloudCheck, AnswersSendTheWaitingWrite) {
  // Code 0 writes and marks the cloud copy for overwriting, 1 writes and leaves that copy alone,
  // and 6 cancels without sending anything. Each answer closes the prompt.
  for (const std::uint8_t answer : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{6}}) {
    SCOPED_TRACE(int(answer));
    Driven d;
    d.session.pending_write = ImuWriteRequest{kSerial, {9, 9}, {}, 0};
    d.session.writing = true;
    d.session.choice_prompt = cloud_conflict_prompt(cloud_found::Different{"b", "f", "a", {}, "Road", {}, {}}, "Bench");
    answer_write_choice(d.session, answer);
    EXPECT_FALSE(d.session.choice_prompt);
    EXPECT_EQ(d.session.overwrite_cloud, answer == 0);
    EXPECT_EQ(d.sent(), answer == 6 ? std::vector<Kind>{} : std::vector<Kind>{Kind::Write});
    if (answer == 6) {
      EXPECT_EQ(d.session.status.text, "Write cancelled; nothing was changed.");
    }
  }
}

}  // namespace imu_mapping_write_test

// Sending a configuration as a user does: a project opened and sent with
// Run; the logger's cloud copy checked and replaced on the way.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/config_codec.hpp"
#include "cloud_account_steps.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_services/s3.hpp"
#include "journey.hpp"
#include "s3_storage.hpp"
#include "testkit/config_build.hpp"
#include "testkit/emu/usb_bus.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;
namespace hp = haldora_model::project;

std::shared_ptr<const haldora_config::ConfigService> service_of(Journey& j) {
  const auto codec = std::dynamic_pointer_cast<haldora::app::ProgramCodec>(j.app().project_window.codec);
  return codec ? codec->service() : nullptr;
}

// The bit rate CAN 0 runs at in a configuration as the logger holds it.
std::optional<std::uint32_t> can0_bit_rate(const haldora_config::ConfigService& service,
                                           std::span<const std::uint8_t> zvc) {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  if (zvc.empty() || !service.load_into(p, zvc, true)) return std::nullopt;
  for (const auto& interface : p.interfaces) {
    const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    if (bus && interface.kind == haldora_model::buses::InterfaceKind::Can && interface.index == 0) return bus->bit_rate;
  }
  return std::nullopt;
}

// A configuration file with CAN 0 at `bit_rate` (and the cloud settings
// `cloud`), as the program saves one.
std::filesystem::path write_project(Journey& j, const haldora_config::ConfigService& service, std::uint32_t bit_rate,
                                    std::optional<haldora_model::accounts::CloudAccount> cloud = std::nullopt) {
  hp::Project project = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).build();
  if (cloud) project.general.cloud = *cloud;
  for (auto& interface : project.interfaces)
    if (auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings)) {
      bus->bit_rate = bit_rate;
      // A bus with nothing on it is left out of the configuration.
      bus->hardware_filters.push_back({std::string("All"), 0, 0, 0x7FF, 1, 0, 1, 0});
    }
  auto xml = service.build_xml(project);
  EXPECT_TRUE(xml);
  const std::filesystem::path path = j.home() / "home" / "Bench.xml";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << (xml ? *xml : std::string());
  return path;
}

// File > Open Project, the file chosen in the dialog.
void open_project(Journey& j, const std::filesystem::path& path) {
  j.command(MenuActionKind::OpenProject);
  // A project changed before (its S3 settings opened) is let go unsaved.
  if (j.until_shown("Save changes?", {}, 10)) {
    ASSERT_TRUE(j.click("Don't Save", "Save changes?"));
  }
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  EXPECT_EQ(dialog->title(), "Open Project");
  j.answer(*dialog, path);
  ASSERT_TRUE(j.frames_until([&] { return j.app().project_window.current_file.has_value(); }, "the project opened"));
}

// Run, as a user presses it: while the logger is still busy with what the
// connection started (its information and configuration reads), the
// program says so and the user presses Run again a moment later.
::testing::AssertionResult run_until(Journey& j, const std::function<bool()>& started, std::string_view what) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    j.command(MenuActionKind::Run);
    if (j.frames_until(started, what, 150)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << what << " never followed Run\n" << j.shown();
}

// Another configuration ("Cloud copy") in the logger's cloud folder, as an
// earlier send left it; its bytes, or nothing when it could not be built.
std::string store_other_configuration(haldora_services::testing::S3Storage& storage,
                                      const haldora_config::ConfigService& service, const std::string& key,
                                      const std::optional<haldora_model::accounts::CloudAccount>& account) {
  hp::Project other = testkit::config_build::ProjectBuilder().name("Cloud copy").build();
  other.uuid[0] ^= 0xFF;
  if (account) other.general.cloud = *account;
  const auto copy = service.build_zvc(other);
  if (!copy) return {};
  const std::string text(copy->begin(), copy->end());
  std::filesystem::create_directories(storage.object_file("logs", key).parent_path());
  std::ofstream(storage.object_file("logs", key), std::ios::binary) << text;
  return text;
}

// A Zod with this serial plugged in on USB.
std::shared_ptr<testkit::emu::LoggerEmulator> plug_zod(testkit::emu::EmulatedUsbBus& bus, std::uint32_t number,
                                                       const std::string& serial) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(number);
  testkit::emu::EmuSerialRecord record;
  record.model = 3;
  record.serial = number;
  record.serial_text = serial;
  testkit::emu::set_serial_record(setup, record);
  testkit::emu::PluggedDevice device;
  device.ports = {2};
  device.product_id = 0x07c2;
  device.options.serial = serial;
  auto logger = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  device.logger = logger;
  bus.plug(std::move(device));
  return logger;
}

// A Zod on USB whose cloud folder on the local S3 server holds another
// configuration: Run asks first and changes nothing before the answer;
// "Update logger and cloud" leaves the cloud holding exactly what the logger
// received, keeps the old copy beside it, and says so.
TEST(SendJourney, RunAsksTheCloudQuestionAndUpdatesLoggerAndCloud) {
  haldora_services::testing::S3Storage storage;
  ASSERT_TRUE(storage.running());
  auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  journeys::JourneyOptions options;
  options.usb_bus = bus;
  Journey j(options);
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";

  haldora_model::accounts::CloudAccount account = storage.account(haldora_services::s3::kTypeCompatible);
  account.connection_type = 0;
  account.port = storage.port();
  account.enabled = 1;
  const std::filesystem::path file = write_project(j, *service, 500000, account);
  const std::string serial = "ZOV03_A1_B005_SN3333333";
  const std::string key = serial + "/config.zvc";
  const std::string old_text = store_other_configuration(storage, *service, key, account);
  ASSERT_FALSE(old_text.empty());
  const auto logger = plug_zod(*bus, 3333333, serial);
  ASSERT_TRUE(j.until_shown("SN: " + serial, "haldora_frame"));
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;

  ASSERT_TRUE(run_until(j, [&] { return j.shows("Update logger and cloud"); }, "the cloud question"));
  EXPECT_TRUE(j.shows("(\"Cloud copy\")", "Cloud configuration")) << j.shown();
  EXPECT_EQ(storage.stored("logs", key), old_text) << "nothing changes before the answer";
  ASSERT_TRUE(j.click("Update logger and cloud"));
  ASSERT_TRUE(j.until_shown("Logger and cloud updated.")) << j.shown();
  EXPECT_TRUE(j.shows("The old cloud configuration is kept as a backup.")) << j.shown();

  const std::vector<std::uint8_t> received = logger->state().config;
  EXPECT_EQ(can0_bit_rate(*service, received), 500000u);
  const std::optional<std::string> cloud = storage.stored("logs", key);
  ASSERT_TRUE(cloud);
  EXPECT_EQ(*cloud, std::string(received.begin(), received.end())) << "the cloud holds what the logger received";
  std::size_t backups = 0;
  for (const auto& entry : std::filesystem::directory_iterator(storage.object_file("logs", key).parent_path()))
    if (entry.path() != storage.object_file("logs", key))
      backups += testkit::TempDir::read(entry.path()) == old_text ? 1 : 0;
  EXPECT_EQ(backups, 1u) << "the old copy is kept as a backup";
}

// The same question when the configuration names the bucket but carries
// no keys of its own: the program looks with the account saved in Cloud
// Settings in this run, and the cloud ends up holding what the logger
// received.
TEST(SendJourney, TheCloudQuestionLooksWithTheAccountSavedInThisRun) {
  haldora_services::testing::S3Storage storage;
  ASSERT_TRUE(storage.running());
  auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  journeys::JourneyOptions options;
  options.usb_bus = bus;
  Journey j(options);
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";
  ASSERT_TRUE(cloud_steps::open_cloud_settings(j));
  cloud_steps::add_account(j, storage);
  if (::testing::Test::HasFatalFailure()) return;
  cloud_steps::close_and_answer(j);
  if (::testing::Test::HasFatalFailure()) return;
  cloud_steps::close_window(j, "S3 account:", cloud_steps::kEditorWindow);

  haldora_model::accounts::CloudAccount bucket_only = storage.account(haldora_services::s3::kTypeCompatible);
  bucket_only.access_key.clear();
  bucket_only.secret_key.clear();
  bucket_only.connection_type = 0;
  bucket_only.port = storage.port();
  bucket_only.enabled = 1;
  const std::filesystem::path file = write_project(j, *service, 500000, bucket_only);
  const std::string serial = "ZOV03_A1_B005_SN3333334";
  const std::string key = serial + "/config.zvc";
  ASSERT_FALSE(store_other_configuration(storage, *service, key, std::nullopt).empty());
  const auto logger = plug_zod(*bus, 3333334, serial);
  ASSERT_TRUE(j.until_shown("SN: " + serial, "haldora_frame"));
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;

  ASSERT_TRUE(run_until(j, [&] { return j.shows("Update logger and cloud"); }, "the cloud question"));
  EXPECT_TRUE(j.shows("(\"Cloud copy\")", "Cloud configuration")) << j.shown();
  ASSERT_TRUE(j.click("Update logger and cloud"));
  ASSERT_TRUE(j.until_shown("Logger and cloud updated.")) << j.shown();
  const std::vector<std::uint8_t> received = logger->state().config;
  EXPECT_EQ(can0_bit_rate(*service, received), 500000u);
  const std::optional<std::string> cloud = storage.stored("logs", key);
  ASSERT_TRUE(cloud);
  EXPECT_EQ(*cloud, std::string(received.begin(), received.end())) << "the cloud holds what the logger received";
}

// Over the network the question before the send names the cloud Secret
// Key when the configuration carries it readable.
TEST(SendJourney, ANetworkSendNamesTheReadableSecretKey) {
  journeys::NetworkLogger logger(journeys::zoz_logger(4444445));
  Journey j;
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";
  haldora_model::accounts::CloudAccount cloud;
  cloud.enabled = 1;
  cloud.s3_type = haldora_services::s3::kTypeCompatible;
  cloud.endpoint = "http://127.0.0.1:9";
  cloud.bucket = "logs";
  cloud.port = 80;
  cloud.access_key = "AKIDPLAIN";
  cloud.secret_key = "plain-secret";
  const std::filesystem::path file = write_project(j, *service, 500000, cloud);
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<std::uint8_t> before = logger.emulator().state().config;
  ASSERT_TRUE(run_until(j, [&] { return j.shows("Send the configuration now?"); }, "the network question"));
  EXPECT_TRUE(j.shows("Secret Key", "Send the configuration now?")) << j.shown();
  ASSERT_TRUE(j.click("No", "Send the configuration now?"));
  ASSERT_TRUE(j.until_gone("Send the configuration now?"));
  EXPECT_EQ(logger.emulator().state().config, before) << "No sends nothing";
}

// The topmost drawn run that is exactly `text`: the CAN group's "Log All"
// tool lies above the LIN group's.
std::optional<ImVec2> topmost(const Journey& j, std::string_view text) {
  std::optional<ImVec2> found;
  for (const auto& run : j.drawn()) {
    if (run.text != text) continue;
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (!found || middle.y < found->y) found = middle;
  }
  return found;
}

// The bus's settings as a user reaches them: a tool dragged from the Tools
// pane onto the bus's box gives the box its Bus chip, and a click on the
// chip opens the bus editor on the bus's form.
::testing::AssertionResult open_can0_settings(Journey& j) {
  if (auto shown = j.until_shown("CAN0", "Configuration"); !shown) return shown;
  if (!j.shows("Bus")) {
    const auto tool = topmost(j, "Log All");
    const auto box = j.find("CAN0");
    if (!tool || !box) return ::testing::AssertionFailure() << "no Log All tool or CAN0 box\n" << j.shown();
    // Into the box, right of and under its title.
    j.drag_at(*tool, {box->x + 60.0f, box->y + 30.0f});
    if (auto shown = j.until_shown("Bus", {}, 30); !shown) return shown;
  }
  if (auto clicked = j.click("Bus"); !clicked) return clicked;
  return j.until_shown("CAN speed", {}, 60);
}

// A bit rate chosen in the bus editor is what Run sends: the logger
// receives a configuration with CAN 0 at the new rate, and the success
// message comes only once it has.
TEST(SendJourney, BitRateChangedInTheBusEditorIsWhatRunSends) {
  journeys::NetworkLogger logger(journeys::zoz_logger(4444444));
  Journey j;
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";
  const std::filesystem::path file = write_project(j, *service, 500000);
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;

  ASSERT_TRUE(open_can0_settings(j));
  ASSERT_TRUE(j.click("500 Kbit"));
  ASSERT_TRUE(j.until_shown("250 Kbit", {}, 30));
  ASSERT_TRUE(j.click("250 Kbit"));
  ASSERT_TRUE(j.until_gone("125 Kbit", {}, 30)) << "the list stays open";
  ASSERT_TRUE(j.shows("250 Kbit")) << j.shown();
  ASSERT_TRUE(j.click("OK", "Settings"));
  ASSERT_TRUE(j.until_gone("CAN speed"));

  const auto received_rate = [&] { return can0_bit_rate(*service, logger.emulator().state().config); };
  ASSERT_NE(received_rate(), 250000u) << "the logger had the new rate before Run";
  // Every frame from Run on: the message never comes before the logger
  // holds the configuration.
  bool early = false;
  const auto said = [&] {
    const bool shown = j.shows("Configuration Uploaded Successfully");
    if (shown && received_rate() != 250000u) early = true;
    return shown;
  };
  // Over the network the program first warns that the configuration
  // travels unencrypted.
  ASSERT_TRUE(run_until(j, [&] { return said() || j.shows("Send the configuration now?"); }, "the send"));
  if (j.shows("Send the configuration now?")) {
    ASSERT_TRUE(j.click("Yes", "Send the configuration now?"));
  }
  ASSERT_TRUE(j.frames_until(said, "the upload's outcome"));
  EXPECT_FALSE(early) << "success was shown before the logger had the configuration";
  EXPECT_EQ(received_rate(), 250000u) << j.shown();
}

// After Run the logger runs the sent configuration: the device pane and the
// status strip name it, not the one it ran before.
TEST(SendJourney, AfterRunThePaneAndTheStripNameTheSentConfiguration) {
  journeys::NetworkLogger logger(journeys::zoz_logger(4545454));
  Journey j;
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";
  const std::filesystem::path file = write_project(j, *service, 500000);
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("Configuration: No Configuration", "Internal Storage")) << j.shown();
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;
  const auto said = [&] { return j.shows("Configuration Uploaded Successfully"); };
  ASSERT_TRUE(run_until(j, [&] { return said() || j.shows("Send the configuration now?"); }, "the send"));
  if (j.shows("Send the configuration now?")) {
    ASSERT_TRUE(j.click("Yes", "Send the configuration now?"));
  }
  ASSERT_TRUE(j.frames_until(said, "the upload's outcome"));
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  EXPECT_TRUE(j.until_shown("Configuration: Bench", "Internal Storage")) << j.shown();
  EXPECT_FALSE(j.shows("Configuration: No Configuration")) << j.shown();
  EXPECT_TRUE(j.shows("Configuration: Bench", "haldora_frame")) << j.shown();
}

// Sent with Run, the upload's success stays in the status row while the
// logger is connected and leaves it when the logger is disconnected; read
// back from the logger, the project is named after the logger's
// configuration, and so is the status line.
TEST(SendJourney, TheUploadSuccessGoesWithTheConnectionAndALoadNamesTheLoggersConfiguration) {
  journeys::NetworkLogger logger(journeys::zoz_logger(4747474));
  Journey j;
  const auto service = service_of(j);
  ASSERT_TRUE(service) << "the program has no configuration service";
  const std::filesystem::path file = write_project(j, *service, 500000);
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  open_project(j, file);
  if (::testing::Test::HasFatalFailure()) return;
  const auto said = [&] { return j.shows("Configuration Uploaded Successfully"); };
  ASSERT_TRUE(run_until(j, [&] { return said() || j.shows("Send the configuration now?"); }, "the send"));
  if (j.shows("Send the configuration now?")) {
    ASSERT_TRUE(j.click("Yes", "Send the configuration now?"));
  }
  ASSERT_TRUE(j.frames_until(said, "the upload's outcome"));
  ASSERT_TRUE(j.until_shown("OK", "Configuration Uploaded Successfully")) << j.shown();
  ASSERT_TRUE(j.click("OK", "Configuration Uploaded Successfully"));
  j.frames(3);
  EXPECT_TRUE(j.shows("Configuration Uploaded Successfully", "haldora_frame")) << "the status row while connected";

  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  j.frames(3);
  EXPECT_FALSE(j.shows("Configuration Uploaded Successfully")) << j.shown();

  // Connected again and read back from the logger.
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  // As Run: pressed again while the connection's own reads still hold the
  // logger.
  const auto load_began = [&] {
    return j.shows("Save changes?") || j.shows("Do you want to import Configuration from KOLVEN?") ||
           j.shows("Loaded the logger configuration");
  };
  for (int attempt = 0; attempt < 20 && !load_began(); ++attempt) {
    j.command(MenuActionKind::ReadFromLogger);
    (void)j.frames_until(load_began, "the load from the logger", 150);
  }
  if (j.until_shown("Save changes?", {}, 20)) {
    ASSERT_TRUE(j.click("Don't Save", "Save changes?"));
  }
  if (j.until_shown("Do you want to import Configuration from KOLVEN?", {}, 20)) {
    ASSERT_TRUE(j.click("Yes", "Do you want to import Configuration from KOLVEN?"));
  }
  ASSERT_TRUE(j.until_shown("Loaded the logger configuration", "haldora_frame", 600)) << j.shown();
  EXPECT_TRUE(j.shows("Loaded the logger configuration Bench", "haldora_frame")) << j.shown();
  EXPECT_EQ(j.app().project_window.project.name, "Bench");
}

// Run on a project that has no file: "Save Project" at the question saves it
// and the send goes on at once; the logger is not called busy for the
// program's own work on the way.
TEST(SendJourney, RunAfterSaveProjectSendsWithoutCallingTheLoggerBusy) {
  journeys::NetworkLogger logger(journeys::zoz_logger(4646464));
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run_until(j, [&] { return j.shows("Project is not saved. What do you want to do?"); },
                        "the unsaved-project question"));
  ASSERT_TRUE(j.click("Save Project"));
  ASSERT_TRUE(j.click("OK", "Project is not saved"));
  ASSERT_TRUE(j.until_shown("XML File", "Save As")) << j.shown();
  ASSERT_TRUE(j.click("XML File", "Save As"));
  ASSERT_TRUE(j.click("OK", "Save As"));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, j.home() / "home" / "Saved.xml");
  const auto said = [&] { return j.shows("Configuration Uploaded Successfully"); };
  bool busy = false;
  ASSERT_TRUE(j.frames_until(
      [&] {
        busy = busy || j.shows("The logger is busy");
        return said() || j.shows("Send the configuration now?");
      },
      "the send after the save"));
  EXPECT_FALSE(busy) << j.shown();
  if (j.shows("Send the configuration now?")) {
    ASSERT_TRUE(j.click("Yes", "Send the configuration now?"));
  }
  ASSERT_TRUE(j.frames_until(said, "the upload's outcome"));
  EXPECT_FALSE(logger.emulator().state().config.empty());
}

}  // namespace

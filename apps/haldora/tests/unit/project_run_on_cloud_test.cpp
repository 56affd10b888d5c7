// The Run on Cloud review: the summary rows of a project, their merge into
// the before-and-after sections, the review's texts, height and answers,
// the databases setting it remembers; and the password storage offer.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/comparison.hpp"
#include "app/settings.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"
#include "project/dialogs.hpp"
#include "project/jobs.hpp"
#include "project/password_storage.hpp"
#include "project/run_on_cloud_review.hpp"
#include "project/summary_rows.hpp"
#include "project_fixture.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace project_test {
namespace project_run_on_cloud_test {

namespace dialog = haldora::project::dialog;
namespace pm = haldora_model::project;
namespace buses = haldora_model::buses;
using haldora::app::ComparisonRow;
using haldora::gui::DrawArea;
using haldora::project::RunOnCloudPlan;
using haldora::project::SummaryRow;
using pm::Project;

// These are positions of alternatives in the project_dialog variant, compared with index() in
// pending(). They have to follow the order in which the variant lists its types: an alternative
// inserted before one of them shifts the number without any compile error here.
constexpr std::size_t kPasswords = 7, kReview = 9, kConfirm = 10;

// Takes the settings by value so that one prepared BusSettings can serve several cases; the index
// becomes the digit of the row's label, as in CAN1.
pm::ProjectInterface can(std::uint8_t index, buses::BusSettings settings) {
  pm::ProjectInterface out;
  out.kind = buses::InterfaceKind::Can;
  out.index = index;
  out.settings = std::move(settings);
  return out;
}

// Sets the bit rate and leaves every other LIN setting at its default, so the summary row of such
// an interface is the rate alone, for example "9600 bit/s".
pm::ProjectInterface lin(std::uint8_t index, std::uint16_t baud) {
  pm::ProjectInterface out;
  out.kind = buses::InterfaceKind::Lin;
  out.index = index;
  buses::LinSettings settings;
  settings.lin_bit_rate = baud;
  out.settings = settings;
  return out;
}

// The rows show a count of periodic messages and an "On" for hardware information, so
// default-constructed entries are enough: resize(2) yields "2", and a single internal parameter
// message yields "On".
pm::ProjectInterface custom(std::size_t periodic, bool hardware) {
  pm::ProjectInterface out;
  out.kind = buses::InterfaceKind::Custom;
  buses::CustomSettings settings;
  settings.messages.resize(periodic);
  if (hardware) settings.internal_parameter_messages.resize(1);
  out.settings = settings;
  return out;
}

// An absent name is different from a blank one in the model, though both end up as a numbered
// label in the summary. The enabled field is an integer flag, hence the conversion from bool.
pm::ProjectTrigger trigger(std::optional<std::string> name, std::uint32_t seconds, bool active,
                           std::optional<std::string> description = std::nullopt) {
  pm::ProjectTrigger out;
  out.name = std::move(name);
  out.post_log_time = seconds;
  out.enabled = active ? 1 : 0;
  out.description = std::move(description);
  return out;
}

// A project with nothing that yields optional rows.
Project bare() {
  // The flag is cleared explicitly because a set one adds a "Live data" row to the transmitting
  // summary, and the tests that count sections or rows start from this project.
  Project project;
  project.general.live_all_can_to_usb = 0;
  return project;
}

// ---- the builders ----------------------------------------------------------

TEST(RunOnCloudSummaryRows, EachBuilderSaysHowTheProjectSetsUpTheLogger) {
  // Each case starts from a fresh bare() project, changes it through setup and runs a single
  // builder. The whole row list is compared, so a missing, extra or reordered row fails as well as
  // a wrong text.
  struct Case {
    const char* what;
    // Several of these lambdas capture the settings below by reference, which works because the
    // settings and the case table live until the end of the test.
    std::function<void(Project&)> setup;
    haldora::project::SummaryBuilder builder;
    std::vector<SummaryRow> rows;
  };
  buses::BusSettings automatic;
  automatic.autodetect = 1;
  buses::BusSettings fd;
  fd.bit_rate = 500000;
  fd.can_fd = 1;
  // Rates are held in bit/s and shown in kbit/s: 2000000 / 1000 gives the "FD data 2000 kbit/s" of
  // the expected row.
  fd.fd_bit_rate = 2000000;
  fd.log_all = 1;
  fd.hardware_filters.resize(3);
  // Starts as a copy of the FD settings and switches their parts off again. fd_bit_rate keeps its
  // 2000000, so the expected row without an FD part shows that can_fd decides, not the presence of
  // a rate.
  buses::BusSettings everything = fd;
  everything.can_fd = 0;
  everything.log_all = 0;
  everything.hardware_filters.clear();
  // 250999 / 1000 is 250.999; the row must say 250, where rounding to the nearest would say 251.
  everything.bit_rate = 250999;
  everything.j1939_filters.resize(2);
  everything.log_can_errors = 1;
  everything.silent_mode = 1;
  const std::vector<Case> cases = {
      {"automatic bit rate alone", [&](Project& p) { p.interfaces = {can(0, automatic)}; }, haldora::project::summary_can_rows,
       {{"CAN0", "Auto speed"}}},
      {"CAN FD, log all and filters", [&](Project& p) { p.interfaces = {can(1, fd)}; },
       haldora::project::summary_can_rows, {{"CAN1", "500 kbit/s \u00B7 FD data 2000 kbit/s \u00B7 Log All \u00B7 3 filter(s)"}}},
      {"J1939, errors, silent; kbit/s rounded down", [&](Project& p) { p.interfaces = {can(2, everything)}; },
       haldora::project::summary_can_rows, {{"CAN2", "250 kbit/s \u00B7 J1939 2 \u00B7 errors \u00B7 silent"}}},
      {"no LIN interfaces, no LIN rows", [&](Project& p) { p.interfaces = {can(0, automatic)}; },
       haldora::project::summary_lin_rows, {}},
      {"LIN master with messages",
       [&](Project& p) {
         // The interface is stored first and edited in place afterwards. std::get throws if the
         // variant holds another kind of settings, so this relies on lin() having put LinSettings
         // there.
         p.interfaces = {lin(1, 19200)};
         auto& settings = std::get<buses::LinSettings>(p.interfaces[0].settings);
         settings.master_mode = 1;
         settings.log_all = 1;
         settings.frames.resize(4);
       },
       haldora::project::summary_lin_rows, {{"LIN1", "19200 bit/s \u00B7 master \u00B7 Log All \u00B7 4 message(s)"}}},
      {"channels: distinct sorted periods, sensors, GNSS",
       [&](Project& p) {
         pm::ProjectInterface channels;
         channels.kind = buses::InterfaceKind::Channels;
         buses::InputSettings inputs;
         // Three analog inputs with periods 100, 10 and 10 give "3 (10, 100 ms)": the count
         // includes the repeated period, while the list in brackets is sorted and names it once.
         for (std::uint16_t period : {100, 10, 10}) inputs.analog.push_back({.sampling_rate = period});
         inputs.digital.push_back({.sampling_rate = 50});
         inputs.accelerometer = buses::AccelerometerSettings{.sampling_rate = 20};
         inputs.orientation = buses::OrientationSettings{.sampling_rate = 40};
         // A default configuration is enough for the row "IMU: On", because the row tells whether
         // one is present and shows none of its values.
         inputs.imu_configuration = buses::ImuConfiguration{};
         inputs.gnss_items.resize(5);
         channels.settings = inputs;
         p.interfaces = {channels};
       },
       haldora::project::summary_channel_rows,
       {{"Analog", "3 (10, 100 ms)"},
        {"Digital inputs", "1 (50 ms)"},
        {"Accelerometer", "20 ms"},
        {"Orientation", "40 ms"},
        {"IMU", "On"},
        {"GNSS", "5 item(s)"}}},
      {"triggers: named, unnamed inactive, blank name, description",
       [](Project& p) {
         // A missing or blank name is replaced by the trigger's position counted from 1, so the
         // second and third become "Trigger 2" and "Trigger 3". A description takes the place of
         // the log time: Brake's 9 seconds don't appear in its row.
         p.triggers = {trigger("Start", 60, true), trigger(std::nullopt, 30, false), trigger("   ", 5, true),
                       trigger("Brake", 9, false, "Brake pressed")};
       },
       haldora::project::summary_trigger_rows,
       {{"Start", "log 60 s"},
        {"Trigger 2", "Inactive \u00B7 log 30 s"},
        {"Trigger 3", "log 5 s"},
        {"Brake", "Inactive \u00B7 Brake pressed"}}},
      {"no triggers, no rows", [](Project&) {}, haldora::project::summary_trigger_rows, {}},
      {"two custom interfaces both list their periodic messages",
       [](Project& p) {
         // The builder lists the interfaces one after another and doesn't add up equal labels, so
         // "Periodic messages" appears twice, with 2 and 7. Hardware information follows the
         // interface that has it, and the project-wide "Live data" comes last.
         p.interfaces = {custom(2, true), custom(7, false)};
         p.general.live_all_can_to_usb = 1;
       },
       haldora::project::summary_transmitting_rows,
       {{"Periodic messages", "2"}, {"Hardware information", "On"}, {"Periodic messages", "7"}, {"Live data", "On"}}},
      {"storage: whole MiB, backups, deep sleep",
       [](Project& p) {
         // 1572864 is 1.5 times 1048576, and the fraction is dropped, so the row reads "1 MB".
         p.storage.max_log_size = 1572864;
         p.storage.max_log_time = 600;
         p.storage.downsampling = 1;
         // With downsampling on, the number of partitions shown is the number of delays, here 2;
         // the delays themselves aren't shown.
         p.storage.downsampling_delays = {1000, 2000};
         p.general.sleep_mode = pm::kDeepSleep;
         p.general.can_sleep_minutes = 15;
       },
       haldora::project::summary_storage_rows,
       {{"Max log size", "1 MB"},
        {"Max logging time", "600 s"},
        {"Backup partitions", "2"},
        {"Sleep", "Deep sleep after 15 min"}}},
      {"storage: backups off, normal sleep",
       [](Project& p) {
         // A delay is present but the downsampling flag isn't set, and no "Backup partitions" row
         // may appear. The size and time rows come from the model's defaults, which this setup
         // leaves alone; changing those defaults changes the expected texts.
         p.storage.downsampling_delays = {1000};
         p.general.sleep_mode = pm::kNormalSleep;
         p.general.can_sleep_minutes = 2;
       },
       haldora::project::summary_storage_rows,
       {{"Max log size", "100 MB"}, {"Max logging time", "3600 s"}, {"Sleep", "Normal sleep after 2 min"}}},
      {"cloud on with a blank bucket: none and no checks",
       [](Project& p) {
         // The enabled flag alone isn't enough: a bucket of spaces counts as no bucket, so storage
         // reads as off and the "Checks" row is left out.
         p.general.cloud.enabled = 1;
         p.general.cloud.bucket = "  ";
       },
       haldora::project::summary_cloud_rows, {{"Cloud storage", "None (S3 off)"}, {"Connection", "None"}}},
      {"cloud on: bucket, endpoint and checks; Wi-Fi and 4G",
       [](Project& p) {
         auto& cloud = p.general.cloud;
         cloud.enabled = 1;
         // The surrounding spaces must be gone in the row, which says "fleet".
         cloud.bucket = " fleet ";
         cloud.endpoint = "minio.example.com";
         cloud.s3_type = 1;
         cloud.status_send_time = 60;
         cloud.configuration_check_time = 120;
         cloud.firmware_check_time = 3600;
         p.general.use_wifi = 1;
         p.general.use_mobile = 1;
       },
       haldora::project::summary_cloud_rows,
       {{"Cloud storage", "fleet  (S3-compatible  \u00B7  minio.example.com)"},
        {"Checks", "status 60 s \u00B7 configuration 120 s \u00B7 firmware 3600 s"},
        {"Connection", "Wi-Fi and 4G"}}},
  };
  // The project is rebuilt for each case, so nothing set by one setup can reach the next builder.
  for (const Case& c : cases) {
    Project project = bare();
    c.setup(project);
    EXPECT_EQ(c.builder(project), c.rows) << c.what;
  }
  // The table above covers both connections together; these pairs, Wi-Fi flag first and mobile
  // flag second, cover one alone and neither.
  const std::vector<std::pair<std::pair<int, int>, std::string>> connections = {
      {{1, 0}, "Wi-Fi"}, {{0, 1}, "4G"}, {{0, 0}, "None"}};
  for (const auto& [flags, text] : connections) {
    Project project = bare();
    project.general.use_wifi = static_cast<std::uint8_t>(flags.first);
    project.general.use_mobile = static_cast<std::uint8_t>(flags.second);
    // Uses back() because "Connection" closes the cloud rows. Cloud storage is off in these
    // projects, which shows that the connection row doesn't depend on it.
    EXPECT_EQ(haldora::project::summary_cloud_rows(project).back(), (SummaryRow{"Connection", text}));
  }
}

// ---- the merge -------------------------------------------------------------

Project with_triggers(std::vector<pm::ProjectTrigger> triggers) {
  // Gives the merge tests rows whose labels and values they control directly: trigger("A", 1,
  // true) becomes the row "A" with "log 1 s".
  Project project = bare();
  project.triggers = std::move(triggers);
  return project;
}

// Rows are matched by label, not by position. The order is that of the present configuration,
// followed by labels found only in the new one.
TEST(RunOnCloudMerge, LabelsOfNowComeFirstAndAMissingSideIsOff) {
  const Project now = with_triggers({trigger("A", 1, true), trigger("B", 2, true), trigger("Gone", 3, true)});
  // B and A in the other order with equal values, a new C, and a second A
  // whose value never counts.
  const Project after =
      with_triggers({trigger("B", 2, true), trigger("A", 1, true), trigger("C", 4, true), trigger("A", 99, true)});
  std::vector<ComparisonRow> rows;
  haldora::app::union_names(rows, after, &now, haldora::project::summary_trigger_rows);
  // The second "A" of the new project, with 99 s, leaves no trace: the first row of a label gives
  // the value, so A reads "log 1 s" on both sides and counts as unchanged. "Gone" has no new row
  // and "C" no present one, and each missing side becomes "Off".
  const std::vector<ComparisonRow> expected = {
      {"A", "log 1 s", "log 1 s"},
      {"B", "log 2 s", "log 2 s"},
      {"Gone", "log 3 s", "Off"},
      {"C", "Off", "log 4 s"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_FALSE(rows[0].changed());
  EXPECT_FALSE(rows[1].changed());
  EXPECT_TRUE(rows[2].changed());
  EXPECT_TRUE(rows[3].changed());

  // Clears the list before it is reused, so the size checked next belongs to this call alone.
  rows.clear();
  // A null present project means its settings couldn't be read, which is not the same as having
  // none: the present side becomes "Unknown", not "Off". With no present labels to lead, the order
  // is that of the new project, so B comes first.
  haldora::app::union_names(rows, after, nullptr, haldora::project::summary_trigger_rows);
  // Four triggers give three rows, because the duplicate "A" is dropped here too.
  ASSERT_EQ(rows.size(), 3u);
  for (const ComparisonRow& row : rows) EXPECT_EQ(row.now, "Unknown") << row.label;
  EXPECT_EQ(rows[0].label, "B");

  // In the Chinese program a missing side reads as the values beside it do.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  // The guard above stays in force to the end of the scope, so assertions on English text have to
  // stand before it.
  rows.clear();
  haldora::app::union_names(rows, after, &now, haldora::project::summary_trigger_rows);
  ASSERT_EQ(rows.size(), 4u);
  // Row 2 is "Gone", missing in the new project, and row 3 is "C", missing in the present one, so
  // both directions of the translation are covered.
  EXPECT_EQ(rows[2].after, "关");
  EXPECT_EQ(rows[3].now, "关");
  rows.clear();
  haldora::app::union_names(rows, after, nullptr, haldora::project::summary_trigger_rows);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].now, "未知");
}

// The counts 0, 1 and 3 stand for the three English forms: no changes, singular and plural.
// Chinese uses the same wording for 1 and 3.
TEST(RunOnCloudMerge, HeadersAndTooltipsInBothLanguages) {
  const ComparisonRow row{"CAN0", "Auto speed", "500 kbit/s"};
  EXPECT_EQ(haldora::app::comparison_header("CAN", 0), "CAN  \u00B7  no changes");
  EXPECT_EQ(haldora::app::comparison_header("CAN", 1), "CAN  \u00B7  1 change");
  EXPECT_EQ(haldora::app::comparison_header("CAN", 3), "CAN  \u00B7  3 changes");
  EXPECT_EQ(haldora::app::comparison_tooltip("CAN0", row), "CAN0\nNow: Auto speed\nAfter: 500 kbit/s");
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(haldora::app::comparison_header("CAN", 0), "CAN  \u00B7  无更改");
  EXPECT_EQ(haldora::app::comparison_header("CAN", 1), "CAN  \u00B7  1 项更改");
  EXPECT_EQ(haldora::app::comparison_header("CAN", 3), "CAN  \u00B7  3 项更改");
  // Only the words around the values are translated. The row's texts were fixed when it was built,
  // so "Auto speed" stays as it is.
  EXPECT_EQ(haldora::app::comparison_tooltip("CAN0", row), "CAN0\n当前：Auto speed\n更改后：500 kbit/s");
}

// A section opens by default only when it holds a change; its state is
// kept under "run-cloud-section" and its title while its header's count
// changes.
TEST(RunOnCloudMerge, SectionsOpenByDefaultOnlyWithAChange) {
  testkit::gui::FormHarness harness;
  std::vector<haldora::app::ComparisonSection> sections = {
      {"CAN", {{"CAN0", "Auto speed", "500 kbit/s"}}},
      {"Storage and sleep", {{"Sleep", "No sleep", "No sleep"}}},
  };
  std::map<std::string, int> open;
  // Reads the open state straight from ImGui's storage after drawing, by building the same ID as
  // the sections do. If the ID scope or the title scheme changes, the lookup gives -1, which
  // differs from 0 for a closed section, so the test fails instead of passing by accident.
  const auto draw = [&](DrawArea&) {
    haldora::app::draw_comparison_sections(harness.context(), sections, 600.0f);
    ImGui::PushID("run-cloud-section");
    for (const auto& section : sections) {
      // In ImGui the text from "###" on alone determines the ID, whatever label is shown before
      // it. That lets a header go from "1 change" to "no changes" and remain the same item.
      const std::string id = "###" + section.title;
      open[section.title] = ImGui::GetStateStorage()->GetInt(ImGui::GetID(id.c_str()), -1);
    }
    ImGui::PopID();
  };
  harness.frame(draw);
  EXPECT_EQ(open["CAN"], 1);
  EXPECT_EQ(open["Storage and sleep"], 0);
  // The change goes away: the header's text changes, its state stays.
  sections[0].rows[0].after = "Auto speed";
  // Without any change the default would now be closed, but the default applies only while no
  // state is stored, so the section the user is looking at doesn't fold up.
  harness.frame(draw);
  EXPECT_EQ(open["CAN"], 1);
}

// ---- the review's content --------------------------------------------------

constexpr std::array<std::uint8_t, 16> kGuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// The content bytes are arbitrary, since the tests look at names and counts of files only.
haldora::project::UploadItem upload(std::string name) { return {std::move(name), {1, 2, 3}, ""}; }

// Describes a logger running "Winter" that is about to receive "Summer" in the same storage. Tests
// take a fresh copy and change single fields, so an edit here can alter expected texts and heights
// in many of them.
RunOnCloudPlan plan_fixture() {
  RunOnCloudPlan plan;
  plan.publish.bucket = "logs";
  plan.publish.folder = "van7";
  plan.publish.files = {upload("config.zvc")};
  plan.target.logger_name = "Van 7";
  plan.target.model = "KOLVEN Zoz";
  plan.target.pick.account_name = "Fleet S3";
  // The leading space here and the capital S and trailing slash of the endpoint differ from how
  // the projects write the same storage, so a plain string comparison would take it for another
  // one.
  plan.target.pick.account.bucket = " logs";
  plan.target.pick.account.endpoint = "https://S3.example.com/";
  plan.target.pick.folder = "van7";
  plan.target.pick.config_name = "Winter";
  // The same digits as kGuid but in capitals: the comparison must ignore letter case, or the
  // settings note would claim a reconfiguration.
  plan.target.pick.config_guid = "00112233445566778899AABBCCDDEEFF";
  plan.publish.database_files = {upload("a.dbc"), upload("b.ldf")};
  plan.publish.database_notes = {"b.ldf is written for LIN 0."};
  plan.publish.notes = {"Keys are sealed."};
  plan.publish.configuration_name = "Summer";
  // The present side of the comparison. logger_configuration holds either a configuration that was
  // read, as here, or a string saying why there is none; the source text is worked into the
  // settings note.
  haldora::project::LoggerConfiguration read;
  read.project = bare();
  read.guid = kGuid;
  read.source = "the configuration it reports running (config.zvc in the bucket)";
  plan.logger_configuration = std::move(read);
  return plan;
}

// Sets the fields the storage comparison looks at and leaves the secret key alone, so a project
// made here doesn't bring up the question about a readable secret.
Project cloud_project(std::string bucket, std::string endpoint) {
  Project project = bare();
  project.general.cloud.enabled = 1;
  project.general.cloud.bucket = std::move(bucket);
  project.general.cloud.endpoint = std::move(endpoint);
  project.general.cloud.s3_type = 1;
  return project;
}

// Goes from a fully known logger to one that reports little, reusing one plan, so each step builds
// on the fields changed before it.
TEST(RunOnCloudReview, HeadingNamesAndTheSettingsNote) {
  RunOnCloudPlan plan = plan_fixture();
  auto summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  EXPECT_EQ(summary.heading, "Send \"Summer\" to Van 7 (KOLVEN Zoz) in Fleet S3?");
  EXPECT_EQ(summary.name_now, "Winter");
  EXPECT_EQ(summary.name_after, "Summer");
  EXPECT_EQ(summary.settings_note,
            "The logger's settings are read from the configuration it reports running (config.zvc in the bucket).")
      << "the same GUID in another letter case";

  // Only the last digit differs, f against 0. The configuration read is then no longer the one the
  // logger names, and the note gains its second sentence.
  plan.target.pick.config_guid = "00112233445566778899aabbccddeef0";
  summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  EXPECT_EQ(summary.settings_note,
            "The logger's settings are read from the configuration it reports running (config.zvc in the bucket). It "
            "has been reconfigured since, so they may be out of date.");

  plan.target.model.clear();
  plan.target.pick.config_name.reset();
  plan.publish.configuration_name.reset();
  // Switches the variant to its string alternative: the text becomes the settings note unchanged,
  // and there is no project left to compare with.
  plan.logger_configuration = std::string("The logger's configuration is encrypted.");
  summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  // Without a model the brackets vanish from the heading, while a missing configuration name is
  // replaced by "Not reported" inside the quotes.
  EXPECT_EQ(summary.heading, "Send \"Not reported\" to Van 7 in Fleet S3?");
  EXPECT_EQ(summary.name_now, "Not reported");
  EXPECT_EQ(summary.settings_note, "The logger's configuration is encrypted.");
  ASSERT_FALSE(summary.sections.empty()) << "the project's rows are still listed";
  for (const auto& section : summary.sections)
    for (const auto& row : section.rows) EXPECT_EQ(row.now, "Unknown") << row.label;
}

// The warning and the notice exclude each other: a project without storage takes the logger
// offline, and one with different storage moves it. Equal storage gives neither.
TEST(RunOnCloudReview, StorageComparisonGivesTheWarningOrTheNotice) {
  struct Case {
    const char* what;
    Project project;
    std::string model;
    std::optional<std::string> warning;
    std::optional<std::string> notice;
  };
  // Bucket and endpoint are compared after trimming spaces, ignoring case and dropping trailing
  // slashes. The notice names buckets only, so a change of endpoint alone reads "moves to logs and
  // stops using logs". The model decides whether the warning says Wi-Fi or USB.
  const std::vector<Case> cases = {
      {"same storage in other case, spaces and slash", cloud_project("Logs ", "https://s3.EXAMPLE.com//"), "KOLVEN Zoz",
       std::nullopt, std::nullopt},
      {"another bucket", cloud_project(" fleet-2 ", "https://s3.example.com"), "KOLVEN Zoz", std::nullopt,
       "Van 7 moves to fleet-2 and stops using logs."},
      {"another endpoint", cloud_project("logs", "https://s3.other.com"), "KOLVEN Zoz", std::nullopt,
       "Van 7 moves to logs and stops using logs."},
      {"no cloud storage: a Zoz", bare(), "KOLVEN Zoz",
       "No S3 settings: Van 7 will go offline and must then be configured directly over Wi-Fi.", std::nullopt},
      {"blank bucket: a ZOD", cloud_project(" ", "x"), "KOLVEN ZOD",
       "No S3 settings: Van 7 will go offline and must then be configured directly over USB.", std::nullopt},
  };
  for (const Case& c : cases) {
    RunOnCloudPlan plan = plan_fixture();
    plan.target.model = c.model;
    const auto summary = haldora::project::build_run_on_cloud_summary(plan, c.project);
    EXPECT_EQ(summary.go_offline_warning, c.warning) << c.what;
    EXPECT_EQ(summary.moving_notice, c.notice) << c.what;
  }
}

// One plan is carried through three states: databases left out, included, and none to include.
TEST(RunOnCloudReview, FilesAndNotesFollowTheDatabasesFlag) {
  RunOnCloudPlan plan = plan_fixture();
  auto summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  // A single file is named in the paragraph; several are only counted, so including two databases
  // gives 1 + 2 = 3 files.
  EXPECT_EQ(summary.files_paragraph,
            "Writes 1 file (config.zvc) to logs/van7/. The logger loads config.zvc at its next configuration check.");
  EXPECT_EQ(summary.notes, std::vector<std::string>{"Keys are sealed."});
  EXPECT_TRUE(summary.databases_box);
  plan.publish.include_databases = true;
  summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  EXPECT_EQ(summary.files_paragraph,
            "Writes 3 files to logs/van7/. The logger loads config.zvc at its next configuration check.");
  // The databases' notes come after the general ones, and only while the databases are included.
  EXPECT_EQ(summary.notes, (std::vector<std::string>{"Keys are sealed.", "b.ldf is written for LIN 0."}));
  // The include flag is still true at this point, so the box depends on there being database files
  // and not on the flag.
  plan.publish.database_files.clear();
  summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  EXPECT_FALSE(summary.databases_box);
}

// The first case meets every condition for the note, and each other case breaks exactly one of
// them, which must be enough to suppress it.
TEST(RunOnCloudReview, TheUnencryptedSecretNoteHasItsConditions) {
  const std::string kNote =
      "The configuration holds the cloud Secret Key unencrypted (tick \"Encrypt AWS Credentials\" in S3).";
  // 48 bytes in Base64: what a sealed secret looks like.
  const std::string sealed = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v";
  struct Case {
    const char* what;
    std::function<void(haldora_model::accounts::CloudAccount&)> change;
    bool note;
  };
  const std::vector<Case> cases = {
      {"a readable secret", [](auto&) {}, true},
      {"cloud storage off", [](auto& a) { a.enabled = 0; }, false},
      {"Google Cloud Storage", [](auto& a) { a.s3_type = 2; }, false},
      {"no secret", [](auto& a) { a.secret_key.clear(); }, false},
      {"the account encrypts its secret", [](auto& a) { a.encrypt_pass = 1; }, false},
      {"a sealed secret", [&](auto& a) { a.secret_key = sealed; }, false},
  };
  for (const Case& c : cases) {
    // Cloud storage has to be on with a bucket before the case makes its change; starting from
    // bare() the note would be missing for another reason.
    Project project = cloud_project("logs", "https://s3.example.com");
    project.general.cloud.secret_key = "plain-secret";
    c.change(project.general.cloud);
    const auto summary = haldora::project::build_run_on_cloud_summary(plan_fixture(), project);
    // Counts exact matches, so the note appearing twice fails too. secret_in_clear must agree with
    // it, because the review window asks its extra question for such a secret.
    EXPECT_EQ(std::ranges::count(summary.notes, kNote), c.note ? 1 : 0) << c.what;
    EXPECT_EQ(summary.secret_in_clear, c.note) << c.what;
  }
}

// With two bare projects only storage and cloud have rows, so the sections for CAN, LIN, channels,
// triggers and transmitting are dropped entirely.
TEST(RunOnCloudReview, SectionsAreMergedAndEmptyOnesLeftOut) {
  RunOnCloudPlan plan = plan_fixture();
  // The same settings on both sides: every section without changes.
  auto summary = haldora::project::build_run_on_cloud_summary(plan, bare());
  std::vector<std::string> titles;
  for (const auto& section : summary.sections) {
    titles.push_back(section.title);
    for (const auto& row : section.rows) EXPECT_FALSE(row.changed()) << section.title << " " << row.label;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Storage and sleep", "Cloud and connection"}));

  Project after = bare();
  after.interfaces = {lin(0, 9600)};
  summary = haldora::project::build_run_on_cloud_summary(plan, after);
  ASSERT_EQ(summary.sections.front().title, "LIN");
  // The present side is "Off" and not "Unknown", because the logger's configuration was read and
  // simply has no LIN interface.
  EXPECT_EQ(summary.sections.front().rows, (std::vector<ComparisonRow>{{"LIN0", "Off", "9600 bit/s"}}));
}

TEST(RunOnCloudReview, HeightFollowsTheEstimate) {
  // Even an empty text takes up one line, so the height never loses the row reserved for it.
  EXPECT_EQ(haldora::project::estimated_lines("", 656), 1u);
  // 120 Chinese characters are 360 bytes: the estimate counts characters.
  std::string chinese;
  for (int i = 0; i < 120; ++i) chinese += "\u4e2d";
  // Counted as 360 bytes this text would need at least three lines, since 250 single-byte
  // characters already do in the case below.
  EXPECT_EQ(haldora::project::estimated_lines(chinese, 656), 2u);

  RunOnCloudPlan plan = plan_fixture();
  // 386, files 14 + 6, box 14 + 8, one note 14 + 4, the warning 40, buttons 42.
  EXPECT_FLOAT_EQ(haldora::project::run_on_cloud_body_height(haldora::project::build_run_on_cloud_summary(plan, bare())),
                  528.0f);
  // A note of three lines, and a warning of three lines (one beyond two).
  plan.publish.notes = {std::string(250, 'x')};
  plan.target.logger_name = std::string(180, 'V');
  EXPECT_FLOAT_EQ(haldora::project::run_on_cloud_body_height(haldora::project::build_run_on_cloud_summary(plan, bare())),
                  528.0f + 28.0f + 14.0f);
}

// ---- the review window -----------------------------------------------------

struct ReviewBench : ProjectBench {
  // The remembered databases choice is held outside the app object, so it is loaded from this
  // bench's own settings first; otherwise a tick from an earlier bench would carry over.
  ReviewBench() {
    haldora::app::load_run_cloud_databases(app.settings);
    auto& seams = app.project_window.seams;
    seams.run_on_cloud_review_body = haldora::project::run_on_cloud_review_body;
    seams.password_storage_body = haldora::project::password_storage_body;
    // Takes the place of the real publication and records the object names of each request as one
    // comma-separated string. The lambdas hold this, so a bench must stay where it was
    // constructed.
    seams.start_publish = [this](App&, haldora::project::PublishRequest request) {
      std::string names;
      for (const auto& file : request.files) names += (names.empty() ? "" : ",") + file.object_name;
      // The publication writes the databases itself while they are included.
      if (request.include_databases)
        for (const auto& file : request.database_files) names += "," + file.object_name;
      // One entry per call, so comparing with a vector of one string also proves that the
      // publication started exactly once.
      published.push_back(names);
    };
  }
  // Passed to every frame and click of the harness, so the dialog is drawn, and can react, in the
  // same frame in which input arrives.
  std::function<void(DrawArea&)> draw = [this](DrawArea&) {
    haldora::project::show_project_dialog(app, harness.context());
  };
  void frame() { harness.frame(draw); }
  // Returns the index of the pending dialog's alternative, or nothing once the question has been
  // answered.
  std::optional<std::size_t> pending() const {
    const auto& d = app.project_window.project_dialog;
    return d ? std::optional(d->index()) : std::nullopt;
  }
  // Turns a point of the dialog's body into screen coordinates: the stored window position plus 1
  // for the border and 31 for the title. A dialog that isn't open fails the expectation, and the
  // click then goes to a point near the screen's origin.
  ImVec2 content(std::size_t variant, float x, float y) {
    const auto at =
        haldora::common::stored_dialog_position(harness.context(), haldora::project::project_dialog_id(variant));
    EXPECT_TRUE(at.has_value()) << "dialog " << variant << " is not open";
    return {at.value_or(ImVec2{}).x + 1.0f + x, at.value_or(ImVec2{}).y + 31.0f + y};
  }
  void click_content(std::size_t variant, float x, float y) { harness.click(content(variant, x, y), draw); }
  // Press and release fall into separate frames, so ImGui sees the key go down and come up again.
  void key(ImGuiKey k) {
    harness.headless().press_key(k);
    frame();
    harness.headless().release_key(k);
    frame();
  }
  // The dialog and the test share one plan, so a test can see what the window changes in it, such
  // as the databases flag. Drawing two frames first means that content() finds a stored position.
  std::shared_ptr<RunOnCloudPlan> raise_review(RunOnCloudPlan plan) {
    auto shared = std::make_shared<RunOnCloudPlan>(std::move(plan));
    app.project_window.project_dialog = dialog::RunOnCloudReview{shared};
    frame();
    frame();
    return shared;
  }
  // The buttons hang from the bottom of a body whose height varies with notes and warning, so the
  // height is worked out from the same plan and project as the window's.
  float review_height(const RunOnCloudPlan& plan) {
    return haldora::project::run_on_cloud_body_height(
        haldora::project::build_run_on_cloud_summary(plan, app.project_window.project));
  }
  // Aims inside the OK button, whose corner lies at x 512 and 35 above the bottom. In a body 528
  // high that gives y = 528 - 35 + 11 = 504.
  void click_ok(const RunOnCloudPlan& plan) { click_content(kReview, 512 + 30, review_height(plan) - 35 + 11); }
  std::vector<std::string> published;
};

TEST(RunOnCloudReviewWindow, OkWithTheOfflineWarningAsksFirstAndCancelDrops) {
  {
    // The bench's own project has no cloud storage, so the summary carries the offline warning and
    // OK leads to a second question instead of a publication.
    ReviewBench b;
    auto plan = b.raise_review(plan_fixture());
    b.click_ok(*plan);
    EXPECT_EQ(b.pending(), kConfirm);
    EXPECT_TRUE(b.published.empty());
  }
  {
    ReviewBench b;
    // The same storage as the plan's target and no secret set: there is nothing left to ask, and
    // OK publishes at once.
    b.app.project_window.project = cloud_project("logs", "https://s3.example.com");
    auto plan = b.raise_review(plan_fixture());
    b.click_ok(*plan);
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(b.published, std::vector<std::string>{"config.zvc"});
  }
  {
    ReviewBench b;
    auto plan = b.raise_review(plan_fixture());
    // Cancel sits in the same row as OK, 81 further right at x 593. It closes the review and
    // leaves a status behind.
    b.click_content(kReview, 593 + 30, b.review_height(*plan) - 35 + 11);
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(b.app.project_window.project_status, "Run on Cloud cancelled");
  }
}

// Runs once per answer with a fresh bench. OK in the review must raise the question about the
// secret, and only Yes may lead to a publication.
TEST(RunOnCloudReviewWindow, AReadableSecretIsConfirmedBeforeThePublication) {
  for (const bool yes : {true, false}) {
    ReviewBench b;
    b.app.project_window.project = cloud_project("logs", "https://s3.example.com");
    b.app.project_window.project.general.cloud.secret_key = "plain-secret";
    auto plan = b.raise_review(plan_fixture());
    b.click_ok(*plan);
    ASSERT_TRUE(std::holds_alternative<dialog::RunOnCloudSecretConfirm>(*b.app.project_window.project_dialog));
    b.frame();
    b.frame();
    // Yes and No stand right-aligned in the box's grey strip.
    b.frame();
    const ImDrawData& data = b.harness.frame(b.draw);
    // The message box has no stored position to ask for here, so its strip is located by fill
    // colour in the draw data. A change of that grey needs the same change here.
    const auto strip = testkit::gui::vertices_of(data, IM_COL32(0xF0, 0xF0, 0xF0, 0xFF));
    ASSERT_GT(strip.count, 0);
    // Two buttons of 88 with a gap of 10 make the 186, ending 12 before the strip's right edge. No
    // starts 88 + 10 = 98 after Yes, and adding 44 hits the middle of either.
    const float left = strip.max.x - 12.0f - 186.0f + (yes ? 0.0f : 98.0f);
    b.harness.click({left + 44.0f, strip.max.y - 37.0f + 13.0f}, b.draw);
    EXPECT_FALSE(b.pending());
    if (yes) {
      EXPECT_EQ(b.published, std::vector<std::string>{"config.zvc"});
    } else {
      EXPECT_TRUE(b.published.empty());
      EXPECT_EQ(b.app.project_window.project_status, "Run on Cloud cancelled");
    }
  }
}

// Runs once with a tick and once without. The ticked pass comes first, so the second one also
// shows that a new bench doesn't inherit the choice.
TEST(RunOnCloudReviewWindow, TheDatabasesBoxIsRememberedOnlyWhenChanged) {
  testkit::TempDir dir;
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick);
    ReviewBench b;
    // Each pass has its own file name in the shared folder, so the file written by the first can't
    // be mistaken for one from the second.
    b.app.settings_file = dir.path() / (tick ? "ticked.json" : "kept.json");
    b.app.project_window.project = cloud_project("logs", "https://s3.example.com");
    auto plan = b.raise_review(plan_fixture());
    if (tick) {
      // The box sits 6 below the one-line files paragraph at y 386.
      b.click_content(kReview, 20, 386 + 14 + 6 + 7);
      EXPECT_TRUE(plan->publish.include_databases);
    }
    b.click_ok(*plan);
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(b.published, std::vector<std::string>{tick ? "config.zvc,a.dbc,b.ldf" : "config.zvc"});
    EXPECT_EQ(haldora::app::run_cloud_databases(), tick);
    // OK changes the remembered value in memory; the file is written by the frame logic
    // afterwards, so the check for it has to follow this call.
    haldora::app::frame_logic(b.app, std::nullopt);
    EXPECT_EQ(std::filesystem::exists(*b.app.settings_file), tick) << "saved only when changed";
    if (!tick) continue;
    EXPECT_EQ(b.app.settings.document.value(std::string(haldora::app::kRunCloudDatabasesKey), false), true);
    // Removing the file makes a second save visible: if the change were still marked as pending,
    // the next frame would create the file again.
    std::filesystem::remove(*b.app.settings_file);
    haldora::app::frame_logic(b.app, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(*b.app.settings_file)) << "saved once";
  }
  // Loading empty settings must give false, and it also puts the shared value back after the
  // ticked pass for whatever test runs next in this process.
  haldora::app::AppSettings off;
  haldora::app::load_run_cloud_databases(off);
  EXPECT_FALSE(haldora::app::run_cloud_databases());
}

// ---- the password storage choice --------------------------------------------

struct PasswordBench : ReviewBench {
  // The folder is set in the constructor's body because dir, though declared further down, is
  // initialised before the body runs.
  PasswordBench() { app.project_window.account_store.folder = dir.path() / "accounts"; }
  // Saves a cloud account with a readable secret to the store's files.
  void save_account() {
    haldora_model::accounts::CloudAccount account;
    account.label = "Fleet";
    account.secret_key = "plain-secret";
    app.project_window.account_store.cloud_accounts = {account};
    // An ASSERT leaves only this method on failure, and the calling test goes on.
    ASSERT_TRUE(haldora_model::accounts::save_store(app.project_window.account_store).has_value());
  }
  // Button i of the window, found from the three buttons' fill.
  void button(std::size_t i) {
    frame();
    const ImDrawData& data = harness.frame(draw);
    const auto buttons = testkit::gui::vertices_of(data, IM_COL32(0xFD, 0xFD, 0xFD, 0xFF));
    ASSERT_GT(buttons.count, 0);
    // Three buttons of 30 with two gaps of 4 span 98. Checking the span makes sure that the colour
    // matched these three buttons and nothing else before a click is aimed by it.
    ASSERT_NEAR(buttons.max.y - buttons.min.y, 3 * 30.0f + 2 * 4.0f, 1.0f);
    // Buttons repeat every 34, so i = 2 gives 15 + 68 = 83, the middle of the third one, which
    // runs from 68 to 98.
    harness.click({(buttons.min.x + buttons.max.x) / 2.0f, buttons.min.y + 15.0f + 34.0f * static_cast<float>(i)},
                  draw);
  }
  // Has to be declared before data_home, whose initialiser uses it; members are initialised in
  // order of declaration.
  testkit::TempDir dir;
  // Points the user data folder into the temporary one, so a lookup through this variable doesn't
  // reach the accounts of whoever runs the tests.
  testkit::EnvGuard data_home{"XDG_DATA_HOME", (dir / "xdg").string()};
};

// The two calls that offer nothing, one without passwords and one with a dialog pending, must not
// use up the single offer: the third call still opens it.
TEST(PasswordStorage, OfferedOncePerRunWhenNothingElseIsAsked) {
  PasswordBench b;
  haldora::project::offer_password_storage(b.app);
  EXPECT_FALSE(b.pending()) << "no passwords yet";
  b.app.project_window.account_store.cloud_accounts.push_back({});
  b.app.project_window.account_store.cloud_accounts.back().secret_key = "s";
  b.app.project_window.project_dialog = dialog::Information{"Saved."};
  haldora::project::offer_password_storage(b.app);
  EXPECT_EQ(b.pending(), 6u) << "a pending question comes first";
  b.app.project_window.project_dialog.reset();
  haldora::project::offer_password_storage(b.app);
  EXPECT_EQ(b.pending(), kPasswords);
  b.app.project_window.project_dialog.reset();
  haldora::project::offer_password_storage(b.app);
  EXPECT_FALSE(b.pending()) << "once per run";
}

// Only the first button turns protection on, and only the third writes the marker that stops the
// question. Enter, Escape and the cross must behave like the second button.
TEST(PasswordStorage, EachAnswerDoesItsPart) {
  namespace ha = haldora_model::accounts;
  struct Case {
    const char* what;
    bool files_saved;
    std::function<void(PasswordBench&)> answer;
    std::string status;
    bool error;
    // The trailing underscore is needed because protected is a keyword.
    bool protected_;
  };
  const std::vector<Case> cases = {
      {"encrypt with files: a backup", true, [](PasswordBench& b) { b.button(0); }, "", false, true},
      {"encrypt without files: no backup", false, [](PasswordBench& b) { b.button(0); },
       "Saved cloud passwords are protected.", false, true},
      {"keep for now", true, [](PasswordBench& b) { b.button(1); }, "<none>", false, false},
      {"don't ask again", true, [](PasswordBench& b) { b.button(2); }, "<none>", false, false},
      {"Enter keeps", true, [](PasswordBench& b) { b.key(ImGuiKey_Enter); }, "<none>", false, false},
      {"Escape keeps", true, [](PasswordBench& b) { b.key(ImGuiKey_Escape); }, "<none>", false, false},
      {"the cross keeps", true,
       [](PasswordBench& b) {
         const ImVec2 at = b.content(kPasswords, 0, 0);
         const float top = at.y - 31.0f;
         // Undoes the offsets of content() to get back to the window's corner, then aims at 510 +
         // 2 - 19.5 = 492.5 across. With the top at 100 the height is round(114.5) + 4 = 119.
         b.harness.click({at.x - 1.0f + 510.0f + 2.0f - 19.5f, std::round((top + 1.0f + top + 31.0f) / 2.0f - 1.5f) + 4.0f},
                         b.draw);
       },
       "<none>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordBench b;
    if (c.files_saved) b.save_account();
    else {
      // The account exists only in memory here, so encrypting finds no old files to keep and the
      // status doesn't mention any.
      b.app.project_window.account_store.cloud_accounts.resize(1);
      b.app.project_window.account_store.cloud_accounts[0].secret_key = "plain-secret";
    }
    const auto folder = *b.app.project_window.account_store.folder;
    b.app.project_window.project_dialog = dialog::PasswordStorage{};
    b.frame();
    b.frame();
    c.answer(b);
    EXPECT_FALSE(b.pending());
    const std::string status =
        b.app.project_window.project_status ? b.app.project_window.project_status->english() : "<none>";
    // what is a plain character pointer, so one side is made a std::string to compare the text and
    // not the addresses.
    if (c.what == std::string("encrypt with files: a backup")) {
      EXPECT_EQ(status, "Saved cloud passwords are protected. The old files are kept in " + folder.string() + ".");
      EXPECT_TRUE(std::filesystem::exists(folder / "aws.bak-before-protect"));
    } else {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(b.app.project_window.project_status_is_error, c.error);
    EXPECT_EQ(b.app.project_window.account_store.protection_on, c.protected_);
    // Checked for every case, so an answer that merely postpones the question fails if it leaves
    // the marker behind.
    EXPECT_EQ(std::filesystem::exists(folder / ha::kProtectDeclinedFileName),
              c.what == std::string("don't ask again"));
  }
  // A marker that cannot be written: the folder is a file.
  PasswordBench b;
  b.save_account();
  // The temporary stream is closed at the end of the statement, so the file exists on disk before
  // a path below it is used as the folder.
  std::ofstream(b.dir.path() / "file") << "x";
  b.app.project_window.account_store.folder = b.dir.path() / "file" / "below";
  b.app.project_window.project_dialog = dialog::PasswordStorage{};
  b.frame();
  b.frame();
  b.button(2);
  ASSERT_TRUE(b.app.project_window.project_status);
  // Only the beginning is compared, because the rest is the reason for the failure and can differ
  // between systems.
  EXPECT_TRUE(b.app.project_window.project_status->english().starts_with("Could not remember the choice: "));
  EXPECT_TRUE(b.app.project_window.project_status_is_error);
}

// The protection's notice says what just happened; once the logger's
// connection changes (a logger connected, another one, none) it is old news
// and leaves the status line. A frame without a change keeps it.
TEST(PasswordStorage, TheProtectedNoticeGoesWhenTheConnectionChanges) {
  const std::vector<std::pair<const char*, std::function<void(App&)>>> changes = {
      {"a logger connected", [](App& app) { app.device.link = identity_link(); }},
      {"the logger gone", [](App& app) { app.device.link.reset(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    PasswordBench b;
    // The link has to exist before the first frame_step; otherwise resetting it later would be no
    // change of connection at all.
    if (std::string(what) == "the logger gone") b.app.device.link = identity_link();
    b.app.project_window.account_store.cloud_accounts.resize(1);
    b.app.project_window.account_store.cloud_accounts[0].secret_key = "plain-secret";
    // Lets the step see the starting connection before the notice exists, so that only the change
    // made below can count as one.
    haldora::project::jobs::frame_step(b.app);
    b.app.project_window.project_dialog = dialog::PasswordStorage{};
    b.frame();
    b.frame();
    b.button(0);
    // A step with the same connection as before; the notice has to survive it.
    haldora::project::jobs::frame_step(b.app);
    ASSERT_TRUE(b.app.project_window.project_status);
    EXPECT_EQ(b.app.project_window.project_status->english(), "Saved cloud passwords are protected.");
    change(b.app);
    haldora::project::jobs::frame_step(b.app);
    // The streamed text is evaluated only when the expectation fails, which is when a status
    // exists, so reading through the optional here is valid.
    EXPECT_FALSE(b.app.project_window.project_status) << b.app.project_window.project_status->english();
  }
  // A later status of its own keeps through a new connection.
  PasswordBench b;
  haldora::project::jobs::frame_step(b.app);
  // Only the protection's own notice is cleared on a new connection; a status set by other means
  // has to outlast the same event.
  haldora::project::set_status_info(b.app, haldora::i18n::Text::tr("Opened a.zpf"));
  b.app.device.link = identity_link();
  haldora::project::jobs::frame_step(b.app);
  EXPECT_TRUE(b.app.project_window.project_status);
}

}  // namespace project_run_on_cloud_test
}  // namespace project_test

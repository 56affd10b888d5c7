// The configuration summary's lines as golden tables, its headings in
// Chinese, and the wake-up times against Python's strftime.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bus_editor/summary.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"

namespace bus_editor_summary_test {

namespace be = haldora::bus_editor;
using be::SummaryLine;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;

// Common ending of the logging lines, kept once so that the tables below show only the part that
// differs.
constexpr const char* kM = " to Internal Storage Master Partition";

// H makes a heading and P a plain line. The flag takes part in the comparison, so the right text
// with the wrong flag fails too.
SummaryLine H(std::string text) { return {std::move(text), true}; }
SummaryLine P(std::string text) { return {std::move(text), false}; }
// The separator between two sections: an empty line that is not a heading. The summary puts none
// before its first section.
const SummaryLine kBlank{"", false};

// No interfaces, no live data, no sleep.
Project bare() {
  Project project;
  // Switched off so that the Live Data section appears only in the tests that turn it on.
  project.general.live_all_can_to_usb = 0;
  return project;
}

// Adds a new interface and returns its settings for the test to fill. A second call with the same
// kind and index adds another interface instead of finding the first. The tests finish with one
// reference before they push the next interface, so none relies on older settings staying in
// place.
template <class Settings>
Settings& settings_of(Project& project, InterfaceKind kind, std::uint8_t index) {
  return std::get<Settings>(haldora_model::project::push_interface(project, kind, index).settings);
}

// Turns a summary into readable text for failure messages, with headings marked by a hash sign.
std::string show(const std::vector<SummaryLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += (l.heading ? "# " : "  ") + l.text + "\n";
  return out;
}

TEST(BusEditorSummary, LinesAsGoldenTables) {
  using haldora_model::buses::BusSettings;
  using haldora_model::buses::CustomSettings;
  using haldora_model::buses::InputSettings;
  using haldora_model::buses::LinSettings;
  // A case edits a bare project through make and lists the complete summary expected from it.
  struct Case {
    const char* name;
    std::function<void(Project&)> make;
    std::vector<SummaryLine> lines;
  };
  // Without a sleep mode the summary still ends in this section. It opens with the blank that
  // follows an earlier section, so a project with nothing before it can't use this tail.
  const std::vector<SummaryLine> no_sleep = {kBlank, H("Sleep/Wake Settings:"), P("Sleep Mode: No Sleep")};
  auto with_no_sleep = [&](std::vector<SummaryLine> lines) {
    lines.insert(lines.end(), no_sleep.begin(), no_sleep.end());
    return lines;
  };
  const Case cases[] = {
      {"empty project: no blank before the first heading",
       [](Project&) {},
       {H("Sleep/Wake Settings:"), P("Sleep Mode: No Sleep")}},
      {"CAN 0 with filters and log all, two LIN buses, GNSS codes",
       [](Project& p) {
         auto& can = settings_of<BusSettings>(p, InterfaceKind::Can, 0);
         can.log_all = 1;
         // Only the number of filters reaches the summary, so empty ones will do.
         can.hardware_filters.resize(3);
         auto& inputs = settings_of<InputSettings>(p, InterfaceKind::Channels, 0);
         inputs.gnss_sampling_rate = 1000;
         // The channels are listed in the order they were added and not by code. Code 29 has a
         // name, while 40 has none and is shown as its number, all with the one sampling rate of
         // 1000 ms.
         for (std::uint8_t code : {29, 0, 40}) inputs.gnss_items.push_back({0, code, 0});
         // LIN lines don't carry the bus number, so two logging buses give two equal lines; they
         // are not merged.
         settings_of<LinSettings>(p, InterfaceKind::Lin, 0).log_all = 1;
         settings_of<LinSettings>(p, InterfaceKind::Lin, 1).log_all = 1;
       },
       with_no_sleep({H("Logging:"), P(std::string("All messages from CAN0") + kM),
                      P(std::string("Filter (3 items) from CAN0") + kM),
                      P(std::string("GNSS Timestamp (1000 ms)") + kM), P(std::string("GNSS Latitude (1000 ms)") + kM),
                      P(std::string("GNSS 40 (1000 ms)") + kM), P(std::string("All messages from LIN") + kM),
                      P(std::string("All messages from LIN") + kM)})},
      {"errors, J1939 filters, another bus kind and its own number",
       [](Project& p) {
         auto& can = settings_of<BusSettings>(p, InterfaceKind::Can, 2);
         can.log_can_errors = 1;
         can.j1939_filters.resize(2);
         // A CANFD bus is named CAN as well and keeps its own index, hence "CAN1" in the expected
         // line.
         settings_of<BusSettings>(p, InterfaceKind::CANFD, 1).log_all = 1;
       },
       with_no_sleep({H("Logging:"), P(std::string("Errors from CAN2") + kM),
                      P(std::string("J1939Filter (2 items) from CAN2") + kM),
                      P(std::string("All messages from CAN1") + kM)})},
      {"inputs in list order",
       [](Project& p) {
         auto& inputs = settings_of<InputSettings>(p, InterfaceKind::Channels, 0);
         // In an analog entry the third value is the interval and the fourth the channel number,
         // so the first one reads "Analog 1 (100 ms)". The list order is kept.
         inputs.analog = {{0, 0, 100, 1, 0}, {0, 0, 50, 3, 0}};
         // A digital entry has its interval in first place: 20 gives the 20 ms, and the 2 is the
         // channel. Orientation also starts with its interval, while the accelerometer and the
         // gyroscope have theirs third.
         inputs.digital = {{20, 0, 0, 2, 0}};
         inputs.accelerometer = haldora_model::buses::AccelerometerSettings{0, 0, 10, 0, 0};
         inputs.gyroscope = haldora_model::buses::GyroscopeSettings{0, 0, 20};
         inputs.orientation = haldora_model::buses::OrientationSettings{30, 0, 0};
         inputs.imu_configuration = haldora_model::buses::ImuConfiguration{};
       },
       with_no_sleep({H("Logging:"), P(std::string("Analog 1 (100 ms)") + kM), P(std::string("Analog 3 (50 ms)") + kM),
                      P(std::string("Digital 2 (20 ms)") + kM), P(std::string("Accelerometer (10 ms)") + kM),
                      P(std::string("Gyroscope (20 ms)") + kM), P(std::string("Orientation (30 ms)") + kM),
                      P(std::string("IMU Configuration") + kM)})},
      {"periodic messages to CAN 1 and CAN 3; a table without targets says nothing",
       [](Project& p) {
         auto& custom = settings_of<CustomSettings>(p, InterfaceKind::Custom, 0);
         // The count covers all four messages, even messages[1], which has no target. The targets
         // are gathered over the whole table and named once each, so CAN1 appears once although
         // two messages use it.
         custom.messages.resize(4);
         custom.messages[0].can1 = true;
         custom.messages[2].can3 = true;
         custom.messages[3].can1 = true;
         // This second table has messages but no target bus, so it adds no line.
         settings_of<CustomSettings>(p, InterfaceKind::Custom, 1).messages.resize(2);
       },
       with_no_sleep({H("Transmitting:"), P("Periodic messages (4 items) to CAN1, CAN3")})},
      {"hardware information on CAN 0 and 1 gives the CAN 0 line; device channels",
       [](Project& p) {
         auto& custom = settings_of<CustomSettings>(p, InterfaceKind::Custom, 0);
         custom.triggered_messages.resize(2);
         auto& first = custom.triggered_messages[0];
         // CAN 0 takes the place of CAN 1 when both are set, so three flags give only two lines.
         // CAN 3 is independent of them.
         first.can0 = first.can1 = first.can3 = true;
         custom.triggered_messages[1].can2 = true;  // only the first record counts
         custom.internal_parameter_messages.resize(2);
       },
       with_no_sleep({H("Transmitting:"), P("Hardware Information messages on CAN 0"),
                      P("Hardware Information messages on CAN 3"), P("Device channels (2 items)")})},
      {"hardware information on CAN 1 alone",
       [](Project& p) {
         auto& custom = settings_of<CustomSettings>(p, InterfaceKind::Custom, 0);
         custom.triggered_messages.resize(1);
         // With CAN 0 clear, the CAN 1 flag gets its own line, which is the other half of the rule
         // in the case above.
         custom.triggered_messages[0].can1 = custom.triggered_messages[0].can2 = true;
       },
       with_no_sleep({H("Transmitting:"), P("Hardware Information messages on CAN 1"),
                      P("Hardware Information messages on CAN 2")})},
      {"LIN schedule tables only for a master bus 0 or 1 with an active table",
       [](Project& p) {
         // Only this bus meets all conditions: master mode 1, index 0 and an active table. Bus 1
         // lacks a table, and bus 2 is left out although it is a master.
         settings_of<LinSettings>(p, InterfaceKind::Lin, 0).master_mode = 1;
         settings_of<LinSettings>(p, InterfaceKind::Lin, 1).master_mode = 1;  // no table of its own
         settings_of<LinSettings>(p, InterfaceKind::Lin, 2).master_mode = 1;
         auto& slave = settings_of<LinSettings>(p, InterfaceKind::Lin, 0);  // a second Lin0, not master
         // Master mode 2 does not count as master. This entry shares index 0 with the first, which
         // must neither hide the line nor double it.
         slave.master_mode = 2;
         // A table without slots is enough, since the line depends on a table being set and not on
         // its contents.
         p.lin_schedule_draft_1 = haldora_model::project::LinScheduleDraft{"Normal", {}};
       },
       with_no_sleep({H("Logging:"), P("Use LIN Schedule Tables")})},
      {"trigger descriptions first, then logging and transmitting",
       [](Project& p) {
         haldora_model::project::ProjectTrigger trigger;
         // The braces check that the description is copied as it is. Passed through a format call
         // as a pattern, {0} would be replaced or raise an error.
         trigger.description = "Start logging when Speed > 10 {0}";
         p.triggers.push_back(trigger);
         // This trigger and the next have empty descriptions, and neither may leave a line or a
         // stray blank behind.
         p.triggers.push_back({});  // no text
         trigger.description = "";
         p.triggers.push_back(trigger);
         settings_of<BusSettings>(p, InterfaceKind::Can, 0).log_all = 1;
         settings_of<CustomSettings>(p, InterfaceKind::Custom, 0).internal_parameter_messages.resize(1);
       },
       with_no_sleep({P("Start logging when Speed > 10 {0}"), kBlank, H("Logging:"),
                      P(std::string("All messages from CAN0") + kM), kBlank, H("Transmitting:"),
                      P("Device channels (1 items)")})},
      {"live data",
       [](Project& p) { p.general.live_all_can_to_usb = 1; },
       {H("Live Data:"), P("All messages from CAN to USB"), kBlank, H("Sleep/Wake Settings:"),
        P("Sleep Mode: No Sleep")}},
      {"sleep mode 3: no mode line, the timeout and every wake-up",
       [](Project& p) {
         auto& g = p.general;
         // Mode 3 has no name to print, yet it counts as sleeping, so the timeout and the wake-ups
         // are listed without a mode line.
         g.sleep_mode = 3;
         // Large values guard against narrow or signed types: 65535 does not fit a signed 16-bit
         // number, nor 4000000000 a signed 32-bit one.
         g.can_sleep_minutes = 65535;
         g.wake_on_can0 = g.wake_on_can1 = g.wake_on_movement = 1;
         g.wake_once = g.wake_every_day = g.wake_after_sleep = 1;
         // The time is stored as seconds of the day: 46800 + 300 + 9 is 13:05:09. The 999 behind
         // it is not shown and must not round the seconds up, and the date is a leap day.
         g.wake_time = {std::chrono::year{2024} / 2 / 29, 13 * 3600 + 5 * 60 + 9, 999};
         g.wake_after_sleep_minutes = 4000000000u;
       },
       {H("Sleep/Wake Settings:"), P("Go to sleep when there is no CAN activity for 65535 minutes"),
        P("Wake up on activity over CAN 0"), P("Wake up on activity over CAN 1"), P("Wake up on movement"),
        P("Wake up once at 29/02/2024 13:05:09"), P("Wake up every day at 13:05:09"),
        P("Wake up 4000000000 minutes after the logger goes to sleep")}},
      {"deep and normal sleep name their mode",
       [](Project& p) {
         // The timeout is left unset here, so the 2 minutes in the expected line are the project's
         // default.
         p.general.sleep_mode = 1;
         p.general.wake_on_movement = 1;
       },
       {H("Sleep/Wake Settings:"), P("Sleep Mode: Deep Sleep"),
        P("Go to sleep when there is no CAN activity for 2 minutes"), P("Wake up on movement")}},
      {"no sleep hides the wake-ups",
       [](Project& p) {
         p.general.sleep_mode = 0;
         // The wake-up flag stays stored but has no line, because a logger that never sleeps has
         // nothing to wake from.
         p.general.wake_on_movement = 1;
       },
       {H("Sleep/Wake Settings:"), P("Sleep Mode: No Sleep")}},
      {"downsampling: whole seconds, buses joined, a partition per interval",
       [](Project& p) {
         p.general.sleep_mode = 2;
         p.storage.downsampling = 1;
         // Milliseconds are cut to whole seconds and not rounded: 1500 gives 1s and 60999 gives
         // 60s. The position in this list picks the partition, the first interval going to Backup1
         // and the second to Backup2.
         p.storage.downsampling_delays = {1500, 60999};
         // One flag per CAN bus, by index; the first and third are set, which gives "CAN0, CAN2"
         // in both lines.
         p.storage.downsample_buses = {1, 0, 1, 0};
       },
       {H("Sleep/Wake Settings:"), P("Sleep Mode: Normal Sleep"),
        P("Go to sleep when there is no CAN activity for 2 minutes"), kBlank, H("Downsampling:"),
        P("All messages (downsample 1s) From CAN0, CAN2 to Internal Storage Backup1 Partition"),
        P("All messages (downsample 60s) From CAN0, CAN2 to Internal Storage Backup2 Partition")}},
      {"downsampling without a bus",
       [](Project& p) {
         p.storage.downsampling = 1;
         // An interval alone is enough for the line. With no bus chosen the list of names is
         // empty, so the two spaces around it meet.
         p.storage.downsampling_delays = {1500};
       },
       {H("Sleep/Wake Settings:"), P("Sleep Mode: No Sleep"), kBlank, H("Downsampling:"),
        P("All messages (downsample 1s) From  to Internal Storage Backup1 Partition")}},
      {"downsampling switched off or without intervals",
       [](Project& p) {
         // The switch overrules the rest: intervals and buses are filled in and still no
         // Downsampling section appears.
         p.storage.downsampling = 0;
         p.storage.downsampling_delays = {1500};
         p.storage.downsample_buses = {1, 1, 1, 1};
       },
       {H("Sleep/Wake Settings:"), P("Sleep Mode: No Sleep")}},
  };
  for (const Case& c : cases) {
    // A new project for every case keeps the interfaces pushed by one case out of the next.
    Project project = bare();
    c.make(project);
    const auto lines = be::summary_lines(project);
    // The whole list is compared, so the order, the blanks and the heading flags count as much as
    // the words.
    EXPECT_EQ(lines, c.lines) << c.name << "\n" << show(lines);
  }
}

TEST(BusEditorSummary, GnssNames) {
  // 29 is the last code with a name of its own; 30 and 255, the largest value of the type, fall
  // back to the number.
  const std::pair<std::uint8_t, const char*> rows[] = {
      {0, "GNSS Latitude"}, {3, "GNSS Date/Time"}, {19, "GNSS Acceleration X"}, {28, "GNSS Geofence 4"},
      {29, "GNSS Timestamp"}, {30, "GNSS 30"}, {255, "GNSS 255"}};
  // The code is cast for the message, since an 8-bit value would be printed as a character.
  for (const auto& [code, name] : rows) EXPECT_EQ(be::gnss_channel_name(code), name) << int(code);
}

TEST(BusEditorSummary, HeadingsFollowTheLanguage) {
  // The settings below switch on all five sections, so that every heading turns up once.
  Project project = bare();
  project.general.live_all_can_to_usb = 1;
  project.general.sleep_mode = 1;
  settings_of<haldora_model::buses::BusSettings>(project, InterfaceKind::Can, 0).log_all = 1;
  settings_of<haldora_model::buses::CustomSettings>(project, InterfaceKind::Custom, 0)
      .internal_parameter_messages.resize(1);
  project.storage.downsampling = 1;
  project.storage.downsampling_delays = {1000};
  project.storage.downsample_buses[0] = 1;
  std::vector<std::string> english;
  // The English headings must be collected before the language guard exists, because the summary
  // follows whatever language is set when it is built.
  for (const auto& line : be::summary_lines(project))
    if (line.heading) english.push_back(line.text);
  // An ASSERT, because the loop further down walks both lists by index and relies on this one
  // being right.
  ASSERT_EQ(english, (std::vector<std::string>{"Logging:", "Transmitting:", "Live Data:", "Sleep/Wake Settings:",
                                               "Downsampling:"}));
  // The guard holds Chinese for the rest of this scope, so every later call in the test sees it.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  std::vector<std::string> translated;
  std::vector<std::string> plain;
  for (const auto& line : be::summary_lines(project))
    if (!line.text.empty()) (line.heading ? translated : plain).push_back(line.text);
  ASSERT_EQ(translated.size(), english.size());
  for (std::size_t i = 0; i < english.size(); ++i) {
    // Both checks are needed. If a heading had no translation and tr gave the English text back,
    // the equality alone would still hold.
    EXPECT_NE(translated[i], english[i]);
    EXPECT_EQ(translated[i], haldora::i18n::tr(english[i]));
  }
  // The sentences follow the language too, around the same numbers.
  EXPECT_EQ(plain, (std::vector<std::string>{"CAN0 的所有报文，存入内部存储主分区", "设备通道（1 项）",
                                             "CAN 的所有报文发送到 USB", "休眠模式：深度休眠",
                                             "CAN 无活动 2 分钟后进入休眠",
                                             "CAN0 的所有报文（降采样 1 秒），存入内部存储备份分区 1"}));
}

// Every sentence the summary builds has its Chinese form: a project that
// makes each kind of line once shows no Latin word in Chinese beyond the bus
// and unit names and the project's own names.
TEST(BusEditorSummary, EverySentenceIsTranslated) {
  using haldora_model::buses::BusSettings;
  using haldora_model::buses::CustomSettings;
  using haldora_model::buses::InputSettings;
  using haldora_model::buses::LinSettings;
  // Every kind of line has to be produced here; a kind that is left out would not be checked for a
  // translation.
  Project project = bare();
  auto& can = settings_of<BusSettings>(project, InterfaceKind::Can, 0);
  can.log_all = can.log_can_errors = 1;
  can.hardware_filters.resize(2);
  can.j1939_filters.resize(1);
  auto& lin = settings_of<LinSettings>(project, InterfaceKind::Lin, 0);
  lin.log_all = 1;
  lin.master_mode = 1;
  // An empty table is enough to bring out the schedule line, together with the master bus set
  // above.
  project.lin_schedule_draft_1.emplace();
  auto& inputs = settings_of<InputSettings>(project, InterfaceKind::Channels, 0);
  inputs.analog.resize(1);
  inputs.digital.resize(1);
  inputs.accelerometer.emplace();
  inputs.gyroscope.emplace();
  inputs.orientation.emplace();
  inputs.imu_configuration.emplace();
  auto& custom = settings_of<CustomSettings>(project, InterfaceKind::Custom, 0);
  custom.messages.resize(1);
  custom.messages[0].can1 = 1;
  custom.triggered_messages.resize(1);
  // CAN 1 is left out on purpose, since its line would not appear while CAN 0 is set.
  custom.triggered_messages[0].can0 = custom.triggered_messages[0].can2 = custom.triggered_messages[0].can3 = 1;
  custom.internal_parameter_messages.resize(1);
  project.general.live_all_can_to_usb = 1;
  auto& g = project.general;
  g.sleep_mode = 2;
  g.wake_on_can0 = g.wake_on_can1 = g.wake_on_movement = g.wake_once = g.wake_every_day = g.wake_after_sleep = 1;
  project.storage.downsampling = 1;
  project.storage.downsampling_delays = {2000};
  project.storage.downsample_buses = {1, 0, 1, 0};

  // Counted in English first, so that a line missing in Chinese shows up as a difference in
  // length.
  const std::size_t english = be::summary_lines(project).size();
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const auto lines = be::summary_lines(project);
  ASSERT_EQ(lines.size(), english) << show(lines);
  // The sections have 13, 6, 2, 9 and 2 lines with their headings, and four blanks lie between
  // them: 32 + 4 = 36. A new kind of line changes this number and should be added to the project
  // above.
  ASSERT_EQ(lines.size(), 36u) << show(lines);
  const std::vector<std::string> allowed = {"CAN", "LIN", "USB", "IMU", "J1939", "ms"};
  for (const auto& line : lines) {
    std::string word;
    // The loop runs one step past the end, where c becomes a space, so that a word standing last
    // in the line is checked too.
    for (std::size_t i = 0; i <= line.text.size(); ++i) {
      const char c = i < line.text.size() ? line.text[i] : ' ';
      // Letters build a word, and digits only continue one, so plain numbers are skipped. The
      // bytes of Chinese characters lie outside these ranges and end a word just as a space does.
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9' && !word.empty())) {
        word += c;
        continue;
      }
      // Digits are taken out before the comparison, so that "CAN0" and "CAN2" both match "CAN".
      std::string letters;
      for (char w : word)
        if (!(w >= '0' && w <= '9')) letters += w;
      const bool bus =
          std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return letters == a; });
      // Nothing collected, or a single letter, passes; anything longer has to be one of the
      // allowed names.
      EXPECT_TRUE(letters.size() < 2 || bus) << "\"" << word << "\" in " << line.text;
      word.clear();
    }
  }
}

// The stored calendar value is written as it is: Python's strftime over the
// same dates and times, with no zone in between.
TEST(BusEditorSummary, WakeUpTimesAgreeWithPythonStrftime) {
  // A calendar date with the seconds since its midnight, the form in which the project stores the
  // wake-up time.
  struct When {
    int year;
    unsigned month, day;
    std::uint32_t seconds;
  };
  // The rows aim at the edges: a leap day, the last second of a day (86399 is 23:59:59), dates
  // before and at 1970, and 1900, which was no leap year. The two 2026 dates are the European
  // clock changes at 02:00 and 02:30, where a conversion through local time could shift the hour.
  const When table[] = {{2024, 2, 29, 0},         {1999, 12, 31, 86399}, {2000, 1, 1, 3661}, {2038, 1, 19, 11647},
                        {1970, 1, 1, 0},          {2099, 7, 4, 45296},   {2026, 3, 29, 7200}, {2026, 10, 25, 9000},
                        {1900, 3, 1, 12 * 3600}};
  std::string script = "import datetime\nfor y, m, d, s in [";
  // Writes each row as a Python tuple; the comma after the last one is allowed in a Python list.
  for (const When& w : table) script += fmt::format("({}, {}, {}, {}),", w.year, w.month, w.day, w.seconds);
  script +=
      "]:\n  t = datetime.datetime(y, m, d) + datetime.timedelta(seconds=s)\n"
      "  print('Wake up once at ' + t.strftime('%d/%m/%Y %H:%M:%S'))\n"
      "  print('Wake up every day at ' + t.strftime('%H:%M:%S'))\n";
  const std::string path = ::testing::TempDir() + "/haldora_wake_times.py";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(script.c_str(), file);
  // Closing the file writes out the buffered text, so the interpreter started next finds the
  // complete script.
  std::fclose(file);
  // Chatham is 12 hours 45 minutes ahead of UTC, so any use of the time zone by the script would
  // show in the minutes as well. The dates in it carry no zone and are printed unchanged.
  FILE* pipe = popen(("TZ=Pacific/Chatham /usr/bin/python3 " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string python;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) python.append(buffer, n);
  // pclose waits for the interpreter and returns its exit status. A missing or failing Python is
  // reported here and not as a puzzling difference in the text.
  ASSERT_EQ(pclose(pipe), 0);

  std::string ours;
  for (const When& w : table) {
    Project project = bare();
    auto& g = project.general;
    // Any sleeping mode will do, but without one the summary leaves out the wake-up lines and
    // nothing would be compared.
    g.sleep_mode = 2;
    // Only these two wake-ups are set, and the summary lists them in the order in which the script
    // prints them, once before every day.
    g.wake_once = g.wake_every_day = 1;
    g.wake_time = {std::chrono::year{w.year} / w.month / w.day, w.seconds, 0};
    for (const auto& line : be::summary_lines(project))
      if (line.text.starts_with("Wake up")) ours += line.text + "\n";
  }
  // All rows are compared as one text, so a missing or extra line fails as well as a wrong digit.
  EXPECT_EQ(ours, python);
}

}  // namespace bus_editor_summary_test

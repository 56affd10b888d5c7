/*
 * Checks both halves of the status probe: the shell script that collects the data and the parser
 * that turns its output into a ProStatusReport. The script prints an "@@name" marker before each
 * section, and the parser files the lines that follow under that name. The script is first
 * compared with fixed text and run in local shells, then the parser gets made-up output built with
 * section(), from one full sample down to single edge cases. The last tests cover the word
 * splitting and trimming helpers.
 */
#include "pro_health/probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pro_health/text.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_probe_test {

namespace ph = haldora::pro_health;
using ph::parse_probe_output;
using ph::ProStatusReport;

// The body has to bring its own final line feed whenever another section follows, or the next
// marker would be glued to its last line and not be seen as a marker.
std::string section(std::string_view name, std::string_view body) {
  return "@@" + std::string(name) + "\n" + std::string(body);
}

// Skips the script's leading line feed and returns its lines without their line ends. The loop
// relies on every line, the last one too, ending in a line feed, so the caller asserts the first
// and last characters beforehand.
std::vector<std::string> script_lines() {
  std::vector<std::string> lines;
  std::string_view s = ph::PROBE_SCRIPT.substr(1);
  while (!s.empty()) {
    const auto lf = s.find('\n');
    lines.emplace_back(s.substr(0, lf));
    s.remove_prefix(lf + 1);
  }
  return lines;
}

// Listed in the order in which the script prints them, because the tests compare by position as
// well as by name. A new section in the script needs its name at the same place here.
const std::vector<std::string> kMarkers = {"date",     "uptime",   "route",    "handler", "s3route", "addr",
                                           "netdev",   "iwlink",   "wpa",      "wireless", "ap",      "services",
                                           "procs",    "queue",    "df",       "conf",     "status",  "chrony",
                                           "ppplog",   "failover", "failover_n", "journal", "end"};

TEST(ProHealthProbe, ScriptIsTheFixedTextOfTwentyThreeMarkedLines) {
  // Any edit to the script changes this length, so the number has to be updated together with the
  // script.
  EXPECT_EQ(ph::PROBE_SCRIPT.size(), 2037u);
  ASSERT_EQ(ph::PROBE_SCRIPT.front(), '\n');
  ASSERT_EQ(ph::PROBE_SCRIPT.back(), '\n');
  const auto lines = script_lines();
  // Stops the test on a mismatch, since the loop below uses the line number as an index into
  // kMarkers.
  ASSERT_EQ(lines.size(), kMarkers.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Compares just the beginning, so "failover" would also accept a "failover_n" line. The test
    // that runs the script compares the complete names.
    EXPECT_TRUE(lines[i].starts_with("echo @@" + kMarkers[i])) << lines[i];
  }
  // Index 11 is the services line, counted from 0. Each unit name it prints before "=" becomes a
  // key in the report's services map, so a renamed unit would change the keys too.
  EXPECT_EQ(lines[11],
            "echo @@services; for s in kolvend lte-ppp hostapd wpa_supplicant@wlan0 chronyd; do echo "
            "\"$s=$(systemctl is-active $s 2>/dev/null)\"; done");
}

TEST(ProHealthProbe, ShellsAcceptTheScriptAndDashRunsItToEveryMarker) {
  testkit::TempDir dir;
  const auto script = dir.write("probe.sh", ph::PROBE_SCRIPT);
  // With -n the shell reads the script and checks its syntax but runs none of it.
  EXPECT_EQ(testkit::run_program({"/bin/sh", "-n", script.string()}), 0);
  EXPECT_EQ(testkit::run_program({"/bin/bash", "-n", script.string()}), 0);
  // Notes below warning level only ask for quotes around /proc paths, which hold no spaces.
  EXPECT_EQ(testkit::run_program({"/usr/bin/shellcheck", "-s", "sh", "-S", "warning", script.string()}), 0);

  const auto out = dir / "out.txt";
  // The two paths arrive as $0 and $1 and are quoted there, so spaces in them do no harm.
  // Complaints about missing tools go to /dev/null, and the exit status is that of the last
  // command run, so a tool missing earlier does not fail the test.
  ASSERT_EQ(testkit::run_program({"/usr/bin/dash", "-c", "dash \"$0\" >\"$1\" 2>/dev/null", script.string(),
                                  out.string()}),
            0);
  const std::string output = testkit::TempDir::read(out);
  std::vector<std::string> seen;
  std::size_t start = 0;
  while (start < output.size()) {
    const auto lf = output.find('\n', start);
    const std::string line = output.substr(start, lf - start);
    if (line.starts_with("@@")) seen.push_back(line.substr(2));
    // Handles a last line without a line feed. The substr above has then already taken the rest of
    // the text, and adding 1 to npos would wrap round to 0 and start over.
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // Comparing the whole list shows that every section was reached, once each and in order, even
  // where its commands failed.
  EXPECT_EQ(seen, kMarkers);
  // Here the Zoz's tools and files are mostly missing: those sections hold
  // only their markers and leave their fields empty, while the clock is real.
  const ProStatusReport report = parse_probe_output(output);
  ASSERT_TRUE(report.probe_time.has_value());
  // The script read the clock a little earlier than this line does, hence the tolerance of a
  // minute.
  EXPECT_NEAR(static_cast<double>(*report.probe_time), static_cast<double>(std::time(nullptr)), 60.0);
  EXPECT_TRUE(report.queue.empty());
  EXPECT_FALSE(report.cloud_space_mb.has_value());
}

// A section with a marker but no lines must give the same report as one that never arrived. That
// is how a tool missing on the Zoz leaves its fields unset without being an error.
TEST(ProHealthProbe, EmptyOrMarkerOnlyOutputGivesAnEmptyReport) {
  EXPECT_EQ(parse_probe_output(""), ProStatusReport{});
  std::string markers;
  for (const auto& m : kMarkers) markers += "@@" + m + "\n";
  EXPECT_EQ(parse_probe_output(markers), ProStatusReport{});
  // Lines before the first marker belong to no section.
  EXPECT_EQ(parse_probe_output("1700000000\n@@date\n"), ProStatusReport{});
}

// Several sections compete on purpose: two default routes, a network name in both iwlink and wpa,
// and a signal level in both iwlink and wireless. The text before the first marker, the table
// headings and the garbage journal line must all be ignored.
const std::string kFullOutput =
    "motd line\n" + section("date", "1700000000\n") + section("uptime", "12345.67\n") +
    section("route", "default via 10.0.0.1 dev ppp0 metric 5\ndefault via 192.168.1.1 dev wlan0\n") +
    section("handler", "Bucket=logs\nSerial=Z123\nEndpoint=https://s3.example\nRegion=eu\n") +
    section("s3route", "1.2.3.4 dev wlan0 src 192.168.1.20 uid 0\n") +
    section("addr", "wlan0 UP 192.168.1.20/24 fe80::1/64\neth0 DOWN\n") +
    section("netdev",
            "Inter-|   Receive |  Transmit\n face |bytes packets\n"
            "  wlan0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n") +
    section("iwlink", "Connected to aa:bb:cc:dd:ee:ff (on wlan0)\n\tSSID: Workshop\n\tsignal: -61 dBm\n") +
    section("wpa", "ssid=Other\n") + section("wireless", " wlan0: 0000   56.  -54.  -256\n") +
    section("ap", "2\n") + section("services", "kolvend=active\nlte-ppp=inactive\nhostapd=failed\n") +
    section("procs", "cloud_sync=1\npppd=0\n") +
    section("queue", "/data/kolven/zvd/b.zvd|100|1700000001\n/data/kolven/zvd/a|b.zvd|2048|1700000000\n") +
    section("df", "/dev/mmcblk0p3 3000 1200 1800 40% /data\n") +
    section("conf", "use_space_limit=1\nmax_space_percent=80\n") +
    section("status", "{\"free_space_mb\": 1200,\n \"max_space_mb\": 3000}\n\n") +
    section("chrony", "Leap status     : Normal\n  System time     : 0.000012 seconds fast\n") +
    section("ppplog", "  ppp up\n") + section("failover", "2024-01-01 00:00:00 switching to ppp0\n") +
    section("failover_n", "3\n") +
    section("journal",
            "1700000000.123456 pro kolvend[812]: Upload failed, keeping file: x\n"
            "garbage line here\n"
            "1700000001.5 no bracket message\n") +
    section("end", "");

TEST(ProHealthProbe, FullOutputFillsEveryField) {
  const ProStatusReport r = parse_probe_output(kFullOutput);
  EXPECT_EQ(r.probe_time, 1700000000);
  EXPECT_EQ(r.uptime_s, 12345.67);
  // The first default line with a device wins, here ppp0 ahead of wlan0.
  EXPECT_EQ(r.default_route_dev, "ppp0");
  // Comes from the s3route section and not from the default route, so the two may differ as they
  // do here.
  EXPECT_EQ(r.upload_route_dev, "wlan0");
  ASSERT_EQ(r.interfaces.size(), 2u);
  EXPECT_EQ(r.interfaces.at("wlan0"), (std::pair<std::string, std::string>{"UP", "192.168.1.20/24 fe80::1/64"}));
  EXPECT_EQ(r.interfaces.at("eth0"), (std::pair<std::string, std::string>{"DOWN", ""}));
  ASSERT_EQ(r.traffic.size(), 1u);
  // The first and the ninth number after the colon, which are the bytes received and the bytes
  // sent.
  EXPECT_EQ(r.traffic.at("wlan0"), (std::pair<std::uint64_t, std::uint64_t>{1000, 2000}));
  // The iwlink section goes before wpa, which says "Other", and likewise its -61 goes before the
  // -54 from wireless.
  EXPECT_EQ(r.wifi_ssid, "Workshop");
  EXPECT_EQ(r.wifi_signal_dbm, -61);
  EXPECT_EQ(r.hotspot_stations, 2u);
  EXPECT_EQ(r.services.at("hostapd"), "failed");
  EXPECT_TRUE(r.cloud_sync_running);
  EXPECT_FALSE(r.pppd_running);
  EXPECT_EQ(r.uploader.at("Endpoint"), "https://s3.example");
  ASSERT_EQ(r.queue.size(), 2u);
  // The size and time are split off from the right, so a bar inside the name survives, and the
  // directory is removed. The oldest file comes first: 1700000000 sorts ahead of 1700000001
  // although the output lists them the other way round.
  EXPECT_EQ(r.queue[0], (ph::QueuedLog{"a|b.zvd", 2048, 1700000000}));
  EXPECT_EQ(r.queue[1].name, "b.zvd");
  // Total size first and used space second, taken from the second and third columns of the df
  // line.
  EXPECT_EQ(r.data_fs_kib, (std::pair<std::uint64_t, std::uint64_t>{3000, 1200}));
  EXPECT_TRUE(r.use_space_limit);
  EXPECT_EQ(r.max_space_percent, 80u);
  // Free space first and the maximum second, so the order is not the same as in data_fs_kib.
  EXPECT_EQ(r.cloud_space_mb, (std::pair<std::uint64_t, std::uint64_t>{1200, 3000}));
  // These lines lose their indentation, while the ppp log below keeps its own.
  EXPECT_EQ(r.chrony_lines, (std::vector<std::string>{"Leap status     : Normal", "System time     : 0.000012 seconds fast"}));
  EXPECT_EQ(r.ppp_log, (std::vector<std::string>{"  ppp up"}));
  EXPECT_EQ(r.failover_log, (std::vector<std::string>{"2024-01-01 00:00:00 switching to ppp0"}));
  EXPECT_EQ(r.failover_switches, 3u);
  // The text starts after the first "]: ", which removes the host and process name. Without that
  // mark everything after the time is kept, and a line that does not start with a time is skipped.
  EXPECT_EQ(r.daemon_log, (std::vector<ph::DaemonLogLine>{{1700000000.123456, "Upload failed, keeping file: x"},
                                                           {1700000001.5, "no bracket message"}}));
}

TEST(ProHealthProbe, CarriageReturnsBelongToTheLineBreak) {
  std::string crlf;
  for (const char c : kFullOutput) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Comparing whole reports covers all fields at once. A CR left behind would show up as part of a
  // marker name or of a value such as "Workshop".
  EXPECT_EQ(parse_probe_output(crlf), parse_probe_output(kFullOutput));
  // Several trailing CRs go too.
  EXPECT_EQ(parse_probe_output("@@date\r\r\n1700000000\r\r\r\n").probe_time, 1700000000);
}

// Spaces around a marker's name are ignored, the ideographic space U+3000 included. The second
// journal section continues the first even though a date section lies between them.
TEST(ProHealthProbe, MarkersAreTrimmedAndRepeatedSectionsJoin) {
  const auto r = parse_probe_output(
      "@@ journal \n1.0 a\n@@date\n5\n@@journal\u3000\n2.0 b\n");
  EXPECT_EQ(r.daemon_log, (std::vector<ph::DaemonLogLine>{{1.0, "a"}, {2.0, "b"}}));
  EXPECT_EQ(r.probe_time, 5);
  const auto index = ph::index_sections("@@date\n\n  \n\u00a0 12 \u2003\n");
  // Blank lines are passed over and the line found is trimmed, Unicode spaces included. A missing
  // section and one with only blank lines both give no value, as the next two checks show.
  EXPECT_EQ(ph::section_first_line(index, "date"), "12");
  EXPECT_EQ(ph::section_first_line(index, "uptime"), std::nullopt);
  EXPECT_EQ(ph::section_first_line(ph::index_sections("@@date\n \n"), "date"), std::nullopt);
}

struct FieldCase {
  std::string output;
  // Looks at just the fields its row is about, so the other fields may hold anything without
  // failing the row.
  std::function<bool(const ProStatusReport&)> holds;
  const char* what;
};

// A number that cannot be read leaves its field empty. 9223372036854775808 is one more than a
// signed 64-bit integer holds, and 4294967296 is one more than an unsigned 32-bit one. The
// wireless level is more lenient: "-54.7." loses its last dot and is cut to -54, NaN becomes 0 and
// -1e30 stops at the smallest 32-bit value. A process counts as running unless its count is 0, so
// even an empty count means running.
TEST(ProHealthProbe, SectionRulesTable) {
  // Repeated lines follow different rules. In addr, handler and conf the later line wins, and a
  // later percentage that is not a number even clears the 80 before it. In route and wireless an
  // unusable line is passed over for the next one. In netdev words that are not numbers are
  // dropped first, so "5 x 1 1 1 1 1 1 1 9" still has nine numbers and gives 5 and 9, while eth0
  // with eight is left out.
  const std::vector<FieldCase> cases = {
      {section("date", "1700000000\n"), [](auto& r) { return r.probe_time == 1700000000; }, "date"},
      {section("date", "+1700000000\n"), [](auto& r) { return r.probe_time == 1700000000; }, "date with +"},
      {section("date", "-5\n"), [](auto& r) { return r.probe_time == -5; }, "negative date"},
      {section("date", "1.7e9\n"), [](auto& r) { return !r.probe_time; }, "float date"},
      {section("date", "+\n"), [](auto& r) { return !r.probe_time; }, "lone sign"},
      {section("date", "++5\n"), [](auto& r) { return !r.probe_time; }, "two signs"},
      {section("date", "+-5\n"), [](auto& r) { return !r.probe_time; }, "plus minus"},
      {section("date", "9223372036854775808\n"), [](auto& r) { return !r.probe_time; }, "beyond i64"},
      {section("date", ""), [](auto& r) { return !r.probe_time; }, "empty date"},
      {section("uptime", "12345.67 99\n"), [](auto& r) { return !r.uptime_s; }, "two words"},
      {section("uptime", "+1e3\n"), [](auto& r) { return r.uptime_s == 1000.0; }, "exponent"},
      {section("uptime", "INF\n"), [](auto& r) { return r.uptime_s && std::isinf(*r.uptime_s); }, "infinity"},
      {section("route", "default via 10.0.0.1 dev\ndefault dev eth0\n"),
       [](auto& r) { return r.default_route_dev == "eth0"; }, "dev at the end skipped"},
      {section("route", "default via 10.0.0.1\n"), [](auto& r) { return !r.default_route_dev; }, "no dev"},
      {section("s3route", ""), [](auto& r) { return !r.upload_route_dev; }, "no upload route"},
      {section("addr", "lo\nwlan0 UP 10.0.0.2/8\nwlan0 DOWN\n"),
       [](auto& r) { return r.interfaces.size() == 1 && r.interfaces.at("wlan0").first == "DOWN"; },
       "later addr line replaces"},
      {section("netdev", "eth0: 1 2 3 4 5 6 7 8\nppp0: 5 x 1 1 1 1 1 1 1 9\n"),
       [](auto& r) { return r.traffic.size() == 1 && r.traffic.at("ppp0") == std::pair<std::uint64_t, std::uint64_t>{5, 9}; },
       "fewer than nine numbers, junk word skipped"},
      {section("iwlink", "Not connected.\n") + section("wpa", "bssid=aa\nssid=Workshop\n"),
       [](auto& r) { return r.wifi_ssid == "Workshop"; }, "wpa fallback"},
      {section("iwlink", "SSID:\n"), [](auto& r) { return r.wifi_ssid == std::string(); }, "empty ssid"},
      {section("iwlink", "signal: -61 dBm\nsignal: weak\n") + section("wireless", "wlan0: 0 1 -70.\n"),
       [](auto& r) { return r.wifi_signal_dbm == -70; }, "bad signal line falls back to wireless"},
      {section("wireless", " wlan0: 0000   56.  -54.7.  -256\n"), [](auto& r) { return r.wifi_signal_dbm == -54; },
       "dotted float"},
      {section("wireless", "wlan1: 0 1 -60.\n wlan0: 0 1 x.\n wlan0: 0 1 -54.\n"),
       [](auto& r) { return r.wifi_signal_dbm == -54; }, "next wlan0 line"},
      {section("wireless", "wlan0: 0 1 nan\n"), [](auto& r) { return r.wifi_signal_dbm == 0; }, "nan is 0"},
      {section("wireless", "wlan0: 0 1 -1e30\n"),
       [](auto& r) { return r.wifi_signal_dbm == std::numeric_limits<std::int32_t>::min(); }, "saturates"},
      {section("ap", "\n4294967296\n"), [](auto& r) { return !r.hotspot_stations; }, "beyond u32"},
      {section("services", " kolvend = active \nnoequals\n"),
       [](auto& r) { return r.services.size() == 1 && r.services.at(" kolvend ") == "active"; }, "unit untrimmed"},
      {section("procs", "cloud_sync=\npppd= 1\n"), [](auto& r) { return r.cloud_sync_running && r.pppd_running; },
       "empty count runs"},
      {section("procs", "cloud_sync=0\npppd=0\n"), [](auto& r) { return !r.cloud_sync_running && !r.pppd_running; },
       "zero counts"},
      {section("handler", "Bucket=a=b\nOther=x\nBucket= c\n"),
       [](auto& r) { return r.uploader.size() == 1 && r.uploader.at("Bucket") == " c"; }, "later handler wins"},
      {section("queue", "x.zvd|abc|1\nx.zvd|12\nc.zvd|1|zz\n"),
       [](auto& r) {
         // A size or time that cannot be read becomes 0 and the file stays listed. That gives
         // c.zvd time 0, which puts it ahead of x.zvd with time 1, while "x.zvd|12" lacks a field
         // and is skipped.
         return r.queue == std::vector<ph::QueuedLog>{{"c.zvd", 1, 0}, {"x.zvd", 0, 1}};
       },
       "junk numbers, two fields skipped, sorted"},
      {section("df", "Filesystem 1K-blocks Used\n"), [](auto& r) { return !r.data_fs_kib; }, "header only"},
      {section("conf", "use_space_limit=yes\nmax_space_percent=80%\n"),
       [](auto& r) { return !r.use_space_limit && !r.max_space_percent; }, "conf junk"},
      {section("conf", "max_space_percent=80\nmax_space_percent=x\n"), [](auto& r) { return !r.max_space_percent; },
       "later junk percent clears"},
      {section("status", "{\"free_space_mb\": 1200.5, \"max_space_mb\": 3000}\n"),
       [](auto& r) { return !r.cloud_space_mb; }, "fraction"},
      {section("status", "{\"free_space_mb\": 1200}\n"), [](auto& r) { return !r.cloud_space_mb; }, "missing max"},
      {section("status", "{\"free_space_mb\": -1, \"max_space_mb\": 3000}\n"),
       [](auto& r) { return !r.cloud_space_mb; }, "negative"},
      {section("status", "{\"free_space_mb\": 12e2, \"max_space_mb\": 3000}\n"),
       [](auto& r) { return !r.cloud_space_mb; }, "exponent"},
      {section("status", "[1200, 3000]\n"), [](auto& r) { return !r.cloud_space_mb; }, "not an object"},
      {section("status", "{\"free_space_mb\": 1\n"), [](auto& r) { return !r.cloud_space_mb; }, "broken json"},
      {section("status", "{\"free_space_mb\": 18446744073709551615, \"max_space_mb\": 0}"),
       [](auto& r) {
         // The largest unsigned 64-bit value has to come through exactly, which a detour through a
         // double would not allow. Both members must be non-negative JSON integers: 12e2 is
         // refused although it equals 1200, and one bad or absent member leaves the whole pair
         // empty.
         return r.cloud_space_mb == std::pair<std::uint64_t, std::uint64_t>{18446744073709551615u, 0};
       },
       "u64 maximum"},
      {section("failover_n", "x\n"), [](auto& r) { return !r.failover_switches; }, "junk count"},
      {section("journal", "x1700000000 a]: b\nnospace\n1700000000 a]: b]: c\n"),
       [](auto& r) { return r.daemon_log == std::vector<ph::DaemonLogLine>{{1700000000.0, "b]: c"}}; },
       "journal skips and first marker"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds(parse_probe_output(c.output))) << c.what;
  }
}

// Only the complete word "dev" counts, so "device eth0" gives nothing, and neither does a line
// that ends in "dev". Tabs and no-break spaces separate words just as plain spaces do.
TEST(ProHealthProbe, RouteDeviceIsTheWordAfterDev) {
  EXPECT_EQ(ph::route_device("default via 10.0.0.1 dev ppp0 metric 5"), "ppp0");
  EXPECT_EQ(ph::route_device("default\tdev\u00a0wlan0"), "wlan0");
  EXPECT_EQ(ph::route_device("default via x dev"), std::nullopt);
  EXPECT_EQ(ph::route_device("device eth0"), std::nullopt);
}

// The literal is broken after \x1c because a hex escape takes in every hex digit that follows, and
// the "b" would become part of it.
TEST(ProHealthProbe, WhiteSpaceIsTheUnicodeSetOnly) {
  namespace text = haldora::pro_health::text;
  // U+001C..U+001F are separators, not white space; U+0085 and U+3000 are.
  EXPECT_EQ(text::words("a\x1c" "b\u0085c\u3000d"), (std::vector<std::string_view>{"a\x1c" "b", "c", "d"}));
  // Each of these spaces takes several bytes in UTF-8, so trimming has to remove whole characters
  // from both ends.
  EXPECT_EQ(text::trim("\u2028\u205f x \u202f"), "x");
  EXPECT_EQ(text::trim("\x1fx"), "\x1fx");
}

}  // namespace pro_health_probe_test

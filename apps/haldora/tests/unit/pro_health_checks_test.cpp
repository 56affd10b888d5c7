/*
 * Feeds hand-built status reports to the row builder and compares group, item, detail text and
 * level of the rows that come back. Most tests start from a report holding only a probe time, set
 * the few fields under test, and pick one row by its item through row_of. Tests that care about
 * order or about several rows build the list once and search it. The log scanners, the age and
 * rate texts and the time parser are also called directly. Where calendar arithmetic is involved,
 * the system date program supplies the expected value.
 */
#include "pro_health/checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pro_health_capture.hpp"

namespace pro_health_checks_test {

namespace ph = haldora::pro_health;
using ph::build_check_rows;
using ph::ProCheckLevel;
using ph::ProCheckRow;
using ph::ProStatusReport;
using L = ProCheckLevel;

// Stands in for the current time, so ages are exact offsets and a limit can be tested to the
// second, such as kNow - 900 against kNow - 901.
constexpr std::int64_t kNow = 1700000000;

// The other fields keep their defaults, so a row beyond the base rows comes from what the test
// sets afterwards or from the probe time itself, as with Clock.
ProStatusReport at(std::int64_t probe_time) {
  ProStatusReport r;
  r.probe_time = probe_time;
  return r;
}

// The row with this item, or nothing.
}  // namespace pro_health_checks_test

namespace haldora::pro_health {
// GoogleTest finds this by argument-dependent lookup, so it must live in the namespace of
// ProCheckRow; that is why the test namespace is closed and reopened around it. The output puts
// group and item first, while the braces in the tests list the detail first. The cast is needed
// because a scoped enum has no stream output of its own.
void PrintTo(const ProCheckRow& r, std::ostream* os) {
  *os << "{" << r.group << " | " << r.item << " | " << r.detail << " | " << static_cast<int>(r.level) << "}";
}
}  // namespace haldora::pro_health

namespace pro_health_checks_test {

// Returns a copy, not a pointer into the list, because row_of passes a temporary vector that is
// gone after the call. An empty result compares unequal to any expected row, so a missing row
// fails a whole-row comparison.
std::optional<ProCheckRow> row(const std::vector<ProCheckRow>& rows, std::string_view item) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const ProCheckRow& r) { return r.item == item; });
  if (it == rows.end()) return std::nullopt;
  return *it;
}

// Rebuilds the full list on each call, so a test may change the report between two checks. The
// previous report matters for the traffic rates; null means there is none.
std::optional<ProCheckRow> row_of(const ProStatusReport& r, std::string_view item,
                                  const ProStatusReport* previous = nullptr) {
  return row(build_check_rows(r, previous, kNow), item);
}

// What a program prints, without its final line breaks.
std::string capture(const std::vector<std::string>& argv) {
  // date ends its output with a line feed. Left in place, it would break the comparison with
  // std::to_string and split the failover log lines that are built from a stamp.
  std::string text = pro_health_test::capture(argv);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Comparing the whole vector pins the order and also the absence of conditional rows: with nothing
// set there is no Uploads via, Traffic, Status.json or Clock row.
TEST(ProHealthChecks, EmptyReportGivesTheBaseRowsInOrder) {
  const auto rows = build_check_rows(ProStatusReport{}, nullptr, kNow);
  const std::vector<ProCheckRow> expected = {
      {"no default route: no internet", "Network", "Internet via", L::Bad},
      {"not connected", "Network", "Wi-Fi", L::Info},
      {"off (no service)", "Network", "4G modem", L::Info},
      {"no switch to 4G in the last day", "Network", "Failover", L::Good},
      {"no cloud upload configured", "Uploads", "Uploader", L::Info},
      {"not uploading", "Uploads", "Now", L::Info},
      {"none in the recent log", "Uploads", "Last upload", L::Info},
      {"empty", "Uploads", "Queue", L::Good},
      {"none", "Stuck?", "Leftover files", L::Good},
      {"idle", "Stuck?", "Copy from logger", L::Info},
  };
  EXPECT_EQ(rows, expected);
}

TEST(ProHealthChecks, NetworkRows) {
  ProStatusReport same = at(kNow);
  same.default_route_dev = "wlan0";
  same.upload_route_dev = "wlan0";
  // Uploads via appears only when uploads and general traffic take different devices; here both
  // use wlan0.
  EXPECT_FALSE(row_of(same, "Uploads via"));
  EXPECT_EQ(row_of(same, "Internet via")->detail, "Wi-Fi");
  EXPECT_EQ(row_of(same, "Internet via")->level, L::Good);
  // The route goes through Wi-Fi but the link has no IPv4 address.
  EXPECT_EQ(row_of(same, "Wi-Fi")->level, L::Bad);

  // Uploads stay on wlan0 while the default route moves to ppp0, so both rows appear and both
  // warn.
  ProStatusReport split = same;
  split.default_route_dev = "ppp0";
  EXPECT_EQ(row_of(split, "Uploads via"), (ProCheckRow{"Wi-Fi", "Network", "Uploads via", L::Warn}));
  EXPECT_EQ(row_of(split, "Internet via"), (ProCheckRow{"4G (mobile data)", "Network", "Internet via", L::Warn}));
  // A missing default route also counts as different from wlan0, so the row stays.
  split.default_route_dev.reset();
  EXPECT_TRUE(row_of(split, "Uploads via"));

  struct SignalCase {
    std::optional<std::int32_t> dbm;
    std::optional<std::string> ssid;
    std::string detail;
    ProCheckLevel level;
  };
  // The signal limit lies between -80 dBm, still good, and -81 dBm, a warning. Without a signal
  // figure the level stays good, and without a network name the text falls back to "connected".
  const std::vector<SignalCase> signals = {
      {-80, "Workshop", "Workshop · 192.168.1.20 · -80 dBm", L::Good},
      {-81, "Workshop", "Workshop · 192.168.1.20 · -81 dBm", L::Warn},
      {std::nullopt, std::nullopt, "connected · 192.168.1.20", L::Good},
  };
  for (const auto& c : signals) {
    ProStatusReport r = at(kNow);
    // The address field can hold several addresses with prefix lengths. The row shows the IPv4 one
    // without its /24 and leaves out the IPv6 one.
    r.interfaces["wlan0"] = {"UP", "192.168.1.20/24 fe80::1/64"};
    r.wifi_signal_dbm = c.dbm;
    r.wifi_ssid = c.ssid;
    EXPECT_EQ(row_of(r, "Wi-Fi"), (ProCheckRow{c.detail, "Network", "Wi-Fi", c.level}));
  }

  // An IPv6 address alone does not make a data link. While pppd is not running the row quotes the
  // service state; once it runs, that state no longer decides the text, even though it still says
  // "failed".
  ProStatusReport modem = at(kNow);
  modem.interfaces["ppp0"] = {"UNKNOWN", "fe80::2/64"};
  modem.services["lte-ppp"] = "failed";
  EXPECT_EQ(row_of(modem, "4G modem")->detail, "off (failed)");
  modem.pppd_running = true;
  EXPECT_EQ(row_of(modem, "4G modem"),
            (ProCheckRow{"service running, no data link (ppp0 down)", "Network", "4G modem", L::Warn}));
  // For a point-to-point link the row must show the local address, not the peer address behind it.
  modem.interfaces["ppp0"] = {"UNKNOWN", "10.64.1.2 peer 10.64.0.1/32"};
  EXPECT_EQ(row_of(modem, "4G modem"), (ProCheckRow{"connected · 10.64.1.2", "Network", "4G modem", L::Good}));

  ProStatusReport hotspot = at(kNow);
  // Zero stations differs from an unset count: zero gives a row, while the empty report above has
  // no hotspot row.
  hotspot.hotspot_stations = 0;
  EXPECT_EQ(row_of(hotspot, "Own hotspot")->detail, "0 device(s) connected");
}

// A rate is the counter difference divided by the seconds between the two probe times, here 10.
// The pairs hold received bytes first, then transmitted bytes.
TEST(ProHealthChecks, TrafficRatesNeedTwoTimedReports) {
  ProStatusReport before = at(kNow - 10);
  ProStatusReport now = at(kNow);
  before.traffic["wlan0"] = {1000, 500};
  // Received: 10230 / 10 = 1023 B/s, the last value shown in bytes. Transmitted: 10240 / 10 = 1024
  // B/s, shown as 1 kB/s.
  now.traffic["wlan0"] = {1000 + 10230, 500 + 10240};
  before.traffic["ppp0"] = {50'000'000, 100};
  // Received: 10485760 / 10 = 1048576 B/s, which is 1.0 MB/s. The transmitted counter fell from
  // 100 to 50; the rate must become 0 instead of a huge wrapped unsigned difference.
  now.traffic["ppp0"] = {50'000'000 + 10485760, 50};  // transmitted counter reset
  EXPECT_EQ(row_of(now, "Traffic", &before),
            (ProCheckRow{"Wi-Fi ↑ 1 kB/s ↓ 1023 B/s   4G ↑ 0 B/s ↓ 1.0 MB/s", "Network", "Traffic", L::Info}));
  EXPECT_FALSE(row_of(now, "Traffic"));
  EXPECT_FALSE(row_of(now, "Traffic", &now));  // not strictly older
  ProStatusReport untimed = before;
  untimed.probe_time.reset();
  EXPECT_FALSE(row_of(now, "Traffic", &untimed));
  // An interface needs a counter in both reports. eth0 is only in the older one and wlan0 and ppp0
  // only in the newer one, so no row results.
  ProStatusReport other = before;
  other.traffic = {{"eth0", {1, 1}}};
  EXPECT_FALSE(row_of(now, "Traffic", &other));
  EXPECT_EQ(ph::rate_text(1023), "1023 B/s");
  EXPECT_EQ(ph::rate_text(1024), "1 kB/s");
  EXPECT_EQ(ph::rate_text(1048576), "1.0 MB/s");
}

// Ages are cut down to whole units, never rounded up: 3599 s is 59 min and 86399 s is 23 h. Times
// in the future count as 0 s. The smallest 64-bit value is included because negating it would
// overflow.
TEST(ProHealthChecks, AgesTable) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {59, "59 s ago"},     {60, "1 min ago"},   {3599, "59 min ago"}, {3600, "1 h ago"},
      {86399, "23 h ago"},  {86400, "1 days ago"}, {-5, "0 s ago"},
      {std::numeric_limits<std::int64_t>::min(), "0 s ago"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ph::ago_text(seconds), text) << seconds;
}

// Keeps the given order and does not sort by time. Times are fractional seconds, as in kNow -
// 30.5.
std::vector<ph::DaemonLogLine> log(std::initializer_list<std::pair<double, std::string>> lines) {
  std::vector<ph::DaemonLogLine> out;
  for (const auto& [t, text] : lines) out.push_back({t, text});
  return out;
}

TEST(ProHealthChecks, DaemonLogScan) {
  // A success ends the running upload when the bare file names match. The folders differ here and
  // the second line has a trailing space, yet both reduce to a.zvd.
  auto f = ph::scan_daemon_log(log({{1, "[cloud_sync] Uploading: /data/kolven/zvd/a.zvd"},
                                    {2, "Upload successful, deleting: /tmp/other/a.zvd "}}));
  EXPECT_FALSE(f.uploading);
  EXPECT_EQ(f.last_success, (ph::UploadLogFacts::Named{"a.zvd", 2}));

  // The success names another file, so a.zvd still counts as uploading since time 1.
  f = ph::scan_daemon_log(log({{1, "[cloud_sync] Uploading: a.zvd"}, {2, "Upload successful, deleting: b.zvd"}}));
  EXPECT_EQ(f.uploading, (ph::UploadLogFacts::Named{"a.zvd", 1}));

  // A SIGTERM line ends the running upload without recording a success or a failure.
  f = ph::scan_daemon_log(log({{1, "[cloud_sync] Uploading: a.zvd"}, {2, "x [cloud_sync] Received SIGTERM"}}));
  EXPECT_FALSE(f.uploading);
  EXPECT_FALSE(f.last_success);
  EXPECT_FALSE(f.last_failure);

  // One line for each remaining kind of fact. The scan only records times: copying stays set
  // although "No new files" follows it, and the row builder later decides which is newer. The name
  // is kept exactly as it follows the first space, hence the leading blank in " 00012.zvd".
  f = ph::scan_daemon_log(log({{1, "Retrieving file  00012.zvd"},
                               {2, "No new files found to download"},
                               {3, "No space available in /data"},
                               {4, "usb: LIBUSB_TRANSFER_TIMED_OUT"},
                               {5, "Abort file transfer"},
                               {6, "Abort file transfer again"},
                               {7, "[cloud_sync] Status file uploaded"}}));
  EXPECT_EQ(f.copying, (ph::UploadLogFacts::Named{" 00012.zvd", 1}));
  EXPECT_EQ(f.all_copied, 2);
  EXPECT_EQ(f.no_space, 3);
  EXPECT_EQ(f.usb_timeouts, std::vector<double>{4});
  EXPECT_EQ(f.copy_aborts, (std::vector<double>{5, 6}));
  EXPECT_EQ(f.status_sent, 7);
}

TEST(ProHealthChecks, UploadRows) {
  ProStatusReport r = at(kNow);
  r.uploader = {{"Bucket", "logs"}, {"Serial", "Z1"}};
  r.cloud_sync_running = true;
  // The sizes are in bytes: 3 MB and 1 MB give the 4.0 MB of the Queue row, and the Now row takes
  // its 3.0 MB from the entry with the same name.
  r.queue = {{"a.zvd", 3 * 1048576, kNow}, {"b.zvd", 1048576, kNow}};
  // 901 s is cut to 15 min, and 30.5 s to 30 s.
  r.daemon_log = log({{kNow - 901.0, "Upload successful, deleting: old.zvd"},
                      {kNow - 30.5, "[cloud_sync] Uploading: a.zvd"}});
  const auto rows = build_check_rows(r, nullptr, kNow);
  EXPECT_EQ(row(rows, "Uploader")->detail, "running · bucket logs/Z1");
  EXPECT_EQ(row(rows, "Now"), (ProCheckRow{"uploading a.zvd (3.0 MB) for 30 s", "Uploads", "Now", L::Good}));
  EXPECT_EQ(row(rows, "Last upload"), (ProCheckRow{"15 min ago (old.zvd)", "Uploads", "Last upload", L::Good}));
  // Something uploads now, so the old success does not count as a stall.
  EXPECT_EQ(row(rows, "Queue"), (ProCheckRow{"2 log(s), 4.0 MB waiting", "Uploads", "Queue", L::Good}));
  EXPECT_EQ(row(rows, "Status.json"), (ProCheckRow{"not sent in the recent log", "Uploads", "Status.json", L::Warn}));

  // A queue counts as stalled when the last success is more than 900 s old. The log is replaced so
  // that no upload is running, which would suppress the warning.
  for (const auto& [age, stalled] : std::vector<std::pair<double, bool>>{{900, false}, {901, true}}) {
    ProStatusReport q = r;
    q.daemon_log = log({{kNow - age, "Upload successful, deleting: old.zvd"}});
    const auto queue = row_of(q, "Queue");
    EXPECT_EQ(queue->detail.ends_with(", nothing uploaded for 15 min"), stalled) << age;
    EXPECT_EQ(queue->level, stalled ? L::Warn : L::Good);
  }

  ProStatusReport failed = r;
  // An upload that is set up but has no running process is bad, not merely informative. Without a
  // serial the text names the bucket alone.
  failed.cloud_sync_running = false;
  failed.uploader.erase("Serial");
  // The failure at 50 s is newer than the success at 100 s, so Last upload reports the failure.
  // The status file went out 700 s ago, which is 11 min and already a warning.
  failed.daemon_log = log({{kNow - 100.0, "Upload successful, deleting: a.zvd"},
                           {kNow - 50.0, "Upload failed, keeping file: b.zvd"},
                           {kNow - 700.0, "[cloud_sync] Status file uploaded"}});
  const auto frows = build_check_rows(failed, nullptr, kNow);
  EXPECT_EQ(row(frows, "Uploader"), (ProCheckRow{"not running (bucket logs)", "Uploads", "Uploader", L::Bad}));
  EXPECT_EQ(row(frows, "Last upload")->detail, "FAILED 50 s ago (b.zvd)");
  EXPECT_EQ(row(frows, "Status.json"),
            (ProCheckRow{"last sent 11 min ago (it waits while a log uploads)", "Uploads", "Status.json", L::Warn}));
  // 660 s also prints as 11 min but is still good, so the level follows the seconds and not the
  // rounded text.
  failed.daemon_log = log({{kNow - 660.0, "[cloud_sync] Status file uploaded"}});
  EXPECT_EQ(row_of(failed, "Status.json"), (ProCheckRow{"sent 11 min ago", "Uploads", "Status.json", L::Good}));
  // Without an upload set up, a sent status file still shows.
  ProStatusReport unconfigured = at(kNow);
  unconfigured.daemon_log = failed.daemon_log;
  EXPECT_TRUE(row_of(unconfigured, "Status.json"));
}

TEST(ProHealthChecks, StuckRows) {
  ProStatusReport r = at(kNow);
  // A partial file counts as left over once it is older than 120 s: the .part file at 121 s does,
  // the .tmp file at exactly 120 s does not. c.zvd has a far older time but is a normal log
  // waiting for upload.
  r.queue = {{"a.zvd.part", 1048576, kNow - 121}, {"b.zvd.tmp", 1048576, kNow - 120}, {"c.zvd", 5, 0}};
  EXPECT_EQ(row_of(r, "Leftover files"),
            (ProCheckRow{"1 file(s), 1.0 MB will never upload: a.zvd.part", "Stuck?", "Leftover files", L::Bad}));

  // A "No space available" line means stopped only while it is less than 60 s old.
  for (const auto& [age, stopped] : std::vector<std::pair<double, bool>>{{59, true}, {60, false}}) {
    ProStatusReport s = at(kNow);
    s.daemon_log = log({{kNow - age, "No space available"}});
    EXPECT_EQ(row_of(s, "Copy from logger")->detail.starts_with("STOPPED"), stopped) << age;
  }
  ProStatusReport cap = at(kNow);
  // Total and used size in KiB. With a limit of 50 percent, 2048 KiB allows 1024 KiB, and 1024 KiB
  // are used, so the folder is exactly at its cap.
  cap.data_fs_kib = {{2048, 1024}};
  cap.max_space_percent = 50;
  cap.use_space_limit = true;
  cap.daemon_log = log({{kNow - 10.0, "No space available"}});
  EXPECT_EQ(row_of(cap, "Copy from logger"),
            (ProCheckRow{"STOPPED: upload folder at its storage cap (1.0 MB of 1.0 MB allowed)", "Stuck?",
                         "Copy from logger", L::Bad}));
  // The newer of the two lines decides. A retrieval 70 s ago beats "all copied" 200 s ago; the
  // next log swaps the order and the result.
  cap.daemon_log = log({{kNow - 200.0, "No new files found to download"}, {kNow - 70.0, "Retrieving file 7.zvd"}});
  EXPECT_EQ(row_of(cap, "Copy from logger")->detail, "file 7.zvd, 1 min ago");
  cap.daemon_log = log({{kNow - 70.0, "Retrieving file 7.zvd"}, {kNow - 10.0, "No new files found to download"}});
  EXPECT_EQ(row_of(cap, "Copy from logger"),
            (ProCheckRow{"all logs copied (1.0 MB of 1.0 MB allowed)", "Stuck?", "Copy from logger", L::Good}));
  cap.use_space_limit = false;
  cap.daemon_log.clear();
  EXPECT_EQ(row_of(cap, "Copy from logger")->detail, "idle");

  ProStatusReport usb = at(kNow);
  // The timeout 4000 s ago counts in the total but lies outside the last hour of 3600 s, so the
  // row only informs. One recent timeout raises it to a warning.
  usb.daemon_log = log({{kNow - 4000.0, "LIBUSB_TRANSFER_TIMED_OUT"}, {kNow - 100.0, "Abort file transfer"}});
  EXPECT_EQ(row_of(usb, "USB timeouts"),
            (ProCheckRow{"1 in the recent log (0 in the last hour); each can leave a leftover file", "Stuck?",
                         "USB timeouts", L::Info}));
  usb.daemon_log.push_back({kNow - 10.0, "x LIBUSB_TRANSFER_TIMED_OUT"});
  EXPECT_EQ(row_of(usb, "USB timeouts")->detail,
            "2 in the recent log (1 in the last hour); each can leave a leftover file");
  EXPECT_EQ(row_of(usb, "USB timeouts")->level, L::Warn);
  EXPECT_EQ(row_of(usb, "Copy aborts")->detail,
            "1 (HALDORA reading the SD card or sending a configuration aborts the copy)");

  // Free space comes first, then the total. Below 150 MB free the card is reported as bad.
  ProStatusReport sd = at(kNow);
  sd.cloud_space_mb = {{149, 3000}};
  EXPECT_EQ(row_of(sd, "Logger SD card"), (ProCheckRow{"149 MB free of 3000 MB", "Stuck?", "Logger SD card", L::Bad}));
  sd.cloud_space_mb = {{150, 3000}};
  EXPECT_EQ(row_of(sd, "Logger SD card")->level, L::Good);
}

TEST(ProHealthChecks, FailoverTimesMatchGnuDate) {
  // A leap day, the last second of 1999, and 2147483648 seconds since 1970, one more than a signed
  // 32-bit time can hold. The " x" appended below shows that text after the stamp is ignored.
  for (const std::string stamp : {"2024-02-29 13:45:01", "1999-12-31 23:59:59", "2038-01-19 03:14:08"}) {
    const auto parsed = ph::parse_failover_time(stamp + " x");
    ASSERT_TRUE(parsed) << stamp;
    EXPECT_EQ(std::to_string(*parsed), capture({"/usr/bin/date", "-u", "-d", stamp, "+%s"})) << stamp;
  }
  // In order: no leap day in that year, month 13, hour 24, a T in place of the space, a one-digit
  // month and a one-digit second.
  for (const std::string bad : {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-01-01 24:00:00",
                                "2024-01-01T00:00:00", "2024-1-01 00:00:00 x", "2024-01-01 00:00:6"}) {
    EXPECT_FALSE(ph::parse_failover_time(bad)) << bad;
  }
  // Lines count only when they begin with a valid stamp, so the first two are passed over despite
  // their wording. The three expected times lie 600 s apart, like the stamps.
  ph::FailoverFacts f;
  ph::scan_failover_log({"switching to ppp0", "garbage line that says switching to ppp0",
                         "2024-01-01 00:00:00 switching to ppp0", "2024-01-01 00:10:00 route -> wlan0",
                         "2024-01-01 00:20:00 Restarting kolvend"},
                        f);
  EXPECT_EQ(f.to_4g, 1704067200);
  EXPECT_EQ(f.to_wifi, 1704067800);
  EXPECT_EQ(f.daemon_restart, 1704068400);
}

TEST(ProHealthChecks, FailoverAndRestartRows) {
  // Formats with -u because the parser reads the stamps in the failover log as UTC; local time
  // would shift the ages by the zone offset.
  const auto stamp = [](std::int64_t t) { return capture({"/usr/bin/date", "-u", "-d", "@" + std::to_string(t),
                                                          "+%Y-%m-%d %H:%M:%S"}); };
  ProStatusReport r = at(kNow);
  // A switch to 4G with no later return means the device is still on 4G; 7200 s is 2 h.
  r.failover_log = {stamp(kNow - 7200) + " switching to ppp0"};
  EXPECT_EQ(row_of(r, "Failover"),
            (ProCheckRow{"on 4G (mobile data) since Wi-Fi was lost 2 h ago", "Network", "Failover", L::Warn}));
  r.failover_log.push_back(stamp(kNow - 600) + " ppp0 -> wlan0");
  EXPECT_EQ(row_of(r, "Failover")->detail,
            "Wi-Fi dropped 2 h ago and came back 10 min ago: uploads went over 4G meanwhile");
  // A switch exactly 86400 s old is out of the window. The return to Wi-Fi at 80000 s lies inside
  // it but does not bring the row back alone.
  r.failover_log = {stamp(kNow - 86400) + " switching to ppp0", stamp(kNow - 80000) + " -> wlan0"};
  EXPECT_EQ(row_of(r, "Failover"), (ProCheckRow{"no switch to 4G in the last day", "Network", "Failover", L::Good}));

  // The same one-day window holds for restarts: 86399 s still gives a row, 86400 s does not.
  r.failover_log = {stamp(kNow - 86399) + " Restarting kolvend"};
  EXPECT_EQ(row_of(r, "Daemon restart")->detail,
            "23 h ago: a Wi-Fi / 4G change restarted the logger daemon (a copy or upload in progress is cut off)");
  r.failover_log = {stamp(kNow - 86400) + " Restarting kolvend"};
  EXPECT_FALSE(row_of(r, "Daemon restart"));
}

TEST(ProHealthChecks, SystemRows) {
  // A clock 5 s off gets no remark in the row; the last checks show that 6 s does.
  ProStatusReport r = at(kNow + 5);
  r.services = {{"kolvend", "active"}, {"hostapd", "inactive"}, {"chronyd", "active"}};
  r.data_fs_kib = {{2048, 1024}};
  r.failover_switches = 1001;
  const auto rows = build_check_rows(r, nullptr, kNow);
  const std::string date = capture({"/usr/bin/date", "-u", "-d", "@" + std::to_string(kNow + 5), "+%Y-%m-%d %H:%M:%S"});
  // Takes everything from the first System row to the end, so the comparison also proves that no
  // other group follows.
  const std::vector<ProCheckRow> system(std::find_if(rows.begin(), rows.end(),
                                                     [](const ProCheckRow& x) { return x.group == "System"; }),
                                        rows.end());
  const std::vector<ProCheckRow> expected = {
      {"active", "System", "Logger daemon", L::Good},
      {"inactive", "System", "Hotspot service", L::Warn},
      {"active", "System", "Time sync", L::Good},
      {date + " UTC", "System", "Clock", L::Good},
      {"1.0 MB used of 2.0 MB", "System", "Storage /data", L::Info},
      {"1001 repeated \"Switched to … as the default route\" lines (one every 20 s, kept in RAM until reboot)",
       "System", "Failover log", L::Info},
  };
  EXPECT_EQ(system, expected);

  // A clock difference of 121 s warns, while 120 s is still good.
  ProStatusReport failed = at(kNow + 121);
  failed.services = {{"kolvend", "failed"}};
  EXPECT_EQ(row_of(failed, "Logger daemon")->level, L::Bad);
  // The first 19 characters are the date and time, such as 2023-11-14 22:13:20; the rest is the
  // zone and the difference.
  EXPECT_EQ(row_of(failed, "Clock")->detail.substr(19), " UTC (+121 s vs this PC)");
  EXPECT_EQ(row_of(failed, "Clock")->level, L::Warn);
  EXPECT_EQ(row_of(at(kNow - 6), "Clock")->detail.substr(19), " UTC (-6 s vs this PC)");
  EXPECT_EQ(row_of(at(kNow - 120), "Clock")->level, L::Good);
}

TEST(ProHealthChecks, HugeFiguresDoNotWrap) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  ProStatusReport r = at(std::numeric_limits<std::int64_t>::max());
  // Each size is about 2^64 bytes, or 2^44 MB. The two waiting logs add up to 2^45 =
  // 35184372088832 MB, a sum that no longer fits in 64 bits. The smallest time makes c.tmp an
  // extreme case for the age calculation.
  r.queue = {{"a.zvd", kMax, 0}, {"b.zvd", kMax, 0}, {"c.tmp", kMax, std::numeric_limits<std::int64_t>::min()}};
  r.cloud_space_mb = {{kMax, kMax}};
  // 2^64 KiB is 2^54 = 18014398509481984 MB. 80 percent of it is 14411518807585587.2, and doubles
  // of that size are 2 apart, so the text ends in 588.
  r.data_fs_kib = {{kMax, kMax}};
  r.max_space_percent = 80;
  r.use_space_limit = true;
  // A NaN time compares false in every ordering, so the retrieval must not win over "all copied",
  // even though that line has an absurdly early time.
  r.daemon_log = log({{-1e300, "No new files found to download"}, {std::nan(""), "Retrieving file x"}});
  // The probe time is the largest 64-bit value and the current time the smallest. They differ by
  // 2^64 - 1, which a signed subtraction cannot hold.
  const auto rows = build_check_rows(r, nullptr, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(row(rows, "Queue")->detail.substr(0, 34), "2 log(s), 35184372088832.0 MB wait");
  EXPECT_EQ(row(rows, "Leftover files")->detail,
            "1 file(s), 17592186044416.0 MB will never upload: c.tmp");
  EXPECT_EQ(row(rows, "Logger SD card")->level, L::Good);
  EXPECT_EQ(row(rows, "Copy from logger")->detail,
            "all logs copied (18014398509481984.0 MB of 14411518807585588.0 MB allowed)");
  EXPECT_TRUE(row(rows, "Clock")->detail.ends_with(" (+18446744073709551615 s vs this PC)"))
      << row(rows, "Clock")->detail;
}

}  // namespace pro_health_checks_test

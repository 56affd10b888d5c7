// The upload's line protocol read by a real InfluxDB (Debian's 1.6 on the
// loopback interface, whose /write takes the same gzip line protocol as the
// version 2 write API): every value and time the server keeps equals the
// InfluxDB CSV export of the same log.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "haldora_services/http.hpp"
#include "job_fixture.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace jf = job_fixture;
namespace fs = std::filesystem;
namespace fx = fenwyr_files::export_;
namespace http = haldora_services::http;
namespace influxdb = haldora_services::influxdb;

constexpr const char* kInfluxd = "/usr/bin/influxd";

// (signal, time in ns) -> value with 15 significant digits.
using Points = std::map<std::pair<std::string, std::int64_t>, std::string>;

// Both sides of the comparison go through this one formatter, so values are compared as text. A
// double carries any 15-digit decimal faithfully, so differences in the last bits from printing
// and parsing again do not count.
std::string digits15(double v) { return fenwyr_core::netfmt::format_general(v, 15); }

// "2025-12-16T16:20:00.00030Z" as nanoseconds since 1970.
std::int64_t rfc3339_ns(const std::string& t) {
  using namespace std::chrono;
  // The fields are read at fixed positions, so the text must have exactly the form shown above.
  // std::stoi throws on anything that does not start with a number.
  const int y = std::stoi(t.substr(0, 4));
  const unsigned mo = static_cast<unsigned>(std::stoi(t.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(t.substr(8, 2)));
  // Days, hours, minutes and seconds add up to a time point that counts whole seconds, which is
  // why the factor to nanoseconds is 1e9.
  std::int64_t ns = (sys_days{year{y} / month{mo} / day{d}} + hours{std::stoi(t.substr(11, 2))} +
                     minutes{std::stoi(t.substr(14, 2))} + seconds{std::stoi(t.substr(17, 2))})
                        .time_since_epoch()
                        .count() *
                    1'000'000'000LL;
  // Without a fraction the text has 20 characters and a 'Z' at position 19, so this block is
  // skipped.
  if (t.size() > 20 && t[19] == '.') {
    // Leaves off the closing 'Z': the example has 26 characters, so the 5 from position 20 are
    // taken, "00030".
    std::string fraction = t.substr(20, t.size() - 21);
    // Padding on the right turns the digits into nanoseconds: "00030" becomes "000300000", which
    // is 300000 ns.
    fraction.resize(9, '0');
    ns += std::stoll(fraction);
  }
  return ns;
}

// Rows "measurement,name,value,time" after two header lines; names may hold
// commas, so the value and time are taken from the right.
Points csv_points(const std::string& text, const std::string& measurement) {
  // A second row with the same name and time would replace the first, so the size of the map
  // counts distinct pairs, not rows.
  Points out;
  std::size_t at = 0;
  int line_no = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    // If the last line has no line break, end is npos and substr stops at the end of the text.
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    // The counter goes up for blank lines too, because it is stepped before the test for
    // emptiness.
    if (line_no++ < 2 || line.empty()) continue;
    EXPECT_TRUE(line.starts_with(measurement + ",")) << line;
    const std::size_t time_comma = line.rfind(',');
    // For "M,a,b=c,2.5,<time>" the last two commas enclose 2.5, and everything between "M," and
    // the comma at position 7 is the name "a,b=c".
    const std::size_t value_comma = line.rfind(',', time_comma - 1);
    const std::string name = line.substr(measurement.size() + 1, value_comma - measurement.size() - 1);
    const double value = std::stod(line.substr(value_comma + 1, time_comma - value_comma - 1));
    // The server keeps the name as the upload can send it.
    out[{sendable_name(name), rfc3339_ns(line.substr(time_comma + 1))}] = digits15(value);
  }
  return out;
}

// An error means that no answer came. A refusal by the server is still a response, so callers
// check the status as well.
std::expected<http::HttpResponse, std::string> post(const std::string& url, std::span<const std::uint8_t> body,
                                                    bool gzipped) {
  http::HttpRequest request("POST", url);
  if (gzipped) request = http::header(std::move(request), "Content-Encoding", "gzip");
  request.body = body;
  return http::execute(request);
}

// The same log is exported twice, once to the running server and once as CSV. The CSV and the
// server's query result are then both reduced to Points and compared.
TEST(InfluxDbServer, UploadedPointsEqualTheCsvExport) {
  if (!fs::exists(kInfluxd)) GTEST_SKIP() << "influxd is not installed (scripts/install-deps installs it)";
  testkit::ZoneGuard zone("UTC0");
  testkit::TempDir dir;
  // The temporary folder is declared before the server, so it is destroyed after it and the
  // database files outlive the process using them.
  fs::create_directories(dir / "db");
  auto server = testkit::ServerProcess::start(
      {testkit::kPython3.string(), testkit::server_script("influxd_server.py").string(), "--dir", (dir / "db").string()},
      std::chrono::seconds(30));
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  // The database has to exist before the first write. Its name is also the bucket name in the
  // upload's settings below.
  auto created = post(base + "/query?q=" + influxdb::percent_encode("CREATE DATABASE t"), {}, false);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_EQ(created->status, 200);

  // Each row holds five values: the ADC, two signals of frame 0x100, the multiplexor and the one
  // signal it selects. 300 rows therefore hold 1500.
  const fs::path log = jf::write_log(dir.path(), {.rows = 300});
  platform::key_store::KeyStore keys(dir / "keys");
  const fx::ExportSelection full = jf::full_set();
  ExportJobServices services;
  services.keys = &keys;
  std::size_t batches = 0;
  // Our batch bytes, gzipped as the upload sends them, to the 1.x address.
  services.send_batch = [&](InfluxDbBatch& batch, std::string_view text,
                            std::uint64_t lines) -> std::expected<void, std::string> {
    auto body = influxdb::gzip(text);
    if (!body) return std::unexpected(body.error());
    auto answer = post(base + "/write?db=t&precision=ns", *body, true);
    if (!answer) return std::unexpected(answer.error());
    // InfluxDB answers a successful write with 204 and no content. For any other status the body
    // becomes the error text.
    if (answer->status != 204) return std::unexpected(std::string(answer->body.begin(), answer->body.end()));
    // Lines are counted only after the server has accepted them, so a refused batch adds nothing.
    batch.lines_written += lines;
    ++batches;
    return {};
  };

  LogExportRequest upload;
  upload.log_path = log;
  upload.format = &haldora::logs::export_format(3);
  upload.influxdb_target = InfluxDbSettings{base, "o", "t", "token"};
  ConvertSettings settings;
  settings.temp_folder = dir / "spill";
  auto sent = export_logs(upload, &full, settings, {}, services);
  ASSERT_TRUE(sent.has_value()) << sent.error();

  LogExportRequest csv;
  csv.log_path = log;
  csv.output_path = dir / "trip.csv";
  csv.format = &haldora::logs::export_format(2);
  csv.csv_layout = "InfluxDB";
  ConvertSettings csv_settings;
  csv_settings.temp_folder = dir / "spill";
  ASSERT_TRUE(export_logs(csv, &full, csv_settings, {}, services).has_value());
  const Points want = csv_points(testkit::TempDir::read(csv.output_path), jf::kMeasurement);
  // The reported count must equal the number of distinct (signal, time) pairs, so this also fails
  // if two sent values share a name and a time.
  ASSERT_EQ(*sent, "Sent " + std::to_string(want.size()) + " values to bucket \"t\" on " + base);

  // "measurement" in the SELECT is the column that holds the value. The measurement in InfluxDB's
  // sense is the log's name after FROM.
  const std::string query = "SELECT \"measurement\", \"signal\" FROM \"" + std::string(jf::kMeasurement) + "\"";
  // With epoch=ns the server returns times as integers instead of RFC 3339 text, so they can be
  // read as int64 below.
  http::HttpRequest ask("GET", base + "/query?db=t&epoch=ns&q=" + influxdb::percent_encode(query));
  auto answer = http::execute(ask);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const auto json = nlohmann::json::parse(answer->body.begin(), answer->body.end());
  const auto& series = json["results"][0]["series"][0];
  // The loop below reads the columns by position, so their order is checked first.
  ASSERT_EQ(series["columns"], nlohmann::json::array({"time", "measurement", "signal"})) << json.dump();
  Points got;
  for (const auto& row : series["values"]) {
    got[{row[2].get<std::string>(), row[0].get<std::int64_t>()}] = digits15(row[1].get<double>());
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
  // Every name that needs escaping arrived as it is.
  std::set<std::string> names;
  for (const auto& [k, v] : got) names.insert(k.first);
  // The odd signal's name ends in a backslash in the log but in a slash here; the other names are
  // unchanged. Both multiplexed signals appear because the rows alternate between multiplexor 1
  // and 2.
  EXPECT_EQ(names, (std::set<std::string>{"ADC 1", jf::kSpeed, "a,b=c \xC3\xBC/", jf::kMux, jf::kAlpha, jf::kBeta}));
  // Shows that the upload went through the callback above.
  EXPECT_GE(batches, 1u);
}

}  // namespace
}  // namespace fenwyr_files::data::writers

// The InfluxDB CSV of a conversion imported into a real InfluxDB 1.6: every
// sample must arrive as its own point. InfluxDB keeps one point per series
// and time, so times rounded too coarsely, or two series of one name, lose
// samples on import without any error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "fake_services.hpp"
#include "haldora_cli/convert.hpp"
#include "log_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_cli::convert {
namespace {

namespace fs = std::filesystem;
namespace cfg = testkit::zvd_config;

// The first executable match in PATH order wins, as in a shell; an unset PATH falls back to two
// usual folders. The empty result makes the import test skip itself instead of failing.
std::optional<fs::path> find_influxd() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/usr/sbin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    if (d.empty()) continue;
    const fs::path p = fs::path(d) / "influxd";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// A port nobody listens on right now.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to pick an unused port; getsockname below then overwrites this field
  // with the number it chose.
  a.sin_port = 0;
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The status stays 0 unless a well-formed status line arrived, so comparing it with an expected
// code also covers an unreachable server.
struct HttpReply {
  int status = 0;
  std::string body;
};

// One HTTP/1.0 exchange with the local server; status 0 when it cannot be
// reached.
HttpReply http(int port, const std::string& method, const std::string& target, const std::string& body = {}) {
  HttpReply reply;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return reply;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return reply;
  }
  // HTTP/1.0 without keep-alive makes the server close the connection after its reply. The receive
  // loop below relies on that: it reads to the end of the stream and never looks at the reply's
  // Content-Length.
  std::string request = method + " " + target + " HTTP/1.0\r\nHost: localhost\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a peer that has
    // closed into an error return; otherwise SIGPIPE would end the whole test program.
    const ssize_t n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  // In "HTTP/1.1 204 No Content" the code begins at offset 9 and ends with the twelfth character,
  // so anything shorter cannot hold one and counts as no reply.
  if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return reply;
  reply.status = std::atoi(response.c_str() + 9);
  const auto head_end = response.find("\r\n\r\n");
  if (head_end != std::string::npos) reply.body = response.substr(head_end + 4);
  return reply;
}

std::string url_encode(const std::string& s) {
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and %02X would print a
  // sign-extended char with more than two digits. "CREATE DATABASE" becomes "CREATE%20DATABASE".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

// influxd on free ports with its own configuration and data folders.
class InfluxServer {
 public:
  // Returns once the server answers or the waiting time is used up, and reports neither outcome,
  // so the caller has to check ready() before using the port.
  InfluxServer(const fs::path& influxd, const fs::path& folder) {
    port_ = free_port();
    const int rpc = free_port();
    const fs::path conf = folder / "influxdb.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child process reads it.
    std::ofstream(conf) << "reporting-disabled = true\n"
                        << "bind-address = \"127.0.0.1:" << rpc << "\"\n"
                        << "[meta]\n  dir = \"" << (folder / "meta").string() << "\"\n"
                        << "[data]\n  dir = \"" << (folder / "data").string() << "\"\n"
                        << "  wal-dir = \"" << (folder / "wal").string() << "\"\n"
                        << "  query-log-enabled = false\n"
                        << "[http]\n  enabled = true\n  bind-address = \"127.0.0.1:" << port_ << "\"\n"
                        << "  log-enabled = false\n"
                        << "[monitor]\n  store-enabled = false\n"
                        << "[continuous_queries]\n  enabled = false\n";
    const fs::path log = folder / "influxd.log";
    pid_ = ::fork();
    // The child leaves this block only through execl or _exit, so it never runs on into the
    // parent's test code or destructors. Its output goes to the log that the test prints when the
    // server does not start.
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execl(influxd.c_str(), "influxd", "run", "-config", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // At most 300 pauses of 100 ms, about 30 s plus the requests themselves. While nothing listens
    // yet, http() returns status 0 and the loop goes on.
    for (int i = 0; i < 300 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~InfluxServer() {
    // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
    // Waiting for the child also ensures that it has ended before the test's folder, declared
    // earlier and so destroyed later, goes away.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return http(port_, "GET", "/ping").status == 204; }
  int port() const { return port_; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// "2024-05-17T08:00:00.00030Z" as nanoseconds since 1970 (UTC).
std::int64_t rfc3339_ns(const std::string& t) {
  std::tm tm{};
  tm.tm_year = std::stoi(t.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(t.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(t.substr(8, 2));
  tm.tm_hour = std::stoi(t.substr(11, 2));
  tm.tm_min = std::stoi(t.substr(14, 2));
  tm.tm_sec = std::stoi(t.substr(17, 2));
  std::int64_t ns = static_cast<std::int64_t>(::timegm(&tm)) * 1'000'000'000;
  if (t.size() > 20 && t[19] == '.') {
    std::string frac = t.substr(20, t.size() - 21);  // up to the Z
    // Padding on the right turns the fraction into nanoseconds: "00030" becomes "000300000", which
    // is 300000 ns or 0.3 ms. More than nine digits are cut.
    frac.resize(9, '0');
    ns += std::stoll(frac);
  }
  return ns;
}

std::string escape_tag(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == ',' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The annotated CSV's rows as InfluxDB line protocol: the device column is
// the measurement, the signal a tag, the value the field "measurement".
std::string line_protocol(const std::string& csv, std::size_t& rows) {
  std::istringstream lines(csv);
  std::string line, body;
  rows = 0;
  // The two lines before the samples are consumed by the loop's condition, so the body stays
  // empty.
  for (int i = 0; i < 2 && std::getline(lines, line); ++i) {
  }
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    // A row of another shape is left out and not counted, which the test notices through its exact
    // row count.
    if (cells.size() != 4) continue;
    body += escape_tag(cells[0]) + ",signal=" + escape_tag(cells[1]) + " measurement=" + cells[2] + " " +
            std::to_string(rfc3339_ns(cells[3])) + "\n";
    ++rows;
  }
  return body;
}

// Two CAN buses carrying the same message, and an analogue channel sampled
// every 0.3 ms (30 stamps of 10 us).
testkit::LogBytes two_bus_log() {
  auto c = cfg::log_config(10, 1);
  cfg::can_interface(c, 1, 0, 1);
  cfg::can_interface(c, 2, 1, 1);
  for (std::uint16_t uid : {10, 11}) {
    auto& m = cfg::can_message(c, uid, uid == 10 ? 1 : 2);
    // Start and end are equal, so the message covers the single identifier 0x100, which is the 256
    // of the BO_ line in the test's DBC file.
    cfg::set(m, "MessageIdentStart", zvd::blocks::PropValue::u32(0x100));
    cfg::set(m, "MessageIdentEnd", zvd::blocks::PropValue::u32(0x100));
    cfg::set(m, "DLC", zvd::blocks::PropValue::u8(2));
  }
  cfg::channel(c, 3);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 100; ++i) {
    // Stamps run 1000, 1030, 1060 and so on in 10 us units. At whole milliseconds, three or four
    // neighbouring samples would share one time and overwrite each other on import.
    const std::uint32_t t = 1000 + 30 * i;
    records.push_back(testkit::sample_f32(3, t, static_cast<float>(i)));
    // Ten of the 100 rounds also carry the message on both buses at the same stamp. The second bus
    // sends a value one higher, and i stays at 90 or below here, so it fits a byte.
    if (i % 10 == 0) {
      const auto speed = static_cast<std::uint8_t>(i);
      records.push_back(testkit::can_record(10, t, 0x100, 0, {speed, 0}));
      records.push_back(testkit::can_record(11, t, 0x100, 0, {static_cast<std::uint8_t>(speed + 1), 0}));
    }
  }
  b.records(records);
  return b.build();
}

TEST(InfluxDbImport, EverySampleArrivesAsItsOwnPoint) {
  const auto influxd = find_influxd();
  if (!influxd) GTEST_SKIP() << "influxd is not installed (scripts/install-deps installs it)";
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "influx");
  fs::create_directories(dir.path() / "bin");

  testing::write_bytes(dir.path() / "Trip_1234567_20240517_080000.zvd", two_bus_log());
  testing::write_text(dir.path() / "engine.dbc",
                      "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                      "BO_ 256 Engine: 2 ECU\n"
                      " SG_ EngineSpeed : 0|16@1+ (1,0) [0|65535] \"rpm\" ECU\n");
  testing::FakeServices services;
  services.folder = dir.path() / "bin";
  const fs::path csv = dir.path() / "trip.csv";
  // Both buses get the same DBC file, so the signal EngineSpeed exists twice at equal times. The
  // converter has to give the second one its own name.
  auto r = testing::run_line({"convert-file", "-I", (dir.path() / "Trip_1234567_20240517_080000.zvd").string(), "-O",
                              csv.string(), "-F", "InfluxDB", "-S", "can0", (dir.path() / "engine.dbc").string(),
                              "-S", "can1", (dir.path() / "engine.dbc").string()},
                             services);
  ASSERT_EQ(r.code, 0) << r.out;
  std::size_t rows = 0;
  const std::string body = line_protocol(testing::read_all(csv), rows);
  // 100 samples plus 10 messages on each of two buses. Checking this before the import means that
  // a lower count later comes from the database and not from the CSV.
  ASSERT_EQ(rows, 120u) << testing::read_all(csv);

  InfluxServer server(*influxd, dir.path() / "influx");
  ASSERT_TRUE(server.ready()) << testing::read_all(dir.path() / "influx" / "influxd.log");
  ASSERT_EQ(http(server.port(), "POST", "/query?q=" + url_encode("CREATE DATABASE trips")).status, 200);
  const HttpReply written = http(server.port(), "POST", "/write?db=trips&precision=ns", body);
  // InfluxDB answers a write with 204 when it has taken all points; a refusal explains itself in
  // the body.
  ASSERT_EQ(written.status, 204) << written.body;

  const HttpReply counted = http(
      server.port(), "GET",
      "/query?db=trips&q=" + url_encode("SELECT count(\"measurement\") FROM /.*/ GROUP BY \"signal\""));
  ASSERT_EQ(counted.status, 200) << counted.body;
  std::map<std::string, std::int64_t> points;
  const auto json = nlohmann::json::parse(counted.body);
  for (const auto& series : json["results"][0]["series"]) {
    // Each row of the result is a time followed by the count, hence index 1.
    points[series["tags"]["signal"].get<std::string>()] = series["values"][0][1].get<std::int64_t>();
  }
  // 100 samples 0.3 ms apart, and the message's signal once per bus.
  const std::map<std::string, std::int64_t> want{{"ADC 0", 100}, {"EngineSpeed", 10}, {"EngineSpeed_1", 10}};
  EXPECT_EQ(points, want) << counted.body;
}

}  // namespace
}  // namespace haldora_cli::convert

// Our gzip batches against a real line-protocol parser: Debian's InfluxDB 1.6
// on the loopback interface (its /write endpoint takes the same line
// protocol and Content-Encoding as the version 2 write API).

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "haldora_services/http.hpp"
#include "haldora_services/influxdb.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_services::influxdb {
namespace {

constexpr const char* kInfluxd = "/usr/bin/influxd";

// The error side is for a request that got no answer. An HTTP refusal such as 400 comes back as a
// value, so callers check the status separately. The body is only viewed, so its bytes must live
// until the call returns.
std::expected<http::HttpResponse, std::string> send(const std::string& method, const std::string& url,
                                                    std::span<const std::uint8_t> body = {}, bool gzipped = false) {
  http::HttpRequest request(method, url);
  if (gzipped) {
    request = http::header(std::move(request), "Content-Type", "text/plain; charset=utf-8");
    request = http::header(std::move(request), "Content-Encoding", "gzip");
  }
  request.body = body;
  return http::execute(request);
}

TEST(InfluxDbServer, GzipBatchesAreParsedAndCounted) {
  if (!std::filesystem::exists(kInfluxd)) GTEST_SKIP() << "influxd is not installed (scripts/install-deps installs it)";
  // Declared before the server, the directory is destroyed after it, so the server does not lose
  // it while running.
  testkit::TempDir dir;
  auto server = testkit::ServerProcess::start(
      {testkit::kPython3.string(), testkit::server_script("influxd_server.py").string(), "--dir", dir.path().string()},
      std::chrono::seconds(30));
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());

  auto created = send("POST", base + "/query?q=" + percent_encode("CREATE DATABASE logs"));
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_EQ(created->status, 200);

  // Two batches as the export writes them: lines of one measurement, times in ns.
  std::uint64_t lines = 0;
  for (int batch = 0; batch < 2; ++batch) {
    std::string text;
    // The line counter runs on through both batches, so the second starts 3,000,000 ns after the
    // first. InfluxDB overwrites a point with the same series and time, so repeated times would
    // lower the count.
    for (int i = 0; i < 3000; ++i, ++lines) {
      text += "speed,bus=CAN1 value=" + std::to_string(i * 0.5) + " " +
              std::to_string(1'700'000'000'000'000'000LL + static_cast<long long>(lines) * 1000) + "\n";
    }
    auto body = gzip(text);
    ASSERT_TRUE(body.has_value());
    auto written = send("POST", base + "/write?db=logs&precision=ns", *body, true);
    ASSERT_TRUE(written.has_value()) << written.error();
    // 204 is the success answer of a write, which has no content; the body is printed only when
    // the check fails.
    EXPECT_EQ(written->status, 204) << std::string(written->body.begin(), written->body.end());
  }

  auto counted = send("GET", base + "/query?db=logs&q=" + percent_encode("SELECT count(value) FROM speed"));
  ASSERT_TRUE(counted.has_value()) << counted.error();
  auto answer = nlohmann::json::parse(counted->body.begin(), counted->body.end());
  // A row holds the time first and the count second, hence the index 1. The count must be 2 * 3000
  // = 6000.
  EXPECT_EQ(answer["results"][0]["series"][0]["values"][0][1].get<std::uint64_t>(), lines) << answer.dump();

  // A broken line is refused with 400, which reads as our sentence.
  auto broken = gzip("speed,bus=CAN1 value= 1\n");
  ASSERT_TRUE(broken.has_value());
  auto refused = send("POST", base + "/write?db=logs&precision=ns", *broken, true);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  ASSERT_EQ(refused->status, 400);
  // These settings only feed the sentence; the request above used its own address.
  const InfluxDbSettings settings{base, "o", "logs", "t"};
  // Only the start is compared, since a message from the server may follow it.
  EXPECT_TRUE(status_text(settings, *refused).starts_with("The InfluxDB server did not accept the data (HTTP 400)."))
      << status_text(settings, *refused);
}

}  // namespace
}  // namespace haldora_services::influxdb

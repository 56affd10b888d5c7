#pragma once
// The S3 test storage of tests/servers/s3_server.py for one test: a bucket
// folder in a temporary root, the server's credentials and the requests it
// saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "haldora_services/s3.hpp"
#include "loopback.hpp"
#include "testkit/python.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_services::testing {

class S3Storage {
 public:
  static constexpr std::string_view kAccessKey = "AKIDLOOPBACKTEST";
  static constexpr std::string_view kSecretKey = "loopback/secret+Key=1";
  static constexpr std::string_view kRegion = "eu-west-3";

  struct Options {
    std::vector<std::string> buckets{"logs"};
    int page_size = 0;                                    // 0: the request's max-keys (1000)
    nlohmann::json uploads = nlohmann::json::array();    // unfinished multipart uploads
    nlohmann::json scenario = nlohmann::json::array();   // canned answers
    std::string last_modified = "2026-12-17T08:30:00+01:00";  // of every object; "now": the server's start
    int delay_ms = 0;  // every answer held this long
  };

  S3Storage() : S3Storage(Options{}) {}
  explicit S3Storage(const Options& options) {
    const auto& buckets = options.buckets;
    std::filesystem::create_directory(dir_ / "root");
    for (const auto& b : buckets) std::filesystem::create_directory(dir_ / "root" / b);
    const auto secret_file = dir_.write("secret", kSecretKey);
    auto started = testkit::ServerProcess::start(
        {testkit::kPython3.string(), testkit::server_script("s3_server.py").string(), "--root",
         (dir_ / "root").string(), "--access-key", std::string(kAccessKey), "--secret-key-file",
         secret_file.string(), "--region", std::string(kRegion), "--log", (dir_ / "requests.jsonl").string(),
         "--page-size", std::to_string(options.page_size), "--uploads", options.uploads.dump(), "--scenario",
         options.scenario.dump(), "--last-modified", options.last_modified, "--delay-ms",
         std::to_string(options.delay_ms)});
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    server_.emplace(std::move(*started));
  }

  bool running() const { return server_.has_value(); }
  std::uint16_t port() const { return server_ ? server_->port() : 0; }

  // An account of the given type whose endpoint is this server.
  haldora_model::accounts::CloudAccount account(std::uint8_t type, std::string_view bucket = "logs") const {
    haldora_model::accounts::CloudAccount a;
    a.s3_type = type;
    a.endpoint = "http://localhost:" + std::to_string(port());
    a.bucket = std::string(bucket);
    a.region = std::string(kRegion);
    a.access_key = std::string(kAccessKey);
    a.secret_key = std::string(kSecretKey);
    return a;
  }

  // The file that holds an object.
  std::filesystem::path object_file(std::string_view bucket, std::string_view key) const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (const char c : key) {
      name.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      name.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
    }
    return dir_.path() / "root" / bucket / name;
  }

  // The stored bytes of an object, or nothing.
  std::optional<std::string> stored(std::string_view bucket, std::string_view key) const {
    const auto file = object_file(bucket, key);
    if (!std::filesystem::exists(file)) return std::nullopt;
    return testkit::TempDir::read(file);
  }

  // hashlib's SHA-256 (lower-case hex) of an object as the server stored
  // it; empty, with a test failure, when the reference cannot tell.
  std::string reference_sha256(std::string_view bucket, std::string_view key) const {
    testkit::TempDir dir;
    const nlohmann::json cases = nlohmann::json::array({{{"sha256_of_file", object_file(bucket, key)}}});
    const auto file = dir.write("cases.json", cases.dump());
    const auto run = testkit::run_python(testkit::server_script("s3_sigv4.py"), {file.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) return {};
    return nlohmann::json::parse(run.output)[0].get<std::string>();
  }

  std::vector<nlohmann::json> requests() const { return read_request_log(dir_ / "requests.jsonl"); }

 private:
  testkit::TempDir dir_;
  std::optional<testkit::ServerProcess> server_;
};

}  // namespace haldora_services::testing

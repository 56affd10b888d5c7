#pragma once
// A scripted HTTP server on the loopback interface for one test, with the
// requests it saw.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_services::testing {

// The requests a test server logged, one JSON object a line, in order.
inline std::vector<nlohmann::json> read_request_log(const std::filesystem::path& log) {
  std::vector<nlohmann::json> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

// A text the test server logged as Latin-1 (a body, a gunzipped body) back
// as its bytes: the log is UTF-8 of Latin-1 characters, one byte each.
inline std::string latin1_bytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xC0 && i + 1 < text.size()) {
      out.push_back(static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

class Loopback {
 public:
  explicit Loopback(const nlohmann::json& scenario) {
    auto started = testkit::start_http_server(scenario.dump(), dir_ / "requests.jsonl");
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    server_.emplace(std::move(*started));
  }

  bool running() const { return server_.has_value(); }
  std::uint16_t port() const { return server_ ? server_->port() : 0; }
  std::string url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
  }

  // Every request the server saw, in order.
  std::vector<nlohmann::json> requests() const { return read_request_log(dir_ / "requests.jsonl"); }

 private:
  testkit::TempDir dir_;
  std::optional<testkit::ServerProcess> server_;
};

}  // namespace haldora_services::testing

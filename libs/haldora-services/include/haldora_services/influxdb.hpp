#pragma once
// Sending decoded log data to an InfluxDB server (version 2 write API): the
// target settings and their checks, the write address, the upload of one
// line-protocol batch (gzip, retries while the server is busy, halving of
// batches it finds too large) and the sentences for every answer.
//
// Everything is synchronous and runs on the export's worker thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"
#include "haldora_services/http.hpp"
#include "platform/key_store.hpp"

namespace haldora_services::influxdb {

// The default address offered for a new target, and the example shown when
// an address cannot be read.
inline constexpr std::string_view kExampleUrl = "http://localhost:8086";

// The export target. Every field is used trimmed.
struct InfluxDbSettings {
  std::string url;
  std::string org;
  std::string bucket;
  std::string token;  // in clear; never put into an error text or a log
  // Every copy (the settings window's, the export job's) wipes its token as
  // it goes.
  ~InfluxDbSettings() { platform::key_store::wipe(token.data(), token.capacity()); }
};

// The upload state of one export, owned by the export writer.
struct InfluxDbUpload {
  explicit InfluxDbUpload(const InfluxDbSettings& settings_) : settings(&settings_) {}

  std::vector<std::uint8_t> buffer;  // the writer's collected lines
  const InfluxDbSettings* settings;  // borrowed
  std::optional<fenwyr_files::export_::ExportCancel> cancel;
  std::uint64_t pending_lines = 0;
  std::uint64_t max_lines = 5000;
  std::uint64_t max_bytes = 1'048'576;
  std::uint64_t lines_written = 0;  // lines the server accepted
  std::uint64_t requests_sent = 0;  // retries and split halves included
  // Sleeps one piece of a busy wait (never more than 50 ms at a time); tests
  // replace it to run without real waits.
  std::function<void(std::chrono::milliseconds)> sleeper;
};

// Older names of the same things.
using InfluxDbBatch = InfluxDbUpload;

// Success, or the first missing field / the unreadable address as a sentence.
std::expected<void, std::string> validate_settings(const InfluxDbSettings& settings);

// A warning when the token would cross the network unencrypted (plain http
// to a host that is not this machine); nothing otherwise. The settings stay
// valid either way.
std::optional<std::string> insecure_target_warning(const InfluxDbSettings& settings);

// The URL trimmed and without trailing "/" characters.
std::string trimmed_url(std::string_view url);
// bucket "<bucket>" on <url>
std::string target_text(const InfluxDbSettings& settings);
// <url>/api/v2/write?org=<org>&bucket=<bucket>&precision=ns
std::string write_url(const InfluxDbSettings& settings);
// The trimmed text with every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encode(std::string_view text);
// "Token " and the trimmed token.
std::string token_header_value(std::string_view token);

// Compresses `text` into one gzip member (deflate level 1, time 0, OS 255).
std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text);

// Uploads one batch of `lines` lines; updates lines_written and requests_sent.
std::expected<void, std::string> write_batch(InfluxDbUpload& upload, std::string_view text,
                                             std::uint64_t lines);
inline std::expected<void, std::string> send_batch(InfluxDbUpload& upload, std::string_view text,
                                                   std::uint64_t lines) {
  return write_batch(upload, text, lines);
}

// The sentence for an unsuccessful answer.
std::string status_text(const InfluxDbSettings& settings, const http::HttpResponse& answer);
// The server's own "message", trimmed, when the body carries a non-empty one.
std::optional<std::string> error_message(std::span<const std::uint8_t> body);
// `text`, followed by " The server said: " and the message when there is one.
std::string error_message_text(std::string_view text, std::span<const std::uint8_t> body);
// The sentence for a server that cannot be reached.
std::string unreachable_text(std::string_view url, std::string_view error);
// 1: "buckets" is a non-empty array; 0: it is empty; 2: anything else.
int answer_lists_bucket(nlohmann::json value);
// Whether the text, lower-cased, contains "point".
bool mentions_point(std::string_view text);

}  // namespace haldora_services::influxdb

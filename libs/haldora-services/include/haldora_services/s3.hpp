#pragma once
// Access to S3-type buckets: the validated connection made from a stored
// cloud account, and the one operation that signs and sends every bucket
// request.
//
// `client_from_settings` is pure (no network, no files). `send_signed`
// blocks its thread; callers run it inside background jobs. The secret key
// travels only into the signing key: it is never sent, never part of an
// error text, and a printed `S3Client` shows only whether it is set.

#include <chrono>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora_model/accounts.hpp"
#include "haldora_services/http.hpp"
#include "platform/key_store.hpp"

namespace haldora_services::s3 {

// The public AWS S3 domain. The China partition is the same domain with
// ".cn" behind it.
inline constexpr std::string_view kAwsDomain = "amazonaws.com";

// Storage types and connection types as a cloud account stores them.
inline constexpr std::uint8_t kTypeAws = 0;
inline constexpr std::uint8_t kTypeCompatible = 1;
inline constexpr std::uint8_t kTypeGcs = 2;
inline constexpr std::uint8_t kConnectionPlain = 0;
inline constexpr std::uint8_t kConnectionSsl = 1;

// A validated connection to one bucket. Every field is the client's own copy.
struct S3Client {
  std::string host;               // without scheme, port or path; IPv6 keeps its brackets
  std::string region;             // signing region, never empty
  std::string bucket;             // trimmed
  std::string access_key_id;      // trimmed
  // In clear; wiped wherever a copy of the client goes (workers get copies).
  platform::key_store::SecretString secret_access_key;
  std::uint16_t port = 443;
  bool tls = true;
  bool path_style = false;  // bucket as the first path segment instead of a host prefix
  bool is_aws = false;      // chooses the wording of advice and error texts

  friend bool operator==(const S3Client&, const S3Client&) = default;
};

// Every field but the secret, which shows as "<set>" or "<empty>".
void PrintTo(const S3Client& client, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const S3Client& client);

// The connection of a stored account, or the sentence for the user.
std::expected<S3Client, std::string> client_from_settings(const haldora_model::accounts::CloudAccount& account);

// The region named by an endpoint host such as "s3.eu-west-2.amazonaws.com"
// or "s3-eu-west-1.amazonaws.com"; nothing for the global endpoint and for
// hosts of another form. Letter case matters: callers lower-case first.
std::optional<std::string> region_from_host(std::string_view host);

// 3 to 63 bytes of "a"-"z", "0"-"9" and "-", not beginning or ending in "-":
// such a bucket can be a host name label (virtual-hosted addressing).
bool is_dns_bucket_name(std::string_view name);

// The AWS endpoint host of a region.
std::string default_host(std::string_view region);

// One file to write into a bucket.
struct UploadItem {
  std::string name;  // object name inside the logger's folder
  std::vector<std::uint8_t> body;
  std::string content_type;
  friend bool operator==(const UploadItem&, const UploadItem&) = default;
};

// One query parameter, not yet encoded.
using QueryPair = std::pair<std::string, std::string>;

// Signs one request for the service "s3" at `time` and sends it. Any answer
// is returned whatever its status; only a failed exchange (or a stop from
// the sink's progress callback) gives an error text, which carries advice
// on what to check. With a sink, the body of a 200 answer goes into it.
std::expected<http::HttpResponse, std::string> send_signed(
    const S3Client& client, std::string_view method, std::optional<std::string_view> key,
    std::span<const QueryPair> query, std::span<const std::uint8_t> body,
    std::optional<std::string_view> content_type, std::chrono::system_clock::time_point time,
    std::optional<std::string_view> range, http::DownloadSink* sink);

// A whole object, signed now. A status other than 200 gives
// "GET <key>: HTTP <status>".
std::expected<std::vector<std::uint8_t>, std::string> get(const S3Client& client, std::string_view key);

// The user text of a failed exchange: "Cannot reach the storage: <e>." and
// the advice that fits the failure.
std::string connection_advice(const S3Client& client, std::string_view error);

}  // namespace haldora_services::s3

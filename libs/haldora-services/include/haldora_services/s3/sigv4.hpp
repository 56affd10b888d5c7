#pragma once
// AWS Signature Version 4, the pieces of it a bucket request needs. Each
// step is its own function so that it can be checked against published
// examples; `sign` runs them in order for one request.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "haldora_services/s3.hpp"

namespace haldora_services::s3::sigv4 {

using Mac = std::array<std::uint8_t, 32>;

// Percent-encoding of each byte but A-Z a-z 0-9 - . _ ~ (and "/" when
// `keep_slash`), with upper-case hexadecimal digits.
std::string uri_encode(std::string_view text, bool keep_slash);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string hex_digest(std::span<const std::uint8_t> bytes);
std::string hex_digest(std::string_view text);

// Lower-case hexadecimal of any bytes.
std::string hex(std::span<const std::uint8_t> bytes);

// HMAC-SHA256 of the message under the key (any key length).
Mac hmac_sha256(std::span<const std::uint8_t> key, std::string_view message);

// The Host value: the bucket in front of the host unless path style, and
// ":port" unless the port is the scheme's default.
std::string host_header(const S3Client& client);

// "/" and the encoded key, or in path style "/" and the encoded bucket and,
// when there is a key, "/" and the encoded key.
std::string canonical_uri(const S3Client& client, std::string_view key);

// Encoded pairs sorted by name, then value, joined as "n=v&n=v".
std::string canonical_query(std::span<const QueryPair> query);

// "%Y%m%dT%H%M%SZ" of the time, in UTC, to the second.
std::string amz_date(std::chrono::system_clock::time_point time);

// The three signed headers' names, in their canonical order.
inline constexpr std::string_view kSignedHeaders = "host;x-amz-content-sha256;x-amz-date";

// Method, URI, query, canonical headers (host, x-amz-content-sha256,
// x-amz-date, each value's runs of white space collapsed), signed headers
// and payload hash, joined by LF.
std::string canonical_request(std::string_view method, std::string_view uri, std::string_view query,
                              std::string_view host, std::string_view payload_hash, std::string_view amz_date);

// "<date stamp>/<region>/<service>/aws4_request".
std::string credential_scope(std::string_view date_stamp, std::string_view region, std::string_view service);

// "AWS4-HMAC-SHA256", the x-amz-date, the scope and the canonical request's
// hash, joined by LF.
std::string string_to_sign(std::string_view amz_date, std::string_view scope, std::string_view canonical_request);

// The chain of HMACs from "AWS4" + secret over date stamp, region, service
// and "aws4_request".
Mac signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                std::string_view service);

// "AWS4-HMAC-SHA256 Credential=<access key>/<scope>, SignedHeaders=<...>,
// Signature=<hex>".
std::string authorization(std::string_view access_key_id, std::string_view scope, std::string_view signed_headers,
                          std::string_view signature);

// What `send_signed` puts on the wire for one request.
struct Signed {
  std::string url;           // scheme, host value, canonical URI and query, exactly as signed
  std::string amz_date;
  std::string payload_hash;
  std::string authorization;
};

Signed sign(const S3Client& client, std::string_view method, std::string_view key, std::span<const QueryPair> query,
            std::span<const std::uint8_t> body, std::chrono::system_clock::time_point time);

}  // namespace haldora_services::s3::sigv4

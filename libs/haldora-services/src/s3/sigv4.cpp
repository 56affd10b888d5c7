#include "haldora_services/s3/sigv4.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "haldora_model/project/sha256.hpp"

namespace haldora_services::s3::sigv4 {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The value's white-space-separated words joined by single spaces.
std::string collapse_spaces(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_ascii_space(value[i])) ++i;
    const std::size_t start = i;
    while (i < value.size() && !is_ascii_space(value[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(value.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

std::string uri_encode(std::string_view text, bool keep_slash) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (keep_slash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 0x0F]);
    }
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHexLower[b >> 4]);
    out.push_back(kHexLower[b & 0x0F]);
  }
  return out;
}

std::string hex_digest(std::span<const std::uint8_t> bytes) { return hex(haldora_model::project::sha256(bytes)); }

std::string hex_digest(std::string_view text) { return hex_digest(bytes_of(text)); }

Mac hmac_sha256(std::span<const std::uint8_t> key, std::string_view message) {
  Mac mac{};
  unsigned int size = 0;
  static constexpr std::uint8_t kNothing = 0;
  // HMAC() fails only when the digest is unavailable, which OpenSSL's
  // built-in SHA-256 never is.
  ::HMAC(EVP_sha256(), key.empty() ? &kNothing : key.data(), static_cast<int>(key.size()),
         message.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(message.data()), message.size(),
         mac.data(), &size);
  return mac;
}

std::string host_header(const S3Client& client) {
  std::string out;
  if (!client.path_style) {
    out.append(client.bucket);
    out.push_back('.');
  }
  out.append(client.host);
  const std::uint16_t default_port = client.tls ? 443 : 80;
  if (client.port != default_port) {
    out.push_back(':');
    out.append(std::to_string(client.port));
  }
  return out;
}

std::string canonical_uri(const S3Client& client, std::string_view key) {
  const std::string encoded_key = uri_encode(key, true);
  std::string out = "/";
  if (client.path_style) {
    out.append(uri_encode(client.bucket, false));
    if (!encoded_key.empty()) out.push_back('/');
  }
  out.append(encoded_key);
  return out;
}

std::string canonical_query(std::span<const QueryPair> query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  // std::string compares bytes as unsigned char, the order the signature needs.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out.push_back('&');
    out.append(name);
    out.push_back('=');
    out.append(value);
  }
  return out;
}

std::string amz_date(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char text[17];
  const int year = static_cast<int>(date.year());
  // Years outside 0000-9999 cannot be written in four digits; clamp so the
  // text keeps its shape (a server then refuses the skewed time).
  const unsigned y = static_cast<unsigned>(std::clamp(year, 0, 9999));
  const unsigned fields[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10};
  std::size_t n = 0;
  for (const unsigned d : fields) text[n++] = static_cast<char>('0' + d);
  auto two = [&](unsigned v) {
    text[n++] = static_cast<char>('0' + v / 10);
    text[n++] = static_cast<char>('0' + v % 10);
  };
  two(static_cast<unsigned>(date.month()));
  two(static_cast<unsigned>(date.day()));
  text[n++] = 'T';
  two(static_cast<unsigned>(clock.hours().count()));
  two(static_cast<unsigned>(clock.minutes().count()));
  two(static_cast<unsigned>(clock.seconds().count()));
  text[n++] = 'Z';
  return std::string(text, n);
}

std::string canonical_request(std::string_view method, std::string_view uri, std::string_view query,
                              std::string_view host, std::string_view payload_hash, std::string_view amz_date) {
  struct Line {
    std::string name;
    std::string value;
  };
  std::array<Line, 3> headers{Line{"host", collapse_spaces(host)},
                              Line{"x-amz-content-sha256", collapse_spaces(payload_hash)},
                              Line{"x-amz-date", collapse_spaces(amz_date)}};
  std::string signed_headers;
  for (auto& h : headers) std::transform(h.name.begin(), h.name.end(), h.name.begin(), ascii_lower);
  std::sort(headers.begin(), headers.end(),
            [](const Line& a, const Line& b) { return std::tie(a.name, a.value) < std::tie(b.name, b.value); });

  std::string out;
  out.append(method).push_back('\n');
  out.append(uri).push_back('\n');
  out.append(query).push_back('\n');
  for (const auto& h : headers) {
    out.append(h.name).push_back(':');
    out.append(h.value).push_back('\n');
    if (!signed_headers.empty()) signed_headers.push_back(';');
    signed_headers.append(h.name);
  }
  out.push_back('\n');
  out.append(signed_headers).push_back('\n');
  out.append(payload_hash);
  return out;
}

std::string credential_scope(std::string_view date_stamp, std::string_view region, std::string_view service) {
  std::string out;
  out.append(date_stamp).push_back('/');
  out.append(region).push_back('/');
  out.append(service).append("/aws4_request");
  return out;
}

std::string string_to_sign(std::string_view amz_date, std::string_view scope, std::string_view canonical_request) {
  std::string out = "AWS4-HMAC-SHA256\n";
  out.append(amz_date).push_back('\n');
  out.append(scope).push_back('\n');
  out.append(hex_digest(canonical_request));
  return out;
}

Mac signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                std::string_view service) {
  std::string first = "AWS4";
  first.append(secret);
  Mac k = hmac_sha256(bytes_of(first), date_stamp);
  // The key text is wiped so the secret does not linger in freed memory.
  OPENSSL_cleanse(first.data(), first.size());
  k = hmac_sha256(k, region);
  k = hmac_sha256(k, service);
  return hmac_sha256(k, "aws4_request");
}

std::string authorization(std::string_view access_key_id, std::string_view scope, std::string_view signed_headers,
                          std::string_view signature) {
  std::string out = "AWS4-HMAC-SHA256 Credential=";
  out.append(access_key_id).push_back('/');
  out.append(scope).append(", SignedHeaders=");
  out.append(signed_headers).append(", Signature=");
  out.append(signature);
  return out;
}

Signed sign(const S3Client& client, std::string_view method, std::string_view key, std::span<const QueryPair> query,
            std::span<const std::uint8_t> body, std::chrono::system_clock::time_point time) {
  Signed out;
  const std::string uri = canonical_uri(client, key);
  const std::string query_text = canonical_query(query);
  out.amz_date = amz_date(time);
  const std::string_view date_stamp = std::string_view(out.amz_date).substr(0, 8);
  out.payload_hash = hex_digest(body);
  const std::string host = host_header(client);

  const std::string request = canonical_request(method, uri, query_text, host, out.payload_hash, out.amz_date);
  const std::string scope = credential_scope(date_stamp, client.region, "s3");
  const std::string to_sign = string_to_sign(out.amz_date, scope, request);
  Mac key_bytes = signing_key(client.secret_access_key.view(), date_stamp, client.region, "s3");
  const std::string signature = hex(hmac_sha256(key_bytes, to_sign));
  OPENSSL_cleanse(key_bytes.data(), key_bytes.size());
  out.authorization = authorization(client.access_key_id, scope, kSignedHeaders, signature);

  out.url = client.tls ? "https://" : "http://";
  out.url.append(host).append(uri);
  if (!query_text.empty()) out.url.append("?").append(query_text);
  return out;
}

}  // namespace haldora_services::s3::sigv4

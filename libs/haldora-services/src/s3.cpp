/*
 * Turns stored cloud-account settings into a ready S3Client and sends signed requests with it.
 * client_from_settings checks the fields, opens the secret and settles host, port, region and
 * addressing style, or returns a sentence for the user. send_signed takes that client, has the
 * request signed, copies the signature into headers and runs it, with or without a download sink.
 * Failures to reach the storage pass through connection_advice, which adds a hint, while an HTTP
 * status is handed back for the caller to judge.
 */
#include "haldora_services/s3.hpp"

#include <ostream>

#include "fenwyr_core/unicode.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_services/s3/sigv4.hpp"
#include "platform/system_names.hpp"
#include "text.hpp"

namespace haldora_services::s3 {

namespace {

using haldora_model::accounts::CloudAccount;

constexpr std::string_view kGcsText =
    "Google Cloud Storage (service-account JSON) can't be tested or published to from here; only AWS S3 and "
    "S3-compatible storage.";
constexpr std::string_view kSealedSecretText =
    "The Secret Key in these settings is the encrypted one read back from a logger, and this PC has no key to "
    "decrypt it. Choose the cloud storage account again (or enter the Secret Key) and try again.";

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string bad_port(std::string_view endpoint) {
  return "The endpoint \"" + std::string(endpoint) + "\" has a bad port";
}

// The secret in clear, or the sentence for a sealed secret this PC cannot open.
std::expected<std::string, std::string> open_secret(const CloudAccount& account) {
  const bool has_key_text = !detail::trim(account.aes_key).empty();
  if (has_key_text) {
    // A key text that does not parse, or a decryption that fails, is not an error here: control
    // falls through and the stored secret is used as it stands.
    if (const auto key = haldora_model::aes_gcm::key_from_text(account.aes_key)) {
      if (auto opened = haldora_model::aes_gcm::decrypt(account.secret_key, *key)) return std::move(*opened);
    }
  }
  // A secret typed in clear works even with a key text set.
  if (account.encrypt_pass != 0 && !has_key_text) return std::unexpected(std::string(kSealedSecretText));
  return account.secret_key;
}

// port_text is a view into the string given to split_authority, so that string must outlive it. No
// value means there was no colon; an empty view means a colon with nothing after it.
struct Authority {
  std::string host;
  std::optional<std::string_view> port_text;
};

std::optional<Authority> split_authority(std::string_view authority) {
  Authority out;
  // A bracketed IPv6 address has colons of its own, so the port is looked for after the "]".
  // "[::1]:9000" gives host "[::1]", brackets kept, and port text "9000". A missing "]" is the one
  // failure, which the caller reports as a bad port.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(0, close + 1));
    if (close + 1 < authority.size() && authority[close + 1] == ':') out.port_text = authority.substr(close + 2);
    return out;
  }
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    out.host = std::string(authority);
  } else {
    out.host = std::string(authority.substr(0, colon));
    out.port_text = authority.substr(colon + 1);
  }
  return out;
}

}  // namespace

// Shows whether the secret is set, not its text, so a client can be written to logs or test
// output. A new field holding a credential needs the same treatment.
void PrintTo(const S3Client& client, std::ostream* out) {
  *out << "S3Client{host=" << client.host << ", region=" << client.region << ", bucket=" << client.bucket
       << ", access_key_id=" << client.access_key_id
       << ", secret_access_key=" << (client.secret_access_key.empty() ? "<empty>" : "<set>") << ", port=" << client.port
       << ", tls=" << client.tls << ", path_style=" << client.path_style << ", is_aws=" << client.is_aws << "}";
}

std::ostream& operator<<(std::ostream& out, const S3Client& client) {
  PrintTo(client, &out);
  return out;
}

// The order of the checks decides which sentence the user sees when several fields are wrong:
// storage type, bucket, keys, sealed secret, port, and last the endpoint, which may be empty for
// AWS alone.
std::expected<S3Client, std::string> client_from_settings(const CloudAccount& account) {
  const bool gcs = account.s3_type == kTypeGcs;
  const bool aws = account.s3_type == kTypeAws;
  S3Client client;

  client.bucket = std::string(detail::trim(account.bucket));
  if (gcs) return std::unexpected(std::string(kGcsText));
  if (client.bucket.empty()) return std::unexpected(std::string("Please enter Bucket"));

  client.access_key_id = std::string(detail::trim(account.access_key));
  if (client.access_key_id.empty() || account.secret_key.empty()) {
    return std::unexpected(std::string("Please enter the Access Key and the Secret Key"));
  }
  auto secret = open_secret(account);
  if (!secret) return std::unexpected(std::move(secret.error()));
  client.secret_access_key = std::move(*secret);

  const std::string_view endpoint = detail::trim(account.endpoint);
  std::string_view rest;
  if (starts_with_ignore_ascii_case(endpoint, "https://")) {
    client.tls = true;
    rest = endpoint.substr(8);
  } else if (starts_with_ignore_ascii_case(endpoint, "http://")) {
    client.tls = false;
    rest = endpoint.substr(7);
  } else {
    client.tls = account.connection_type != kConnectionPlain;
    rest = endpoint;
  }

  // Drops any path or query, so "minio.local:9000/base" leaves "minio.local:9000". When neither
  // sign occurs, find_first_of returns npos and substr keeps the whole text.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  auto parts = split_authority(authority);
  if (!parts) return std::unexpected(bad_port(endpoint));
  client.host = std::move(parts->host);
  // A port in the endpoint wins over the account's port field, and a field outside 1 to 65535
  // counts as unset and gives the default for the scheme.
  if (parts->port_text) {
    const auto port = detail::parse_decimal(*parts->port_text);
    // The range is tested before the cast to 16 bits, where 65536 would silently become 0.
    if (!port || *port > 65535) return std::unexpected(bad_port(endpoint));
    client.port = static_cast<std::uint16_t>(*port);
  } else if (account.port >= 1 && account.port <= 65535) {
    client.port = static_cast<std::uint16_t>(account.port);
  } else {
    client.port = client.tls ? 443 : 80;
  }

  client.region = std::string(detail::trim(account.region));
  if (client.region.empty()) {
    std::optional<std::string> derived;
    // region_from_host compares in lower case, so it gets a lowered copy; client.host itself is
    // lowered further down. An explicit Region setting skips this, and other storage goes straight
    // to the default region.
    if (aws) derived = region_from_host(fenwyr_core::unicode::to_lower(client.host));
    client.region = derived.value_or("us-east-1");
  }

  if (!aws) {
    if (client.host.empty()) return std::unexpected(std::string("Please enter Endpoint"));
    // Outside AWS the bucket goes in the path whatever its name, since an endpoint may be an IP
    // address or a host with no DNS entry for bucket subdomains.
    client.path_style = true;
    client.is_aws = false;
  } else {
    client.host = fenwyr_core::unicode::to_lower(client.host);
    // Needs the final region, so this must stay below the region step.
    if (client.host.empty()) client.host = default_host(client.region);
    client.path_style = !is_dns_bucket_name(client.bucket);
    client.is_aws = true;
  }
  return client;
}

// Expects a lower-case host. A host starting "s3.eu-west-1." or "s3-eu-west-1." gives "eu-west-1".
// When the domain follows "s3." directly, the label found is the domain's own first label, which
// is no region, so nothing is returned.
std::optional<std::string> region_from_host(std::string_view host) {
  if (!host.starts_with("s3.") && !host.starts_with("s3-")) return std::nullopt;
  const std::string_view rest = host.substr(3);
  const std::string_view label = rest.substr(0, rest.find('.'));
  const std::string_view domain_label = kAwsDomain.substr(0, kAwsDomain.find('.'));
  if (label.empty() || label == domain_label) return std::nullopt;
  return std::string(label);
}

// True when the name can stand as one DNS label in front of the host. Dots are refused although S3
// allows them in bucket names: "my.bucket" would add a second label, which a wildcard certificate
// does not cover, so such buckets use path style.
bool is_dns_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string default_host(std::string_view region) {
  std::string out = "s3.";
  out.append(region).push_back('.');
  out.append(kAwsDomain);
  // AWS China regions live under a further ".cn": "cn-north-1" gives "s3.cn-north-1.", the domain,
  // then ".cn".
  if (region.starts_with("cn-")) out.append(".cn");
  return out;
}

// Picks the hint by searching the error's wording, so the phrases here must match those of the
// HTTP layer. An unmatched error still gets the first sentence, without a hint. TLS is tested
// first and therefore wins when a text holds several phrases.
std::string connection_advice(const S3Client& client, std::string_view error) {
  std::string out = "Cannot reach the storage: ";
  out.append(error).push_back('.');
  if (error.find("TLS") != std::string_view::npos) {
    // For storage outside AWS the usual cause is a certificate from the
    // operator's own authority: trusting that authority keeps the connection
    // encrypted, where switching to plain http would not.
    if (client.is_aws) {
      out.push_back(' ');
      out.append(platform::system_names::kSystem);
      out.append(" could not set up a secure connection to AWS (check the PC's date and time, and any proxy or "
                 "antivirus that inspects HTTPS).");
    } else {
      out.append(" If the server's certificate comes from its own authority, install that authority's "
                 "certificate on this PC; choose Connection Type Plain only on a network you trust.");
    }
  } else if (error.find("could not be found") != std::string_view::npos) {
    out.append(client.is_aws ? " Check the Region and the bucket name, and that this PC is online."
                             : " Check the Endpoint and that this PC is online.");
  } else if (error.find("could not connect") != std::string_view::npos ||
             error.find("did not answer") != std::string_view::npos) {
    out.append(" Check the Endpoint, the Port and the Connection Type, and that a firewall does not block it.");
  }
  return out;
}

// An answer with any HTTP status counts as success here; the error branch means no usable answer
// came back. Callers must check the status themselves.
std::expected<http::HttpResponse, std::string> send_signed(
    const S3Client& client, std::string_view method, std::optional<std::string_view> key,
    std::span<const QueryPair> query, std::span<const std::uint8_t> body,
    std::optional<std::string_view> content_type, std::chrono::system_clock::time_point time,
    std::optional<std::string_view> range, http::DownloadSink* sink) {
  // No key signs a request on the bucket itself, as listings need. Content-Type and Range are not
  // passed to the signer, so they travel outside the signature.
  sigv4::Signed s = sigv4::sign(client, method, key.value_or(std::string_view{}), query, body, time);

  http::HttpRequest request(std::string(method), std::move(s.url));
  // These values must be the very ones that were signed. Reading the clock again for the date
  // could differ by a second and void the signature.
  request = http::header_owned(std::move(request), "x-amz-date", std::move(s.amz_date));
  request = http::header_owned(std::move(request), "x-amz-content-sha256", std::move(s.payload_hash));
  request = http::header_owned(std::move(request), "Authorization", std::move(s.authorization));
  if (content_type) request = http::header(std::move(request), "Content-Type", *content_type);
  if (range) request = http::header(std::move(request), "Range", *range);
  request.body = body;
  request.timeout = std::chrono::seconds(30);
  // The signature covers the host, so a followed redirect would be refused elsewhere. The 3xx
  // answer goes back instead, and error_text can turn it into region advice.
  request.follow_redirects = false;

  if (sink == nullptr) {
    auto answer = http::execute(request);
    if (!answer) return std::unexpected(connection_advice(client, answer.error()));
    return answer;
  }
  if (sink->progress) {
    // Reports zero bytes before any connection is made, so a sink that wants to stop can do so
    // without network traffic.
    if (auto stop = sink->progress(0); !stop) return std::unexpected(connection_advice(client, stop.error()));
  }
  auto parts = http::parse_url(request.url);
  if (!parts) return std::unexpected(connection_advice(client, parts.error()));
  auto answer = http::exchange(request, *parts, sink);
  if (!answer) return std::unexpected(connection_advice(client, answer.error()));
  return answer;
}

std::expected<std::vector<std::uint8_t>, std::string> get(const S3Client& client, std::string_view key) {
  auto answer = send_signed(client, "GET", key, {}, {}, std::nullopt, std::chrono::system_clock::now(), std::nullopt,
                            nullptr);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Unlike get_object, this treats a 404 as an error like any other status but 200.
  if (answer->status != 200) {
    return std::unexpected("GET " + std::string(key) + ": HTTP " + std::to_string(answer->status));
  }
  return std::move(answer->body);
}

}  // namespace haldora_services::s3

#pragma once
// The one HTTP client of the program: every web request (buckets, InfluxDB,
// the update manifest, map tiles) goes through `execute` or `exchange`.
//
// A call sends one request over its own libcurl handle and returns the whole
// answer, or hands a download's body to a sink as it arrives. It blocks its
// thread; nothing (connections, cookies, credentials) outlives the call, so
// several threads may call at once. Every answer that arrives is a success,
// whatever its status: callers judge the status themselves.
//
// Safety rules the client keeps whatever the caller asks: server certificates
// are always verified, only http and https are spoken (also after a
// redirect, and a secure request is never redirected to plain http), and a
// header whose name or value holds CR, LF or NUL fails the call before
// anything is sent, so a typed value cannot add header lines.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace haldora_services::http {

// How a failure for a host name that did not resolve ends, after the name:
// the desktop program says it in the user's language.
inline constexpr std::string_view kHostNotFoundEnd = " could not be found (check the address)";

// Sent with every request.
inline constexpr std::string_view kUserAgent =
    "Haldora-rs/0.1 (Fenwyr Technology data logger configuration tool)";

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  HttpRequest(std::string method_, std::string url_) : method(std::move(method_)), url(std::move(url_)) {}
  HttpRequest(const HttpRequest&) = default;
  HttpRequest(HttpRequest&&) = default;
  HttpRequest& operator=(const HttpRequest&) = default;
  HttpRequest& operator=(HttpRequest&&) = default;
  // An Authorization header holds a token or a signature: its value is
  // wiped when the request goes.
  ~HttpRequest();

  std::string method;            // sent as given: "GET", "PUT", "POST"
  std::string url;               // absolute address, read by parse_url
  std::vector<Header> headers;   // in the order they were added
  // The request body, borrowed: the bytes must stay valid until the call
  // returns. Empty means no body.
  std::span<const std::uint8_t> body;
  // Bounds each step (resolution, connection, each send, each receive), not
  // the call as a whole; under a millisecond leaves the steps unbounded.
  std::chrono::nanoseconds timeout = std::chrono::seconds(15);
  std::uint64_t max_answer_bytes = 64ull << 20;  // largest answer body accepted in memory
  bool follow_redirects = true;
  // A PEM file of the only authorities trusted for this request; empty
  // trusts the system's store. Only tests set it, to trust their own
  // certificate authority; nothing the user or the environment sets
  // reaches it.
  std::filesystem::path ca_file;
};

struct HttpResponse {
  std::uint16_t status = 0;           // 0 when the answer had none
  std::vector<Header> headers;        // as received, names in the server's letter case, trimmed
  std::vector<std::uint8_t> body;     // empty after a download into a sink
};

struct UrlParts {
  std::string host;    // as written, without the port; an IPv6 literal keeps its brackets
  std::uint16_t port;  // explicit, else 443 for https and 80 for http
  std::string path;    // path and query, always beginning with "/"
  bool secure;         // https

  friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

// Where a download's body goes instead of memory. Both parts are borrowed
// for the call.
struct DownloadSink {
  // Takes each chunk whole, in order; a failure gives the I/O error's text.
  std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)> write;
  // Called with the running total after each chunk; an error text stops the
  // download (for example when the user cancelled) and becomes the call's
  // error unchanged.
  std::function<std::expected<void, std::string>(std::uint64_t)> progress;
};

// Appends (name, value) to the request's headers. An Authorization header
// (any letter case) also turns redirects off, so the credentials are never
// carried to wherever a redirect points.
HttpRequest header(HttpRequest request, std::string_view name, std::string_view value);
// The same, taking over a value the caller built (an Authorization or date value).
HttpRequest header_owned(HttpRequest request, std::string_view name, std::string value);

// Parses the address, then runs `exchange` without a sink.
std::expected<HttpResponse, std::string> execute(const HttpRequest& request);

// Splits an absolute http:// or https:// address.
std::expected<UrlParts, std::string> parse_url(std::string_view url);

// The exchange itself. With a sink and status 200 the body goes to the sink
// and the response's body stays empty; any other status is read into memory.
std::expected<HttpResponse, std::string> exchange(const HttpRequest& request, const UrlParts& parts,
                                                  DownloadSink* sink = nullptr);

// The whole milliseconds of a step's time-out, capped at 2,147,483,647; a
// negative time-out counts as 0.
std::uint32_t step_millis(std::chrono::nanoseconds timeout);

}  // namespace haldora_services::http

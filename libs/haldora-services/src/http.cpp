#include "haldora_services/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "fenwyr_core/common.hpp"
#include "platform/key_store.hpp"
#include "text.hpp"

namespace haldora_services::http {

namespace {

using Clock = std::chrono::steady_clock;
using fenwyr_core::common::equals_ignore_ascii_case;

// Body bytes are read in pieces of this size into libcurl's one buffer.
constexpr long kChunkBytes = 65536;
constexpr long kMaxRedirects = 10;

bool breaks_lines(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool has_header(const HttpRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (equals_ignore_ascii_case(n, name)) return true;
  }
  return false;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  // Header lines carry tokens and signatures: wiped before they are let go.
  void operator()(curl_slist* l) const {
    for (curl_slist* at = l; at != nullptr; at = at->next) {
      if (at->data != nullptr) platform::key_store::wipe(at->data, std::strlen(at->data));
    }
    curl_slist_free_all(l);
  }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Everything the callbacks of one exchange share.
struct Transfer {
  Transfer(const HttpRequest& r, const UrlParts& p, DownloadSink* s, CURL* c)
      : request(r), parts(p), sink(s), curl(c) {}

  const HttpRequest& request;
  const UrlParts& parts;
  DownloadSink* sink = nullptr;
  CURL* curl = nullptr;

  HttpResponse response;
  std::uint64_t total = 0;      // body bytes of the current answer
  bool mode_known = false;      // memory or download decided for the current answer
  bool download = false;
  bool headers_done = false;    // the current answer's header block has ended
  std::optional<std::string> error;  // a failure decided by a callback

  // Stall watch: a send or receive that moves no byte for stall_ms fails.
  std::uint32_t stall_ms = 0;
  Clock::time_point last_move = Clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool stalled = false;

  std::string host_text() const { return parts.host; }
};

std::uint16_t current_status(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<std::uint16_t>(static_cast<unsigned long>(code) & 0xFFFFu);
}

// A redirect from a secure address to a plain one would send the rest of
// the exchange in the clear; it is refused wherever it occurs in a chain.
bool downgrades(Transfer& t) {
  const std::uint16_t status = current_status(t.curl);
  if (!t.request.follow_redirects || status < 300 || status > 399) return false;
  const char* effective = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective == nullptr || !std::string_view(effective).starts_with("https:")) return false;
  for (const auto& [name, value] : t.response.headers) {
    if (equals_ignore_ascii_case(name, "location")) {
      return value.size() >= 5 && equals_ignore_ascii_case(std::string_view(value).substr(0, 5), "http:");
    }
  }
  return false;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_move = Clock::now();
  std::string_view line(data, n);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a followed redirect, a 100 Continue or a proxy's
    // CONNECT answer): only the last answer counts.
    t.response.headers.clear();
    t.response.body.clear();
    t.total = 0;
    t.mode_known = false;
    t.headers_done = false;
    return n;
  }
  if (line.empty()) {
    // The body that follows is the caller's unless libcurl goes on to a
    // redirect's target or this was an interim answer.
    const std::uint16_t status = current_status(t.curl);
    const bool redirected = t.request.follow_redirects && status >= 300 && status <= 399 &&
                            std::ranges::any_of(t.response.headers, [](const Header& h) {
                              return equals_ignore_ascii_case(h.first, "location");
                            });
    t.headers_done = status >= 200 && !redirected;
    if (downgrades(t)) {
      t.error = t.parts.host + ": the redirect to a plain http:// address was refused";
      return 0;
    }
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.response.headers.emplace_back(detail::valid_utf8(detail::trim(line.substr(0, colon))),
                                  detail::valid_utf8(detail::trim(line.substr(colon + 1))));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_move = Clock::now();
  if (!t.mode_known) {
    t.download = t.sink != nullptr && current_status(t.curl) == 200;
    t.mode_known = true;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  if (t.download) {
    if (auto w = t.sink->write(std::span(bytes, n)); !w) {
      t.error = "Writing the download: " + w.error();
      return 0;
    }
    t.total += n;
    if (t.sink->progress) {
      if (auto p = t.sink->progress(t.total); !p) {
        t.error = std::move(p.error());
        return 0;
      }
    }
    return n;
  }
  if (n > t.request.max_answer_bytes - t.response.body.size()) {
    t.error = "the answer from " + t.host_text() + " is too large";
    return 0;
  }
  t.response.body.insert(t.response.body.end(), bytes, bytes + n);
  t.total += n;
  return n;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    t.last_move = now;
    return 0;
  }
  if (t.stall_ms != 0 && now - t.last_move > std::chrono::milliseconds(t.stall_ms)) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

std::string failure_text(CURLcode code, const UrlParts& parts) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return parts.host + " did not answer in time";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return parts.host + std::string(kHostNotFoundEnd);
    case CURLE_COULDNT_CONNECT:
      return "could not connect to " + parts.host + ":" + std::to_string(parts.port);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
      return parts.host + ": the secure (TLS) connection failed";
    default:
      return "no connection to " + parts.host + " (libcurl error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

// The first "content-length" header that is a number.
std::optional<std::uint64_t> announced_length(const std::vector<Header>& headers) {
  for (const auto& [name, value] : headers) {
    if (equals_ignore_ascii_case(name, "content-length")) return detail::parse_decimal(value);
  }
  return std::nullopt;
}

// Answers that carry no body whatever their Content-Length says.
bool has_no_body(const HttpRequest& request, std::uint16_t status) {
  return request.method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

// Refuses requests whose method or headers could add lines to what is sent.
std::optional<std::string> unsafe_request(const HttpRequest& request) {
  if (request.method.empty() || request.method.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos) {
    return "the request method is not a single word";
  }
  for (const auto& [name, value] : request.headers) {
    if (breaks_lines(name)) return "a request header name holds a line break or NUL character";
    if (breaks_lines(value)) return "the request header " + name + " holds a line break or NUL character";
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t step_millis(std::chrono::nanoseconds timeout) {
  constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(ms > kCap ? kCap : ms);
}

HttpRequest header(HttpRequest request, std::string_view name, std::string_view value) {
  return header_owned(std::move(request), name, std::string(value));
}

HttpRequest::~HttpRequest() {
  for (auto& [name, value] : headers) {
    if (equals_ignore_ascii_case(name, "authorization")) platform::key_store::wipe(value.data(), value.capacity());
  }
}

HttpRequest header_owned(HttpRequest request, std::string_view name, std::string value) {
  if (equals_ignore_ascii_case(name, "authorization")) request.follow_redirects = false;
  request.headers.emplace_back(std::string(name), std::move(value));
  return request;
}

std::expected<UrlParts, std::string> parse_url(std::string_view url) {
  UrlParts parts{};
  std::string_view rest;
  if (url.size() > 7 && url.starts_with("https://")) {
    parts.secure = true;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    parts.secure = false;
    rest = url.substr(7);
  } else {
    return std::unexpected(std::string(url) + ": the address must start with http:// or https://");
  }

  std::string_view authority = rest;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    parts.path = std::string(rest.substr(slash));
  } else if (const auto query = rest.find('?'); query != std::string_view::npos) {
    authority = rest.substr(0, query);
    parts.path.reserve(rest.size() - query + 1);
    parts.path.push_back('/');
    parts.path.append(rest.substr(query));
  } else {
    parts.path = "/";
  }

  std::string_view host = authority;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const bool inside_ipv6 = authority.starts_with('[') && authority[colon - 1] != ']';
    if (!inside_ipv6) {
      host = authority.substr(0, colon);
      const std::string_view port_text = authority.substr(colon + 1);
      const auto port = detail::parse_decimal(port_text);
      if (!port || *port > 65535) {
        return std::unexpected(std::string(url) + ": bad port \"" + std::string(port_text) + "\"");
      }
      parts.port = static_cast<std::uint16_t>(*port);
    } else {
      parts.port = parts.secure ? 443 : 80;
    }
  } else {
    parts.port = parts.secure ? 443 : 80;
  }
  if (host.empty()) return std::unexpected(std::string(url) + ": no host");
  parts.host = std::string(host);
  return parts;
}

std::expected<HttpResponse, std::string> execute(const HttpRequest& request) {
  auto parts = parse_url(request.url);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return exchange(request, *parts, nullptr);
}

std::expected<HttpResponse, std::string> exchange(const HttpRequest& request, const UrlParts& parts,
                                                  DownloadSink* sink) {
  if (auto refused = unsafe_request(request)) return std::unexpected(std::move(*refused));

  ensure_curl_initialised();
  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("libcurl is unavailable"));

  // The address is handed over whole, so that libcurl keeps the path and
  // query byte for byte (setting the path as a part makes libcurl 7.88
  // lower-case its percent escapes, which breaks a signature computed over
  // them). Reading the host, path and query back makes sure libcurl did not
  // see a different host, a user name or a fragment in it than the one we
  // name in errors and sign.
  CurlPtr<CURLU> address(curl_url());
  const std::string_view path_and_query = parts.path;
  const auto question = path_and_query.find('?');
  const std::string_view path = path_and_query.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : path_and_query.substr(question + 1);
  const std::string whole = std::string(parts.secure ? "https://" : "http://") + parts.host + ":" +
                            std::to_string(parts.port) + parts.path;
  auto part_is = [&](CURLUPart part, std::string_view expected, bool ignore_case) {
    char* got = nullptr;
    if (curl_url_get(address.get(), part, &got, 0) != CURLUE_OK) return expected.empty();
    const std::string_view text(got);
    const bool same = ignore_case ? equals_ignore_ascii_case(text, expected) : text == expected;
    curl_free(got);
    return same;
  };
  const bool address_ok =
      address != nullptr &&
      curl_url_set(address.get(), CURLUPART_URL, whole.c_str(), CURLU_PATH_AS_IS | CURLU_DISALLOW_USER) == CURLUE_OK &&
      part_is(CURLUPART_HOST, parts.host, true) && part_is(CURLUPART_PATH, path, false) &&
      part_is(CURLUPART_QUERY, query, false) && part_is(CURLUPART_FRAGMENT, {}, false);

  // Only the caller's headers go out, besides Host, User-Agent and the
  // body's length: libcurl's own Accept, Expect and form Content-Type are
  // switched off unless the caller sets them.
  CurlPtr<curl_slist> headers;
  auto add = [&](std::string line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    platform::key_store::wipe(line.data(), line.capacity());
    if (head == nullptr) return false;
    if (!headers) headers.reset(head);
    return true;
  };
  bool headers_ok = true;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    headers_ok = headers_ok && add(value.empty() ? name + ";" : name + ": " + value);
  }
  for (const char* off : {"Accept", "Expect", "Content-Type"}) {
    if (!has_header(request, off)) headers_ok = headers_ok && add(std::string(off) + ":");
  }
  if (!address_ok || !headers_ok) return std::unexpected("cannot open a request to " + parts.host);

  Transfer t(request, parts, sink, curl.get());
  t.stall_ms = step_millis(request.timeout);

  CURL* c = curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_CURLU, address.get()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, parts.secure ? "https" : "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!request.ca_file.empty()) {
    ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kChunkBytes) == CURLE_OK;
  if (t.stall_ms != 0) {
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.stall_ms)) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_transfer_info) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;

  if (request.method == "GET" && request.body.empty()) {
    ok = ok && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (request.method == "HEAD" && request.body.empty()) {
    ok = ok && curl_easy_setopt(c, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else {
    // Any other method sends its body whole, with its length (0 included,
    // which servers of PUT and POST expect).
    ok = ok && curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_POSTFIELDS,
                                request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data())) == CURLE_OK;
    if (request.method != "POST") {
      ok = ok && curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    }
  }
  if (!ok) return std::unexpected("cannot open a request to " + parts.host);

  const CURLcode code = curl_easy_perform(c);
  t.response.status = current_status(c);
  if (t.error) return std::unexpected(std::move(*t.error));
  if (code == CURLE_OK || code == CURLE_PARTIAL_FILE) {
    // A body shorter (or longer) than announced is cut off, in memory as in
    // a download: handing it on as complete would pass on damaged data.
    if (!has_no_body(request, t.response.status)) {
      if (const auto expected = announced_length(t.response.headers); expected && *expected != t.total) {
        return std::unexpected("the answer from " + parts.host + " was cut off (" + std::to_string(t.total) + " of " +
                               std::to_string(*expected) + " bytes)");
      }
    }
    if (code == CURLE_OK) return std::move(t.response);
    return std::unexpected("the answer from " + parts.host + " was cut off");
  }
  // Once the answer's header block is in, a failure breaks off the body.
  if (t.headers_done) return std::unexpected("the answer from " + parts.host + " was cut off");
  if (t.stalled) return std::unexpected(failure_text(CURLE_OPERATION_TIMEDOUT, parts));
  return std::unexpected(failure_text(code, parts));
}

}  // namespace haldora_services::http

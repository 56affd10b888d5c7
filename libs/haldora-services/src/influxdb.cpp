/*
 * Sends text lines to an InfluxDB server in gzip-compressed POST requests and words the failures
 * for the user. A batch enters through write_batch, which looks at the cancel flag and passes it
 * on to be compressed and sent; a busy answer leads to a wait and another attempt, and a too-large
 * answer splits the batch and sends both parts through write_batch again. The upload object
 * carries the settings, the cancel flag and the running counts through this recursion. Settings
 * are trimmed wherever they are used, so checks, requests and messages see the same values.
 */
#include "haldora_services/influxdb.hpp"

#include <zlib.h>

#include <algorithm>
#include <thread>

#include "fenwyr_core/unicode.hpp"
#include "text.hpp"

namespace haldora_services::influxdb {
namespace {

using detail::trim;

// Also about the longest time a cancel goes unnoticed during a wait.
constexpr auto kWaitPiece = std::chrono::milliseconds(50);
constexpr std::uint64_t kLongestWaitSeconds = 10;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The wait a busy answer asks for: its first Retry-After header as whole
// seconds, 1 s when missing or unreadable, never more than 10 s.
std::chrono::milliseconds busy_wait(const http::HttpResponse& answer) {
  for (const auto& [name, value] : answer.headers) {
    // Only the received name is lowered, so the literal has to stay in lower case.
    if (!std::ranges::equal(name, std::string_view("retry-after"),
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; })) {
      continue;
    }
    auto seconds = detail::parse_decimal(trim(value));
    if (!seconds) break;
    // Capped before it becomes milliseconds, so a huge number from the server cannot overflow the
    // conversion.
    return std::chrono::seconds(std::min(*seconds, kLongestWaitSeconds));
  }
  return std::chrono::seconds(1);
}

bool cancelled(const InfluxDbUpload& upload) { return upload.cancel && upload.cancel->is_set(); }

// Sleeps `wait` in pieces, looking at the cancel flag before each; false when
// the export was cancelled.
bool wait_unless_cancelled(const InfluxDbUpload& upload, std::chrono::milliseconds wait) {
  // A wait of 120 ms is slept as 50, 50 and 20. A wait of zero returns true without a look at the
  // flag.
  while (wait.count() > 0) {
    if (cancelled(upload)) return false;
    auto piece = std::min(wait, kWaitPiece);
    if (upload.sleeper) {
      upload.sleeper(piece);
    } else {
      std::this_thread::sleep_for(piece);
    }
    wait -= piece;
  }
  return true;
}

// Where a batch that was too large is halved: just after the last line feed
// before the middle, else after the first line feed, else the end.
std::size_t split_point(std::string_view text) {
  // "a\nbb\nccc\n" has 9 characters and its middle at 4; the last line feed before that is at 1,
  // so the cut falls at 2 and no line is torn. For text that isn't empty the result is above 0.
  const std::size_t middle = text.size() / 2;
  if (middle > 0) {
    auto last = text.substr(0, middle).rfind('\n');
    if (last != std::string_view::npos) return last + 1;
  }
  auto first = text.find('\n');
  return first == std::string_view::npos ? text.size() : first + 1;
}

std::expected<void, std::string> upload_gzipped(InfluxDbUpload& upload, std::string_view text,
                                                std::uint64_t lines) {
  const InfluxDbSettings& settings = *upload.settings;
  // Compressed once, before the loop; each attempt sends a copy of the same body.
  auto body = gzip(text);
  if (!body) return std::unexpected(body.error());

  const std::string address = write_url(settings);
  for (int attempt = 1;; ++attempt) {
    http::HttpRequest request("POST", address);
    request = http::header_owned(std::move(request), "Authorization", token_header_value(settings.token));
    request = http::header(std::move(request), "Content-Type", "text/plain; charset=utf-8");
    request = http::header(std::move(request), "Content-Encoding", "gzip");
    request = http::header(std::move(request), "Accept", "application/json");
    request.body = *body;
    request.timeout = std::chrono::seconds(60);
    // A redirect comes back as an ordinary answer and ends in status_text.
    request.follow_redirects = false;

    // Counted before sending, so repeated and failed requests are included.
    ++upload.requests_sent;
    auto answer = http::execute(request);
    if (!answer) return std::unexpected(unreachable_text(settings.url, answer.error()));

    const auto status = answer->status;
    // Three attempts at most: a third busy answer falls through to status_text. A connection
    // failure above is not repeated.
    if ((status == 429 || status == 503) && attempt < 3) {
      if (!wait_unless_cancelled(upload, busy_wait(*answer))) {
        return std::unexpected(std::string(fenwyr_files::export_::kExportCancelled));
      }
      continue;
    }
    if (status >= 200 && status <= 299) {
      upload.lines_written += lines;
      return {};
    }
    // A single line cannot be divided, so it goes on to the 413 sentence of status_text.
    if (status == 413 && lines >= 2) {
      const std::size_t at = split_point(text);
      const std::string_view first = text.substr(0, at);
      const std::string_view second = text.substr(at);
      const auto first_lines = static_cast<std::uint64_t>(std::ranges::count(first, '\n'));
      // The second part gets the remaining lines: 3 lines cut after the first give 1 and 2. The
      // min keeps the unsigned subtraction from wrapping if the count passed in is lower than the
      // line feeds found.
      const std::uint64_t second_lines = lines - std::min(first_lines, lines);
      // A failure in the first part stops the second. If the second fails, the first stays written
      // and counted in lines_written.
      if (auto done = write_batch(upload, first, first_lines); !done) return done;
      return write_batch(upload, second, second_lines);
    }
    return std::unexpected(status_text(settings, *answer));
  }
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  // An IPv6 loopback address is recognised only in its square brackets.
  if (lower == "localhost" || lower == "[::1]" || lower.ends_with(".localhost")) return true;
  // 127.0.0.0/8 written as a dotted IPv4 address.
  if (!lower.starts_with("127.")) return false;
  int dots = 0;
  // Any character but digits and dots ends the match, so a DNS name that merely starts with "127."
  // does not count as loopback.
  for (char c : lower) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::expected<void, std::string> validate_settings(const InfluxDbSettings& settings) {
  const std::pair<const std::string*, std::string_view> fields[] = {
      {&settings.url, "the InfluxDB server URL"},
      {&settings.org, "the organisation"},
      {&settings.bucket, "the bucket"},
      {&settings.token, "the API token"},
  };
  // The first empty field in this order gives the message; the URL's form is tested only once all
  // four are filled.
  for (const auto& [value, name] : fields) {
    if (trim(*value).empty()) {
      return std::unexpected("Enter " + std::string(name) + " on the InfluxDB server tab");
    }
  }
  if (auto parts = http::parse_url(trimmed_url(settings.url)); !parts) {
    return std::unexpected("The InfluxDB server URL is not valid (" + parts.error() + "). Use for example " +
                           std::string(kExampleUrl));
  }
  return {};
}

std::optional<std::string> insecure_target_warning(const InfluxDbSettings& settings) {
  auto parts = http::parse_url(trimmed_url(settings.url));
  // An address that can't be parsed gives no warning here; validate_settings reports it.
  if (!parts || parts->secure || is_loopback_host(parts->host)) return std::nullopt;
  return "This address uses plain http to another machine: the API token and the data cross the network "
         "unencrypted. Use an https address for a remote InfluxDB server.";
}

// All trailing slashes go, because write_url adds a path that starts with one.
std::string trimmed_url(std::string_view url) {
  std::string_view out = trim(url);
  while (out.ends_with('/')) out.remove_suffix(1);
  return std::string(out);
}

std::string target_text(const InfluxDbSettings& settings) {
  return "bucket " + quoted(trim(settings.bucket)) + " on " + trimmed_url(settings.url);
}

std::string write_url(const InfluxDbSettings& settings) {
  // precision=ns tells the server to read the timestamps in the lines as nanoseconds, so the text
  // must carry them in that unit.
  return trimmed_url(settings.url) + "/api/v2/write?org=" + percent_encode(settings.org) +
         "&bucket=" + percent_encode(settings.bucket) + "&precision=ns";
}

// Works byte by byte, so a UTF-8 letter becomes several escapes, and "a&b" becomes "a%26b" instead
// of ending the query parameter. Blanks around the text are dropped first.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : trim(text)) {
    // Through unsigned, because a negative char would index kHex out of range below.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string token_header_value(std::string_view token) { return "Token " + std::string(trim(token)); }

std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text) {
  z_stream stream{};
  // Window bits 31: a gzip wrapper around a 32 KiB deflate window.
  if (int rc = deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
    return std::unexpected(std::string("Could not compress the data: ") + zError(rc));
  }
  // No name, modification time 0, operating system "unknown".
  gz_header header{};
  header.time = 0;
  header.os = 255;
  // zlib keeps a pointer to the header, so it must outlive the first deflate calls; it also has to
  // be set before them.
  if (int rc = deflateSetHeader(&stream, &header); rc != Z_OK) {
    deflateEnd(&stream);
    return std::unexpected(std::string("Could not compress the data: ") + zError(rc));
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  // Text longer than one uInt is fed in steps.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(text.size(), 1u << 30));
  std::size_t left = text.size() - stream.avail_in;
  std::uint8_t chunk[65536];
  int rc = Z_OK;
  do {
    if (stream.avail_in == 0 && left > 0) {
      const auto take = std::min<std::size_t>(left, 1u << 30);
      stream.avail_in = static_cast<uInt>(take);
      left -= take;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    // Z_FINISH may be given only once the last step of input is in the stream. Text of 2.5 GiB
    // goes in as 1, 1 and 0.5 GiB, and the last step finishes it. Empty text finishes at once and
    // still gives a complete gzip stream.
    rc = deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
    if (rc == Z_STREAM_ERROR) break;
    // Only the filled part of the chunk is taken: its size less what deflate left free.
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  } while (rc != Z_STREAM_END);
  // Reached on success and failure alike, so zlib's memory is released before either return.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::unexpected(std::string("Could not compress the data: ") + zError(rc));
  return out;
}

std::expected<void, std::string> write_batch(InfluxDbUpload& upload, std::string_view text,
                                             std::uint64_t lines) {
  // Split parts come through here too, so a cancel also takes effect between them.
  if (cancelled(upload)) return std::unexpected(std::string(fenwyr_files::export_::kExportCancelled));
  return upload_gzipped(upload, text, lines);
}

std::string status_text(const InfluxDbSettings& settings, const http::HttpResponse& answer) {
  const std::string status = std::to_string(answer.status);
  const auto org = quoted(trim(settings.org));
  const auto bucket = quoted(trim(settings.bucket));
  std::string sentence;
  switch (answer.status) {
    case 400:
    case 422:
      sentence = "The InfluxDB server did not accept the data (HTTP " + status + ").";
      break;
    case 401:
      sentence = "The InfluxDB server refused the API token (401). Check the token.";
      break;
    case 403:
      sentence = "The API token may not write to bucket " + bucket + " (403). Give the token write access to it.";
      break;
    case 404:
      sentence = "Organisation " + org + " or bucket " + bucket +
                 " was not found on the server (404). Check both names.";
      break;
    case 413:
      // Returns without the server's own message. upload_gzipped gets here with 413 only for a
      // batch of fewer than two lines.
      return "The InfluxDB server refused a single line as too large (413).";
    case 429:
    case 503:
      sentence = "The InfluxDB server is busy (HTTP " + status + "); try again later.";
      break;
    default:
      sentence = "The InfluxDB server answered HTTP " + status + ".";
  }
  return error_message_text(sentence, answer.body);
}

std::optional<std::string> error_message(std::span<const std::uint8_t> body) {
  // Exceptions are switched off, so a body that isn't JSON, such as a proxy's HTML page, gives a
  // discarded value and no message.
  auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto member = value.find("message");
  if (member == value.end() || !member->is_string()) return std::nullopt;
  auto text = trim(member->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The trimmed text is a view into the parsed value, so it is copied before that value goes away.
  return std::string(text);
}

std::string error_message_text(std::string_view text, std::span<const std::uint8_t> body) {
  std::string out(text);
  if (auto message = error_message(body)) out += " The server said: " + *message;
  return out;
}

std::string unreachable_text(std::string_view url, std::string_view error) {
  return "Could not reach the InfluxDB server at " + trimmed_url(url) + ": " + std::string(error) +
         ". Check the server URL and that InfluxDB is running.";
}

// Returns 1 when the list holds at least one bucket, 0 when it is empty, and 2 when the answer has
// no such list and so says nothing either way.
int answer_lists_bucket(nlohmann::json value) {
  if (!value.is_object()) return 2;
  auto buckets = value.find("buckets");
  if (buckets == value.end() || !buckets->is_array()) return 2;
  return buckets->empty() ? 0 : 1;
}

bool mentions_point(std::string_view text) {
  // The text is lowered first, so "Points" matches as well.
  return fenwyr_core::unicode::to_lower(text).find("point") != std::string::npos;
}

}  // namespace haldora_services::influxdb

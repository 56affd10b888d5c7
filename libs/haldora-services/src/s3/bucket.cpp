/*
 * Lists, probes, reads, downloads and uploads the contents of one bucket. Reads go through get_now
 * and the upload through send_signed, and most refused answers become sentences by way of
 * error_text. Listings are fetched page by page, following the markers each page returns, up to a
 * fixed page limit; passing it is an error, so a caller does not get a cut-off list as if it were
 * whole. XML pages are repaired to valid UTF-8 before they are searched, and keys are copied out
 * before the page text goes away.
 */
#include "haldora_services/s3/bucket.hpp"

#include <array>

#include "fenwyr_core/common.hpp"
#include "text.hpp"

namespace haldora_services::s3 {

namespace {

using Clock = std::chrono::system_clock;

// A view into the body, so the answer must stay alive and unmoved while the text is in use.
std::string_view text_of(const std::vector<std::uint8_t>& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

std::expected<http::HttpResponse, std::string> get_now(const S3Client& client, std::optional<std::string_view> key,
                                                       std::span<const QueryPair> query,
                                                       std::optional<std::string_view> range = std::nullopt,
                                                       http::DownloadSink* sink = nullptr) {
  return send_signed(client, "GET", key, query, {}, std::nullopt, Clock::now(), range, sink);
}

// "Size": decimal, one leading "+", 0 when absent, invalid or beyond 64 bits.
std::uint64_t size_of(std::string_view element) {
  // A missing or unreadable size does not drop the object from the listing; it shows as 0.
  const auto text = xml_first_text(element, "Size");
  if (!text) return 0;
  return detail::parse_decimal(*text).value_or(0);
}

S3Object object_of(std::string key, std::string_view element) {
  return {std::move(key), xml_first_text(element, "LastModified").value_or(""), size_of(element)};
}

std::string too_many_pages(const S3Client& client, std::size_t limit) {
  return client.bucket + " has too many files to list here (" + std::to_string(limit) + " pages).";
}

// Runs a ListObjectsV2 listing page by page; `read_page` takes each page's
// body text. The continuation token comes from each page.
template <typename ReadPage>
std::expected<void, std::string> list_v2(const S3Client& client, std::vector<QueryPair> query, std::size_t limit,
                                         ReadPage&& read_page) {
  std::optional<std::string> token;
  for (std::size_t page = 0; page < limit; ++page) {
    // Starts from the original query on each page. Adding to one shared list would send the old
    // continuation token along with the new one from the third page on.
    std::vector<QueryPair> pairs = query;
    if (token) pairs.emplace_back("continuation-token", *token);
    auto answer = get_now(client, std::nullopt, pairs);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status != 200) return std::unexpected(error_text(client, *answer, S3Access::List));
    const std::string body = detail::valid_utf8(text_of(answer->body));
    // Runs before the end test, so the last page is read too. The text lives just for this round:
    // read_page must copy what it keeps.
    read_page(std::string_view(body));
    const auto truncated = xml_first_text(body, "IsTruncated");
    token = xml_first_text(body, "NextContinuationToken");
    // Another page is fetched only on "true" with a non-empty token; without a token, the next
    // request would fetch the first page again.
    if (truncated != "true" || !token || token->empty()) return {};
  }
  // Reached when the last permitted page still announces more. A listing that ends exactly on that
  // page has already returned.
  return std::unexpected(too_many_pages(client, limit));
}

// The folder's prefix: every trailing "/" removed, then one "/"; the bucket
// root ("" or "/") lists with the empty prefix, since no key begins with "/".
std::string folder_prefix(std::string_view folder) {
  while (folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.empty()) return {};
  return std::string(folder) + "/";
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes digits alone, no sign or space. The value is not range-checked, so max_digits must stay
// small enough for an int; callers here use at most 4.
std::optional<int> small_number(std::string_view text, std::size_t min_digits, std::size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Minutes east of UTC of a zone text.
std::optional<int> zone_minutes(std::string_view zone) {
  // "+0530" gives 5 * 60 + 30 = 330, and "-0800" gives -480.
  if ((zone.size() == 5) && (zone[0] == '+' || zone[0] == '-')) {
    const auto hh = small_number(zone.substr(1, 2), 2, 2);
    const auto mm = small_number(zone.substr(3, 2), 2, 2);
    if (!hh || !mm || *mm > 59) return std::nullopt;
    const int minutes = *hh * 60 + *mm;
    return zone[0] == '-' ? -minutes : minutes;
  }
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr Named kNamed[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5},
                                     {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                                     {"PST", -8}, {"PDT", -7}};
  for (const auto& n : kNamed) {
    // "EST" gives -300. An unknown name makes the whole date fail instead of passing for UTC.
    if (fenwyr_core::common::equals_ignore_ascii_case(zone, n.name)) return n.hours * 60;
  }
  return std::nullopt;
}

// Runs of spaces and tabs count as one separator, so no empty words come out. The words are views
// into the given text.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Reads a date such as "Wed, 02 Oct 2024 13:00:00 +0200" and returns it in UTC, here 11:00:00. The
// day name is dropped without being compared to the date, and anything that does not fit the form
// gives no value.
std::optional<std::chrono::sys_seconds> parse_rfc2822(std::string_view text) {
  using namespace std::chrono;
  auto words = words_of(detail::trim(text));
  // An optional day name ("Wed,") comes first.
  if (!words.empty() && words.front().ends_with(',')) words.erase(words.begin());
  // Day, month, year, clock and zone must all be there; trailing comments or a missing zone are
  // refused.
  if (words.size() != 5) return std::nullopt;
  const auto d = small_number(words[0], 1, 2);
  std::optional<unsigned> month_number;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (fenwyr_core::common::equals_ignore_ascii_case(words[1], kMonths[i])) month_number = static_cast<unsigned>(i + 1);
  }
  auto y = small_number(words[2], 2, 4);
  if (!d || !month_number || !y) return std::nullopt;
  // Two- and three-digit years are the obsolete forms.
  if (words[2].size() == 2) *y += *y < 50 ? 2000 : 1900;
  // Tests the length of the text and not the number, so "124" becomes 2024 while "0124" stays 124.
  if (words[2].size() == 3) *y += 1900;

  const std::string_view clock = words[3];
  std::array<int, 3> hms{0, 0, 0};
  std::size_t part = 0;
  std::size_t start = 0;
  // Runs one step past the end so that the last field, which has no colon after it, is closed as
  // well. "13:00" fills two fields and leaves the seconds at 0.
  for (std::size_t i = 0; i <= clock.size(); ++i) {
    if (i == clock.size() || clock[i] == ':') {
      if (part >= 3) return std::nullopt;
      const auto v = small_number(clock.substr(start, i - start), 1, 2);
      if (!v) return std::nullopt;
      hms[part++] = *v;
      start = i + 1;
    }
  }
  // A second of 60 is allowed for leap seconds; the sum below carries it into the next minute.
  if (part < 2 || hms[0] > 23 || hms[1] > 59 || hms[2] > 60) return std::nullopt;
  const auto zone = zone_minutes(words[4]);
  if (!zone) return std::nullopt;

  const year_month_day date{year{*y}, month{*month_number}, day{static_cast<unsigned>(*d)}};
  // Without this check the conversion to sys_days would roll over, and 30 Feb 2024 would come out
  // as 1 March.
  if (!date.ok()) return std::nullopt;
  // The zone counts minutes east of UTC, so it is subtracted: 13:00 at +120 is 11:00 UTC.
  return sys_days{date} + hours{hms[0]} + minutes{hms[1]} + seconds{hms[2]} - minutes{*zone};
}

// Appends to out, which lets successive pages build one list. With prefix "logs/", the key
// "logs/a.csv" is stored as "a.csv", and a key equal to the prefix is stored as an empty one. An
// empty prefix keeps keys whole.
void read_contents(std::string_view page, std::string_view prefix, std::vector<S3Object>& out) {
  for (const auto element : xml_element_texts(page, "Contents")) {
    auto key = xml_first_text(element, "Key");
    if (!key) continue;
    if (key->starts_with(prefix)) key->erase(0, prefix.size());
    out.push_back(object_of(std::move(*key), element));
  }
}

// Asks for a single key, which exercises the address, the signature and the right to list while
// keeping the answer small, even for a huge bucket.
std::expected<std::string, std::string> probe_bucket(const S3Client& client) {
  const QueryPair query[] = {{"list-type", "2"}, {"max-keys", "1"}};
  auto answer = get_now(client, std::nullopt, query);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200) return std::unexpected(error_text(client, *answer, S3Access::List));
  // Some other web server may answer 200 as well, so the status alone proves little. The search
  // leaves out the ">" because S3 puts a namespace attribute on this root element.
  if (text_of(answer->body).find("<ListBucketResult") == std::string_view::npos) {
    return std::unexpected(client.host + " answered, but not like S3 storage. Check the Endpoint.");
  }
  return "Connected: bucket \"" + client.bucket + "\" is reachable and these credentials can list it.";
}

// The "/" delimiter makes the server group deeper keys. For folder "logs", "logs/a.csv" becomes
// the object "a.csv", while "logs/2024/x.csv" appears just through the prefix "logs/2024/", stored
// as the folder "2024".
std::expected<FolderListing, std::string> list_folder(const S3Client& client, std::string_view folder) {
  const std::string prefix = folder_prefix(folder);
  FolderListing out;
  auto done = list_v2(client, {{"list-type", "2"}, {"delimiter", "/"}, {"prefix", prefix}}, kFolderPageLimit,
                      [&](std::string_view body) {
                        read_contents(body, prefix, out.objects);
                        for (const auto element : xml_element_texts(body, "CommonPrefixes")) {
                          auto name = xml_first_text(element, "Prefix");
                          if (!name) continue;
                          if (name->starts_with(prefix)) name->erase(0, prefix.size());
                          while (name->ends_with('/')) name->pop_back();
                          out.folders.push_back(std::move(*name));
                        }
                      });
  // Entries from pages read before the failure are dropped with out.
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Has no delimiter, so keys from all depths come back, in full. The prefix is used as given, with
// no slash added: "logs" also matches "logs2/x".
std::expected<std::vector<S3Object>, std::string> list_objects(const S3Client& client, std::string_view prefix) {
  std::vector<S3Object> out;
  auto done = list_v2(client, {{"list-type", "2"}, {"prefix", std::string(prefix)}}, kObjectPageLimit,
                      [&](std::string_view body) { read_contents(body, {}, out); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Has its own loop because this listing continues from a pair of markers, where list_v2 follows a
// single token.
std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(const S3Client& client,
                                                                                std::string_view prefix) {
  std::vector<MultipartUpload> out;
  std::optional<std::pair<std::string, std::string>> markers;
  for (std::size_t page = 0; page < kFolderPageLimit; ++page) {
    std::vector<QueryPair> query{{"uploads", ""}, {"prefix", std::string(prefix)}};
    if (markers) {
      query.emplace_back("key-marker", markers->first);
      // One key can have several unfinished uploads, so the key alone would not say where the next
      // page starts.
      query.emplace_back("upload-id-marker", markers->second);
    }
    auto answer = get_now(client, std::nullopt, query);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status != 200) return std::unexpected(error_text(client, *answer, S3Access::List));
    const std::string body = detail::valid_utf8(text_of(answer->body));
    for (const auto element : xml_element_texts(body, "Upload")) {
      auto key = xml_first_text(element, "Key");
      auto id = xml_first_text(element, "UploadId");
      // An upload is identified by its key and id together, so an entry lacking either is skipped.
      if (!key || !id) continue;
      out.push_back({std::move(*key), std::move(*id), xml_first_text(element, "Initiated").value_or("")});
    }
    const auto truncated = xml_first_text(body, "IsTruncated");
    auto key_marker = xml_first_text(body, "NextKeyMarker");
    auto id_marker = xml_first_text(body, "NextUploadIdMarker");
    if (truncated != "true" || !key_marker || !id_marker || key_marker->empty()) return out;
    markers.emplace(std::move(*key_marker), std::move(*id_marker));
  }
  return std::unexpected(too_many_pages(client, kFolderPageLimit));
}

// Has three outcomes: an error sentence, an empty optional for a 404, or the body. The 404 is
// taken out before error_text, so an absent object is a normal answer for the caller.
std::expected<std::optional<ObjectBody>, std::string> get_object(const S3Client& client, std::string_view key) {
  auto answer = get_now(client, key, {});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 404) return std::optional<ObjectBody>{};
  if (answer->status != 200) return std::unexpected(error_text(client, *answer, S3Access::Read));
  ObjectBody out;
  out.body = std::move(answer->body);
  for (const auto& [name, value] : answer->headers) {
    if (fenwyr_core::common::equals_ignore_ascii_case(name, "last-modified")) {
      // A date that cannot be read leaves the time unset and does not fail the download.
      out.last_modified = parse_rfc2822(value);
      break;
    }
  }
  return std::optional<ObjectBody>(std::move(out));
}

std::expected<std::vector<std::uint8_t>, std::string> get_object_start(const S3Client& client, std::string_view key,
                                                                       std::uint64_t n) {
  // With n at 0, n - 1 would wrap to the largest 64-bit number and ask for practically the whole
  // object, so one byte is requested instead.
  if (n == 0) n = 1;
  // Both ends of an HTTP range are inclusive: n = 512 gives "bytes=0-511".
  const std::string range = "bytes=0-" + std::to_string(n - 1);
  auto answer = get_now(client, key, {}, range);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // 206 means the range was honoured, 200 that the whole object was sent.
  if (answer->status != 200 && answer->status != 206) {
    return std::unexpected(error_text(client, *answer, S3Access::Read));
  }
  // A server that ignores the range still gives at most n bytes.
  if (answer->body.size() > n) answer->body.resize(static_cast<std::size_t>(n));
  return std::move(answer->body);
}

std::expected<void, std::string> download_object(const S3Client& client, std::string_view key,
                                                 http::DownloadSink& sink, const std::atomic<bool>& cancel) {
  // Wraps the caller's progress to look at the cancel flag first. send_signed calls it with 0
  // before connecting, so a flag already set stops the download before any request goes out. The
  // lambda holds references, which is sound because get_now finishes before this function returns.
  http::DownloadSink wrapped{sink.write, [&](std::uint64_t total) -> std::expected<void, std::string> {
                               if (cancel.load()) return std::unexpected(std::string("cancelled"));
                               if (sink.progress) return sink.progress(total);
                               return {};
                             }};
  auto answer = get_now(client, key, {}, std::nullopt, &wrapped);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200) {
    return std::unexpected("GET " + std::string(key) + ": HTTP " + std::to_string(answer->status));
  }
  return {};
}

// The caller supplies the signing time, where the reads above take the current clock. S3 refuses a
// time too far from its own, which error_text reports as a clock problem.
std::expected<void, std::string> put_object(const S3Client& client, std::string_view key,
                                            std::span<const std::uint8_t> body, std::string_view content_type,
                                            std::chrono::system_clock::time_point time) {
  auto answer = send_signed(client, "PUT", key, {}, body, content_type, time, std::nullopt, nullptr);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200) return std::unexpected(error_text(client, *answer, S3Access::Write));
  return {};
}

}  // namespace haldora_services::s3

/*
 * Checks the InfluxDB upload in two layers: the pure helpers that build addresses, sentences and
 * gzip data, and write_batch against a test server on this machine. The server gives prepared
 * answers and logs what it received, and the tests compare that log with the counters in
 * InfluxDbUpload. A replaceable sleeper lets the retry tests add up waits instead of spending
 * them. In tests that check waiting or cancelling, the sleeper or cancel flag must be set on the
 * upload before write_batch is called.
 */
#include "haldora_services/influxdb.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "loopback.hpp"

namespace haldora_services::influxdb {
namespace {

using haldora_services::testing::Loopback;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The text of one gzip member, inflated with zlib on its own (window bits 31
// accept the gzip wrapper only).
std::string gunzip(std::span<const std::uint8_t> data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
  // zlib's input pointer is not const in its type, but inflate only reads through it.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[4096];
  int rc = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    // Only the filled part of the chunk is added; avail_out is what inflate left unused.
    out.append(chunk, sizeof chunk - stream.avail_out);
  } while (rc == Z_OK);
  // Cut or damaged data ends the loop with another code, so it fails here instead of looping on.
  EXPECT_EQ(rc, Z_STREAM_END);
  // Input left over would mean a second member or stray bytes after the first.
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&stream);
  return out;
}

// The body the test server logged (as Latin-1 text), back as bytes.
std::vector<std::uint8_t> logged_body(const nlohmann::json& request) {
  // Latin-1 gives each of the 256 byte values one character, so binary gzip data passes through
  // the JSON log without loss.
  const std::string bytes = haldora_services::testing::latin1_bytes(request["body"].get<std::string>());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A test server that gives every request the same answer.
nlohmann::json serving(nlohmann::json answer) { return nlohmann::json{{"default", std::move(answer)}}; }

InfluxDbSettings settings_for(std::string url) {
  // The space and the slash make the encoding visible in the request target: my%20org and
  // logs%2Fa. The token is a text that is easy to find if it leaks into a message.
  return {std::move(url), "my org", "logs/a", "secret-token-123"};
}

TEST(InfluxDbSettings, WriteAddressTrimsAndEncodes) {
  // Each part carries something to trim or encode: outer spaces, two trailing slashes, a space
  // inside the organisation and a slash inside the bucket. An unencoded ampersand or slash could
  // change the meaning of the address.
  InfluxDbSettings s{"  http://db.example:8086// ", " my org ", "a/b", "t"};
  EXPECT_EQ(write_url(s), "http://db.example:8086/api/v2/write?org=my%20org&bucket=a%2Fb&precision=ns");
  EXPECT_EQ(trimmed_url(" http://x// "), "http://x");
  EXPECT_EQ(target_text(s), "bucket \"a/b\" on http://db.example:8086");
  // The line break must go, because it would end the header early.
  EXPECT_EQ(token_header_value("  abc \n"), "Token abc");
  // Outer spaces are dropped, not encoded, while the space inside "my org" above becomes %20.
  EXPECT_EQ(percent_encode(" Az09-._~ "), "Az09-._~");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");  // é: each byte its own triple
  EXPECT_EQ(percent_encode("a+b&c=d?"), "a%2Bb%26c%3Dd%3F");
}

TEST(InfluxDbSettings, ValidationNamesTheFirstMissingFieldThenTheAddress) {
  struct Case {
    InfluxDbSettings settings;
    std::string error;  // empty: valid
  };
  // Fields are checked in the order URL, organisation, bucket, token. The second row lacks both
  // organisation and bucket and must name the organisation. Text made only of spaces or tabs
  // counts as missing.
  const Case cases[] = {
      {{" ", "o", "b", "t"}, "Enter the InfluxDB server URL on the InfluxDB server tab"},
      {{"http://h", "", "", "t"}, "Enter the organisation on the InfluxDB server tab"},
      {{"http://h", "o", "\t", "t"}, "Enter the bucket on the InfluxDB server tab"},
      {{"http://h", "o", "b", "  "}, "Enter the API token on the InfluxDB server tab"},
      {{"http://h:8086/", "o", "b", "t"}, ""},
  };
  for (const auto& c : cases) {
    auto result = validate_settings(c.settings);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.settings.url;
    } else {
      ASSERT_FALSE(result.has_value()) << c.error;
      EXPECT_EQ(result.error(), c.error);
    }
  }
  auto no_scheme = validate_settings({"db.example:8086", "o", "b", "t"});
  ASSERT_FALSE(no_scheme.has_value());
  auto parse_error = http::parse_url("db.example:8086");
  ASSERT_FALSE(parse_error.has_value());
  // The parser's own error is placed inside the sentence, so this test holds even if the parser's
  // wording changes.
  EXPECT_EQ(no_scheme.error(), "The InfluxDB server URL is not valid (" + parse_error.error() +
                                   "). Use for example http://localhost:8086");
}

TEST(InfluxDbSettings, PlainHttpToAnotherHostIsWarnedAbout) {
  EXPECT_TRUE(insecure_target_warning({"http://db.example:8086", "o", "b", "t"}).has_value());
  EXPECT_TRUE(insecure_target_warning({"http://10.0.0.5:8086", "o", "b", "t"}).has_value());
  // No warning is due for https, for this machine under its various names in either letter case,
  // or for text that is no URL at all; the last is left to validate_settings.
  for (const char* url : {"https://db.example", "http://localhost:8086", "http://127.0.0.1:8086/",
                          "http://[::1]:8086", "HTTP://LOCALHOST", "not a url"}) {
    EXPECT_FALSE(insecure_target_warning({url, "o", "b", "t"}).has_value()) << url;
  }
  // The warning does not block: the same settings still validate.
  EXPECT_TRUE(validate_settings({"http://db.example:8086", "o", "b", "t"}).has_value());
}

TEST(InfluxDbAnswers, SentencesForEveryStatus) {
  const InfluxDbSettings s{"http://h", " org ", " buck ", "t"};
  const std::string said = R"({"code":"x","message":"  unauthorized access "})";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string sentence;
  };
  // The server's message is added for 400 and 401 but not for 413, whose row supplies one and
  // expects it left out. Names appear trimmed. The HTML body of the last row contains JSON but is
  // not JSON as a whole, so nothing is taken from it.
  const Case cases[] = {
      {400, said, "The InfluxDB server did not accept the data (HTTP 400). The server said: unauthorized access"},
      {422, "", "The InfluxDB server did not accept the data (HTTP 422)."},
      {401, said, "The InfluxDB server refused the API token (401). Check the token. The server said: unauthorized access"},
      {403, "", "The API token may not write to bucket \"buck\" (403). Give the token write access to it."},
      {404, "", "Organisation \"org\" or bucket \"buck\" was not found on the server (404). Check both names."},
      {413, said, "The InfluxDB server refused a single line as too large (413)."},
      {429, "", "The InfluxDB server is busy (HTTP 429); try again later."},
      {503, "", "The InfluxDB server is busy (HTTP 503); try again later."},
      {500, "<html><body>{\"message\":\"x\"}</body></html>", "The InfluxDB server answered HTTP 500."},
  };
  for (const auto& c : cases) {
    http::HttpResponse answer;
    answer.status = c.status;
    answer.body = bytes(c.body);
    EXPECT_EQ(status_text(s, answer), c.sentence) << c.status;
  }
}

TEST(InfluxDbAnswers, ServerMessageOnlyFromAStringMember) {
  EXPECT_EQ(error_message(bytes(R"({"message":" hi "})")), "hi");
  // None of these yields a message: a blank text, a number, an array, another key, plain text that
  // is not JSON, and no body.
  for (const char* body : {R"({"message":"  "})", R"({"message":5})", R"(["message"])", R"({"msg":"a"})",
                           "message", ""}) {
    EXPECT_FALSE(error_message(bytes(body)).has_value()) << body;
  }
  EXPECT_EQ(error_message_text("A.", bytes(R"({"message":"b"})")), "A. The server said: b");
  EXPECT_EQ(error_message_text("A.", bytes("nope")), "A.");
  EXPECT_EQ(unreachable_text(" http://h:1/ ", "refused"),
            "Could not reach the InfluxDB server at http://h:1: refused. Check the server URL and that "
            "InfluxDB is running.");
}

TEST(InfluxDbAnswers, BucketListingAndPointMentions) {
  // The result has three values: 1 when the buckets array has an entry, 0 when it is empty, and 2
  // when the answer does not have the expected shape, such as a missing key or an object in place
  // of the array.
  EXPECT_EQ(answer_lists_bucket(nlohmann::json::array({1})), 2);
  EXPECT_EQ(answer_lists_bucket(nlohmann::json::parse(R"({"buckets":[]})")), 0);
  EXPECT_EQ(answer_lists_bucket(nlohmann::json::parse(R"({"buckets":[{"name":"a"}]})")), 1);
  EXPECT_EQ(answer_lists_bucket(nlohmann::json::parse(R"({"buckets":{}})")), 2);
  EXPECT_EQ(answer_lists_bucket(nlohmann::json::parse(R"({"other":[]})")), 2);
  EXPECT_TRUE(mentions_point("unable to parse POINT data"));
  // The match ignores letter case, accepts the plural and is not disturbed by non-ASCII text
  // before the word.
  EXPECT_TRUE(mentions_point("Écrire: Points"));
  EXPECT_FALSE(mentions_point("poin t"));
}

TEST(InfluxDbGzip, OneMemberWithAFixedHeader) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "m,tag=a value=" + std::to_string(i) + " " + std::to_string(i) + "\n";
  auto packed = gzip(text);
  ASSERT_TRUE(packed.has_value());
  const std::vector<std::uint8_t> head(packed->begin(), packed->begin() + 10);
  // The ten header bytes are compared whole, so a timestamp or file name written into the header
  // would fail here and the same text keeps the same header.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x04, 0xff}));
  EXPECT_EQ(gunzip(*packed), text);
  EXPECT_LT(packed->size(), text.size() / 3);
  auto empty = gzip("");
  ASSERT_TRUE(empty.has_value());
  // Empty text still gives a complete gzip member, with header and trailer, and not an empty
  // buffer.
  EXPECT_EQ(gunzip(*empty), "");
}

// Every header the client sent, in order, with names lower-cased.
std::vector<std::pair<std::string, std::string>> sent_headers(const nlohmann::json& request) {
  // A vector of pairs, unlike a map, keeps the order and shows a header that was sent twice.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : request["headers"]) {
    auto name = h[0].get<std::string>();
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.emplace_back(name, h[1].get<std::string>());
  }
  return out;
}

TEST(InfluxDbWrite, AcceptedBatchSendsTheFourHeadersAndGzipBody) {
  Loopback server(serving({{"status", 204}}));
  ASSERT_TRUE(server.running());
  // The doubled slash at the end must not reach the request target; write_url trims it.
  const auto s = settings_for(server.url("/") + "/");
  InfluxDbUpload upload(s);
  const std::string text = "m v=1 1\nm v=2 2\n";
  ASSERT_TRUE(write_batch(upload, text, 2).has_value());
  EXPECT_EQ(upload.lines_written, 2u);
  EXPECT_EQ(upload.requests_sent, 1u);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["target"], "/api/v2/write?org=my%20org&bucket=logs%2Fa&precision=ns");
  std::vector<std::pair<std::string, std::string>> ours;
  for (auto& [name, value] : sent_headers(seen[0])) {
    // Other headers, such as those an HTTP client adds on its own, are passed over. The four kept
    // here must each come once and in this order.
    if (name == "authorization" || name == "content-type" || name == "content-encoding" || name == "accept") {
      ours.emplace_back(name, value);
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"authorization", "Token secret-token-123"},
      {"content-type", "text/plain; charset=utf-8"},
      {"content-encoding", "gzip"},
      {"accept", "application/json"}};
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(gunzip(logged_body(seen[0])), text);
  // The test server unpacks the body as well, so the gzip data is checked by a second reader
  // besides gunzip. If it could not unpack it, the fallback text shows up in the failure.
  EXPECT_EQ(seen[0].value("gunzipped", "<not gzip for Python>"), text);
}

// A sleeper that only adds up the waits.
struct Waits {
  std::chrono::milliseconds total{0};
  std::size_t pieces = 0;
  std::function<void(std::chrono::milliseconds)> sleeper() {
    // The function keeps a pointer to this object, so the Waits must stay alive and in place while
    // write_batch may call it.
    return [this](std::chrono::milliseconds piece) {
      // A long wait has to arrive in pieces of at most 50 ms, because cancelling can only be
      // noticed between pieces.
      EXPECT_LE(piece.count(), 50);
      total += piece;
      ++pieces;
    };
  }
};

TEST(InfluxDbWrite, BusyServerIsAskedThreeTimesWithCappedWaits) {
  struct Case {
    nlohmann::json headers;
    std::chrono::milliseconds waited;
  };
  // Three requests have two waits between them. Retry-After 30 is capped at 10 seconds, giving 20;
  // " +2 " is read as 2, giving 4; an unreadable or absent value falls back to 1 second, giving 2.
  // The header name matches in any letter case. json::array is spelled out because plain braces
  // around a pair of strings would make an object.
  const Case cases[] = {
      {nlohmann::json::array({{"Retry-After", "30"}}), std::chrono::seconds(20)},
      {nlohmann::json::array({{"retry-AFTER", " +2 "}}), std::chrono::seconds(4)},
      {nlohmann::json::array({{"Retry-After", "soon"}}), std::chrono::seconds(2)},
      {nlohmann::json::array(), std::chrono::seconds(2)},
  };
  for (const auto& c : cases) {
    Loopback server(serving({{"status", 503}, {"headers", c.headers}}));
    ASSERT_TRUE(server.running());
    const auto s = settings_for(server.url(""));
    InfluxDbUpload upload(s);
    // Starting at 7 shows that the counter is added to and not reset: 7 + 3 = 10.
    upload.requests_sent = 7;
    Waits waits;
    upload.sleeper = waits.sleeper();
    auto result = write_batch(upload, "m v=1 1\n", 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The InfluxDB server is busy (HTTP 503); try again later.");
    EXPECT_EQ(upload.requests_sent, 10u);
    EXPECT_EQ(upload.lines_written, 0u);
    EXPECT_EQ(waits.total, c.waited) << c.headers.dump();
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

TEST(InfluxDbWrite, TooLargeBatchIsHalvedDownToOneLine) {
  Loopback server(serving({{"status", 413}, {"body", R"({"message":"too big"})"}}));
  ASSERT_TRUE(server.running());
  const auto s = settings_for(server.url(""));
  InfluxDbUpload upload(s);
  auto result = write_batch(upload, "a\nb\nc\nd\n", 4);
  ASSERT_FALSE(result.has_value());
  // Halving stops at one line, 4 to 2 to 1, and then the refusal becomes the error of the whole
  // batch.
  EXPECT_EQ(result.error(), "The InfluxDB server refused a single line as too large (413).");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);  // the whole, its first half, that half's first line; nothing after
  EXPECT_EQ(gunzip(logged_body(seen[0])), "a\nb\nc\nd\n");
  EXPECT_EQ(gunzip(logged_body(seen[1])), "a\nb\n");
  EXPECT_EQ(gunzip(logged_body(seen[2])), "a\n");
  for (const auto& request : seen) {
    EXPECT_EQ(request.value("gunzipped", "<not gzip for Python>"), gunzip(logged_body(request))) << request["target"];
  }
  EXPECT_EQ(upload.requests_sent, 3u);
}

TEST(InfluxDbWrite, AnswerSequences) {
  const nlohmann::json ok = {{"status", 204}};
  const nlohmann::json too_large = {{"status", 413}};
  const nlohmann::json busy = {{"status", 503}, {"headers", nlohmann::json::array({{"Retry-After", "3"}})}};
  const nlohmann::json refused = {{"status", 401}};
  struct Case {
    std::string name;
    std::vector<nlohmann::json> answers;
    std::vector<std::string> bodies;  // what the server saw, in order
    std::string error;                // empty: success
    std::uint64_t written;
    std::chrono::milliseconds waited;
  };
  // The last answer serves for further requests too, which is why two answers are enough for the
  // three bodies of the first row. A refused first half means the second is never sent. In the
  // last row the whole gets 413, the first half 503 and then 204, the second half 204: four
  // requests, one wait of 3 seconds and 2 + 2 lines written.
  const Case cases[] = {
      {"halves accepted", {too_large, ok}, {"a\nb\nc\nd\n", "a\nb\n", "c\nd\n"}, "", 4, {}},
      {"first half fails", {too_large, refused},
       {"a\nb\nc\nd\n", "a\nb\n"},
       "The InfluxDB server refused the API token (401). Check the token.", 0, {}},
      {"busy then accepted", {busy, ok}, {"a\nb\nc\nd\n", "a\nb\nc\nd\n"}, "", 4, std::chrono::seconds(3)},
      {"busy, halved, busy again", {too_large, busy, ok, ok},
       {"a\nb\nc\nd\n", "a\nb\n", "a\nb\n", "c\nd\n"}, "", 4, std::chrono::seconds(3)},
  };
  for (const auto& c : cases) {
    Loopback server(serving({{"sequence", c.answers}}));
    ASSERT_TRUE(server.running());
    const auto s = settings_for(server.url(""));
    InfluxDbUpload upload(s);
    Waits waits;
    upload.sleeper = waits.sleeper();
    auto result = write_batch(upload, "a\nb\nc\nd\n", 4);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails. That matters here, because
      // error() may not be called on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    std::vector<std::string> bodies;
    for (const auto& request : server.requests()) bodies.push_back(request.value("gunzipped", ""));
    EXPECT_EQ(bodies, c.bodies) << c.name;
    // Each body seen is one request, retries included, while lines count only once their batch or
    // half is accepted.
    EXPECT_EQ(upload.requests_sent, c.bodies.size()) << c.name;
    EXPECT_EQ(upload.lines_written, c.written) << c.name;
    EXPECT_EQ(waits.total, c.waited) << c.name;
  }
}

TEST(InfluxDbWrite, RefusedTokenCarriesTheServerMessageButNotTheToken) {
  Loopback server(serving({{"status", 401}, {"body", R"({"code":"unauthorized","message":"unauthorized access"})"}}));
  ASSERT_TRUE(server.running());
  const auto s = settings_for(server.url(""));
  InfluxDbUpload upload(s);
  auto result = write_batch(upload, "m v=1 1\n", 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "The InfluxDB server refused the API token (401). Check the token. The server said: unauthorized access");
  // The token must not show up in a text that is displayed or logged.
  EXPECT_EQ(result.error().find(s.token), std::string::npos);
}

TEST(InfluxDbWrite, UnreachableServerIsNotRetried) {
  std::string url;
  {
    Loopback gone(serving({{"status", 204}}));
    ASSERT_TRUE(gone.running());
    // The address is kept past the server's lifetime, which gives a port with nothing listening on
    // it.
    url = gone.url("/");
  }  // the server has stopped: its port refuses connections now
  const auto s = settings_for(url);
  InfluxDbUpload upload(s);
  auto result = write_batch(upload, "m v=1 1\n", 1);
  ASSERT_FALSE(result.has_value());
  // Only the start and end are fixed; the reason between them comes from the system and varies.
  EXPECT_TRUE(result.error().starts_with("Could not reach the InfluxDB server at " + trimmed_url(url) + ": "))
      << result.error();
  EXPECT_TRUE(result.error().ends_with(". Check the server URL and that InfluxDB is running."));
  // A failed attempt counts as sent, and 1 shows that the retries for a busy server do not apply
  // to a failed connection.
  EXPECT_EQ(upload.requests_sent, 1u);
}

TEST(InfluxDbWrite, CancelledExportSendsNothing) {
  Loopback server(serving({{"status", 204}}));
  ASSERT_TRUE(server.running());
  const auto s = settings_for(server.url(""));
  InfluxDbUpload upload(s);
  upload.cancel.emplace();
  // The flag is set before the call, so it has to be looked at before the first request and not
  // just between retries.
  upload.cancel->set();
  auto result = write_batch(upload, "m v=1 1\n", 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Export cancelled");
  EXPECT_EQ(upload.requests_sent, 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(InfluxDbWrite, CancelDuringABusyWaitEndsWithin50Ms) {
  Loopback server(serving({{"status", 429}, {"headers", nlohmann::json::array({{"Retry-After", "10"}})}}));
  ASSERT_TRUE(server.running());
  const auto s = settings_for(server.url(""));
  InfluxDbUpload upload(s);
  upload.cancel.emplace();
  // The copy shares its state with upload.cancel: setting it from the other thread stops the
  // upload.
  fenwyr_files::export_::ExportCancel flag = *upload.cancel;
  std::atomic<bool> waiting{false};
  upload.sleeper = [&](std::chrono::milliseconds piece) {
    // Tells the other thread that the first answer has arrived and the wait has begun, so the
    // cancel cannot come before the request.
    waiting = true;
    std::this_thread::sleep_for(piece);
  };
  std::chrono::steady_clock::time_point set_at;
  std::thread canceller([&] {
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 120 ms is more than two full pieces into a wait of 10 seconds, so the cancel falls in the
    // middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The time is taken before the flag is set, so the measured span covers the whole reaction.
    // The main thread reads it after join, which makes the unlocked access sound.
    set_at = std::chrono::steady_clock::now();
    flag.set();
  });
  auto result = write_batch(upload, "m v=1 1\n", 1);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Export cancelled");
  // One piece of 50 ms may already be running when the flag is set; the other 25 ms are slack for
  // the scheduler.
  EXPECT_LE(ended - set_at, std::chrono::milliseconds(50) + std::chrono::milliseconds(25));
  EXPECT_EQ(upload.requests_sent, 1u);
}

// The settings are copied from the window to the export job; a copy that
// goes must not leave the token in its bytes (a token short enough to live
// inside the string object shows it).
TEST(InfluxDbSettings, AGoneCopyLeavesNoTokenInItsBytes) {
  // The tail leaves out the first character, because merely clearing a string can overwrite that
  // one with a zero and leave "ok-1234" behind. Searching for the full token would miss this.
  constexpr std::string_view token = "tok-1234", tail = "ok-1234";
  // The object is built in a local byte array so that its memory still exists, and can be
  // searched, after the object is destroyed.
  alignas(InfluxDbSettings) unsigned char room[sizeof(InfluxDbSettings)];
  auto* settings = std::construct_at(reinterpret_cast<InfluxDbSettings*>(room));
  settings->token = token;
  const auto holds = [&](std::string_view text) {
    return std::search(room, room + sizeof room, text.begin(), text.end()) != room + sizeof room;
  };
  // Without this check the test would prove nothing if the string kept its text outside the
  // object.
  ASSERT_TRUE(holds(token));
  // This runs the destructor without releasing the storage, so the bytes searched next are those
  // it left.
  std::destroy_at(settings);
  EXPECT_FALSE(holds(tail));
}

}  // namespace
}  // namespace haldora_services::influxdb

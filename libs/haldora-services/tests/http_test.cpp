/*
 * Exercises the HTTP client against local servers and compares status, headers, body and exact
 * error texts with what each scenario should give. Plain requests go through execute; downloads go
 * through parse_url and exchange with a sink that receives the body in pieces. Loopback servers
 * answer from a JSON scenario and log what reached them, so a test can also show what was sent, or
 * that nothing was. TLS tests start openssl's own server with a certificate made on the spot.
 * Proxy variables are cleared for the whole process first, and the proxy test sets its own for a
 * limited scope.
 */
#include "haldora_services/http.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "loopback.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace http = haldora_services::http;
using haldora_services::testing::Loopback;
using nlohmann::json;

namespace {

// Loopback servers are reached directly, whatever proxy the machine names.
class NoProxy : public ::testing::Environment {
 public:
  void SetUp() override {
    // HTTP_PROXY in capitals is not in the list; libcurl ignores that spelling.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  }
};
// The registration runs during static initialisation, before any test. gtest takes ownership of
// the environment and deletes it, so this pointer must not be deleted.
const auto* const no_proxy = ::testing::AddGlobalTestEnvironment(new NoProxy);

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The body a scenario's "body_size" generates.
std::string pattern(std::size_t size) {
  // pattern(12) is "012345678901". A lost or repeated piece changes the length or shifts the
  // digits, so comparing with it shows gaps as well as short bodies.
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>('0' + i % 10));
  return out;
}

// Matches the name exactly, letter case included, and returns the first hit. A missing header
// gives nullopt, which differs from a header with an empty value.
std::optional<std::string> find(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// A download sink that keeps what it was given.
struct Recorder {
  std::string written;
  // Counts the calls of the writer, to be compared with the number of progress calls in totals.
  std::size_t writes = 0;
  std::vector<std::uint64_t> totals;
  std::uint64_t stop_at = 0;  // progress answers stop once the total reaches this (0: never)
  // Both callbacks hold a pointer to this Recorder, so it must stay in place and outlive the sink.
  http::DownloadSink sink() {
    return {[this](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
              written.append(chunk.begin(), chunk.end());
              ++writes;
              return {};
            },
            [this](std::uint64_t total) -> std::expected<void, std::string> {
              // The total is noted before the stop is decided, so the last entry is the one that
              // ended the download: with stop_at 20000, a total of 24000 is recorded and then
              // answered with the error.
              totals.push_back(total);
              if (stop_at != 0 && total >= stop_at) return std::unexpected(std::string("stopped by the user"));
              return {};
            }};
  }
};

// The counterpart of execute for downloads: an address that does not parse returns parse_url's
// error, otherwise exchange gets the parts and the recorder's sink. The sink is a local, which is
// enough because exchange has finished with it when it returns its result.
std::expected<http::HttpResponse, std::string> download(const http::HttpRequest& request, Recorder& recorder) {
  auto parts = http::parse_url(request.url);
  if (!parts) return std::unexpected(parts.error());
  auto sink = recorder.sink();
  return http::exchange(request, *parts, &sink);
}

// A port on which nothing listens right now.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick a free one; getsockname then tells which. The
  // socket never listens and is closed again, so a connection to that port is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port is stored in network byte order: the bytes 0x1F 0x90 are port 8080.
  return ntohs(a.sin_port);
}

}  // namespace

TEST(ParseUrl, Addresses) {
  struct Case {
    std::string_view url;
    // Either the parts or the full error text; comparing two std::expected values checks which of
    // the two it is and then its content.
    std::expected<http::UrlParts, std::string> want;
  };
  using P = http::UrlParts;
  auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  // Without a port the scheme decides: 80 for http, 443 for https. A query directly after the host
  // gets a "/" in front, a colon in the path is no port, and an IPv6 host keeps its brackets.
  // Ports run from 0 to 65535 with an optional plus sign; the twenty-digit one does not even fit
  // 64 bits and must still be reported as a bad port. The scheme is matched in lower case only.
  const Case cases[] = {
      {"http://example.com", P{"example.com", 80, "/", false}},
      {"https://example.com:8443/a/b?x=1&y=2", P{"example.com", 8443, "/a/b?x=1&y=2", true}},
      {"https://example.com", P{"example.com", 443, "/", true}},
      {"http://example.com?x=1", P{"example.com", 80, "/?x=1", false}},
      {"http://example.com/a:b", P{"example.com", 80, "/a:b", false}},
      {"http://[::1]:8080/p", P{"[::1]", 8080, "/p", false}},
      {"https://[fe80::1]/p", P{"[fe80::1]", 443, "/p", true}},
      {"http://[::1]", P{"[::1]", 80, "/", false}},
      {"http://host:+81/", P{"host", 81, "/", false}},
      {"http://host:0", P{"host", 0, "/", false}},
      {"http://host:65535", P{"host", 65535, "/", false}},
      {"http://host:/", fail("http://host:/: bad port \"\"")},
      {"http://host:65536/", fail("http://host:65536/: bad port \"65536\"")},
      {"http://host:99999999999999999999", fail("http://host:99999999999999999999: bad port \"99999999999999999999\"")},
      {"http://host:8a/", fail("http://host:8a/: bad port \"8a\"")},
      {"http://host:+/", fail("http://host:+/: bad port \"+\"")},
      {"http://host:-1/", fail("http://host:-1/: bad port \"-1\"")},
      {"http:///path", fail("http:///path: no host")},
      {"http://", fail("http://: no host")},
      {"https://:443/", fail("https://:443/: no host")},
      {"HTTP://example.com/", fail("HTTP://example.com/: the address must start with http:// or https://")},
      {"ftp://example.com/", fail("ftp://example.com/: the address must start with http:// or https://")},
      {"example.com", fail("example.com: the address must start with http:// or https://")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::parse_url(c.url), c.want) << c.url;
  }
}

TEST(Header, AuthorizationTurnsRedirectsOff) {
  struct Case {
    std::string_view name;
    bool follows;
  };
  // The whole name counts, whatever its letter case: "Authorizations" and "X-Authorization"
  // contain the word but leave redirects on.
  const Case cases[] = {{"authorization", false}, {"AuThOrIzAtIoN", false}, {"Authorization", false},
                        {"Authorizations", true}, {"X-Authorization", true}, {"Accept", true}};
  for (const auto& c : cases) {
    const auto r = http::header(http::HttpRequest("GET", "http://h/"), c.name, "v");
    EXPECT_EQ(r.follow_redirects, c.follows) << c.name;
  }
  // Headers keep the order in which they were added, through either function.
  const auto chained =
      http::header_owned(http::header(http::HttpRequest("GET", "http://h/"), "A", "1"), "B", std::string("2"));
  EXPECT_EQ(chained.headers, (std::vector<http::Header>{{"A", "1"}, {"B", "2"}}));
}

TEST(StepMillis, WholeMillisecondsCapped) {
  using namespace std::chrono;
  EXPECT_EQ(http::step_millis(milliseconds(1500)), 1500u);
  // 1000.999999 ms becomes 1000: the fraction is cut off, not rounded.
  EXPECT_EQ(http::step_millis(seconds(1) + nanoseconds(999'999)), 1000u);
  // 3,000,000 s are 3,000,000,000 ms, more than a signed 32-bit integer holds, so the result is
  // its largest value.
  EXPECT_EQ(http::step_millis(seconds(3'000'000)), 2'147'483'647u);
  EXPECT_EQ(http::step_millis(seconds(15)), 15000u);
  // A negative duration gives 0 and does not wrap round to a huge unsigned number.
  EXPECT_EQ(http::step_millis(seconds(-1)), 0u);
}

TEST(Exchange, SendsExactlyTheCallersHeaders) {
  Loopback server(json{{"default", {{"status", 200}, {"body", "ok"}}}});
  ASSERT_TRUE(server.running());
  // The innermost call runs first, so the headers are added as X-One, x-two, X-Empty.
  auto request = http::header(http::header(http::header(http::HttpRequest("GET", server.url("/a/b?q=1&r=%20")), "X-One", "1"),
                                           "x-two", "a: b"),
                              "X-Empty", "");
  auto response = http::execute(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(text(response->body), "ok");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["target"], "/a/b?q=1&r=%20");
  EXPECT_EQ(seen[0]["version"], "HTTP/1.1");
  // An array of pairs, so the order, the letter case and any extra header are compared too.
  // json::array is needed: a plain braced list of such pairs would become a JSON object. The list
  // has no Accept, which libcurl adds by default, and it has X-Empty, which libcurl drops when it
  // is given as a bare "X-Empty:".
  const json want = json::array({{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                 {"User-Agent", std::string(http::kUserAgent)},
                                 {"X-One", "1"},
                                 {"x-two", "a: b"},
                                 {"X-Empty", ""}});
  EXPECT_EQ(seen[0]["headers"], want);
}

TEST(Exchange, KeepsTheTargetByteForByte) {
  // Signed requests (S3) sign the path and query as written; upper-case
  // escapes and dot segments must reach the server unchanged.
  Loopback server(json{{"default", {{"status", 200}}}});
  ASSERT_TRUE(server.running());
  // By default libcurl folds dot segments, so "/./x/../y" would arrive as "/y" and no longer match
  // a signature made over the written path.
  for (const std::string target : {"/b/Gr%C3%BC%2B%3D/./x/../y?prefix=a%2Fb&k=%2B", "/%7E?x=%C3%A9"}) {
    auto response = http::execute(http::HttpRequest("GET", server.url(target)));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(server.requests().back()["target"], target);
  }
  // A fragment or a user name hidden in the address is refused, not sent.
  for (const std::string bad : {"/a#frag", "/a?q#f"}) {
    auto response = http::execute(http::HttpRequest("GET", server.url(bad)));
    ASSERT_FALSE(response.has_value()) << bad;
    EXPECT_EQ(response.error(), "cannot open a request to 127.0.0.1");
  }
  auto response = http::execute(http::HttpRequest("GET", "http://user@127.0.0.1:" + std::to_string(server.port()) + "/"));
  EXPECT_FALSE(response.has_value());
  // Just the two good targets are in the log; the three refused addresses never reached the
  // server.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Exchange, SendsTheBodyWithItsLengthOnly) {
  Loopback server(json{{"default", {{"status", 201}}}});
  ASSERT_TRUE(server.running());
  const std::string big = pattern(2 << 20);  // large enough for libcurl to think of Expect: 100-continue
  struct Case {
    std::string method;
    std::string body;
  };
  // An empty body still has to announce "Content-Length: 0", for PUT and DELETE alike.
  const Case cases[] = {{"PUT", big}, {"POST", "a=1&b=2"}, {"PUT", ""}, {"DELETE", ""}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto request = http::header(http::HttpRequest(c.method, server.url("/put")), "Content-Type", "text/plain");
    // The span points into c.body, which has to stay alive until execute returns; the array of
    // cases does.
    request.body = std::span(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size());
    auto response = http::execute(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 201);
    const auto seen = server.requests();
    // The log covers all rounds so far, so round i has i + 1 entries and its own request is at
    // index i.
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i]["method"], c.method);
    EXPECT_EQ(seen[i]["body"].get<std::string>(), c.body);
    // Neither Expect nor Transfer-Encoding may appear, not even for the 2 MiB body.
    const json want = json::array({{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                   {"User-Agent", std::string(http::kUserAgent)},
                                   {"Content-Type", "text/plain"},
                                   {"Content-Length", std::to_string(c.body.size())}});
    EXPECT_EQ(seen[i]["headers"], want) << c.method << " " << c.body.size();
  }
}

TEST(Exchange, ErrorStatusesAreAnswers) {
  // The blanks around the header value are trimmed, while those inside stay. The name ends at the
  // first colon, so "a : b:c" arrives whole with its own colons.
  Loopback server(json{{"routes",
                    {{"/404", {{"status", 404}, {"body", "missing"}, {"headers", {{"X-Colons", "  a : b:c  "}}}}},
                     {"/500", {{"status", 500}, {"body", "broken"}, {"headers", {{"X-Colons", "x"}}}}}}}});
  ASSERT_TRUE(server.running());
  struct Case {
    std::string target;
    std::uint16_t status;
    std::string body;
    std::string colons;
  };
  const Case cases[] = {{"/404", 404, "missing", "a : b:c"}, {"/500", 500, "broken", "x"}};
  for (const auto& c : cases) {
    auto response = http::execute(http::HttpRequest("GET", server.url(c.target)));
    // A 404 or 500 is a complete answer, so the result holds a value; the error side is for
    // exchanges that did not complete.
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(text(response->body), c.body);
    EXPECT_EQ(find(response->headers, "X-Colons"), c.colons);
    EXPECT_EQ(find(response->headers, "Content-Length"), std::to_string(c.body.size()));
  }
}

TEST(Exchange, RedirectsFollowedOrReturned) {
  Loopback server(json{{"routes",
                    {{"/old", {{"status", 301}, {"headers", {{"Location", "/new"}, {"X-Old", "1"}}}, {"body", "moved"}}},
                     {"/new", {{"status", 200}, {"headers", {{"X-New", "2"}}}, {"body", "fresh"}}},
                     {"/ftp", {{"status", 302}, {"headers", {{"Location", "ftp://127.0.0.1/x"}}}}}}}});
  ASSERT_TRUE(server.running());

  auto off = http::HttpRequest("GET", server.url("/old"));
  off.follow_redirects = false;
  auto returned = http::execute(off);
  ASSERT_TRUE(returned) << returned.error();
  EXPECT_EQ(returned->status, 301);
  EXPECT_EQ(find(returned->headers, "Location"), "/new");
  EXPECT_EQ(text(returned->body), "moved");

  auto followed = http::execute(http::HttpRequest("GET", server.url("/old")));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(text(followed->body), "fresh");
  // Only the last answer's headers.
  EXPECT_EQ(find(followed->headers, "X-New"), "2");
  EXPECT_EQ(find(followed->headers, "X-Old"), std::nullopt);
  EXPECT_EQ(find(followed->headers, "Location"), std::nullopt);

  // Redirects lead to http and https only.
  auto ftp = http::execute(http::HttpRequest("GET", server.url("/ftp")));
  ASSERT_FALSE(ftp);
  // libcurl's code 1 is an unsupported protocol. The 302 itself did arrive, as the log below
  // shows; the step to ftp is what fails.
  EXPECT_EQ(ftp.error(), "no connection to 127.0.0.1 (libcurl error 1)");
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r["target"]);
  // The first "/old" is the request that does not follow, the second the one that goes on to
  // "/new".
  EXPECT_EQ(targets, (std::vector<std::string>{"/old", "/old", "/new", "/ftp"}));
}

TEST(Exchange, AnswerSizeLimit) {
  Loopback server(json{{"default", {{"body_size", 100000}}}});
  ASSERT_TRUE(server.running());
  // The limit is inclusive: 100000 bytes pass a limit of 100000 and fail one of 99999.
  auto exact = http::HttpRequest("GET", server.url("/"));
  exact.max_answer_bytes = 100000;
  auto ok = http::execute(exact);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(text(ok->body), pattern(100000));

  auto smaller = exact;
  smaller.max_answer_bytes = 99999;
  auto too_large = http::execute(smaller);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "the answer from 127.0.0.1 is too large");

  // Downloads are not limited.
  Recorder recorder;
  // The same request that just failed, now with a sink: the limit does not apply, and the bytes go
  // to the sink while the response's body stays empty.
  auto downloaded = download(smaller, recorder);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(recorder.written, pattern(100000));
  EXPECT_TRUE(downloaded->body.empty());
}

TEST(Exchange, ShortBodyIsCutOffInBothModes) {
  // "/short" announces 1000 bytes and closes after 600. "/unannounced" sends 600 bytes without a
  // Content-Length, so there is nothing to measure them against.
  Loopback server(json{{"routes",
                    {{"/short", {{"body_size", 1000}, {"close_after", 600}}},
                     {"/unannounced", {{"body_size", 600}, {"content_length", nullptr}}}}}});
  ASSERT_TRUE(server.running());
  const std::string cut = "the answer from 127.0.0.1 was cut off (600 of 1000 bytes)";

  auto memory = http::execute(http::HttpRequest("GET", server.url("/short")));
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error(), cut);

  Recorder recorder;
  auto downloaded = download(http::HttpRequest("GET", server.url("/short")), recorder);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), cut);
  EXPECT_EQ(recorder.written, pattern(600));  // what arrived stays with the writer

  // Without a length the end of the connection ends the body.
  Recorder whole;
  auto unannounced = download(http::HttpRequest("GET", server.url("/unannounced")), whole);
  ASSERT_TRUE(unannounced) << unannounced.error();
  EXPECT_EQ(whole.written, pattern(600));
  auto in_memory = http::execute(http::HttpRequest("GET", server.url("/unannounced")));
  ASSERT_TRUE(in_memory) << in_memory.error();
  EXPECT_EQ(text(in_memory->body), pattern(600));
}

// The status decides where the body goes. An error answer lands in the response's body, where the
// caller can read the message, and neither the writer nor the progress callback is called, so an
// error page never ends up in the downloaded file.
TEST(Exchange, DownloadOfAnErrorAnswerWritesNothing) {
  Loopback server(json{{"default", {{"status", 404}, {"body", "no such object"}}}});
  ASSERT_TRUE(server.running());
  Recorder recorder;
  auto response = download(http::HttpRequest("GET", server.url("/x")), recorder);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(text(response->body), "no such object");
  EXPECT_EQ(recorder.writes, 0u);
  EXPECT_TRUE(recorder.totals.empty());
}

TEST(Exchange, ProgressPerChunkAndStop) {
  // 197842 bytes, a multiple of neither 65536 nor the server's chunk of 10000, so the last piece
  // is a partial one.
  constexpr std::size_t kSize = 3 * 65536 + 1234;
  Loopback server(json{{"default", {{"body_size", kSize}, {"chunk", 10000}}}});
  ASSERT_TRUE(server.running());

  Recorder recorder;
  auto response = download(http::HttpRequest("GET", server.url("/")), recorder);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(recorder.written, pattern(kSize));
  ASSERT_FALSE(recorder.totals.empty());
  // One progress call follows each write. The totals grow strictly, by at most 65536 bytes a step,
  // and end at the full size.
  EXPECT_EQ(recorder.totals.size(), recorder.writes);
  EXPECT_EQ(recorder.totals.back(), kSize);
  std::uint64_t before = 0;
  for (const auto total : recorder.totals) {
    EXPECT_GT(total, before);
    EXPECT_LE(total - before, 65536u);
    before = total;
  }

  // A stop ends the reading at once: no chunk is written after it.
  Recorder stopping;
  stopping.stop_at = 20000;
  auto stopped = download(http::HttpRequest("GET", server.url("/")), stopping);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stopped by the user");
  EXPECT_EQ(stopping.writes, stopping.totals.size());
  EXPECT_LT(stopping.written.size(), kSize);
  // A chunk is written before its total is reported, so the chunk that triggers the stop is still
  // in the output and both sizes agree.
  EXPECT_EQ(stopping.written.size(), stopping.totals.back());
}

TEST(Exchange, WriterFailureEndsTheDownload) {
  Loopback server(json{{"default", {{"body_size", 5000}}}});
  ASSERT_TRUE(server.running());
  auto parts = http::parse_url(server.url("/"));
  ASSERT_TRUE(parts);
  int progress_calls = 0;
  // This writer fails on its first chunk. The error comes back with "Writing the download: " in
  // front, unlike the text of a progress stop, which is returned as it is.
  http::DownloadSink sink{[](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
                            return std::unexpected(std::string("No space left on device"));
                          },
                          [&](std::uint64_t) -> std::expected<void, std::string> {
                            ++progress_calls;
                            return {};
                          }};
  auto response = http::exchange(http::HttpRequest("GET", server.url("/")), *parts, &sink);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "Writing the download: No space left on device");
  // Progress is reported after a successful write, so a failed first write means no call at all.
  EXPECT_EQ(progress_calls, 0);
}

TEST(Exchange, StallEndsWithTheTimeOut) {
  // "/before" stays silent from the start; "/during" sends 1000 of its 4000 bytes and then stalls.
  Loopback server(json{{"routes",
                    {{"/before", {{"stall_before", 30}, {"body", "late"}}},
                     {"/during", {{"body_size", 4000}, {"stall_after", {1000, 30}}}}}}});
  ASSERT_TRUE(server.running());
  struct Case {
    std::string target;
    std::string error;
  };
  // The text depends on whether part of the answer had arrived. After a stall it carries no byte
  // counts, unlike the one for a connection closed early.
  const Case cases[] = {{"/before", "127.0.0.1 did not answer in time"},
                        {"/during", "the answer from 127.0.0.1 was cut off"}};
  for (const auto& c : cases) {
    auto request = http::HttpRequest("GET", server.url(c.target));
    request.timeout = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    auto response = http::execute(request);
    ASSERT_FALSE(response) << c.target;
    EXPECT_EQ(response.error(), c.error);
    // Far less than the server's 30 s stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.target;
  }
}

TEST(Exchange, ClosedPort) {
  const std::uint16_t port = closed_port();
  auto response = http::execute(http::HttpRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "could not connect to 127.0.0.1:" + std::to_string(port));
}

TEST(Exchange, UntrustedCertificateFailsTheTlsConnection) {
  testkit::TempDir dir;
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
  // The certificate is signed by its own key, so no authority of the system vouches for it and the
  // handshake has to fail.
  auto made = testkit::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                    key.string(), "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_TRUE(made) << made.error();
  // The first check covers whether openssl could be run, this one its exit code.
  ASSERT_EQ(*made, 0);
  ASSERT_TRUE(std::filesystem::exists(cert)) << "openssl req made no certificate";
  // Port 0 lets the server choose a free port, which is read back through port().
  auto server = testkit::ServerProcess::start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                               cert.string(), "-key", key.string(), "-www"});
  ASSERT_TRUE(server) << server.error();
  auto response = http::execute(http::HttpRequest("GET", "https://127.0.0.1:" + std::to_string(server->port()) + "/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "127.0.0.1: the secure (TLS) connection failed");
}

TEST(Exchange, ARequestsOwnAuthorityIsTheOnlyOneTrusted) {
  testkit::TempDir dir;
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
  // The address is also in the subjectAltName, so the host check can pass and the outcome depends
  // on the trusted authority alone.
  auto made = testkit::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                                    cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(*made, 0);
  auto server = testkit::ServerProcess::start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                               cert.string(), "-key", key.string(), "-www"});
  ASSERT_TRUE(server) << server.error();
  auto request = http::HttpRequest("GET", "https://127.0.0.1:" + std::to_string(server->port()) + "/");
  // A self-signed certificate is its own authority, so naming it as the CA file is enough for this
  // server to be accepted.
  request.ca_file = cert;
  auto response = http::execute(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  // Another authority of the test's own does not vouch for this server.
  const auto other_key = dir / "other_key.pem";
  // The second certificate has the same subject and address but another key, so a match by name is
  // not enough. Only ca_file changes in the request that has just succeeded.
  const auto other = dir / "other.pem";
  made = testkit::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", other_key.string(), "-out",
                               other.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(made && *made == 0);
  request.ca_file = other;
  response = http::execute(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "127.0.0.1: the secure (TLS) connection failed");
}

TEST(Exchange, LineBreaksInHeadersAreRefusedBeforeSending) {
  Loopback server(json{{"default", {{"body", "ok"}}}});
  ASSERT_TRUE(server.running());
  struct Case {
    std::string name;
    std::string value;
    std::string error;
  };
  // Carriage return, line feed and NUL are each refused on their own. The NUL case passes its
  // length of 7, since the string would otherwise end at "abc" and be valid. When the name itself
  // is at fault, the error leaves it out.
  const Case cases[] = {
      {"X-Token", "abc\r\nX-Admin: 1", "the request header X-Token holds a line break or NUL character"},
      {"X-Token", "abc\nX-Admin: 1", "the request header X-Token holds a line break or NUL character"},
      {"X-Token", "abc\rdef", "the request header X-Token holds a line break or NUL character"},
      {"X-Token", std::string("abc\0def", 7), "the request header X-Token holds a line break or NUL character"},
      {"X-Admin: 1\r\nX-Token", "abc", "a request header name holds a line break or NUL character"},
  };
  for (const auto& c : cases) {
    auto response = http::execute(http::header(http::HttpRequest("GET", server.url("/")), c.name, c.value));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), c.error);
  }
  // The method opens the request line, so line breaks in it would add header lines just as a
  // header value would.
  auto bad_method = http::execute(http::HttpRequest("GET / HTTP/1.1\r\nX-Admin: 1\r\n", server.url("/")));
  ASSERT_FALSE(bad_method);
  EXPECT_EQ(bad_method.error(), "the request method is not a single word");
  // The refusal comes before anything is sent: the server has logged no request.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Execute, UrlErrorsComeBackUnchanged) {
  auto response = http::execute(http::HttpRequest("GET", "http://host:x/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "http://host:x/: bad port \"x\"");
}

TEST(Exchange, HeadAnswerCarriesNoBody) {
  Loopback server(json{{"default", {{"body_size", 5000}}}});
  ASSERT_TRUE(server.running());
  auto response = http::execute(http::HttpRequest("HEAD", server.url("/")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  // The length announced for a HEAD answer describes a body that is not sent, so 0 of 5000 bytes
  // must not count as cut off.
  EXPECT_EQ(find(response->headers, "Content-Length"), "5000");
  EXPECT_TRUE(response->body.empty());
}

// Sets a proxy variable for one test and clears it again.
class ProxyVariable {
 public:
  // Replaces a value that is already set. The destructor removes the variable and does not bring
  // an earlier value back.
  ProxyVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ProxyVariable() { ::unsetenv(name_); }
  ProxyVariable(const ProxyVariable&) = delete;
  ProxyVariable& operator=(const ProxyVariable&) = delete;

 private:
  // Just the pointer is kept for the destructor, so the name must outlive the object; the string
  // literals used below do.
  const char* name_;
};

TEST(Exchange, ProxiesFromTheEnvironment) {
  Loopback proxy(json{{"default", {{"body", "via proxy"}}}});
  ASSERT_TRUE(proxy.running());
  {
    // The proxy gets the whole address; the named host is never looked up.
    ProxyVariable http_proxy("http_proxy", proxy.url(""));
    // Names under .invalid never resolve, so an answer can come through the proxy alone.
    auto response = http::execute(http::HttpRequest("GET", "http://logger-updates.invalid/latest.json"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text(response->body), "via proxy");
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["target"], "http://logger-updates.invalid/latest.json");
  }
  {
    // no_proxy sends the loopback address directly, past a proxy that is not there.
    ProxyVariable http_proxy("http_proxy", "http://127.0.0.1:" + std::to_string(closed_port()));
    // Both variables are cleared at the end of the block, also when an ASSERT leaves the test
    // early.
    ProxyVariable no_proxy_list("no_proxy", "127.0.0.1");
    auto response = http::execute(http::HttpRequest("GET", proxy.url("/direct")));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text(response->body), "via proxy");
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The same server now acts as the destination and gets just the path; a proxy would have
    // received the whole address, as in the first block.
    EXPECT_EQ(seen[1]["target"], "/direct");
  }
}

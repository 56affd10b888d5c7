// The upload side of the log export job: start instants, row times, the
// lines and their batches, and whole uploads to a recording HTTP server.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

#include "../../../haldora-services/tests/loopback.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "job_fixture.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace jf = job_fixture;
namespace fs = std::filesystem;
namespace fx = fenwyr_files::export_;
using namespace std::chrono;
using fenwyr_core::date::DateTime;
using Limits = std::numeric_limits<std::int64_t>;

// Checks the upload at three levels: the time functions alone, send_to_influxdb on stores built by
// hand, and whole export_logs runs on a recorded log. A Recorder takes the place of the server:
// its sender stores each batch, can answer with a planned error and otherwise adds the lines to
// the batch's count. Local times are read in the zone that a ZoneGuard sets, while the expected
// instants come from utc_ns, which no zone affects. The last test uses real HTTP and compares the
// bytes a loopback server received with what a Recorder got for the same log.
DateTime local_at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return DateTime{local_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} +
         nanoseconds{ns};
}

// Counts nanoseconds from the start of 1970 in UTC without asking for the zone. For example,
// 1970-01-01 05:00 gives 18'000 seconds, or 18'000'000'000'000.
std::int64_t utc_ns(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return (sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns})
      .time_since_epoch()
      .count();
}

TEST(StartInstant, LocalTimesByTheZonesRule) {
  struct Case {
    const char* zone;
    DateTime local;
    std::int64_t want;
  };
  // In these zone rules the sign is the reverse of the usual one: CET-1 lies one hour east of UTC
  // and EST5 five hours west. Summer time runs from the last Sunday in March to the last Sunday in
  // October.
  const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  // Berlin's 02:30 in October, less the two hours of summer time, is 00:30 UTC; its 02:30 in
  // March, less the one hour of winter time, is 01:30 UTC.
  const Case cases[] = {
      {"UTC0", local_at(2025, 12, 16, 16, 20, 0, 500'000'123), utc_ns(2025, 12, 16, 16, 20, 0, 500'000'123)},
      {"CET-1", local_at(2025, 12, 16, 16, 20, 0), utc_ns(2025, 12, 16, 15, 20, 0)},
      // Clocks went back at 03:00: 02:30 came twice; the earlier is in summer time.
      {kBerlin, local_at(2025, 10, 26, 2, 30, 0), utc_ns(2025, 10, 26, 0, 30, 0)},
      // Clocks went forward at 02:00: 02:30 never came; read with the winter offset.
      {kBerlin, local_at(2025, 3, 30, 2, 30, 0), utc_ns(2025, 3, 30, 1, 30, 0)},
      {"EST5", local_at(1970, 1, 1, 0, 0, 0), utc_ns(1970, 1, 1, 5, 0, 0)},
  };
  for (const Case& c : cases) {
    // Set inside the loop, so that each local time is converted while its own zone is in force.
    testkit::ZoneGuard zone(c.zone);
    auto got = start_instant_ns(c.local);
    ASSERT_TRUE(got.has_value()) << c.zone;
    EXPECT_EQ(*got, c.want) << c.zone;
  }
}

TEST(StartInstant, BeyondTheNanosecondRangeIsOutOfRange) {
  // Local 2262-04-11 23:00 is 2262-04-12 04:00 UTC, past the last
  // nanosecond count of 64 bits (2262-04-11 23:47:16 UTC).
  testkit::ZoneGuard zone("EST5");
  auto late = start_instant_ns(local_at(2262, 4, 11, 23, 0, 0));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "the log's start time is out of range");
  // West of UTC the earliest local times still fit.
  EXPECT_TRUE(start_instant_ns(local_at(1677, 9, 22, 0, 0, 0)).has_value());
}

TEST(RowTime, RoundedAndHeldAtTheLimits) {
  struct Case {
    std::int64_t start;
    double seconds;
    std::int64_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A quarter second is 250'000'000 ns, which on top of 1000 gives 250'001'000. Not-a-number adds
  // nothing to the start. The limits are needed in two places: 1e300 seconds does not fit the
  // integer at all, while one second fits but overflows when added to a start 5 below the maximum.
  const Case cases[] = {
      {1000, 0.25, 250'001'000},
      {1000, 1.5e-9, 1002},    // half a nanosecond away from zero
      {1000, -1.5e-9, 998},
      {1000, 2.4e-9, 1002},
      {1000, nan, 1000},
      {0, 1e300, Limits::max()},
      {0, -1e300, Limits::min()},
      {Limits::max() - 5, 1.0, Limits::max()},
      {Limits::min() + 5, -1.0, Limits::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(row_time_ns(c.start, c.seconds), c.want) << c.start << " + " << c.seconds;
}

// ---------------------------------------------------------------------------
// Lines and batches.

struct SentBatch {
  std::string text;
  // The count as the sender was told it; a test below compares it with the line ends in the text.
  std::uint64_t lines;
};

// A server that takes everything and remembers what it got.
struct Recorder {
  std::vector<SentBatch> batches;
  // Optional; when it is not set, each batch is accepted. The index counts batches from 0.
  std::function<std::expected<void, std::string>(std::size_t index)> answer;

  BatchSender sender() {
    // The function keeps a pointer to this Recorder, which therefore has to outlive it. The text
    // arrives as a view and is copied, so that it can be read after the call.
    return [this](InfluxDbBatch& batch, std::string_view text, std::uint64_t lines) -> std::expected<void, std::string> {
      // Stored before the answer is asked for, so a refused batch is among the batches too.
      batches.push_back({std::string(text), lines});
      if (answer) {
        if (auto a = answer(batches.size() - 1); !a) return a;
      }
      // Reached only for an accepted batch; a refused one adds nothing to the count.
      batch.lines_written += lines;
      return {};
    };
  }
  std::string all() const {
    std::string out;
    for (const auto& b : batches) out += b.text;
    return out;
  }
};

// Returns void because fatal assertions need that. The number of channels so far serves as the
// key, so keys do not repeat within a store.
void add(ChannelStore& store, const std::string& name, std::vector<std::pair<double, double>> samples) {
  auto i = add_column(store, store.channels.size(), name, "");
  ASSERT_TRUE(i.has_value());
  for (auto [t, v] : samples) ASSERT_TRUE(append_sample(store.channels[*i], t, v, kNaN).has_value());
}

ChannelStore store_at(DateTime start, std::string measurement) {
  ChannelStore store;
  store.keep_in_memory = true;
  store.start = start;
  store.measurement = std::move(measurement);
  return store;
}

class Lines : public ::testing::Test {
 protected:
  testkit::ZoneGuard zone_{"UTC0"};
  // The address is never contacted: these tests hand their own sender to send_to_influxdb.
  InfluxDbSettings target_{"http://unused", "o", "b", "t"};
  const std::int64_t t0_ = utc_ns(2025, 12, 16, 16, 20, 0);
  // Uses row_time_ns itself, so the lines are checked for the right row while the arithmetic is
  // left to the RowTime test.
  std::string at(double seconds) const { return std::to_string(row_time_ns(t0_, seconds)); }
};

TEST_F(Lines, OneLinePerFiniteValueWithEscapedNamesAndUniqueTags) {
  ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), "  AB 12,x=y  ");
  const double inf = std::numeric_limits<double>::infinity();
  // Nine samples are added in all; one not-a-number and two infinities are left out, which leaves
  // the six lines counted at the end.
  add(store, "Engine Speed", {{0.0, 1500.25}, {0.001, kNaN}, {0.002, 1.0 / 3.0}});
  add(store, "Speed", {{0.0, -2.5e-7}, {0.001, inf}});
  add(store, "Speed", {{0.0, 12345678901234567.0}, {0.001, -inf}});
  add(store, "", {{0.002, 0.0}});
  add(store, "a,b=c \xC3\xBC\\", {{0.001, 7.0}});
  InfluxDbBatch batch(target_);
  Recorder server;
  auto sent = send_to_influxdb(store, batch, {}, server.sender());
  ASSERT_TRUE(sent.has_value()) << sent.error();
  // The outer blanks are gone, and the space and the comma are escaped. The equals sign stays
  // plain in a measurement name, but is escaped in the signal tag below.
  const std::string m = "AB\\ 12\\,x=y";
  // Lines go by row time first and by channel within a row. Values carry at most 15 significant
  // digits, the second Speed becomes Speed_1, and the channel without a name gets no signal tag.
  const std::string want = m + ",signal=Engine\\ Speed measurement=1500.25 " + at(0) + "\n" +
                           m + ",signal=Speed measurement=-2.5E-07 " + at(0) + "\n" +
                           m + ",signal=Speed_1 measurement=1.23456789012346E+16 " + at(0) + "\n" +
                           m + ",signal=a\\,b\\=c\\ \xC3\xBC/ measurement=7 " + at(0.001) + "\n" +
                           m + ",signal=Engine\\ Speed measurement=0.333333333333333 " + at(0.002) + "\n" +
                           m + " measurement=0 " + at(0.002) + "\n";
  EXPECT_EQ(server.all(), want);
  EXPECT_EQ(*sent, 6u);
}

TEST(SendableName, BackslashesTheServerCannotKeepBecomeSlashes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // A backslash becomes a slash at the end of the name or before a space, comma, equals sign, line
  // feed or another backslash; before other characters it stays. In the case with two in a row,
  // the first stands before a backslash and changes, while the second stands before b and stays.
  const Case cases[] = {
      {"end\\", "end/"},          {"a\\ b", "a/ b"},       {"a\\,b", "a/,b"},
      {"a\\=b", "a/=b"},          {"a\\\\b", "a/\\b"},  {"a\\b", "a\\b"},
      {std::string("a\\\n", 3), std::string("a/\n", 3)}, {"\xC3\xBC\\", "\xC3\xBC/"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(sendable_name(c.in), c.want) << c.in;
}

// Both names become x/ once the backslash is replaced, so they have to be made unique after that
// step. Otherwise two channels would write to one series at the same time stamp, and one value
// would replace the other.
TEST_F(Lines, NamesAreUniqueAsTheyAreSent) {
  ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), "Log\\");
  add(store, "x\\", {{0.0, 1.0}});
  add(store, "x/", {{0.0, 2.0}});
  InfluxDbBatch batch(target_);
  Recorder server;
  ASSERT_TRUE(send_to_influxdb(store, batch, {}, server.sender()).has_value());
  EXPECT_EQ(server.all(), "Log/,signal=x/ measurement=1 " + at(0) + "\nLog/,signal=x/_1 measurement=2 " + at(0) + "\n");
}

TEST_F(Lines, BlankMeasurementIsKolven) {
  // A space and a tab: nothing is left after trimming, and a line cannot go without a measurement
  // name.
  ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), " \t ");
  add(store, "x", {{0.0, 1.0}});
  InfluxDbBatch batch(target_);
  Recorder server;
  ASSERT_TRUE(send_to_influxdb(store, batch, {}, server.sender()).has_value());
  EXPECT_EQ(server.all(), "Kolven,signal=x measurement=1 " + at(0) + "\n");
}

TEST_F(Lines, BatchesCloseAtTheLineOrByteLimit) {
  struct Case {
    const char* name;
    std::size_t values;
    std::uint64_t max_bytes;
    std::vector<std::uint64_t> batches;
  };
  // 5001 values fill one batch and leave a single line for the next, while exactly 5000 must not
  // be followed by an empty batch. With the limit of 100 bytes, two lines stay below it and the
  // third passes it, so seven values split into 3, 3 and 1.
  const Case cases[] = {
      {"5001 values", 5001, 1'048'576, {5000, 1}},
      {"exactly 5000", 5000, 1'048'576, {5000}},
      // Each line here is 33 to 36 bytes: a batch closes at the line that
      // reaches 100 bytes.
      {"byte limit", 7, 100, {3, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), "m");
    std::vector<std::pair<double, double>> samples;
    for (std::size_t i = 0; i < c.values; ++i) samples.emplace_back(i * 0.001, static_cast<double>(i));
    add(store, "v", samples);
    InfluxDbBatch batch(target_);
    batch.max_bytes = c.max_bytes;
    Recorder server;
    auto sent = send_to_influxdb(store, batch, {}, server.sender());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, c.values);
    std::vector<std::uint64_t> sizes;
    for (const auto& b : server.batches) {
      sizes.push_back(b.lines);
      // The last line ends in a line feed too, so the line feeds equal the lines reported to the
      // sender.
      EXPECT_EQ(static_cast<std::uint64_t>(std::count(b.text.begin(), b.text.end(), '\n')), b.lines);
      EXPECT_TRUE(b.text.ends_with('\n'));
    }
    EXPECT_EQ(sizes, c.batches);
  }
}

TEST_F(Lines, FailuresAndCancelStopTheUpload) {
  ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), "m");
  std::vector<std::pair<double, double>> samples;
  // 12000 values would make three batches of 5000, 5000 and 2000 lines, so a stop after the first
  // or second is visible in the number of batches.
  for (int i = 0; i < 12000; ++i) samples.emplace_back(i * 0.001, i);
  add(store, "v", samples);
  {
    InfluxDbBatch batch(target_);
    Recorder server;
    server.answer = [](std::size_t i) -> std::expected<void, std::string> {
      // The second batch is refused. The error text has to come back unchanged, and the third
      // batch must never be sent.
      if (i == 1) return std::unexpected(std::string("The InfluxDB server answered HTTP 500."));
      return {};
    };
    auto sent = send_to_influxdb(store, batch, {}, server.sender());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "The InfluxDB server answered HTTP 500.");
    EXPECT_EQ(server.batches.size(), 2u);
  }
  {
    InfluxDbBatch batch(target_);
    fx::ExportCancel cancel;
    // The batch holds a copy that shares its flag with cancel, which the answer below sets in the
    // middle of the upload.
    batch.cancel = cancel;
    Recorder server;
    server.answer = [&](std::size_t) -> std::expected<void, std::string> {
      // The first batch is still accepted, so the upload can end only because of the flag, before
      // the second batch goes out.
      cancel.set();
      return {};
    };
    auto sent = send_to_influxdb(store, batch, {}, server.sender());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "Export cancelled");
    EXPECT_EQ(server.batches.size(), 1u);
  }
}

TEST_F(Lines, ProgressStartsWithTheStageAndEndsAtHundred) {
  ChannelStore store = store_at(local_at(2025, 12, 16, 16, 20, 0), "m");
  std::vector<std::pair<double, double>> samples;
  // With 200 rows, half way falls on a whole row, so an exact "50" can be expected among the
  // reports.
  for (int i = 0; i < 200; ++i) samples.emplace_back(i * 0.001, i);
  add(store, "v", samples);
  std::vector<std::string> events;
  ExportProgress progress([&](const fx::ProgressEvent& e) {
    if (const auto* s = std::get_if<fx::Stage>(&e)) events.push_back(s->text);
    if (const auto* p = std::get_if<fx::Percent>(&e)) events.push_back(std::to_string(p->value));
  });
  InfluxDbBatch batch(target_);
  Recorder server;
  ASSERT_TRUE(send_to_influxdb(store, batch, progress, server.sender()).has_value());
  // Fatal, as the next lines read the first two events directly.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], "Sending to the InfluxDB server...");
  EXPECT_EQ(events[1], "0");
  EXPECT_EQ(events.back(), "100");
  EXPECT_NE(std::find(events.begin(), events.end(), "50"), events.end());
}

// ---------------------------------------------------------------------------
// The whole upload of a recorded log.

class Upload : public ::testing::Test {
 protected:
  // No locale is set, unlike in the file tests: the upload has no regional separators to look up.
  Upload() : log_(jf::write_log(dir_.path(), {.rows = 10})) { services_.keys = &keys_; }

  LogExportRequest request(const std::string& url) const {
    LogExportRequest r;
    r.log_path = log_;
    r.format = &haldora::logs::export_format(3);
    // The space in the organisation has to be encoded in the write address, and the token's text
    // is looked for in the error messages further down.
    r.influxdb_target = InfluxDbSettings{url, "my org", "b", "  secret-token-123 "};
    return r;
  }
  std::expected<std::optional<std::string>, std::string> run(const LogExportRequest& r) {
    ConvertSettings s;
    s.temp_folder = dir_ / "spill";
    s.keep_in_memory = true;
    return export_logs(r, &full_, s, {}, services_);
  }

  testkit::ZoneGuard zone_{"UTC0"};
  testkit::TempDir dir_;
  fs::path log_;
  platform::key_store::KeyStore keys_{dir_ / "keys"};
  ExportJobServices services_;
  fx::ExportSelection full_ = jf::full_set();
};

TEST_F(Upload, JobCountsWhatTheServerAccepted) {
  Recorder server;
  services_.send_batch = server.sender();
  // The two slashes at the end must be gone from the address in the result text.
  LogExportRequest r = request("http://influx.example:8086//");
  r.selected_keys = std::set<std::uint64_t>{jf::kSpeedKey};
  auto result = run(r);
  ASSERT_TRUE(result.has_value()) << result.error();
  // ADC 1 (a logger channel, never filtered) and Engine Speed: 10 rows each.
  EXPECT_EQ(*result, std::optional<std::string>("Sent 20 values to bucket \"b\" on http://influx.example:8086"));
  const std::int64_t t0 = utc_ns(2025, 12, 16, 16, 20, 0);
  // The first row lies exactly at the log's start, and the space in the channel name is escaped.
  const std::string first = std::string(jf::kMeasurement) + ",signal=ADC\\ 1 measurement=0 " + std::to_string(t0) + "\n";
  EXPECT_TRUE(server.all().starts_with(first)) << server.all().substr(0, 200);
  // This value belongs 930'000 ns, or 0.93 ms, after the start, so row times finer than a
  // millisecond have to survive.
  EXPECT_NE(server.all().find(",signal=Engine\\ Speed measurement=90 " + std::to_string(t0 + 930'000) + "\n"),
            std::string::npos);
}

TEST_F(Upload, FailuresInTheJobsOrder) {
  Recorder server;
  services_.send_batch = server.sender();
  testkit::TempDir other;
  const fs::path bare = jf::write_log(other.path(), {.rows = 3, .adc = false});
  struct Case {
    const char* name;
    std::function<void(LogExportRequest&)> change;
    std::string error;
  };
  // The first case has both faults, no channel and no token, and expects the text about channels,
  // which proves the order of the two checks.
  const Case cases[] = {
      {"no chosen channel comes before the settings check",
       [&](LogExportRequest& r) {
         r.log_path = bare;
         r.selected_keys = std::set<std::uint64_t>{jf::key(8, 0)};
         r.influxdb_target->token.clear();
       },
       std::string(kNoChannels)},
      {"settings", [](LogExportRequest& r) { r.influxdb_target->token.clear(); },
       "Enter the API token on the InfluxDB server tab"},
      {"address", [](LogExportRequest& r) { r.influxdb_target->url = "influx:8086"; },
       "The InfluxDB server URL is not valid ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogExportRequest r = request("http://127.0.0.1:9");
    c.change(r);
    auto result = run(r);
    ASSERT_FALSE(result.has_value());
    // Only the beginning is compared, because the address error goes on with a detail after the
    // bracket.
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  // Local 2262-04-11 23:00 five hours west of UTC lies past the last
  // nanosecond count of 64 bits.
  {
    // Has to be in force during run(), which is where the start time is turned into an instant.
    testkit::ZoneGuard west("EST5");
    LogExportRequest r = request("http://127.0.0.1:9");
    r.start_time = local_at(2262, 4, 11, 23, 0, 0);
    auto result = run(r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the log's start time is out of range");
  }
  // Each of these failures is found before the first batch, so the sender was never called.
  EXPECT_TRUE(server.batches.empty());
}

// Finds a port on which nothing listens: the system picks a free one, its number is read back, and
// the socket is closed without ever listening.
std::uint16_t closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // All zero, so the port is 0 and bind chooses one; getsockname then writes the chosen port into
  // the same structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// Through the HTTP client to a recording server: the v2 write address, the
// gzip body the server unpacks, and the server's answers as the job's text.
TEST_F(Upload, RecordingServerSeesTheBatchesAndAnswers) {
  // The same export through a Recorder first, which gives the exact text the server should receive
  // later.
  Recorder reference;
  services_.send_batch = reference.sender();
  ASSERT_TRUE(run(request("http://unused")).has_value());
  const std::string lines = reference.all();
  const auto line_count = static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
  ASSERT_GT(line_count, 30u);
  // An empty sender makes the job use its own HTTP client from here on.
  services_.send_batch = {};

  struct Case {
    const char* name;
    nlohmann::json answer;
    // Counts each request the server saw, refused ones included.
    std::size_t requests;
    std::optional<std::string> error;  // none: success
  };
  // The blanks around the message are missing from the expected error, so the job trims what it
  // quotes from the server.
  const std::string message = R"({"code":"unauthorized","message":" unauthorized access "})";
  // In the case of 413 the whole batch is refused once and then sent as two halves, which makes
  // three requests. A message in a JSON body is quoted in the error, whereas the HTML page is left
  // out.
  const Case cases[] = {
      {"accepted", {{"status", 204}}, 1, std::nullopt},
      {"too large once: sent again in halves",
       {{"sequence", nlohmann::json::array({{{"status", 413}}, {{"status", 204}}})}}, 3, std::nullopt},
      {"token refused", {{"status", 401}, {"body", message}}, 1,
       "The InfluxDB server refused the API token (401). Check the token. The server said: unauthorized access"},
      {"bucket not writable", {{"status", 403}}, 1,
       "The API token may not write to bucket \"b\" (403). Give the token write access to it."},
      {"not found", {{"status", 404}}, 1,
       "Organisation \"my org\" or bucket \"b\" was not found on the server (404). Check both names."},
      {"server error page", {{"status", 500}, {"body", "<html>oops</html>"}}, 1,
       "The InfluxDB server answered HTTP 500."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so its list of requests holds that run alone.
    haldora_services::testing::Loopback server(nlohmann::json{{"default", c.answer}});
    ASSERT_TRUE(server.running());
    auto result = run(request(server.url("/")));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), c.requests);
    for (const auto& s : seen) {
      // The slash at the end of the configured address must not be doubled here, and the precision
      // has to match the nanosecond time stamps in the lines.
      EXPECT_EQ(s["target"], "/api/v2/write?org=my%20org&bucket=b&precision=ns");
      EXPECT_EQ(s["method"], "POST");
    }
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, "Sent " + std::to_string(line_count) + " values to bucket \"b\" on " + server.url(""));
      std::string received;
      // With several requests the first one is the refused whole, so joining starts at the second;
      // the halves together must give the full text once, in order. A single request is read from
      // index 0.
      for (std::size_t i = seen.size() > 1 ? 1 : 0; i < seen.size(); ++i) received += haldora_services::testing::latin1_bytes(seen[i].value("gunzipped", ""));
      EXPECT_EQ(received, lines);
      if (seen.size() > 1) {
        EXPECT_EQ(haldora_services::testing::latin1_bytes(seen[0].value("gunzipped", "")), lines);
      }
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      // The token goes out with the request but must not appear in a text shown to the user.
      EXPECT_EQ(result.error().find("secret-token"), std::string::npos);
    }
  }

  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
  auto unreachable = run(request(url));
  ASSERT_FALSE(unreachable.has_value());
  // The middle part is the connection error's own wording, which can differ between systems, so
  // only the beginning and the end are compared.
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the InfluxDB server at " + url + ": "))
      << unreachable.error();
  EXPECT_TRUE(unreachable.error().ends_with(". Check the server URL and that InfluxDB is running."));
}

}  // namespace
}  // namespace fenwyr_files::data::writers

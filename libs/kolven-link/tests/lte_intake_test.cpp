// The LTE traffic intake: the byte stream of the modem bus into report
// lines, with "+USORF:" results cut out and NTP answers made readable.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "kolven_link/lte/diag.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace kolven_link::lte {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// Noon is in UTC here, so the local clock reads 13:00 with the offset of one hour.
LteTime at(milliseconds since_noon) {
  return LteTime{sys_days{year{2026} / 12 / 18} + hours{12} + since_noon, seconds{3600}};
}
const LteTime kT0 = at(0ms);

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes the full path through feed_bytes, including the search for markers and line ends. A plain
// literal ends at its first zero byte; pass a std::string for binary data.
void feed(LteMonitor& m, std::string_view s, const LteTime& t = kT0) { m.feed_bytes(t, bytes(s)); }

std::vector<std::string> texts(const LteMonitor& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries()) out.push_back(e.text);
  return out;
}

// The length field is the true payload size, so quotes, line ends and zero bytes inside the
// payload are still framed correctly.
std::string usorf(std::string_view server, std::string_view port, std::string_view payload) {
  return "+USORF: 0,\"" + std::string(server) + "\"," + std::string(port) + "," + std::to_string(payload.size()) +
         ",\"" + std::string(payload) + "\"";
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Two digits make one byte; a single digit left over at the end is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

struct NtpReference {
  Bytes packet;
  std::string utc, local, unix_time;
};

// Has a Python script build the packet and work out the expected times, so the C++ conversion is
// not checked against itself. The output is read in a fixed order: packet in hex, UTC, local time,
// Unix time.
NtpReference ntp_reference(int first, int stratum, std::uint32_t secs, std::uint32_t frac, std::int64_t now) {
  const auto run = testkit::run_python(testkit::source_dir() / "libs/kolven-link/tests/ntp_reference.py",
                                       {std::to_string(first), std::to_string(stratum), std::to_string(secs),
                                        std::to_string(frac), std::to_string(now), "Europe/Berlin"});
  // EXPECT is needed here, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  std::string hex;
  NtpReference r;
  std::getline(in, hex);
  std::getline(in, r.utc);
  std::getline(in, r.local);
  std::getline(in, r.unix_time);
  r.packet = from_hex(hex);
  EXPECT_EQ(r.packet.size(), 48u) << run.output;
  return r;
}

TEST(LteIntake, NtpAnswersAgainstPython) {
  // The same zone that is passed to the script; otherwise the local times would differ.
  testkit::ZoneGuard zone("Europe/Berlin");
  struct Case {
    // Two bits leap, three bits version, three bits mode: 0xe5 is 11 100 101, so leap 3, version
    // 4, mode 5.
    int first;  // leap, version, mode
    int stratum;
    std::uint32_t secs;
    std::uint32_t frac;
    std::int64_t now;
    const char* mode;
  };
  const std::vector<Case> cases = {
      {0x24, 2, 3975000000u, 0x80000000u, 1797000000, "server"},     // winter, this era
      {0x1c, 1, 3990000000u, 0x12345678u, 1781000000, "server"},     // summer time
      {0xe5, 15, 1000u, 0xffffffffu, 2090000000, "broadcast"},       // after 2036: the next era
      {0x23, 3, 3975000000u, 0u, 1797000000, "client"},
      {0x20, 0, 0u, 0u, 1797000000, "reserved"},                     // never set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secs);
    const auto ref = ntp_reference(c.first, c.stratum, c.secs, c.frac, c.now);
    LteMonitor m;
    // The clock of the PC takes part in the result, since it decides which era the packet's
    // seconds belong to.
    const LteTime now{sys_time<milliseconds>(seconds{c.now}), seconds{3600}};
    const std::string payload(ref.packet.begin(), ref.packet.end());
    m.feed_bytes(now, bytes("\r\n" + usorf("162.159.200.1", "123", payload) + "\r\nOK\r\n"));
    const std::string want = "NTP response: server=162.159.200.1:123, UTC=" + ref.utc + ", local=" + ref.local +
                             ", Unix=" + ref.unix_time + ", version=" + std::to_string((c.first >> 3) & 7) +
                             ", mode=" + c.mode + ", stratum=" + std::to_string(c.stratum) +
                             ", leap=" + std::to_string(c.first >> 6);
    // The result is replaced by one readable line, and the line ends around it leave no empty
    // entries.
    EXPECT_EQ(texts(m), (std::vector<std::string>{want, "OK"}));
    if (c.secs == 0) {
      // Checks the script's own answer, as the expected line is built from it: a zero timestamp
      // must read "not set" and not 1900.
      EXPECT_NE(want.find("UTC=not set, local=not set, Unix=not set"), std::string::npos);
    }
    EXPECT_EQ(m.entries().front().source, LteSource::Modem);
  }
}

// The era is the next one only when it is strictly nearer to the PC's clock.
TEST(LteIntake, NtpEraChoice) {
  testkit::ZoneGuard zone("UTC");
  struct Case {
    std::uint32_t secs;
    std::int64_t now;
    const char* unix_text;
    const char* utc;
  };
  // Halfway between the candidates of seconds 1: 1900 + 2^31 s.
  const std::int64_t halfway = 1 - 2208988800LL + 2147483648LL;
  // Seconds 1 means either 1 - 2208988800 = -2208988799 or, 2^32 s later, 2085978497. At the exact
  // midpoint the earlier one stays; one second later the next era wins.
  const Case cases[] = {
      {3913056000u, 1704067300, "1704067200.000000", "2024-01-01T00:00:00.000Z"},
      {1u, 2085978000, "2085978497.000000", "2036-02-07T06:28:17.000Z"},
      {1u, halfway, "-2208988799.000000", "1900-01-01T00:00:01.000Z"},
      {1u, halfway + 1, "2085978497.000000", "2036-02-07T06:28:17.000Z"},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 48> packet{};
    packet[0] = 0x24;
    // The transmit time starts at byte 40, with the highest byte first. The fraction after it
    // stays zero, hence the ".000000".
    for (int i = 0; i < 4; ++i) packet[40 + i] = static_cast<std::uint8_t>(c.secs >> (24 - 8 * i));
    const std::string line = ntp_line("h", packet, sys_time<milliseconds>(seconds{c.now}));
    // The comma belongs to the search, so a longer number with the same beginning does not match.
    EXPECT_NE(line.find(std::string("Unix=") + c.unix_text + ","), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("UTC=") + c.utc + ","), std::string::npos) << line;
  }
}

TEST(LteIntake, SamePayloadFromAnotherPortPassesThrough) {
  // The packet is a valid answer; the sender's port 124 instead of 123 is what keeps it from being
  // decoded.
  const auto ref = ntp_reference(0x24, 2, 3975000000u, 0x41414141u, 1797000000);
  std::string payload(ref.packet.begin(), ref.packet.end());
  // The expected text is a single line, so the comparison needs a packet without line ends.
  ASSERT_EQ(payload.find_first_of("\r\n"), std::string::npos);
  LteMonitor m;
  feed(m, "\r\n" + usorf("10.0.0.1", "124", payload) + "\r\n");
  std::string shown = usorf("10.0.0.1", "124", payload);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
  }
  EXPECT_EQ(texts(m), std::vector<std::string>{shown});
}

TEST(LteIntake, SameLinesWhateverTheSplit) {
  // The literal has 12 characters, and the length 13 takes in its terminating zero as well; 35
  // more bytes make the 48 of a packet. With a quote, a line end and a marker inside, its end can
  // be found by the announced length alone.
  const std::string payload = std::string("\x01\x02\"\r\n+USORF:", 13) + std::string(35, '\xff');
  const std::string stream = "AT+USORF=0,1024\r\r\n" + usorf("1.2.3.4", "123", payload) + "\r\nOK\r\n+CESQ: 99,99,255,255,20,44\r\n" +
                             usorf("5.6.7.8", "9000", "hello") + "\r\nAT+CPIN=\"1234\"\r\n+USORF: broken\r\nATI\r\n";
  ASSERT_EQ(payload.size(), 48u);
  LteMonitor whole;
  feed(whole, stream);
  // Flushes what is still held back, so that the split runs below can be compared on equal terms.
  whole.finish_intake(kT0);
  const auto want = texts(whole);
  ASSERT_EQ(want.size(), 8u);
  EXPECT_TRUE(want[1].starts_with("NTP response: server=1.2.3.4:123, "));
  EXPECT_EQ(want[4], usorf("5.6.7.8", "9000", "hello"));
  // The PIN never reaches a line.
  EXPECT_EQ(want[5].find("1234"), std::string::npos);
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    // Two cuts make three chunks, some of them empty at the edges. A middle chunk of 50 bytes can
    // hold the whole 48-byte payload, while 1 and 3 bytes cut through markers and "\r\n" pairs.
    for (const std::size_t len : {std::size_t{1}, std::size_t{3}, std::size_t{50}}) {
      const std::size_t b = std::min(stream.size(), a + len);
      LteMonitor m;
      feed(m, std::string_view(stream).substr(0, a));
      feed(m, std::string_view(stream).substr(a, b - a));
      feed(m, std::string_view(stream).substr(b));
      m.finish_intake(kT0);
      ASSERT_EQ(texts(m), want) << a << "+" << len;
    }
  }
}

// Found by fuzzing: the header's blanks after the marker take line ends, so
// a cut right after such a blank must wait like any unfinished header.
TEST(LteIntake, AHeaderBrokenAfterItsMarkerReadsTheSameWhateverTheSplit) {
  // An NTP answer: whole, it becomes the readable line, so a split that
  // reads it as text shows.
  const std::string ntp = std::string("\x24\x02\x06\xec", 4) + std::string(44, '\x01');
  const std::string streams[] = {
      "+USORF:\r4,\"1.2.3.4\",123,48,\"" + ntp + "\"\r\nOK\r\n",
      "x+USORF:\r\n \t0,\"5.6.7.8\",53,3,\"\x01\x02\x03\"\r\n",
      "+USORF:\r\nnot a header\r\n",
  };
  for (const std::string& stream : streams) {
    LteMonitor whole;
    feed(whole, stream);
    whole.finish_intake(kT0);
    const auto want = texts(whole);
    for (std::size_t a = 0; a <= stream.size(); ++a) {
      LteMonitor m;
      feed(m, std::string_view(stream).substr(0, a));
      feed(m, std::string_view(stream).substr(a));
      m.finish_intake(kT0);
      ASSERT_EQ(texts(m), want) << stream << " cut at " << a;
    }
  }
  // Agreement between the splits is not enough, as they could agree on plain text. This makes sure
  // that the whole stream is really decoded.
  LteMonitor m;
  feed(m, streams[0]);
  m.finish_intake(kT0);
  const auto got = texts(m);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got[0].starts_with("NTP response: server=1.2.3.4:123, ")) << got[0];
}

TEST(LteIntake, PartialMarkerWaitsForTheNextEvent) {
  LteMonitor m;
  feed(m, "OK\r\n+US");
  EXPECT_EQ(texts(m), std::vector<std::string>{"OK"});
  // The possible start of a marker is held in raw_bytes and kept out of line_block, because text
  // that is already there can no longer be cut out as a result.
  EXPECT_EQ(m.raw_bytes, "+US");
  EXPECT_TRUE(m.line_block.empty());
  feed(m, "ORF: 1,\"h\",7,2,\"\x01\x7f\"\r\n");
  EXPECT_EQ(texts(m), (std::vector<std::string>{"OK", "+USORF: 1,\"h\",7,2,\"..\""}));
  // "+USO" at the end of a chunk waits for the rest of the marker.
  LteMonitor o;
  feed(o, "OK\r\n+USO");
  EXPECT_EQ(o.raw_bytes, "+USO");
  feed(o, "RF: 0,\"h\",9,1,\"z\"\r\n");
  EXPECT_EQ(texts(o), (std::vector<std::string>{"OK", "+USORF: 0,\"h\",9,1,\"z\""}));
  // "+U" kept, "X" is no marker.
  LteMonitor n;
  feed(n, "abc+X");
  EXPECT_EQ(n.raw_bytes, "");
  EXPECT_EQ(n.line_block, "abc+X");
}

TEST(LteIntake, MalformedResultsStayText) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> lines;
    std::string raw_left;
  };
  // A length of 65536 is still waited for and 65537 is not. In the third case the text has no line
  // end yet, so it has left raw_bytes without becoming an entry.
  const std::vector<Case> cases = {
      {"no quote after the payload", "+USORF: 0,\"h\",1,2,\"abX\r\nOK\r\n", {"+USORF: 0,\"h\",1,2,\"abX", "OK"}, ""},
      {"absurd length", "+USORF: 0,\"h\",1,99999999999999999999999,\"x\"\r\n",
       {"+USORF: 0,\"h\",1,99999999999999999999999,\"x\""}, ""},
      {"length over the wait limit", "+USORF: 0,\"h\",1,65537,\"x\"", {}, ""},
      {"70000 bytes are not waited for", "+USORF: 0,\"h\",123,70000,\"x\"\r\n", {"+USORF: 0,\"h\",123,70000,\"x\""}, ""},
      {"header with a line end", "+USORF: x\r\nOK\r\n", {"+USORF: x", "OK"}, ""},
      {"unfinished header waits", "+USORF: 0,\"h", {}, "+USORF: 0,\"h"},
      {"payload waits", "+USORF: 0,\"h\",1,65536,\"ab", {}, "+USORF: 0,\"h\",1,65536,\"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LteMonitor m;
    feed(m, c.stream);
    EXPECT_EQ(texts(m), c.lines);
    EXPECT_EQ(m.raw_bytes, c.raw_left);
  }
  // A header that never matches is given up at 200 bytes.
  LteMonitor m;
  // The marker with its blank is 8 bytes, so 191 digits make 199 and the next one reaches the
  // limit. The bytes then move to line_block as ordinary text and are not lost.
  feed(m, "+USORF: " + std::string(191, '9'));
  EXPECT_EQ(m.raw_bytes.size(), 199u);
  feed(m, "9");
  EXPECT_TRUE(m.raw_bytes.empty());
  EXPECT_EQ(m.line_block.size(), 200u);
}

TEST(LteIntake, LongLinesIdleLinesAndLineEnds) {
  {
    LteMonitor m;
    feed(m, std::string(5000, 'x'));
    m.finish_intake(kT0);
    ASSERT_EQ(m.entries().size(), 2u);
    // A line without an end is cut at 4,096 bytes, which leaves 5,000 - 4,096 = 904 for the second
    // entry.
    EXPECT_EQ(m.entries()[0].text.size(), 4096u);
    EXPECT_EQ(m.entries()[1].text.size(), 904u);
  }
  {
    LteMonitor m;
    feed(m, "+CSQ: 20,99", at(100ms));
    feed(m, " tail", at(900ms));
    // Idle time runs from the last byte at 900 ms, not from the first: 2,099 is 1,199 ms later and
    // too early, while 2,100 reaches the 1,200 ms.
    m.flush_if_idle(at(2099ms));
    EXPECT_TRUE(m.entries().empty());
    m.flush_if_idle(at(2100ms));
    ASSERT_EQ(m.entries().size(), 1u);
    EXPECT_EQ(m.entries()[0].text, "+CSQ: 20,99 tail");
    // Reported with the arrival time of its first byte.
    EXPECT_EQ(m.entries()[0].time, at(100ms));
    EXPECT_FALSE(m.block_time);
  }
  {
    LteMonitor m;
    // The "\r" already ends the line, so the "\n" in the next chunk must not add an empty entry.
    feed(m, "OK\r\n\r\nERROR\r");
    feed(m, "\n");
    EXPECT_EQ(texts(m), (std::vector<std::string>{"OK", "ERROR"}));
  }
}

TEST(LteIntake, FinishPassesEverythingOn) {
  LteMonitor m;
  // Ten payload bytes are announced and three arrive, so the result is still waiting when the
  // intake ends.
  feed(m, "###ZVD START file=a bytes=5\r\n+USORF: 0,\"h\",1,10,\"abc");
  ASSERT_TRUE(m.upload_active());
  m.finish_intake(at(5s));
  EXPECT_EQ(texts(m), (std::vector<std::string>{"###ZVD START file=a bytes=5", "+USORF: 0,\"h\",1,10,\"abc"}));
  // The held bytes get the time of the finish call, not that of their arrival.
  EXPECT_EQ(m.entries()[1].time, at(5s));
  EXPECT_TRUE(m.raw_bytes.empty());
  // No more results can arrive after the end of the intake, so an upload still running is no
  // longer shown as active.
  EXPECT_FALSE(m.upload_active());
  EXPECT_FALSE(m.upload_progress());
}

}  // namespace
}  // namespace kolven_link::lte

// Finding loggers on the network: the merge of the workers' hits into the
// connect window's rows, the multicast-DNS and Tailscale jobs over fakes,
// the MAC look-up over an address table, and a scan run by the poller.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <expected>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/discovery.hpp"
#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "kolven_link/discovery.hpp"
#include "testkit/temp_dir.hpp"
#include "device/discovery_limits.hpp"

namespace device_discovery_test {

using haldora::device::DiscoveredLogger;
using namespace haldora::device::discovery;
using namespace std::chrono_literals;

// Neither text names a port, so the merge appends the hit's own: the expected details below
// therefore end in ";port=5053".
constexpr const char* kSweep = "source=sweep;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";
constexpr const char* kTailscale = "source=tailscale;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";

DiscoveryHit sweep_hit(const std::string& address) {
  return {"ip:" + address, address, address, kSweep, 5053};
}
// The key is the bare instance name, with no prefix such as "ip:" or "ts:". A multicast-DNS hit
// and a sweep hit therefore cannot meet by key; they meet by address or by name.
DiscoveryHit mdns_hit(const std::string& instance, const std::string& host, const std::string& address,
                      const std::string& details = "service=_dezudivav-cmd._tcp.local;model=DezudiVav;release=A",
                      std::uint16_t port = 5053) {
  return {instance, host, address, details, port};
}
// The key is built from the name, so peers whose names differ in capitals or a trailing dot also
// get different keys and have to be matched by name.
DiscoveryHit peer_hit(const std::string& name, const std::string& address) {
  return {"ts:" + name, name, address, kTailscale, 5053};
}

// ---- the merge -------------------------------------------------------------------

struct ExpectedRow {
  std::string key;
  std::string name;
  std::string address;
  std::string device;
  std::string details;  // empty: not checked
};

// Each case merges its hits, in the order given, into an empty list. Order matters: the first hit
// of a row gives its key, while later hits may change the name and address and add details.
TEST(DiscoveryMerge, DecidesTheRowAndWhatItShows) {
  struct Case {
    const char* what;
    std::vector<DiscoveryHit> hits;
    std::vector<ExpectedRow> rows;
  };
  const std::vector<Case> cases = {
      {"the sweep and multicast DNS meet at the address",
       {sweep_hit("10.0.0.7"), mdns_hit("Zoz 7", "zoz-7.local", "10.0.0.7")},
       {{"ip:10.0.0.7", "zoz-7.local", "10.0.0.7", "DezudiVav A",
         std::string(kSweep) + ";port=5053 | service=_dezudivav-cmd._tcp.local;model=DezudiVav;release=A;port=5053"}}},
      {"a peer joins by the first label of its name",
       {mdns_hit("Zoz 7", "zoz-7.local", "10.0.0.7"), peer_hit("zoz-7", "100.70.0.7")},
       {{"Zoz 7", "zoz-7.local", "10.0.0.7", "DezudiVav A", ""}}},
      {"a peer whose name differs before the first dot is a row of its own",
       {mdns_hit("Zoz 7", "zoz-7.local", "10.0.0.7"), peer_hit("zoz-70.tail.ts.net", "100.70.0.7")},
       {{"Zoz 7", "zoz-7.local", "10.0.0.7", "DezudiVav A", ""},
        {"ts:zoz-70.tail.ts.net", "zoz-70.tail.ts.net", "100.70.0.7", "DezudiVav", ""}}},
      {"a peer keeps the LAN row's name and address but adds its details",
       {sweep_hit("10.0.0.7"), mdns_hit("Zoz 7", "zoz-7", "10.0.0.7"), peer_hit("zoz-7.tail.ts.net", "100.70.0.7")},
       {{"ip:10.0.0.7", "zoz-7", "10.0.0.7", "DezudiVav A",
         std::string(kSweep) + ";port=5053 | service=_dezudivav-cmd._tcp.local;model=DezudiVav;release=A;port=5053 | " +
             kTailscale + ";port=5053"}}},
      {"peers alone merge with each other and take the later address",
       {peer_hit("zoz-7", "100.70.0.7"), peer_hit("ZOZ-7.", "100.70.0.8")},
       {{"ts:zoz-7", "ZOZ-7.", "100.70.0.8", "DezudiVav", std::string(kTailscale) + ";port=5053"}}},
      {"another port keeps a command-port row's name and address",
       {sweep_hit("10.0.0.7"),
        mdns_hit("Zoz 7 stream", "zoz-7-stream.local", "10.0.0.7", "service=_dezudivav-stream._tcp.local", 5054)},
       {{"ip:10.0.0.7", "10.0.0.7", "10.0.0.7", "DezudiVav",
         std::string(kSweep) + ";port=5053 | service=_dezudivav-stream._tcp.local;port=5054"}}},
      {"names differing in a trailing dot or capitals are one logger",
       {mdns_hit("A", "Zoz-7.local.", ""), mdns_hit("B", " zoz-7.LOCAL ", "10.0.0.7")},
       {{"A", " zoz-7.LOCAL ", "10.0.0.7", "DezudiVav A",
         "service=_dezudivav-cmd._tcp.local;model=DezudiVav;release=A;port=5053"}}},
      {"keys equal ignoring case are one logger; details stored once ignoring case",
       {mdns_hit("Zoz 7", "a", "", "MODEL=x"), mdns_hit("zoz 7", "b", "", "model=X")},
       {{"Zoz 7", "b", "", "x", "MODEL=x;port=5053"}}},
      {"a key of white space is dropped",
       {mdns_hit(" \t ", "zoz-7.local", "10.0.0.7")},
       {}},
      {"an address that is not IPv4 is not shown; blank details become the port",
       {mdns_hit("Zoz 7", "zoz-7.local", "fe80::1", " "), mdns_hit("Zoz 7", "zoz-7.local", " 10.0.0.07", "")},
       {{"Zoz 7", "zoz-7.local", "", "", "port=5053"}}},
      {"details with a port of their own are kept as they came",
       {mdns_hit("Zoz 7", "zoz-7.local", " 10.0.0.7 ", "role=cmd;port=9;;", 9)},
       {{"Zoz 7", "zoz-7.local", "10.0.0.7", "", "role=cmd;port=9;;"}}},
  };
  for (const Case& c : cases) {
    std::vector<DiscoveredLogger> rows;
    merge_hits(rows, c.hits);
    // This has to be an assertion that returns: the loop below indexes c.rows by the size of rows,
    // and would read past the end if the merge gave more rows than expected.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ExpectedRow& e = c.rows[i];
      EXPECT_EQ(rows[i].key, e.key) << c.what;
      EXPECT_EQ(rows[i].name, e.name) << c.what;
      EXPECT_EQ(rows[i].address, e.address) << c.what;
      EXPECT_EQ(rows[i].device, e.device) << c.what;
      if (!e.details.empty()) {
        EXPECT_EQ(rows[i].details, e.details) << c.what;
      }
      // The merge has no source for a MAC address; the look-up fills it in later, so it must be
      // empty in every case.
      EXPECT_EQ(rows[i].mac, "") << c.what;
    }
  }
}

TEST(DiscoveryMerge, HitsOverFramesLandInTheRowTheyMatchedFirst) {
  // A row renamed by a later hit is still found by its new name, and no
  // longer by the old one.
  std::vector<DiscoveredLogger> rows;
  // Both hits lack an address, so from here on rows can be matched by key or name alone.
  merge_hits(rows, std::vector{mdns_hit("K1", "alpha", ""), mdns_hit("K2", "beta", "")});
  merge_hits(rows, std::vector{mdns_hit("K1", "gamma", "")});
  // K3 finds row 0 by its new name "gamma" and adds no row. K4 asks for "alpha", which row 0 no
  // longer bears, so it opens a third row.
  merge_hits(rows, std::vector{mdns_hit("K3", "gamma", ""), mdns_hit("K4", "alpha", "")});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "K1");
  EXPECT_EQ(rows[0].name, "gamma");
  EXPECT_EQ(rows[1].key, "K2");
  EXPECT_EQ(rows[2].key, "K4");
}

// The rows are tried one after the other with all ways of matching, not first by key over all rows
// and then by name. Changing that order would send this hit to row 1.
TEST(DiscoveryMerge, TheFirstMatchingRowInOrderWins) {
  // Row 0 matches by name, row 1 by key: the earlier row takes the hit.
  std::vector<DiscoveredLogger> rows;
  merge_hits(rows, std::vector{mdns_hit("A", "zoz-1", ""), mdns_hit("B", "zoz-2", "")});
  // "b" equals the key "B" of row 1 and "ZOZ-1" equals the name of row 0, both ignoring case. Its
  // release=B shows which row took it.
  merge_hits(rows, std::vector{mdns_hit("b", "ZOZ-1", "", "release=B")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].device, "DezudiVav A");  // the first part's model and release
  EXPECT_NE(rows[0].details.find("release=B"), std::string::npos);
  EXPECT_EQ(rows[1].details.find("release=B"), std::string::npos);
}

// A full list refuses new rows but still takes hits for the rows it has.
TEST(DiscoveryMerge, TheRowsStopAtTheirLimit) {
  std::vector<DiscoveredLogger> rows;
  std::vector<DiscoveryHit> hits;
  // These hits have neither name nor address. Two empty names or addresses must not count as a
  // match, or all of them would fall into the row "L0".
  for (std::size_t i = 0; i < kMaxRows + 5; ++i) hits.push_back(mdns_hit(fmt::format("L{}", i), "", ""));
  // Comes after the list is full, so it tests that the limit stops new rows and not the merge into
  // row 3.
  hits.push_back(mdns_hit("L3", "still-merged", ""));
  merge_hits(rows, hits);
  ASSERT_EQ(rows.size(), kMaxRows);
  EXPECT_EQ(rows.back().key, fmt::format("L{}", kMaxRows - 1));
  EXPECT_EQ(rows[3].name, "still-merged");
}

TEST(DiscoveryMerge, APeerCannotGrowOneRowWithoutBound) {
  // One peer, every pass a new details text, and texts far past the limit,
  // one of them with a two-byte character across the cut.
  const std::string huge(5 * kMaxRowText, 'x');
  // The two-byte character starts at the last byte that fits: a plain cut at kMaxRowText bytes
  // would keep its first byte, 0xC3, and drop its second, 0xA9.
  std::string accented = std::string(kMaxRowText - 1, 'a') + "\xC3\xA9tail";
  struct Case {
    const char* name;
    std::vector<DiscoveryHit> hits;
  };
  std::vector<DiscoveryHit> growing;
  // All 500 hits share one key, name and address but differ in n, so removing equal details does
  // not help; the length limit has to hold the text back.
  for (int i = 0; i < 500; ++i) growing.push_back(mdns_hit("Zoz", "zoz.local", "10.0.0.9", fmt::format("model=M;n={};", i)));
  const Case cases[] = {
      {"many distinct details", growing},
      {"huge texts", {mdns_hit(huge, huge, huge, huge)}},
      {"a character across the cut", {mdns_hit(accented, accented, "10.0.0.9", accented)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DiscoveredLogger> rows;
    merge_hits(rows, c.hits);
    // Merged again: a hit whose texts were cut still lands in its row.
    merge_hits(rows, c.hits);
    // One row after two merges shows that an overlong key or name is compared in its cut form. If
    // the full text were compared with the stored, cut one, the second merge would open another
    // row.
    ASSERT_EQ(rows.size(), 1u);
    for (const std::string* text : {&rows[0].key, &rows[0].name, &rows[0].device, &rows[0].address,
                                    &rows[0].mac, &rows[0].details}) {
      EXPECT_LE(text->size(), kMaxRowText);
      // Never cut inside a character: no sequence is left open at the end.
      if (!text->empty()) {
        // 0xC3 is the lead byte of the character placed across the cut. Found at the end of a
        // text, it would mean the second byte was lost.
        EXPECT_NE(static_cast<unsigned char>(text->back()), 0xC3u);
      }
    }
    // Cutting must leave something: clearing an overlong details text would pass the size check
    // above.
    EXPECT_FALSE(rows[0].details.empty());
  }
}

// Within one part the last value of a name counts ("Model=a;MODEL=b" gives "b"). Parts are
// separated by " | ", and a blank value leaves the choice to a later part: "model=;release=C |
// model=X" takes C from the first and X from the second. A field is split at its first "=", so
// "model=a=b" gives "a=b", and one without "=" is passed over.
TEST(DiscoveryMerge, DeviceTextFromTheDetails) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"model=DezudiVav;release=A", "DezudiVav A"},
      {"role=cmd;release=B", "B"},
      {"model= ZOD ", "ZOD"},
      {"model=;release=C | model=X", "X C"},
      {"Model=a;MODEL=b", "b"},
      {"=x;model=;release=", ""},
      {" | model=Y", "Y"},
      {"model=a=b;release", "a=b"},
      {"", ""},
  };
  for (const auto& [details, device] : cases) EXPECT_EQ(device_text(details), device) << details;
}

// ---- MAC addresses ---------------------------------------------------------------

TEST(MacToken, SixPairsOfHexDigitsWithEitherSeparator) {
  // A token between white space has to match as a whole: five or seven pairs, a pair of one or
  // three digits, or a trailing separator rule it out, and the search moves on to the next token.
  // White space includes the no-break and the ideographic space. The found text keeps its capitals
  // and separators.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  192.168.1.9     00-1a-2b-3c-4d-5e     dynamic", "00-1a-2b-3c-4d-5e"},
      {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"},
      {"00-1a:2b-3c:4d-5e", "00-1a:2b-3c:4d-5e"},
      {"No ARP Entries Found.", std::nullopt},
      {"00:1a:2b:3c:4d 00:1a:2b:3c:4d:5e:6f", std::nullopt},
      {"0:1a:2b:3c:4d:5e 000:1a:2b:3c:4d:5e 00:1g:2b:3c:4d:5e 00::1a:2b:3c:4d", std::nullopt},
      {"x\u00A000:11:22:33:44:55\u3000y", "00:11:22:33:44:55"},
      {"skip 00:1a:2b:3c:4d:5e:  aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
  };
  for (const auto& [text, mac] : cases) EXPECT_EQ(first_mac_token(text), mac) << text;
}

TEST(MacToken, TheHostsLineOfTheAddressTable) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.0.0.70        0x1         0x2         aa:aa:aa:aa:aa:aa     *        eth0\n"
      "10.0.0.7         0x1         0x2         02:42:AC:11:00:07     *        eth0\n"
      "10.0.0.8         0x1         0x0         00:00:00:00:00:00     *        eth0\n";
  EXPECT_EQ(mac_in_arp_table(table, "10.0.0.7"), std::optional<std::string>("02:42:AC:11:00:07"));
  EXPECT_EQ(mac_in_arp_table(table, "10.0.0.8"), std::nullopt) << "an entry still being resolved";
  EXPECT_EQ(mac_in_arp_table(table, "10.0.0.9"), std::nullopt);
  // The start of an address is no match either, though four lines of the table contain it.
  EXPECT_EQ(mac_in_arp_table(table, "10.0.0"), std::nullopt);
  EXPECT_EQ(mac_in_arp_table("", "10.0.0.7"), std::nullopt);
}

// Both look-ups run on the test's own thread, so their answers are already waiting, in order, when
// the receiver is read.
TEST(MacLookupJob, ReadsTheTableOnceAndSendsNothingWithoutIt) {
  testkit::TempDir dir;
  const auto table = dir.path() / "arp";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // job opens the file.
  std::ofstream(table) << "IP address HW type Flags HW address Mask Device\n10.1.1.1 0x1 0x2 de:ad:be:ef:00:01 * v0\n";
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<std::optional<std::string>>();
  mac_lookup_job(sender, "10.1.1.1", table);
  mac_lookup_job(sender, "10.1.1.1", dir.path() / "missing");
  // Two optionals are nested: the outer one says whether a message was waiting, the inner one
  // whether it holds a MAC address.
  EXPECT_EQ(receiver.try_recv(), std::optional<std::optional<std::string>>(std::string("de:ad:be:ef:00:01")));
  // With no table the job still sends a message, one without a MAC address. That differs from an
  // empty channel, which would give an empty outer optional.
  EXPECT_EQ(receiver.try_recv(), std::make_optional(std::optional<std::string>()));
}

// ---- the jobs over fakes --------------------------------------------------------

class FakeReceiver : public kolven_link::discovery::MdnsReceiver {
 public:
  // Reports no event at any call, so the job over it finds nothing and goes on polling until it is
  // stopped.
  std::optional<kolven_link::discovery::MdnsEvent> poll() override { return std::nullopt; }
};

// Records what the job asks of it. The job calls browse() on its own thread while the test reads
// the list, so both sides take the lock.
class FakeBrowser : public kolven_link::discovery::MdnsBrowser {
 public:
  std::shared_ptr<kolven_link::discovery::MdnsReceiver> browse(const std::string& type) override {
    const std::lock_guard guard(lock);
    browsed.push_back(type);
    return std::make_shared<FakeReceiver>();
  }
  void shutdown() override { shut = true; }
  // Returns a copy made under the lock; a reference would let the caller read the list while
  // browse() adds to it.
  std::vector<std::string> types() {
    const std::lock_guard guard(lock);
    return browsed;
  }
  std::mutex lock;
  std::vector<std::string> browsed;
  std::atomic<bool> shut{false};
};

// Polls the condition each millisecond and gives up after five seconds, so a job that hangs fails
// the test instead of blocking it. The condition is tried before the clock, so one that already
// holds returns at once.
template <class Done>
bool wait_for(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MdnsJob, BrowsesTheTwoLoggerTypesThenTheEnumerationUntilStopped) {
  auto browser = std::make_shared<FakeBrowser>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto found = std::make_shared<FoundList>();
  auto [status, events] = fenwyr_core::channel::make_unbounded<std::string>();
  std::atomic<bool> ended{false};
  // The job gets a copy of the sender, and the lambda is mutable so that the copy can be moved on.
  // The test's own sender stays alive, which keeps the channel open for the check at the end.
  std::thread job([&, status = status]() mutable {
    mdns_job(std::move(status), found, stop, [&] { return std::expected<std::shared_ptr<MdnsBrowser>, std::string>(browser); },
             1ms);
    ended = true;
  });
  ASSERT_TRUE(wait_for([&] { return browser->types().size() >= 3; }));
  // With a poll step of 1 ms this leaves the job time for several rounds, enough to show that it
  // does not end by itself after the third browse.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ended.load());
  EXPECT_EQ(browser->types(), (std::vector<std::string>{"_dezudivav-cmd._tcp.local.", "_dezudivav-stream._tcp.local.",
                                                        "_services._dns-sd._udp.local."}));
  stop->store(true);
  // Joined before the browser and the channel are looked at, so what the job does on its way out
  // has happened by then.
  job.join();
  EXPECT_TRUE(browser->shut.load());
  EXPECT_EQ(events.try_recv(), std::nullopt) << "a stop sends nothing";
}

TEST(MdnsJob, ABrowserThatCannotOpenGivesOneText) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [status, events] = fenwyr_core::channel::make_unbounded<std::string>();
  // Runs on the test's thread: with no browser the job returns by itself, although the stop flag
  // stays false. The sender is moved in, so the job holds the end that the last check expects to
  // be released.
  mdns_job(std::move(status), std::make_shared<FoundList>(), stop,
           [] { return std::expected<std::shared_ptr<MdnsBrowser>, std::string>(std::unexpected("bind: Address in use")); },
           1ms);
  EXPECT_EQ(events.try_recv(), std::optional<std::string>("mDNS: bind: Address in use"));
  EXPECT_EQ(events.try_recv(), std::nullopt);
  EXPECT_TRUE(events.drained()) << "the job let its end of the channel go";
}

// The stop flag has to be read between the lookup and the append, since a lookup can take long
// enough for the scan to be stopped meanwhile.
TEST(TailscaleJob, EveryPassAddsThePeersAndAStopDuringALookupAddsNothing) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto found = std::make_shared<FoundList>();
  std::atomic<int> passes{0};
  std::thread job([&] {
    tailscale_job(stop, found,
                  [&] {
                    // The third lookup is still running when the scan stops.
                    if (++passes == 3) stop->store(true);
                    return std::vector<DiscoveryHit>{peer_hit("zoz-1", "100.70.0.1"), peer_hit("zoz-2", "100.70.0.2")};
                  },
                  1ms, 3);
  });
  job.join();
  EXPECT_EQ(passes.load(), 3);
  // The found list keeps repeats: the same two peers count twice here, and it is left to the merge
  // to make them one row each.
  EXPECT_EQ(found->snapshot().size(), 4u) << "two passes of two peers; the stopped pass adds none";
}

// ---- a scan through the poller ----------------------------------------------------

TEST(NetworkScan, ShowsTheMdnsFailureOnceWhileTheOtherSourcesFindLoggers) {
  testkit::TempDir dir;
  const auto table = dir.path() / "arp";
  std::ofstream(table) << "IP address HW type Flags HW address Mask Device\n"
                          "10.0.0.7 0x1 0x2 02:00:00:00:00:07 * v0\n";
  haldora::app::App app;
  auto& d = app.device;
  d.discovered_loggers = {DiscoveredLogger{"old", "old", "", "", "", ""}};
  d.mac_looked_up = {"10.0.0.7"};
  // The sources have to be replaced before start_scan, which starts the workers that use them.
  d.discovery_sources.arp_table = table;
  d.discovery_sources.poll_step = 1ms;
  d.discovery_sources.open_browser = [] {
    return std::expected<std::shared_ptr<MdnsBrowser>, std::string>(std::unexpected("bind: Address in use"));
  };
  // Stands in for the whole sweep: one address to try, one hit. The hit is appended before
  // finished is set, so whoever sees the flag can count on the hit being in the list.
  d.discovery_sources.sweep = [](const std::atomic<bool>&, SweepProgress& progress, FoundList& found) {
    progress.total = 1;
    found.append(sweep_hit("10.0.0.7"));
    progress.done = 1;
    progress.finished = true;
  };
  // Shared with the workers, which may outlive the test by a poll step.
  const auto lookups = std::make_shared<std::atomic<int>>(0);
  d.discovery_sources.find_peers = [lookups] {
    ++*lookups;
    return std::vector<DiscoveryHit>{peer_hit("zoz-9", "100.70.0.9")};
  };
  start_scan(app);
  EXPECT_TRUE(d.discovered_loggers.empty()) << "a new scan starts with no rows";
  ASSERT_TRUE(d.discovery_job);
  // A copy of the shared flag, since the second start_scan below replaces the job that holds it.
  const StopFlag stop = d.discovery_job->stop;
  std::vector<std::string> statuses;
  // The sweep's and the peer's rows come in whichever order their workers ran.
  const auto row = [&](std::string_view key) -> const DiscoveredLogger* {
    for (const DiscoveredLogger& r : d.discovered_loggers) {
      if (r.key == key) return &r;
    }
    return nullptr;
  };
  ASSERT_TRUE(device_test::run_until(
      [&] {
        const std::string before = d.status_text.str();
        haldora::device::jobs::poll_device_jobs(app);
        // Records changes of the text, not polls, so a failure reported once gives one entry
        // however many polls follow.
        if (d.status_text.str() != before) statuses.push_back(d.status_text.str());
      },
      [&] {
        // Two lookups mean the peers were asked for again, which the check for a single peer row
        // relies on.
        return row("ip:10.0.0.7") && !row("ip:10.0.0.7")->mac.empty() && row("ts:zoz-9") && *lookups >= 2 &&
               !statuses.empty();
      }));
  EXPECT_EQ(statuses, std::vector<std::string>{"Network scan: mDNS: bind: Address in use"});
  EXPECT_EQ(d.discovered_loggers.size(), 2u) << "a peer seen on every pass is one row";
  EXPECT_EQ(row("ip:10.0.0.7")->address, "10.0.0.7");
  EXPECT_EQ(row("ip:10.0.0.7")->mac, "02:00:00:00:00:07");
  EXPECT_EQ(row("ts:zoz-9")->mac, "");
  // The peer's address was looked up as well. It is not in the table, so the row's MAC address
  // stays empty while the address still counts as asked for.
  EXPECT_EQ(d.mac_looked_up, (std::set<std::string>{"10.0.0.7", "100.70.0.9"}));
  EXPECT_TRUE(d.discovery_job->progress->finished.load());

  // A new scan stops the old one.
  start_scan(app);
  EXPECT_TRUE(stop->load());
  d.discovery_job.reset();
}

TEST(NetworkScan, OneLookupPerAddressGivesEveryRowWithItTheMac) {
  testkit::TempDir dir;
  const auto table = dir.path() / "arp";
  std::ofstream(table) << "10.0.0.7 0x1 0x2 02:00:00:00:00:07 * v0\n";
  haldora::app::App app;
  auto& d = app.device;
  d.discovery_sources.arp_table = table;
  auto [status, events] = fenwyr_core::channel::make_unbounded<std::string>();
  // The job is put together by hand, without workers, so the poller finds no hits and no status
  // text and has just the look-ups to deal with.
  d.discovery_job.emplace(std::move(events), std::make_shared<FoundList>(), std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<SweepProgress>());
  // The values go by position and the fourth is the address. Two rows share one address, and the
  // third has none and so nothing to look up.
  d.discovered_loggers = {DiscoveredLogger{"a", "a", "", "10.0.0.7", "", ""},
                          DiscoveredLogger{"b", "b", "", "10.0.0.7", "", ""},
                          DiscoveredLogger{"c", "c", "", "", "", ""}};
  haldora::device::jobs::poll_device_jobs(app);
  // One look-up serves both rows. It is still listed after this first poll; a later poll takes the
  // answer and removes it.
  EXPECT_EQ(d.mac_lookups.size(), 1u);
  ASSERT_TRUE(device_test::run_until([&] { haldora::device::jobs::poll_device_jobs(app); },
                                     [&] { return d.mac_lookups.empty(); }));
  EXPECT_EQ(d.discovered_loggers[0].mac, "02:00:00:00:00:07");
  EXPECT_EQ(d.discovered_loggers[1].mac, "02:00:00:00:00:07");
  EXPECT_EQ(d.discovered_loggers[2].mac, "");
  // The answer came; the address is not asked for again.
  d.discovered_loggers[1].mac.clear();
  haldora::device::jobs::poll_device_jobs(app);
  EXPECT_TRUE(d.mac_lookups.empty());
}

// Connects over loopback to an emulated logger while a scan job is in place. The job has no
// workers, so the stop flag and the missing job are the signs that it was ended.
TEST(NetworkScan, ANetworkConnectionEndsTheScanAndIsRemembered) {
  device_test::TcpLogger logger;
  device_test::Device f;
  auto& d = f.app.device;
  // The emulator chooses its ports, so they are handed to the transport before the connect starts.
  d.transports.socket.command_port = logger.face.command_port();
  d.transports.socket.stream_port = logger.face.stream_port();
  auto [status, events] = fenwyr_core::channel::make_unbounded<std::string>();
  // Kept outside the job: the flag must still be readable once the job is gone, and it is what
  // tells workers to end.
  const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  d.discovery_job.emplace(std::move(events), std::make_shared<FoundList>(), stop, std::make_shared<SweepProgress>());
  d.host_text = "127.0.0.1";
  haldora::device::connection::start_tcp_connect(f.app);
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(d.link);
  EXPECT_EQ(d.last_host, "127.0.0.1");
  EXPECT_FALSE(d.discovery_job);
  EXPECT_TRUE(stop->load());
}

}  // namespace device_discovery_test

// ---- end to end in a network namespace ---------------------------------------------

namespace device_discovery_test {

// A logger on the far end of a veth pair: a network namespace of its own
// holds the peer end (10.77.0.2), python-zeroconf announcing the command
// service there and the logger emulator listening on its port 5053. The scan
// runs in the test's namespace on the near end (10.77.0.1) with the
// machine's sources: the multicast-DNS querier, the sweep, Tailscale (absent).
// The test binary runs itself again for each side.
TEST(NetworkScanEndToEnd, FindsTheAnnouncedLoggerOnceWithItsMac) {
  // Role of the far end, in the peer namespace. It checks nothing and returns after 25 s at the
  // latest, which is longer than the scanning side needs: that one starts after 1 s and is cut off
  // after 20 s, at 21 s.
  if (std::getenv("HALDORA_DISCOVERY_PEER") != nullptr) {
    testkit::emu::TcpFace face(std::make_shared<testkit::emu::LoggerEmulator>(testkit::emu::EmuSetup{}), "10.77.0.2", 5053,
                              5054);
    std::this_thread::sleep_for(25s);  // ended by the scanning side
    return;
  }
  // Role of the scanning side. The variable's value is the MAC address of the far end, read by the
  // outer script before v1 was moved away.
  if (const char* peer_mac = std::getenv("HALDORA_DISCOVERY_NETNS")) {
    haldora::app::App app;
    auto& d = app.device;
    start_scan(app);
    // Waits for the sweep to finish as well as for the announced release. Otherwise the row count
    // below could be taken before the sweep had its chance to add a second row.
    ASSERT_TRUE(device_test::run_until([&] { haldora::device::jobs::poll_device_jobs(app); }, [&] {
      return !d.discovered_loggers.empty() && d.discovered_loggers[0].device == "DezudiVav A" &&
             !d.discovered_loggers[0].mac.empty() && d.discovery_job->progress->finished.load();
    })) << (d.discovered_loggers.empty() ? "no row" : d.discovered_loggers[0].details);
    ASSERT_EQ(d.discovered_loggers.size(), 1u);
    const DiscoveredLogger& row = d.discovered_loggers[0];
    EXPECT_EQ(row.address, "10.77.0.2");
    EXPECT_EQ(row.mac, peer_mac);
    // The first text comes from the sweep and the second from the announcement, so both in one row
    // show that the two sources met there.
    EXPECT_NE(row.details.find("source=sweep"), std::string::npos) << row.details;
    EXPECT_NE(row.details.find("release=A"), std::string::npos) << row.details;
    d.discovery_job.reset();
    return;
  }
  // Without either variable set, this is the outer run, which builds the network. It first tries
  // whether an ordinary user may create the namespaces here, and skips the test if not.
  if (::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no network namespaces here";
  if (::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3-zeroconf";
  char self[4096] = {};
  // readlink adds no terminating zero. One byte less than the buffer is offered, so the last byte
  // keeps the zero from the initialiser.
  const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string binary(self);
  const auto script = testkit::source_dir() / "libs/kolven-link/tests/mdns_announce.py";
  // The filter keeps the two inner runs to this one test; the leading space parts it from the
  // quoted path before it.
  const std::string filter = " --gtest_filter=NetworkScanEndToEnd.FindsTheAnnouncedLoggerOnceWithItsMac";
  // Everything below happens inside the new namespaces; nothing leaves them.
  const std::string inner =
      "set -e; ip link set lo up; ip link add v0 type veth peer name v1; "
      "mac=$(ip -o link show v1 | sed -n \"s/.*link\\/ether \\([0-9a-f:]*\\).*/\\1/p\"); "
      "unshare -n sleep 40 & peer=$!; "
      "while [ \"$(readlink /proc/$peer/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.01; done; "
      "ip link set v1 netns $peer; ip addr add 10.77.0.1/24 dev v0; ip link set v0 up; "
      "ip route add 224.0.0.0/4 dev v0; "
      "nsenter -t $peer -n sh -c \"ip link set lo up; ip addr add 10.77.0.2/24 dev v1; ip link set v1 up; "
      "ip route add 224.0.0.0/4 dev v1\"; "
      "nsenter -t $peer -n /usr/bin/python3 \"" + script.string() +
      "\" 30 10.77.0.2 role=cmd model=DezudiVav release=A >/dev/null 2>&1 & announcer=$!; "
      "HALDORA_DISCOVERY_PEER=1 nsenter -t $peer -n \"" + binary + "\"" + filter + " >/dev/null 2>&1 & logger=$!; "
      "sleep 1; set +e; HALDORA_DISCOVERY_NETNS=$mac timeout 20 \"" + binary + "\"" + filter +
      "; r=$?; kill $announcer $logger $peer; wait; exit $r";
  // The script is wrapped in single quotes, so it may contain none itself. In it, the loop on
  // /proc waits until the background process has entered its own namespace, since moving v1
  // earlier would leave it on the near side. "set +e" before the scan lets a failed scan still
  // reach the kill, and "exit $r" passes its result on.
  const std::string command = "timeout 40 unshare -rn sh -c '" + inner + "' >/dev/null 2>&1";
  // Zero means the inner scan run passed. The output is discarded, so the failure message gives
  // the command to run by hand.
  EXPECT_EQ(::system(command.c_str()), 0) << command;
}

}  // namespace device_discovery_test

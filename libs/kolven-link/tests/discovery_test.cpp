/*
 * Checks how mDNS host names, resolved services and browse events turn into the list of loggers,
 * with fakes in place of the network. A FakeBrowser hands out a FakeReceiver for a service type; a
 * test pushes events into it, runs browse_pass, and reads the outcome from DiscoveryResults or
 * from the browser's record of started types. start_browses has to run first, because it opens the
 * receivers that the tests push into. The last test leaves the passes to MdnsDiscovery's own
 * thread, so the fakes guard their containers with mutexes.
 */
#include "kolven_link/discovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace kolven_link::discovery {
namespace {

// A first-in, first-out event queue: the test pushes at the back and poll() takes from the front.
// An empty queue gives nullopt at once instead of blocking.
class FakeReceiver : public MdnsReceiver {
 public:
  std::optional<MdnsEvent> poll() override {
    const std::lock_guard g(lock);
    if (events.empty()) return std::nullopt;
    MdnsEvent e = std::move(events.front());
    events.pop_front();
    return e;
  }
  void push(MdnsEvent e) {
    const std::lock_guard g(lock);
    events.push_back(std::move(e));
  }
  std::mutex lock;
  std::deque<MdnsEvent> events;
};

class FakeBrowser : public MdnsBrowser {
 public:
  std::shared_ptr<MdnsReceiver> browse(const std::string& type) override {
    const std::lock_guard g(lock);
    // Recorded before the refusal check, so started counts attempts, including those that return
    // null.
    started.push_back(type);
    if (refuse.contains(type)) return nullptr;
    auto r = std::make_shared<FakeReceiver>();
    // A second browse of the same type replaces the stored receiver, and receiver() then returns
    // the newer one.
    receivers[type] = r;
    return r;
  }
  void shutdown() override { shut = true; }
  std::shared_ptr<FakeReceiver> receiver(const std::string& type) {
    const std::lock_guard g(lock);
    // Throws std::out_of_range if the type has not been browsed successfully, so a test may only
    // ask after the browse has started.
    return receivers.at(type);
  }
  std::mutex lock;
  std::vector<std::string> started;
  std::set<std::string> refuse;
  std::map<std::string, std::shared_ptr<FakeReceiver>> receivers;
  std::atomic<bool> shut{false};
};

// The host name carries outer spaces and a final dot, and the full name carries the service type,
// so that build_record has something to strip.
ResolvedService service(std::vector<std::uint32_t> v4, std::vector<TxtProperty> txt = {}) {
  ResolvedService s;
  s.service_type = "_dezudivav-cmd._tcp.local.";
  s.full_name = "Zoz 1234._dezudivav-cmd._tcp.local.";
  s.host_name = " zoz-1234.local. ";
  s.port = 5053;
  s.ipv4 = std::move(v4);
  s.txt = std::move(txt);
  return s;
}

MdnsEvent resolved(ResolvedService s) {
  MdnsEvent e;
  e.kind = MdnsEvent::Kind::Resolved;
  // Copied before s is moved on the next line; the other way round the type would be read from a
  // moved-from object.
  e.service_type = s.service_type;
  e.resolved = std::move(s);
  return e;
}

MdnsEvent found(std::string type, std::string name) {
  MdnsEvent e;
  e.kind = MdnsEvent::Kind::Found;
  e.service_type = std::move(type);
  e.full_name = std::move(name);
  return e;
}

// Packs the first octet into the top byte: 1, 2, 3, 4 gives 0x01020304. The casts come before the
// shifts because an octet of 128 or more shifted left by 24 does not fit a signed int.
constexpr std::uint32_t ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// Outer blanks and trailing dots go, then ".local." is added unless the name already ends in
// ".local". A bare "local" lacks that leading dot and so becomes "local.local.". Letter case is
// kept.
TEST(MdnsHostName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"logger.", "logger.local."},       {"logger.local", "logger.local."},
      {"x.local..", "x.local."},          {"   ", ".local."},
      {"Logger.LOCAL.", "Logger.LOCAL."}, {"_dezudivav-cmd._tcp", "_dezudivav-cmd._tcp.local."},
      {".local", ".local."},              {"local", "local.local."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mdns_host_name(in), want) << '"' << in << '"';
}

TEST(BuildRecord, FieldsAndAddressChoice) {
  const auto r = build_record(service({ip(169, 254, 1, 7), ip(10, 0, 0, 9)}));
  EXPECT_EQ(r.name, "Zoz 1234");
  EXPECT_EQ(r.host, "zoz-1234.local");
  EXPECT_EQ(r.address, "10.0.0.9");
  EXPECT_EQ(r.port, 5053);
  EXPECT_EQ(r.details, "service=_dezudivav-cmd._tcp.local");

  // With no better choice a loopback address is still taken over a link-local one.
  EXPECT_EQ(build_record(service({ip(169, 254, 1, 7), ip(127, 0, 0, 1)})).address, "127.0.0.1");
  // The zero address is passed over although it is numerically lowest, and the order of the list
  // does not decide: the last entry wins here.
  EXPECT_EQ(build_record(service({ip(10, 0, 0, 9), ip(0, 0, 0, 0), ip(9, 9, 9, 9)})).address, "9.9.9.9");
  EXPECT_EQ(build_record(service({})).address, "");
}

TEST(BuildRecord, TxtDetails) {
  // A property without a value is written as its bare key, so "flag" gets no '='. A present but
  // unusable value keeps the '=', as "bad=" shows below.
  auto s = service({}, {{"role", "cmd"}, {"model", "X"}, {"flag", std::nullopt}});
  s.service_type = "_dezudivav-cmd._tcp.";
  EXPECT_EQ(build_record(s).details, "service=_dezudivav-cmd._tcp;role=cmd;model=X;flag");

  // A value that is not UTF-8 counts as empty; empty keys leave trailing ';' cut.
  s.txt = {{"bad", std::string("\xff\xfe")}, {"", std::nullopt}};
  EXPECT_EQ(build_record(s).details, "service=_dezudivav-cmd._tcp;bad=");
}

TEST(BrowsePass, ResolvedListedEveryTimeAndOnlyOnLoggerEntries) {
  FakeBrowser browser;
  DiscoveryResults results;
  BrowseState state = start_browses(browser);
  ASSERT_EQ(browser.started, (std::vector<std::string>{"_dezudivav-cmd._tcp.local.", "_dezudivav-stream._tcp.local.",
                                                       "_services._dns-sd._udp.local."}));
  auto cmd = browser.receiver("_dezudivav-cmd._tcp.local.");
  cmd->push(resolved(service({ip(10, 0, 0, 9)})));
  cmd->push(resolved(service({ip(10, 0, 0, 9)})));
  // A removal neither adds an entry nor takes away the two already announced.
  MdnsEvent removed;
  removed.kind = MdnsEvent::Kind::Removed;
  cmd->push(removed);
  // A resolved service on the enumeration entry is not a logger.
  browser.receiver("_services._dns-sd._udp.local.")->push(resolved(service({ip(1, 2, 3, 4)})));
  // The event pushed on the enumeration receiver names the cmd type too, so it is the browse entry
  // it arrived on, not its own service_type, that keeps it out of the list.
  browse_pass(state, browser, results);
  const auto list = results.snapshot();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], list[1]);
  EXPECT_EQ(list[0].address, "10.0.0.9");
}

TEST(BrowsePass, NewTypesBrowsedOnceOnlyWhenFamily) {
  FakeBrowser browser;
  DiscoveryResults results;
  BrowseState state = start_browses(browser);
  auto en = browser.receiver("_services._dns-sd._udp.local.");
  // The first two announcements are one type in different spellings; blanks, case and the final
  // dot must be evened out before comparing. The printer type is outside the family, and the cmd
  // type is already being browsed.
  en->push(found("_services._dns-sd._udp.local.", " _Kolven-Extra._tcp.local. "));
  en->push(found("_services._dns-sd._udp.local.", "_kolven-extra._tcp.local"));
  en->push(found("_services._dns-sd._udp.local.", "_printer._tcp.local."));
  en->push(found("_services._dns-sd._udp.local.", "_dezudivav-cmd._tcp.local."));
  browse_pass(state, browser, results);
  // Announced again in a later pass, to show that the memory of browsed types lasts beyond a
  // single pass.
  en->push(found("_services._dns-sd._udp.local.", "_kolven-extra._tcp.local."));
  browse_pass(state, browser, results);
  EXPECT_EQ(browser.started, (std::vector<std::string>{"_dezudivav-cmd._tcp.local.", "_dezudivav-stream._tcp.local.",
                                                       "_services._dns-sd._udp.local.", "_kolven-extra._tcp.local."}));
  // Resolved services on the learnt type are loggers.
  browser.receiver("_kolven-extra._tcp.local.")->push(resolved(service({ip(10, 0, 0, 2)})));
  browse_pass(state, browser, results);
  EXPECT_EQ(results.snapshot().size(), 1u);
}

// A type whose browse returned null must not be remembered as browsed, or a later announcement
// would be ignored. The list ends with four entries: the three initial ones and the type that
// succeeded on its second attempt.
TEST(BrowsePass, FailedBrowseRetriedOnLaterAnnouncement) {
  FakeBrowser browser;
  DiscoveryResults results;
  BrowseState state = start_browses(browser);
  auto en = browser.receiver("_services._dns-sd._udp.local.");
  browser.refuse.insert("_kolven-x._tcp.local.");
  en->push(found("", "_kolven-x._tcp.local."));
  browse_pass(state, browser, results);
  browser.refuse.clear();
  en->push(found("", "_kolven-x._tcp.local."));
  browse_pass(state, browser, results);
  EXPECT_EQ(std::count(browser.started.begin(), browser.started.end(), "_kolven-x._tcp.local."), 2);
  EXPECT_EQ(state.browse_list.size(), 4u);
}

TEST(MdnsDiscovery, ThreadListsAndStops) {
  auto browser = std::make_shared<FakeBrowser>();
  auto results = std::make_shared<DiscoveryResults>();
  MdnsDiscovery discovery(browser, results);
  // receiver() throws for an unknown type, so this line relies on the constructor having started
  // the browses before it returns.
  browser->receiver("_dezudivav-stream._tcp.local.")->push(resolved(service({ip(10, 0, 0, 9)})));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits for the background pass with a deadline of five seconds. If nothing is listed by then
  // the loop just ends, and the size check below reports the failure.
  while (results->snapshot().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto t0 = std::chrono::steady_clock::now();
  discovery.stop();
  // stop() has to end the thread promptly and shut the browser down, while the results gathered so
  // far stay readable.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_TRUE(browser->shut);
  ASSERT_EQ(results->snapshot().size(), 1u);
  EXPECT_EQ(results->snapshot()[0].name, "Zoz 1234");
}

}  // namespace
}  // namespace kolven_link::discovery

#include "kolven_link/discovery/mdns.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::discovery::mdns {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

testkit::PythonRun reference(const std::vector<std::string>& args) {
  return testkit::run_python(testkit::source_dir() / "libs/kolven-link/tests/mdns_reference.py", args);
}

constexpr std::uint32_t ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

TEST(MdnsPacket, ReadsDnspythonAnswer) {
  const auto run = reference({"answer"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto bytes = from_hex(run.output.substr(0, run.output.find('\n')));
  const auto m = parse_message(bytes);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->response);
  ASSERT_EQ(m->records.size(), 5u);  // the AAAA record is passed over
  EXPECT_EQ(m->records[0].type, 12);
  EXPECT_EQ(m->records[0].name, "_dezudivav-cmd._tcp.local.");
  EXPECT_EQ(m->records[0].target, "Zoz 1234._dezudivav-cmd._tcp.local.");
  EXPECT_EQ(m->records[1].name, "Zoz 1234._dezudivav-cmd._tcp.local.");
  EXPECT_EQ(m->records[1].target, "zoz-1234.local.");
  EXPECT_EQ(m->records[1].port, 5053);
  ASSERT_EQ(m->records[2].txt.size(), 4u);
  EXPECT_EQ(m->records[2].txt[0].key, "role");
  EXPECT_EQ(m->records[2].txt[0].value, "cmd");
  EXPECT_EQ(m->records[2].txt[2].key, "flag");
  EXPECT_FALSE(m->records[2].txt[2].value.has_value());
  EXPECT_EQ(m->records[2].txt[3].value, "");
  EXPECT_EQ(std::min(m->records[3].ipv4, m->records[4].ipv4), ip(10, 0, 0, 9));
  EXPECT_EQ(std::max(m->records[3].ipv4, m->records[4].ipv4), ip(169, 254, 1, 7));
  EXPECT_EQ(m->records[3].name, "zoz-1234.local.");
  EXPECT_EQ(m->records[4].name, "zoz-1234.local.");
}

TEST(MdnsPacket, DnspythonReadsOurQuery) {
  const auto q = build_query({{"_dezudivav-cmd._tcp.local.", 12}, {"Zoz 1234._dezudivav-cmd._tcp.local.", 33},
                              {"zoz-1234.local.", 1}});
  const auto run = reference({"read", to_hex(q)});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "_dezudivav-cmd._tcp.local. PTR IN\nZoz\\0321234._dezudivav-cmd._tcp.local. SRV IN\nzoz-1234.local. A IN\n");
  const auto back = parse_message(q);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->response);
  ASSERT_EQ(back->questions.size(), 3u);
  EXPECT_EQ(back->questions[1].name, "Zoz 1234._dezudivav-cmd._tcp.local.");
}

// A response header with one answer, then the record bytes given.
std::vector<std::uint8_t> one_answer(std::vector<std::uint8_t> record) {
  std::vector<std::uint8_t> m = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  m.reserve(m.size() + record.size());
  for (const auto b : record) m.push_back(b);
  return m;
}

TEST(MdnsPacket, HostileNamesRejected) {
  // type PTR, class IN, ttl 1, rdlength 2, then the rdata.
  const std::vector<std::uint8_t> tail = {0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 0xC0, 12};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> owner;
  };
  std::vector<std::uint8_t> too_long;
  for (int i = 0; i < 5; ++i) {
    too_long.push_back(63);
    too_long.insert(too_long.end(), 63, 'a');
  }
  too_long.push_back(0);
  const Case cases[] = {
      {"pointer to itself", {0xC0, 12}},
      {"pointer forward", {0xC0, 40}},
      {"pointer past the end", {0xC0, 0xFF}},
      {"reserved label bits", {0x40, 'a', 0}},
      {"label past the end", {9, 'a'}},
      {"name over 255 bytes", too_long},
  };
  for (const auto& c : cases) {
    auto record = c.owner;
    record.insert(record.end(), tail.begin(), tail.end());
    EXPECT_FALSE(parse_message(one_answer(record)).has_value()) << c.what;
  }
  // Two pointers bouncing between each other: the second points back at the first.
  std::vector<std::uint8_t> bounce = {0, 0, 0x84, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a', 0xC0, 16, 0, 12, 0, 1};
  bounce.insert(bounce.end(), {0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 0xC0, 14});
  EXPECT_FALSE(parse_message(bounce).has_value());
  // A record claiming more data than the message holds; counts above what is there.
  EXPECT_FALSE(parse_message(one_answer({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1, 2})).has_value());
  EXPECT_FALSE(parse_message(std::vector<std::uint8_t>{0, 0, 0x84, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}).has_value());
  EXPECT_FALSE(parse_message(std::vector<std::uint8_t>{0, 0, 0x84}).has_value());
  // An A record must hold four bytes.
  EXPECT_FALSE(parse_message(one_answer({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 3, 1, 2, 3})).has_value());
  // A good backward pointer is followed.
  const auto ok = parse_message(one_answer({1, 'x', 0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 4, 1, 'y', 0xC0, 12}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->records.at(0).target, "y.x.");
}

// ---- the querier against a responder on loopback ----

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  while (!name.empty()) {
    const auto dot = name.find('.');
    const auto label = name.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back(0);
}
void put_record(std::vector<std::uint8_t>& out, std::string_view owner, std::uint16_t type, std::uint32_t ttl,
                const std::vector<std::uint8_t>& data) {
  put_name(out, owner);
  put16(out, type);
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(ttl >> 16));
  put16(out, static_cast<std::uint16_t>(ttl));
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

constexpr std::string_view kType = "_dezudivav-cmd._tcp.local.";
constexpr std::string_view kInstance = "Zoz 77._dezudivav-cmd._tcp.local.";
constexpr std::string_view kHost = "zoz-77.local.";

// Answers each question alone, so the querier has to ask for SRV, TXT and A
// after the PTR answer.
class Responder {
 public:
  Responder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::atomic<std::uint32_t> ptr_ttl{4500};
  std::atomic<int> srv_questions{0};
  std::atomic<int> a_questions{0};

 private:
  void run() {
    std::uint8_t buffer[9000];
    // Bounded: the test ends it within seconds, and it never runs past 30 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      const auto q = parse_message(std::span(buffer, static_cast<std::size_t>(n)));
      if (!q) continue;
      std::vector<std::uint8_t> records;
      int count = 0;
      for (const auto& question : q->questions) {
        if (question.type == 12 && question.name == kType) {
          std::vector<std::uint8_t> d;
          put_name(d, kInstance);
          put_record(records, kType, 12, ptr_ttl, d);
          ++count;
        } else if (question.type == 33 && question.name == kInstance) {
          ++srv_questions;
          std::vector<std::uint8_t> d = {0, 0, 0, 0, 0x13, 0xBD};
          put_name(d, kHost);
          put_record(records, kInstance, 33, 120, d);
          ++count;
        } else if (question.type == 16 && question.name == kInstance) {
          const std::vector<std::uint8_t> d = {8, 'r', 'o', 'l', 'e', '=', 'c', 'm', 'd', 4, 'f', 'l', 'a', 'g'};
          put_record(records, kInstance, 16, 4500, d);
          ++count;
        } else if (question.type == 1 && question.name == kHost) {
          ++a_questions;
          put_record(records, kHost, 1, 120, {169, 254, 1, 7});
          put_record(records, kHost, 1, 120, {10, 0, 0, 9});
          count += 2;
        }
      }
      if (count == 0) continue;
      std::vector<std::uint8_t> m = {0, 0, 0x84, 0, 0, 0};
      put16(m, static_cast<std::uint16_t>(count));
      put16(m, 0);
      put16(m, 0);
      m.insert(m.end(), records.begin(), records.end());
      ::sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::shared_ptr<MdnsBrowser> loopback_querier(const Responder& r) {
  QuerierOptions o;
  o.destination = "127.0.0.1";
  o.port = r.port();
  o.bind_address = "127.0.0.1";
  o.bind_query_port = false;
  return make_querier(o);
}

TEST(MdnsQuerier, SaysWhyItCannotOpen) {
  QuerierOptions not_an_address;
  not_an_address.bind_address = "localhost";
  const auto refused = open_querier(not_an_address);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not an IPv4 address");
  // An address no interface of the machine holds cannot be bound.
  QuerierOptions foreign;
  foreign.destination = "127.0.0.1";
  foreign.bind_address = "192.0.2.77";
  foreign.bind_query_port = false;
  const auto unbound = open_querier(foreign);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error(), "bind: Cannot assign requested address");
  EXPECT_EQ(make_querier(foreign), nullptr);
}

template <class F>
bool wait_for(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(MdnsQuerier, ResolvesThroughFollowUpQuestionsAndListsTheLogger) {
  Responder responder;
  auto browser = loopback_querier(responder);
  ASSERT_NE(browser, nullptr);
  auto results = std::make_shared<DiscoveryResults>();
  MdnsDiscovery discovery(browser, results);
  ASSERT_TRUE(wait_for([&] { return !results->snapshot().empty(); }));
  discovery.stop();
  const auto list = results->snapshot();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (DiscoveredLogger{"Zoz 77", "zoz-77.local", "10.0.0.9",
                                       "service=_dezudivav-cmd._tcp.local;role=cmd;flag", 5053}));
  EXPECT_GE(responder.srv_questions.load(), 1);
  EXPECT_GE(responder.a_questions.load(), 1);
}

TEST(MdnsQuerier, EventsFoundResolvedRemoved) {
  Responder responder;
  auto browser = loopback_querier(responder);
  ASSERT_NE(browser, nullptr);
  auto receiver = browser->browse("_dezudivav-cmd._tcp");
  ASSERT_NE(receiver, nullptr);
  std::vector<MdnsEvent::Kind> kinds;
  std::vector<MdnsEvent> events;
  const auto take = [&] {
    while (auto e = receiver->poll()) events.push_back(*e);
  };
  ASSERT_TRUE(wait_for([&] {
    take();
    return events.size() >= 3;
  }));
  EXPECT_EQ(events[0].kind, MdnsEvent::Kind::SearchStarted);
  EXPECT_EQ(events[1].kind, MdnsEvent::Kind::Found);
  EXPECT_EQ(events[1].full_name, kInstance);
  ASSERT_EQ(events[2].kind, MdnsEvent::Kind::Resolved);
  EXPECT_EQ(events[2].resolved.ipv4, (std::vector<std::uint32_t>{ip(10, 0, 0, 9), ip(169, 254, 1, 7)}));
  // The logger says goodbye (TTL 0) on the next PTR answer.
  responder.ptr_ttl = 0;
  ASSERT_TRUE(wait_for([&] {
    take();
    return events.back().kind == MdnsEvent::Kind::Removed;
  }));
  browser->shutdown();
  EXPECT_FALSE(receiver->poll().has_value());
  EXPECT_EQ(browser->browse("_x._tcp"), nullptr);
}

}  // namespace
}  // namespace kolven_link::discovery::mdns

namespace kolven_link::discovery::mdns {
namespace {

// python-zeroconf announces a logger on the loopback interface of a network
// namespace made for this test (multicast switched on there only); the test
// binary runs itself again inside it with HALDORA_MDNS_NETNS set.
TEST(MdnsQuerier, ListsZeroconfAnnouncementInOwnNamespace) {
  if (std::getenv("HALDORA_MDNS_NETNS") != nullptr) {
    // The program's own start: default querier on the group, any interface
    // (here the namespace's loopback is the only one).
    auto results = std::make_shared<DiscoveryResults>();
    auto discovery = start_browsing(results);
    ASSERT_NE(discovery, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (results->snapshot().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    discovery->stop();
    const auto list = results->snapshot();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "Zoz 4242");
    EXPECT_EQ(list[0].host, "zoz-4242.local");
    EXPECT_EQ(list[0].address, "127.0.0.1");
    EXPECT_EQ(list[0].port, 5053);
    EXPECT_EQ(list[0].details, "service=_dezudivav-cmd._tcp.local;role=cmd;model=X;flag");
    return;
  }
  if (::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no network namespaces here";
  char self[4096] = {};
  const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const auto script = testkit::source_dir() / "libs/kolven-link/tests/mdns_announce.py";
  // Everything below happens inside the new namespace: its own loopback, with
  // multicast on and the group routed to it. Nothing leaves it.
  const std::string inner =
      "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit 9; "
      "/usr/bin/python3 \"" + script.string() + "\" 15 >/dev/null 2>&1 & p=$!; sleep 1; "
      "HALDORA_MDNS_NETNS=1 timeout 20 \"" + std::string(self) +
      "\" --gtest_filter=MdnsQuerier.ListsZeroconfAnnouncementInOwnNamespace; r=$?; kill $p; wait $p; exit $r";
  const std::string command = "timeout 30 unshare -rn sh -c '" + inner + "' >/dev/null 2>&1";
  EXPECT_EQ(::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace kolven_link::discovery::mdns

/*
 * Runs an mDNS querier on one UDP socket. `open_querier` prepares the socket and hands it to a
 * `Querier`, whose worker thread sends the questions that are due, waits briefly for a packet,
 * parses it and updates the known hosts and instances. What changes there reaches callers as
 * events in a `Receiver` queue, one for each browse. `lock_` guards the state shared by `browse`,
 * `shutdown` and the worker; the member helpers that `run` calls expect it to be held.
 * `start_browsing` ties such a querier to the discovery thread.
 */
#include "kolven_link/discovery/mdns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net.hpp"

namespace kolven_link::discovery::mdns {

namespace {

constexpr std::size_t kMaxName = 255;
constexpr int kMaxJumps = 64;

// Bounds-checked big-endian reads over a packet it does not own. The position belongs to the
// caller, so record data can be read with a second cursor while the first keeps its place. A
// failed read may leave the position part way, so the caller has to give up on the message.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : b_(bytes) {}
  bool u8(std::size_t& pos, std::uint8_t& v) const {
    if (pos >= b_.size()) return false;
    v = b_[pos++];
    return true;
  }
  bool u16(std::size_t& pos, std::uint16_t& v) const {
    if (b_.size() - std::min(pos, b_.size()) < 2) return false;
    v = static_cast<std::uint16_t>((b_[pos] << 8) | b_[pos + 1]);
    pos += 2;
    return true;
  }
  bool u32(std::size_t& pos, std::uint32_t& v) const {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(pos, hi) || !u16(pos, lo)) return false;
    v = (std::uint32_t{hi} << 16) | lo;
    return true;
  }
  // A possibly compressed name at `pos`; `pos` moves past its bytes in place.
  bool name(std::size_t& pos, std::string& out) const {
    out.clear();
    std::size_t at = pos;
    std::size_t wire = 1;  // the root's zero byte
    bool jumped = false;
    int jumps = 0;
    // Every pointer must go strictly backwards from the label that holds
    // it, so a chain of them ends; the jump cap bounds the work as well.
    std::size_t limit = at;
    for (;;) {
      std::uint8_t len = 0;
      if (!u8(at, len)) return false;
      // Top bits 11 mark a pointer; the other 14 bits are an offset from the start of the message.
      // C0 0C gives (0 << 8) | 12 = 12, the first byte after the header.
      if ((len & 0xC0) == 0xC0) {
        std::uint8_t low = 0;
        if (!u8(at, low)) return false;
        const std::size_t target = (std::size_t{len & 0x3Fu} << 8) | low;
        // A name at 40 that points to 12 lowers the limit to 12, so the next pointer must aim
        // below 12. One that points at itself or ahead fails.
        if (target >= limit || ++jumps > kMaxJumps) return false;
        // In place, the name ends right after its first pointer; bytes read at the target must not
        // move `pos`.
        if (!jumped) pos = at;
        jumped = true;
        at = target;
        limit = target;
        continue;
      }
      if ((len & 0xC0) != 0) return false;
      if (len == 0) break;
      if (b_.size() - at < len) return false;
      wire += std::size_t{len} + 1;
      if (wire > kMaxName) return false;
      out.append(reinterpret_cast<const char*>(b_.data() + at), len);
      out += '.';
      at += len;
    }
    if (out.empty()) out.push_back('.');
    if (!jumped) pos = at;
    return true;
  }
  std::size_t size() const { return b_.size(); }
  std::span<const std::uint8_t> bytes() const { return b_; }

 private:
  std::span<const std::uint8_t> b_;
};

std::vector<TxtProperty> parse_txt(std::span<const std::uint8_t> data) {
  std::vector<TxtProperty> items;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t len = data[i++];
    if (data.size() - i < len) break;
    const std::string item(reinterpret_cast<const char*>(data.data() + i), len);
    i += len;
    const auto eq = item.find('=');
    // An item without a key carries nothing.
    if (item.empty() || eq == 0) continue;
    // `flag` has no value, `flag=` has an empty one, and `a=b=c` splits at the first sign into `a`
    // and `b=c`.
    if (eq == std::string::npos) {
      items.push_back({item, std::nullopt});
    } else {
      items.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
  }
  return items;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}


}  // namespace

// A failed read of a header, name or fixed field drops the whole message, whereas record types not
// listed in the switch are just skipped. Bytes after the last counted record are ignored.
std::optional<Message> parse_message(std::span<const std::uint8_t> bytes) {
  const Reader r(bytes);
  std::size_t pos = 0;
  Message m;
  std::uint16_t flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.u16(pos, m.id) || !r.u16(pos, flags) || !r.u16(pos, qd) || !r.u16(pos, an) || !r.u16(pos, ns) ||
      !r.u16(pos, ar))
    return std::nullopt;
  m.response = (flags & 0x8000) != 0;
  for (unsigned i = 0; i < qd; ++i) {
    Question q;
    std::uint16_t klass = 0;
    if (!r.name(pos, q.name) || !r.u16(pos, q.type) || !r.u16(pos, klass)) return std::nullopt;
    m.questions.push_back(std::move(q));
  }
  // Answer, authority and additional records are treated alike, so an address sent as an extra is
  // used too. The sum is taken in `unsigned` because three 16-bit counts can reach 196605.
  const unsigned records = unsigned{an} + ns + ar;
  for (unsigned i = 0; i < records; ++i) {
    Record rec;
    std::uint16_t klass = 0, length = 0;
    if (!r.name(pos, rec.name) || !r.u16(pos, rec.type) || !r.u16(pos, klass) || !r.u32(pos, rec.ttl) ||
        !r.u16(pos, length))
      return std::nullopt;
    if (bytes.size() - pos < length) return std::nullopt;
    const std::size_t end = pos + length;
    // Names in record data may point back into the whole message, so they are read through `r` and
    // not from a subspan. That lets a read run past the record, which the `at > end` checks catch.
    std::size_t at = pos;
    bool keep = true;
    switch (static_cast<RecordType>(rec.type)) {
      case RecordType::PTR:
        if (!r.name(at, rec.target) || at > end) return std::nullopt;
        break;
      case RecordType::SRV: {
        std::uint16_t priority = 0, weight = 0;
        if (!r.u16(at, priority) || !r.u16(at, weight) || !r.u16(at, rec.port) || !r.name(at, rec.target) || at > end)
          return std::nullopt;
        break;
      }
      case RecordType::TXT:
        rec.txt = parse_txt(bytes.subspan(pos, length));
        break;
      case RecordType::A:
        if (length != 4 || !r.u32(at, rec.ipv4)) return std::nullopt;
        break;
      default:
        keep = false;
    }
    pos = end;
    if (keep) m.records.push_back(std::move(rec));
  }
  return m;
}

// Writes names uncompressed. `ab.local.` becomes 2 `ab` 5 `local` 0; the last dot leaves an empty
// rest, which ends the loop.
std::vector<std::uint8_t> build_query(const std::vector<Question>& questions) {
  std::vector<std::uint8_t> out = {0, 0, 0, 0};
  put16(out, static_cast<std::uint16_t>(questions.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  for (const Question& q : questions) {
    std::string_view name = q.name;
    while (!name.empty()) {
      const auto dot = name.find('.');
      const std::string_view label = name.substr(0, dot);
      // A length above 63 would spill into the two top bits that tell labels from pointers, so
      // longer labels are cut.
      const std::size_t len = std::min<std::size_t>(label.size(), 63);
      if (len > 0) {
        out.push_back(static_cast<std::uint8_t>(len));
        out.insert(out.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(len));
      }
      if (dot == std::string_view::npos) break;
      name.remove_prefix(dot + 1);
    }
    out.push_back(0);
    put16(out, q.type);
    put16(out, 1);  // class IN
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// Queue from the querier's worker to whoever polls. It has its own lock, so polling does not take
// the querier's.
class Receiver : public MdnsReceiver {
 public:
  std::optional<MdnsEvent> poll() override {
    const std::lock_guard g(lock_);
    if (events_.empty()) return std::nullopt;
    MdnsEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  void push(MdnsEvent e) {
    const std::lock_guard g(lock_);
    // A full queue drops the new event and keeps the old ones; after `close` nothing gets in, so
    // the queue stays empty.
    if (closed_ || events_.size() >= 4096) return;
    events_.push_back(std::move(e));
  }
  void close() {
    const std::lock_guard g(lock_);
    closed_ = true;
    events_.clear();
  }

 private:
  std::mutex lock_;
  std::deque<MdnsEvent> events_;
  bool closed_ = false;
};

// What is known so far about one service. `srv` and `txt` stay unset until their records arrive,
// and `reported` holds the last version sent out, which tells whether follow-up questions are
// still needed and whether anything changed.
struct Instance {
  std::string full_name;
  std::optional<std::pair<std::string, std::uint16_t>> srv;
  std::optional<std::vector<TxtProperty>> txt;
  Clock::time_point found_at;
  std::optional<ResolvedService> reported;
};

struct Browse {
  std::string type;  // lower case, fully qualified
  bool enumeration = false;
  std::shared_ptr<Receiver> receiver;
  std::map<std::string, Instance> instances;  // by lower-case full name
  Clock::time_point next_query;
  // Doubles after each question: the gaps run 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is
  // capped by `kMaxInterval`.
  std::chrono::milliseconds interval{1000};
};

constexpr std::size_t kMaxInstances = 1024;
constexpr std::size_t kMaxHosts = 4096;
constexpr auto kMaxInterval = std::chrono::seconds(60);
// How long a resolved service waits for its host's address before it is
// reported without one.
constexpr auto kAddressWait = std::chrono::seconds(2);

class Querier : public MdnsBrowser {
 public:
  Querier(platform::net::Socket socket, sockaddr_in destination)
      : socket_(std::move(socket)), destination_(destination) {
    thread_ = std::thread([this] { run(); });
  }
  // The worker holds a bare `this`, so it must be joined before the members go.
  ~Querier() override { shutdown(); }

  std::shared_ptr<MdnsReceiver> browse(const std::string& service_type) override {
    const std::lock_guard g(lock_);
    if (stopped_) return nullptr;
    auto b = std::make_unique<Browse>();
    // The normal form `handle` relies on when it compares lower-cased record names with `type`
    // directly.
    b->type = ascii_lower(mdns_host_name(service_type));
    // `type` ends in a dot here, so the constant has to be written with one to match.
    b->enumeration = b->type == ascii_lower(kServiceEnumeration);
    b->receiver = std::make_shared<Receiver>();
    b->next_query = Clock::now();
    MdnsEvent started;
    started.kind = MdnsEvent::Kind::SearchStarted;
    started.service_type = b->type;
    b->receiver->push(std::move(started));
    auto receiver = b->receiver;
    browses_.push_back(std::move(b));
    return receiver;
  }

  void shutdown() override {
    {
      // The lock is released before the join, since the worker takes it on each turn and could
      // otherwise never finish. Closing the receivers also throws away events not yet polled.
      const std::lock_guard g(lock_);
      stopped_ = true;
      for (auto& b : browses_) b->receiver->close();
    }
    // A thread cannot join itself, and a repeated call finds nothing left to join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void run() {
    std::vector<std::uint8_t> buffer(9000);
    for (;;) {
      {
        const std::lock_guard g(lock_);
        if (stopped_) return;
        send_due();
      }
      pollfd p{socket_.fd(), POLLIN, 0};
      // The 50 ms limit bounds how late a due question or a shutdown is noticed when no packet
      // comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
      if (n <= 0) continue;
      const auto message = parse_message(std::span(buffer.data(), static_cast<std::size_t>(n)));
      // Queries are ignored, including our own when multicast loops them back: `build_query`
      // leaves the response bit clear.
      if (!message || !message->response) continue;
      const std::lock_guard g(lock_);
      if (stopped_) return;
      handle(*message);
    }
  }

  void send(const std::vector<Question>& questions) {
    if (questions.empty()) return;
    const auto packet = build_query(questions);
    ::sendto(socket_.fd(), packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination_),
             sizeof destination_);
  }

  // PTR questions with growing gaps, and questions for what answers lack.
  void send_due() {
    const auto now = Clock::now();
    std::vector<Question> questions;
    for (auto& b : browses_) {
      if (now >= b->next_query) {
        questions.push_back({b->type, static_cast<std::uint16_t>(RecordType::PTR)});
        b->next_query = now + b->interval;
        b->interval = std::min<std::chrono::milliseconds>(b->interval * 2, kMaxInterval);
      }
      for (auto& [key, inst] : b->instances) {
        if (inst.reported) continue;
        if (!inst.srv) ask(questions, inst.full_name, RecordType::SRV, now);
        if (!inst.txt) ask(questions, inst.full_name, RecordType::TXT, now);
        if (inst.srv && !hosts_.contains(ascii_lower(inst.srv->first))) ask(questions, inst.srv->first, RecordType::A, now);
      }
    }
    // Keep each packet well inside one datagram.
    for (std::size_t i = 0; i < questions.size(); i += 16)
      send(std::vector<Question>(questions.begin() + static_cast<std::ptrdiff_t>(i),
                                 questions.begin() + static_cast<std::ptrdiff_t>(std::min(i + 16, questions.size()))));
  }

  // A follow-up question, at most once a second for the same name and type.
  void ask(std::vector<Question>& questions, const std::string& name, RecordType type, Clock::time_point now) {
    if (asked_.size() > 4096) asked_.clear();
    const std::string key = ascii_lower(name) + "/" + std::to_string(static_cast<int>(type));
    const auto last = asked_.find(key);
    if (last != asked_.end() && now - last->second < std::chrono::seconds(1)) return;
    asked_[key] = now;
    questions.push_back({name, static_cast<std::uint16_t>(type)});
  }

  void handle(const Message& m) {
    const auto now = Clock::now();
    // Addresses first, so that services in the same answer resolve at once.
    for (const Record& r : m.records)
      if (r.type == static_cast<std::uint16_t>(RecordType::A) && (hosts_.size() < kMaxHosts || hosts_.contains(ascii_lower(r.name)))) {
        auto& set = hosts_[ascii_lower(r.name)];
        if (r.ttl == 0) {
          set.erase(r.ipv4);
        } else {
          set.insert(r.ipv4);
        }
      }
    for (const Record& r : m.records) {
      for (auto& b : browses_) {
        if (r.type == static_cast<std::uint16_t>(RecordType::PTR) && ascii_lower(r.name) == b->type) {
          const std::string key = ascii_lower(r.target);
          const auto it = b->instances.find(key);
          if (r.ttl == 0) {
            if (it != b->instances.end()) {
              // Erasing all that was known means a later PTR counts as a new find and has to be
              // resolved again.
              b->instances.erase(it);
              b->receiver->push(event(MdnsEvent::Kind::Removed, *b, r.target));
            }
          } else if (it == b->instances.end() && b->instances.size() < kMaxInstances) {
            // A repeated PTR matches the stored key, whatever its case, and raises no second
            // event.
            Instance inst;
            inst.full_name = r.target;
            inst.found_at = now;
            b->instances.emplace(key, std::move(inst));
            b->receiver->push(event(MdnsEvent::Kind::Found, *b, r.target));
          }
          continue;
        }
        if (b->enumeration) continue;
        const auto it = b->instances.find(ascii_lower(r.name));
        if (it == b->instances.end()) continue;
        if (r.type == static_cast<std::uint16_t>(RecordType::SRV)) it->second.srv.emplace(r.target, r.port);
        if (r.type == static_cast<std::uint16_t>(RecordType::TXT)) it->second.txt = r.txt;
      }
    }
    // Reporting waits until the whole message is stored, so SRV, TXT and address in one packet
    // give one event instead of several. Instances not named in the message are checked too,
    // because a new address may concern them.
    for (auto& b : browses_) {
      if (b->enumeration) continue;
      for (auto& [key, inst] : b->instances) report(*b, inst, now);
    }
  }

  static MdnsEvent event(MdnsEvent::Kind kind, const Browse& b, const std::string& name) {
    MdnsEvent e;
    e.kind = kind;
    e.service_type = b.type;
    e.full_name = name;
    return e;
  }

  void report(Browse& b, Instance& inst, Clock::time_point now) {
    if (!inst.srv || !inst.txt) return;
    ResolvedService s;
    s.service_type = b.type;
    s.full_name = inst.full_name;
    s.host_name = inst.srv->first;
    s.port = inst.srv->second;
    s.txt = *inst.txt;
    if (const auto h = hosts_.find(ascii_lower(inst.srv->first)); h != hosts_.end())
      s.ipv4.assign(h->second.begin(), h->second.end());
    // With no address 0.5 s after the find, the service is held back; from 2 s on it can be
    // reported without one. An address that comes later makes a different record and so a second
    // event.
    if (s.ipv4.empty() && now - inst.found_at < kAddressWait) return;
    if (inst.reported && same(*inst.reported, s)) return;
    inst.reported = s;
    MdnsEvent e = event(MdnsEvent::Kind::Resolved, b, inst.full_name);
    e.resolved = std::move(s);
    b.receiver->push(std::move(e));
  }

  // Service type and full name are left out, being fixed for an instance. `ipv4` can be compared
  // in order because it was filled from a sorted set; reordered TXT items count as a change.
  static bool same(const ResolvedService& a, const ResolvedService& b) {
    if (a.host_name != b.host_name || a.port != b.port || a.ipv4 != b.ipv4 || a.txt.size() != b.txt.size()) return false;
    for (std::size_t i = 0; i < a.txt.size(); ++i)
      if (a.txt[i].key != b.txt[i].key || a.txt[i].value != b.txt[i].value) return false;
    return true;
  }

  platform::net::Socket socket_;
  sockaddr_in destination_;
  std::mutex lock_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Browse>> browses_;
  std::map<std::string, std::set<std::uint32_t>> hosts_;
  std::map<std::string, Clock::time_point> asked_;
  std::thread thread_;
};

}  // namespace

std::expected<std::shared_ptr<MdnsBrowser>, std::string> open_querier(QuerierOptions options) {
  const auto failed = [](std::string_view step) {
    return std::unexpected(fmt::format("{}: {}", step, std::strerror(errno)));
  };
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(options.port);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options.bind_query_port ? options.port : 0);
  // `inet_pton` returns 0 for malformed text without setting `errno`, hence the fixed message.
  if (::inet_pton(AF_INET, options.destination.c_str(), &destination.sin_addr) != 1 ||
      ::inet_pton(AF_INET, options.bind_address.c_str(), &local.sin_addr) != 1)
    return std::unexpected(std::string("not an IPv4 address"));
  platform::net::Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return failed("socket");
  // Must come before `bind`; lets other mDNS programs on the machine use the same port.
  const int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  const bool multicast = IN_MULTICAST(ntohl(destination.sin_addr.s_addr));
  // Group traffic is addressed to the group, not to the interface's own
  // address: a socket bound to that address would never see it.
  sockaddr_in bound = local;
  if (multicast) bound.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) return failed("bind");
  if (multicast) {
    ip_mreq group{};
    group.imr_multiaddr = destination.sin_addr;
    // `local` keeps the interface address that `bound` gave up, and here it picks the interface to
    // join on.
    group.imr_interface = local.sin_addr;
    if (::setsockopt(s.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
      return failed("joining the multicast group");
    const unsigned char ttl = 255;
    const unsigned char loop = 1;
    ::setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    if (local.sin_addr.s_addr != htonl(INADDR_ANY))
      ::setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
  }
  return std::shared_ptr<MdnsBrowser>(std::make_shared<Querier>(std::move(s), destination));
}

std::shared_ptr<MdnsBrowser> make_querier(QuerierOptions options) {
  auto opened = open_querier(std::move(options));
  return opened ? std::move(*opened) : nullptr;
}

// Null means the socket could not be set up; no thread is started then.
std::unique_ptr<MdnsDiscovery> start_browsing(std::shared_ptr<DiscoveryResults> results) {
  auto browser = make_querier();
  if (!browser) return nullptr;
  return std::make_unique<MdnsDiscovery>(std::move(browser), std::move(results));
}

}  // namespace kolven_link::discovery::mdns

#pragma once
// Finding networked loggers: the shared record and result list every
// discovery source fills, and the multicast-DNS browser thread that follows
// the loggers' service announcements.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kolven_link::discovery {

inline constexpr std::string_view kCommandService = "_dezudivav-cmd._tcp";
inline constexpr std::string_view kStreamService = "_dezudivav-stream._tcp";
inline constexpr std::string_view kServiceEnumeration = "_services._dns-sd._udp.local.";

// One found logger.
struct DiscoveredLogger {
  std::string name;
  std::string host;
  std::string address;  // dotted IPv4, or empty
  std::string details;  // key=value items joined by ';'
  std::uint16_t port = 0;

  bool operator==(const DiscoveredLogger&) const = default;
};

// Shared between the caller and the discovery workers; workers only append.
struct DiscoveryResults {
  mutable std::mutex lock;
  std::vector<DiscoveredLogger> loggers;

  void append(DiscoveredLogger logger) {
    const std::lock_guard guard(lock);
    loggers.push_back(std::move(logger));
  }
  std::vector<DiscoveredLogger> snapshot() const {
    const std::lock_guard guard(lock);
    return loggers;
  }
};

// The fully qualified multicast-DNS form of a name: "logger" -> "logger.local.".
std::string mdns_host_name(std::string_view name);

// White space around and trailing dots removed.
std::string trim_name(std::string_view name);
// "10.0.0.9" of an address in host byte order.
std::string dotted_ipv4(std::uint32_t address);
// ASCII lower case.
std::string ascii_lower(std::string_view text);

// ---- events of a multicast-DNS service browser ----

struct TxtProperty {
  std::string key;
  std::optional<std::string> value;  // raw bytes; absent for a bare key
};

struct ResolvedService {
  std::string service_type;
  std::string full_name;  // "Instance._type._tcp.local."
  std::string host_name;
  std::uint16_t port = 0;
  std::vector<std::uint32_t> ipv4;  // host byte order
  std::vector<TxtProperty> txt;
};

struct MdnsEvent {
  enum class Kind { SearchStarted, Found, Resolved, Removed, SearchStopped };
  Kind kind = Kind::Found;
  std::string service_type;
  std::string full_name;    // Found / Removed
  ResolvedService resolved;  // Resolved
};

// Receives the events of one browse; `poll` never blocks.
class MdnsReceiver {
 public:
  virtual ~MdnsReceiver() = default;
  virtual std::optional<MdnsEvent> poll() = 0;
};

class MdnsBrowser {
 public:
  virtual ~MdnsBrowser() = default;
  // Null when the browse cannot be started. `service_type` is fully
  // qualified ("_x._tcp.local.").
  virtual std::shared_ptr<MdnsReceiver> browse(const std::string& service_type) = 0;
  // After this every receiver delivers nothing more.
  virtual void shutdown() = 0;
};

// The record of one resolved announcement.
DiscoveredLogger build_record(const ResolvedService& service);

// The browser thread's state and one pass over it; exposed so that a test
// can drive passes one at a time.
struct BrowseState {
  struct Entry {
    std::string type;
    std::shared_ptr<MdnsReceiver> receiver;
  };
  std::vector<Entry> browse_list;
  std::unordered_set<std::string> browsed;
  std::string enumeration_type;  // the entry that names further types
};

// Creates the browses of the start of browsing (logger types, then the
// enumeration type).
BrowseState start_browses(MdnsBrowser& browser);
// Takes every waiting event, records resolved loggers, browses new logger types.
void browse_pass(BrowseState& state, MdnsBrowser& browser, DiscoveryResults& results);

// A running multicast-DNS discovery: the browser thread from start to stop.
class MdnsDiscovery {
 public:
  MdnsDiscovery(std::shared_ptr<MdnsBrowser> browser, std::shared_ptr<DiscoveryResults> results);
  ~MdnsDiscovery() { stop(); }
  MdnsDiscovery(const MdnsDiscovery&) = delete;
  MdnsDiscovery& operator=(const MdnsDiscovery&) = delete;

  void stop();

 private:
  std::shared_ptr<MdnsBrowser> browser_;
  std::shared_ptr<DiscoveryResults> results_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kolven_link::discovery

#pragma once
// A small multicast-DNS querier (DNS-based service discovery) behind the
// MdnsBrowser interface: it asks for PTR records of the browsed types,
// follows up with SRV, TXT and A questions for whatever an answer lacks, and
// turns the answers into found, resolved and removed events. No daemon is
// needed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kolven_link/discovery.hpp"

namespace kolven_link::discovery::mdns {

enum class RecordType : std::uint16_t { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33, ANY = 255 };

struct Question {
  std::string name;  // dotted, with a trailing dot
  std::uint16_t type = 0;
};

struct Record {
  std::string name;  // owner, dotted with a trailing dot
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;
  // PTR: target; SRV: target host.
  std::string target;
  std::uint16_t port = 0;        // SRV
  std::uint32_t ipv4 = 0;        // A, host byte order
  std::vector<TxtProperty> txt;  // TXT
};

struct Message {
  std::uint16_t id = 0;
  bool response = false;
  std::vector<Question> questions;
  std::vector<Record> records;  // answers, authority and additional together
};

// Reads a DNS message. Names may be compressed; pointers must stay inside
// the message and may not loop, names are at most 255 bytes. Records of
// other types are passed over. Nothing when the message is malformed.
std::optional<Message> parse_message(std::span<const std::uint8_t> bytes);

// A query (id 0, no flags) with the given questions, class IN.
std::vector<std::uint8_t> build_query(const std::vector<Question>& questions);

struct QuerierOptions {
  // Where queries go; the multicast group by default. Tests point it at a
  // loopback responder.
  std::string destination = "224.0.0.251";
  std::uint16_t port = 5353;
  // The interface (by its address) that joins the group and sends to it;
  // for a unicast destination the address the socket binds.
  std::string bind_address = "0.0.0.0";
  // Bind the query port itself (needed to hear multicast answers) or an
  // ephemeral one (unicast answers only).
  bool bind_query_port = true;
};

// The querier, or the system's reason ("bind: Address already in use")
// when its socket cannot be opened.
std::expected<std::shared_ptr<MdnsBrowser>, std::string> open_querier(QuerierOptions options = {});
// The same; null when the socket cannot be opened.
std::shared_ptr<MdnsBrowser> make_querier(QuerierOptions options = {});

// Starts browsing for loggers on the machine's networks with a querier of
// the default options; null when the querier cannot be opened.
std::unique_ptr<MdnsDiscovery> start_browsing(std::shared_ptr<DiscoveryResults> results);

}  // namespace kolven_link::discovery::mdns

#pragma once
// The LAN sweep: try the logger command port on every host address of the
// machine's IPv4 subnets and list the hosts that accept a connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "kolven_link/discovery.hpp"
#include "platform/net.hpp"

namespace kolven_link::discovery {

inline constexpr std::uint16_t kSweepPort = 5053;
inline constexpr unsigned kSweepWorkers = 64;
inline constexpr std::chrono::milliseconds kSweepConnectTimeout{400};
inline constexpr std::string_view kSweepDetails =
    "source=sweep;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";

struct SweepProgress {
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> finished{false};
};

// The addresses to try (host byte order), ascending and unique, from an
// interface list: each up interface's subnet (at most its /24) without the
// machine's own addresses; loopback, link-local, 100.64/10, 0.0.0.0 and
// prefixes above /30 are skipped.
std::vector<std::uint32_t> sweep_targets(const std::vector<platform::net::InterfaceAddress>& interfaces);

// Tries one address; true when a logger answered there.
using SweepProbe = std::function<bool(std::uint32_t address)>;
// A TCP connect to `port` within `timeout`, closed at once.
SweepProbe connect_probe(std::uint16_t port, std::chrono::milliseconds timeout);

// The worker stage: sets total, tries every target on up to 64 workers,
// appends a record for each answering host, sets finished last.
void sweep_addresses(const std::vector<std::uint32_t>& targets, const SweepProbe& probe, std::uint16_t record_port,
                     const std::atomic<bool>& cancel, SweepProgress& progress, DiscoveryResults& results);

// The whole sweep over the machine's interfaces, port 5053.
void sweep(const std::atomic<bool>& cancel, SweepProgress& progress, DiscoveryResults& results);

}  // namespace kolven_link::discovery

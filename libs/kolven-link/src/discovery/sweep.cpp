#include "kolven_link/discovery/sweep.hpp"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace kolven_link::discovery {

namespace {

bool skipped(std::uint32_t a, int prefix) {
  const std::uint32_t first = a >> 24;
  const std::uint32_t second = (a >> 16) & 0xFF;
  return first == 127 || (first == 169 && second == 254) || a == 0 || (first == 100 && second >= 64 && second <= 127) ||
         prefix > 30;
}

}  // namespace

std::vector<std::uint32_t> sweep_targets(const std::vector<platform::net::InterfaceAddress>& interfaces) {
  std::vector<std::uint32_t> own;
  for (const auto& i : interfaces)
    if (i.up) own.push_back(i.address);
  std::vector<std::uint32_t> targets;
  for (const auto& i : interfaces) {
    if (!i.up || skipped(i.address, i.prefix_length)) continue;
    const int p = std::max(i.prefix_length, 24);
    const std::uint32_t host_mask = (std::uint32_t{1} << (32 - p)) - 1;
    const std::uint32_t network = i.address & ~host_mask;
    const std::uint32_t broadcast = network | host_mask;
    for (std::uint32_t a = network + 1; a < broadcast; ++a)
      if (std::find(own.begin(), own.end(), a) == own.end()) targets.push_back(a);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

SweepProbe connect_probe(std::uint16_t port, std::chrono::milliseconds timeout) {
  return [port, timeout](std::uint32_t address) {
    platform::net::Endpoint e;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(address);
    std::memcpy(&e.address, &sin, sizeof sin);
    e.length = sizeof sin;
    // The socket closes as the result goes.
    return platform::net::connect(e, timeout).has_value();
  };
}

void sweep_addresses(const std::vector<std::uint32_t>& targets, const SweepProbe& probe, std::uint16_t record_port,
                     const std::atomic<bool>& cancel, SweepProgress& progress, DiscoveryResults& results) {
  const std::uint64_t total = targets.size();
  progress.total.store(total);
  std::atomic<std::uint64_t> next{0};
  const auto worker = [&] {
    for (;;) {
      if (cancel.load()) return;
      const std::uint64_t index = next.fetch_add(1);
      if (index >= total) return;
      const std::uint32_t address = targets[index];
      if (probe(address)) {
        const std::string text = dotted_ipv4(address);
        results.append({"ip:" + text, text, text, std::string(kSweepDetails), record_port});
      }
      progress.done.fetch_add(1);
    }
  };
  {
    std::vector<std::jthread> workers;
    const auto count = std::min<std::uint64_t>(total, kSweepWorkers);
    workers.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) workers.emplace_back(worker);
  }
  progress.finished.store(true);
}

void sweep(const std::atomic<bool>& cancel, SweepProgress& progress, DiscoveryResults& results) {
  std::vector<std::uint32_t> targets;
  if (auto list = platform::net::ipv4_interfaces()) targets = sweep_targets(*list);
  sweep_addresses(targets, connect_probe(kSweepPort, kSweepConnectTimeout), kSweepPort, cancel, progress, results);
}

}  // namespace kolven_link::discovery

#include "kolven_link/discovery/sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "emu_tcp.hpp"

namespace kolven_link::discovery {
namespace {

using platform::net::InterfaceAddress;

constexpr std::uint32_t ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

InterfaceAddress iface(std::uint32_t a, int prefix, bool up = true) { return {"eth", a, prefix, up}; }

TEST(SweepTargets, WideNetworkSweptAsItsSlash24WithoutOwnAddress) {
  const auto t = sweep_targets({iface(ip(192, 168, 1, 20), 16)});
  ASSERT_EQ(t.size(), 253u);
  EXPECT_EQ(t.front(), ip(192, 168, 1, 1));
  EXPECT_EQ(t.back(), ip(192, 168, 1, 254));
  EXPECT_FALSE(std::binary_search(t.begin(), t.end(), ip(192, 168, 1, 20)));
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST(SweepTargets, SkippedAndSmallNetworks) {
  struct Case {
    InterfaceAddress i;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {iface(ip(10, 1, 2, 1), 30), {ip(10, 1, 2, 2)}},
      {iface(ip(10, 1, 2, 1), 31), {}},
      {iface(ip(10, 1, 2, 1), 32), {}},
      {iface(ip(100, 64, 0, 5), 24), {}},
      {iface(ip(100, 127, 9, 5), 24), {}},
      {iface(ip(127, 0, 0, 1), 8), {}},
      {iface(ip(169, 254, 3, 3), 16), {}},
      {iface(ip(0, 0, 0, 0), 24), {}},
      {iface(ip(10, 1, 2, 1), 24, false), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sweep_targets({c.i}), c.want) << dotted_ipv4(c.i.address) << "/" << c.i.prefix_length;
  // 100.63 and 100.128 lie outside the shared range and are swept.
  EXPECT_EQ(sweep_targets({iface(ip(100, 128, 0, 1), 30)}), std::vector<std::uint32_t>{ip(100, 128, 0, 2)});
}

TEST(SweepTargets, OwnAddressesOfUpInterfacesOnlyAndEachOnce) {
  const auto t = sweep_targets({iface(ip(10, 0, 0, 5), 24), iface(ip(10, 0, 0, 9), 25), iface(ip(10, 0, 0, 7), 24, false)});
  EXPECT_EQ(t.size(), 252u);  // 254 hosts less the two own up addresses
  EXPECT_TRUE(std::adjacent_find(t.begin(), t.end()) == t.end());
  EXPECT_FALSE(std::binary_search(t.begin(), t.end(), ip(10, 0, 0, 5)));
  EXPECT_FALSE(std::binary_search(t.begin(), t.end(), ip(10, 0, 0, 9)));
  // A down interface's address is not the machine's own.
  EXPECT_TRUE(std::binary_search(t.begin(), t.end(), ip(10, 0, 0, 7)));
}

TEST(SweepAddresses, EmulatorOnLoopbackFoundOthersNot) {
  testing::EmuTcp emu;
  std::vector<std::uint32_t> targets;
  for (int d = 1; d <= 6; ++d) targets.push_back(ip(127, 0, 0, d));
  std::atomic<bool> cancel{false};
  SweepProgress progress;
  DiscoveryResults results;
  sweep_addresses(targets, connect_probe(emu.face.command_port(), kSweepConnectTimeout), kSweepPort, cancel, progress,
                  results);
  EXPECT_EQ(progress.total.load(), 6u);
  EXPECT_EQ(progress.done.load(), 6u);
  EXPECT_TRUE(progress.finished.load());
  const auto list = results.snapshot();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (DiscoveredLogger{"ip:127.0.0.1", "127.0.0.1", "127.0.0.1",
                                       "source=sweep;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav", 5053}));
}

TEST(SweepAddresses, CancelStopsNewAttempts) {
  std::vector<std::uint32_t> targets(1000);
  for (std::uint32_t i = 0; i < targets.size(); ++i) targets[i] = ip(127, 1, 0, 0) + i;
  std::atomic<bool> cancel{false};
  std::atomic<int> calls{0};
  SweepProgress progress;
  DiscoveryResults results;
  sweep_addresses(
      targets,
      [&](std::uint32_t) {
        if (++calls == 10) cancel = true;
        return true;
      },
      kSweepPort, cancel, progress, results);
  EXPECT_TRUE(progress.finished.load());
  EXPECT_EQ(progress.total.load(), 1000u);
  EXPECT_LT(progress.done.load(), 1000u);
  EXPECT_LE(calls.load(), 10 + static_cast<int>(kSweepWorkers));
  EXPECT_EQ(progress.done.load(), static_cast<std::uint64_t>(calls.load()));
  EXPECT_EQ(results.snapshot().size(), progress.done.load());
}

TEST(SweepAddresses, NoTargetsFinishesAtOnce) {
  std::atomic<bool> cancel{false};
  SweepProgress progress;
  DiscoveryResults results;
  sweep_addresses({}, [](std::uint32_t) { return true; }, kSweepPort, cancel, progress, results);
  EXPECT_EQ(progress.total.load(), 0u);
  EXPECT_TRUE(progress.finished.load());
}

}  // namespace
}  // namespace kolven_link::discovery

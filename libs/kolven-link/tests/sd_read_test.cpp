#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "emu_tcp.hpp"
#include "kolven_link/socket_ops.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::socket {
namespace {

using testing::EmuTcp;
using namespace std::chrono_literals;

constexpr std::uint32_t kFirst = 8192;  // the emulator's first log sector

// A card with one generated log of 40 sectors, each naming its own number.
testkit::emu::EmuSetup card_setup() {
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log;
  log.start_time = 1'600'000'000;
  log.name = "Run";
  log.generated_size = 40 * 512;
  setup.partitions = {{log}};
  return setup;
}

std::string expected_bytes(const EmuTcp& emu, std::uint32_t first, std::uint32_t last) {
  std::string out;
  for (std::uint32_t s = first; s <= last; ++s) {
    const auto sector = emu.emulator->sector(s);
    out.append(sector.begin(), sector.end());
  }
  return out;
}

struct SdRead : ::testing::Test {
  // The face takes a connection's drop budget when it starts serving it:
  // let it serve the connections opened here before a test sets knobs.
  std::shared_ptr<TcpLink> connect(const SocketSettings& settings) {
    auto link = emu.connect(settings);
    if (link && link->read_clock()) std::this_thread::sleep_for(100ms);
    return link;
  }
  std::shared_ptr<TcpLink> connect() { return connect(emu.settings()); }

  EmuTcp emu{card_setup()};
  testkit::TempDir dir;
  std::filesystem::path out = dir / "copy.bin";
};

TEST_F(SdRead, SingleSector) {
  auto link = connect();
  ASSERT_TRUE(link);
  auto r = link->read_sd_sectors(out, 8200, 8200, nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (SdReadResult{512, false}));
  EXPECT_EQ(testkit::TempDir::read(out), expected_bytes(emu, 8200, 8200));
  ASSERT_EQ(emu.face.sector_ranges().size(), 1u);
  EXPECT_EQ(emu.face.sector_ranges()[0], std::make_pair(8200u, 8200u));
  EXPECT_FALSE(link->download_reconnected());
  // The command connection is open again and answers.
  EXPECT_TRUE(link->logger().connected.load());
  EXPECT_TRUE(link->read_clock());
}

struct DropCase {
  std::size_t drop_after;
  std::size_t junk;
  std::uint32_t resumed_from;
};

class SdReadDrops : public SdRead, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SdReadDrops, ResumesFromTheLastWholeSector) {
  const auto c = GetParam();
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.drop_next_connection_after(c.drop_after);
  emu.face.junk_sectors_on_resume(c.junk);
  std::vector<std::uint64_t> seen;
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 40u * 512);
    seen.push_back(done);
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (SdReadResult{40 * 512, false}));
  EXPECT_EQ(testkit::TempDir::read(out), expected_bytes(emu, kFirst, kFirst + 39));
  const auto ranges = emu.face.sector_ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1], std::make_pair(c.resumed_from, kFirst + 39));
  EXPECT_TRUE(link->download_reconnected());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), c.drop_after), 1);
  // One second of back-off before the only reconnection.
  Millis slept{0};
  for (auto d : emu.sleeps) slept += d;
  EXPECT_EQ(slept, 1000ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdReadDrops,
                         ::testing::Values(DropCase{1300, 0, kFirst + 1}, DropCase{300, 0, kFirst},
                                           DropCase{1300, 10, kFirst + 1}));

TEST_F(SdRead, TooMuchJunkAfterAResumeRemovesTheFile) {
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.drop_next_connection_after(1300);
  emu.face.junk_sectors_on_resume(8193);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "SD transfer ended after 1300 of 20480 bytes: the data after a reconnect did not match what was "
            "already received");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SdRead, JunkJustWithinTheLimitIsSkipped) {
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.drop_next_connection_after(1300);
  emu.face.junk_sectors_on_resume(8192);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(testkit::TempDir::read(out), expected_bytes(emu, kFirst, kFirst + 39));
}

TEST_F(SdRead, StallEndsAfterThreeReconnections) {
  auto settings = emu.settings();
  settings.sd_receive_timeout = 20ms;
  settings.sd_stall_timeout = 100ms;
  auto link = connect(settings);
  ASSERT_TRUE(link);
  emu.face.stall_sector_streams_after(1300);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, nullptr);
  ASSERT_FALSE(r);
  // Each connection brings 1300 bytes: the resent reference sector and 788
  // new ones on top of the file cut back to whole sectors.
  EXPECT_EQ(r.error().text(), "SD transfer ended after 2836 of 20480 bytes: no data within the stall timeout");
  EXPECT_EQ(emu.face.sector_requests(), 4);
  EXPECT_FALSE(std::filesystem::exists(out));
  // A stall is not a lost link: the command connection is open again.
  EXPECT_FALSE(link->logger().reconnect_needed.load());
  EXPECT_TRUE(link->logger().connected.load());
  emu.face.stall_sector_streams_after(std::nullopt);
  EXPECT_TRUE(link->read_clock());
}

TEST_F(SdRead, ClosedConnectionsEndAfterThreeReconnections) {
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.refuse_connections_for(60s);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "SD transfer ended after 0 of 20480 bytes: device closed the connection");
  EXPECT_FALSE(std::filesystem::exists(out));
  // Back-off of 1, 2 and 3 s in steps of at most 20 ms.
  Millis slept{0};
  for (auto d : emu.sleeps) {
    EXPECT_LE(d, 20ms);
    slept += d;
  }
  EXPECT_EQ(slept, 6000ms);
  // Unlike a stall, this means the link is gone.
  EXPECT_TRUE(link->logger().reconnect_needed.load());
}

// Data connections that keep breaking end the copy, but a logger that still
// answers on its command port is not lost: the next command is answered
// without a reconnection being asked for.
TEST_F(SdRead, BrokenStreamsOfALoggerThatAnswersKeepTheLink) {
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.drop_sector_streams_after(1300);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<LinkError::SdTransferEnded>()) << r.error().text();
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(link->logger().reconnect_needed.load());
  EXPECT_TRUE(link->is_connected());
  EXPECT_TRUE(link->read_clock());
}

TEST_F(SdRead, StopKeepsThePartialFile) {
  auto link = connect();
  ASSERT_TRUE(link);
  emu.face.stall_sector_streams_after(2048);
  auto r = link->read_sd_sectors(out, kFirst, kFirst + 39, [&](std::uint64_t done, std::uint64_t) {
    if (done >= 2048) {
      EXPECT_TRUE(link->stop_operation());
    }
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (SdReadResult{2048, true}));
  EXPECT_EQ(testkit::TempDir::read(out), expected_bytes(emu, kFirst, kFirst + 3));
  EXPECT_FALSE(link->logger().cancel_requested.load());
}

TEST_F(SdRead, RefusedArguments) {
  auto link = connect();
  ASSERT_TRUE(link);
  auto reversed = link->read_sd_sectors(out, 10, 9, nullptr);
  ASSERT_FALSE(reversed);
  EXPECT_EQ(reversed.error().text(), "invalid argument: end sector before start sector");
  mark_connection_lost(link->logger());
  auto lost = link->read_sd_sectors(out, 10, 10, nullptr);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().is<LinkError::ConnectionDropped>());
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kolven_link::socket

#include "kolven_link/wifi.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "emu_tcp.hpp"
#include "tcp_gate.hpp"

namespace kolven_link::wifi {
namespace {

using testing::EmuTcp;
using namespace std::chrono_literals;

struct Upload {
  std::vector<std::uint64_t> done;
  Progress progress() {
    return [this](std::uint64_t d, std::uint64_t total) {
      EXPECT_EQ(total, kTransferSize);
      done.push_back(d);
    };
  }
};

TEST(NetworkFirmware, HundredBytesAsTheWholeTransfer) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  std::vector<std::uint8_t> image(100);
  std::iota(image.begin(), image.end(), std::uint8_t{1});
  Upload up;
  auto status = link->update_firmware(image, up.progress());
  ASSERT_TRUE(status) << status.error().text();
  // The logger took it: the sum and all 524,288 bytes matched.
  EXPECT_EQ(*status, std::optional<std::uint16_t>(0));
  ASSERT_EQ(up.done.size(), 1070u);
  EXPECT_EQ(up.done.front(), 490u);
  EXPECT_EQ(up.done.back(), kTransferSize);
  EXPECT_EQ(up.done.back() - up.done[up.done.size() - 2], 478u);
  EXPECT_EQ(emu.emulator->state().version.minor, testkit::emu::EmuSetup{}.version_after_update.minor);
  // Disconnected, settled 15 s, back at the first attempt.
  EXPECT_EQ(emu.sleeps, (std::vector<Millis>{Millis{15000}}));
  EXPECT_TRUE(link->read_clock());
}

TEST(NetworkFirmware, ExactlyTheTransferSize) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  std::vector<std::uint8_t> image(kTransferSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Upload up;
  auto status = link->update_firmware(image, up.progress());
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, std::optional<std::uint16_t>(0));
  EXPECT_EQ(up.done.size(), 1070u);
}

TEST(NetworkFirmware, SizeChecksSendNothing) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const int before = emu.face.command_requests();
  auto big = link->update_firmware(std::vector<std::uint8_t>(kTransferSize + 1, 0), {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "invalid argument: firmware image larger than 512 KiB");
  auto empty = link->update_firmware({}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "invalid argument: empty firmware image");
  EXPECT_EQ(emu.face.command_requests(), before);
}

TEST(NetworkFirmware, ShortStartReply) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  emu.face.length_field_next(7);
  emu.face.truncate_next(7);
  auto r = link->update_firmware(std::vector<std::uint8_t>(10, 1), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "command 7: reply has 7 bytes, expected 8");
}

// The emulator behind a gate that closes when the firmware update starts
// its settle wait and opens again `back_after` later (never when unset).
struct GatedUpdate {
  explicit GatedUpdate(std::optional<Millis> back_after) : gate(emu.face.command_port()) {
    auto settings = emu.settings();
    settings.command_port = gate.port();
    link = *wifi::new_socket_logger("127.0.0.1", settings, emu.clock, [this, back_after](Millis d) {
      if (!finished) {
        finished = emu.clock.now();
        gate.close();
      }
      sleeps.push_back(d);
      emu.clock.advance(d);
      if (back_after && !gate.is_open() && emu.clock.now() >= *finished + *back_after) gate.open();
    });
  }
  EmuTcp emu;
  testing::TcpGate gate;
  std::shared_ptr<socket::TcpLink> link;
  std::optional<platform::Clock::time_point> finished;
  std::vector<Millis> sleeps;
};

TEST(NetworkFirmware, LoggerBackAfterFortySeconds) {
  GatedUpdate g(Millis{40000});
  auto status = g.link->update_firmware(std::vector<std::uint8_t>(100, 2), {});
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, std::optional<std::uint16_t>(0));
  // 15 s of settling, then an attempt every second until 40 s.
  ASSERT_EQ(g.sleeps.size(), 26u);
  EXPECT_EQ(g.sleeps.front(), Millis{15000});
  EXPECT_TRUE(std::all_of(g.sleeps.begin() + 1, g.sleeps.end(), [](Millis d) { return d == Millis{1000}; }));
  EXPECT_TRUE(g.link->read_clock());
}

TEST(NetworkFirmware, LoggerNeverBack) {
  GatedUpdate g(std::nullopt);
  auto status = g.link->update_firmware(std::vector<std::uint8_t>(100, 2), {});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "logger did not reconnect within 120s after reflash");
  EXPECT_EQ(g.sleeps.size(), 121u);
  EXPECT_FALSE(g.link->is_connected());
}

TEST(CheckFirmwareMicro, Table) {
  struct Case {
    std::uint16_t firmware;
    bool reported;
    std::int16_t logger;
    std::optional<std::string> text;
  };
  const std::string unreported =
      "The logger did not report its microcontroller type (it may be locked), so the firmware can't be checked";
  const Case cases[] = {
      {606, true, 606, std::nullopt},
      {606, true, 628, "This firmware is for microcontroller 606. The connected logger has microcontroller 628"},
      {606, true, 0, unreported},
      {606, true, -1, unreported},
      {606, false, 606, unreported},
  };
  for (const auto& c : cases) EXPECT_EQ(check_firmware_micro(c.firmware, c.reported, c.logger), c.text);
}

}  // namespace
}  // namespace kolven_link::wifi

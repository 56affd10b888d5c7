#include "kolven_link/socket_ops.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <thread>

#include "emu_tcp.hpp"

namespace kolven_link::socket {
namespace {

using testing::EmuTcp;
using testkit::emu::EmuSetup;
using namespace std::chrono_literals;

EmuSetup three_partitions() {
  EmuSetup s;
  s.partitioned = true;
  s.partitions.assign(3, {});
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t i = 0; i <= p + 1; ++i) {
      testkit::emu::EmuLog log;
      log.name = fmt::format("P{}L{}", p, i);
      log.generated_size = 512;
      s.partitions[p].push_back(log);
    }
  }
  return s;
}

TEST(TcpLogs, CommandsFollowThePartitionCount) {
  struct Case {
    std::uint8_t partitions;
    std::uint16_t count_of_partition_2;
    std::string name_of_partition_2_log_0;
  };
  // With 1 partition the count is the plain one (partition 0 has 2 logs),
  // while the log information is already partition-aware.
  const Case cases[] = {{0, 2, "P0L0"}, {1, 2, "P2L0"}, {3, 4, "P2L0"}};
  for (const auto& c : cases) {
    EmuTcp emu(three_partitions());
    auto link = emu.connect();
    ASSERT_TRUE(link);
    link->set_link_flags({1, c.partitions});
    EXPECT_EQ(link->read_log_count(2).value(), c.count_of_partition_2);
    auto info = link->read_log_info(2, 0);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(kvusb::types::log_name_text(*info), c.name_of_partition_2_log_0);
  }
}

TEST(TcpStatus, ShortRepliesDownToTen) {
  EmuSetup setup;
  setup.serial = 0x01020304;
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  emu.face.length_field_next(10);
  emu.face.truncate_next(10);
  auto ten = link->read_status();
  ASSERT_TRUE(ten) << ten.error().text();
  ASSERT_TRUE(*ten);
  EXPECT_EQ((*ten)->serial_number, 0x01020304u);
  EXPECT_EQ((*ten)->raw, (std::array<std::uint8_t, 10>{4, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
  emu.face.length_field_next(9);
  emu.face.truncate_next(9);
  auto nine = link->read_status();
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().text(), "command 39: reply has 9 bytes, expected 10");
  // The network form asks whatever the feature level.
  EXPECT_TRUE(link->read_status());
}

TEST(TcpUnlock, TenByteAnswerUnlocks) {
  EmuSetup setup;
  setup.locked = true;
  setup.unlock_answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->read_lock_state().value());
  const std::vector<std::uint8_t> twelve(12, 1);
  auto refused = link->send_unlock_response(twelve);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<LinkError::InvalidArgument>());
  const std::vector<std::uint8_t> answer{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_TRUE(link->send_unlock_response(answer).value());
  EXPECT_FALSE(link->read_lock_state().value());
}

// A signer that counts how often it is asked.
struct CountingSigner {
  explicit CountingSigner(bool explicit_choice) {
    signer.explicit_key_choice = explicit_choice;
    signer.sign = [this](std::span<const std::uint8_t, 128>) -> std::expected<std::vector<std::uint8_t>, std::string> {
      ++asked;
      return std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    };
  }
  UnlockSigner signer;
  int asked = 0;
};

TEST(TcpUnlock, OnlyAnExplicitKeyAnswersANetworkedLogger) {
  for (const bool explicit_choice : {false, true}) {
    EmuSetup setup;
    setup.version = {2, 4, 0, 0, 1};
    setup.locked = true;
    setup.unlock_answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EmuTcp emu(setup);
    auto link = emu.connect();
    ASSERT_TRUE(link);
    CountingSigner signer(explicit_choice);
    auto id = link->read_identity(&signer.signer);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(signer.asked, explicit_choice ? 1 : 0);
    // No 0x2a went out: the logger is still locked.
    EXPECT_EQ(emu.emulator->state().locked, !explicit_choice);
    EXPECT_EQ(id->locked, !explicit_choice);
  }
}

TEST(TcpConfig, ThousandBytesInChunks) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  std::vector<std::uint8_t> image(1000);
  std::iota(image.begin(), image.end(), std::uint8_t{0});
  std::vector<std::uint64_t> progress;
  auto status = link->send_config(image, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 1000u);
    progress.push_back(done);
  });
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{490, 980, 1000}));
  EXPECT_EQ(emu.emulator->state().config, image);
  const auto id = emu.emulator->state().config_id;
  EXPECT_TRUE(std::equal(id.begin(), id.end(), image.begin() + 8));

  std::vector<std::uint8_t> got;
  auto info = link->read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
    got.assign(b.begin(), b.end());
    return {};
  });
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->size, 1000u);
  EXPECT_EQ(got, image);
}

TEST(TcpConfig, ImpossibleSizeFailsBeforeAnyChunk) {
  EmuSetup setup;
  setup.config.assign(0x80001, 0);
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const int before = emu.face.command_requests();
  auto info = link->read_active_config([](std::span<const std::uint8_t>) -> std::expected<void, std::error_code> { return {}; });
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "invalid argument: the logger reported an impossible configuration size");
  EXPECT_EQ(emu.face.command_requests() - before, 1);
}

TEST(TcpConfig, SizeChecks) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  auto empty = link->send_config({}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "invalid argument: empty configuration file");
}

TEST(TcpFileCommands, SizeLimitAndPayload) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  // The limit is on what goes out, the "filename: <name>\r\n" head included:
  // a 20-character name leaves 32,735 bytes for the file.
  const int before = emu.face.command_requests();
  auto r = link->file_command(std::string(20, 'n'), std::vector<std::uint8_t>(32736, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument: file too large for one command");
  auto raw = link->raw_command(std::vector<std::uint8_t>(32768, 1));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text(), "invalid argument: file too large for one command");
  EXPECT_EQ(emu.face.command_requests(), before);
  EXPECT_TRUE(link->file_command(std::string(20, 'n'), std::vector<std::uint8_t>(32000, 1)).value());
  EXPECT_TRUE(link->file_command(std::string(20, 'n'), std::vector<std::uint8_t>(32735, 1)).value());
  auto longest = emu.emulator->network_commands();
  ASSERT_EQ(longest.size(), 2u);
  EXPECT_EQ(longest[0].second.size(), 32032u);
  EXPECT_EQ(longest[1].second.size(), 32767u);

  EXPECT_TRUE(link->file_command("a.cfg", std::vector<std::uint8_t>{7, 8}).value());
  EXPECT_TRUE(link->raw_command(std::vector<std::uint8_t>{1, 2, 3}).value());
  auto seen = emu.emulator->network_commands();
  ASSERT_EQ(seen.size(), 4u);
  seen.erase(seen.begin(), seen.begin() + 2);
  const std::string head = "filename: a.cfg\r\n";
  std::vector<std::uint8_t> file(head.begin(), head.end());
  file.push_back(7);
  file.push_back(8);
  EXPECT_EQ(seen[0], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0xfffe, file}));
  EXPECT_EQ(seen[1], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0xffff, {1, 2, 3}}));
}

TEST(TcpFormat, TableOfThreeHundred) {
  struct Case {
    std::uint8_t level;
    bool refused;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    EmuTcp emu(three_partitions());
    auto link = emu.connect();
    ASSERT_TRUE(link);
    link->set_link_flags({c.level, 3});
    auto r = link->format_card(0, std::vector<std::uint8_t>(300, 1));
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "invalid argument: too many partitions");
      EXPECT_TRUE(emu.emulator->state().partitioned);
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, 0);
      // The plain format: the card has no partitions any more.
      EXPECT_FALSE(emu.emulator->state().partitioned);
      EXPECT_EQ(link->get_link_flags(), (LinkFlags{0, 44}));  // 300 as a byte
    }
  }
}

TEST(TcpFormat, PartitionTable) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  link->set_link_flags({1, 0});
  auto r = link->format_card(0, std::vector<std::uint8_t>{50, 50});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(emu.emulator->state().partitions.size(), 2u);
  EXPECT_EQ(link->get_link_flags(), (LinkFlags{1, 2}));
}

TEST(TcpStop, SucceedsOffline) {
  auto state = std::make_shared<SocketLogger>("127.0.0.1", testing::local_settings(1, 1));
  TcpLink link(state);
  EXPECT_TRUE(link.stop_operation());
  EXPECT_TRUE(state->cancel_requested.load());
}

TEST(TcpKeyCommand, EchoIsChecked) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const std::array<std::uint8_t, 16> key{9, 8, 7};
  ASSERT_TRUE(link->key_command(key));
  EXPECT_EQ(emu.emulator->key_commands().size(), 1u);
}

TEST(TcpFixedAnswers, NetworkForms) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const int before = emu.face.command_requests();
  EXPECT_TRUE(link->is_network());
  EXPECT_FALSE(link->usb_serial_number());
  EXPECT_FALSE(link->read_last_log(0, 1s).value());
  EXPECT_EQ(link->identify_modem({}).value(), modem::ModemInfo{});
  EXPECT_FALSE(link->download_reconnected());
  EXPECT_EQ(link->read_hardware_page().error().text(), "the hardware page is not available over this connection");
  EXPECT_EQ(link->get_diag_info().error().text(), "diagnostic information is not available over this connection");
  EXPECT_EQ(link->diag_mode_stop().error().text(), "diagnostic mode is not available over this connection");
  EXPECT_EQ(emu.face.command_requests(), before);
}

TEST(TcpPages, MissingPageIsAShortReply) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  // An unknown page is answered with the status-only 8-byte frame.
  auto r = link->read_page(9);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "command 35: reply has 8 bytes, expected 70");
  EXPECT_TRUE(link->read_page(2));
}

// A peer that answers one request with a fixed reply, then closes.
struct OneReplyPeer {
  explicit OneReplyPeer(std::vector<std::uint8_t> reply) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    server = std::thread([this, reply] {
      const int c = ::accept(listener, nullptr, nullptr);
      std::uint8_t head[64];
      std::size_t got = 0;
      while (got < 6 + 16) {
        const auto n = ::recv(c, head + got, sizeof head - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~OneReplyPeer() {
    server.join();
    ::close(listener);
  }
  int listener = -1;
  std::uint16_t port = 0;
  std::thread server;
};

TEST(TcpKeyCommand, OtherEchoedCodeIsAMismatch) {
  // A 6-byte frame echoing code 0x27.
  OneReplyPeer peer({0, 6, 0, 0x27, 0, 0x2d});
  auto state = std::make_shared<SocketLogger>("127.0.0.1", testing::local_settings(peer.port, peer.port));
  TcpLink link(state);
  auto r = link.key_command({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), LinkError(LinkError::EchoMismatch{0x47, 0x27}));
  EXPECT_EQ(r.error().text(), "command 71: reply echoes command 39");
}

}  // namespace
}  // namespace kolven_link::socket

namespace kolven_link::socket {
namespace {

// A reply is decoded only when it is a frame of the command asked: noise on
// the connection or a frame of another command is an error of its own, and
// whatever followed it on the connection is never read as the next
// command's reply.
TEST(TcpReplyChecks, OnlyAFrameOfTheCommandIsBelieved) {
  // 30 bytes of noise whose first 8 would read as 34,591 logs.
  testkit::emu::Bytes noise = testkit::emu::ReplyFaultKnobs::garbage(30, 7);
  noise[0] = 0x3c, noise[1] = 0x9f, noise[2] = 0x87, noise[5] = 0x1f, noise[6] = 0x87;
  struct Case {
    std::string name;
    testkit::emu::ReplyFaults faults;
    std::string error;
  };
  testkit::emu::ReplyFaults other_command;
  other_command.echo = 0x10;
  testkit::emu::ReplyFaults noisy;
  noisy.raw = noise;
  const std::vector<Case> cases = {
      {"noise", noisy, fmt::format("command 15: reply echoes command {}", noise[3] | (noise[4] << 8))},
      {"another command's frame", other_command, "command 15: reply echoes command 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmuSetup setup;
    setup.partitions[0].resize(2);
    for (auto& log : setup.partitions[0]) log.start_time = 1700000000, log.bytes.assign(512, 1);
    EmuTcp emu(setup);
    auto link = emu.connect();
    ASSERT_TRUE(link);
    emu.face.faults_for(0x0f, c.faults);
    auto count = link->read_log_count(0);
    ASSERT_FALSE(count) << *count;
    EXPECT_EQ(count.error().text(), c.error);
    // The link stays; the next command is answered with its own reply.
    EXPECT_TRUE(link->is_connected());
    auto again = link->read_log_count(0);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, 2);
    auto clock = link->read_clock();
    ASSERT_TRUE(clock) << clock.error().text();
    EXPECT_EQ(*clock, setup.clock);
  }
}

}  // namespace
}  // namespace kolven_link::socket

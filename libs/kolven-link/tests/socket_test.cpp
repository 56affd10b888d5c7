#include "kolven_link/socket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "emu_tcp.hpp"
#include "kolven_link/socket_ops.hpp"

namespace kolven_link::socket {
namespace {

using testing::EmuTcp;
using namespace std::chrono_literals;

TEST(ResolveEndpoint, LiteralsAndNames) {
  auto v4 = resolve_endpoint("192.168.1.20", 5053);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->family(), AF_INET);
  EXPECT_EQ(v4->text(), "192.168.1.20:5053");
  auto v6 = resolve_endpoint("fe80::1", 5053);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family(), AF_INET6);
  EXPECT_EQ(v6->text(), "[fe80::1]:5053");
  auto local = resolve_endpoint("localhost", 6000);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text(), "127.0.0.1:6000");
  auto empty = resolve_endpoint("", 5053);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "cannot resolve ");
}

TEST(CommandWords, Layout) {
  EXPECT_EQ(command_word(0x2e, 0, 7).value, 0x0000'0007'0002'002eULL);
  EXPECT_EQ(command_word(0x23, 1, 70).request_length(), 3);
  EXPECT_EQ(command_word(kRawCommand, 10, 1).request_length(), 10);
  EXPECT_EQ(command_word(kFileCommand, 12, 1).request_length(), 12);
}

TEST(ReplyWaits, RaisedForLongCommands) {
  SocketSettings s;
  EXPECT_EQ(reply_wait(s, 0x27), 5s);
  EXPECT_EQ(reply_wait(s, 0x0d), 180s);
  EXPECT_EQ(reply_wait(s, 0x0e), 60s);
  EXPECT_EQ(reply_wait(s, 0x28), 60s);
  s.reply_timeout = 200s;
  EXPECT_EQ(reply_wait(s, 0x0d), 200s);
  EXPECT_EQ(reply_wait(s, 0x0e), 200s);
}

TEST(Repeatable, OnlyIdempotentCodes) {
  for (std::uint16_t code : {0x02, 0x08, 0x0c, 0x27, 0x2e}) EXPECT_TRUE(is_repeatable(code)) << code;
  for (std::uint16_t code : {0x07, 0x09, 0x0b, 0x0d, 0x0e, 0x12, 0x1c, 0x28, 0x2a, 0x47, 0xffff}) {
    EXPECT_FALSE(is_repeatable(code)) << code;
  }
}

// A listener on ::1 whose backlog is full, so that a further connect is
// never answered.
struct FullListener {
  FullListener() {
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin6_port);
    for (int i = 0; i < 4; ++i) {
      auto ep = platform::net::resolve_endpoint("::1", port);
      if (auto c = platform::net::connect(*ep, 200ms)) fillers.push_back(std::move(*c));
    }
  }
  ~FullListener() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
  std::vector<platform::net::Socket> fillers;
};

TEST(Connect, TimeOutTextNamesTheBracketedAddress) {
  FullListener full;
  ASSERT_NE(full.port, 0);
  SocketSettings settings = testing::local_settings(full.port, full.port);
  settings.connect_timeout = 300ms;
  SocketLogger s("::1", settings);
  std::lock_guard l(s.command_lock);
  auto r = connect_command(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "connecting to [::1]:" + std::to_string(full.port) + " timed out after 300ms");
}

TEST(Connect, RefusedIsAnIoError) {
  EmuTcp emu;
  auto settings = emu.settings();
  // A port nobody listens on: bind one and let it go.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  settings.command_port = ntohs(a.sin_port);
  auto link = wifi::new_socket_logger("127.0.0.1", settings);
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().is<LinkError::Io>());
}

TEST(Replies, ShortLengthFieldIsRead) {
  testkit::emu::EmuSetup setup;
  setup.clock = 0x11223344;
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  // Card information expects 23 bytes; the frame says and has 22.
  emu.face.length_field_next(22);
  emu.face.truncate_next(22);
  auto card = link->read_card_info();
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->total_sectors, setup.card.total_sectors);
  // Nothing of it is left for the next command.
  EXPECT_EQ(link->read_clock().value(), 0x11223344u);
}

TEST(Replies, UnusableLengthFieldClosesTheConnection) {
  testkit::emu::EmuSetup setup;
  setup.clock = 0x55667788;
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  // The field says 5000 and a second copy follows: the first copy is read at
  // the expected length, the rest must not become the next command's reply.
  emu.face.length_field_next(5000);
  emu.face.repeat_next(1);
  auto card = link->read_card_info();
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->total_sectors, setup.card.total_sectors);
  EXPECT_FALSE(link->logger().connected.load());
  EXPECT_EQ(link->read_clock().value(), 0x55667788u);
  EXPECT_TRUE(link->logger().connected.load());
}

// Cuts the next connection's replies after `bytes`: the link is closed and
// reconnected so that its next exchange runs on a connection with that budget.
void cut_next_reply(EmuTcp& emu, TcpLink& link, std::size_t bytes) {
  // The face takes the budget when it starts serving a connection: let it
  // serve the ones already open first.
  ASSERT_TRUE(link.read_clock());
  std::this_thread::sleep_for(100ms);
  emu.face.drop_next_connection_after(bytes);
  std::lock_guard l(link.logger().command_lock);
  ASSERT_TRUE(connect_command(link.logger()));
}

TEST(Replies, CutReplyRepeatsIdempotentCommandOnce) {
  testkit::emu::EmuSetup setup;
  setup.serial = 4242;
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  link->set_link_flags({1, 0});
  cut_next_reply(emu, *link, 8);
  const int before = emu.face.command_requests();
  auto status = link->read_status();
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(*status);
  EXPECT_EQ((*status)->serial_number, 4242u);
  EXPECT_EQ(emu.face.command_requests() - before, 2);
}

TEST(Replies, CutReplyOfConfigStartIsNotRepeated) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  cut_next_reply(emu, *link, 4);
  const int before = emu.face.command_requests();
  auto sent = link->send_config(std::vector<std::uint8_t>(10, 1), {});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is<LinkError::Io>()) << sent.error().text();
  EXPECT_EQ(emu.face.command_requests() - before, 1);
  // A fresh connection waits for the next command.
  EXPECT_TRUE(link->logger().connected.load());
  EXPECT_TRUE(link->is_connected());
  EXPECT_TRUE(link->read_clock());
}

TEST(Replies, MissingReplyIsNoReply) {
  EmuTcp emu;
  auto settings = emu.settings();
  settings.reply_timeout = 300ms;
  auto link = emu.connect(settings);
  ASSERT_TRUE(link);
  emu.face.stall_next();
  auto r = link->set_clock(5);  // not repeated
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "command 18: no reply within 300ms");
  EXPECT_TRUE(link->read_clock());
}

TEST(ConnectionLost, BreaksABlockedReceiveFromAnotherThread) {
  EmuTcp emu;
  auto settings = emu.settings();
  settings.reply_timeout = 30s;
  auto link = emu.connect(settings);
  ASSERT_TRUE(link);
  emu.face.stall_next();
  const int before = emu.face.command_requests();
  std::thread breaker([&] {
    while (emu.face.command_requests() == before) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    mark_connection_lost(link->logger());
  });
  const auto started = std::chrono::steady_clock::now();
  auto r = link->set_clock(7);
  breaker.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<LinkError::Io>()) << r.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The next command reconnects and is answered.
  EXPECT_TRUE(link->read_clock());
  EXPECT_FALSE(link->logger().reconnect_needed.load());
}

TEST(ConnectionLost, NextCommandReconnects) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  mark_connection_lost(link->logger());
  EXPECT_FALSE(link->is_connected());
  EXPECT_TRUE(link->logger().cancel_requested.load());
  EXPECT_TRUE(link->read_clock());
  EXPECT_TRUE(link->is_connected());
}

TEST(FinishCommand, ZeroWaitClosesWithoutReply) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const int before = emu.face.command_requests();
  auto r = send_finish_command(link->logger(), {1, 2}, 0s);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(link->logger().connected.load());
  for (int i = 0; i < 200 && emu.face.command_requests() == before; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(emu.face.command_requests() - before, 1);
}

TEST(FinishCommand, ReplyIsReturned) {
  EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  auto r = send_finish_command(link->logger(), {1, 2}, 2s);
  ASSERT_TRUE(r && *r);
  // No upload ran: the logger refuses with status 1.
  ASSERT_GE((*r)->size(), 6u);
  EXPECT_EQ((**r)[5], 1);
  // The restart that follows closes nothing the link still counts on: it
  // is not taken for a lost link, and the next command connects afresh.
  EXPECT_FALSE(link->logger().connected.load());
  EXPECT_TRUE(link->is_connected());
  EXPECT_TRUE(link->read_clock());
}

// A logger that goes away while nothing is being asked of it: the link
// answers "not connected" within moments, with no exchange sent to find out.
struct VanishingLogger {
  VanishingLogger()
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(testkit::emu::EmuSetup{})),
        face(std::make_unique<testkit::emu::TcpFace>(emulator)) {}
  std::shared_ptr<TcpLink> connect() {
    auto link = wifi::new_socket_logger("127.0.0.1", testing::local_settings(face->command_port(), face->stream_port()));
    return link ? *link : nullptr;
  }
  // Asks the link until it answers `connected`, for at most `limit`.
  static bool answers(TcpLink& link, bool connected, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (link.is_connected() != connected) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  std::unique_ptr<testkit::emu::TcpFace> face;
};

TEST(ConnectionWatch, AnIdleLinkNoticesTheLoggerGoneWithoutAnExchange) {
  VanishingLogger logger;
  auto link = logger.connect();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->read_clock());
  EXPECT_TRUE(link->is_connected());
  logger.face.reset();  // the logger goes away, its connections close
  ASSERT_TRUE(VanishingLogger::answers(*link, false, 3s)) << "the lost logger still counts as connected";
  // The loss holds for the rest of the link, as after a failed exchange.
  EXPECT_TRUE(link->logger().reconnect_needed.load());
  EXPECT_FALSE(link->logger().connected.load());
  EXPECT_FALSE(link->is_connected());
}

TEST(ConnectionWatch, ALoggerStillThereStaysConnectedAndItsRepliesAreLeftAlone) {
  testkit::emu::EmuSetup setup;
  setup.clock = 0x01020304;
  EmuTcp emu(setup);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(link->is_connected()) << "check " << i;
    std::this_thread::sleep_for(5ms);
  }
  // The checks took nothing from the connection: the next reply is whole.
  EXPECT_EQ(link->read_clock().value(), 0x01020304u);
  EXPECT_TRUE(link->is_connected());
  EXPECT_FALSE(link->logger().reconnect_needed.load());
}

TEST(ConnectionWatch, AnExchangeUnderWayIsNotWaitedForAndFindsTheLossItself) {
  VanishingLogger logger;
  auto link = logger.connect();
  ASSERT_TRUE(link);
  logger.face.reset();
  {
    // An exchange holds the connection: the question answers at once
    // instead of waiting behind it.
    std::lock_guard l(link->logger().command_lock);
    std::this_thread::sleep_for(100ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(link->is_connected());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
  }
  EXPECT_TRUE(VanishingLogger::answers(*link, false, 3s));
}

TEST(ConnectionWatch, TheCommandConnectionKeepsItselfAlive) {
  EmuTcp emu;
  auto settings = emu.settings();
  settings.keep_alive_idle = 7s;
  settings.keep_alive_interval = 3s;
  settings.keep_alive_probes = 4;
  auto link = emu.connect(settings);
  ASSERT_TRUE(link);
  std::lock_guard l(link->logger().command_lock);
  const int fd = link->logger().command.fd();
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
}

}  // namespace
}  // namespace kolven_link::socket

namespace kolven_link::socket {
namespace {

// An idempotent command whose reply is late on both tries fails with the
// missing reply, but the logger took the new connection: the link stays,
// and the next command is answered.
TEST(Replies, ALateReplyKeepsTheLink) {
  EmuTcp emu;
  auto settings = emu.settings();
  settings.reply_timeout = 300ms;
  auto link = emu.connect(settings);
  ASSERT_TRUE(link);
  testkit::emu::ReplyFaults late;
  late.delay = 600ms;
  emu.face.faults_for(0x1b, late, 2);
  auto card = link->read_card_info();
  ASSERT_FALSE(card);
  EXPECT_EQ(card.error().text(), "command 27: no reply within 300ms");
  EXPECT_FALSE(link->logger().reconnect_needed.load());
  EXPECT_TRUE(link->is_connected());
  EXPECT_TRUE(link->read_clock());
  EXPECT_TRUE(link->read_card_info());
}

}  // namespace
}  // namespace kolven_link::socket

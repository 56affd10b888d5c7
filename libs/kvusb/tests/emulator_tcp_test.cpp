// The logger emulator's TCP face, driven by a small client that speaks the
// network request layout, and compared with its USB face.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "emu_fixture.hpp"
#include "kvusb/frame.hpp"
#include "testkit/emu/tcp_face.hpp"

namespace kvusb {
namespace {

using testing::EmulatedLogger;
using testkit::emu::Bytes;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;
using testkit::emu::LoggerEmulator;
using testkit::emu::TcpFace;
namespace cmd = frame::commands;
using namespace std::chrono_literals;

// A blocking client connection with a 2 s receive time-out.
class Client {
 public:
  // Connecting here reports no failure by itself. A caller either asserts connected() or, where a
  // refusal is expected, goes on and checks that no reply comes. The socket closes with the
  // object, so a block around a Client decides when its connection ends.
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  // Sends three little-endian 16-bit fields (counted length, expected reply length, code) and then
  // the payload, with no sequence number or checksum. Code 0x2b without payload and with a 7-byte
  // reply goes out as 02 00 07 00 2b 00. A failed ASSERT leaves only this function, so the calling
  // test still runs on.
  void send_request(std::uint16_t code, const Bytes& payload, std::uint16_t reply_len) {
    // The network-only codes count their payload alone.
    const std::size_t counted = code >= 0xfffe ? payload.size() : payload.size() + 2;
    Bytes req;
    const auto put16 = [&](std::uint16_t v) {
      req.push_back(static_cast<std::uint8_t>(v));
      req.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(static_cast<std::uint16_t>(counted));
    put16(reply_len);
    put16(code);
    req.insert(req.end(), payload.begin(), payload.end());
    ASSERT_EQ(::send(fd_, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  }
  // Up to n bytes, fewer when the peer closes or nothing comes for 2 s.
  Bytes receive(std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
      // TCP keeps no message boundaries, so one recv may bring only part of what was asked for.
      // Zero means the peer closed and a negative result covers the time-out; both end the loop
      // with what has arrived so far.
      const auto r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  // One reply frame: 3 bytes, then the rest its length field names.
  Bytes reply() {
    Bytes head = receive(3);
    if (head.size() < 3) return head;
    // The length field counts the three bytes already read, so a field of 7 leaves four to
    // receive.
    const std::size_t total = head[1] | (head[2] << 8);
    Bytes rest = receive(total - 3);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The two pages count up from different values, so one page answered in place of the other would
// show. The only log spans 20 sectors, 10240 bytes.
EmuSetup card_setup() {
  EmuSetup s;
  std::iota(s.identity_page.begin(), s.identity_page.end(), std::uint8_t{7});
  std::iota(s.page2.begin(), s.page2.end(), std::uint8_t{2});
  EmuLog log;
  log.generated_size = 20 * 512;
  log.name = "trip";
  s.partitions = {{log}};
  return s;
}

// Two separate emulators start from equal setups and get the same steps in the same order, so
// their states stay comparable. Setting the clock has to come before reading it: both have then
// been given the same time.
TEST(EmulatorTcp, SameRepliesAsOverUsb) {
  const EmuSetup setup = card_setup();
  EmulatedLogger usb(setup);
  TcpFace tcp(std::make_shared<LoggerEmulator>(setup));
  Client client(tcp.command_port());
  ASSERT_TRUE(client.connected());

  struct Step {
    frame::Command command;
    Bytes payload;
  };
  const Step steps[] = {
      {cmd::kReadFirmwareVersion, {}}, {cmd::kReadStatus, {}},       {cmd::kReadIdentityPage, {}},
      {cmd::kReadPage, {2}},           {cmd::kReadConfigInfo, {}},   {cmd::kReadLogCount, {}},
      {cmd::kReadLogInfo, {0, 0}},     {cmd::kSetClock, {1, 2, 3, 4}}, {cmd::kReadClock, {}},
      {cmd::kReadCardInfo, {}},        {cmd::kReadLockState, {}},    {cmd::kReadMicroType, {}},
  };
  for (const auto& step : steps) {
    auto over_usb = logger::transact(*usb.logger, step.command.spec, step.payload, step.command.min_reply, 1s, 1s);
    ASSERT_TRUE(over_usb) << step.command.spec.code;
    client.send_request(step.command.spec.code, step.payload, static_cast<std::uint16_t>(step.command.spec.reply_len));
    const Bytes over_tcp = client.reply();
    // The sizes must match before the byte comparison below, which takes its range from the TCP
    // reply alone and would otherwise run past the USB bytes.
    ASSERT_EQ(over_tcp.size(), over_usb->received) << step.command.spec.code;
    // Everything but the sequence number and the checksum that covers it.
    EXPECT_TRUE(std::equal(over_tcp.begin() + 1, over_tcp.end() - 1, over_usb->bytes.begin() + 1))
        << step.command.spec.code;
    // The last byte was left out above because it depends on the sequence number, so each TCP
    // reply must be consistent with its own checksum instead.
    EXPECT_EQ(frame::frame_checksum(over_tcp)->stored, frame::frame_checksum(over_tcp)->computed);
  }
  EXPECT_EQ(tcp.command_requests(), static_cast<int>(std::size(steps)));
}

// Faults are armed before a request and act on the reply that follows; two armed together hit the
// same reply.
TEST(EmulatorTcp, ReplyFaults) {
  TcpFace tcp(std::make_shared<LoggerEmulator>(EmuSetup{}));
  Client client(tcp.command_port());
  tcp.length_field_next(3);
  tcp.truncate_next(4);
  client.send_request(0x2b, {}, 7);
  // Asks for a byte count instead of calling reply(), which would believe the false length field
  // of 3 and leave the fourth byte in the stream for the next read.
  const Bytes cut = client.receive(4);
  ASSERT_EQ(cut.size(), 4u);
  EXPECT_EQ(cut[1], 3);
  // A dropped reply leaves the connection usable for the next request.
  tcp.drop_next();
  client.send_request(0x2b, {}, 7);
  while (tcp.command_requests() < 2) std::this_thread::sleep_for(1ms);
  // Armed only once the emulator has counted the second request. Set earlier, these faults could
  // meet the reply that is meant to be dropped.
  tcp.repeat_next(1);
  tcp.corrupt_checksum_next();
  client.send_request(0x2e, {}, 7);
  // One repeat means two frames in a row, and the damaged checksum must be in both.
  for (int copy = 0; copy < 2; ++copy) {
    const Bytes reply = client.reply();
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[3], 0x2e);
    EXPECT_NE(frame::frame_checksum(reply)->stored, frame::frame_checksum(reply)->computed);
  }
  EXPECT_EQ(tcp.command_requests(), 3);
}

TEST(EmulatorTcp, SectorStreamWithDropAndJunkOnResume) {
  auto logger = std::make_shared<LoggerEmulator>(card_setup());
  TcpFace tcp(logger);
  // Both sector numbers are inclusive, hence the <= in the loop and the + 1 in the sizes further
  // down.
  const auto [first, last] = logger->log_sectors(0, 0);
  Bytes want;
  for (auto s = first; s <= last; ++s) {
    const Bytes sector = logger->sector(s);
    want.insert(want.end(), sector.begin(), sector.end());
  }
  // The payload is ten bytes: first and last sector as little-endian 32-bit numbers, then two zero
  // bytes.
  const Bytes request = [&] {
    Bytes p;
    for (const std::uint32_t v : {first, last}) {
      for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    p.push_back(0);
    p.push_back(0);
    return p;
  }();

  // The cut comes after 1636 bytes, which is three whole sectors and 100 bytes of the fourth, so
  // the client is left with a partial sector.
  tcp.drop_next_connection_after(3 * 512 + 100);
  tcp.junk_sectors_on_resume(2);
  Bytes got;
  {
    Client data(tcp.command_port());
    data.send_request(0x13, request, 6);
    // Asks for the whole log and gets less, because receive() returns early when the connection is
    // closed.
    got = data.receive(want.size());
    EXPECT_EQ(got.size(), 3u * 512 + 100);  // dropped
  }
  // Resume from the last whole sector on disk: junk first, then the sectors.
  const std::uint32_t resume = first + 2;
  Bytes resumed_request = request;
  // Only the first four bytes change; the last sector and the two zeros stay as in the first
  // request.
  for (int i = 0; i < 4; ++i) resumed_request[i] = static_cast<std::uint8_t>(resume >> (8 * i));
  Client again(tcp.command_port());
  again.send_request(0x13, resumed_request, 6);
  const Bytes junk = again.receive(2 * 512);
  EXPECT_EQ(junk, Bytes(2 * 512, 0xee));
  // Sector first + 2 is sent a second time although it had arrived whole. The remainder therefore
  // starts at byte 1024 of the log and is 18 sectors long, not 17.
  const Bytes rest = again.receive((last - resume + 1) * 512);
  EXPECT_EQ(rest, Bytes(want.begin() + 2 * 512, want.end()));
  // What came before the cut must be right too, including the 100 bytes of the unfinished sector.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  EXPECT_EQ(tcp.sector_requests(), 2);
}

TEST(EmulatorTcp, StopRequestEndsTheSectorStream) {
  EmuSetup setup;
  EmuLog big;
  // The log is large enough that the stream is still running when the stop request goes out.
  big.generated_size = 64ull * 1024 * 1024;
  setup.partitions = {{big}};
  auto logger = std::make_shared<LoggerEmulator>(setup);
  TcpFace tcp(logger);
  const auto [first, last] = logger->log_sectors(0, 0);
  Client data(tcp.command_port());
  Bytes p;
  for (const std::uint32_t v : {first, last}) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  p.resize(10, 0);
  data.send_request(0x13, p, 6);
  // Waiting for the first 4096 bytes proves that the stream has begun, so the stop meets a running
  // transfer.
  EXPECT_EQ(data.receive(4096).size(), 4096u);
  data.send_request(0x14, {}, 6);
  // The logger stops sending and closes; far less than the 64 MB arrives.
  std::size_t total = 0;
  // Reads until an empty chunk, which means a closed connection or 2 s of silence. Data sent
  // before the stop took effect still arrives and is counted, so the limit below is half the log
  // and not zero.
  for (Bytes chunk = data.receive(1 << 20); !chunk.empty(); chunk = data.receive(1 << 20)) total += chunk.size();
  EXPECT_LT(total, 32u * 1024 * 1024);
}

TEST(EmulatorTcp, LiveStreamAndRefusedConnections) {
  auto logger = std::make_shared<LoggerEmulator>(EmuSetup{});
  TcpFace tcp(logger);
  // Live data has a port of its own; the start command and its reply travel over the command
  // connection.
  Client stream(tcp.stream_port());
  Client command(tcp.command_port());
  command.send_request(0x19, {1}, 7);
  EXPECT_EQ(command.reply().size(), 7u);
  EXPECT_EQ(stream.receive(3 * 512).size(), 3u * 512);
  tcp.close_live_streams();
  std::size_t after = 0;
  // Frames already on their way when the stream is closed may still be read, so a small amount is
  // allowed for. An endless stream would not leave this loop.
  for (Bytes chunk = stream.receive(512); !chunk.empty(); chunk = stream.receive(512)) after += chunk.size();
  EXPECT_LT(after, 64u * 1024);  // the connection ended

  // Ten seconds outlast the client's 2 s receive time-out, so the refusal cannot run out while the
  // check below waits.
  tcp.refuse_connections_for(10s);
  Client refused(tcp.command_port());
  refused.send_request(0x02, {}, 15);
  EXPECT_TRUE(refused.reply().empty());
}

// These codes are answered with a single byte and not with a frame, so the test uses receive(1);
// reply() would wait for a three-byte head.
TEST(EmulatorTcp, NetworkOnlyCommands) {
  auto logger = std::make_shared<LoggerEmulator>(EmuSetup{});
  TcpFace tcp(logger);
  Client client(tcp.command_port());
  client.send_request(0xffff, {1, 2, 3}, 1);
  EXPECT_EQ(client.receive(1), Bytes{0});
  const std::string header = "filename: a.txt\r\n";
  Bytes file(header.begin(), header.end());
  file.push_back('x');
  client.send_request(0xfffe, file, 1);
  EXPECT_EQ(client.receive(1), Bytes{0});
  const auto got = logger->network_commands();
  ASSERT_EQ(got.size(), 2u);
  // The recorded payload has to match byte for byte, which also shows that the length was counted
  // without the two code bytes.
  EXPECT_EQ(got[0], std::make_pair(std::uint16_t{0xffff}, Bytes{1, 2, 3}));
  EXPECT_EQ(got[1], std::make_pair(std::uint16_t{0xfffe}, file));
}

TEST(EmulatorTcp, FirmwareUpdateRestartsTheLogger) {
  EmuSetup setup;
  // This emulator runs on real time, so the restart is kept short enough for the test to sleep
  // through.
  setup.reboot_time = 1000ms;
  auto logger = std::make_shared<LoggerEmulator>(setup);
  TcpFace tcp(logger);
  {
    Client client(tcp.command_port());
    // The second field is the image size in little-endian order: 00 00 08 00 is 0x00080000, or
    // 524288 bytes.
    client.send_request(0x07, {0, 0, 0, 0, 0, 0, 8, 0}, 8);
    ASSERT_EQ(client.reply().size(), 8u);
    // 100 image bytes, then zeros up to 512 KiB, in chunks of 490.
    std::uint32_t sum = 0;
    for (std::uint32_t offset = 0; offset < testkit::emu::kFirmwareSize;) {
      // The size is not a multiple of 490, so the last chunk is shorter: 1069 full chunks cover
      // 523810 bytes and 478 remain.
      const std::uint32_t n = std::min<std::uint32_t>(490, testkit::emu::kFirmwareSize - offset);
      // Each chunk starts with its offset in four bytes and its data length in two, both
      // little-endian, and the data follows.
      Bytes chunk{static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                  static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24),
                  static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
      for (std::uint32_t i = 0; i < n; ++i) {
        // The image bytes run from 1 to 100 and add up to 5050; the zeros after them leave the sum
        // unchanged.
        const std::uint8_t b = offset + i < 100 ? static_cast<std::uint8_t>(offset + i + 1) : 0;
        sum += b;
        chunk.push_back(b);
      }
      client.send_request(0x08, chunk, 8);
      // Each chunk is acknowledged before the next is sent. Byte 5, the first after the five
      // header bytes, must be 0.
      const Bytes ack = client.reply();
      ASSERT_EQ(ack.size(), 8u);
      ASSERT_EQ(ack[5], 0);
      offset += n;
    }
    // Only the low 16 bits of the sum are sent. Here 5050 is 0x13ba, so the bytes are ba 13.
    client.send_request(0x09, {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8)}, 8);
    const Bytes verdict = client.reply();
    ASSERT_EQ(verdict.size(), 8u);
    EXPECT_EQ(verdict[5], 0);
    // The logger closes the connection and restarts.
    EXPECT_TRUE(client.receive(1).empty());
  }
  {
    Client refused(tcp.command_port());
    refused.send_request(0x02, {}, 15);
    EXPECT_TRUE(refused.reply().empty());
  }
  // Slightly longer than the restart time of 1000 ms, which began before this point.
  std::this_thread::sleep_for(1100ms);
  Client back(tcp.command_port());
  back.send_request(0x02, {}, 15);
  const Bytes version = back.reply();
  ASSERT_EQ(version.size(), 15u);
  // Byte 10 carries the low byte of the build number. Finding the new build here shows that the
  // logger came back with the updated version and not the old one.
  EXPECT_EQ(version[10], static_cast<std::uint8_t>(setup.version_after_update.build));
}

}  // namespace
}  // namespace kvusb

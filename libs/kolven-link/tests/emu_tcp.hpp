#pragma once
// The logger emulator on its TCP face at 127.0.0.1, reached through a
// network LoggerLink whose long waits run on a manual clock.

#include <chrono>
#include <memory>
#include <vector>

#include "kolven_link/wifi.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/manual_clock.hpp"

namespace kolven_link::testing {

inline socket::SocketSettings local_settings(std::uint16_t command_port, std::uint16_t stream_port) {
  socket::SocketSettings s;
  s.command_port = command_port;
  s.stream_port = stream_port;
  s.connect_timeout = std::chrono::seconds(2);
  s.reply_timeout = std::chrono::seconds(2);
  return s;
}

struct EmuTcp {
  explicit EmuTcp(testkit::emu::EmuSetup setup = {})
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock)), face(emulator) {}

  socket::SocketSettings settings() const { return local_settings(face.command_port(), face.stream_port()); }

  std::shared_ptr<socket::TcpLink> connect(socket::SocketSettings s) {
    auto link = wifi::new_socket_logger("127.0.0.1", s, clock, [this](Millis d) {
      sleeps.push_back(d);
      clock.advance(d);
    });
    if (!link) return nullptr;
    return *link;
  }
  std::shared_ptr<socket::TcpLink> connect() { return connect(settings()); }

  testkit::ManualClock clock;
  std::vector<Millis> sleeps;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace face;
};

}  // namespace kolven_link::testing

// Runs a few link operations over TCP and prints their results, one line
// each: against the logger at 127.0.0.1:<port>, or ("emulator") against the
// logger emulator holding the same data as the Python fake logger.
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>

#include "kolven_link/wifi.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"

namespace {

using kolven_link::socket::TcpLink;

std::string probe(TcpLink& link) {
  std::string out;
  if (auto v = link.read_firmware_version()) {
    out += fmt::format("version {}.{}.{} kind {} build {}\n", v->major, v->minor, v->patch, v->release_kind, v->build);
  } else {
    out += "version error " + v.error().text() + "\n";
  }
  if (auto l = link.read_log_info(0, 0)) {
    out += fmt::format("log {} start {} size {} sectors {}-{} id {}\n", kvusb::types::log_name_text(*l), l->start_time,
                       l->size, l->first_sector, l->last_sector, kvusb::types::identifier_text(l->identifier));
  } else {
    out += "log error " + l.error().text() + "\n";
  }
  std::vector<std::uint8_t> image;
  auto c = link.read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
    image.assign(b.begin(), b.end());
    return {};
  });
  if (c) {
    out += fmt::format("config {} bytes sum {} id {}\n", image.size(),
                       std::accumulate(image.begin(), image.end(), 0u), kvusb::types::identifier_text(c->identifier));
  } else {
    out += "config error " + c.error().text() + "\n";
  }
  // The first status reply is cut short: the transport asks once more.
  for (int i = 0; i < 2; ++i) {
    if (auto s = link.read_status(); s && *s) {
      out += fmt::format("status serial {} partitions {}\n", (*s)->serial_number, (*s)->partitions);
    } else {
      out += "status error " + (s ? std::string("none") : s.error().text()) + "\n";
    }
  }
  return out;
}

testkit::emu::EmuSetup same_data() {
  testkit::emu::EmuSetup s;
  s.version = {2, 7, 1, 3, 9001};
  s.serial = 7654321;
  s.config.resize(450);
  for (std::size_t i = 0; i < s.config.size(); ++i) s.config[i] = static_cast<std::uint8_t>(i * 13 + 5);
  for (std::uint8_t i = 0; i < 16; ++i) s.config_id[i] = static_cast<std::uint8_t>(0xa0 + i);
  testkit::emu::EmuLog log;
  log.start_time = 1000;
  log.name = "TRIP1";
  log.generated_size = 1536;
  log.config_id = s.config_id;
  s.partitions[0].push_back(log);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: link_probe <port>|emulator\n";
    return 2;
  }
  const std::string target = argv[1];
  kolven_link::socket::SocketSettings settings;
  settings.reply_timeout = std::chrono::seconds(3);
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  std::unique_ptr<testkit::emu::TcpFace> face;
  if (target == "emulator") {
    emulator = std::make_shared<testkit::emu::LoggerEmulator>(same_data());
    face = std::make_unique<testkit::emu::TcpFace>(emulator);
    settings.command_port = face->command_port();
    settings.stream_port = face->stream_port();
  } else {
    settings.command_port = static_cast<std::uint16_t>(std::stoi(target));
    settings.stream_port = settings.command_port;
  }
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", settings);
  if (!link) {
    std::cerr << link.error().text() << "\n";
    return 1;
  }
  (*link)->set_link_flags({1, 0});
  std::cout << probe(**link);
  return 0;
}

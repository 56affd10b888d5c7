#pragma once
// What the download benchmarks share: a large log in the logger emulator
// (the sample log's real header, then generated sectors) and the socket
// settings that reach the emulator's loopback TCP face.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kolven_link/socket.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"

namespace bench_download {

inline std::vector<std::uint8_t> sample_head() {
  std::ifstream f(std::string(HALDORA_SOURCE_ROOT) + "/examples/sample_1234567_20240305_101530.zvd", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// "Big": the sample log's header followed by `megabytes` of generated sectors.
inline testkit::emu::EmuLog big_log(std::uint64_t megabytes) {
  testkit::emu::EmuLog log;
  log.name = "Big";
  log.start_time = 1'709'633'730;
  log.bytes = sample_head();
  log.generated_size = megabytes << 20;
  return log;
}

inline kolven_link::socket::SocketSettings face_settings(const testkit::emu::TcpFace& face) {
  kolven_link::socket::SocketSettings settings;
  settings.command_port = face.command_port();
  settings.stream_port = face.stream_port();
  return settings;
}

}  // namespace bench_download

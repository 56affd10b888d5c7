// Writes configurations through the IMU mapping worker to the logger
// emulator over localhost TCP and leaves, for check_imu_worker.py, what the
// emulator held before and what it stored after the verified write.
//   imu_worker_sample <folder>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora_services/imu/zvc.hpp"
#include "imu_mapping/session.hpp"
#include "kolven_link/wifi.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvc_fixture.hpp"

namespace zvc = haldora_services::imu::zvc;
namespace session = haldora::imu_mapping::session;
using nlohmann::json;
using testkit::Bytes;
using testkit::ZvcBlockBuilder;

namespace {

Bytes config_block(std::uint8_t seed) {
  ZvcBlockBuilder b(1, 8, 0);
  for (std::uint8_t i = 0; i < 16; ++i) b.u8(static_cast<std::uint8_t>(seed * 16 + i));
  return b.u32(0x01020304).text("cfg").build();
}

Bytes axis(std::uint16_t kind, std::uint16_t uid, std::uint8_t a) {
  return ZvcBlockBuilder(kind, 1, uid).u8(0).u8(a).u16(100).f32(16).f32(-16).build();
}

Bytes imu_block(std::uint16_t uid) {
  return ZvcBlockBuilder(44, 1, uid)
      .u8(1).u8(3).u8(1).u8(0).f32(0).f32(0).f32(0).u8(0).f32(0).f32(0).f32(0).u8(0)
      .build();
}

Bytes prefixed(const Bytes& blocks) {
  Bytes out(4);
  const auto n = static_cast<std::uint32_t>(blocks.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

json record_json(const zvc::ImuConfiguration& r) {
  return {{"physical_number", r.physical_number},
          {"forward_axis", static_cast<int>(r.forward_axis)},
          {"up_axis", static_cast<int>(r.up_axis)},
          {"use_manual_offset", r.use_manual_offset},
          {"roll_manual_offset", r.roll_manual_offset},
          {"pitch_manual_offset", r.pitch_manual_offset},
          {"yaw_manual_offset", r.yaw_manual_offset},
          {"use_manual_gyro_bias_compensation", r.use_manual_gyro_bias_compensation},
          {"gyro_x_bias", r.gyro_x_bias},
          {"gyro_y_bias", r.gyro_y_bias},
          {"gyro_z_bias", r.gyro_z_bias},
          {"coordination_frame", r.coordination_frame}};
}

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

// The worker's verified write of `written` to a logger holding `stored`;
// what the logger stores afterwards, or nothing with the reason printed.
std::optional<Bytes> write_through_worker(const Bytes& stored, const Bytes& written) {
  testkit::ManualClock clock;
  testkit::emu::EmuSetup setup;
  setup.config = stored;
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup, clock);
  testkit::emu::TcpFace face(emulator);
  kolven_link::socket::SocketSettings settings;
  settings.command_port = face.command_port();
  settings.stream_port = face.stream_port();
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", settings, clock,
                                                   [&](std::chrono::milliseconds d) { clock.advance(d); });
  if (!link) {
    std::fprintf(stderr, "no link: %s\n", link.error().text().c_str());
    return std::nullopt;
  }
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  session::WorkerTime time{&clock, [&](std::chrono::milliseconds d) { clock.advance(d); }};
  session::WorkerState state = session::new_worker_state(*link, nullptr, std::move(sender), std::move(time));
  session::write_and_verify(state, written);
  while (auto e = receiver.try_recv()) {
    if (const auto* result = std::get_if<session::event::WriteResult>(&e->payload)) {
      if (result->result) return emulator->state().config;
      std::fprintf(stderr, "write failed: %s\n", result->result.error().c_str());
      return std::nullopt;
    }
  }
  std::fprintf(stderr, "no write result\n");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: imu_worker_sample <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  zvc::ImuConfiguration record;
  record.physical_number = 2;
  record.forward_axis = zvc::HousingFace::Left;
  record.up_axis = zvc::HousingFace::Bottom;
  record.use_manual_offset = true;
  record.roll_manual_offset = 0.75f;
  record.pitch_manual_offset = -3.5f;
  record.yaw_manual_offset = 90.0f;
  record.use_manual_gyro_bias_compensation = true;
  record.gyro_x_bias = -0.0625f;
  record.gyro_y_bias = 0.001f;
  record.gyro_z_bias = 12.0f;
  record.coordination_frame = 1;
  zvc::ConfigIdentifier id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x5A ^ i);

  const Bytes chain = testkit::zvc_file({config_block(1), axis(24, 3, 0), axis(24, 4, 1), axis(24, 5, 2),
                                         imu_block(6), axis(25, 7, 0)});
  const Bytes without = testkit::zvc_file({config_block(2), axis(24, 3, 0), axis(25, 7, 0)});
  struct Case {
    const char* name;
    Bytes stored;
  };
  const std::vector<Case> cases{
      {"worker_in_place", chain},
      {"worker_in_place_prefixed", prefixed(chain)},
      {"worker_append_prefixed", prefixed(without)},
  };
  json index = json::array();
  int failures = 0;
  for (const Case& c : cases) {
    const auto written = zvc::patch_imu_block(c.stored, record, id);
    if (!written) {
      std::fprintf(stderr, "%s: %s\n", c.name, written.error().c_str());
      ++failures;
      continue;
    }
    const auto kept = write_through_worker(c.stored, *written);
    if (!kept) {
      std::fprintf(stderr, "%s: the worker's write did not verify\n", c.name);
      ++failures;
      continue;
    }
    write_file(folder + "/" + c.name + ".in", c.stored);
    write_file(folder + "/" + c.name + ".out", *kept);
    index.push_back({{"name", c.name}, {"record", record_json(record)}, {"identifier", std::vector<int>(id.begin(), id.end())}});
  }
  std::ofstream(folder + "/cases.json") << index.dump(1);
  return failures == 0 ? 0 : 1;
}

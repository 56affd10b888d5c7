// Hostile bytes into the IMU block operations on a configuration. The input
// is split into a requested IMU record (30 bytes, laid out as in the block),
// a 16-byte identifier and the configuration itself; shorter inputs are a
// configuration alone with an empty record. Nothing may crash or hang, and
// any patched configuration must parse, carry sound checksums and the new
// identifier, and read back to exactly the requested record.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "haldora_services/imu/zvc.hpp"

namespace {

namespace zvc = haldora_services::imu::zvc;

float f32_at(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return std::bit_cast<float>(v);
}

zvc::ImuConfiguration record_from(const std::uint8_t* p) {
  zvc::ImuConfiguration r;
  r.physical_number = p[0];
  r.forward_axis = static_cast<zvc::HousingFace>(p[1]);
  r.up_axis = static_cast<zvc::HousingFace>(p[2]);
  r.use_manual_offset = p[3] != 0;
  r.roll_manual_offset = f32_at(p + 4);
  r.pitch_manual_offset = f32_at(p + 8);
  r.yaw_manual_offset = f32_at(p + 12);
  r.use_manual_gyro_bias_compensation = p[16] != 0;
  r.gyro_x_bias = f32_at(p + 17);
  r.gyro_y_bias = f32_at(p + 21);
  r.gyro_z_bias = f32_at(p + 25);
  r.coordination_frame = p[29];
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 30 + 16;
  zvc::ImuConfiguration record;
  zvc::ConfigIdentifier id{};
  std::span<const std::uint8_t> config(data, size);
  if (size >= kHead) {
    record = record_from(data);
    std::memcpy(id.data(), data + 30, id.size());
    config = config.subspan(kHead);
  }

  (void)zvc::parse_blocks(config);
  (void)zvc::config_identifier(config);
  (void)zvc::read_imu_block(config);

  const auto out = zvc::patch_imu_block(config, record, id);
  if (!out) return 0;
  const auto blocks = zvc::parse_blocks(*out);
  if (!blocks) std::abort();
  for (const zvc::ConfigBlockRef& b : *blocks) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < b.length; ++i) sum = static_cast<std::uint8_t>(sum + (*out)[b.offset + i]);
    if ((*out)[b.offset + b.length - 1] != sum) std::abort();
  }
  const auto back = zvc::read_imu_block(*out);
  if (!back || !back->has_value() || !(**back == record)) std::abort();
  const auto new_id = zvc::config_identifier(*out);
  if (!new_id || *new_id != id) std::abort();
  return 0;
}

// The channel bus: one block per input channel of the logger, in a fixed
// order, each noted so that routing logs it (and streams it with USB live
// data); the GNSS interface is shared by every channel bus of a build.

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::buses::InputSettings;

namespace {

// Shared by the digital, ADC, accelerometer, gyro, IMU configuration and thermocouple blocks, so
// changing it moves all of these kinds at once; a kind that gets a new layout needs a constant of
// its own, as orientation and GNSS have.
constexpr std::uint16_t kVersion1 = 1;
constexpr std::uint16_t kOrientationVersion = 2;
constexpr std::uint16_t kGnssInterfaceVersion = 3;
constexpr std::uint16_t kGnssMessageVersion = 2;
// The receiver keeps at most this many geofences.
constexpr std::size_t kMaxGeofences = 4;

// A new block of the kind, added and written, then noted; its position.
Result<std::size_t> channel_block(BuildContext& context, std::uint16_t kind, std::uint16_t version,
                                  std::vector<rx::PropWrite> writes) {
  // The position serves both context.blocks and context.uids, which is how callers get from a new
  // block to its UID.
  auto position = rx::push_new_block(context, kind, version);
  if (!position) return position;
  if (auto r = rx::set_props(context.blocks[*position], std::move(writes)); !r) return std::unexpected(r.error());
  // Noted only once its properties are in. The order of these calls is the order in which
  // route_to_sd_and_usb later makes the copies.
  note_logged_uid(context, *position);
  return position;
}

// One block per axis, numbered from 0, all with the same range and rate: axes = 3 gives Axis 0, 1
// and 2. The first block that fails ends the loop, and its error goes up to stop the build.
Result<> axis_blocks(BuildContext& context, std::uint16_t kind, std::uint8_t axes, std::int32_t range_low,
                     std::int32_t range_hi, std::uint16_t sampling_rate) {
  for (std::uint8_t axis = 0; axis < axes; ++axis) {
    auto r = channel_block(context, kind, kVersion1,
                           {{"Axis", PropValue::u8(axis)},
                            {"PhysicalNumber", PropValue::u8(0)},
                            {"RangeLow", PropValue::i32(range_low)},
                            {"RangeHi", PropValue::i32(range_hi)},
                            {"SamplingRate", PropValue::u16(sampling_rate)}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

// A radius is kept in metres as a real number; the receiver takes whole
// metres up to 65535. One it cannot hold stops the build rather than
// becoming another fence.
Result<std::uint16_t> radius_metres(const blocks::ConfigBlock& block, double radius) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused along
  // with negative and oversized radii.
  if (!(radius >= 0.0 && radius <= 65535.0)) {
    return std::unexpected(rx::limit(block, "Radius cannot hold " + std::to_string(radius)));
  }
  // The range was checked before rounding, so the cast cannot wrap: 12.5 becomes 13 and 65534.6
  // becomes 65535, while 65535.2 has already been refused.
  return static_cast<std::uint16_t>(std::lround(radius));
}

// The one GNSS interface block of the build, made on first use; its UID.
Result<std::uint16_t> gnss_interface(BuildContext& context, const InputSettings& inputs) {
  // The context keeps the position, not the UID. The first channel bus with GNSS items decides
  // platform, systems, rate and geofences; a later bus gets the same UID back and its own values
  // for these are not read.
  if (context.gnss_interface) return context.uids[*context.gnss_interface];
  auto position = rx::push_new_block(context, kind::kGnssInterface, kGnssInterfaceVersion);
  if (!position) return std::unexpected(std::move(position.error()));
  // This reference is used only while no further block is pushed; after the writes the block is
  // looked up by position again.
  auto& block = context.blocks[*position];
  // The count is clamped before it is narrowed, so a size past 32 bits turns into 4294967295
  // instead of wrapping round to a small number that might be accepted.
  const std::size_t systems = inputs.gnss_systems.size();
  // The counts go first: a count the block cannot hold is refused before
  // any list is sized by it.
  std::vector<rx::PropWrite> writes{{"Platform", PropValue::u8(inputs.gnss_platform)},
                                    {"GNSS_SystemCount", PropValue::u32(static_cast<std::uint32_t>(
                                                             std::min<std::size_t>(systems, 0xFFFFFFFF)))},
                                    {"SamplingRate", PropValue::u16(inputs.gnss_sampling_rate)}};
  // With no systems the three lists are not written at all, and only the count of 0 goes in.
  if (systems > 0) {
    // Type, ChannelMin and ChannelMax run in parallel: entry i of each belongs to system i, so all
    // three need exactly as many entries as GNSS_SystemCount says.
    blocks::ValueList types, zeros(systems, PropValue::u8(0));
    for (const auto t : inputs.gnss_systems) types.push_back(PropValue::u8(t));
    writes.push_back({"Type", PropValue::list(std::move(types))});
    // The project keeps no channel range per system: the receiver's own.
    writes.push_back({"ChannelMin", PropValue::list(zeros)});
    writes.push_back({"ChannelMax", PropValue::list(zeros)});
  }
  // Fences past the fourth are left out without an error: six fences give GeofenceCount 4 and
  // entries 0 to 3, and the radii of the last two are never checked.
  const std::size_t fences = std::min(inputs.geofences.size(), kMaxGeofences);
  writes.push_back({"GeofenceCount", PropValue::u32(static_cast<std::uint32_t>(fences))});
  if (fences > 0) {
    // Parallel lists again, one entry per kept fence. The project's coordinates are narrowed to
    // 32-bit floats here.
    blocks::ValueList latitudes, longitudes, radii;
    for (std::size_t i = 0; i < fences; ++i) {
      const auto& fence = inputs.geofences[i];
      latitudes.push_back(PropValue::f32(static_cast<float>(fence.latitude)));
      longitudes.push_back(PropValue::f32(static_cast<float>(fence.longitude)));
      // A radius out of range returns before set_props, so none of the collected writes reach the
      // block.
      auto radius = radius_metres(block, fence.radius);
      if (!radius) return std::unexpected(std::move(radius.error()));
      radii.push_back(PropValue::u16(*radius));
    }
    writes.push_back({"Latitude", PropValue::list(std::move(latitudes))});
    writes.push_back({"Longitude", PropValue::list(std::move(longitudes))});
    writes.push_back({"Radius", PropValue::list(std::move(radii))});
  }
  writes.push_back({"IMU_Enable", PropValue::boolean(inputs.imu_enabled != 0)});
  // The writes are handed over in the order they were collected, which keeps each count ahead of
  // the lists it sizes.
  if (auto r = rx::set_props(block, std::move(writes)); !r) return std::unexpected(std::move(r.error()));
  // Noting does not yet mean a copy: routing still passes over kinds that routable does not list.
  note_logged_uid(context, *position);
  if (auto r = rx::set_prop(context.blocks[*position], "PhysicalNumber", PropValue::u8(1)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // Remembered only after every write has succeeded, so a half-written block is never handed out
  // as the shared interface.
  context.gnss_interface = *position;
  return context.uids[*position];
}

// A GNSS message fed from the computer over USB and recorded on the first
// storage partition.
Result<> gnss_over_usb(BuildContext& context, std::size_t gnss_message) {
  // Builds a chain in which each block names the UID of the one before: the USB message feeds the
  // GNSS message through InputUID, and the SD message records the GNSS message through
  // InputMessageUID.
  auto usb = new_usb_message(context);
  if (!usb) return std::unexpected(std::move(usb.error()));
  // Replaces the Direction of 2 that new_usb_message starts with.
  if (auto r = rx::set_prop(context.blocks[*usb], "Direction", PropValue::u8(0)); !r) return r;
  // Makes the USB interface if the build has none yet, so this works even when no earlier step
  // added one.
  auto usb_interface = ensure_usb_interface(context);
  if (!usb_interface) return std::unexpected(std::move(usb_interface.error()));
  if (auto r = rx::set_prop(context.blocks[*usb], "InterfaceUID", PropValue::u16(*usb_interface)); !r) return r;
  if (auto r = rx::set_prop(context.blocks[gnss_message], "InputUID", PropValue::u16(context.uids[*usb])); !r) {
    return r;
  }
  // The first SD interface is also the one route_to_sd_and_usb takes as its main target. The two
  // must agree, or routing would not recognise this copy and would record the message a second
  // time. With no SD interface the copy is still made, with interface UID 0.
  const auto sd_interfaces = rx::positions_of(context, kind::kSdInterface);
  const std::uint16_t sd_uid = sd_interfaces.empty() ? 0 : context.uids[sd_interfaces.front()];
  auto sd = new_sd_message(context);
  if (!sd) return std::unexpected(std::move(sd.error()));
  return rx::set_props(context.blocks[*sd], {{"InputMessageUID", PropValue::u16(context.uids[gnss_message])},
                                             {"InterfaceUID", PropValue::u16(sd_uid)}});
}

}  // namespace

// Adds the blocks of the one interface at this position; settings of another kind leave the
// context untouched, and a position past the end throws from at(). The sections below run in a
// fixed order, which is also the order of the blocks and of their notes.
Result<> channel_bus_step(BuildContext& context, const Project& project, std::size_t position) {
  const auto* inputs = std::get_if<InputSettings>(&project.interfaces.at(position).settings);
  if (!inputs) return {};

  for (const auto& d : inputs->digital) {
    auto r = channel_block(context, kind::kDigitalInput, kVersion1,
                           {{"ActiveState", PropValue::u8(d.active_state)},
                            {"DigitalType", PropValue::u8(0)},
                            {"PhysicalNumber", PropValue::u8(d.input_number)},
                            {"SamplingRate", PropValue::u16(d.sampling_rate)}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The rate property is called Rate on ADC and thermocouple blocks but SamplingRate on the
  // others, so write lists cannot be copied between kinds unchanged.
  for (const auto& a : inputs->analog) {
    auto r = channel_block(context, kind::kAdc, kVersion1,
                           {{"PhysicalNumber", PropValue::u8(a.input_number)},
                            {"Rate", PropValue::u16(a.sampling_rate)},
                            {"ParA", PropValue::f32(a.coeff_a)},
                            {"ParB", PropValue::f32(a.coeff_b)}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // Mode 2 skips the section. The dereference below relies on every other mode meaning that
  // accelerometer settings are present.
  if (const auto mode = fields::accelerometer_mode(*inputs); mode != 2) {
    const auto& acc = *inputs->accelerometer;
    // Mode 0 gives three blocks, Axis 0 to 2; any other mode that gets here gives a fourth with
    // Axis 3.
    if (auto r = axis_blocks(context, kind::kAccelerometer, mode == 0 ? 3 : 4, acc.range_low, acc.range_hi,
                             acc.sampling_rate);
        !r) {
      return r;
    }
  }
  if (const auto& gyro = inputs->gyroscope) {
    if (auto r = axis_blocks(context, kind::kGyro, 3, gyro->range_low, gyro->range_hi, gyro->sampling_rate); !r) {
      return r;
    }
  }
  // One orientation block per angle, 0 to 2, all sharing the physical number, the calculation
  // method and the rate.
  if (const auto& orientation = inputs->orientation) {
    for (std::uint8_t angle = 0; angle < 3; ++angle) {
      auto r = channel_block(context, kind::kOrientation, kOrientationVersion,
                             {{"PhysicalNumber", PropValue::u8(orientation->physical_number)},
                              {"CalculationMethod", PropValue::u8(orientation->calculation_method)},
                              {"Angle", PropValue::u8(angle)},
                              {"SamplingRate", PropValue::u16(orientation->sampling_rate)}});
      if (!r) return std::unexpected(std::move(r.error()));
    }
  }
  // Without a gyro-bias choice the mounting is the logger's own.
  if (const auto& imu = inputs->imu_configuration) {
    // The manual offsets and gyro biases are written whether or not their switches are on; the two
    // boolean properties carry the choice.
    auto r = channel_block(context, kind::kImuConfiguration, kVersion1,
                           {{"PhysicalNumber", PropValue::u8(imu->physical_number)},
                            {"CoordinationFrame", PropValue::u8(imu->coordination_frame)},
                            {"IMUXPlusFace", PropValue::u8(imu->imu_x_plus_face)},
                            {"IMUZPlusFace", PropValue::u8(imu->imu_z_plus_face)},
                            {"UseManualOffset", PropValue::boolean(imu->use_manual_offset != 0)},
                            {"RollManualOffset", PropValue::f32(imu->roll_manual_offset)},
                            {"PitchManualOffset", PropValue::f32(imu->pitch_manual_offset)},
                            {"YawManualOffset", PropValue::f32(imu->yaw_manual_offset)},
                            {"UseManualGyroBiasCompensation",
                             PropValue::boolean(imu->use_manual_gyro_bias_compensation != 0)},
                            {"GyroXBias", PropValue::f32(imu->gyro_x_bias)},
                            {"GyroYBias", PropValue::f32(imu->gyro_y_bias)},
                            {"GyroZBias", PropValue::f32(imu->gyro_z_bias)}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // Without a GNSS item no interface block is made, even if systems or geofences are set up.
  if (!inputs->gnss_items.empty()) {
    auto interface_uid = gnss_interface(context, *inputs);
    if (!interface_uid) return std::unexpected(std::move(interface_uid.error()));
    for (const auto& item : inputs->gnss_items) {
      auto message = channel_block(context, kind::kGnssMessage, kGnssMessageVersion,
                                   {{"InterfaceUID", PropValue::u16(*interface_uid)},
                                    {"Type", PropValue::u8(item.item)}});
      if (!message) return std::unexpected(std::move(message.error()));
      // Each item gets its own USB and SD message: three items give three GNSS, three USB and
      // three SD messages, all behind one GNSS interface and one USB interface.
      if (context.options->gnss_over_usb) {
        if (auto r = gnss_over_usb(context, *message); !r) return r;
      }
    }
  }
  for (const auto& tc : inputs->thermocouples) {
    auto r = channel_block(context, kind::kThermocouple, kVersion1,
                           {{"Type", PropValue::u8(tc.tc_type)},
                            {"Mode", PropValue::u8(tc.mode)},
                            {"PhysicalNumber", PropValue::u8(tc.input_number)},
                            {"Rate", PropValue::u16(tc.sampling_rate)},
                            {"ParA", PropValue::f32(tc.coeff_a)},
                            {"ParB", PropValue::f32(tc.coeff_b)}});
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

}  // namespace haldora_config::build

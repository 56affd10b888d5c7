// The channel bus's settings taken back from the configuration: the IMU's
// sensors and mounting, the GNSS receiver, and the digital, analog and
// thermocouple inputs. Every count read from the configuration only bounds
// a loop over a list that is really there.

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "haldora_config/load/inputs.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
using haldora_model::buses::InputSettings;

namespace {

namespace kind = zvd::blocks::schema::kind;

// One flag for each group of settings. inputs_for_entry pushes it to the channel bus's database
// list when the configuration has blocks of that kind.
constexpr std::uint8_t kDigitalEntry = 10;
constexpr std::uint8_t kAnalogEntry = 20;
constexpr std::uint8_t kAccelerometerEntry = 21;
constexpr std::uint8_t kGyroEntry = 22;
constexpr std::uint8_t kGnssEntry = 23;
constexpr std::uint8_t kThermocoupleEntry = 31;
constexpr std::uint8_t kOrientationEntry = 33;
constexpr std::uint8_t kImuEntry = 34;
// Faces beyond the last one the mounting knows read as the default.
constexpr std::uint64_t kFaceCount = 7;

// The earliest block in configuration order, or null. The pointer leads into the configuration's
// own block list, so it must not outlive the configuration.
const blocks::ConfigBlock* first_of(const blocks::ZvdConfig& config, std::uint16_t kind) {
  const auto& list = config.blocks();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.kind == kind; });
  return it == list.end() ? nullptr : &*it;
}

// A range as the project's signed 32-bit field: toward zero, saturating,
// NaN and absent 0.
std::int32_t signed_range(const blocks::ConfigBlock& block, std::string_view name) {
  // Casting a double outside the target's range is undefined in C++, so NaN and both ends are
  // settled before the cast. 2.9 becomes 2, -2.9 becomes -2, and 3e9 becomes 2147483647.
  const double v = reads::real(block, name);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The project stores these values as float, so digits beyond float precision are rounded away. A
// missing property gives 0.
float narrow(const blocks::ConfigBlock& block, std::string_view name) {
  return static_cast<float>(reads::real(block, name));
}

// Finds the channel bus and logs the entry in one step, so call it once per group of settings and
// only when there is something to load. The pointer leads into project.interfaces and goes stale
// if that vector grows. The std::get cannot fail, since channel_bus returns only interfaces that
// hold InputSettings.
Result<InputSettings*> inputs_for_entry(Project& project, std::uint8_t entry) {
  auto* bus = reads::channel_bus(project);
  if (!bus) return std::unexpected(ConfigBuildError(error::NoChannelBus{}));
  haldora_model::buses::push_bus_database(bus->databases, entry);
  return &std::get<InputSettings>(bus->settings);
}

// The blocks of a kind turned into records, appended with one log entry;
// nothing when there are none.
template <class Make>
Result<> input_records(const blocks::ZvdConfig& config, Project& project, std::uint16_t kind, std::uint8_t entry,
                       Make make) {
  const auto& list = config.blocks();
  // This test comes before the bus is looked up: a configuration without such blocks loads even
  // when the project has no channel bus, and it leaves no entry.
  if (std::none_of(list.begin(), list.end(), [&](const auto& b) { return b.kind == kind; })) return {};
  auto inputs = inputs_for_entry(project, entry);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  for (const auto& block : list) {
    if (block.kind == kind) make(**inputs, block);
  }
  return {};
}

}  // namespace

// The four groups are read independently, and a group whose block is absent leaves the project's
// value as it was. An error in a later group does not undo the earlier ones.
Result<> load_imu_settings(const LoadRun& run, Project& project) {
  const auto& config = *run.config;
  if (const auto* acc = first_of(config, kind::kAccelerometer)) {
    const auto& list = config.blocks();
    // Range and rate come from the first accelerometer block, but this looks through all of them.
    // Blocks with axes 0, 1 and 2 leave impact at 0; a further one with axis 3 sets it to 1.
    const bool four = std::any_of(list.begin(), list.end(), [](const auto& b) {
      return b.kind == kind::kAccelerometer && reads::number(b, "Axis") == 3;
    });
    auto inputs = inputs_for_entry(project, kAccelerometerEntry);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    // emplace replaces any accelerometer settings the project held, so no old field survives.
    auto& a = (*inputs)->accelerometer.emplace();
    a.range_low = signed_range(*acc, "RangeLow");
    a.range_hi = signed_range(*acc, "RangeHi");
    a.sampling_rate = reads::low<std::uint16_t>(reads::number(*acc, "SamplingRate"));
    a.spare = 0;
    a.impact = four ? 1 : 0;
  }
  if (const auto* gyro = first_of(config, kind::kGyro)) {
    auto inputs = inputs_for_entry(project, kGyroEntry);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto& g = (*inputs)->gyroscope.emplace();
    g.range_hi = signed_range(*gyro, "RangeHi");
    g.range_low = signed_range(*gyro, "RangeLow");
    g.sampling_rate = reads::low<std::uint16_t>(reads::number(*gyro, "SamplingRate"));
  }
  if (const auto* orientation = first_of(config, kind::kOrientation)) {
    auto inputs = inputs_for_entry(project, kOrientationEntry);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto& o = (*inputs)->orientation.emplace();
    o.sampling_rate = reads::low<std::uint16_t>(reads::number(*orientation, "SamplingRate"));
    o.physical_number = reads::low<std::uint8_t>(reads::number(*orientation, "PhysicalNumber"));
    o.calculation_method = reads::low<std::uint8_t>(reads::number(*orientation, "CalculationMethod"));
  }
  if (const auto* imu = first_of(config, kind::kImuConfiguration)) {
    auto inputs = inputs_for_entry(project, kImuEntry);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto& m = (*inputs)->imu_configuration.emplace();
    const auto face = [&](std::string_view name) {
      // The comparison uses the full 64-bit value, before narrowing. 6 stays 6, 7 becomes 0, and
      // 257 becomes 0 as well, where narrowing first would have made it 1.
      const std::uint64_t v = reads::number(*imu, name);
      return v < kFaceCount ? reads::low<std::uint8_t>(v) : std::uint8_t{0};
    };
    m.physical_number = reads::low<std::uint8_t>(reads::number(*imu, "PhysicalNumber"));
    m.coordination_frame = reads::low<std::uint8_t>(reads::number(*imu, "CoordinationFrame"));
    m.imu_x_plus_face = face("IMUXPlusFace");
    m.imu_z_plus_face = face("IMUZPlusFace");
    // Any nonzero value counts as on and is stored as 1. The offsets below are read whether or not
    // the switch is set.
    m.use_manual_offset = reads::number(*imu, "UseManualOffset") != 0 ? 1 : 0;
    m.roll_manual_offset = narrow(*imu, "RollManualOffset");
    m.pitch_manual_offset = narrow(*imu, "PitchManualOffset");
    m.yaw_manual_offset = narrow(*imu, "YawManualOffset");
    m.use_manual_gyro_bias_compensation = reads::number(*imu, "UseManualGyroBiasCompensation") != 0 ? 1 : 0;
    m.gyro_x_bias = narrow(*imu, "GyroXBias");
    m.gyro_y_bias = narrow(*imu, "GyroYBias");
    m.gyro_z_bias = narrow(*imu, "GyroZBias");
  }
  return {};
}

Result<> load_gnss_settings(const LoadRun& run, Project& project) {
  const auto& config = *run.config;
  // GNSS messages decide whether there is anything to load. An interface block alone adds nothing,
  // while messages without an interface block are an error.
  if (!first_of(config, kind::kGnssMessage)) return {};
  const auto* gnss = first_of(config, kind::kGnssInterface);
  if (!gnss) return std::unexpected(ConfigBuildError(error::NoGnssInterface{}));
  auto found = inputs_for_entry(project, kGnssEntry);
  if (!found) return std::unexpected(std::move(found.error()));
  InputSettings& inputs = **found;
  inputs.gnss_sampling_rate = reads::low<std::uint16_t>(reads::number(*gnss, "SamplingRate"));
  inputs.imu_enabled = reads::number(*gnss, "IMU_Enable") != 0 ? 1 : 0;
  inputs.gnss_platform = reads::low<std::uint8_t>(reads::number(*gnss, "Platform"));

  const std::uint64_t systems = reads::number(*gnss, "GNSS_SystemCount");
  const auto types = reads::numbers(*gnss, "Type");
  // The count says how many items to take and the list must have them. A count of 3 over two types
  // appends two and then fails; a count of 1 takes the first and ignores the second. Systems are
  // appended to those already in the project.
  for (std::uint64_t i = 0; i < systems; ++i) {
    if (i >= types.size()) return std::unexpected(ConfigBuildError(error::Short{"Type"}));
    inputs.gnss_systems.push_back(reads::low<std::uint8_t>(types[i]));
  }

  const std::uint64_t fences = reads::number(*gnss, "GeofenceCount");
  if (fences != 0) {
    const auto latitudes = reads::reals(*gnss, "Latitude");
    const auto longitudes = reads::reals(*gnss, "Longitude");
    const auto radii = reads::numbers(*gnss, "Radius");
    for (std::uint64_t i = 0; i < fences; ++i) {
      // A fence needs its item in all three lists, so the shortest one sets the limit. Fences
      // before the gap have been appended by the time the error is returned.
      if (i >= latitudes.size() || i >= longitudes.size() || i >= radii.size()) {
        return std::unexpected(ConfigBuildError(error::Short{"Geofence"}));
      }
      // The radius is cut to 16 bits before it is widened to double, so it is a whole number from
      // 0 to 65535.
      inputs.geofences.push_back({latitudes[i], longitudes[i], static_cast<double>(reads::low<std::uint16_t>(radii[i]))});
    }
  }

  // The items share the interface block's physical number; a message block gives only its type.
  const auto physical = reads::low<std::uint8_t>(reads::number(*gnss, "PhysicalNumber"));
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kGnssMessage) continue;
    inputs.gnss_items.push_back({0, reads::low<std::uint8_t>(reads::number(block, "Type")), physical});
  }
  return {};
}

// Digital inputs are read first, then analog ones, then thermocouples, and the first error ends
// the load. Each kind needs the channel bus only if it has blocks. Records are appended in block
// order, after any the project already has.
Result<> load_inputs(const LoadRun& run, Project& project) {
  using haldora_model::buses::AnalogInput;
  using haldora_model::buses::DigitalInput;
  using haldora_model::buses::ThermocoupleInput;
  const auto& config = *run.config;
  auto r = input_records(config, project, kind::kDigitalInput, kDigitalEntry, [](InputSettings& in, const auto& b) {
    DigitalInput d;
    d.sampling_rate = reads::low<std::uint16_t>(reads::number(b, "SamplingRate"));
    d.active_state = reads::low<std::uint8_t>(reads::number(b, "ActiveState"));
    d.digital_type = reads::low<std::uint8_t>(reads::number(b, "DigitalType"));
    d.input_number = reads::low<std::uint8_t>(reads::number(b, "PhysicalNumber"));
    in.digital.push_back(d);
  });
  if (!r) return r;
  r = input_records(config, project, kind::kAdc, kAnalogEntry, [](InputSettings& in, const auto& b) {
    AnalogInput a;
    a.coeff_a = narrow(b, "ParA");
    a.coeff_b = narrow(b, "ParB");
    a.sampling_rate = reads::low<std::uint16_t>(reads::number(b, "Rate"));
    a.input_number = reads::low<std::uint8_t>(reads::number(b, "PhysicalNumber"));
    in.analog.push_back(a);
  });
  if (!r) return r;
  // The older mode has no thermocouple inputs.
  if (run.compat) return {};
  // The rate property is named "Rate" here and for analog inputs, but "SamplingRate" for digital
  // ones.
  return input_records(config, project, kind::kThermocouple, kThermocoupleEntry, [](InputSettings& in, const auto& b) {
    ThermocoupleInput t;
    t.coeff_a = narrow(b, "ParA");
    t.coeff_b = narrow(b, "ParB");
    t.sampling_rate = reads::low<std::uint16_t>(reads::number(b, "Rate"));
    t.tc_type = reads::low<std::uint8_t>(reads::number(b, "Type"));
    t.mode = reads::low<std::uint8_t>(reads::number(b, "Mode"));
    t.input_number = reads::low<std::uint8_t>(reads::number(b, "PhysicalNumber"));
    in.thermocouples.push_back(t);
  });
}

}  // namespace haldora_config::load

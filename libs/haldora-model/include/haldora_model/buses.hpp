#pragma once
// The kind-specific settings of one logger interface: CAN and other bus-like
// interfaces, LIN buses, the input channels, custom (output) buses and the
// storage partitions, and the database slots of a bus. Plain values: a copy
// is deep. New records carry the defaults a new interface gets.
//
// The configuration loader and builder know some of these by other names:
// an interface's `index` is its bus number and `databases` its log entries;
// `hardware_filters` are the CAN filters, `daq_idents` the DAQ identifiers,
// `seed_key_files` the unlock file names, `ecu_commands_a` and
// `ecu_commands_b` the once and cyclic requests; a LIN bus's `frames` are its
// LIN messages; a custom bus's `messages` are its output messages and its
// `links` their output-message contents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "haldora_model/buses/custom.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora_model::buses {

// What an interface is; stored as one byte.
enum class InterfaceKind : std::uint8_t {
  Can = 0,
  CANFD = 1,
  FlexRay = 2,
  SDCARD = 3,
  USB = 4,
  Channels = 5,
  Partitions = 6,
  Custom = 7,
  Lin = 8,
};

// "Can", "CANFD", "FlexRay", "SDCARD", "USB", "Channels", "Partitions",
// "Custom", "Lin"; the decimal code for a byte outside the table.
std::string kind_text(InterfaceKind kind);

// One hardware CAN filter: a range of identifiers.
struct HardwareFilter {
  std::optional<std::string> name;
  std::uint32_t number = 0;
  std::uint32_t from_id = 0;  // first identifier of the range
  std::uint32_t to_id = 0;    // last identifier of the range
  std::uint8_t enabled = 0;
  std::uint8_t reject = 0;
  std::uint8_t accept = 0;
  std::uint8_t extended = 0;
  std::uint8_t last_flag = 0;  // kept and copied; the filter editor gives it its role
  friend bool operator==(const HardwareFilter&, const HardwareFilter&) = default;
};

struct J1939Filter {
  std::uint32_t pgn = 0;
  std::uint8_t source = 0;
  std::uint8_t destination = 0;
  std::uint8_t enabled = 0;
  friend bool operator==(const J1939Filter&, const J1939Filter&) = default;
};

// Settings of the kinds 0 to 4 (CAN and the other bus-like kinds).
struct BusSettings {
  std::vector<project::EcuCommand> ecu_commands_a;
  std::vector<project::EcuCommand> ecu_commands_b;
  std::vector<std::uint32_t> daq_idents;  // CAN identifiers of the modules' DAQ lists
  std::vector<std::string> seed_key_files;
  std::vector<HardwareFilter> hardware_filters;
  std::vector<J1939Filter> j1939_filters;
  std::uint8_t can_fd = 0;
  std::uint32_t bit_rate = 500000;     // bit/s
  std::uint32_t fd_bit_rate = 8000000; // CAN FD data phase, bit/s
  std::uint8_t fd_non_iso = 0;
  std::uint8_t bit_timing_mode = 0;  // 1: the explicit timing below is used
  std::uint8_t can_tseg1 = 0, can_tseg2 = 0, can_sjw = 0, can_prescaler = 0;
  std::uint8_t fd_tseg1 = 0, fd_tseg2 = 0, fd_sjw = 0, fd_prescaler = 0;
  std::uint8_t silent_mode = 0;
  std::uint8_t autodetect = 0;
  std::uint8_t log_all = 0;
  std::uint8_t log_can_errors = 0;
  std::uint8_t hardware_filtering = 0;  // 1: hardware_filters are in force
  std::uint16_t block_uid = 0;          // run time only: the builder notes its block here
  // The achievable rates and sampling points (percent) the explicit timing
  // was chosen for; 0 when none was stored (a record that does not carry
  // them reads 0, and the Bit Timing window falls back to the stored bytes).
  std::uint64_t can_timing_rate = 0;
  float can_sample_point = 0.0f;
  std::uint64_t fd_timing_rate = 0;
  float fd_sample_point = 0.0f;
  friend bool operator==(const BusSettings&, const BusSettings&) = default;
};

// One LIN frame the logger handles on a LIN bus.
struct LinFrame {
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(8, 0);  // default data bytes
  std::optional<std::string> name;
  std::uint16_t delay = 0;
  std::uint16_t schedule_position = 0;
  std::uint16_t input_uid = 0;
  std::uint8_t ident_start = 0;
  std::uint8_t ident_end = 0;
  std::uint8_t respond = 0;
  std::uint8_t dlc = 8;
  friend bool operator==(const LinFrame&, const LinFrame&) = default;
};

// Settings of a LIN bus (kind 8).
struct LinSettings {
  std::vector<LinFrame> frames;
  std::uint16_t lin_bit_rate = 9600;  // bit/s
  std::uint16_t time_base = 5;
  std::uint16_t time_jitter = 1;
  std::uint8_t in_use = 0;  // write the bus even without frames or schedule
  std::uint8_t log_all = 0;
  std::uint8_t protocol_version = 1;
  std::uint8_t master_mode = 0;  // 1: the logger runs the schedule table
  friend bool operator==(const LinSettings&, const LinSettings&) = default;
};

struct AnalogInput {
  float coeff_a = 0.0f;
  float coeff_b = 0.0f;
  std::uint16_t sampling_rate = 0;  // ms between samples
  std::uint8_t input_number = 0;
  std::uint8_t spare = 0;
  friend bool operator==(const AnalogInput&, const AnalogInput&) = default;
};

struct DigitalInput {
  std::uint16_t sampling_rate = 0;  // ms
  std::uint8_t active_state = 0;
  std::uint8_t digital_type = 0;
  std::uint8_t input_number = 0;
  std::uint8_t spare = 0;
  friend bool operator==(const DigitalInput&, const DigitalInput&) = default;
};

// One GNSS channel; `item` is a GNSS item index (see gnss_item_name).
struct GnssItemEntry {
  std::uint8_t flag_a = 0;
  std::uint8_t item = 0;
  std::uint8_t flag_b = 0;
  friend bool operator==(const GnssItemEntry&, const GnssItemEntry&) = default;
};

struct ThermocoupleInput {
  float coeff_a = 0.0f;
  float coeff_b = 0.0f;
  std::uint16_t sampling_rate = 0;
  std::uint8_t tc_type = 0;
  std::uint8_t mode = 0;
  std::uint8_t input_number = 0;
  friend bool operator==(const ThermocoupleInput&, const ThermocoupleInput&) = default;
};

struct Geofence {
  double latitude = 0.0;
  double longitude = 0.0;
  double radius = 0.0;  // metres
  friend bool operator==(const Geofence&, const Geofence&) = default;
};

struct GyroscopeSettings {
  std::int32_t range_hi = 0;
  std::int32_t range_low = 0;
  std::uint16_t sampling_rate = 0;  // ms
  friend bool operator==(const GyroscopeSettings&, const GyroscopeSettings&) = default;
};

struct AccelerometerSettings {
  std::int32_t range_hi = 0;
  std::int32_t range_low = 0;
  std::uint16_t sampling_rate = 0;  // ms
  std::uint8_t spare = 0;           // the loader leaves it 0
  std::uint8_t impact = 0;          // 1: a fourth channel, the impact (axis 3)
  friend bool operator==(const AccelerometerSettings&, const AccelerometerSettings&) = default;
};

struct OrientationSettings {
  std::uint16_t sampling_rate = 0;  // ms
  std::uint8_t physical_number = 0;
  std::uint8_t calculation_method = 0;
  friend bool operator==(const OrientationSettings&, const OrientationSettings&) = default;
};

struct ImuConfiguration {
  float roll_manual_offset = 0.0f, pitch_manual_offset = 0.0f, yaw_manual_offset = 0.0f;  // degrees
  float gyro_x_bias = 0.0f, gyro_y_bias = 0.0f, gyro_z_bias = 0.0f;  // degrees per second
  std::uint8_t physical_number = 0;
  std::uint8_t coordination_frame = 0;
  std::uint8_t imu_x_plus_face = 0;
  std::uint8_t imu_z_plus_face = 0;
  std::uint8_t use_manual_offset = 0;
  std::uint8_t use_manual_gyro_bias_compensation = 0;
  friend bool operator==(const ImuConfiguration&, const ImuConfiguration&) = default;
};

// The inputs of the Channels interface (kind 5).
struct InputSettings {
  std::vector<AnalogInput> analog;
  std::vector<DigitalInput> digital;
  std::vector<GnssItemEntry> gnss_items;
  std::vector<ThermocoupleInput> thermocouples;
  std::vector<std::uint8_t> gnss_systems;  // 0 GPS, 1 SBAS, 2 Galileo, 3 BeiDou, 4 IMES, 5 QZSS, 6 GLONASS
  std::vector<Geofence> geofences;
  std::uint16_t gnss_sampling_rate = 10;
  std::uint8_t imu_enabled = 0;
  std::uint8_t gnss_platform = 4;  // 4: "Automotive"
  std::optional<GyroscopeSettings> gyroscope;
  std::optional<AccelerometerSettings> accelerometer;
  std::optional<OrientationSettings> orientation;
  std::optional<ImuConfiguration> imu_configuration;
  friend bool operator==(const InputSettings&, const InputSettings&) = default;
};

// The storage partitions (kind 6): their Log All switch, which stands for
// the interface's Log All item (set with the item, cleared with it).
struct PartitionSettings {
  std::uint8_t log_all = 0;
  friend bool operator==(const PartitionSettings&, const PartitionSettings&) = default;
};

using CustomSettings = custom::CustomSettings;

using InterfaceSettings = std::variant<BusSettings, LinSettings, InputSettings, CustomSettings, PartitionSettings>;

// The settings a new interface of this kind gets (kinds 0 to 4 and any byte
// outside the table: the bus variant).
InterfaceSettings default_settings(InterfaceKind kind);

// One slot of a bus's database scheme.
struct BusDatabase {
  std::optional<std::string> type_text;
  std::optional<dbc::model::DbcDatabase> database;
  std::uint8_t flag = 0;  // the kind of the slot
  friend bool operator==(const BusDatabase&, const BusDatabase&) = default;
};

// Appends a slot of kind `kind` (kind 1, "DBC", comes with a new empty
// database) and returns it for the caller to fill; never looks for an
// existing slot of that kind.
BusDatabase& push_bus_database(std::vector<BusDatabase>& databases, std::uint8_t kind);

}  // namespace haldora_model::buses

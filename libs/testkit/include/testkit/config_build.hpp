#pragma once
// Fixtures for configuration building: a project builder with a fixed
// identity, random sources that are fixed or fail, a block dump
// ("uid Kind: prop=value ...", one line per block) and a bare ZVC reader.
// Header-only: its users link haldora-model and zvd.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd_decode.hpp"

namespace testkit::config_build {

using haldora_model::project::Project;
using haldora_model::project::ProjectTrigger;

using RandomFill = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// Fills every byte with `seed`, `seed`+1, ...; counts its calls.
struct FixedRandom {
  std::uint8_t seed = 0x10;
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  RandomFill source() const {
    return [seed = seed, calls = calls](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
      ++*calls;
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i + *calls * 31);
      return {};
    };
  }
};

inline RandomFill failing_random(std::string reason) {
  return [reason = std::move(reason)](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected(reason);
  };
}

// A project with no interfaces, nothing streamed over USB, a wake-up time
// of 2024-01-01 00:00 and a fixed version-4 GUID 00 11 22 ... (so builds
// need no random bytes).
class ProjectBuilder {
 public:
  ProjectBuilder() {
    project_.name = "Bench";
    project_.general.live_all_can_to_usb = 0;
    project_.general.wake_time.date = std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{1},
                                                                  std::chrono::day{1}};
    for (std::size_t i = 0; i < 16; ++i) project_.uuid[i] = static_cast<std::uint8_t>(i * 0x11);
    project_.uuid = haldora_model::project::uuid_v4(project_.uuid);
  }
  ProjectBuilder& name(std::string n) { project_.name = std::move(n); return *this; }
  ProjectBuilder& no_guid() { project_.uuid = {}; return *this; }
  ProjectBuilder& renew_guid() { project_.configuration_edited = 1; return *this; }
  ProjectBuilder& usb_live() { project_.general.live_all_can_to_usb = 1; return *this; }
  ProjectBuilder& can_sleep(std::uint16_t minutes) { project_.general.can_sleep_minutes = minutes; return *this; }
  ProjectBuilder& wifi(std::uint32_t restart_minutes, bool used) {
    project_.general.wifi.timeout = restart_minutes;
    project_.general.use_wifi = used ? 1 : 0;
    return *this;
  }
  ProjectBuilder& mobile(std::uint32_t restart_minutes, bool used) {
    project_.general.mobile.emplace();
    project_.general.mobile->no_communication_restart_timeout = restart_minutes;
    project_.general.use_mobile = used ? 1 : 0;
    return *this;
  }
  ProjectBuilder& key(std::string text) { project_.general.encryption_key = std::move(text); return *this; }
  // A trigger that records to `partition`; `action` 0 starts, 1 stops. It
  // has no condition and is marked unresolved, as a load keeps a trigger
  // whose condition named no block, so it builds on no input; callers that
  // give it a source clear the mark.
  ProjectBuilder& trigger(std::uint8_t partition, std::uint8_t action = 0, std::uint32_t post_log_time = 0,
                          std::uint32_t pre_log_time = 0) {
    ProjectTrigger t;
    t.name = "t" + std::to_string(project_.triggers.size());
    t.unresolved = 1;
    t.partition_id = partition;
    t.action = action;
    t.post_log_time = post_log_time;
    t.pre_log_time = pre_log_time;
    project_.triggers.push_back(std::move(t));
    return *this;
  }
  // A CAN bus with the default settings.
  ProjectBuilder& can_bus(std::uint8_t number) {
    haldora_model::project::push_interface(project_, haldora_model::buses::InterfaceKind::Can, number);
    return *this;
  }
  ProjectBuilder& downsampling(std::vector<std::uint32_t> delays) {
    project_.storage.downsampling = 1;
    project_.storage.downsampling_delays = std::move(delays);
    return *this;
  }
  Project& project() { return project_; }
  Project build() const { return project_; }

 private:
  Project project_;
};

// The logger's channel bus with every kind of input: digital inputs 1 and 3,
// analog input 0, the accelerometer in `accelerometer_mode` (0 three axes, 1
// with the impact channel, 2 off), gyroscope, orientation, IMU mounting
// with manual gyro bias, a GNSS receiver with two systems, six geofences
// and two messages, and a thermocouple.
inline haldora_model::buses::InputSettings every_input(std::uint8_t accelerometer_mode = 0) {
  namespace buses = haldora_model::buses;
  buses::InputSettings in;
  in.digital = {{100, 1, 0, 1, 0}, {50, 0, 0, 3, 0}};
  in.analog = {{0.5f, -2.0f, 10, 0, 0}};
  if (accelerometer_mode != 2) {
    in.accelerometer = buses::AccelerometerSettings{16, -16, 20, 0, accelerometer_mode == 1 ? std::uint8_t{1} : std::uint8_t{0}};
  }
  in.gyroscope = buses::GyroscopeSettings{2000, -2000, 25};
  in.orientation = buses::OrientationSettings{40, 0, 1};
  buses::ImuConfiguration imu;
  imu.physical_number = 0;
  imu.coordination_frame = 1;
  imu.imu_x_plus_face = 2;
  imu.imu_z_plus_face = 3;
  imu.use_manual_offset = 1;
  imu.roll_manual_offset = 1.5f;
  imu.pitch_manual_offset = -0.25f;
  imu.yaw_manual_offset = 90.0f;
  imu.use_manual_gyro_bias_compensation = 1;
  imu.gyro_x_bias = 0.125f;
  imu.gyro_y_bias = -0.5f;
  imu.gyro_z_bias = 2.0f;
  in.imu_configuration = imu;
  in.gnss_systems = {0, 2};
  in.gnss_platform = 4;
  in.gnss_sampling_rate = 200;
  in.imu_enabled = 1;
  for (int i = 0; i < 6; ++i) {
    in.geofences.push_back({48.123456789 + i, 11.5 - i, 100.0 * (i + 1)});
  }
  in.gnss_items = {{0, 1, 0}, {0, 4, 0}};
  in.thermocouples = {{1.0f, 0.0f, 500, 1, 0, 2}};
  return in;
}

// A project whose triggers use every kind of condition, each on its bus:
// CAN bus 0 (unused by anything else) carries a CAN message, a CAN signal
// of database "Engine", a signal without database and a DM1 trigger; the
// channel bus every_input() carries a digital input and the five internal
// channel kinds. The last trigger stops logging on partition 1 and shows
// itself on LED 2.
inline Project every_trigger_kind() {
  namespace src = haldora_model::project::trigger_source;
  namespace buses = haldora_model::buses;
  using haldora_model::project::TriggerBus;
  ProjectBuilder builder;
  auto& p = builder.project();
  haldora_model::project::push_interface(p, buses::InterfaceKind::Can, 0);
  haldora_model::project::push_interface(p, buses::InterfaceKind::Channels, 0).settings = every_input(1);

  dbc::model::DbcDatabase db;
  db.FileName = "C:\\dbc\\engine_v2.dbc";
  db.FileNameSerialized = "Engine";
  dbc::model::DbcMessage m;
  m.Name = "EngineData";
  m.CANID = 0x123;
  m.DLC = 8;
  dbc::model::DbcSignal rpm;
  rpm.Name = "Rpm";
  rpm.StartBit = 8;
  rpm.BitCount = 16;
  m.Items.push_back(rpm);
  db.Messages.push_back(m);
  p.dbc_databases.push_back({db, std::nullopt});

  const TriggerBus can{0, 0};
  const TriggerBus channels{static_cast<std::uint8_t>(buses::InterfaceKind::Channels), 0};
  const std::vector<haldora_model::project::TriggerSource> sources = {
      src::CanMessage{can, 0x321, 0, std::nullopt, std::nullopt},
      src::CanSignal{can, "Engine", 0x123, 0, "Rpm", 12, 800.0, 4000.0},
      src::RawSignal{can, 3, 5.0, 0.0},
      src::Dm1{can, 0x00, 1},
      src::Digital{channels, 3, 1},
      src::Internal{channels, 0, 0, 1, 2.5, 0.0},
      src::Internal{channels, 1, 2, 13, -10.0, 10.0},
      src::Internal{channels, 2, 3, 2, 4.0, 0.0},
      src::Internal{channels, 3, 1, 1, 100.0, 0.0},
      src::Internal{channels, 4, 4, 11, 1.0, 3.0},
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    builder.trigger(0, 0, i == 0 ? 30 : 0, i == 0 ? 5 : 0);
    auto& t = p.triggers.back();
    t.source = sources[i];
    t.unresolved = 0;
    t.hold_off = static_cast<std::uint32_t>(i * 100);
  }
  builder.trigger(1, 1);
  auto& stop = p.triggers.back();
  stop.source = src::Digital{channels, 1, 0};
  stop.unresolved = 0;
  stop.initial_enable = 1;
  stop.led = {5, 2, 0, 0, 2, 0, 1, 0, 3, 1};
  return builder.build();
}

// An internal value copied unchanged into an output row: one 32-bit
// parameter of the type, named as its group, in the form a load gives it.
inline haldora_model::project::ParameterGroup copied_parameter(std::string name, std::uint8_t type,
                                                               std::uint16_t sampling_rate) {
  haldora_model::project::ParameterGroup group;
  group.name = name;
  group.can0 = true;
  haldora_model::project::MessageParameter parameter;
  parameter.name = std::move(name);
  parameter.param_type = type;
  parameter.value_type = 4;
  parameter.bit_count = 32;
  parameter.sampling_rate = sampling_rate;
  group.parameters = {parameter};
  return group;
}

// CAN buses 0 to 3, the channel bus and a custom interface with output rows
// (a parent on bus 0 with its child, logged, and a row on bus 1), mappings
// from a digital input, a CAN signal, an accelerometer axis and a GNSS
// value, a gateway input, an internal value copied into a row and a
// triggered message. Streaming over USB is on, and rows come in the order a
// load gives them back, so that a build, load and build again agree.
inline Project custom_outputs_project() {
  namespace hp = haldora_model::project;
  namespace src = hp::channel_source;
  Project p = ProjectBuilder().usb_live().can_bus(0).can_bus(1).can_bus(2).can_bus(3).build();
  hp::push_interface(p, haldora_model::buses::InterfaceKind::Channels, 0).settings = every_input(0);
  const auto row = [](std::string name, std::uint16_t uid, bool can0, bool can1, bool child) {
    hp::OutputMessageRow r;
    r.name = std::move(name);
    r.uid = uid;
    r.can_id = 0x400u + uid;
    r.dlc = 8;
    r.can0 = can0;
    r.can1 = can1;
    r.is_child = r.linked = child;
    return r;
  };
  haldora_model::buses::CustomSettings custom;
  custom.messages = {row("r2", 3, false, true, false), row("r0", 1, true, false, false), row("r1", 2, false, false, true)};
  custom.messages[1].log_tx = true;
  custom.messages[1].period = 100;
  custom.messages[1].data = {1, 2, 3};
  hp::MessageLink l0;
  l0.message_uid = 1;
  l0.channels = {hp::MessageChannel{src::Digital{3}, "dig", 0, 1, true, 0, 1.0, 0.0},
                 hp::MessageChannel{hp::CanSignalSource{1, 0x123, false, "Speed", 8, 16, true, 0, 0.1, 0.0}, "spd", 8,
                                    16, true, 1, 0.5, -1.0},
                 hp::MessageChannel{src::Axis{0, 2}, "acc", 24, 16, false, 1, 0.01, 0.0},
                 hp::MessageChannel{src::Gnss{4}, "sog", 40, 16, true, 0, 1.0, 0.0}};
  hp::MessageLink l2;
  l2.message_uid = 3;
  l2.gateway = hp::GatewayRange{2, 0x300, 0x30F, false};
  l2.params = {copied_parameter("number", 12, 100)};
  custom.links = {l0, l2};
  haldora_model::buses::custom::InternalParameterMessage trig;
  trig.name = "Trig";
  trig.trigger_identifier = 0x100;
  trig.identifier = 0x200;
  trig.can1 = true;
  trig.channels = {{"serial", 0, 32, 0, 100, 4, 12}};
  custom.triggered_messages = {trig};
  hp::push_interface(p, haldora_model::buses::InterfaceKind::Custom, 0).settings = std::move(custom);
  return p;
}

// The project as a load finds it: the same interfaces and storage
// settings, with every list a load fills emptied (a load writes bus
// settings only into buses the project has, and needs the channel bus for
// the logger's inputs; the downsampling factors of backup partitions have
// no place in a configuration without a downsampled CAN bus).
inline Project emptied(const Project& built) {
  Project p = built;
  p.triggers.clear();
  p.aux_entries.clear();
  p.snapshot_files.clear();
  p.dbc_databases.clear();
  p.lin_schedule_draft_1.reset();
  p.lin_schedule_draft_2.reset();
  for (auto& interface : p.interfaces) {
    interface.databases.clear();
    if (auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings)) {
      bus->ecu_commands_a.clear();
      bus->ecu_commands_b.clear();
      bus->daq_idents.clear();
      bus->seed_key_files.clear();
      bus->hardware_filters.clear();
      bus->j1939_filters.clear();
      bus->log_all = bus->log_can_errors = bus->hardware_filtering = 0;
    } else if (auto* lin = std::get_if<haldora_model::buses::LinSettings>(&interface.settings)) {
      lin->frames.clear();
    } else if (auto* custom = std::get_if<haldora_model::buses::CustomSettings>(&interface.settings)) {
      *custom = {};
    } else if (auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings)) {
      *inputs = {};
    }
  }
  return p;
}

// The parts of two projects that a configuration carries, by name, where
// they differ; empty when they agree.
inline std::vector<std::string> project_differences(const Project& a, const Project& b) {
  std::vector<std::string> out;
  const auto check = [&](bool same, const char* what) {
    if (!same) out.emplace_back(what);
  };
  check(a.interfaces.size() == b.interfaces.size(), "interface count");
  for (std::size_t i = 0; i < std::min(a.interfaces.size(), b.interfaces.size()); ++i) {
    if (!(a.interfaces[i] == b.interfaces[i])) out.push_back("interface " + std::to_string(i));
  }
  check(a.dbc_databases.size() == b.dbc_databases.size(), "database count");
  for (std::size_t i = 0; i < std::min(a.dbc_databases.size(), b.dbc_databases.size()); ++i) {
    if (!(a.dbc_databases[i].record == b.dbc_databases[i].record)) out.push_back("database " + std::to_string(i));
  }
  check(a.triggers == b.triggers, "triggers");
  check(a.aux_entries == b.aux_entries, "LEDs");
  check(a.general == b.general, "general settings");
  check(a.storage == b.storage, "storage settings");
  check(a.lin_schedule_draft_1 == b.lin_schedule_draft_1 && a.lin_schedule_draft_2 == b.lin_schedule_draft_2,
        "LIN schedules");
  check(a.snapshot_files == b.snapshot_files, "snapshots");
  check(a.uuid == b.uuid, "UUID");
  check(a.loaded_interface_count == b.loaded_interface_count, "interface count override");
  return out;
}

// CAN buses 0 to 3 (a load leaves all four in a project) and the channel
// bus, for the fixtures below.
inline ProjectBuilder with_buses(std::uint8_t accelerometer_mode = 0) {
  ProjectBuilder b;
  b.can_bus(0).can_bus(1).can_bus(2).can_bus(3);
  haldora_model::project::push_interface(b.project(), haldora_model::buses::InterfaceKind::Channels, 0).settings =
      every_input(accelerometer_mode);
  return b;
}

// A start trigger on partition 0 and a stop trigger with its LED on
// partition 1, both on no block: a load keeps them unresolved.
inline Project unresolved_triggers() {
  ProjectBuilder b = with_buses();
  b.trigger(0, 0).trigger(1, 1);
  auto& t = b.project().triggers;
  t[0].operator_ = 3;
  t[0].hold_off = 50;
  t[1].led = {5, 2, 0, 0, 2, 0, 1, 0, 3, 1};
  t[1].initial_enable = 1;
  return b.build();
}

// Output rows sent on several buses: a parent with its child on buses 0
// and 2 (its content a digital input and a CAN signal), a logged row on
// buses 1 and 3 with a gateway input, and between them a row on bus 2 alone,
// so that bus 2 sends them in another order than the list.
inline Project rows_on_several_buses() {
  namespace hp = haldora_model::project;
  namespace src = hp::channel_source;
  ProjectBuilder b = with_buses();
  const auto row = [](std::string name, std::uint16_t uid, std::array<bool, 4> buses, bool child) {
    hp::OutputMessageRow r;
    r.name = std::move(name);
    r.uid = uid;
    r.can_id = 0x500u + uid;
    r.dlc = 8;
    r.period = 10u * uid;
    r.can0 = buses[0];
    r.can1 = buses[1];
    r.can2 = buses[2];
    r.can3 = buses[3];
    r.is_child = r.linked = child;
    return r;
  };
  haldora_model::buses::CustomSettings custom;
  custom.messages = {row("lone", 7, {false, false, true, false}, false),
                     row("parent", 1, {true, false, true, false}, false),
                     row("child", 2, {false, false, false, false}, true),
                     row("logged", 3, {false, true, false, true}, false)};
  custom.messages[3].log_tx = true;
  custom.messages[3].data = {9, 8, 7};
  hp::MessageLink parent;
  parent.message_uid = 1;
  parent.channels = {hp::MessageChannel{src::Digital{3}, "dig", 0, 1, true, 0, 1.0, 0.0},
                     hp::MessageChannel{hp::CanSignalSource{1, 0x123, false, "Speed", 8, 16, true, 0, 0.1, 0.0},
                                        "spd", 8, 16, true, 1, 0.5, -1.0}};
  hp::MessageLink logged;
  logged.message_uid = 3;
  logged.gateway = hp::GatewayRange{0, 0x300, 0x30F, false};
  custom.links = {parent, logged};
  hp::push_interface(b.project(), haldora_model::buses::InterfaceKind::Custom, 0).settings = std::move(custom);
  return b.build();
}

// Clock and temperature values in every place: copied into an output row,
// sent in a triggered message, and the logger's own RTC and MCU
// temperature records; live data off while a used CAN bus brings the USB
// interface (its pass-through), so the output's USB copy and the records'
// USB copies exist without live data.
inline Project clock_values() {
  namespace hp = haldora_model::project;
  namespace custom_ns = haldora_model::buses::custom;
  ProjectBuilder b = with_buses();
  haldora_model::buses::CustomSettings custom;
  hp::OutputMessageRow r;
  r.name = "clock out";
  r.uid = 1;
  r.can_id = 0x610;
  r.dlc = 8;
  r.period = 1000;
  r.can0 = true;
  custom.messages = {r};
  hp::MessageLink link;
  link.message_uid = 1;
  link.params = {copied_parameter("rtc copy", 11, 1000)};
  custom.links = {link};
  custom_ns::InternalParameterMessage trig;
  trig.name = "Temps";
  trig.trigger_identifier = 0x100;
  trig.identifier = 0x200;
  trig.can0 = true;
  trig.channels = {{"imu temp", 0, 16, 0, 100, 6, 15}, {"clock", 16, 32, 0, 100, 4, 11}};
  custom.triggered_messages = {trig};
  custom_ns::InternalParameterMessage own_rtc;
  own_rtc.name = "RTC";
  own_rtc.channels = {{"RTC", 0, 32, 0, 500, 4, 11}};
  custom_ns::InternalParameterMessage own_mcu;
  own_mcu.name = "MCU Temperature";
  own_mcu.channels = {{"MCU_Temperature", 0, 32, 0, 1000, 6, 16}};
  custom.internal_parameter_messages = {own_rtc, own_mcu};
  hp::push_interface(b.project(), haldora_model::buses::InterfaceKind::Custom, 0).settings = std::move(custom);
  return b.build();
}

// "uid Kind: prop=value prop=value", the values as the XML writer prints
// them; the configuration block first, then the network places, then the
// block list.
inline std::string dump_block(const zvd::blocks::ConfigBlock& b) {
  std::string out = std::to_string(b.uid);
  out += ' ';
  out += zvd::xml::kind_name(b.kind);
  out += ':';
  for (const auto& p : b.props) {
    std::string value;
    if (const auto* items = p.value.get_if<zvd::blocks::ValueList>()) {
      value = "[";
      for (std::size_t i = 0; i < items->size(); ++i) {
        if (i) value += ',';
        value += zvd::xml::value_text((*items)[i]);
      }
      value += "]";
    } else {
      value = zvd::xml::value_text(p.value);
    }
    out += ' ';
    out += p.name;
    out += '=';
    out += value;
  }
  return out;
}

inline std::vector<std::string> dump(const zvd::blocks::ZvdConfig& c) {
  std::vector<std::string> lines{dump_block(c.config_block)};
  for (const auto* slot : {&c.ftp, &c.mobile, &c.s3, &c.wifi}) {
    if (*slot) lines.push_back(dump_block(**slot));
  }
  for (const auto& b : c.blocks()) lines.push_back(dump_block(b));
  return lines;
}

// A bare ZVC stream read block by block; none when a block does not decode
// whole, is damaged, or a UID repeats.
inline std::optional<zvd::blocks::ZvdConfig> read_zvc(std::span<const std::uint8_t> bytes) {
  namespace b = zvd::blocks;
  auto first = b::decode_block(bytes);
  if (!first || first->outcome != b::DecodedBlock::Outcome::Block || first->block.kind != b::kConfigKind ||
      first->block.short_payload) {
    return std::nullopt;
  }
  std::size_t pos = first->block.length;
  b::ZvdConfig config(std::move(first->block));
  while (pos < bytes.size()) {
    auto r = b::decode_block(bytes.subspan(pos));
    if (!r || r->outcome != b::DecodedBlock::Outcome::Block || r->block.short_payload || r->block.length == 0) {
      return std::nullopt;
    }
    pos += r->block.length;
    if (!config.add_block(std::move(r->block))) return std::nullopt;
  }
  return config;
}

}  // namespace testkit::config_build

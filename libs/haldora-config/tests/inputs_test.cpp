#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <testkit/config_build.hpp>
#include <testkit/zvd_config.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/inputs.hpp"
#include "zvd/reader.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace load = haldora_config::load;
namespace zc = testkit::zvd_config;
using b::PropValue;
using haldora_config::ConfigBuildError;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using testkit::config_build::every_input;
using testkit::config_build::ProjectBuilder;
using namespace haldora_config::error;
using block_checks::list_u64;

// A project whose only interface is a channel bus with these inputs.
Project channel_project(const InputSettings& inputs, int buses = 1) {
  ProjectBuilder builder;
  for (int i = 0; i < buses; ++i) {
    haldora_model::project::push_interface(builder.project(), InterfaceKind::Channels, static_cast<std::uint8_t>(i))
        .settings = inputs;
  }
  return builder.build();
}

build::Result<b::ZvdConfig> assemble(Project p, const build::BuildOptions& options = {}) {
  return build::assemble_blocks(p, options, false, false, testkit::config_build::FixedRandom{}.source());
}

std::vector<const b::ConfigBlock*> of_kind(const b::ZvdConfig& c, std::uint16_t kind) {
  std::vector<const b::ConfigBlock*> out;
  for (const auto& block : c.blocks()) {
    if (block.kind == kind) out.push_back(&block);
  }
  return out;
}

std::uint64_t u64(const b::ConfigBlock* block, std::string_view name) { return b::get_u64(block->props, name); }

std::vector<double> reals(const b::ConfigBlock* block, std::string_view name) {
  std::vector<double> out;
  const auto* v = b::get_value(block->props, name);
  if (const auto* items = v ? v->get_if<b::ValueList>() : nullptr) {
    for (const auto& item : *items) out.push_back(b::float_view(item));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Building the channel bus

TEST(ChannelBusBuild, BlocksInInputOrderEachLogged) {
  auto c = assemble(channel_project(every_input(0)));
  ASSERT_TRUE(c) << c.error().text();
  std::vector<std::uint16_t> kinds;
  std::vector<std::uint16_t> logged, sd_inputs;
  for (const auto& block : c->blocks()) {
    if (block.kind == 14) {
      sd_inputs.push_back(static_cast<std::uint16_t>(b::get_u64(block.props, "InputMessageUID")));
    } else if (block.kind != 13) {
      kinds.push_back(block.kind);
      // The kinds the SD routing copies.
      if (block.kind == 10 || block.kind == 21 || block.kind == 24 || block.kind == 25 || block.kind == 27 ||
          block.kind == 43) {
        logged.push_back(block.uid);
      }
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::uint16_t>{21, 21, 10, 24, 24, 24, 25, 25, 25, 43, 43, 43, 44, 26, 27, 27, 38}));
  // Each logged input is recorded once, in input order.
  EXPECT_EQ(sd_inputs, logged);

  const auto digital = of_kind(*c, 21);
  EXPECT_EQ(u64(digital[1], "PhysicalNumber"), 3u);
  EXPECT_EQ(u64(digital[0], "ActiveState"), 1u);
  EXPECT_EQ(u64(digital[0], "SamplingRate"), 100u);
  EXPECT_EQ(u64(digital[0], "DigitalType"), 0u);
  const auto adc = of_kind(*c, 10)[0];
  EXPECT_EQ(b::get_f64(adc->props, "ParB"), -2.0);
  EXPECT_EQ(u64(adc, "Rate"), 10u);
  const auto gyro = of_kind(*c, 25);
  EXPECT_EQ(b::get_f64(gyro[2]->props, "RangeLow"), -2000.0);
  EXPECT_EQ(u64(gyro[2], "Axis"), 2u);
  const auto orientation = of_kind(*c, 43);
  EXPECT_EQ(u64(orientation[1], "Angle"), 1u);
  EXPECT_EQ(u64(orientation[1], "CalculationMethod"), 1u);
  EXPECT_EQ(u64(orientation[1], "SamplingRate"), 40u);
  const auto imu = of_kind(*c, 44)[0];
  EXPECT_EQ(u64(imu, "IMUZPlusFace"), 3u);
  EXPECT_EQ(u64(imu, "CoordinationFrame"), 1u);
  EXPECT_EQ(b::get_f64(imu->props, "GyroYBias"), -0.5);
  EXPECT_EQ(b::get_f64(imu->props, "YawManualOffset"), 90.0);
  const auto tc = of_kind(*c, 38)[0];
  EXPECT_EQ(u64(tc, "PhysicalNumber"), 2u);
  EXPECT_EQ(u64(tc, "Type"), 1u);
  EXPECT_EQ(u64(tc, "Rate"), 500u);
  // The GNSS interface carries its one physical receiver and its messages.
  const auto gnss = of_kind(*c, 26)[0];
  EXPECT_EQ(u64(gnss, "PhysicalNumber"), 1u);
  EXPECT_EQ(list_u64(*gnss, "Type"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(u64(gnss, "GNSS_SystemCount"), 2u);
  EXPECT_EQ(u64(gnss, "IMU_Enable"), 1u);
  for (const auto* m : of_kind(*c, 27)) EXPECT_EQ(u64(m, "InterfaceUID"), gnss->uid);
}

TEST(ChannelBusBuild, EveryChannelBlockIsNotedForLogging) {
  Project p = channel_project(every_input(0));
  build::BuildOptions options;
  build::BuildContext context(options, false);
  ASSERT_TRUE(build::channel_bus_step(context, p, 0));
  EXPECT_EQ(context.sd_uids, context.uids);
  EXPECT_TRUE(context.usb_uids.empty());
}

TEST(ChannelBusBuild, AccelerometerModesGyroBiasAndGnssPresence) {
  struct Case {
    const char* what;
    std::function<void(InputSettings&)> change;
    std::vector<std::uint64_t> accelerometer_axes;
    std::size_t imu_blocks;
    std::size_t gnss_interfaces;
  };
  const Case cases[] = {
      {"mode 0: three axes", [](InputSettings&) {}, {0, 1, 2}, 1, 1},
      {"mode 1: with the impact channel", [](InputSettings& in) { in = every_input(1); }, {0, 1, 2, 3}, 1, 1},
      {"mode 2: off", [](InputSettings& in) { in = every_input(2); }, {}, 1, 1},
      {"gyro bias absent", [](InputSettings& in) { in.imu_configuration.reset(); }, {0, 1, 2}, 0, 1},
      {"no GNSS message, systems and fences set", [](InputSettings& in) { in.gnss_items.clear(); }, {0, 1, 2}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputSettings in = every_input(0);
    c.change(in);
    auto config = assemble(channel_project(in));
    ASSERT_TRUE(config) << config.error().text();
    std::vector<std::uint64_t> axes;
    for (const auto* a : of_kind(*config, 24)) {
      axes.push_back(u64(a, "Axis"));
      EXPECT_EQ(b::get_f64(a->props, "RangeHi"), 16.0);
      EXPECT_EQ(b::get_f64(a->props, "RangeLow"), -16.0);
      EXPECT_EQ(u64(a, "SamplingRate"), 20u);
    }
    EXPECT_EQ(axes, c.accelerometer_axes);
    EXPECT_EQ(of_kind(*config, 44).size(), c.imu_blocks);
    EXPECT_EQ(of_kind(*config, 26).size(), c.gnss_interfaces);
  }
}

TEST(ChannelBusBuild, GyroBiasFalseStillGivesTheMounting) {
  InputSettings in = every_input(0);
  in.imu_configuration->use_manual_gyro_bias_compensation = 0;
  auto c = assemble(channel_project(in));
  ASSERT_TRUE(c);
  ASSERT_EQ(of_kind(*c, 44).size(), 1u);
  EXPECT_EQ(b::get_value(of_kind(*c, 44)[0]->props, "UseManualGyroBiasCompensation")->get_if<bool>() != nullptr, true);
  EXPECT_EQ(u64(of_kind(*c, 44)[0], "UseManualGyroBiasCompensation"), 0u);
}

TEST(ChannelBusBuild, GeofencesAtMostFourNarrowedToFloats) {
  struct Case {
    std::size_t fences;
    std::uint64_t count;
  };
  for (const auto& [fences, count] : {Case{6, 4}, Case{4, 4}, Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(fences);
    InputSettings in = every_input(0);
    in.geofences.resize(fences);
    auto c = assemble(channel_project(in));
    ASSERT_TRUE(c);
    const auto* gnss = of_kind(*c, 26)[0];
    EXPECT_EQ(u64(gnss, "GeofenceCount"), count);
    const auto latitudes = reals(gnss, "Latitude");
    ASSERT_EQ(latitudes.size(), count);
    ASSERT_EQ(reals(gnss, "Longitude").size(), count);
    ASSERT_EQ(list_u64(*gnss, "Radius").size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      // The nearest 32-bit float, not the 64-bit value.
      EXPECT_EQ(latitudes[i], static_cast<double>(static_cast<float>(48.123456789 + static_cast<double>(i))));
      EXPECT_NE(latitudes[i], 48.123456789 + static_cast<double>(i));
      EXPECT_EQ(list_u64(*gnss, "Radius")[i], 100 * (i + 1));
    }
  }
}

TEST(ChannelBusBuild, TwoChannelBusesShareOneGnssInterface) {
  auto c = assemble(channel_project(every_input(0), 2));
  ASSERT_TRUE(c);
  ASSERT_EQ(of_kind(*c, 26).size(), 1u);
  const auto messages = of_kind(*c, 27);
  ASSERT_EQ(messages.size(), 4u);
  for (const auto* m : messages) EXPECT_EQ(u64(m, "InterfaceUID"), of_kind(*c, 26)[0]->uid);
}

TEST(ChannelBusBuild, GnssOverUsbFeedsEachMessageAndRecordsIt) {
  build::BuildOptions options;
  options.gnss_over_usb = true;
  auto c = assemble(channel_project(every_input(0)), options);
  ASSERT_TRUE(c) << c.error().text();
  const auto usb_interfaces = of_kind(*c, 16);
  ASSERT_EQ(usb_interfaces.size(), 1u);
  const auto usb = of_kind(*c, 17);
  const auto sd_messages = of_kind(*c, 14);
  const auto gnss = of_kind(*c, 27);
  ASSERT_EQ(usb.size(), 2u);
  ASSERT_EQ(gnss.size(), 2u);
  const auto master = of_kind(*c, 13)[0]->uid;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(u64(usb[i], "Direction"), 0u);
    EXPECT_EQ(u64(usb[i], "InterfaceUID"), usb_interfaces[0]->uid);
    EXPECT_EQ(u64(gnss[i], "InputUID"), usb[i]->uid);
    const auto recorded = std::count_if(sd_messages.begin(), sd_messages.end(), [&](const b::ConfigBlock* m) {
      return u64(m, "InputMessageUID") == gnss[i]->uid && u64(m, "InterfaceUID") == master;
    });
    // The feed records it; the routing of logged blocks, which would
    // record every GNSS message, adds no second copy.
    EXPECT_EQ(recorded, 1);
  }
}

TEST(ChannelBusBuild, ValuesTheReceiverCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::function<void(InputSettings&)> change;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"256 GNSS systems", [](InputSettings& in) { in.gnss_systems.assign(256, 0); }, 26},
      {"radius beyond 16 bits", [](InputSettings& in) { in.geofences[1].radius = 70000.0; }, 26},
      {"negative radius", [](InputSettings& in) { in.geofences[0].radius = -1.0; }, 26},
      {"radius NaN", [](InputSettings& in) { in.geofences[3].radius = std::nan(""); }, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputSettings in = every_input(0);
    c.change(in);
    auto r = assemble(channel_project(in));
    ASSERT_FALSE(r);
    const auto* limit = r.error().get_if<Limit>();
    ASSERT_NE(limit, nullptr) << r.error().text();
    EXPECT_EQ(limit->kind, c.kind);
  }
  // 255 systems still fit.
  InputSettings in = every_input(0);
  in.gnss_systems.assign(255, 6);
  EXPECT_TRUE(assemble(channel_project(in)));
}

// ---------------------------------------------------------------------------
// Loading the IMU and GNSS settings

// Stores a value as it stands, without the count keeping of set_named.
void raw(b::ConfigBlock& block, std::string_view name, PropValue value) {
  const auto at = b::find_prop(block.props, name);
  ASSERT_TRUE(at.has_value()) << name;
  block.props[*at].value = std::move(value);
}

PropValue f32_list(std::initializer_list<float> values) {
  b::ValueList items;
  for (const float v : values) items.push_back(PropValue::f32(v));
  return PropValue::list(std::move(items));
}
PropValue u16_list(std::initializer_list<std::uint16_t> values) {
  b::ValueList items;
  for (const auto v : values) items.push_back(PropValue::u16(v));
  return PropValue::list(std::move(items));
}

Project with_channel_bus() {
  Project p;
  haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0);
  return p;
}

InputSettings& inputs_of(Project& p) { return std::get<InputSettings>(p.interfaces.at(1).settings); }

std::vector<std::uint8_t> entry_kinds(const Project& p) {
  std::vector<std::uint8_t> out;
  for (const auto& e : p.interfaces.at(1).databases) out.push_back(e.flag);
  return out;
}

load::Result<> load_imu_gnss(const b::ZvdConfig& c, Project& p) {
  load::LoadRun run;
  run.config = &c;
  if (auto r = load::load_imu_settings(run, p); !r) return r;
  return load::load_gnss_settings(run, p);
}

TEST(ImuGnssLoad, SensorsFromTheFirstBlockOfEachKind) {
  b::ZvdConfig c = zc::log_config();
  auto& first = zc::imu_axis(c, 10, -5.5f, 3.9e9f);
  zc::set(first, "SamplingRate", PropValue::u16(20));
  zc::set(zc::imu_axis(c, 11, 1, 2), "Axis", PropValue::u8(3));
  zc::imu_axis(c, 12, -250.9f, 250.9f, 25);
  auto& orientation = zc::add(c, 43, 13);
  zc::set(orientation, "CalculationMethod", PropValue::u8(1));
  zc::set(orientation, "PhysicalNumber", PropValue::u8(2));
  zc::set(orientation, "SamplingRate", PropValue::u16(40));
  auto& imu = zc::add(c, 44, 14);
  zc::set(imu, "IMUXPlusFace", PropValue::u8(9));
  zc::set(imu, "IMUZPlusFace", PropValue::u8(6));
  zc::set(imu, "RollManualOffset", PropValue::f32(1.25f));
  zc::set(imu, "UseManualGyroBiasCompensation", PropValue::boolean(true));
  zc::set(imu, "GyroZBias", PropValue::f32(-0.75f));

  Project p = with_channel_bus();
  ASSERT_TRUE(load_imu_gnss(c, p));
  const auto& in = inputs_of(p);
  ASSERT_TRUE(in.accelerometer);
  EXPECT_EQ(in.accelerometer->range_hi, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(in.accelerometer->range_low, -5);
  EXPECT_EQ(in.accelerometer->sampling_rate, 20);
  EXPECT_EQ(in.accelerometer->impact, 1);
  ASSERT_TRUE(in.gyroscope);
  EXPECT_EQ(in.gyroscope->range_hi, 250);
  EXPECT_EQ(in.gyroscope->range_low, -250);
  ASSERT_TRUE(in.orientation);
  EXPECT_EQ(*in.orientation, (haldora_model::buses::OrientationSettings{40, 2, 1}));
  ASSERT_TRUE(in.imu_configuration);
  EXPECT_EQ(in.imu_configuration->imu_x_plus_face, 0);
  EXPECT_EQ(in.imu_configuration->imu_z_plus_face, 6);
  EXPECT_EQ(in.imu_configuration->roll_manual_offset, 1.25f);
  EXPECT_EQ(in.imu_configuration->gyro_z_bias, -0.75f);
  EXPECT_EQ(in.imu_configuration->use_manual_gyro_bias_compensation, 1);
  EXPECT_EQ(entry_kinds(p), (std::vector<std::uint8_t>{21, 22, 33, 34}));
  // No GNSS message: the receiver's settings stay as they were.
  EXPECT_EQ(in.gnss_sampling_rate, InputSettings{}.gnss_sampling_rate);
}

TEST(ImuGnssLoad, GnssSystemsGeofencesAndChannels) {
  b::ZvdConfig c = zc::log_config();
  auto& gnss = zc::add(c, 26, 20);
  zc::set(gnss, "PhysicalNumber", PropValue::u8(1));
  zc::set(gnss, "SamplingRate", PropValue::u16(200));
  zc::set(gnss, "Platform", PropValue::u8(3));
  zc::set(gnss, "IMU_Enable", PropValue::boolean(true));
  zc::set(gnss, "Type", PropValue::list({PropValue::u8(2), PropValue::u8(6)}));
  zc::set(gnss, "Latitude", f32_list({48.5f, 49.0f}));
  zc::set(gnss, "Longitude", f32_list({11.25f, 12.0f}));
  zc::set(gnss, "Radius", u16_list({300, 65535}));
  zc::set(zc::add(c, 27, 21), "Type", PropValue::u8(4));
  zc::set(zc::add(c, 27, 22), "Type", PropValue::u8(9));

  Project p = with_channel_bus();
  ASSERT_TRUE(load_imu_gnss(c, p));
  const auto& in = inputs_of(p);
  EXPECT_EQ(in.gnss_sampling_rate, 200);
  EXPECT_EQ(in.gnss_platform, 3);
  EXPECT_EQ(in.imu_enabled, 1);
  EXPECT_EQ(in.gnss_systems, (std::vector<std::uint8_t>{2, 6}));
  EXPECT_EQ(in.geofences, (std::vector<haldora_model::buses::Geofence>{{48.5, 11.25, 300}, {49.0, 12.0, 65535}}));
  EXPECT_EQ(in.gnss_items, (std::vector<haldora_model::buses::GnssItemEntry>{{0, 4, 1}, {0, 9, 1}}));
  EXPECT_EQ(entry_kinds(p), (std::vector<std::uint8_t>{23}));
}

TEST(ImuGnssLoad, FailuresAndWhatStaysBeforeThem) {
  struct Case {
    const char* what;
    std::function<void(b::ZvdConfig&)> make;
    bool channel_bus;
    std::optional<ConfigBuildError> error;
    std::size_t geofences;
  };
  const auto gnss_with = [](b::ZvdConfig& c) -> b::ConfigBlock& {
    zc::add(c, 27, 31);
    return zc::add(c, 26, 30);
  };
  const Case cases[] = {
      {"accelerometer without a channel bus", [](b::ZvdConfig& c) { zc::imu_axis(c, 10, 0, 1); }, false,
       ConfigBuildError(NoChannelBus{}), 0},
      {"GNSS messages without an interface", [](b::ZvdConfig& c) { zc::add(c, 27, 10); }, true,
       ConfigBuildError(NoGnssInterface{}), 0},
      {"GNSS interface without messages changes nothing", [](b::ZvdConfig& c) { zc::add(c, 26, 10); }, false,
       std::nullopt, 0},
      {"three systems, two types",
       [&](b::ZvdConfig& c) {
         auto& g = gnss_with(c);
         raw(g, "GNSS_SystemCount", PropValue::u8(3));
         raw(g, "Type", PropValue::list({PropValue::u8(0), PropValue::u8(1)}));
       },
       true, ConfigBuildError(Short{"Type"}), 0},
      {"a count far beyond the list never sizes anything",
       [&](b::ZvdConfig& c) { raw(gnss_with(c), "GNSS_SystemCount", PropValue::u32(4000000000u)); }, true,
       ConfigBuildError(Short{"Type"}), 0},
      {"two fences, one radius",
       [&](b::ZvdConfig& c) {
         auto& g = gnss_with(c);
         raw(g, "GeofenceCount", PropValue::u8(2));
         raw(g, "Latitude", f32_list({1, 2}));
         raw(g, "Longitude", f32_list({3, 4}));
         raw(g, "Radius", u16_list({5}));
       },
       true, ConfigBuildError(Short{"Geofence"}), 1},
      {"fence count 0 ignores the lists",
       [&](b::ZvdConfig& c) {
         auto& g = gnss_with(c);
         raw(g, "GeofenceCount", PropValue::u8(0));
         raw(g, "Latitude", f32_list({1, 2}));
       },
       true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    b::ZvdConfig config = zc::log_config();
    c.make(config);
    Project p = c.channel_bus ? with_channel_bus() : Project{};
    const Project before = p;
    auto r = load_imu_gnss(config, p);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r);
    }
    if (c.channel_bus) {
      EXPECT_EQ(inputs_of(p).geofences.size(), c.geofences);
    } else if (!c.error) {
      EXPECT_EQ(p.interfaces, before.interfaces);
    }
  }
}

// ---------------------------------------------------------------------------
// The channel bus both ways

TEST(ChannelBusRoundTrip, InputsComeBackAsBuilt) {
  for (const std::uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int{mode});
    InputSettings in = every_input(mode);
    in.geofences.resize(4);  // only four reach the logger
    in.digital[0].digital_type = 0;
    auto c = assemble(channel_project(in));
    ASSERT_TRUE(c) << c.error().text();

    Project p;
    haldora_model::project::push_interface(p, InterfaceKind::Channels, 0);
    load::LoadRun run;
    run.config = &*c;
    run.bus_table = zvd::reader::build_uid_bus_table(*c);
    ASSERT_TRUE(load::load_imu_settings(run, p));
    ASSERT_TRUE(load::load_gnss_settings(run, p));
    ASSERT_TRUE(load::load_inputs(run, p));
    auto got = std::get<InputSettings>(p.interfaces[0].settings);
    // The latitudes come back as their 32-bit neighbours; the receiver's
    // physical number joins each GNSS channel.
    // (Made anew with push_back: g++ 12 vectorises an in-place loop that
    // narrows two fields of each element and skips the narrowing.)
    std::vector<haldora_model::buses::Geofence> narrowed;
    for (const auto& fence : in.geofences) {
      narrowed.push_back({static_cast<float>(fence.latitude), static_cast<float>(fence.longitude), fence.radius});
    }
    in.geofences = narrowed;
    for (auto& item : in.gnss_items) item.flag_b = 1;
    EXPECT_EQ(got.geofences, in.geofences);
    EXPECT_EQ(got, in);
  }
}

// ---------------------------------------------------------------------------
// Loading the digital, analog and thermocouple inputs

TEST(InputsLoad, RecordsAndOneEntryPerKind) {
  b::ZvdConfig c = zc::log_config();
  auto& d = zc::add(c, 21, 10);
  zc::set(d, "PhysicalNumber", PropValue::u8(3));
  zc::set(d, "DigitalType", PropValue::u8(2));
  zc::set(d, "ActiveState", PropValue::u8(1));
  zc::set(d, "SamplingRate", PropValue::u16(7));
  auto& a = zc::add(c, 10, 11);
  zc::set(a, "ParA", PropValue::f32(0.25f));
  zc::set(a, "Rate", PropValue::u16(9));
  zc::set(a, "PhysicalNumber", PropValue::u8(1));
  auto& t = zc::add(c, 38, 12);
  zc::set(t, "Type", PropValue::u8(5));
  zc::set(t, "Mode", PropValue::u8(3));
  zc::set(t, "ParB", PropValue::f32(-1.5f));

  for (const bool compat : {false, true}) {
    SCOPED_TRACE(compat);
    Project p = with_channel_bus();
    load::LoadRun run;
    run.compat = compat;
    run.config = &c;
    ASSERT_TRUE(load::load_inputs(run, p));
    const auto& in = inputs_of(p);
    EXPECT_EQ(in.digital, (std::vector<haldora_model::buses::DigitalInput>{{7, 1, 2, 3, 0}}));
    EXPECT_EQ(in.analog, (std::vector<haldora_model::buses::AnalogInput>{{0.25f, 0.0f, 9, 1, 0}}));
    if (compat) {
      // The older mode has no thermocouples.
      EXPECT_TRUE(in.thermocouples.empty());
      EXPECT_EQ(entry_kinds(p), (std::vector<std::uint8_t>{10, 20}));
    } else {
      EXPECT_EQ(in.thermocouples, (std::vector<haldora_model::buses::ThermocoupleInput>{{0.0f, -1.5f, 0, 5, 3, 0}}));
      EXPECT_EQ(entry_kinds(p), (std::vector<std::uint8_t>{10, 20, 31}));
    }
  }
}

TEST(InputsLoad, ChannelBusNeededOnlyWhenThereAreInputs) {
  b::ZvdConfig c = zc::log_config();
  load::LoadRun run;
  run.config = &c;
  Project p;
  EXPECT_TRUE(load::load_inputs(run, p));
  zc::add(c, 21, 10);
  auto r = load::load_inputs(run, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(NoChannelBus{}));
}

}  // namespace

namespace {

// The whole load road: configuration XML in, the channel bus's settings and
// a digital-input trigger out.
TEST(ChannelBusRoundTrip, ThroughTheLoadDriver) {
  Project built = channel_project(every_input(1));
  built.triggers.push_back({});
  built.triggers.back().name = "door";
  built.triggers.back().source = haldora_model::project::trigger_source::Digital{{5, 0}, 3, 1};
  auto out = build::build_config(built, block_checks::schema(), false, {}, testkit::config_build::FixedRandom{}.source());
  ASSERT_TRUE(out) << out.error().text();

  Project p;
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0);
  const std::vector<std::uint8_t> bytes(out->xml.begin(), out->xml.end());
  auto summary = load::load_project(block_checks::schema(), false, p, bytes, false);
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_TRUE(summary->unsupported.empty());
  const auto& in = std::get<InputSettings>(p.interfaces[0].settings);
  const auto& want = std::get<InputSettings>(built.interfaces[0].settings);
  EXPECT_EQ(in.digital, want.digital);
  EXPECT_EQ(in.analog, want.analog);
  EXPECT_EQ(in.accelerometer, want.accelerometer);
  EXPECT_EQ(in.imu_configuration, want.imu_configuration);
  EXPECT_EQ(in.thermocouples, want.thermocouples);
  EXPECT_EQ(in.geofences.size(), 4u);
  ASSERT_EQ(p.triggers.size(), 1u);
  EXPECT_EQ(p.triggers[0].name, std::optional<std::string>("door"));
  EXPECT_EQ(p.triggers[0].source,
            haldora_model::project::TriggerSource(haldora_model::project::trigger_source::Digital{{5, 0}, 3, 1}));
  EXPECT_EQ(p.triggers[0].operator_, 1);
}

}  // namespace

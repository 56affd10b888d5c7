#include "zvd/blocks/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "schema_wire.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/props.hpp"

namespace zb = zvd::blocks;
namespace zs = zvd::blocks::schema;
using zb::PropValue;

namespace {

zb::PropertyList props_of(std::uint16_t kind, std::uint16_t version) {
  const auto sel = zs::schema_version(kind, version);
  EXPECT_TRUE(sel.found) << kind << "/" << version;
  return zb::props::block_props(kind, sel.layout, sel.version);
}

std::vector<std::string> keys(const zb::PropertyList& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.emplace_back(p.key);
  return out;
}

const zb::Property& prop(const zb::PropertyList& list, std::string_view name) {
  const auto at = zb::find_prop(list, name);
  EXPECT_TRUE(at) << name;
  return at ? list[*at] : list.front();
}

// The default the schema gave the property, if any.
std::optional<PropValue> given_default(const zb::Property& p) {
  return p.default_value ? std::optional<PropValue>(*p.default_value) : std::nullopt;
}

TEST(SchemaVersion, Selection) {
  struct Case {
    std::uint16_t kind, asked;
    zs::VersionSelection want;
  } cases[] = {
      {1, 0, {true, 8, 8}},   {1, 9, {true, 8, 8}},    {1, 1, {false, 1, 0}},
      {1, 2, {true, 2, 2}},   {1, 5, {true, 5, 5}},    {3, 3, {false, 3, 0}},
      {3, 10, {true, 10, 10}}, {3, 65535, {true, 10, 10}}, {6, 1, {false, 1, 0}},
      {6, 2, {true, 2, 2}},   {16, 5, {true, 1, 1}},   {16, 0, {true, 1, 1}},
      {0, 4, {false, 4, 0}},  {48, 1, {false, 1, 0}},  {47, 0, {true, 1, 1}},
      {13, 4, {true, 4, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zs::schema_version(c.kind, c.asked), c.want) << c.kind << "/" << c.asked;
  }
}

TEST(SchemaKinds, NamesAndRanges) {
  EXPECT_EQ(zs::kind_name(1), "Config");
  EXPECT_EQ(zs::kind_name(44), "IMU_Configuration");
  EXPECT_EQ(zs::kind_name(47), "SIGNAL_FILTER");
  EXPECT_EQ(zs::kind_name(0), std::nullopt);
  EXPECT_EQ(zs::kind_name(48), std::nullopt);
  EXPECT_EQ(zs::find_kind("CONFIG_WIFI"), 40);
  EXPECT_EQ(zs::find_kind("config_s3"), 34);
  EXPECT_EQ(zs::find_kind("CANMESSAGE"), 3);
  EXPECT_EQ(zs::find_kind("CANMessages"), std::nullopt);
  for (std::uint16_t k = 1; k <= zs::kKindCount; ++k) {
    ASSERT_EQ(zs::find_kind(*zs::kind_name(k)), k);
  }
  const auto r = zs::kind_versions(3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 4);
  EXPECT_EQ(r->newest, 10);
}

// The named kinds the configuration code uses agree with the schema's names.
TEST(SchemaKinds, NamedConstantsMatchTheirNames) {
  namespace kind = zs::kind;
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {kind::kCanInterface, "CANInterface"},   {kind::kCanMessage, "CANMessage"},
      {kind::kCanSignal, "CANSignal"},         {kind::kAdc, "ADC"},
      {kind::kSdInterface, "SDInterface"},     {kind::kSdMessage, "SDMessage"},
      {kind::kCanError, "CANError"},           {kind::kUsbInterface, "USBInterface"},
      {kind::kUsbMessage, "USBMessage"},       {kind::kTrigger, "Trigger"},
      {kind::kDigitalInput, "Digital_Input"},  {kind::kJ1939Dm, "J1939DM"},
      {kind::kAccelerometer, "Accelerometer"}, {kind::kGyro, "Gyro"},
      {kind::kGnssInterface, "GNSSInterface"}, {kind::kGnssMessage, "GNSSMessage"},
      {kind::kInternalParameter, "INTERNAL_PARAMETER"}, {kind::kLed, "LED"},
      {kind::kLinInterface, "LINInterface"},   {kind::kLinMessage, "LINMessage"},
      {kind::kDaqFile, "DAQFILE"},             {kind::kDaq, "DAQ"},
      {kind::kDaqItem, "DAQITEM"},             {kind::kThermocouple, "TC"},
      {kind::kUds, "UDS"},                     {kind::kOrientation, "Orientation"},
      {kind::kImuConfiguration, "IMU_Configuration"}, {kind::kXcp, "XCP"},
      {kind::kConstant, "Constant"},           {kind::kSignalFilter, "SIGNAL_FILTER"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(zs::kind_name(number), name) << number;
}

TEST(SchemaEnumerations, ItemsByValueAndName) {
  // Platform has no item 1.
  EXPECT_EQ(zs::enum_item_name(17, 0), "PORTABLE");
  EXPECT_EQ(zs::enum_item_name(17, 1), std::nullopt);
  EXPECT_EQ(zs::enum_item_name(17, 2), "STATIONARY");
  EXPECT_EQ(zs::enum_item_name(17, 12), "ELECTRIC_KICK_SCOOTER");
  EXPECT_EQ(zs::enum_item_value(17, "AUTOMOTIVE"), 4);
  EXPECT_EQ(zs::enum_items(17).size(), 12u);
  // DMType starts at 1.
  EXPECT_EQ(zs::enum_item_name(9, 0), std::nullopt);
  EXPECT_EQ(zs::enum_item_name(9, 1), "DM1");
  EXPECT_EQ(zs::enum_item_value(8, "OutputPeriodic"), 2);
  EXPECT_EQ(zs::enum_item_value(8, "outputperiodic"), std::nullopt);
  EXPECT_EQ(zs::enum_item_name(40, 29), "GNSS_TIMESTAMP");
  EXPECT_EQ(zs::enum_item_name(44, 3), "WPA2");
  EXPECT_TRUE(zs::enum_items(45).empty());
  EXPECT_EQ(zs::enum_item_name(45, 0), std::nullopt);
  for (std::uint8_t e = 0; e < zs::kEnumerationCount; ++e) {
    EXPECT_FALSE(zs::enum_items(e).empty()) << int(e);
  }
}

// The payload a block of default values takes, and where each value
// stands, as the logger reads them.
TEST(BlockProps, PayloadSizesOfKnownLayouts) {
  EXPECT_EQ(zvd_test::payload_size(props_of(1, 8)), 40u);

  const auto imu = props_of(44, 1);
  EXPECT_EQ(zvd_test::payload_size(imu), 30u);
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (const auto& p : imu) {
    offsets.push_back(at);
    at += zvd_test::wire_size(p.value);
  }
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 2, 3, 4, 8, 12, 16, 17, 21, 25, 29}));

  struct Case {
    std::uint16_t kind, version;
    std::size_t bytes;
  } cases[] = {
      {1, 2, 24},  // before the version-3 additions
      {3, 10, 78},  // DefaultHex and the three fixed lists take 8 bytes each
      {16, 1, 0},
      {33, 1, 16},  // DefaultHex starts with 3 items
      {40, 1, 27},  // four IPv4 addresses
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvd_test::payload_size(props_of(c.kind, c.version)), c.bytes) << c.kind;
  }
}

TEST(BlockProps, OlderVersionsDropLaterProperties) {
  EXPECT_EQ(keys(props_of(1, 4)),
            (std::vector<std::string>{"guid", "interfacecount", "namesize", "name", "timestampsize",
                                      "timestampprecision", "sleepmode", "configurationversion"}));
  EXPECT_TRUE(props_of(45, 1).size() == 9u);
  EXPECT_FALSE(zb::find_prop(props_of(45, 1), "SeedKeyCount"));
  EXPECT_TRUE(zb::find_prop(props_of(45, 2), "SeedKeyCount"));
}

TEST(BlockProps, SdInterfaceVersion6InsertsBeforePartitionId) {
  const auto v5 = keys(props_of(13, 5));
  const auto v6 = keys(props_of(13, 6));
  const auto pos = [](const std::vector<std::string>& k, const std::string& name) {
    return std::find(k.begin(), k.end(), name) - k.begin();
  };
  EXPECT_EQ(pos(v5, "partitionid"), pos(v5, "initialenablestate") + 1);
  EXPECT_EQ(pos(v6, "partitionid"), pos(v6, "initialenablestate") + 5);
  EXPECT_EQ(std::vector<std::string>(v6.begin() + pos(v6, "initialenablestate") + 1,
                                     v6.begin() + pos(v6, "partitionid")),
            (std::vector<std::string>{"enableuidcount", "disableuidcount", "enableuids", "disableuids"}));
  EXPECT_EQ(v6.back(), "postlogcontinuous");
  EXPECT_EQ(v5.size() + 4, v6.size());
  // Version 3 has neither PartitionID (version 4) nor the post-log flags.
  EXPECT_EQ(keys(props_of(13, 3)).back(), "initialenablestate");
}

TEST(BlockProps, NotesHoldFromTheirVersion) {
  EXPECT_EQ(prop(props_of(1, 5), "WakeupSourceType").group, "");
  EXPECT_EQ(prop(props_of(1, 6), "WakeupSourceType").group, "WAKEUP_SOURCE");
  EXPECT_EQ(prop(props_of(1, 6), "WakeupParameter").group, "WAKEUP_SOURCE");
  EXPECT_EQ(prop(props_of(45, 1), "DAQMessageUID").group, "DAQMessageUID");
  const auto xcp = props_of(45, 2);
  const auto& unlock = prop(xcp, "UnlockFileName");
  ASSERT_TRUE(unlock.lengths_link);
  EXPECT_EQ(xcp[*unlock.lengths_link].name, "UnlockFileNameSize");
  EXPECT_EQ(unlock.group, "SEED_KEY");
  EXPECT_EQ(prop(xcp, "UnlockFileNameSize").group, "");
  EXPECT_FALSE(prop(props_of(3, 10), "DLC").omit_when_default);
  EXPECT_TRUE(prop(props_of(3, 10), "MessageIdentEnd").omit_when_default);
  EXPECT_FALSE(prop(props_of(21, 1), "SamplingRate").omit_when_default);
}

TEST(BlockProps, NewBlocksHoldTheirDefaults) {
  const auto msg = zb::new_block(3, 10, 1).props;
  EXPECT_EQ(prop(msg, "MessageIdentEnd").value, PropValue::u32(4294967295u));
  EXPECT_EQ(prop(msg, "DLC").value, PropValue::u8(8));
  const auto eight = PropValue::list(zb::ValueList(8, PropValue::u8(0)));
  for (const char* name : {"DefaultHex", "CustomAlgorithm", "CustomBytePosition", "CustomDataSize"}) {
    EXPECT_EQ(prop(msg, name).value, eight) << name;
  }
  EXPECT_EQ(prop(msg, "CustomAlgorithm").count, zb::CountRef::fixed(8));

  const auto lin = zb::new_block(33, 1, 1).props;
  EXPECT_EQ(prop(lin, "MessageIdentStart").value, PropValue::u8(0));
  EXPECT_EQ(given_default(prop(lin, "MessageIdentStart")), PropValue::u8(0));
  EXPECT_EQ(prop(lin, "MessageIdentEnd").value, PropValue::u8(64));
  EXPECT_EQ(prop(lin, "DLC").value, PropValue::u8(3));
  EXPECT_EQ(prop(lin, "DefaultHex").value, PropValue::list(zb::ValueList(3, PropValue::u8(0))));

  const auto can = zb::new_block(2, 5, 1).props;
  EXPECT_EQ(prop(can, "FilterCount").value, PropValue::u8(0));
  EXPECT_EQ(prop(can, "ID1").value, PropValue::list({}));

  EXPECT_EQ(prop(zb::new_block(26, 3, 1).props, "Platform").value, PropValue::enumeration(4, 17));
  EXPECT_EQ(prop(zb::new_block(14, 1, 1).props, "Direction").value, PropValue::enumeration(2, 8));
  const auto s3 = zb::new_block(34, 3, 1).props;
  EXPECT_EQ(prop(s3, "UploadAllLogsBeforeSleep").value, PropValue::boolean(false));
  EXPECT_EQ(given_default(prop(s3, "UploadAllLogsBeforeSleep")), PropValue::boolean(false));
  EXPECT_EQ(prop(s3, "UploadLogs").value, PropValue::boolean(true));
  EXPECT_EQ(prop(s3, "UploadStatus").value, PropValue::boolean(true));
  EXPECT_EQ(prop(zb::new_block(29, 5, 1).props, "UploadResume").value, PropValue::boolean(true));
  EXPECT_EQ(prop(zb::new_block(21, 1, 1).props, "SamplingRate").value, PropValue::u16(100));
}

TEST(BlockProps, KindsWithoutPropertiesAndOutsideTheModel) {
  EXPECT_TRUE(props_of(16, 1).empty());
  EXPECT_TRUE(zb::props::block_props(0, 1, 1).empty());
  EXPECT_TRUE(zb::props::block_props(48, 1, 1).empty());
  // Accelerometer and Gyro share a layout but are built apart.
  EXPECT_EQ(keys(props_of(24, 1)), keys(props_of(25, 1)));
}

// Every count reference of every layout names a property standing before
// it, and every new block's counts agree with what they count.
TEST(BlockProps, CountsResolveEarlierAndAgree) {
  for (std::uint16_t k = 1; k <= zs::kKindCount; ++k) {
    const auto r = zs::kind_versions(k);
    for (std::uint16_t v = r->first; v <= r->newest; ++v) {
      const auto list = props_of(k, v);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        if (p.mode != zb::Mode::Scalar || p.kind == zb::kText) {
          ASSERT_NE(p.count.kind, zb::CountRef::Kind::None) << k << "/" << v << " " << p.name;
        }
        if (p.count.kind != zb::CountRef::Kind::Property) continue;
        ASSERT_LT(p.count.value, i) << k << "/" << v << " " << p.name;
        const auto n = zb::integer_view(list[p.count.value].value);
        EXPECT_EQ(zvd_test::wire_size(p.value), n * zb::element_width(p.kind))
            << k << "/" << v << " " << p.name;
      }
    }
  }
}

}  // namespace

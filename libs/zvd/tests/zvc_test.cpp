#include <gtest/gtest.h>

#include <testkit/zvc_fixture.hpp>
#include <zvd/blocks.hpp>
#include <zvd/zvd.hpp>
#include <zvd/zvd_decode.hpp>

#include <string>

#include "xml_sample_config.hpp"

namespace {

namespace b = zvd::blocks;
using b::BlockError;
using b::ConfigBlock;
using b::DecodedBlock;
using b::PropValue;
using testkit::Bytes;
using testkit::ZvcBlockBuilder;
using zvd::zvd::EncodeError;

Bytes encode(ConfigBlock& block) {
  auto r = zvd::zvd::encode_block(block);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : Bytes{};
}

ConfigBlock decode(const Bytes& bytes) {
  auto r = b::decode_block(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  if (!r) return {};
  EXPECT_EQ(r->outcome, DecodedBlock::Outcome::Block);
  return r->block;
}

void set(ConfigBlock& block, std::string_view name, PropValue v) {
  ASSERT_TRUE(b::find_prop(block.props, name)) << name;
  auto r = b::set_named(block.props, name, std::move(v));
  ASSERT_TRUE(r.has_value()) << r.error().text();
}

TEST(Zvc, NewConfigurationEncodesToTheDocumentedBlock) {
  b::ZvdConfig config;
  auto bare = zvd::zvd::encode_config(config, true);
  ASSERT_TRUE(bare.has_value());
  Bytes expected = {1, 0, 8, 0, 49, 0, 0, 0};
  expected.resize(48, 0);  // 40 payload bytes, all zero
  expected.push_back(1 + 8 + 49);
  EXPECT_EQ(*bare, expected);
  EXPECT_EQ(config.config_block.length, 49);

  auto area = zvd::zvd::encode_config(config, false);
  ASSERT_TRUE(area.has_value());
  ASSERT_EQ(area->size(), 512u);
  EXPECT_EQ(Bytes(area->begin(), area->begin() + 4), (Bytes{49, 0, 0, 0}));
  EXPECT_EQ(Bytes(area->begin() + 4, area->begin() + 53), expected);
  EXPECT_EQ(std::count(area->begin() + 53, area->end(), 0), 459);
}

TEST(Zvc, ImuConfigurationBlockLayout) {
  ConfigBlock imu = b::new_block(44, 1, 0x1234);
  set(imu, "PhysicalNumber", PropValue::u8(2));
  set(imu, "IMUXPlusFace", PropValue::enumeration(3, 10));
  set(imu, "IMUZPlusFace", PropValue::enumeration(5, 10));
  set(imu, "UseManualOffset", PropValue::boolean(true));
  set(imu, "RollManualOffset", PropValue::f32(1.5f));
  set(imu, "PitchManualOffset", PropValue::f32(-2.0f));
  set(imu, "YawManualOffset", PropValue::f32(0.25f));
  set(imu, "UseManualGyroBiasCompensation", PropValue::boolean(true));
  set(imu, "GyroXBias", PropValue::f32(3.0f));
  set(imu, "GyroYBias", PropValue::f32(4.0f));
  set(imu, "GyroZBias", PropValue::f32(5.0f));
  set(imu, "CoordinationFrame", PropValue::enumeration(1, 19));
  const Bytes expected = ZvcBlockBuilder(44, 1, 0x1234)
                             .u8(2).u8(3).u8(5).boolean(true)
                             .f32(1.5f).f32(-2.0f).f32(0.25f)
                             .boolean(true)
                             .f32(3.0f).f32(4.0f).f32(5.0f)
                             .u8(1)
                             .build();
  ASSERT_EQ(expected.size(), 39u);
  EXPECT_EQ(encode(imu), expected);
  EXPECT_EQ(imu.length, 39);
}

TEST(Zvc, ConfigurationBlockHeaderSizeFollowsItsVersion) {
  ConfigBlock v3 = b::new_block(1, 3, 0);
  const Bytes e3 = encode(v3);
  ASSERT_GE(e3.size(), 7u);
  EXPECT_EQ(e3[4] | e3[5] << 8, static_cast<int>(e3.size()));
  EXPECT_EQ(e3.size(), 6u + 1 + 16 + 2 + 1 + 1 + 4 + 1);  // no UID field; SleepMode from 3
  ConfigBlock back3 = decode(e3);
  EXPECT_EQ(back3.version, 3);

  ConfigBlock v4 = b::new_block(1, 4, 0);
  const Bytes e4 = encode(v4);
  EXPECT_EQ(e4.size(), 8u + 1 + 16 + 2 + 1 + 1 + 4 + 1 + 2);
  EXPECT_EQ(e4[6], 0);
  EXPECT_EQ(e4[7], 0);

  // A version field of 0 selects the newest version and its 8-byte header.
  const Bytes zeros(40, 0);
  const Bytes zero_version = ZvcBlockBuilder(1, 0, 0).bytes(zeros).build();
  ConfigBlock back0 = decode(zero_version);
  EXPECT_EQ(back0.version, 8);
  EXPECT_EQ(back0.length, 49);
}

// Every outcome of the block decoder, each from one small fixture.
TEST(Zvc, DecodeOutcomes) {
  using Outcome = DecodedBlock::Outcome;
  Bytes wifi_cut = ZvcBlockBuilder(40, 1, 7)
                       .u8(0).boolean(true).u8(0).u8(0).u8(0)  // sizes and texts empty
                       .bytes({192, 168})                       // StaticIP cut after two bytes
                       .build();
  Bytes signal_short = ZvcBlockBuilder(4, 2, 9)
                           .u8(1).u16(2).u16(3).u16(4).u8(5).u8(1)
                           .f32(1.0f).f32(2.0f)
                           .bytes({0x00, 0x00})  // ParB: two of four bytes
                           .build();
  Bytes bad_sum = ZvcBlockBuilder(15, 1, 3).u16(4).checksum(0x55).build();
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<Outcome> outcome;  // none: an error
    std::string error;
  } cases[] = {
      {"kind 0", ZvcBlockBuilder(0, 1, 1).bytes({0}).build(), Outcome::NoBlock, ""},
      {"kind 48", ZvcBlockBuilder(48, 1, 1).bytes({0}).build(), Outcome::NoBlock, ""},
      {"no bytes", Bytes{}, Outcome::NoBlock, ""},
      {"checksum", bad_sum, Outcome::ChecksumMismatch, ""},
      {"length 8", ZvcBlockBuilder(15, 1, 3).u16(4).length(8).build(), std::nullopt,
       "block length 8 is shorter than its header"},
      {"header cut", Bytes{15, 0, 1, 0, 11}, std::nullopt, "block data ends early"},
      {"40 of 30", [] {
         const Bytes zeros(31, 0);
         Bytes bytes = ZvcBlockBuilder(15, 1, 3).bytes(zeros).build();
         bytes.resize(30);
         return bytes;
       }(), std::nullopt, "block data ends early"},
      {"IPv4 cut", wifi_cut, std::nullopt, "block data ends early"},
      {"short payload", signal_short, Outcome::Block, ""},
      {"whole block", ZvcBlockBuilder(15, 1, 3).u16(4).build(), Outcome::Block, ""},
  };
  for (const auto& c : cases) {
    const auto r = b::decode_block(c.bytes);
    if (c.outcome) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->outcome, *c.outcome) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
      EXPECT_EQ(b::block_error_text(r.error()), c.error) << c.name;
    }
  }

  // The mismatch is reported with the block's size, so a lenient reader can
  // count it and step over it, and a strict one can name it.
  const auto mismatch = b::decode_block(bad_sum);
  EXPECT_EQ(mismatch->block.length, bad_sum.size());
  EXPECT_EQ(mismatch->block.kind, 15);
  EXPECT_EQ(BlockError{BlockError::Kind::ChecksumMismatch}.text(), "block checksum does not match");

  const ConfigBlock s = decode(signal_short);
  EXPECT_TRUE(s.short_payload);
  EXPECT_EQ(*b::get_f64(s.props, "ParA"), 2.0);
  EXPECT_EQ(*b::get_f64(s.props, "ParB"), 0.0);
  EXPECT_EQ(b::get_u64(s.props, "SignalType"), 0u);
  EXPECT_EQ(b::get_u64(s.props, "StartBit"), 4u);
  const ConfigBlock whole = decode(ZvcBlockBuilder(15, 1, 3).u16(4).build());
  EXPECT_FALSE(whole.short_payload);
  EXPECT_EQ(whole.uid, 3);
  EXPECT_EQ(b::get_u64(whole.props, "InterfaceID"), 4u);
}

TEST(Zvc, ShortFloatKeepsTheBytesPresent) {
  // ParB cut after two bytes 0x00 0x40: the float's low half, the rest zero.
  const Bytes bytes = ZvcBlockBuilder(4, 2, 9)
                          .u8(0).u16(0).u16(0).u16(0).u8(0).u8(0).f32(0).f32(0)
                          .bytes({0x34, 0x12})
                          .build();
  const ConfigBlock s = decode(bytes);
  const PropValue* parb = b::get_value(s.props, "ParB");
  ASSERT_NE(parb, nullptr);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*parb->get_if<float>()), 0x1234u);
  EXPECT_EQ(b::get_bytes(s.props, "Name"), std::optional<std::string_view>(""));
}

TEST(Zvc, ListsAndStrictness) {
  ConfigBlock can = b::new_block(2, 5, 4);
  set(can, "Accept", PropValue::list({PropValue::boolean(false), PropValue::boolean(false),
                                      PropValue::boolean(true), PropValue::boolean(false)}));
  const Bytes bytes = encode(can);
  // FilterCount, then ID1 and ID2 (4 x 4 bytes each), Accept, FilterType, Extended.
  const std::size_t accept_at = bytes.size() - 1 - 4 - 4 - 4;
  EXPECT_EQ(Bytes(bytes.begin() + accept_at, bytes.begin() + accept_at + 4), (Bytes{0, 0, 1, 0}));
  const ConfigBlock back = decode(bytes);
  EXPECT_EQ(*b::get_value(back.props, "Accept"), *b::get_value(can.props, "Accept"));

  // The same payload cut inside ID2: strict reading fails, lenient reading
  // fills the missing items with zeros and says so.
  const Bytes payload(bytes.begin() + 8, bytes.end() - 1);
  const std::size_t id2_at = payload.size() - 4 * 4 - 4 * 4;
  const Bytes cut(payload.begin(), payload.begin() + id2_at + 6);
  auto strict_list = b::new_block(2, 5, 4).props;
  const auto strict = b::decode_payload(strict_list, cut, true);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().kind, BlockError::Kind::DataEndsEarly);
  auto lenient_list = b::new_block(2, 5, 4).props;
  const auto lenient = b::decode_payload(lenient_list, cut, false);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_TRUE(lenient->short_payload);
  EXPECT_EQ(lenient->consumed, cut.size());
  const auto* id2 = b::get_value(lenient_list, "ID2")->get_if<b::ValueList>();
  ASSERT_EQ(id2->size(), 4u);
  EXPECT_EQ((*id2)[2], PropValue::u32(0));
  EXPECT_EQ(b::get_u64(lenient_list, "FilterCount"), 4u);

  // The whole payload read strictly is consumed exactly.
  auto full_list = b::new_block(2, 5, 4).props;
  const auto full = b::decode_payload(full_list, payload, true);
  ASSERT_TRUE(full.has_value());
  EXPECT_FALSE(full->short_payload);
  EXPECT_EQ(full->consumed, payload.size());
}

TEST(Zvc, TextsAreWrittenOneBytePerUtf16Unit) {
  ConfigBlock sig = b::new_block(4, 2, 1);
  set(sig, "Name", PropValue::text("a\xC3\xA9" "b\xF0\x9F\x98\x80"));  // a é b 😀
  const Bytes bytes = encode(sig);
  const std::string tail(bytes.end() - 1 - 5, bytes.end() - 1);
  EXPECT_EQ(tail, "a?b??");
  EXPECT_EQ(bytes[bytes.size() - 1 - 5 - 1], 5);  // NameSize: five UTF-16 units
  const ConfigBlock back = decode(bytes);
  EXPECT_EQ(b::get_bytes(back.props, "Name"), std::optional<std::string_view>("a?b??"));
  EXPECT_EQ(b::get_u64(back.props, "NameSize"), 5u);
}

TEST(Zvc, InvalidUtf8ReadsAsReplacementCharacters) {
  const Bytes bytes = ZvcBlockBuilder(4, 2, 1)
                          .u8(0).u16(0).u16(0).u16(0).u8(0).u8(0).f32(0).f32(0).f32(0).u8(0)
                          .u8(5).bytes({0xC3, 0x28}).text("xyz")
                          .build();
  const ConfigBlock back = decode(bytes);
  EXPECT_EQ(b::get_bytes(back.props, "Name"), std::optional<std::string_view>("\xEF\xBF\xBD(xyz"));
  EXPECT_FALSE(back.short_payload);
}

TEST(Zvc, OldVersionBlocksHaveNoProperties) {
  const Bytes payload(20, 7);
  const Bytes bytes = ZvcBlockBuilder(3, 3, 5).bytes(payload).build();
  const ConfigBlock back = decode(bytes);
  EXPECT_EQ(back.version, 3);
  EXPECT_TRUE(back.props.empty());
  EXPECT_EQ(back.length, bytes.size());
}

TEST(Zvc, CanMessageDefaultHexFollowsDlc) {
  const struct {
    std::uint8_t dlc;
    std::size_t expected_items;
  } cases[] = {{2, 2}, {12, 12}, {8, 8}};
  for (const auto& c : cases) {
    b::ZvdConfig config;
    ConfigBlock msg = b::new_block(3, 0, 10);
    b::ValueList eight;
    for (std::uint8_t i = 1; i <= 8; ++i) eight.push_back(PropValue::u8(i));
    // A count and its list out of step, as only a direct write can leave them.
    msg.props[*b::find_prop(msg.props, "DLC")].value = PropValue::u8(c.dlc);
    msg.props[*b::find_prop(msg.props, "DefaultHex")].value = PropValue::list(eight);
    ASSERT_TRUE(config.add_block(std::move(msg)).has_value());
    ASSERT_TRUE(zvd::zvd::encode_config(config, true).has_value());
    const auto& items = *b::get_value(config.blocks()[0].props, "DefaultHex")->get_if<b::ValueList>();
    ASSERT_EQ(items.size(), c.expected_items) << int(c.dlc);
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k], PropValue::u8(k < 8 ? static_cast<std::uint8_t>(k + 1) : 0));
    }
    EXPECT_EQ(b::get_u64(config.blocks()[0].props, "DLC"), c.dlc);
  }
}

TEST(Zvc, SdInterfaceGetsOneUidForAnEmptyList) {
  b::ZvdConfig config;
  ConfigBlock sd = b::new_block(13, 6, 20);
  set(sd, "DisableUIDs", PropValue::list({PropValue::u16(5), PropValue::u16(6)}));
  ASSERT_TRUE(config.add_block(std::move(sd)).has_value());
  ASSERT_TRUE(zvd::zvd::encode_config(config, true).has_value());
  const auto& props = config.blocks()[0].props;
  EXPECT_EQ(b::get_u64(props, "EnableUIDCount"), 1u);
  EXPECT_EQ(*b::get_value(props, "EnableUIDs"), PropValue::list({PropValue::u16(0)}));
  EXPECT_EQ(b::get_u64(props, "DisableUIDCount"), 2u);
  EXPECT_EQ(*b::get_value(props, "DisableUIDs"),
            PropValue::list({PropValue::u16(5), PropValue::u16(6)}));
}

TEST(Zvc, ExtraPropertiesAreNotEncoded) {
  ConfigBlock plain = b::new_block(5, 1, 3);
  set(plain, "Value", PropValue::f32(2.5f));
  ConfigBlock with_extra = plain;
  ASSERT_TRUE(b::add_prop(with_extra.extra, "X", b::Mode::Scalar, b::kU32, b::CountSpec::none(),
                          PropValue::u32(7))
                  .has_value());
  EXPECT_EQ(encode(with_extra), encode(plain));
}

TEST(Zvc, EncodingRefusesWhatTheLengthFieldCannotHold) {
  ConfigBlock s3 = b::new_block(34, 0, 1);
  set(s3, "RootCertificate", PropValue::text(std::string(65535, 'c')));
  auto r = zvd::zvd::encode_block(s3);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, EncodeError::Kind::BlockTooLong);
  EXPECT_EQ(r.error().text(),
            "block CONFIG_S3 with UID 1 would be " + std::to_string(r.error().size) +
                " bytes long; a block holds at most 65535");
  EXPECT_GT(r.error().size, 65535u);

  b::ZvdConfig config;
  config.s3 = s3;
  EXPECT_FALSE(zvd::zvd::encode_config(config, true).has_value());

  // One byte less than the limit still encodes.
  set(s3, "RootCertificate", PropValue::text(std::string(65535 - 100, 'c')));
  EXPECT_TRUE(zvd::zvd::encode_block(s3).has_value());
}

TEST(Zvc, EncodingRefusesAConfigurationBlockAmongTheListedBlocks) {
  // The XML reader lists a CONFIG element found among the list blocks; the
  // stream would then hold a second configuration block, which the strict
  // check and the logger refuse.
  b::ZvdConfig config;
  ASSERT_TRUE(config.add_block(b::new_block(4, 2, 3)).has_value());
  ASSERT_TRUE(config.add_block(b::new_block(1, 8, 9)).has_value());
  for (const bool bare : {true, false}) {
    auto r = zvd::zvd::encode_config(config, bare);
    ASSERT_FALSE(r.has_value()) << bare;
    EXPECT_EQ(r.error().kind, EncodeError::Kind::SecondConfigBlock);
    EXPECT_EQ(r.error().text(),
              "a configuration block with UID 0 stands among the listed blocks; the configuration block must "
              "appear once, at the start");
  }
}

TEST(Zvc, EncodingRefusesValuesTheReaderWouldMisplace) {
  // A Text kept in a GUID property (written directly, past set_value) would
  // take its own length, not 16 bytes.
  ConfigBlock cfg = b::new_block(1, 8, 0);
  cfg.props[*b::find_prop(cfg.props, "GUID")].value = PropValue::text("not a guid");
  auto r = zvd::zvd::encode_block(cfg);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, EncodeError::Kind::LayoutMismatch);
  EXPECT_EQ(r.error().text(), "block Config with UID 0: GUID takes 10 bytes where a reader of the block takes 16");

  // A name and its size out of step (written directly, past set_value).
  ConfigBlock sig = b::new_block(4, 2, 1);
  sig.props[*b::find_prop(sig.props, "Name")].value = PropValue::text("abc");
  r = zvd::zvd::encode_block(sig);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().property, "Name");
  EXPECT_EQ(r.error().size, 3u);
  EXPECT_EQ(r.error().expected, 0u);
}

// Every kind at its newest version with values away from the defaults
// decodes back to the values it was encoded from.
TEST(Zvc, EveryKindRoundTrips) {
  auto config = zvd_test::sample_config();
  std::vector<ConfigBlock*> all = {&config.config_block, &*config.ftp, &*config.mobile, &*config.s3,
                                   &*config.wifi};
  for (ConfigBlock& block : config.blocks_mut()) all.push_back(&block);
  ASSERT_EQ(all.size(), 49u);
  for (ConfigBlock* block : all) {
    const Bytes bytes = encode(*block);
    const ConfigBlock back = decode(bytes);
    EXPECT_EQ(back.kind, block->kind);
    EXPECT_EQ(back.uid, block->uid);
    EXPECT_EQ(back.version, block->version);
    EXPECT_FALSE(back.short_payload);
    ASSERT_EQ(back.props.size(), block->props.size()) << block->kind;
    for (std::size_t i = 0; i < back.props.size(); ++i) {
      // Texts come back as their one-byte-per-unit form; the sample is ASCII.
      EXPECT_EQ(back.props[i].value, block->props[i].value)
          << "kind " << block->kind << " " << back.props[i].name;
    }
  }
}

}  // namespace

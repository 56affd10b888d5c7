/*
 * Checks the block builders one group at a time: messages, gateway and USB forwarding, routing,
 * signals, LIN frames, and CAN interfaces with their filters. A test starts from a fresh assembly
 * state, calls a builder on its context and reads the properties back by name. Builders share that
 * context, so the order of calls decides UIDs and positions: the first block gets UID 2 at
 * position 0. Some builders return a UID and others a position, and the tests turn one into the
 * other through uids and uid_index. Several cases run with compat on as well, where the expected
 * values differ.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <testkit/config_build.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/zvd.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace rx = haldora_config::rx;
namespace kind = build::kind;
using b::PropValue;
using build::BuildContext;
using haldora_config::ConfigBuildError;
using namespace haldora_config::error;

using Fixture = block_checks::Assembly;

using block_checks::list_u64;
using block_checks::text;

// A CAN interface block added the way the bus step adds it.
std::uint16_t can_interface(Fixture& f, std::uint8_t bus, std::uint8_t can_fd = 0,
                            const build::CanBusSettings& base = {}) {
  build::CanBusSettings s = base;
  s.can_fd = can_fd;
  // The UID is drawn from the context's counter, so interfaces added first in a fresh fixture get
  // 2, 3 and so on.
  auto uid = rx::next_uid(f.context, kind::kCanInterface);
  EXPECT_TRUE(uid.has_value());
  auto position = build::add_can_interface(f.context, b::new_block(kind::kCanInterface, 5, *uid), s, bus);
  EXPECT_TRUE(position.has_value()) << (position ? "" : position.error().text());
  // Returns the UID, not the position, because message blocks refer to their interface by UID.
  return *uid;
}

// ---------------------------------------------------------------------------
// Message blocks

TEST(MessageBuilders, DefaultsOfTheThreeBaseBuilders) {
  Fixture f;
  const auto can = build::new_can_message(f.context);
  const auto sd = build::new_sd_message(f.context);
  const auto usb = build::new_usb_message(f.context);
  ASSERT_TRUE(can && sd && usb);
  // Eight zero bytes, matching the default DLC of 8.
  const std::vector<std::uint64_t> zeros(8, 0);
  struct Row {
    std::size_t position;
    std::uint16_t kind, version;
    std::uint64_t end, direction;
    bool custom_lists;  // the three custom lists exist only on a CAN message
  };
  // The kinds and versions are written as plain numbers, so a changed constant shows up here. A
  // CAN message starts with the empty range 0 to 0, while the SD and USB messages span the whole
  // identifier range.
  for (const Row& r : {Row{*can, 3, 10, 0, 0, true}, Row{*sd, 14, 1, 0xFFFFFFFF, 2, false},
                       Row{*usb, 17, 1, 0xFFFFFFFF, 2, false}}) {
    SCOPED_TRACE(r.kind);
    const auto& block = f.at(r.position);
    EXPECT_EQ(block.kind, r.kind);
    EXPECT_EQ(block.version, r.version);
    EXPECT_EQ(f.u64(r.position, "MessageIdentStart"), 0u);
    EXPECT_EQ(f.u64(r.position, "MessageIdentEnd"), r.end);
    EXPECT_EQ(f.u64(r.position, "Direction"), r.direction);
    EXPECT_EQ(f.u64(r.position, "DLC"), 8u);
    EXPECT_EQ(f.u64(r.position, "IsExtended"), 0u);
    EXPECT_EQ(f.u64(r.position, "Period"), 0u);
    EXPECT_EQ(list_u64(block, "DefaultHex"), zeros);
    for (const char* name : {"CustomAlgorithm", "CustomBytePosition", "CustomDataSize"}) {
      // list_u64 gives an empty list for a missing property, which is what the SD and USB rows
      // expect.
      EXPECT_EQ(list_u64(block, name), r.custom_lists ? zeros : std::vector<std::uint64_t>{}) << name;
    }
  }
  // UIDs are taken in order after the configuration block's.
  EXPECT_EQ(f.context.uids, (std::vector<std::uint16_t>{2, 3, 4}));
}

TEST(MessageBuilders, TakenUidIsDuplicateUidAndNothingIsAdded) {
  Fixture f;
  // This block takes UID 2 by hand and does not move the counter, so the builder draws 2 as well
  // and collides with it.
  ASSERT_TRUE(rx::push_block(f.context, b::new_block(kind::kCanMessage, 10, 2)));
  auto r = build::new_can_message(f.context);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(DuplicateUid{2}));
  // Only the block pushed by hand is left; the failed builder put nothing beside it.
  EXPECT_EQ(f.context.blocks.size(), 1u);
}

TEST(GatewayInput, CacheReusesAKeyAndSplitsOnTheExtendedFlag) {
  Fixture f;
  const std::uint16_t bus0 = can_interface(f, 0);
  const std::uint16_t bus1 = can_interface(f, 1, 1);
  build::GatewayCache cache;
  // The key holds the first and last identifier, the bus number and the extended flag.
  const build::GatewayKey key{0x100, 0x1FF, 0, false};
  auto first = build::gateway_input_message(f.context, cache, key);
  auto again = build::gateway_input_message(f.context, cache, key);
  ASSERT_TRUE(first && again);
  // The second call with an equal key returns the same UID and adds no block.
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(f.of(kind::kCanMessage).size(), 1u);

  // Only the extended flag differs from the first key, and that alone is enough for a second
  // message and a second cache entry.
  auto extended = build::gateway_input_message(f.context, cache, {0x100, 0x1FF, 0, true});
  ASSERT_TRUE(extended);
  EXPECT_NE(*extended, *first);
  EXPECT_EQ(f.of(kind::kCanMessage).size(), 2u);
  EXPECT_EQ(cache.size(), 2u);

  // The cache hands out UIDs, so the position has to be looked up before the properties can be
  // read.
  const std::size_t p = f.context.uid_index.find(*first).value();
  EXPECT_EQ(text(f.at(p), "Name"), "Gateway");
  EXPECT_EQ(f.u64(p, "InterfaceUID"), bus0);
  EXPECT_EQ(f.u64(p, "MessageIdentStart"), 0x100u);
  EXPECT_EQ(f.u64(p, "MessageIdentEnd"), 0x1FFu);
  EXPECT_EQ(f.u64(p, "CANFD_Option"), 0u);
  EXPECT_EQ(f.u64(f.context.uid_index.find(*extended).value(), "IsExtended"), 1u);

  // A CAN FD interface gives option 1.
  auto fd = build::gateway_input_message(f.context, cache, {5, 5, 1, false});
  ASSERT_TRUE(fd);
  EXPECT_EQ(f.u64(f.context.uid_index.find(*fd).value(), "CANFD_Option"), 1u);
  // The bus number 1 in the key has been resolved to the UID of the interface on that bus.
  EXPECT_EQ(f.u64(f.context.uid_index.find(*fd).value(), "InterfaceUID"), bus1);
}

TEST(GatewayInput, BusWithoutInterfaceIsMissingInterface) {
  Fixture f;
  can_interface(f, 0);
  can_interface(f, 1);
  build::GatewayCache cache;
  // Interfaces exist for buses 0 and 1 only. The error names bus 3, and the failed lookup must
  // leave no entry in the cache, or a later call could return a message that was never made.
  auto r = build::gateway_input_message(f.context, cache, {1, 1, 3, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(MissingInterface{3}));
  EXPECT_TRUE(cache.empty());
}

TEST(UsbToCanForward, TwoBusesGiveTwoPairsAndOneUsbInterface) {
  Fixture f;
  const std::uint16_t bus0 = can_interface(f, 0);
  const std::uint16_t bus1 = can_interface(f, 1);
  ASSERT_TRUE(build::usb_to_can_forward(f.context, bus0));
  ASSERT_TRUE(build::usb_to_can_forward(f.context, bus1));
  // The second call must find the USB interface the first one made and use it again.
  ASSERT_EQ(f.of(kind::kUsbInterface).size(), 1u);
  const std::uint16_t usb_interface = f.context.uids[f.of(kind::kUsbInterface)[0]];
  const auto usb = f.of(kind::kUsbMessage);
  const auto can = f.of(kind::kCanMessage);
  ASSERT_EQ(usb.size(), 2u);
  ASSERT_EQ(can.size(), 2u);
  // Positions come back in block order, so index i pairs the USB message and the CAN message of
  // the same call.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(f.u64(usb[i], "Direction"), 0u);
    EXPECT_EQ(f.u64(usb[i], "InterfaceUID"), usb_interface);
    EXPECT_EQ(f.u64(can[i], "Direction"), 1u);
    EXPECT_EQ(f.u64(can[i], "MessageIdentEnd"), 0xFFFFFFFFu);
    // The link runs from the CAN message back to the USB message it forwards, by UID.
    EXPECT_EQ(f.u64(can[i], "InputMessageUID"), f.context.uids[usb[i]]);
    EXPECT_EQ(f.u64(can[i], "InterfaceUID"), i == 0 ? bus0 : bus1);
  }
}

// ---------------------------------------------------------------------------
// Routing

TEST(Routing, UsbInterfaceProviderMakesAtMostOne) {
  Fixture f;
  auto a = build::ensure_usb_interface(f.context);
  auto b2 = build::ensure_usb_interface(f.context);
  ASSERT_TRUE(a && b2);
  // Both calls return the same UID, and the block count shows that the second one added nothing.
  EXPECT_EQ(*a, *b2);
  EXPECT_EQ(f.context.blocks.size(), 1u);
  EXPECT_EQ(f.context.blocks[0].kind, kind::kUsbInterface);
}

TEST(Routing, UsbMessageForInput) {
  Fixture f;
  // No USB interface: nothing, and no UID used.
  ASSERT_TRUE(build::usb_message_for_input(f.context, 40, true));
  EXPECT_TRUE(f.context.blocks.empty());
  EXPECT_EQ(f.context.uid_counter, 1);

  auto usb = build::ensure_usb_interface(f.context);
  ASSERT_TRUE(usb);
  ASSERT_TRUE(build::usb_message_for_input(f.context, 40, true));
  // The last argument asks for a check for an existing message with this input, so the repeated
  // call leaves the count at one.
  ASSERT_TRUE(build::usb_message_for_input(f.context, 40, true));  // exists already
  ASSERT_EQ(f.of(kind::kUsbMessage).size(), 1u);
  const std::size_t p = f.of(kind::kUsbMessage)[0];
  EXPECT_EQ(f.u64(p, "InputUID"), 40u);
  EXPECT_EQ(f.u64(p, "InterfaceUID"), *usb);
  // Only the two links are written: the rest keeps the schema defaults.
  auto fresh = b::new_block(kind::kUsbMessage, 1, f.context.uids[p]);
  ASSERT_TRUE(b::set_named(fresh.props, "InterfaceUID", PropValue::u16(*usb)));
  ASSERT_TRUE(b::set_named(fresh.props, "InputUID", PropValue::u16(40)));
  EXPECT_EQ(testkit::config_build::dump_block(f.at(p)), testkit::config_build::dump_block(fresh));
  // Without the check a second one is made.
  ASSERT_TRUE(build::usb_message_for_input(f.context, 40, false));
  EXPECT_EQ(f.of(kind::kUsbMessage).size(), 2u);
}

TEST(Routing, NoInterfacesNoRoutingBlocks) {
  Fixture f;
  auto can = build::new_can_message(f.context);
  ASSERT_TRUE(can);
  // The message's UID is noted for both SD and USB, yet with no interface of either kind there is
  // nothing to route to, and the CAN message stays the only block.
  f.context.sd_uids.push_back(f.context.uids[*can]);
  f.context.usb_uids.push_back(f.context.uids[*can]);
  ASSERT_TRUE(build::route_to_sd_and_usb(f.context, {}));
  EXPECT_EQ(f.context.blocks.size(), 1u);
}

// Adds a bare block of the kind (schema defaults) and gives its position.
std::size_t bare(Fixture& f, std::uint16_t k, std::uint16_t version = 0) {
  // Goes through next_uid and push_block like the builders do, so bare blocks and built ones share
  // one run of UIDs.
  auto uid = rx::next_uid(f.context, k);
  EXPECT_TRUE(uid.has_value());
  auto position = rx::push_block(f.context, b::new_block(k, version, *uid));
  EXPECT_TRUE(position.has_value());
  return *position;
}

TEST(Routing, TargetsSourcesRangesAndPartitionCopies) {
  Fixture f;
  // The first SD interface serves as the master; the two after it are passed to the router as
  // backup partitions.
  const std::size_t master = bare(f, kind::kSdInterface, 6);
  const std::size_t backup1 = bare(f, kind::kSdInterface, 6);
  const std::size_t backup2 = bare(f, kind::kSdInterface, 6);
  const std::size_t usb = bare(f, kind::kUsbInterface, 1);
  auto can = build::new_can_message(f.context);
  ASSERT_TRUE(can);
  // A range of its own makes this message recognisable below: the routed SD messages must carry
  // 0x120 to 0x12F over.
  ASSERT_TRUE(rx::set_props(f.at(*can), {{"MessageIdentStart", PropValue::u32(0x120)},
                                         {"MessageIdentEnd", PropValue::u32(0x12F)}}));
  const std::size_t adc = bare(f, 10);
  const std::size_t signal = bare(f, kind::kCanSignal, 2);  // not routable
  // Turns a position into a UID. The noted lists hold UIDs, while the copy pairs and the backup
  // arguments hold positions, so the two must not be mixed.
  const auto uid = [&](std::size_t p) { return f.context.uids[p]; };
  // The CAN message twice, an unknown UID, an unroutable signal, the ADC.
  f.context.sd_uids = {uid(*can), uid(*can), 999, uid(signal), uid(adc)};
  f.context.usb_uids = {uid(adc)};
  // The CAN message has its own copy for backup partition 1; pairs naming
  // the master or the USB interface are not consulted.
  f.context.log_all_copies = {{*can, backup1}, {*can, master}, {adc, usb}};

  // The third backup place is empty and must add no messages.
  ASSERT_TRUE(build::route_to_sd_and_usb(f.context, {backup1, backup2, std::nullopt}));

  // interface, source, identifier start and end
  using Seen = std::array<std::uint64_t, 4>;
  // The rows are collected in block order, so the comparison below fixes the order of the routes
  // as well as their content.
  std::vector<Seen> sd, streamed;
  for (const std::size_t p : f.of(kind::kSdMessage)) {
    sd.push_back({f.u64(p, "InterfaceUID"), f.u64(p, "InputMessageUID"), f.u64(p, "MessageIdentStart"),
                  f.u64(p, "MessageIdentEnd")});
  }
  for (const std::size_t p : f.of(kind::kUsbMessage)) {
    // A USB message names its source in InputUID, where an SD message uses InputMessageUID.
    streamed.push_back({f.u64(p, "InterfaceUID"), f.u64(p, "InputUID"), f.u64(p, "MessageIdentStart"),
                        f.u64(p, "MessageIdentEnd")});
  }
  // A source without an identifier range is routed with the whole range, 0 to 0xFFFFFFFF.
  const std::uint64_t all = 0xFFFFFFFF;
  EXPECT_EQ(sd, (std::vector<Seen>{
                    // master: everything routable, the CAN message noted
                    // twice recorded once, with its range
                    {uid(master), uid(*can), 0x120, 0x12F},
                    {uid(master), uid(adc), 0, all},
                    // backup 1 skips the CAN message it has a copy of
                    {uid(backup1), uid(adc), 0, all},
                    // backup 2 routes them all, each once
                    {uid(backup2), uid(*can), 0x120, 0x12F},
                    {uid(backup2), uid(adc), 0, all},
                }));
  EXPECT_EQ(streamed, (std::vector<Seen>{{uid(usb), uid(adc), 0, all}}));
}

// ---------------------------------------------------------------------------
// Signals and internal parameters

TEST(Signals, SignalPropsAndNameSizes) {
  struct Case {
    std::string name;
    std::uint64_t size;
  };
  // The last name has five bytes in UTF-8 but a size of 3: one unit for the letter and two for the
  // character outside the basic plane.
  for (const Case& c : {Case{"", 0}, Case{"Speed", 5}, Case{"a\xF0\x9F\x9A\x97", 3}}) {
    SCOPED_TRACE(c.name);
    b::ConfigBlock block = b::new_block(kind::kCanSignal, 2, 7);
    // After the name come start bit, bit count and byte order; the braces hold factor, signal type
    // and offset, read back below as ParA, SignalType and ParB.
    ASSERT_TRUE(build::set_signal_props(block, c.name, 12, 16, 0, {0.5, 1, -40.0}));
    EXPECT_EQ(b::get_u64(block.props, "StartBit"), 12u);
    EXPECT_EQ(b::get_u64(block.props, "BitCount"), 16u);
    EXPECT_EQ(b::get_u64(block.props, "Endian"), 0u);
    EXPECT_EQ(b::get_f64(block.props, "ParA"), 0.5);
    EXPECT_EQ(b::get_f64(block.props, "ParB"), -40.0);
    EXPECT_EQ(b::get_u64(block.props, "SignalType"), 1u);
    EXPECT_EQ(text(block, "Name"), c.name);
    EXPECT_EQ(b::get_u64(block.props, "NameSize"), c.size);
  }
}

TEST(Signals, NumbersTheBlockCannotHoldAreLimits) {
  b::ConfigBlock block = b::new_block(kind::kCanSignal, 2, 7);
  // A bit count of 512 is more than the property holds. It must come back as a Limit error and not
  // be cut down to a smaller number.
  auto r = build::set_signal_props(block, "Wide", 0, 512, 1, {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<Limit>(), nullptr);

  Fixture f;
  dbc::model::DbcSignal signal;
  signal.BitCount = 512;
  // The same oversized count arrives through a database signal here, and the error must also name
  // the block kind it was meant for.
  auto d = build::database_signal_block(f.context, &signal);
  ASSERT_FALSE(d);
  ASSERT_NE(d.error().get_if<Limit>(), nullptr);
  EXPECT_EQ(d.error().get_if<Limit>()->kind, kind::kCanSignal);
}

TEST(Signals, DatabaseSignalBlock) {
  Fixture f;
  // Without a signal: only InputUID and DefaultValue besides the defaults.
  auto empty = build::database_signal_block(f.context, nullptr);
  ASSERT_TRUE(empty);
  // The two written properties have their default values here, so the dump equals that of an
  // untouched block with the same UID.
  EXPECT_EQ(testkit::config_build::dump_block(f.at(*empty)),
            testkit::config_build::dump_block(b::new_block(kind::kCanSignal, 2, f.context.uids[*empty])));

  using dbc::model::DbcByteOrder;
  using dbc::model::DbcValueType;
  struct Case {
    DbcByteOrder order;
    DbcValueType type;
    bool scaled;
    std::uint64_t endian, signal_type;
  };
  // Intel order reads back as 1 and Motorola as 0. Unsigned, signed and single float give types 0,
  // 1 and 2, while double, ASCII and BYTES share 3.
  for (const Case& c : {Case{DbcByteOrder::Intel, DbcValueType::Unsigned, true, 1, 0},
                        Case{DbcByteOrder::Motorola, DbcValueType::Signed, false, 0, 1},
                        Case{DbcByteOrder::Intel, DbcValueType::IEEEFloat, true, 1, 2},
                        Case{DbcByteOrder::Intel, DbcValueType::IEEEDouble, true, 1, 3},
                        Case{DbcByteOrder::Intel, DbcValueType::ASCII, true, 1, 3},
                        Case{DbcByteOrder::Motorola, DbcValueType::BYTES, true, 0, 3}}) {
    dbc::model::DbcSignal signal;
    signal.Name = "Rpm";
    signal.StartBit = 24;
    signal.BitCount = 16;
    signal.ByteOrder = c.order;
    signal.ValueType = c.type;
    // A signal without a formula must come out with factor 1 and offset 0, so its raw value passes
    // through unchanged.
    if (c.scaled) {
      signal.Conversion.Formula = dbc::model::linear_formula(0.25, -10.0);
      signal.Conversion.Type = dbc::model::ConversionType::Formula;
    }
    auto p = build::database_signal_block(f.context, &signal);
    ASSERT_TRUE(p);
    EXPECT_EQ(f.u64(*p, "StartBit"), 24u);
    EXPECT_EQ(f.u64(*p, "BitCount"), 16u);
    EXPECT_EQ(f.u64(*p, "Endian"), c.endian);
    EXPECT_EQ(f.u64(*p, "SignalType"), c.signal_type);
    EXPECT_EQ(b::get_f64(f.at(*p).props, "ParA"), c.scaled ? 0.25 : 1.0);
    EXPECT_EQ(b::get_f64(f.at(*p).props, "ParB"), c.scaled ? -10.0 : 0.0);
    EXPECT_EQ(text(f.at(*p), "Name"), "Rpm");
  }
}

TEST(Signals, DatabaseSignalNameOutsideTheBmpEncodesConsistently) {
  Fixture f;
  dbc::model::DbcSignal signal;
  // The name has six bytes in UTF-8 and four UTF-16 units: one for T, two for the thermometer and
  // one for x.
  signal.Name = "T\xF0\x9F\x8C\xA1x";  // a thermometer: two UTF-16 units
  signal.BitCount = 8;
  auto p = build::database_signal_block(f.context, &signal);
  ASSERT_TRUE(p);
  EXPECT_EQ(f.u64(*p, "NameSize"), 4u);

  b::ZvdConfig configuration;  // a default configuration block, then the signal
  ASSERT_TRUE(configuration.add_block(f.at(*p)));
  auto bytes = zvd::zvd::encode_config(configuration, true);
  ASSERT_TRUE(bytes);
  // The block's name bytes as the encoder writes them, behind their size.
  const std::string wire = b::wire_text(signal.Name);
  // The wire form has as many bytes as NameSize counts. If the two differed, a reader would take
  // the wrong number of name bytes and misread the fields after them.
  ASSERT_EQ(wire.size(), 4u);
  // The size byte 4 directly followed by the name bytes is the pattern searched for in the encoded
  // stream.
  std::string sized(1, '\x04');
  sized += wire;
  const std::string encoded(bytes->begin(), bytes->end());
  EXPECT_NE(encoded.find(sized), std::string::npos);
  // And the stream reads back whole, with the same size.
  auto decoded = testkit::config_build::read_zvc(*bytes);
  ASSERT_TRUE(decoded);
  // The configuration block is not part of blocks(), so only the signal is counted.
  ASSERT_EQ(decoded->blocks().size(), 1u);
  EXPECT_EQ(b::get_u64(decoded->blocks()[0].props, "NameSize"), 4u);
  EXPECT_EQ(b::get_u64(decoded->blocks()[0].props, "BitCount"), 8u);
}

TEST(Signals, InternalParameterChannelTakesTwoUids) {
  Fixture f;
  build::InternalParameterChannel channel;
  // The name is nine UTF-16 units long but ten bytes in UTF-8, because the micro sign takes two
  // bytes. NameSize is expected to be 9.
  channel.name = "Supply \xC2\xB5V";
  channel.start_bit = 8;
  channel.bit_count = 16;
  channel.input_uid = 77;
  channel.sampling_rate = 100;
  channel.value_type = 2;
  channel.parameter_type = 5;
  // The last argument, 300, ends up in the signal block's MessageUID.
  auto p = build::internal_parameter_channel(f.context, channel, 300);
  ASSERT_TRUE(p);
  ASSERT_EQ(f.context.blocks.size(), 2u);
  // The position returned is that of the parameter block, which comes first; its signal follows at
  // position 1.
  EXPECT_EQ(*p, 0u);
  EXPECT_EQ(f.context.uids, (std::vector<std::uint16_t>{2, 3}));
  EXPECT_EQ(f.at(0).kind, kind::kInternalParameter);
  EXPECT_EQ(f.u64(0, "Parameter_Type"), 5u);
  EXPECT_EQ(f.u64(0, "SamplingRate"), 100u);
  EXPECT_EQ(f.u64(0, "Value_Type"), 2u);
  EXPECT_EQ(f.u64(0, "InputUID"), 77u);
  EXPECT_EQ(f.at(1).kind, kind::kCanSignal);
  EXPECT_EQ(f.u64(1, "InputType"), 0u);
  // The blocks form a chain: the signal reads from the parameter block, UID 2, and the parameter
  // block reads from the channel's own input, UID 77.
  EXPECT_EQ(f.u64(1, "InputUID"), 2u);
  EXPECT_EQ(f.u64(1, "MessageUID"), 300u);
  EXPECT_EQ(f.u64(1, "StartBit"), 8u);
  EXPECT_EQ(f.u64(1, "BitCount"), 16u);
  EXPECT_EQ(f.u64(1, "Endian"), 1u);
  EXPECT_EQ(b::get_f64(f.at(1).props, "ParA"), 1.0);
  EXPECT_EQ(text(f.at(1), "Name"), channel.name);
  EXPECT_EQ(f.u64(1, "NameSize"), 9u);
}

// ---------------------------------------------------------------------------
// LIN frames

TEST(LinMessages, DefaultDataIsExactlyDlcBytes) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint8_t dlc;
    bool compat;
    std::vector<std::uint64_t> expected;
  };
  // With DLC 0 no byte is kept, three bytes are filled up with zeros to eight, and ten are cut to
  // eight. With compat on, the list has the right length but holds zeros in place of the data.
  for (const Case& c : {Case{{1, 2, 3}, 0, false, {}},
                        Case{{1, 2, 3}, 8, false, {1, 2, 3, 0, 0, 0, 0, 0}},
                        Case{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}},
                        Case{{1, 2, 3}, 4, true, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.expected.size());
    Fixture f(c.compat);
    build::LinMessage m;
    m.data = c.data;
    m.dlc = c.dlc;
    auto p = build::lin_message_block(f.context, m);
    ASSERT_TRUE(p);
    EXPECT_EQ(f.u64(*p, "DLC"), c.dlc);
    EXPECT_EQ(list_u64(f.at(*p), "DefaultHex"), c.expected);
  }
}

TEST(LinMessages, FieldsAndName) {
  Fixture f;
  build::LinMessage m;
  m.ident_start = 0x10;
  m.ident_end = 0x3C;
  m.respond = 1;
  m.delay = 20;
  m.schedule_position = 3;
  m.input_uid = 44;
  // Without a name the block still has both name properties, with size 0 and empty text.
  auto unnamed = build::lin_message_block(f.context, m);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(f.at(*unnamed).kind, kind::kLinMessage);
  EXPECT_EQ(f.u64(*unnamed, "MessageIdentStart"), 0x10u);
  EXPECT_EQ(f.u64(*unnamed, "MessageIdentEnd"), 0x3Cu);
  EXPECT_EQ(f.u64(*unnamed, "Respond"), 1u);
  EXPECT_EQ(f.u64(*unnamed, "Delay"), 20u);
  EXPECT_EQ(f.u64(*unnamed, "ScheduleTablePosition"), 3u);
  EXPECT_EQ(f.u64(*unnamed, "InputUID"), 44u);
  EXPECT_EQ(f.u64(*unnamed, "NameSize"), 0u);
  EXPECT_EQ(text(f.at(*unnamed), "Name"), "");
  // The same message is built again with a name, which gives a second block with its own UID.
  m.name = "Log All";
  auto named = build::lin_message_block(f.context, m);
  ASSERT_TRUE(named);
  EXPECT_EQ(f.u64(*named, "NameSize"), 7u);
  EXPECT_EQ(text(f.at(*named), "Name"), "Log All");
}

TEST(LinMessages, NameBeyondItsOneByteSizeIsALimit) {
  Fixture f;
  build::LinMessage m;
  // 255 units is the most a one-byte size can state, so this name must still be accepted.
  m.name = std::string(255, 'n');
  ASSERT_TRUE(build::lin_message_block(f.context, m));
  // 254 letters and one character of two units make 256, one more than the size byte holds.
  // Counting characters would give 255 and let the name through.
  m.name = std::string(254, 'n') + "\xF0\x9F\x9A\x97";  // 256 UTF-16 units
  auto r = build::lin_message_block(f.context, m);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().get_if<Limit>(), nullptr);
  EXPECT_EQ(r.error().get_if<Limit>()->kind, kind::kLinMessage);
  // The refusal names no part of the text.
  EXPECT_EQ(r.error().text().find("nnnn"), std::string::npos);
}

// ---------------------------------------------------------------------------
// CAN interface and filters

TEST(CanInterface, TimingAutodetectAndRates) {
  // Each row gives the bus settings first, then what must be read back: whether the timing was
  // written, the nominal and the data values, and the autodetect flag.
  struct Case {
    const char* what;
    bool compat;
    std::uint8_t can_fd, bus, use_timing, autodetect;
    std::array<std::uint8_t, 4> timing, fd_timing;
    bool written;
    std::vector<std::uint64_t> nominal, data;  // read back
    bool autodetect_on;
  };
  // The four numbers are TSeg1, TSeg2, SJW and Prescaler in that order. A gap set has a zero in
  // one of them.
  const std::array<std::uint8_t, 4> full{13, 2, 1, 4}, gap{0, 2, 1, 4}, fd{7, 2, 2, 1}, fd_gap{7, 0, 2, 1};
  // Timing is written only when use_timing is 1 and the needed fields are non-zero; on an FD bus
  // that includes the data set, so one gap there holds back the nominal values too. A classic bus
  // leaves the data fields at 0 even when values are given. With compat on, a zero field does not
  // stop the write. Autodetect needs the value 1; bus 2 gets it only with compat on.
  const Case cases[] = {
      {"zero field", false, 0, 0, 1, 0, gap, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"zero field compat", true, 0, 0, 1, 0, gap, {}, true, {0, 2, 1, 4}, {0, 0, 0, 0}, false},
      {"classic complete", false, 0, 0, 1, 0, full, fd, true, {13, 2, 1, 4}, {0, 0, 0, 0}, false},
      {"fd data gap", false, 1, 0, 1, 0, full, fd_gap, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"fd complete", false, 1, 1, 1, 0, full, fd, true, {13, 2, 1, 4}, {7, 2, 2, 1}, false},
      {"timing not asked", false, 0, 0, 2, 0, full, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"autodetect bus 1", false, 0, 1, 0, 1, {}, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
      {"autodetect bus 2", false, 0, 2, 0, 1, {}, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"autodetect bus 2 compat", true, 0, 2, 0, 1, {}, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
      {"autodetect 2 is not on", false, 0, 0, 0, 2, {}, {}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.compat);
    build::CanBusSettings s;
    s.can_fd = c.can_fd;
    // This rate is above 32 bits. The block is expected to hold the low 32 bits, 500000, and no
    // error is raised.
    s.bit_rate = (std::uint64_t{1} << 32) + 500000;
    s.fd_bit_rate = 2000000;
    s.fd_non_iso = true;
    s.silent_mode = true;
    s.use_bit_timing = c.use_timing;
    s.autodetect = c.autodetect;
    s.timing = c.timing;
    s.fd_timing = c.fd_timing;
    auto p = build::add_can_interface(f.context, b::new_block(kind::kCanInterface, 5, 9), s, c.bus);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(f.u64(*p, "Type"), c.can_fd);
    EXPECT_EQ(f.u64(*p, "PhysicalNumber"), c.bus);
    EXPECT_EQ(f.u64(*p, "CANBusSpeed"), 500000u);
    EXPECT_EQ(f.u64(*p, "CANFDBusSpeed"), 2000000u);
    EXPECT_EQ(f.u64(*p, "CANFDNonISO"), 1u);
    EXPECT_EQ(f.u64(*p, "SilentMode"), 1u);
    // UseBitTiming follows whether the values were written, not whether they were asked for, so
    // the flag never announces an incomplete set.
    EXPECT_EQ(f.u64(*p, "UseBitTiming"), c.written ? 1u : 0u);
    EXPECT_EQ(f.u64(*p, "Autodetect"), c.autodetect_on ? 1u : 0u);
    EXPECT_EQ(f.u64(*p, "FilterCount"), 0u);
    std::vector<std::uint64_t> nominal, data;
    // The names are read in the same order as the arrays were filled, so swapped fields would show
    // as a mismatch.
    for (const char* n : {"TSeg1", "TSeg2", "SJW", "Prescaler"}) nominal.push_back(f.u64(*p, n));
    for (const char* n : {"TSeg1FD", "TSeg2FD", "SJWFD", "PrescalerFD"}) data.push_back(f.u64(*p, n));
    EXPECT_EQ(nominal, c.nominal);
    EXPECT_EQ(data, c.data);
  }
}

TEST(CanInterface, TakenUidIsDuplicateUid) {
  Fixture f;
  can_interface(f, 0);
  // The first interface already has UID 2. A different bus number does not help, since UIDs are
  // unique across the whole context.
  auto r = build::add_can_interface(f.context, b::new_block(kind::kCanInterface, 5, 2), {}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(DuplicateUid{2}));
}

TEST(CanFilters, SoftwareFiltersAreNamedMessages) {
  Fixture f;
  // With usb_live on, the filter messages are expected in the USB list as well as in the SD list.
  f.context.usb_live = true;
  const std::uint16_t interface = can_interface(f, 0, 1);
  build::CanBusSettings s;
  // A filter holds the first and last identifier, the accept flag and the extended flag. These two
  // differ in both flags, yet each becomes a logged message with IsExtended 0.
  s.can_filters = {{0x100, 0x1FF, true, true}, {0x300, 0x300, false, false}};
  // The last two arguments are the interface's UID and the CAN FD option that the messages take
  // over.
  ASSERT_TRUE(build::can_filter_blocks(f.context, s, 0, interface, 1));
  const auto messages = f.of(kind::kCanMessage);
  ASSERT_EQ(messages.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t p = messages[i];
    EXPECT_EQ(text(f.at(p), "Name"), "Filter " + std::to_string(i));
    EXPECT_EQ(f.u64(p, "InterfaceUID"), interface);
    EXPECT_EQ(f.u64(p, "CANFD_Option"), 1u);
    EXPECT_EQ(f.u64(p, "MessageIdentStart"), s.can_filters[i].from_id);
    EXPECT_EQ(f.u64(p, "MessageIdentEnd"), s.can_filters[i].to_id);
    EXPECT_EQ(f.u64(p, "IsExtended"), 0u);
  }
  // The noted UIDs must follow the order of the filters.
  const std::vector<std::uint16_t> logged{f.context.uids[messages[0]], f.context.uids[messages[1]]};
  EXPECT_EQ(f.context.sd_uids, logged);
  EXPECT_EQ(f.context.usb_uids, logged);
}

TEST(CanFilters, HardwareFilterTable) {
  struct Case {
    const char* what;
    bool compat;
    build::CanFilter filter;
    std::uint64_t id2, extended, type;
  };
  // A single identifier gives type 2 with ID2 filled with ones; a range gives type 0 with its end
  // in ID2. Without compat a range ending at 0x7FF stays standard and one ending at 0x900 turns
  // extended, even with the flag off. With compat on, the range's end is not written, and the
  // switch to extended comes above 0xFFF.
  const Case cases[] = {
      {"single", false, {0x100, 0x100, true, false}, 0xFFFFFFFF, 0, 2},
      {"single flagged", false, {0x100, 0x100, false, true}, 0xFFFFFFFF, 1, 2},
      {"range above 0x7FF", false, {0x100, 0x900, true, false}, 0x900, 1, 0},
      {"range at 0x7FF", false, {0x100, 0x7FF, true, false}, 0x7FF, 0, 0},
      {"compat range", true, {0x100, 0x900, true, false}, 0xFFFFFFFF, 0, 0},
      {"compat at 0xFFF", true, {0xFFF, 0xFFF, true, false}, 0xFFFFFFFF, 0, 2},
      {"compat above 0xFFF", true, {0x1000, 0x1000, true, false}, 0xFFFFFFFF, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.compat);
    const std::uint16_t interface = can_interface(f, 2);
    build::CanBusSettings s;
    s.hw_filters = true;
    // The first filter is the same in each row and must give the same entries, which shows that a
    // filter's values stay at its own index in the five lists.
    s.can_filters = {{0x7, 0x7, false, false}, c.filter};
    ASSERT_TRUE(build::can_filter_blocks(f.context, s, 2, interface, 0));
    const auto& block = f.at(f.of(kind::kCanInterface)[0]);
    EXPECT_EQ(b::get_u64(block.props, "FilterCount"), 2u);
    EXPECT_EQ(list_u64(block, "ID1"), (std::vector<std::uint64_t>{0x7, c.filter.from_id}));
    EXPECT_EQ(list_u64(block, "ID2"), (std::vector<std::uint64_t>{0xFFFFFFFF, c.id2}));
    EXPECT_EQ(list_u64(block, "Accept"), (std::vector<std::uint64_t>{0, c.filter.accept ? 1u : 0u}));
    EXPECT_EQ(list_u64(block, "Extended"), (std::vector<std::uint64_t>{0, c.extended}));
    EXPECT_EQ(list_u64(block, "FilterType"), (std::vector<std::uint64_t>{2, c.type}));
    // The receive-all companion, logged.
    const auto messages = f.of(kind::kCanMessage);
    // Hardware filters live in the interface block, so one CAN message over the whole identifier
    // range is enough to record what they let through.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(text(f.at(messages[0]), "Name"), build::hw_filter_name());
    EXPECT_EQ(f.u64(messages[0], "MessageIdentStart"), 0u);
    EXPECT_EQ(f.u64(messages[0], "MessageIdentEnd"), 0xFFFFFFFFu);
    EXPECT_EQ(f.u64(messages[0], "InterfaceUID"), interface);
    EXPECT_EQ(f.context.sd_uids, (std::vector<std::uint16_t>{f.context.uids[messages[0]]}));
  }
}

TEST(CanFilters, LogAllAddedEmptyListMissingInterfaceAndTooMany) {
  {
    Fixture f;
    const std::uint16_t interface = can_interface(f, 0);
    build::CanBusSettings s;
    s.hw_filters = true;
    // With log_all_added set, the filter table is still written but no receive-all message is
    // added.
    s.log_all_added = true;
    s.can_filters = {{1, 2, true, false}};
    ASSERT_TRUE(build::can_filter_blocks(f.context, s, 0, interface, 0));
    EXPECT_TRUE(f.of(kind::kCanMessage).empty());
    EXPECT_EQ(f.u64(0, "FilterCount"), 1u);
  }
  {
    Fixture f;
    const std::uint16_t interface = can_interface(f, 0);
    build::CanBusSettings s;
    s.hw_filters = true;
    // Hardware filtering with an empty list changes nothing: the count stays 0, the lists stay
    // empty and no receive-all message appears.
    ASSERT_TRUE(build::can_filter_blocks(f.context, s, 0, interface, 0));
    EXPECT_EQ(f.context.blocks.size(), 1u);
    EXPECT_EQ(f.u64(0, "FilterCount"), 0u);
    EXPECT_TRUE(list_u64(f.at(0), "ID1").empty());
  }
  {
    Fixture f;
    const std::uint16_t interface = can_interface(f, 0);
    build::CanBusSettings s;
    s.hw_filters = true;
    s.can_filters = {{1, 2, true, false}};
    // The interface is looked up by bus number, so bus 3 fails even though the UID passed along
    // belongs to an existing interface.
    auto r = build::can_filter_blocks(f.context, s, 3, interface, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ConfigBuildError(MissingInterface{3}));
  }
  {
    // 256 filters do not fit the one-byte count: Limit, not a wrapped count.
    Fixture f;
    const std::uint16_t interface = can_interface(f, 0);
    build::CanBusSettings s;
    s.hw_filters = true;
    s.log_all_added = true;
    // A count of 256 cut to one byte would read as 0, and the table would look empty.
    s.can_filters.assign(256, {1, 1, true, false});
    auto r = build::can_filter_blocks(f.context, s, 0, interface, 0);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().get_if<Limit>(), nullptr);
    EXPECT_EQ(r.error().get_if<Limit>()->kind, kind::kCanInterface);
    // 255 is the largest count that fits. The same interface block is used again, so the refused
    // call must not have left it unusable.
    s.can_filters.resize(255);
    EXPECT_TRUE(build::can_filter_blocks(f.context, s, 0, interface, 0));
    EXPECT_EQ(f.u64(0, "FilterCount"), 255u);
  }
}

TEST(CanFilters, ProjectSettingsMapOntoTheBuilderView) {
  haldora_model::buses::BusSettings bus;
  bus.can_fd = 1;
  bus.bit_rate = 250000;
  bus.bit_timing_mode = 1;
  // The eight values differ from one another, so two swapped timing fields cannot go unnoticed.
  bus.can_tseg1 = 1, bus.can_tseg2 = 2, bus.can_sjw = 3, bus.can_prescaler = 4;
  bus.fd_tseg1 = 5, bus.fd_tseg2 = 6, bus.fd_sjw = 7, bus.fd_prescaler = 8;
  bus.hardware_filtering = 1;
  haldora_model::buses::HardwareFilter filter;
  filter.from_id = 0x10;
  filter.to_id = 0x20;
  filter.extended = 1;
  bus.hardware_filters.push_back(filter);
  // The second argument is expected back as log_all_added.
  const auto s = build::fields::can_bus_settings(bus, true);
  EXPECT_EQ(s.bit_rate, 250000u);
  EXPECT_EQ(s.use_bit_timing, 1);
  EXPECT_EQ(s.timing, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(s.fd_timing, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
  ASSERT_EQ(s.can_filters.size(), 1u);
  EXPECT_EQ(s.can_filters[0].from_id, 0x10u);
  EXPECT_EQ(s.can_filters[0].to_id, 0x20u);
  EXPECT_TRUE(s.can_filters[0].extended);
  // The accept flag was not set on the project's filter, and it must arrive as false.
  EXPECT_FALSE(s.can_filters[0].accept);
  EXPECT_TRUE(s.hw_filters);
  EXPECT_TRUE(s.log_all_added);
}

TEST(KindPositions, PushBlockKeepsEachKindInBlockOrder) {
  Fixture f;
  ASSERT_TRUE(build::new_can_message(f.context));
  ASSERT_TRUE(build::new_sd_message(f.context));
  ASSERT_TRUE(build::new_can_message(f.context));
  // The positions count across all kinds: the SD message sits at 1, so the second CAN message is
  // at 2.
  EXPECT_EQ(f.of(kind::kCanMessage), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(f.of(kind::kSdMessage), (std::vector<std::size_t>{1}));
  // A kind that was never pushed has no entry at all and reads as an empty list, not as an error.
  EXPECT_TRUE(f.of(kind::kLinMessage).empty());
}

}  // namespace

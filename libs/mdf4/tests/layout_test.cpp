/*
 * Checks how build turns logger signals and a selection of messages and frames into a complete
 * tree of channel groups. The tests fill in the settings and the description, call build once per
 * builder, then look groups up by name and compare their channels. Build makes the header itself,
 * then the bus groups, and after them the groups for signals, messages, modes, frames and short
 * uploads. It writes the record ids it picks back into the selection and returns maps from modes
 * and short-upload keys to ids, or an error for a description it can't lay out.
 */
#include <gtest/gtest.h>

#include <set>

#include "mdf4/io/builder.hpp"
#include "tree_helpers.hpp"

namespace {

using namespace mdf4::test;
using namespace mdf4::io::builder;

// Leaves build_hd out, unlike the helpers of the other builder tests: build creates the header
// from the start time it is given.
Mdf4Builder settings(bool compatible = true) {
  Mdf4Builder b;
  b.data_block_limit = 1 << 20;
  b.compatible_layout = compatible;
  b.timestamp_precision = 1;
  b.timestamp_bytes = 8;
  return b;
}

// Names in creation order, the reverse of the header's own chain.
std::vector<std::string> group_names(const Mdf4Builder& b) {
  std::vector<std::string> out;
  for (auto dg : groups_in_order(b)) out.push_back(name_of(b, cg_of_dg(b, dg)));
  return out;
}

// Byte order 0 is little endian and 1 big endian; value type 0 is unsigned, 1 signed and 2
// floating point. A test sets the remaining fields itself where it needs them.
LayoutSignal sig(std::string name, std::uint16_t start, std::uint16_t bits, std::uint8_t order = 0,
                 std::uint8_t value_type = 0) {
  LayoutSignal s;
  s.name = std::move(name);
  s.start_bit = start;
  s.bit_count = bits;
  s.byte_order = order;
  s.value_type = value_type;
  return s;
}

TEST(Layout, HeaderAndBusGroupsOnly) {
  auto b = settings();
  // No logger signals and no selection: the bus groups are made all the same, and both maps stay
  // empty.
  auto maps = build(b, 1000, {}, nullptr);
  ASSERT_TRUE(maps);
  EXPECT_TRUE(maps->mode_groups.empty());
  EXPECT_TRUE(maps->short_upload_groups.empty());
  EXPECT_EQ(group_names(b), (std::vector<std::string>{"CAN_DataFrame", "CAN_ErrorFrame", "LIN_Frame",
                                                      "LIN_ChecksumError", "LIN_TransmissionError",
                                                      "CAN_RemoteFrame"}));
  // The header's chain is newest first.
  EXPECT_EQ(name_of(b, cg_of_dg(b, b.data_groups().front())), "CAN_RemoteFrame");
  EXPECT_EQ(b.blocks[b.registered[3]].position, 432u);  // first block after the file comment
}

// Each logger signal gets a group of its own, with the signal behind an 8-byte time stamp and the
// channel id as record id. The data bytes round up to whole bytes: 5 bits give 8 + 1 = 9.
TEST(Layout, LoggerSignalGroups) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    std::uint8_t le, value_type, conversion;
    int data_type;
    // Conversion type in the file, with -1 for a channel that has none.
    int cc_type;
    std::vector<double> cc_values;
    std::uint32_t data_bytes;
  };
  const std::vector<std::pair<double, double>> table = {{0, 10}, {100, 20}};
  // Byte order and value type together pick the data type: signed big endian is 3, a little-endian
  // float 4, a big-endian one 5, and the unlisted value type 7 becomes a byte array, 10.
  // Conversion 3 takes its table keys back to raw values, (x - offset) / factor, so 0 and 100
  // become about -20 and 980.
  const std::vector<Case> cases = {
      {"Speed", 16, 1, 0, 1, 0, 1, {0.0, 0.1}, 10},
      {"Motorola", 32, 0, 1, 0, 3, -1, {}, 12},
      {"Float", 32, 1, 2, 2, 4, 4, {0, 10, 100, 20}, 12},
      {"Double", 64, 0, 3, 3, 5, 4, {(0 - 2) / 0.1, 10, (100 - 2) / 0.1, 20}, 16},
      {"Odd", 5, 1, 7, 0, 10, -1, {}, 9},
      // A 12-bit value needs two whole bytes, not one.
      {"Twelve", 12, 1, 0, 0, 0, -1, {}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalChannel s;
    s.channel_id = 0x0123;
    s.name = c.name;
    s.factor = 0.1;
    s.offset = c.conversion == 3 ? 2 : 0;
    // The factor and the table are set for all cases, so those without a conversion prove that the
    // `conversion` code alone decides.
    s.table = table;
    s.bit_count = c.bits;
    s.little_endian = c.le;
    s.value_type = c.value_type;
    s.conversion = c.conversion;
    auto b = settings();
    ASSERT_TRUE(build(b, 0, std::span(&s, 1), nullptr));
    auto g = cg_named(b, c.name);
    // cg_named gives the largest size_t when no group has the name; going on with that as an index
    // would be out of range.
    ASSERT_NE(g, static_cast<std::size_t>(-1));
    EXPECT_EQ(cg(b, g).record_id, 0x0123u);
    EXPECT_EQ(cg(b, g).data_bytes, c.data_bytes);
    auto chans = channels_of(b, g);
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_EQ(name_of(b, chans[0]), "Timestamp");
    EXPECT_EQ(name_of(b, chans[1]), c.name);
    EXPECT_EQ(cn(b, chans[1]).data_type, c.data_type);
    EXPECT_EQ(cn(b, chans[1]).byte_offset, 8u);
    EXPECT_EQ(cn(b, chans[1]).bit_count, c.bits);
    EXPECT_EQ(conversion_type(b, chans[1]), c.cc_type);
    EXPECT_EQ(conversion_values(b, chans[1]), c.cc_values);
  }
}

TEST(Layout, MessageGroupRecordIdsSkipUsedIds) {
  SelectionLayout sel;
  // 99 is a marker that build has to overwrite. The second message has no signals and still gets a
  // group and an id.
  sel.messages.push_back({"EngineData", 1, 8, {sig("Rpm", 0, 16)}, {}, 99});
  sel.messages.push_back({"Brake", 2, 8, {}, {}, 99});
  auto b = settings();
  ASSERT_TRUE(build(b, 0, {}, &sel));
  EXPECT_EQ(sel.messages[0].record_id, 0u);
  EXPECT_EQ(sel.messages[1].record_id, 1u);
  EXPECT_NE(cg_named(b, "CAN1.EngineData"), static_cast<std::size_t>(-1));
  EXPECT_EQ(cg(b, cg_named(b, "CAN2.Brake")).record_id, 1u);

  SignalChannel one;
  // A logger signal's id is fixed by its channel id, so 1 is taken and the second message moves on
  // to 2. The selection is used again, and its ids from the first build don't count.
  one.channel_id = 1;
  one.name = "One";
  one.bit_count = 8;
  auto b2 = settings();
  ASSERT_TRUE(build(b2, 0, std::span(&one, 1), &sel));
  EXPECT_EQ(sel.messages[0].record_id, 0u);
  EXPECT_EQ(sel.messages[1].record_id, 2u);
}

// A big-endian start bit names the most significant bit, while MDF4 wants the byte and the lowest
// bit. For 23/12 the signal fills byte 2 and the upper half of byte 3, which gives byte 8 + 2 = 10
// and bit 4. For little endian 13/3 it is simply 8 + 13 / 8 = 9 and bit 13 % 8 = 5. A value type
// outside the known ones ends up as signed here, not as a byte array.
TEST(Layout, MessageSignalPlacement) {
  struct Case {
    const char* name;
    LayoutSignal s;
    int data_type;
    std::uint32_t byte;
    int bit;
  };
  const std::vector<Case> cases = {
      {"big endian 7/8", sig("a", 7, 8, 1), 1, 8, 0},
      {"big endian 7/4", sig("b", 7, 4, 1), 1, 8, 4},
      {"big endian 23/12", sig("c", 23, 12, 1), 1, 10, 4},
      {"little endian 13/3", sig("d", 13, 3, 0), 0, 9, 5},
      {"signed big", sig("e", 7, 8, 1, 1), 3, 8, 0},
      {"float little", sig("f", 0, 32, 0, 2), 4, 8, 0},
      {"other kind", sig("g", 0, 8, 0, 4), 2, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionLayout sel;
    sel.messages.push_back({"M", 1, 8, {c.s}, {}, 0});
    auto b = settings();
    ASSERT_TRUE(build(b, 0, {}, &sel));
    auto chans = channels_of(b, cg_named(b, "CAN1.M"));
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_EQ(cn(b, chans[1]).data_type, c.data_type);
    EXPECT_EQ(cn(b, chans[1]).byte_offset, c.byte);
    EXPECT_EQ(cn(b, chans[1]).bit_offset, c.bit);
    EXPECT_EQ(cn(b, chans[1]).bit_count, c.s.bit_count);
  }
}

// The signal ends one byte past the 8-byte message. The compatible layout widens the record to
// hold it, 8 + 9; the other keeps to the message length, 8 + 8.
TEST(Layout, MessageDataBytesByLayout) {
  SelectionLayout sel;
  sel.messages.push_back({"Wide", 1, 8, {sig("Far", 64, 8)}, {}, 0});  // reaches byte 9
  auto on = settings(true);
  ASSERT_TRUE(build(on, 0, {}, &sel));
  EXPECT_EQ(cg(on, cg_named(on, "CAN1.Wide")).data_bytes, 8u + 9);
  auto off = settings(false);
  ASSERT_TRUE(build(off, 0, {}, &sel));
  EXPECT_EQ(cg(off, cg_named(off, "CAN1.Wide")).data_bytes, 8u + 8);
}

TEST(Layout, ValueChannelsCarryTheirUnits) {
  // Logger signals, message signals (in their own, mode and short-upload
  // groups) and LIN signals keep their unit on the channel; no unit, no link.
  SignalChannel speed;
  speed.channel_id = 0x0123;
  speed.name = "Speed";
  speed.bit_count = 16;
  speed.unit = "km/h";
  SignalChannel count;
  count.channel_id = 0x0124;
  count.name = "Count";
  count.bit_count = 8;

  SelectionLayout sel;
  MessageLayout engine{"Engine", 1, 8, {}, {}, 0};
  auto rpm = sig("EngineSpeed", 0, 16);
  rpm.unit = "rpm";
  auto gear = sig("Gear", 16, 4);
  auto temp = sig("OilTemp", 24, 8);
  // Moves the signal out of the message group into its mode group.
  temp.multiplexing = 2;
  temp.unit = "degC";
  auto su = sig("Pressure", 32, 8);
  // This mode code, not the multiplexor, is what sends a signal to a short-upload group; signals
  // with the same key share one.
  su.mode_code = kShortUploadMode;
  su.short_upload_key = 1;
  su.unit = "kPa";
  engine.signals = {rpm, gear, temp, su};
  LayoutMultiplexor mux;
  mux.enabled = true;
  mux.signal_indices = {2};
  // Mode value 1 holds position 0, which is a place in `signal_indices`, not in the message:
  // position 0 leads to index 2, and that is OilTemp.
  mux.mode_values = {{1, {0}}};
  engine.multiplexors = {mux};
  sel.messages.push_back(engine);
  sel.frames.push_back(FrameLayout{"Door", 2, 4, {{"Pos", 12, 12, {}, "mm"}}, 0});

  auto b = settings();
  const SignalChannel signals[] = {speed, count};
  ASSERT_TRUE(build(b, 0, signals, &sel));
  struct Want {
    const char* group;
    std::size_t channel;  // 0 is the time channel
    const char* unit;
  };
  // The mode group is called mode00.1 because the multiplexor keeps its default mode code. The
  // time channel's "s" depends on the compatible layout that settings() turns on.
  const Want wants[] = {
      {"Speed", 0, "s"},          {"Speed", 1, "km/h"},
      {"Count", 1, ""},           {"CAN1.Engine", 1, "rpm"},
      {"CAN1.Engine", 2, ""},     {"CAN1.Engine.mode00.1", 1, "degC"},
      {"LIN2.Door", 1, "mm"},     {"CAN1.Engine.SHORT_UPLOAD.Pressure", 1, "kPa"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(testing::Message() << w.group << " " << w.channel);
    auto chans = channels_of(b, cg_named(b, w.group));
    ASSERT_LT(w.channel, chans.size());
    // Link 6 of a channel is its unit. at() makes a link list that is too short fail here instead
    // of reading past its end.
    const auto& unit = b.blocks[chans[w.channel]].links.at(6);
    if (*w.unit == '\0') {
      EXPECT_FALSE(unit.is_set());
    } else {
      ASSERT_TRUE(unit.is_set());
      EXPECT_EQ(text_at(b, *unit.target), w.unit);
    }
  }
}

// One message with plain, multiplexed and short-upload signals, plus a LIN frame, shows how the
// groups are split, named and numbered. Record ids run on in creation order: 0 for the message, 1
// to 3 for its modes, 4 for the frame, 5 and 6 for the short uploads.
TEST(Layout, ModeGroupsAndShortUploadGroups) {
  SelectionLayout sel;
  MessageLayout diag{"Diag", 1, 8, {}, {}, 0};
  diag.signals.push_back(sig("Mux", 0, 16));
  auto a = sig("Temp", 24, 8);
  a.multiplexing = 2;
  auto c = sig("Volt", 32, 16);
  c.multiplexing = 2;
  diag.signals.push_back(a);
  diag.signals.push_back(c);
  auto su1 = sig("SuA", 8, 8);
  su1.mode_code = kShortUploadMode;
  su1.short_upload_key = 77;
  auto su2 = sig("SuB", 16, 16);
  su2.mode_code = kShortUploadMode;
  su2.short_upload_key = 77;
  // SuA and SuB have the key 77 and share a group, which takes the name of the first. SuC has a
  // key of its own and so a group of its own.
  auto su3 = sig("SuC", 16, 8);
  su3.mode_code = kShortUploadMode;
  su3.short_upload_key = 5;
  diag.signals.insert(diag.signals.end(), {su1, su2, su3});
  LayoutMultiplexor mux;
  mux.enabled = true;
  mux.mode_code = 0x22;
  mux.signal_indices = {0, 1, 2};
  // Positions in `signal_indices`: 61440 selects Temp, and 61441 selects Temp and Volt.
  mux.mode_values = {{61440, {1}}, {61441, {1, 2}}};
  // Neither a disabled nor an unusable multiplexor may produce groups or use up record ids;
  // otherwise the ids checked below would shift.
  LayoutMultiplexor disabled = mux;
  disabled.enabled = false;
  LayoutMultiplexor unusable = mux;
  unusable.usable = false;
  LayoutMultiplexor lower = mux;
  lower.mode_code = 0x0A;
  lower.mode_values = {{3, {0}}};
  diag.multiplexors = {mux, disabled, unusable, lower};
  sel.messages.push_back(diag);

  FrameLayout frame{"Door", 2, 4, {{"Open", 3, 1, {}, ""}, {"Pos", 12, 12, {}, "mm"}}, 0};
  sel.frames.push_back(frame);

  auto b = settings();
  auto maps = build(b, 0, {}, &sel);
  ASSERT_TRUE(maps);
  // Mode codes are written as two hexadecimal digits and mode values in decimal. Multiplexors keep
  // the order of the message, so 22 comes before 0A.
  EXPECT_EQ(group_names(b),
            (std::vector<std::string>{"CAN_DataFrame", "CAN_ErrorFrame", "LIN_Frame", "LIN_ChecksumError",
                                      "LIN_TransmissionError", "CAN_RemoteFrame", "CAN1.Diag", "CAN1.Diag.mode22.61440",
                                      "CAN1.Diag.mode22.61441", "CAN1.Diag.mode0A.3", "LIN2.Door",
                                      "CAN1.Diag.SHORT_UPLOAD.SuA", "CAN1.Diag.SHORT_UPLOAD.SuC"}));
  // The outer index is the message. Inside it there is one entry for each multiplexor that was
  // laid out, with the record ids in the order of its mode values.
  ASSERT_EQ(maps->mode_groups.size(), 1u);
  ASSERT_EQ(maps->mode_groups[0].size(), 2u);
  EXPECT_EQ(maps->mode_groups[0][0].first, 0x22);
  EXPECT_EQ(maps->mode_groups[0][0].second, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(maps->mode_groups[0][1].first, 0x0A);
  EXPECT_EQ(maps->mode_groups[0][1].second, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(sel.frames[0].record_id, 4u);
  ASSERT_EQ(maps->short_upload_groups.size(), 1u);
  // Pairs of key and record id, in the order in which the keys first appear among the signals, not
  // sorted by key.
  EXPECT_EQ(maps->short_upload_groups[0],
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{77, 5}, {5, 6}}));

  // The message group skips multiplexed and short-upload signals.
  auto main = channels_of(b, cg_named(b, "CAN1.Diag"));
  // Time and Mux only. Mux is listed by the multiplexors too, but it is not marked as multiplexed
  // and therefore stays here.
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(name_of(b, main[1]), "Mux");
  auto m2 = channels_of(b, cg_named(b, "CAN1.Diag.mode22.61441"));
  ASSERT_EQ(m2.size(), 3u);
  EXPECT_EQ(name_of(b, m2[1]), "Temp");
  EXPECT_EQ(name_of(b, m2[2]), "Volt");
  auto su = channels_of(b, cg_named(b, "CAN1.Diag.SHORT_UPLOAD.SuA"));
  ASSERT_EQ(su.size(), 3u);
  EXPECT_EQ(name_of(b, su[2]), "SuB");

  // LIN frame: little-endian unsigned channels; data bytes cover the
  // signals (Pos reaches byte 3 of the 4-byte frame).
  auto door = cg_named(b, "LIN2.Door");
  auto lin = channels_of(b, door);
  ASSERT_EQ(lin.size(), 3u);
  // Pos starts at bit 12, which is byte 1 and bit 4 of the frame, after the 8 bytes of time.
  EXPECT_EQ(cn(b, lin[2]).byte_offset, 9u);
  EXPECT_EQ(cn(b, lin[2]).bit_offset, 4);
  EXPECT_EQ(cg(b, door).data_bytes, 8u + 4);
}

// Maps each kind of signal conversion to the MDF4 conversion type and its values; a case with -1
// expects a channel without a conversion.
TEST(Layout, SignalConversions) {
  struct Case {
    ConversionPart part;
    int type;
    std::vector<double> values;
  };
  const std::vector<std::pair<double, double>> pairs = {{2, 20}, {4, 40}};
  auto part = [](std::uint8_t kind) {
    ConversionPart p;
    p.kind = kind;
    return p;
  };
  std::vector<Case> cases;
  auto add = [&](ConversionPart p, int type, std::vector<double> values) {
    cases.push_back(Case{std::move(p), type, std::move(values)});
  };
  {
    auto p = part(1);
    p.coefficients = std::array<double, 6>{1, 2, 3, 4, 5, 6};
    add(p, 2, {1, 2, 3, 4, 5, 6});
  }
  // Without coefficients the rational form falls back to (0x² + 1x + 0) / (0x² + 0x + 1), which is
  // x itself.
  add(part(5), 2, {0, 1, 0, 0, 0, 1});
  {
    auto p = part(2);
    p.pairs = pairs;
    add(p, 4, {2, 20, 4, 40});
  }
  // An empty table still makes a conversion, of type 4 and without values, which is not the same
  // as having none.
  add(part(2), 4, {});
  {
    auto p = part(3);
    p.pairs = pairs;
    add(p, 4, {2, 20, 4, 40});
    // The scale is {factor, offset} and is taken out of the keys: (2 - 1) / 2 = 0.5 and (4 - 1) /
    // 2 = 1.5. Without it, as in the case before, the keys stay as they are.
    p.scale = std::array<double, 2>{2, 1};
    add(p, 4, {0.5, 20, 1.5, 40});
  }
  add(part(4), -1, {});
  add(part(9), -1, {});
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    SelectionLayout sel;
    auto s = sig("S", 0, 8);
    s.conversion = cases[k].part;
    sel.messages.push_back({"M", 0, 8, {s}, {}, 0});
    auto b = settings();
    ASSERT_TRUE(build(b, 0, {}, &sel));
    auto chans = channels_of(b, cg_named(b, "CAN0.M"));
    EXPECT_EQ(conversion_type(b, chans[1]), cases[k].type);
    EXPECT_EQ(conversion_values(b, chans[1]), cases[k].values);
  }
}

// Both levels of indirection are checked, and each run breaks just one of them, so the error can
// be told apart. Index 7 is past the message's single signal; position 5 is past the two entries
// of `signal_indices`.
TEST(Layout, SelectionIndicesOutsideTheMessageAreErrors) {
  for (bool bad_position : {false, true}) {
    SCOPED_TRACE(bad_position);
    SelectionLayout sel;
    MessageLayout m{"M", 1, 8, {sig("Mux", 0, 8)}, {}, 0};
    LayoutMultiplexor mux;
    mux.enabled = true;
    mux.signal_indices = {0, bad_position ? 0u : 7u};
    mux.mode_values = {{1, {static_cast<std::uint16_t>(bad_position ? 5 : 1)}}};
    m.multiplexors.push_back(mux);
    sel.messages.push_back(m);
    auto b = settings();
    auto r = build(b, 0, {}, &sel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), bad_position ? LayoutError::PositionOutOfRange : LayoutError::SignalIndexOutOfRange);
    EXPECT_FALSE(text(r.error()).empty());
  }
}

}  // namespace

namespace {

// A database of thousands of messages: every group gets its own record id
// past the ones in use, each signal lands in its own message's group, and a
// stop asked while the groups are laid out ends the layout.
TEST(Layout, ManyMessagesKeepTheirIdsAndAStopEndsTheLayout) {
  SelectionLayout sel;
  for (int m = 0; m < 3000; ++m) {
    sel.messages.push_back({"M" + std::to_string(m), 0, 8, {sig("A", 0, 8), sig("B", 8, 8), sig("C", 16, 8)}, {}, 0});
  }
  auto b = settings();
  ASSERT_TRUE(build(b, 0, {}, &sel));
  // A set drops duplicates, so equal sizes prove that no two messages share an id.
  std::set<std::uint64_t> ids;
  for (const auto& m : sel.messages) ids.insert(m.record_id);
  EXPECT_EQ(ids.size(), sel.messages.size());
  // The bus groups have their ids first, and the messages must not be given them again.
  for (auto id : {kCanDataFrameId, kCanErrorFrameId, kCanRemoteFrameId}) EXPECT_FALSE(ids.contains(id));
  const auto chans = channels_of(b, cg_named(b, "CAN0.M2999"));
  ASSERT_EQ(chans.size(), 4u);  // the time and the three signals, in order

  // More groups than 16-bit record ids can number are refused whole.
  SelectionLayout huge;
  // 0x10000 messages alone would use up the whole 16-bit range, and the bus groups need ids as
  // well.
  for (int m = 0; m < 0x10000; ++m) huge.messages.push_back({"M" + std::to_string(m), 0, 8, {}, {}, 0});
  auto too_many = settings();
  const auto refused = build(too_many, 0, {}, &huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LayoutError::TooManyGroups);

  auto stopped = settings();
  int asked = 0;
  // Agrees to a stop at the second question, so the layout has to be under way and ask again.
  stopped.stop_requested = [&] { return ++asked >= 2; };
  auto r = build(stopped, 0, {}, &sel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), LayoutError::Cancelled);
  // Once told to stop, build must not ask a third time, which shows that it left at that point.
  EXPECT_EQ(asked, 2);
}

}  // namespace

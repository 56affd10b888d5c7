// Custom interfaces both ways: output rows by bus with their content,
// internal-parameter messages, the closing content step; on load the output
// rows, request chains, output content and internal parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <testkit/config_build.hpp>
#include <testkit/temp_dir.hpp>
#include <testkit/zvd_config.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/custom.hpp"
#include "haldora_config/load/messages.hpp"
#include "haldora_config/service.hpp"
#include "zvd/reader.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace load = haldora_config::load;
namespace zc = testkit::zvd_config;
namespace src = haldora_model::project::channel_source;
using haldora_config::ConfigBuildError;
using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::custom::InternalParameterChannel;
using haldora_model::buses::custom::InternalParameterMessage;
using haldora_model::project::CanSignalSource;
using haldora_model::project::ChannelSource;
using haldora_model::project::MessageChannel;
using haldora_model::project::MessageLink;
using haldora_model::project::OutputMessageRow;
using haldora_model::project::Project;
using testkit::config_build::ProjectBuilder;
using Props = std::vector<std::pair<std::string, b::PropValue>>;

b::PropValue u8(std::uint8_t v) { return b::PropValue::u8(v); }
b::PropValue u16(std::uint16_t v) { return b::PropValue::u16(v); }
b::PropValue u32(std::uint32_t v) { return b::PropValue::u32(v); }
b::PropValue text(std::string v) { return b::PropValue::text(std::move(v)); }

// ---------------------------------------------------------------------------
// Building

OutputMessageRow row(std::string name, std::uint16_t uid, std::array<bool, 4> buses, bool child = false) {
  // Builds an 8-byte output row whose key also fixes its identifier, so key 3 gives 0x403. The bus
  // flags are copied as given, even for a child, which lets tests hand a child flags that
  // contradict its parent's. Tests that look rows up with row_messages need names starting with
  // "r".
  OutputMessageRow r;
  r.name = std::move(name);
  r.uid = uid;
  r.can_id = 0x400 + uid;
  r.dlc = 8;
  r.can0 = buses[0];
  r.can1 = buses[1];
  r.can2 = buses[2];
  r.can3 = buses[3];
  r.is_child = child;
  // Only the child end is marked as linked here. The loader marks the parent of a chain too, as
  // the expectations in ChainsGiveOneRowPerMessage show, so a loaded row can differ from a built
  // one in this flag.
  r.linked = child;
  return r;
}

// CAN buses 0 to 3 and a custom interface (the last interface).
Project custom_project(CustomSettings custom) {
  // The custom interface is pushed after the four CAN buses, and
  // TriggeredPairTakesSecondUidsOnEveryFlaggedBus relies on that when it takes the last index.
  Project p = ProjectBuilder().can_bus(0).can_bus(1).can_bus(2).can_bus(3).build();
  haldora_model::project::push_interface(p, InterfaceKind::Custom, 0).settings = std::move(custom);
  return p;
}
// Gives a reference into the project itself, so writes through it change the project. Fetch it
// again after push_interface, which may move the interfaces. A project with no custom interface
// throws, which gtest reports as a failure of the running test.
CustomSettings& custom_of(Project& p) {
  for (auto& i : p.interfaces) {
    if (auto* c = std::get_if<CustomSettings>(&i.settings)) return *c;
  }
  throw std::out_of_range("no custom interface");
}

// The project is taken by non-const reference because the build writes new keys into its rows and
// links. Tests read those keys from the same object afterwards, and a second call starts from the
// changed keys. The fixed random source keeps the result repeatable.
build::Result<b::ZvdConfig> assemble(Project& p) {
  const testkit::config_build::FixedRandom random;
  return build::assemble_blocks(p, {}, false, false, random.source());
}

// The pointers refer to blocks inside the configuration, so it must outlive the list and stay
// unchanged while the list is in use. Block order is kept, and the tests index by it.
std::vector<const b::ConfigBlock*> of_kind(const b::ZvdConfig& c, std::uint16_t kind) {
  std::vector<const b::ConfigBlock*> out;
  for (const auto& block : c.blocks()) {
    if (block.kind == kind) out.push_back(&block);
  }
  return out;
}
std::uint64_t u64(const b::ConfigBlock* block, std::string_view name) { return b::get_u64(block->props, name); }
// Maps a physical bus number to the UID of its interface block (kind 2). The UID is what a message
// stores in InterfaceUID. Gives 0 when no interface has that number.
std::uint16_t interface_uid(const b::ZvdConfig& c, std::uint8_t bus) {
  for (const auto* block : of_kind(c, 2)) {
    if (u64(block, "PhysicalNumber") == bus) return block->uid;
  }
  return 0;
}
// The message blocks named after rows ("r..."), in block order.
std::vector<const b::ConfigBlock*> row_messages(const b::ZvdConfig& c) {
  std::vector<const b::ConfigBlock*> out;
  for (const auto* block : of_kind(c, 3)) {
    // The prefix separates messages made from rows from others the build adds, such as the one
    // named "Gateway" in MappingsOfOneCanSignalShareItsSource.
    if (block_checks::text(*block, "Name").starts_with("r")) out.push_back(block);
  }
  return out;
}

TEST(CustomBuild, RowsGoOutBusByBusOnTheirParentsBuses) {
  CustomSettings custom;
  // r0 asks for buses 0 and 2 and r2 for bus 1. The children r1 and r3 carry flags for buses 3 and
  // 0, which must have no effect: bus 0 gets r0 and r1, bus 1 gets r2 and r3, bus 2 gets r0 and r1
  // again, and bus 3 gets nothing.
  custom.messages = {row("r0", 1, {true, false, true, false}), row("r1", 2, {false, false, false, true}, true),
                     row("r2", 3, {false, true, false, false}), row("r3", 4, {true, false, false, false}, true)};
  Project p = custom_project(custom);
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  const auto messages = row_messages(*c);
  std::vector<std::string> names;
  std::vector<std::uint64_t> interfaces;
  for (const auto* m : messages) {
    names.push_back(block_checks::text(*m, "Name"));
    interfaces.push_back(u64(m, "InterfaceUID"));
  }
  // Children follow their parent's buses, whatever their own flags say.
  EXPECT_EQ(names, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r0", "r1"}));
  // The UIDs are looked up by physical number, so the check doesn't depend on the values the build
  // hands out.
  const auto bus0 = interface_uid(*c, 0), bus1 = interface_uid(*c, 1), bus2 = interface_uid(*c, 2);
  EXPECT_EQ(interfaces, (std::vector<std::uint64_t>{bus0, bus0, bus1, bus1, bus2, bus2}));
  // A parent links to its child; the child is a linked message.
  EXPECT_EQ(u64(messages[0], "NextOutputMessageID"), messages[1]->uid);
  // The second copy of r0 must link to the second copy of r1. A link to messages[1] would lead
  // from bus 2 back to bus 0.
  EXPECT_EQ(u64(messages[4], "NextOutputMessageID"), messages[5]->uid);
  // Direction 2 is the event message that starts a chain and 1 the message it links to. The loader
  // tells them apart by the same values.
  EXPECT_EQ(u64(messages[0], "Direction"), 2u);
  EXPECT_EQ(u64(messages[1], "Direction"), 1u);
  // Each row ends with the UID of its block on the last bus it went out on.
  const auto& rows = custom_of(p).messages;
  // r0 went out on bus 0 as messages[0] and on bus 2 as messages[4]. The later one overwrites the
  // key, so the project remembers the bus 2 block.
  EXPECT_EQ(rows[0].uid, messages[4]->uid);
  EXPECT_EQ(rows[1].uid, messages[5]->uid);
  EXPECT_EQ(rows[2].uid, messages[2]->uid);
  EXPECT_EQ(rows[3].uid, messages[3]->uid);
}

TEST(CustomBuild, AFirstRowThatIsAChildFails) {
  CustomSettings custom;
  // A child takes its buses from the parent before it in the list, so a child in first place has
  // none to take. The build returns an error for the whole project, although r1 alone could be
  // built.
  custom.messages = {row("r0", 1, {false, false, false, false}, true), row("r1", 2, {true, false, false, false})};
  Project p = custom_project(custom);
  auto c = assemble(p);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().debug(), "ChildWithoutParent");
}

// Rows that go out on no bus get no block, so their keys aren't replaced by block UIDs, and what
// remains visible is the renumbering of duplicates.
TEST(CustomBuild, SharedKeysOfRowsBuiltOnNoBusAreRenumbered) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> keys;
    std::vector<std::uint16_t> want;
  };
  // Of several rows with one key the last keeps it, and the earlier ones take the highest free
  // keys from 65535 downwards. With {65535, 7, 7} the top key is in use, so the first 7 becomes
  // 65534. Keys that aren't shared stay as they are.
  const std::vector<Case> cases = {
      {"two rows with key 7", {7, 7}, {65535, 7}},
      {"65535 taken", {65535, 7, 7}, {65535, 65534, 7}},
      {"three alike", {9, 9, 9}, {65535, 65534, 9}},
      {"no shared key", {3, 4}, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomSettings custom;
    // The empty initializer gives a std::array of four false flags, so the row is sent on no bus.
    for (const auto key : c.keys) custom.messages.push_back(row("r", key, {}));
    Project p = custom_project(custom);
    ASSERT_TRUE(assemble(p));
    std::vector<std::uint16_t> keys;
    for (const auto& r : custom_of(p).messages) keys.push_back(r.uid);
    EXPECT_EQ(keys, c.want);
  }
}

TEST(CustomBuild, ContentFollowsItsRowsNewKey) {
  CustomSettings custom;
  custom.messages = {row("r0", 5, {true, false, false, false})};
  MessageLink link;
  // The link finds its row by key. The build replaces the row's key 5 with the UID of its message
  // block, so it has to change the link's key in step or the content would lose its row.
  link.message_uid = 5;
  // After the source and name come start bit, bit count, Intel byte order, signal type, factor and
  // offset.
  link.channels.push_back(MessageChannel{src::Internal{13}, "stamp", 0, 32, true, 0, 1.0, 0.0});
  custom.links = {link};
  Project p = custom_project(custom);
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  const auto messages = row_messages(*c);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(custom_of(p).links[0].message_uid, messages[0]->uid);
  // The mapping's output signal sits in the message; its source is a new
  // time-stamp parameter.
  const auto signals = of_kind(*c, 4);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(u64(signals[0], "MessageUID"), messages[0]->uid);
  // UIDs are 16 bits wide, while the property reader returns 64, hence the cast before the lookup.
  const auto* parameter = c->find_block(static_cast<std::uint16_t>(u64(signals[0], "InputUID")));
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->kind, 28);
  // The code inside src::Internal is carried over unchanged as the parameter type.
  EXPECT_EQ(u64(parameter, "Parameter_Type"), 13u);
}

// Makes a 32-bit channel sampled at 100 with value type 4. Callers vary just the name and the
// type, so a test that finds another rate or value type in a block knows it came from the build.
InternalParameterChannel channel(std::string name, std::uint8_t type) {
  InternalParameterChannel ch;
  ch.name = std::move(name);
  ch.parameter_type = type;
  ch.bit_count = 32;
  ch.sampling_rate = 100;
  ch.value_type = 4;
  return ch;
}

TEST(CustomBuild, PlainInternalParametersGiveOneBlockPerChannelAndNoMessage) {
  CustomSettings custom;
  InternalParameterMessage m;
  // The message has no bus flag and no trigger, so its channels become parameter blocks in list
  // order, with no output signal (kind 4) to carry them.
  m.channels = {channel("a", 12), channel("b", 7)};
  custom.internal_parameter_messages = {m};
  Project p = custom_project(custom);
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  const auto parameters = of_kind(*c, 28);
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(u64(parameters[0], "Parameter_Type"), 12u);
  EXPECT_EQ(u64(parameters[1], "Parameter_Type"), 7u);
  EXPECT_EQ(u64(parameters[1], "SamplingRate"), 100u);
  EXPECT_TRUE(of_kind(*c, 4).empty());
}

// Runs the custom interface step alone on a hand-made context, so that each UID can be predicted
// from the starting counter. A trigger message M1 and its answer M2 are made for each flagged bus.
TEST(CustomBuild, TriggeredPairTakesSecondUidsOnEveryFlaggedBus) {
  CustomSettings custom;
  InternalParameterMessage m;
  m.name = "Trig";
  m.trigger_identifier = 0x100;
  m.identifier = 0x200;
  m.can0 = true;
  m.can2 = true;
  m.channels = {channel("serial", 12), channel("batch", 1)};
  custom.triggered_messages = {m};
  Project p = custom_project(custom);

  block_checks::Assembly a;
  // One UID for each CAN bus, by bus number. Buses 0 and 2 are flagged, so the pairs must name
  // interfaces 11 and 13. The counter starts above these values, which keeps new UIDs clear of
  // them.
  a.context.can_interface_uids = {11, 12, 13, 14};
  a.context.uid_counter = 40;  // c
  const std::size_t custom_at = p.interfaces.size() - 1;
  ASSERT_TRUE(build::custom_interface_step(a.context, p, custom_at));
  const auto messages = a.of(3);
  ASSERT_EQ(messages.size(), 4u) << "one pair on bus 0, one on bus 2";
  // Per pair: M1, M2, then its channel blocks; each pair from the counter
  // as the one before left it (c, then c + 8).
  struct Pair {
    std::uint16_t m1, m2, first_parameter;
    std::uint64_t interface;
  };
  // From 40, M1 takes 41 and then 42, M2 takes 43 and then 44, and the two channels take 45 to 48
  // as parameter, signal, parameter, signal. The second pair starts from 48 and gets 50, 52 and 53
  // in the same way.
  const Pair pairs[] = {{42, 44, 45, 11}, {50, 52, 53, 13}};
  const auto parameters = a.of(28);
  const auto signals = a.of(4);
  ASSERT_EQ(parameters.size(), 4u);
  ASSERT_EQ(signals.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Pair& e = pairs[i];
    // These are positions in the assembly, not UIDs. Both messages of a pair stand next to each
    // other, so pair i starts at 2 * i.
    const std::size_t m1 = messages[2 * i], m2 = messages[2 * i + 1];
    EXPECT_EQ(a.context.uids[m1], e.m1);
    EXPECT_EQ(a.context.uids[m2], e.m2);
    // The first UIDs are gone from the index; the second ones find the blocks.
    EXPECT_FALSE(a.context.uid_index.contains(e.m1 - 1));
    // For the first pair this checks 43. If a first UID stayed in the index, one block could be
    // found under two UIDs.
    EXPECT_FALSE(a.context.uid_index.contains(e.m2 - 1));
    EXPECT_EQ(a.by_uid(e.m1), m1);
    EXPECT_EQ(a.by_uid(e.m2), m2);
    // The UID is held in the context's list, in the index and in the block itself, and the three
    // must agree after the change to the second UID.
    EXPECT_EQ(a.at(m1).uid, e.m1);
    EXPECT_EQ(a.u64(m1, "MessageIdentStart"), 0x100u);
    // Direction 0 is the received trigger and 1 the message sent in answer to it.
    EXPECT_EQ(a.u64(m1, "Direction"), 0u);
    EXPECT_EQ(a.u64(m2, "MessageIdentStart"), 0x200u);
    EXPECT_EQ(a.u64(m2, "Direction"), 1u);
    // M2 must name M1's second UID. M1's first one no longer leads to a block.
    EXPECT_EQ(a.u64(m2, "TriggeringMessageUniqueID"), e.m1);
    EXPECT_EQ(a.u64(m1, "InterfaceUID"), e.interface);
    EXPECT_EQ(a.u64(m2, "InterfaceUID"), e.interface);
    EXPECT_EQ(block_checks::text(a.at(m2), "Name"), "Trig");
    // Channel blocks: parameter, signal, parameter, signal.
    EXPECT_EQ(a.context.uids[parameters[2 * i]], e.first_parameter);
    EXPECT_EQ(a.context.uids[parameters[2 * i + 1]], e.first_parameter + 2);
    // The channels travel in the answer, so their signals belong to M2 and not to the trigger M1.
    EXPECT_EQ(a.u64(signals[2 * i], "MessageUID"), e.m2);
    EXPECT_EQ(a.u64(signals[2 * i], "InputUID"), e.first_parameter);
  }
  // Each pair uses eight UIDs, two for each message and four for its two channels: 40 + 2 * 8 =
  // 56.
  EXPECT_EQ(a.context.uid_counter, 56);
}

TEST(CustomBuild, AMappingFromALoggerInputWithoutItsBlockFails) {
  // One source of each kind that needs a block made by the channels interface. Internal and CAN
  // sources are absent because the build makes blocks for them itself, as other tests here show.
  const std::vector<ChannelSource> sources = {src::Analog{1}, src::Digital{3}, src::Thermocouple{0},
                                              src::Axis{1, 2}, src::Gnss{4}};
  for (const auto& source : sources) {
    // The index is the number of the variant's alternative, enough to tell which source failed.
    SCOPED_TRACE(source.index());
    CustomSettings custom;
    custom.messages = {row("r0", 1, {true, false, false, false})};
    MessageLink link;
    link.message_uid = 1;
    link.channels.push_back(MessageChannel{source, "Oil", 0, 8, true, 0, 1.0, 0.0});
    custom.links = {link};
    Project p = custom_project(custom);
    auto c = assemble(p);
    ASSERT_FALSE(c);
    // The error names the mapping ("Oil"), not the source, so the text is the same for each case.
    EXPECT_EQ(c.error().text(), "a periodic message sends Oil, which is not configured on the Channels bus");
    // With the channel bus, each source has its block.
    haldora_model::project::push_interface(p, InterfaceKind::Channels, 0).settings =
        testkit::config_build::every_input(0);
    // The failed build may already have put a block UID in the row's key. The link is expected to
    // name key 1, so the two are brought into line before the second build.
    custom_of(p).messages[0].uid = 1;
    auto with_inputs = assemble(p);
    ASSERT_TRUE(with_inputs) << with_inputs.error().text();
  }
}

TEST(CustomBuild, MappingsOfOneCanSignalShareItsSource) {
  CustomSettings custom;
  custom.messages = {row("r0", 1, {true, false, false, false}), row("r1", 2, {true, false, false, false})};
  // The fields are bus, identifier, extended flag, name, start bit, bit count, Intel byte order,
  // signal type, factor and offset. The copy below differs in the start bit alone, which is enough
  // to make it another signal.
  CanSignalSource speed{1, 0x123, false, "Speed", 8, 16, true, 0, 0.5, 1.0};
  CanSignalSource other = speed;
  other.start_bit = 24;
  MessageLink l1, l2;
  l1.message_uid = 1;
  l1.channels = {MessageChannel{speed, "s1", 0, 16, true, 0, 1.0, 0.0},
                 MessageChannel{speed, "s2", 16, 16, true, 0, 1.0, 0.0}};
  l2.message_uid = 2;
  l2.channels = {MessageChannel{speed, "s3", 0, 16, true, 0, 1.0, 0.0},
                 MessageChannel{other, "s4", 16, 16, true, 0, 1.0, 0.0}};
  custom.links = {l1, l2};
  Project p = custom_project(custom);
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  std::vector<const b::ConfigBlock*> sources, outputs;
  // Signals read from the bus have InputType 1 here. The rest are the output signals, which name
  // their source by InputUID.
  for (const auto* s : of_kind(*c, 4)) (u64(s, "InputType") == 1 ? sources : outputs).push_back(s);
  ASSERT_EQ(sources.size(), 2u);
  ASSERT_EQ(outputs.size(), 4u);
  std::vector<std::uint64_t> inputs;
  for (const auto* o : outputs) inputs.push_back(u64(o, "InputUID"));
  // s1, s2 and s3 share one source although s3 sits in another row, so sharing works across
  // messages. s4 reads start bit 24 and gets the second source.
  EXPECT_EQ(inputs, (std::vector<std::uint64_t>{sources[0]->uid, sources[0]->uid, sources[0]->uid, sources[1]->uid}));
  // Both sources read the one gateway message of identifier 0x123 on bus 1.
  EXPECT_EQ(u64(sources[0], "MessageUID"), u64(sources[1], "MessageUID"));
  const auto* gateway = c->find_block(static_cast<std::uint16_t>(u64(sources[0], "MessageUID")));
  ASSERT_NE(gateway, nullptr);
  EXPECT_EQ(block_checks::text(*gateway, "Name"), "Gateway");
  EXPECT_EQ(u64(gateway, "MessageIdentStart"), 0x123u);
  // The gateway message listens on the bus of the source, 1, and not on bus 0, where the rows are
  // sent.
  EXPECT_EQ(u64(gateway, "InterfaceUID"), interface_uid(*c, 1));
  // The source keeps the factor of the CAN signal, 0.5. The mapping's own factor, 1.0, belongs to
  // the output signal.
  EXPECT_EQ(b::get_f64(sources[0]->props, "ParA"), 0.5);
  EXPECT_EQ(u64(sources[1], "StartBit"), 24u);
}

TEST(CustomBuild, InternalSourcesTakeTheirTypeAndRate) {
  struct Case {
    std::uint8_t code;
    std::uint64_t value_type, rate;
  };
  // The mapping carries neither a value type nor a rate, so the build must choose them from the
  // code: 15 and 16 get value type 6 at 1000, 13 gets type 4 at 1, and 11 gets type 4 at 1000.
  for (const Case& t : {Case{15, 6, 1000}, Case{16, 6, 1000}, Case{13, 4, 1}, Case{11, 4, 1000}}) {
    SCOPED_TRACE(int(t.code));
    CustomSettings custom;
    custom.messages = {row("r0", 1, {true, false, false, false})};
    MessageLink link;
    link.message_uid = 1;
    link.channels = {MessageChannel{src::Internal{t.code}, "x", 0, 32, true, 0, 2.0, 0.0}};
    custom.links = {link};
    Project p = custom_project(custom);
    auto c = assemble(p);
    ASSERT_TRUE(c) << c.error().text();
    const auto parameters = of_kind(*c, 28);
    // A new project for each case leaves exactly one parameter block, the one made for the
    // mapping.
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(u64(parameters[0], "Value_Type"), t.value_type);
    EXPECT_EQ(u64(parameters[0], "SamplingRate"), t.rate);
  }
}

TEST(CustomBuild, ClockAndTemperatureParametersAreStreamedAndLogged) {
  for (const bool with_record : {true, false}) {
    SCOPED_TRACE(with_record);
    CustomSettings custom;
    if (with_record) {
      InternalParameterMessage m;
      // The serial number is there as a counterexample: it stands beside the clock in the same
      // message but must be neither streamed nor logged.
      m.channels = {channel("RTC", 11), channel("serial", 12)};
      custom.internal_parameter_messages = {m};
    }
    // A mapping from the clock makes an RTC block in the closing steps,
    // after the streaming step: it is not streamed.
    custom.messages = {row("r0", 1, {true, false, false, false})};
    MessageLink link;
    link.message_uid = 1;
    link.channels = {MessageChannel{src::Internal{11}, "x", 0, 32, true, 0, 2.0, 0.0}};
    custom.links = {link};
    Project p = custom_project(custom);
    auto c = assemble(p);
    ASSERT_TRUE(c) << c.error().text();
    const auto parameters = of_kind(*c, 28);
    // With the record there are the clock, the serial number and the mapping's own clock block,
    // three in all. Without it just the mapping's block is left.
    ASSERT_EQ(parameters.size(), with_record ? 3u : 1u);
    // Counts the blocks of a kind that refer to a parameter by UID. Counting, rather than looking
    // for one, also catches a parameter that is streamed or logged twice.
    const auto count = [&](std::uint16_t kind, const char* prop, std::uint16_t uid) {
      const auto blocks = of_kind(*c, kind);
      return std::count_if(blocks.begin(), blocks.end(), [&](const b::ConfigBlock* x) { return u64(x, prop) == uid; });
    };
    for (const auto* parameter : parameters) {
      // Two clock blocks have type 11, so the type alone can't tell them apart. The recorded one
      // comes first because the closing steps add the mapping's block later.
      const bool streamed = with_record && u64(parameter, "Parameter_Type") == 11 && parameter == parameters[0];
      EXPECT_EQ(count(17, "InputUID", parameter->uid), streamed ? 1 : 0);
      EXPECT_EQ(count(14, "InputMessageUID", parameter->uid), streamed ? 1 : 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Loading

void put(b::ConfigBlock& block, const Props& props) {
  // Overwrites properties the block already has and adds none, so a misspelt name fails here. The
  // ASSERT leaves just this function: the caller goes on, with the test marked as failed.
  for (const auto& [name, value] : props) {
    const auto at = b::find_prop(block.props, name);
    ASSERT_TRUE(at.has_value()) << name << " on kind " << block.kind;
    block.props[*at].value = value;
  }
}
// Adds a block with its default properties and then sets the given ones. Tests that edit a block
// later look it up again with find_block, since further additions may move the blocks.
b::ConfigBlock& add(b::ZvdConfig& c, std::uint16_t kind, std::uint16_t uid, const Props& props = {}) {
  auto& block = zc::add(c, kind, uid);
  put(block, props);
  return block;
}
load::LoadRun run_over(const b::ZvdConfig& c, bool compat = false) {
  load::LoadRun run;
  run.compat = compat;
  // The run keeps a plain pointer, so the configuration must outlive it. The bus table is computed
  // from the blocks as they are now, so finish the edits before calling this.
  run.config = &c;
  run.bus_table = zvd::reader::build_uid_bus_table(c);
  return run;
}
BusSettings& can_of(Project& p, std::uint8_t bus) {
  for (auto& i : p.interfaces) {
    // Matches by bus number, not by position, because the loader appends the buses a project lacks
    // and the order can then be 2, 0, 1, 3.
    if (i.kind == InterfaceKind::Can && i.index == bus) return std::get<BusSettings>(i.settings);
  }
  throw std::out_of_range("no CAN bus");
}
std::vector<std::string> names_of(const std::vector<OutputMessageRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// CAN interface 2 on bus 0, a response message 8, and a UDS block 9 whose
// chain starts at request 10.
b::ZvdConfig request_config() {
  b::ZvdConfig c = zc::log_config();
  zc::can_interface(c, 2, 0);
  add(c, 3, 8, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x7E8)}});
  // Request 10 doesn't exist yet. A test that loads this configuration has to add it with
  // request().
  add(c, 41, 9, {{"FirstUDSMessageUID", u16(10)}});
  return c;
}
void request(b::ZvdConfig& c, std::uint16_t uid, std::string name, std::uint16_t next) {
  // ResponseUID is what makes the message a request, and block 8 supplies the response identifier
  // 0x7E8 that the loaded row carries. A next value of 0 ends the chain.
  add(c, 3, uid, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}, {"ResponseUID", u16(8)}, {"Name", text(name)},
                  {"MessageIdentStart", u32(0x7E0)}, {"NextOutputMessageID", u16(next)}});
}

TEST(RequestChains, OnceAndCyclicParts) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::uint16_t>> links;  // A, B, C at UIDs 10, 11, 12
    bool compat;
    std::vector<std::string> once, cyclic;
  };
  // A chain is followed until it ends or meets a request again. In A>B>C>B the walk is 10, 11, 12,
  // 11: what precedes the repeated B is sent once, and B and C form the cycle. If the link leads
  // back to A, the once part is empty, and if it ends at 0, the cyclic part is.
  const std::vector<Case> cases = {
      {"A>B>C>B", {{"A", 11}, {"B", 12}, {"C", 11}}, false, {"A"}, {"B", "C"}},
      {"A>B>A", {{"A", 11}, {"B", 10}}, false, {}, {"A", "B"}},
      {"A>B ends", {{"A", 11}, {"B", 0}}, false, {"A", "B"}, {}},
      {"A alone", {{"A", 0}}, false, {"A"}, {}},
      // The older mode ends a chain the same way.
      {"compat A>B ends", {{"A", 11}, {"B", 0}}, true, {"A", "B"}, {}},
      {"compat A alone", {{"A", 0}}, true, {"A"}, {}},
      {"compat A>B>A", {{"A", 11}, {"B", 10}}, true, {}, {"A", "B"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    b::ZvdConfig c = request_config();
    for (std::size_t i = 0; i < t.links.size(); ++i) {
      request(c, static_cast<std::uint16_t>(10 + i), t.links[i].first, t.links[i].second);
    }
    // The project starts with no interfaces, so the loader has to create the CAN bus that can_of
    // looks up.
    Project p;
    ASSERT_TRUE(load::messages::load_request_chains(c, t.compat, p));
    auto& bus = can_of(p, 0);
    EXPECT_EQ(names_of(bus.ecu_commands_a), t.once);
    EXPECT_EQ(names_of(bus.ecu_commands_b), t.cyclic);
    for (const auto& r : bus.ecu_commands_a) {
      // The rows are flagged for the one bus their interface stands for, here bus 0.
      EXPECT_TRUE(r.can0 && !r.can1 && !r.can2 && !r.can3);
      EXPECT_EQ(r.rx_ident, 0x7E8u);
    }
    ASSERT_EQ(p.interfaces[0].databases.size(), 1u);
    EXPECT_EQ(p.interfaces[0].databases[0].flag, 5);
  }
}

TEST(RequestChains, BusesAndFailures) {
  {
    SCOPED_TRACE("no UDS or XCP block: CAN buses 0 to 3 all the same");
    b::ZvdConfig c = zc::log_config();
    Project p;
    haldora_model::project::push_interface(p, InterfaceKind::Can, 2);
    ASSERT_TRUE(load::messages::load_request_chains(c, false, p));
    std::vector<int> buses;
    for (const auto& i : p.interfaces) {
      EXPECT_EQ(i.kind, InterfaceKind::Can);
      EXPECT_TRUE(i.databases.empty());
      buses.push_back(i.index);
    }
    // Bus 2 was there before and keeps its place without being doubled. The missing buses follow
    // in ascending order.
    EXPECT_EQ(buses, (std::vector<int>{2, 0, 1, 3}));
  }
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> edit;
    std::string debug;
  };
  // NotCanInterface and MissingBlock name the UID that was looked up, such as 5, 77 or 99.
  // BrokenChain names the request holding the link, so a link from 10 to 8 reports 10.
  const std::vector<Case> cases = {
      {"a request on an SD interface, starting no chain",
       [](b::ZvdConfig& c) {
         add(c, 13, 5);
         request(c, 10, "A", 0);
         request(c, 11, "X", 0);
         // X is moved to interface 5 after it is made, because request() puts each message on
         // interface 2. It belongs to no chain, yet the load must still fail.
         put(*c.find_block(11), {{"InterfaceUID", u16(5)}});
       },
       "NotCanInterface(5)"},
      {"a request on no block",
       [](b::ZvdConfig& c) {
         request(c, 10, "A", 0);
         put(*c.find_block(10), {{"InterfaceUID", u16(77)}});
       },
       "MissingBlock(77)"},
      {"a link to no block", [](b::ZvdConfig& c) { request(c, 10, "A", 99); }, "MissingBlock(99)"},
      {"a link to a block that is no request",
       [](b::ZvdConfig& c) { request(c, 10, "A", 8); },
       "BrokenChain(10)"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    b::ZvdConfig c = request_config();
    t.edit(c);
    Project p;
    auto r = load::messages::load_request_chains(c, false, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), t.debug);
  }
}

TEST(RequestChains, XcpUnlockFilesAndDaqIdentifiers) {
  b::ZvdConfig c = request_config();
  request(c, 10, "A", 0);
  add(c, 3, 20, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x300)}});
  add(c, 3, 21, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x300)}});
  add(c, 3, 22, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0)}});
  add(c, 3, 23, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x301)}});
  b::ValueList daq;
  // 20 gives 0x300. 21 has the same identifier and the second 20 is a repeat, so neither adds
  // anything. 22 has identifier 0, 99 has no block, and 23 gives 0x301. Duplicates are thus judged
  // by identifier, not by UID.
  for (const std::uint16_t uid : {20, 21, 20, 22, 99, 23}) daq.push_back(u16(uid));
  // A first XCP block's lists are replaced by the second's.
  add(c, 45, 30, {{"FirstMessageUID", u16(10)}, {"UnlockFileName", b::PropValue::text_list({"first.dll"})}});
  // Both slash styles separate path components and a trailing one is ignored, so "/tmp/x/" gives
  // "x", while "dir\..\" ends in ".." and is dropped. The control character's literal is split
  // because b is a hex digit and would otherwise become part of the escape.
  add(c, 45, 31,
      {{"FirstMessageUID", u16(10)},
       {"DAQMessageUID", b::PropValue::list(daq)},
       {"UnlockFileName", b::PropValue::text_list({"C:\\keys\\seed.dll", "..", "", "a\x01" "b", "/tmp/x/", ".",
                                                   "../../etc/passwd", "dir\\..\\"})}});
  Project p;
  ASSERT_TRUE(load::messages::load_request_chains(c, false, p));
  const auto& bus = can_of(p, 0);
  // Only the last path component is kept; names that lead nowhere safe or
  // hold control characters are dropped.
  EXPECT_EQ(bus.seed_key_files, (std::vector<std::string>{"seed.dll", "x", "passwd"}));
  EXPECT_EQ(bus.daq_idents, (std::vector<std::uint32_t>{0x300, 0x301}));
}

TEST(OutputOrder, SortByNextOutput) {
  std::vector<b::ConfigBlock> blocks;
  // P and R share 5, and Q shares 0 with the block without a key added below. These ties show that
  // the sort is stable. The signed -1 must come after the largest ordinary key, not before 0.
  const std::vector<b::PropValue> keys = {u16(5), u16(0), u16(5), u16(3), b::PropValue::i32(-1), u16(1)};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto block = b::new_block(3, 0, static_cast<std::uint16_t>(100 + i));
    put(block, {{"NextOutputMessageID", keys[i]}});
    blocks.push_back(std::move(block));
  }
  // No key at all sorts with 0.
  blocks.push_back(b::new_block(3, 0, 106));
  auto& props = blocks.back().props;
  // A new block has the property by default, so it is erased to get a block with no key at all.
  props.erase(props.begin() + static_cast<std::ptrdiff_t>(*b::find_prop(props, "NextOutputMessageID")));
  std::vector<const b::ConfigBlock*> list;
  // The pointers are collected after the last push_back, because a growing vector may move its
  // blocks.
  for (const auto& block : blocks) list.push_back(&block);
  load::sort_by_next_output(list);
  std::vector<int> order;
  for (const auto* block : list) order.push_back(block->uid - 100);
  // P Q R S T U V: Q V, U, S, P R, then -1 last.
  EXPECT_EQ(order, (std::vector<int>{1, 6, 5, 3, 0, 2, 4}));
}

// CAN interface 2 on bus 0; an event message 10 of the custom interface.
b::ZvdConfig event_config() {
  b::ZvdConfig c = zc::log_config();
  zc::can_interface(c, 2, 0);
  // Direction 2 makes this an event message, and the loader starts its chains from those.
  add(c, 3, 10, {{"InterfaceUID", u16(2)}, {"Direction", u8(2)}, {"Name", text("E")}, {"MessageIdentStart", u32(0x10)}});
  return c;
}
load::Result<> load_messages(const b::ZvdConfig& c, Project& p, bool compat = false) {
  const auto run = run_over(c, compat);
  const load::messages::MessageIndex index(c);
  // Both loaders share one run and one index over the same configuration. The output messages go
  // first, and if they fail the parameters aren't loaded and that error is returned.
  if (auto r = load::messages::load_output_messages(run, index, p); !r) return r;
  return load::messages::load_internal_parameters(run, index, p);
}

TEST(OutputMessages, ChainsGiveOneRowPerMessage) {
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> edit;
    std::vector<std::string> rows;
    std::vector<std::pair<bool, bool>> linked_child;
  };
  const auto link = [](b::ZvdConfig& c, std::uint16_t from, std::uint16_t to) {
    put(*c.find_block(from), {{"NextOutputMessageID", u16(to)}});
  };
  const auto plain = [](b::ZvdConfig& c, std::uint16_t uid, const char* name, std::uint8_t direction) {
    add(c, 3, uid, {{"InterfaceUID", u16(2)}, {"Direction", u8(direction)}, {"Name", text(name)}});
  };
  // In E>M>E the walk stops when it meets E again, so each message has one row. When E and F both
  // link to M, M's row follows E, the first to reach it, and F is still marked as linked. A link
  // to a request also leaves E marked, though no child row follows.
  const std::vector<Case> cases = {
      {"alone", [](b::ZvdConfig&) {}, {"E"}, {{false, false}}},
      {"E>M>E",
       [&](b::ZvdConfig& c) {
         plain(c, 11, "M", 1);
         link(c, 10, 11);
         link(c, 11, 10);
       },
       {"E", "M"},
       {{true, false}, {true, true}}},
      {"a link to a request ends the chain",
       [&](b::ZvdConfig& c) {
         plain(c, 11, "R", 1);
         // A ResponseUID other than 0 turns the message into a request, which belongs to the
         // request chains and not to the output rows.
         put(*c.find_block(11), {{"ResponseUID", u16(10)}});
         link(c, 10, 11);
       },
       {"E"},
       {{true, false}}},
      {"two events share M: one row",
       [&](b::ZvdConfig& c) {
         plain(c, 11, "M", 1);
         plain(c, 12, "F", 2);
         link(c, 10, 11);
         link(c, 12, 11);
       },
       {"E", "M", "F"},
       {{true, false}, {true, true}, {true, false}}},
      {"a message no event reaches gets no row",
       [&](b::ZvdConfig& c) { plain(c, 11, "M", 1); },
       {"E"},
       {{false, false}}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    b::ZvdConfig c = event_config();
    t.edit(c);
    Project p;
    // With the CAN bus already at index 0, the loader's custom interface lands at index 1, where
    // the check of the entry's flag looks for it.
    haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
    ASSERT_TRUE(load_messages(c, p));
    const auto& custom = custom_of(p);
    EXPECT_EQ(names_of(custom.messages), t.rows);
    // The name check above doesn't stop the test, so the shorter length keeps the loop within both
    // lists when the row count is wrong.
    for (std::size_t i = 0; i < std::min(custom.messages.size(), t.linked_child.size()); ++i) {
      EXPECT_EQ(custom.messages[i].linked, t.linked_child[i].first) << i;
      EXPECT_EQ(custom.messages[i].is_child, t.linked_child[i].second) << i;
    }
    EXPECT_TRUE(custom.messages[0].can0);
    EXPECT_EQ(p.interfaces[1].databases.at(0).flag, 24);
  }
}

TEST(OutputContent, PlainCopiesMappingsAndSources) {
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> edit;
    std::size_t copies;
    std::optional<ChannelSource> source;
  };
  const auto signal = [](b::ZvdConfig& c, std::uint16_t input, const Props& more) {
    add(c, 4, 30, {{"MessageUID", u16(10)}, {"InputUID", u16(input)}, {"Name", text("sig")}, {"Endian", u8(1)},
                   {"ParA", b::PropValue::f64(1.0)}, {"StartBit", u16(8)}, {"BitCount", b::PropValue::u32(32)}});
    // The extra properties are written last and so override the defaults above. That is how one
    // case gets a factor of 2.0.
    put(*c.find_block(30), more);
  };
  // An internal parameter sent with factor 1 comes back as a copy in params. With any scaling, or
  // from another kind of source, it comes back as a mapping in channels, because a copy has no
  // place for the factor.
  const std::vector<Case> cases = {
      {"plain copy of the clock",
       [&](b::ZvdConfig& c) {
         add(c, 28, 20, {{"Parameter_Type", u8(11)}});
         signal(c, 20, {});
       },
       1, std::nullopt},
      {"scaled clock: a mapping",
       [&](b::ZvdConfig& c) {
         add(c, 28, 20, {{"Parameter_Type", u8(11)}});
         signal(c, 20, {{"ParA", b::PropValue::f64(2.0)}});
       },
       0, ChannelSource{src::Internal{11}}},
      {"gyro axis 2",
       [&](b::ZvdConfig& c) {
         // The first number of src::Axis is the sensor group, 1 for blocks of kind 25 and 2 for
         // kind 43. The second is the axis or angle stored in the block.
         add(c, 25, 20, {{"Axis", u8(2)}});
         signal(c, 20, {});
       },
       0, ChannelSource{src::Axis{1, 2}}},
      {"orientation angle 1",
       [&](b::ZvdConfig& c) {
         add(c, 43, 20, {{"Angle", u8(1)}});
         signal(c, 20, {});
       },
       0, ChannelSource{src::Axis{2, 1}}},
      {"thermocouple 3",
       [&](b::ZvdConfig& c) {
         add(c, 38, 20, {{"PhysicalNumber", u8(3)}});
         signal(c, 20, {});
       },
       0, ChannelSource{src::Thermocouple{3}}},
      {"a counter adds nothing",
       [&](b::ZvdConfig& c) {
         add(c, 6, 20);
         signal(c, 20, {});
       },
       0, std::nullopt},
      {"a received CAN signal",
       [&](b::ZvdConfig& c) {
         // The source is put together from two blocks: bus, identifier and extended flag come from
         // message 19, the rest from signal 20. The factor is stored as a single and must come
         // back as 0.1, not as the widened 0.10000000149.
         add(c, 3, 19, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x123)}, {"IsExtended", u8(1)}});
         add(c, 4, 20, {{"MessageUID", u16(19)}, {"Name", text("Speed")}, {"StartBit", u16(4)},
                        {"BitCount", b::PropValue::u32(12)}, {"Endian", u8(0)}, {"SignalType", u8(1)},
                        {"ParA", b::PropValue::f32(0.1f)}, {"ParB", b::PropValue::f64(-40.0)}});
         signal(c, 20, {});
       },
       0, ChannelSource{CanSignalSource{0, 0x123, true, "Speed", 4, 12, false, 1, 0.1, -40.0}}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    b::ZvdConfig c = event_config();
    t.edit(c);
    Project p;
    haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
    ASSERT_TRUE(load_messages(c, p));
    const auto& custom = custom_of(p);
    const std::size_t mappings = t.source ? 1 : 0;
    if (t.copies == 0 && mappings == 0) {
      // A row without any content gets no link at all, rather than an empty one.
      EXPECT_TRUE(custom.links.empty());
      continue;
    }
    ASSERT_EQ(custom.links.size(), 1u);
    const auto& link = custom.links[0];
    EXPECT_EQ(link.message_uid, 10);
    ASSERT_EQ(link.params.size(), t.copies);
    if (t.copies) {
      EXPECT_EQ(link.params[0].parameters.at(0).param_type, 11);
      EXPECT_EQ(link.params[0].parameters.at(0).start_bit, 8);
      EXPECT_EQ(link.params[0].name, std::optional<std::string>("sig"));
      EXPECT_TRUE(link.params[0].can0);
    }
    ASSERT_EQ(link.channels.size(), mappings);
    if (mappings) {
      EXPECT_EQ(link.channels[0].source, *t.source);
      EXPECT_EQ(link.channels[0].name, "sig");
      EXPECT_EQ(link.channels[0].start_bit, 8);
      EXPECT_TRUE(link.channels[0].intel);
    }
  }
}

TEST(OutputContent, InputMessageAndLogging) {
  b::ZvdConfig c = event_config();
  add(c, 3, 19, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x100)}, {"MessageIdentEnd", u32(0x1FF)}});
  add(c, 3, 18, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}, {"Name", text("F")}});
  put(*c.find_block(10), {{"InputMessageUID", u16(19)}});
  // G takes its input from F, which has Direction 1 and is itself sent, so G must get no gateway.
  // F has no row either, since no event links to it.
  add(c, 3, 11, {{"InterfaceUID", u16(2)}, {"Direction", u8(2)}, {"Name", text("G")}, {"InputMessageUID", u16(18)}});
  add(c, 13, 40);
  // Two log entries for the same message still give a single log_tx flag on E. G has none and
  // stays unlogged.
  add(c, 14, 41, {{"InterfaceUID", u16(40)}, {"InputMessageUID", u16(10)}});
  add(c, 14, 42, {{"InterfaceUID", u16(40)}, {"InputMessageUID", u16(10)}});
  for (const bool compat : {false, true}) {
    SCOPED_TRACE(compat);
    Project p;
    haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
    ASSERT_TRUE(load_messages(c, p, compat));
    const auto& custom = custom_of(p);
    ASSERT_EQ(names_of(custom.messages), (std::vector<std::string>{"E", "G"}));
    EXPECT_TRUE(custom.messages[0].log_tx);
    EXPECT_FALSE(custom.messages[1].log_tx);
    // An input message that is itself sent is no input; the older mode
    // reads none.
    if (compat) {
      EXPECT_TRUE(custom.links.empty());
      continue;
    }
    ASSERT_EQ(custom.links.size(), 1u);
    ASSERT_TRUE(custom.links[0].gateway.has_value());
    // Bus 0 comes from the interface of message 19, and the range from its first and last
    // identifiers.
    EXPECT_EQ(*custom.links[0].gateway, (haldora_model::project::GatewayRange{0, 0x100, 0x1FF, false}));
  }
}

TEST(InternalParameters, ClockTemperaturesAndTriggeredMessages) {
  struct Case {
    std::string name;
    std::function<void(b::ZvdConfig&)> edit;
    bool compat;
    std::vector<std::string> plain;      // names of the plain messages
    std::vector<std::size_t> triggered;  // channels per triggered message
    std::vector<int> entries;
  };
  const auto parameter = [](b::ZvdConfig& c, std::uint16_t uid, std::uint8_t type) {
    // Rate and value type are the same for each parameter, so the type alone decides how the
    // loader treats it.
    add(c, 28, uid, {{"Parameter_Type", u8(type)}, {"SamplingRate", u16(1000)}, {"Value_Type", u8(4)}});
  };
  const auto sent = [](b::ZvdConfig& c, std::uint16_t signal, std::uint16_t parameter, std::uint16_t message) {
    add(c, 4, signal, {{"InputUID", u16(parameter)}, {"MessageUID", u16(message)}, {"Name", text("p")}});
  };
  const auto triggered = [](b::ZvdConfig& c, std::uint16_t uid, std::uint32_t ident) {
    // Both triggered messages name the trigger block 50, which the case itself has to add. The
    // name carries the UID, so the check at the end can tell which message supplied it.
    add(c, 3, uid, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}, {"TriggeringMessageUniqueID", u16(50)},
                    {"MessageIdentStart", u32(ident)}, {"Name", text("T" + std::to_string(uid))}});
  };
  // Clock and temperature parameters become plain messages, one for each type, unless an output
  // message sends them and nothing logs them. Parameters sent under one trigger are gathered into
  // one triggered message. A parameter of an event message yields nothing here, because
  // load_output_messages handles it.
  const std::vector<Case> cases = {
      {"two clocks give one message",
       [&](b::ZvdConfig& c) {
         parameter(c, 20, 11);
         parameter(c, 21, 11);
         parameter(c, 22, 15);
       },
       false, {"RTC", "IMU Temperature"}, {}, {26}},
      {"a clock an output message sends, unlogged",
       [&](b::ZvdConfig& c) {
         parameter(c, 20, 11);
         add(c, 3, 60, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}});
         sent(c, 30, 20, 60);
       },
       false, {}, {}, {}},
      {"the same clock logged",
       [&](b::ZvdConfig& c) {
         parameter(c, 20, 11);
         add(c, 3, 60, {{"InterfaceUID", u16(2)}, {"Direction", u8(1)}});
         sent(c, 30, 20, 60);
         add(c, 14, 61, {{"InputMessageUID", u16(20)}});
       },
       false, {"RTC"}, {}, {26}},
      {"two parameters under one trigger",
       [&](b::ZvdConfig& c) {
         add(c, 3, 50, {{"InterfaceUID", u16(2)}, {"MessageIdentStart", u32(0x100)}});
         triggered(c, 40, 0x201);
         triggered(c, 41, 0x202);
         parameter(c, 20, 12);
         parameter(c, 21, 1);
         sent(c, 30, 20, 40);
         sent(c, 31, 21, 41);
       },
       false, {}, {2}, {25}},
      {"a serial number no signal sends, then a clock (older mode)",
       [&](b::ZvdConfig& c) {
         parameter(c, 20, 12);
         parameter(c, 21, 11);
       },
       true, {"RTC"}, {}, {25, 26}},
      {"a parameter of an event message is left to the output messages",
       [&](b::ZvdConfig& c) {
         parameter(c, 20, 12);
         add(c, 3, 60, {{"InterfaceUID", u16(2)}, {"Direction", u8(2)}});
         sent(c, 30, 20, 60);
       },
       false, {}, {}, {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    b::ZvdConfig c = zc::log_config();
    zc::can_interface(c, 2, 0);
    t.edit(c);
    Project p;
    const auto run = run_over(c, t.compat);
    const load::messages::MessageIndex index(c);
    // Called without load_output_messages, to see this step's own result. It has to add the custom
    // interface even where the lists stay empty, since custom_of throws otherwise.
    ASSERT_TRUE(load::messages::load_internal_parameters(run, index, p));
    const auto& custom = custom_of(p);
    std::vector<std::string> plain;
    // A message without a name shows up as "?" and fails the comparison, instead of throwing.
    for (const auto& m : custom.internal_parameter_messages) plain.push_back(m.name.value_or("?"));
    EXPECT_EQ(plain, t.plain);
    std::vector<std::size_t> channels;
    for (const auto& m : custom.triggered_messages) channels.push_back(m.channels.size());
    EXPECT_EQ(channels, t.triggered);
    std::vector<int> entries;
    // The project began empty, so the custom interface is the first one.
    for (const auto& e : p.interfaces[0].databases) entries.push_back(e.flag);
    EXPECT_EQ(entries, t.entries);
    if (!custom.triggered_messages.empty()) {
      const auto& m = custom.triggered_messages[0];
      EXPECT_EQ(m.trigger_identifier, 0x100u);
      EXPECT_EQ(m.identifier, 0x202u);  // the last message met
      EXPECT_EQ(m.name, std::optional<std::string>("T41"));
      EXPECT_TRUE(m.can0 && !m.can1);
    }
  }
}

TEST(ReadScale, ShortestTextOfTheSingle) {
  struct Case {
    b::PropValue stored;
    double want;
  };
  // A stored number is reduced to a single, and its shortest decimal text is read back as a
  // double. Plain widening would turn 0.1f into 0.10000000149. 16777217 is 2^24 + 1, which a
  // single can't hold, so it becomes 16777216. Text counts as 0, as does a missing property.
  const std::vector<Case> cases = {
      {b::PropValue::f32(0.1f), 0.1},
      {b::PropValue::f64(0.1), 0.1},
      {b::PropValue::f32(1e-7f), 1e-7},
      {b::PropValue::f64(3.4e38), 3.4e38},
      {b::PropValue::f32(1e-45f), 1e-45},  // the smallest subnormal
      {b::PropValue::u32(16777217), 16777216.0},
      {b::PropValue::i32(-3), -3.0},
      {b::PropValue::text("2"), 0.0},
  };
  for (const auto& t : cases) {
    b::PropertyList props;
    // The property is declared as a double in each case while the stored value has another type in
    // most of them, so read_scale must go by the value.
    ASSERT_TRUE(b::add_prop(props, "ParA", b::Mode::Scalar, b::kF64, b::CountSpec::none(), t.stored));
    EXPECT_EQ(load::read_scale(props, "ParA"), t.want);
  }
  EXPECT_EQ(load::read_scale({}, "ParB"), 0.0);
}

// ---------------------------------------------------------------------------
// Both ways

Project round_trip_project() {
  // Streaming over USB on: the output content and the clock are streamed,
  // which a load reads as the project's streaming switch.
  Project p = ProjectBuilder().usb_live().can_bus(0).can_bus(1).can_bus(2).can_bus(3).build();
  // The inputs become interface 4, behind the four CAN buses. emptied() relies on that index.
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0).settings =
      testkit::config_build::every_input(0);
  CustomSettings custom;
  // Rows in the order a load gives them back: event messages without a
  // next message first, each on one bus.
  custom.messages = {row("r2", 3, {false, true, false, false}), row("r0", 1, {true, false, false, false}),
                     row("r1", 2, {}, true)};
  custom.messages[1].log_tx = true;
  custom.messages[1].period = 100;
  custom.messages[1].data = {1, 2, 3};
  MessageLink l0;
  l0.message_uid = 1;
  // A digital input, a CAN signal, an axis and a GNSS value share one 8-byte message, at start
  // bits 0, 8, 24 and 40. The axis uses the other byte order, so both orders make the trip.
  l0.channels = {MessageChannel{src::Digital{3}, "dig", 0, 1, true, 0, 1.0, 0.0},
                 MessageChannel{CanSignalSource{1, 0x123, false, "Speed", 8, 16, true, 0, 0.1, 0.0}, "spd", 8, 16,
                                true, 1, 0.5, -1.0},
                 MessageChannel{src::Axis{0, 2}, "acc", 24, 16, false, 1, 0.01, 0.0},
                 MessageChannel{src::Gnss{4}, "sog", 40, 16, true, 0, 1.0, 0.0}};
  MessageLink l2;
  // Key 3 is r2, which sends no mappings but has a gateway range and a parameter copy, the two
  // other forms of content.
  l2.message_uid = 3;
  l2.gateway = haldora_model::project::GatewayRange{2, 0x300, 0x30F, false};
  InternalParameterMessage copy;
  // A clock copied here would also come back as a plain clock message: the
  // build streams and logs every clock parameter once the interface has
  // parameter messages, and the load reads a logged clock as one.
  copy.name = "number";
  copy.can0 = true;
  copy.channels = {channel("number", 12)};
  copy.channels[0].start_bit = 0;
  l2.params = {build::parameter_group_of(copy)};
  custom.links = {l0, l2};
  InternalParameterMessage trig;
  trig.name = "Trig";
  trig.trigger_identifier = 0x100;
  trig.identifier = 0x200;
  trig.can1 = true;
  trig.channels = {channel("serial", 12)};
  custom.triggered_messages = {trig};
  custom.internal_parameter_messages = {};
  haldora_model::project::push_interface(p, InterfaceKind::Custom, 0).settings = std::move(custom);
  return p;
}

// Byte equality, with the blocks that differ shown when it fails.
void expect_same_blocks(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
  if (want == got) return;
  const auto a = testkit::config_build::read_zvc(want), c = testkit::config_build::read_zvc(got);
  ASSERT_TRUE(a && c);
  const auto lines_a = testkit::config_build::dump(*a), lines_c = testkit::config_build::dump(*c);
  int shown = 0;
  for (std::size_t i = 0; i < std::max(lines_a.size(), lines_c.size()); ++i) {
    const std::string x = i < lines_a.size() ? lines_a[i] : "(none)", y = i < lines_c.size() ? lines_c[i] : "(none)";
    EXPECT_EQ(x, y) << "block " << i;
    // The counter moves only for a differing block, because && skips the increment when the lines
    // agree. At most six differences are shown.
    if (x != y && ++shown == 6) break;
  }
  // Fails the test even if the dumps agree, for the bytes can differ in something a dump doesn't
  // show.
  ADD_FAILURE() << "the bytes differ";
}

// The same interfaces with the custom lists and the inputs emptied.
Project emptied(const Project& project) {
  // Works on a copy and keeps the project's other settings, so what the load must restore is
  // limited to the custom lists and the inputs. std::get throws if interface 4 isn't the inputs.
  Project loaded = project;
  custom_of(loaded) = CustomSettings{};
  std::get<haldora_model::buses::InputSettings>(loaded.interfaces[4].settings) = {};
  return loaded;
}

TEST(CustomRoundTrip, BuildLoadBuildGivesTheSameBytes) {
  const Project project = round_trip_project();
  // Both builds draw from the same fixed source. With real random numbers the bytes could differ
  // without any fault in the load.
  const testkit::config_build::FixedRandom random;
  auto first = build::build_zvc_bytes(project, false, {}, random.source());
  ASSERT_TRUE(first) << first.error().text();
  Project loaded = emptied(project);
  auto summary = load::load_project(block_checks::schema(), false, loaded, *first, true);
  ASSERT_TRUE(summary) << summary.error().text();
  const auto& back = custom_of(loaded);
  // In the order the buses send them: bus 0's parent and child, then bus 1's row.
  EXPECT_EQ(names_of(back.messages), (std::vector<std::string>{"r0", "r1", "r2"}));
  // The loaded rows carry other keys and another order than the original ones. Equal bytes show
  // that neither affects the output.
  auto second = build::build_zvc_bytes(loaded, false, {}, random.source());
  ASSERT_TRUE(second) << second.error().text();
  expect_same_blocks(*first, *second);
}

TEST(CustomService, BuildsAndLoadsAtOnceMatchSingleRuns) {
  auto service = haldora_config::ConfigService::from_schema_text(
      testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"), false,
      testkit::config_build::FixedRandom{}.source());
  ASSERT_TRUE(service.has_value());
  const Project project = round_trip_project();
  // This single build and the single load below are the reference for the results of the threads.
  auto single = (*service)->build_zvc(project);
  ASSERT_TRUE(single);
  Project single_load = emptied(project);
  ASSERT_TRUE((*service)->load_into(single_load, *single, true));

  std::vector<std::vector<std::uint8_t>> built(4);
  std::vector<Project> loads(4, emptied(project));
  // Entries 0 to 3 are the builds and 4 to 7 the loads. Each thread writes elements of its own in
  // vectors that don't grow, so no lock is needed. vector<bool> wouldn't do here, because it packs
  // neighbouring flags into shared bytes.
  std::vector<int> ok(8, 0);
  {
    // The jthreads join when this scope closes, so the results below are read after the threads
    // have finished.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < 4; ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      // Everything else is captured by reference and outlives the scope.
      threads.emplace_back([&, i] {
        auto r = (*service)->build_zvc(project);
        if (r) built[i] = std::move(*r), ok[i] = 1;
      });
      threads.emplace_back([&, i] { ok[4 + i] = (*service)->load_into(loads[i], *single, true) ? 1 : 0; });
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ok[i], 1);
    EXPECT_EQ(ok[4 + i], 1);
    // Compared inside EXPECT_TRUE, so a mismatch prints the index and not two whole byte buffers.
    EXPECT_TRUE(built[i] == *single) << i;
    EXPECT_EQ(custom_of(loads[i]), custom_of(single_load)) << i;
    // Builds from each loaded project as well, so a load disturbed by its neighbours would also
    // show in the bytes.
    auto again = (*service)->build_zvc(loads[i]);
    ASSERT_TRUE(again);
    expect_same_blocks(*single, *again);
  }
}

}  // namespace

/*
 * Tests how a project's triggers become configuration blocks and how such blocks become triggers
 * again. The building half makes a project with with_triggers, runs assemble and follows the UIDs
 * from a trigger block (kind 18) to its input, limit, LED and SD blocks. The loading half writes
 * blocks by hand and runs load_triggers, which does the steps a trigger load depends on in their
 * order. The last part joins both: build, load into a stripped project, build again and compare.
 * Blocks are linked by UID, and a UID of 0 stands for no block.
 */
#include <gmock/gmock.h>
#include <deque>
#include <gtest/gtest.h>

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
namespace src = haldora_model::project::trigger_source;
namespace zc = testkit::zvd_config;
using b::PropValue;
using haldora_config::ConfigBuildError;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::ProjectTrigger;
using haldora_model::project::TriggerBus;
using testkit::config_build::ProjectBuilder;
using namespace haldora_config::error;
using block_checks::list_u64;
using block_checks::text;

// A bus is an interface kind and a number within that kind: 0 is CAN, 5 the channel bus with the
// logger's own inputs.
constexpr TriggerBus kCan0{0, 0};
constexpr TriggerBus kCan1{0, 1};
constexpr TriggerBus kChannels{5, 0};

// The project is taken by reference because a build writes UIDs back into it, as the LED test
// checks; a test that needs the untouched project passes a copy. The fixed random source makes
// repeated builds comparable.
build::Result<b::ZvdConfig> assemble(Project& p, bool compat = false) {
  return build::assemble_blocks(p, {}, compat, false, testkit::config_build::FixedRandom{}.source());
}

// The pointers go into c's own block list, so c has to outlive them and must not gain blocks
// meanwhile. The order is that of the list, which lets a test take trigger i of the project as
// entry i of kind 18.
std::vector<const b::ConfigBlock*> of_kind(const b::ZvdConfig& c, std::uint16_t kind) {
  std::vector<const b::ConfigBlock*> out;
  for (const auto& block : c.blocks()) {
    if (block.kind == kind) out.push_back(&block);
  }
  return out;
}
std::uint64_t u64(const b::ConfigBlock* block, std::string_view name) { return b::get_u64(block->props, name); }
// UIDs are read as 64-bit values and cut to 16 bits for the lookup. The result is null when no
// block has the UID.
const b::ConfigBlock* by_uid(const b::ZvdConfig& c, std::uint64_t uid) {
  return c.find_block(static_cast<std::uint16_t>(uid));
}

// A project with CAN bus 0, a channel bus and one trigger per source, each
// starting partition 0.
Project with_triggers(std::vector<haldora_model::project::TriggerSource> sources) {
  // p refers to the builder's own project, so builder.trigger and the edits through p act on the
  // same object. CAN bus 0 becomes interfaces[0] and the channel bus interfaces[1].
  ProjectBuilder builder;
  auto& p = builder.project();
  haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0).settings =
      testkit::config_build::every_input(0);
  for (auto& s : sources) {
    builder.trigger(0);
    p.triggers.back().source = std::move(s);
    p.triggers.back().unresolved = 0;
  }
  return builder.build();
}

// One message, 0x200, holding the given signals. Their 12 bits serve as a mark: a test that finds
// BitCount 12 in a block knows the signal came from the database. The signals share the same bits,
// which does not matter to a lookup by name.
dbc::model::DbcDatabase database(std::string name, std::vector<std::string> signals) {
  dbc::model::DbcDatabase db;
  db.FileNameSerialized = std::move(name);
  dbc::model::DbcMessage m;
  m.Name = "Msg";
  m.CANID = 0x200;
  m.MsgType = dbc::model::DbcMsgType::Extended;
  for (auto& s : signals) {
    dbc::model::DbcSignal signal;
    signal.Name = s;
    signal.StartBit = 4;
    signal.BitCount = 12;
    m.Items.push_back(signal);
  }
  db.Messages.push_back(m);
  return db;
}

// ---------------------------------------------------------------------------
// Building

TEST(TriggerBuild, PartitionListsByActionAndPartition) {
  struct Case {
    const char* what;
    ProjectBuilder project;
    std::vector<std::vector<std::uint64_t>> enable, disable;  // per SD block, as trigger positions + 1 (0: none)
  };
  const Case cases[] = {
      {"no triggers", ProjectBuilder(), {{0}}, {{0}}},
      {"two starts on the master, a stop on backup 1", ProjectBuilder().trigger(0).trigger(0).trigger(1, 1),
       {{1, 2}, {0}}, {{0}, {3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = c.project.build();
    auto config = assemble(p);
    ASSERT_TRUE(config) << config.error().text();
    const auto triggers = of_kind(*config, 18);
    // Turns 1-based positions into the UIDs this build assigned, which are not known in advance:
    // {1, 2} becomes the UIDs of the first two trigger blocks, and 0 stays 0.
    const auto to_uids = [&](const std::vector<std::uint64_t>& positions) {
      std::vector<std::uint64_t> uids;
      for (const auto i : positions) uids.push_back(i == 0 ? 0 : triggers.at(i - 1)->uid);
      return uids;
    };
    const auto sd = of_kind(*config, 13);
    ASSERT_EQ(sd.size(), c.enable.size());
    for (std::size_t k = 0; k < sd.size(); ++k) {
      EXPECT_EQ(list_u64(*sd[k], "EnableUIDs"), to_uids(c.enable[k]));
      EXPECT_EQ(u64(sd[k], "EnableUIDCount"), c.enable[k].size());
      EXPECT_EQ(list_u64(*sd[k], "DisableUIDs"), to_uids(c.disable[k]));
      EXPECT_EQ(u64(sd[k], "DisableUIDCount"), c.disable[k].size());
    }
    // Each trigger's events are recorded on its own partition.
    for (const auto* t : triggers) {
      const auto sd_messages = of_kind(*config, 14);
      const auto recorded = std::count_if(sd_messages.begin(), sd_messages.end(),
                                          [&](const b::ConfigBlock* m) { return u64(m, "InputMessageUID") == t->uid; });
      EXPECT_EQ(recorded, 1);
    }
  }
}

// The cases start from the same valid digital trigger, change it and expect one specific error.
// The name t0 in the errors comes from the builder; a trigger without a name is reported with
// nullopt.
TEST(TriggerBuild, RefusedTriggers) {
  struct Case {
    const char* what;
    std::function<void(Project&)> change;
    bool compat;
    ConfigBuildError error;
  };
  const Case cases[] = {
      {"partition 2 has no SD interface",
       [](Project& p) { p.triggers[0].partition_id = 2; },
       false, ConfigBuildError(NoPartition{2})},
      {"no condition", [](Project& p) { p.triggers[0].source = src::None{}; }, false,
       ConfigBuildError(TriggerWithoutCondition{"t0"})},
      {"no condition, no name",
       [](Project& p) {
         p.triggers[0].source = src::None{};
         p.triggers[0].name.reset();
       },
       false, ConfigBuildError(TriggerWithoutCondition{std::nullopt})},
      {"no bus", [](Project& p) { p.triggers[0].source = src::Digital{{255, 255}, 1, 0}; }, false,
       ConfigBuildError(TriggerWithoutBus{"t0"})},
      {"a CAN bus the project lacks", [](Project& p) { p.triggers[0].source = src::CanMessage{{0, 7}, 1, 0, std::nullopt, std::nullopt}; }, false,
       ConfigBuildError(MissingInterface{7})},
      {"digital input in the older mode without CAN bus 5",
       [](Project& p) { p.triggers[0].source = src::Digital{{5, 5}, 3, 0}; }, true,
       ConfigBuildError(MissingInterface{5})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = with_triggers({src::Digital{kChannels, 1, 0}});
    c.change(p);
    if (p.triggers[0].partition_id == 2) {
      // Partition 2 is built only when a trigger records to it: build the
      // slots without it.
      build::BuildOptions options;
      build::BuildContext context(options, false);
      build::PartitionSlots slots;
      slots.master = 0;
      // The steps have to run in this order: storage_blocks fills sd_blocks and partition_slots in
      // the context, and trigger_blocks needs slots made from them. The slots passed on hold the
      // master and backup[0], partition 1; the one for partition 2 is left unset, and that is what
      // trigger_blocks refuses.
      ASSERT_TRUE(build::configuration_block(context, p, p.uuid, "x"));
      ASSERT_TRUE(build::storage_blocks(context, p));
      slots.master = context.partition_slots.master;
      slots.backup[0] = context.sd_blocks[1];
      auto r = build::trigger_blocks(context, p, slots);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    auto r = assemble(p, c.compat);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

// Operators 3 and 10 compare against one limit, 11 and 12 against two. Limits become Constant
// blocks (kind 5) reached through InputUID2 and InputUID3. With operator 3 the second limit, 9.25,
// is dropped and InputUID3 is 0; with 11 both constants are built.
TEST(TriggerBuild, CanSignalConstantsByOperator) {
  for (const auto& [op, constants] : {std::pair{3, 1u}, std::pair{10, 1u}, std::pair{11, 2u}, std::pair{12, 2u}}) {
    SCOPED_TRACE(op);
    Project p = with_triggers({src::RawSignal{kCan0, static_cast<std::uint8_t>(op), 1.5, 9.25}});
    auto c = assemble(p);
    ASSERT_TRUE(c) << c.error().text();
    const auto* t = of_kind(*c, 18)[0];
    ASSERT_EQ(of_kind(*c, 5).size(), constants);
    EXPECT_EQ(u64(t, "OperatorCondition"), static_cast<std::uint64_t>(op));
    // 1.5 and 9.25 have exact binary forms, so they can be compared for equality.
    EXPECT_EQ(b::get_f64(by_uid(*c, u64(t, "InputUID2"))->props, "Value"), 1.5);
    if (constants == 2) {
      EXPECT_EQ(b::get_f64(by_uid(*c, u64(t, "InputUID3"))->props, "Value"), 9.25);
    } else {
      EXPECT_EQ(u64(t, "InputUID3"), 0u);
    }
    // Block order: message, lower limit, signal, upper limit, then the trigger.
    std::vector<std::uint16_t> kinds;
    for (const auto& block : c->blocks()) {
      if (block.kind == 3 || block.kind == 4 || block.kind == 5 || block.kind == 18) kinds.push_back(block.kind);
    }
    EXPECT_EQ(kinds, constants == 2 ? (std::vector<std::uint16_t>{3, 5, 4, 5, 18}) : (std::vector<std::uint16_t>{3, 5, 4, 18}));
    // The trigger's UID is taken before its condition's.
    EXPECT_LT(t->uid, by_uid(*c, u64(t, "InputUID1"))->uid);
  }
}

// The database is chosen by name and the search ends at the first match, even if a later one of
// the same name has the signal. What is absent decides the outcome: without the signal, the
// message keeps its identifier 0x200 and the signal block has an empty name; without the database,
// the message range opens to 0 through 0xFFFFFFFF and takes in any identifier.
TEST(TriggerBuild, CanSignalLookupInTheFirstDatabaseOfThatName) {
  struct Case {
    const char* what;
    std::vector<dbc::model::DbcDatabase> databases;
    std::string signal;
    std::uint64_t ident_start, ident_end;
    std::string message_name, signal_name;
  };
  const Case cases[] = {
      {"found", {database("Engine", {"Rpm"})}, "Rpm", 0x200, 0x200, "Msg", "Rpm"},
      {"message without the signal", {database("Engine", {"Other"})}, "Rpm", 0x200, 0x200, "Msg", ""},
      {"only the first of two same-named databases",
       {database("Engine", {"Other"}), database("Engine", {"Rpm"})},
       "Rpm",
       0x200,
       0x200,
       "Msg",
       ""},
      {"no database of that name", {database("Body", {"Rpm"})}, "Rpm", 0, 0xFFFFFFFF, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In order: bus, database, message identifier and type, signal, operator and two limits. Type
    // 1 is the extended type that database() gives its message.
    Project p = with_triggers({src::CanSignal{kCan0, "Engine", 0x200, 1, c.signal, 1, 100.0, 0.0}});
    for (const auto& db : c.databases) p.dbc_databases.push_back({db, std::nullopt});
    auto config = assemble(p);
    ASSERT_TRUE(config) << config.error().text();
    const auto* t = of_kind(*config, 18)[0];
    const auto* s = by_uid(*config, u64(t, "InputUID1"));
    ASSERT_EQ(s->kind, 4);
    EXPECT_EQ(u64(s, "InputType"), 1u);
    EXPECT_EQ(text(*s, "Name"), c.signal_name);
    const auto* m = by_uid(*config, u64(s, "MessageUID"));
    ASSERT_EQ(m->kind, 3);
    EXPECT_EQ(u64(m, "MessageIdentStart"), c.ident_start);
    EXPECT_EQ(u64(m, "MessageIdentEnd"), c.ident_end);
    EXPECT_EQ(text(*m, "Name"), c.message_name);
    if (!c.signal_name.empty()) {
      EXPECT_EQ(u64(s, "BitCount"), 12u);
    }
  }
}

// The condition is a DM block (kind 23) between the trigger and the CAN message. There is no limit
// to compare against, so the trigger names the DM block as both its first and second input. The
// message covers one identifier, 0xFECA or 65226, which is the J1939 parameter group number of
// DM1; 255 is the J1939 address for all nodes.
TEST(TriggerBuild, Dm1ListensToTheDiagnosticMessage) {
  Project p = with_triggers({src::Dm1{kCan0, 0x00, 2}});
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  const auto* t = of_kind(*c, 18)[0];
  const auto* dm = by_uid(*c, u64(t, "InputUID1"));
  ASSERT_EQ(dm->kind, 23);
  EXPECT_EQ(u64(t, "InputUID2"), dm->uid);
  EXPECT_EQ(u64(t, "OperatorCondition"), 2u);
  EXPECT_EQ(u64(dm, "DMType"), 1u);
  EXPECT_EQ(u64(dm, "Source"), 0u);
  const auto* m = by_uid(*c, u64(dm, "InputUID"));
  ASSERT_EQ(m->kind, 3);
  EXPECT_EQ(u64(m, "MessageIdentStart"), 0xFECAu);
  EXPECT_EQ(u64(m, "MessageIdentEnd"), 65226u);
  EXPECT_EQ(u64(m, "isJ1939"), 1u);
  EXPECT_EQ(u64(m, "IsExtended"), 1u);
  EXPECT_EQ(u64(m, "J1939Source"), 0u);
  EXPECT_EQ(u64(m, "J1939Destination"), 255u);
  EXPECT_EQ(text(*m, "Name"), "J1939Filter For Trigger DM1");
  // The message follows its interface; the DM block follows the message
  // although its UID is smaller.
  const auto& list = c->blocks();
  // The blocks lie next to each other in memory, so subtracting the start of the list from a
  // block's address gives its position.
  const auto at = [&](const b::ConfigBlock* x) { return x - list.data(); };
  EXPECT_EQ(at(dm), at(m) + 1);
  EXPECT_LT(dm->uid, m->uid);
  EXPECT_EQ(at(t), at(dm) + 1);
  EXPECT_EQ(u64(m, "InterfaceUID"), of_kind(*c, 2).at(0)->uid);
}

// The project has CAN buses 0 and 1, but the one trigger listens on bus 1. A single interface
// block is expected, for bus 1, and none for the idle bus 0.
TEST(TriggerBuild, InterfaceMadeForATriggerOnAnUnusedBus) {
  Project p = with_triggers({src::CanMessage{kCan1, 0x18FF0011, 0, std::nullopt, std::nullopt}});
  haldora_model::project::push_interface(p, InterfaceKind::Can, 1);
  // The CAN FD setting of the interface has to show up on the message block, as CANFD_Option
  // below.
  std::get<haldora_model::buses::BusSettings>(p.interfaces.back().settings).can_fd = 1;
  auto c = assemble(p);
  ASSERT_TRUE(c) << c.error().text();
  const auto interfaces = of_kind(*c, 2);
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(u64(interfaces[0], "PhysicalNumber"), 1u);
  const auto* t = of_kind(*c, 18)[0];
  const auto* m = by_uid(*c, u64(t, "InputUID1"));
  EXPECT_EQ(u64(m, "InterfaceUID"), interfaces[0]->uid);
  EXPECT_EQ(u64(m, "CANFD_Option"), 1u);
  EXPECT_EQ(u64(m, "MessageIdentStart"), 0x18FF0011u);
  EXPECT_EQ(u64(m, "MessageIdentEnd"), 0x18FF0011u);
  // A message condition carries no operator of its own; the trigger block gets 0.
  EXPECT_EQ(u64(t, "OperatorCondition"), 0u);
  EXPECT_LT(interfaces[0] - c->blocks().data(), m - c->blocks().data());
}

// An Internal source gives bus, channel kind, channel number, operator and two limits. The kinds
// are 0 analog, 1 orientation, 2 accelerometer, 3 gyroscope and 4 GNSS; the channels of a snapshot
// file number the same inputs differently, for example 5 for analog. Operator 13 builds two
// constants, 0, 1 and 2 build one, and a digital input builds none.
TEST(TriggerBuild, InputAndInternalChannelConditions) {
  struct Case {
    const char* what;
    haldora_model::project::TriggerSource source;
    std::uint16_t input_kind;  // 0: no input block
    std::string_view property;
    std::uint64_t value;
    std::size_t constants;
    const char* refused = nullptr;  // the missing input the build names
  };
  const Case cases[] = {
      {"digital input 3", src::Digital{kChannels, 3, 1}, 21, "PhysicalNumber", 3, 0},
      {"missing digital input", src::Digital{kChannels, 2, 1}, 0, "", 0, 0, "digital input 2"},
      {"analog input 0", src::Internal{kChannels, 0, 0, 1, 2.5, 0}, 10, "PhysicalNumber", 0, 1},
      {"missing analog input", src::Internal{kChannels, 0, 5, 1, 2.5, 0}, 0, "", 0, 0, "analog input 5"},
      {"orientation angle 2, two limits", src::Internal{kChannels, 1, 2, 13, -1, 1}, 43, "Angle", 2, 2},
      {"accelerometer axis 1", src::Internal{kChannels, 2, 1, 2, 4, 0}, 24, "Axis", 1, 1},
      {"missing accelerometer axis", src::Internal{kChannels, 2, 3, 2, 4, 0}, 0, "", 0, 0, "accelerometer axis 3"},
      {"gyro axis 2", src::Internal{kChannels, 3, 2, 2, 4, 0}, 25, "Axis", 2, 1},
      {"GNSS value 4", src::Internal{kChannels, 4, 4, 0, 4, 0}, 27, "Type", 4, 1},
      {"missing GNSS value", src::Internal{kChannels, 4, 7, 0, 4, 0}, 0, "", 0, 0, "GNSS value 7"},
      {"unknown channel kind", src::Internal{kChannels, 9, 0, 0, 4, 0}, 0, "", 0, 0, "logger channel of kind 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = with_triggers({c.source});
    p.triggers[0].name = "Door";
    auto config = assemble(p);
    if (c.refused) {
      // Refused whole, naming the trigger and the input: a trigger on
      // nothing never reaches the logger.
      ASSERT_FALSE(config);
      // The error is checked twice, as a value and as the full text a user reads, so a change of
      // wording has to be made here too.
      EXPECT_EQ(config.error(), ConfigBuildError(TriggerInputMissing{"Door", c.refused}));
      EXPECT_EQ(config.error().text(), std::string("trigger \"Door\" is on ") + c.refused +
                                           ", which the project does not configure: add the input or change the "
                                           "trigger's condition");
      continue;
    }
    ASSERT_TRUE(config) << config.error().text();
    const auto* t = of_kind(*config, 18)[0];
    EXPECT_EQ(of_kind(*config, 5).size(), c.constants);
    const auto* input = by_uid(*config, u64(t, "InputUID1"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->kind, c.input_kind);
    EXPECT_EQ(u64(input, c.property), c.value);
    // A digital input has no limit, so its own UID also fills InputUID2, as with DM1.
    if (c.input_kind == 21) {
      EXPECT_EQ(u64(t, "InputUID2"), input->uid);
    }
    // Reads the operator from whichever source type the case holds. A type without operator_ would
    // give 99, a number no case uses, so the check would fail instead of passing unnoticed.
    EXPECT_EQ(u64(t, "OperatorCondition"), std::visit([](const auto& s) -> std::uint64_t {
                if constexpr (requires { s.operator_; }) return s.operator_;
                return 99;
              }, c.source));
    // No CAN interface is needed for the logger's own inputs.
    EXPECT_TRUE(of_kind(*config, 2).empty());
  }
}

// Action 1 makes it a stop trigger, so its UID goes into InputUIDDeactive, while InputUIDActive
// keeps the 41 from the settings. Times are held in seconds and written in milliseconds: 7 and 3
// become 7000 and 3000.
TEST(TriggerBuild, LedOfAStopTriggerAndItsTimes) {
  Project p = with_triggers({src::Digital{kChannels, 1, 0}});
  auto& t = p.triggers[0];
  t.action = 1;
  // The last value links the LED to the trigger, and without it no block is built. The fourth, 0
  // here, is the UID that the build fills in.
  t.led = {7, 3, 41, 0, 2, 0, 1, 4, 3, 1};
  Project built = p;
  auto c = assemble(built);
  ASSERT_TRUE(c) << c.error().text();
  const auto* trigger = of_kind(*c, 18)[0];
  const auto* led = of_kind(*c, 31).at(0);
  EXPECT_EQ(u64(led, "InputUIDDeactive"), trigger->uid);
  EXPECT_EQ(u64(led, "InputUIDActive"), 41u);
  EXPECT_EQ(u64(led, "ActiveTimeout"), 7000u);
  EXPECT_EQ(u64(led, "DeactiveTimeout"), 3000u);
  EXPECT_EQ(u64(led, "PhysicalNumber"), 2u);
  EXPECT_EQ(u64(led, "AssignOption"), 1u);
  EXPECT_EQ(u64(led, "WhenActive"), 1u);
  EXPECT_EQ(u64(led, "WhenDeactive"), 4u);
  EXPECT_EQ(u64(led, "WhenNotActive"), 3u);
  // The build writes the LED's trigger UID back into the project it builds.
  EXPECT_EQ(built.triggers[0].led.inactive_uid, trigger->uid);
  EXPECT_EQ(built.triggers[0].led.active_uid, 41);
  // The LED follows the trigger's SD message (the routing of logged blocks
  // comes after both).
  const auto& list = c->blocks();
  const auto led_at = std::find_if(list.begin(), list.end(), [](const b::ConfigBlock& x) { return x.kind == 31; });
  // Stepping back from the first element is undefined, so the LED must not be the first block.
  ASSERT_NE(led_at, list.begin());
  EXPECT_EQ(std::prev(led_at)->kind, 14);

  // An unlinked LED gives no block.
  p.triggers[0].led.linked = 0;
  auto plain = assemble(p);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(of_kind(*plain, 31).empty());
}

// Covers two fields with an upper bound: a time in 32-bit milliseconds and the trigger count of an
// SD interface. The Limit error carries the kind of the block concerned, 31 for the LED and 13 for
// the SD interface.
TEST(TriggerBuild, CountsAndTimesBeyondTheirFieldsAreRefused) {
  {
    // 2^32 ms is about 49.7 days: a longer time must not wrap to a short one.
    Project p = with_triggers({src::Digital{kChannels, 1, 0}});
    // 4294968 s are 4294968000 ms, 705 more than 32 bits can hold; wrapped, 704 ms would be left.
    // One second less gives 4294967000 ms, which fits.
    p.triggers[0].led = {4294968, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    auto r = assemble(p);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().get_if<Limit>(), nullptr) << r.error().text();
    EXPECT_EQ(r.error().get_if<Limit>()->kind, 31);
    p.triggers[0].led.on_time = 4294967;  // still fits
    // With the on time back in range, the off time is the one refused, which the field name in the
    // error text confirms.
    p.triggers[0].led.off_time = 4294968;
    r = assemble(p);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text(), testing::HasSubstr("DeactiveTimeout"));
    p.triggers[0].led.off_time = 4294967;
    EXPECT_TRUE(assemble(p));
  }
  // Both sides of the border: 255 triggers still build, one more is refused.
  for (const auto& [count, fits] : {std::pair{255u, true}, std::pair{256u, false}}) {
    SCOPED_TRACE(count);
    Project p = with_triggers({});
    for (unsigned i = 0; i < count; ++i) {
      ProjectTrigger t;
      t.source = src::Digital{kChannels, 1, 0};
      p.triggers.push_back(t);
    }
    auto r = assemble(p);
    EXPECT_EQ(r.has_value(), fits);
    if (!fits) {
      ASSERT_NE(r.error().get_if<Limit>(), nullptr);
      EXPECT_EQ(r.error().get_if<Limit>()->kind, 13);
    }
  }
}

// ---------------------------------------------------------------------------
// Loading

load::Result<> load_triggers(const b::ZvdConfig& c, Project& p, bool compat = false, bool skip_database = false,
                             const load::BusContents& contents = {}) {
  // Prepares what the trigger step reads. apply_sd_interfaces has to come before
  // load_triggers_and_inputs, because the latter is handed run.master_sd. The run holds a pointer
  // to c, which the caller owns and which must stay alive during the call.
  load::LoadRun run;
  run.compat = compat;
  run.skip_database = skip_database;
  run.config = &c;
  run.bus_table = zvd::reader::build_uid_bus_table(c);
  load::apply_sd_interfaces(run, p);
  return load::load_triggers_and_inputs(run, p, run.master_sd, contents);
}

// The positions matter as well as the kinds: the channel bus is the third interface, which the
// older-mode test reaches as bus 2.
Project loading_project() {
  Project p;
  haldora_model::project::push_interface(p, InterfaceKind::Can, 0);
  haldora_model::project::push_interface(p, InterfaceKind::Can, 1);
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0);
  return p;
}

// Adds an SD interface (kind 13) whose lists name triggers by UID; those triggers need not exist
// yet. The partition is written as a 32-bit value without a range check, so that a test can store
// 4 or 256, and 0 leaves the property as the new block has it. The tests finish with the returned
// reference before they add another block, since a growing list may move its blocks.
b::ConfigBlock& sd_block(b::ZvdConfig& c, std::uint16_t uid, std::vector<std::uint16_t> enable,
                         std::vector<std::uint16_t> disable, std::uint64_t partition = 0) {
  auto& sd = zc::add(c, 13, uid);
  const auto list = [](const std::vector<std::uint16_t>& uids) {
    b::ValueList items;
    for (const auto u : uids) items.push_back(PropValue::u16(u));
    return PropValue::list(std::move(items));
  };
  zc::set(sd, "EnableUIDs", list(enable));
  zc::set(sd, "DisableUIDs", list(disable));
  if (partition != 0) {
    const auto at = b::find_prop(sd.props, "PartitionID");
    sd.props[*at].value = PropValue::u32(static_cast<std::uint32_t>(partition));
  }
  return sd;
}

// Partition and action follow from the SD interface that lists the trigger's UID. In EnableUIDs it
// starts (action 0), in DisableUIDs it stops (action 1), and in both the start wins. Listed
// nowhere, it falls to partition 0 as a stop, and listed_to_stop stays 0 to tell this from a real
// stop entry.
TEST(TriggerLoad, PartitionAndActionFromTheListingSdInterface) {
  struct Case {
    const char* what;
    std::function<void(b::ZvdConfig&)> make;
    std::optional<ConfigBuildError> error;
    std::uint8_t partition = 0, action = 0, listed_to_stop = 0;
  };
  // 256 cut to 8 bits would be 0, the master, so the range check has to see the full stored value.
  // In the case with {49, 50} the trigger is the second entry, so looking at the head of the list
  // is not enough.
  const Case cases[] = {
      {"no SD interface, even without condition", [](b::ZvdConfig&) {}, ConfigBuildError(NoSdInterface{})},
      {"listed by two SD interfaces",
       [](b::ZvdConfig& c) {
         sd_block(c, 2, {50}, {});
         sd_block(c, 3, {}, {50}, 1);
       },
       ConfigBuildError(SharedPartitionTrigger{50})},
      {"partition 4", [](b::ZvdConfig& c) { sd_block(c, 2, {}, {}), sd_block(c, 3, {50}, {}, 4); },
       ConfigBuildError(NoPartition{4})},
      {"partition 256 is no master in disguise",
       [](b::ZvdConfig& c) { sd_block(c, 2, {}, {}), sd_block(c, 3, {50}, {}, 256); },
       ConfigBuildError(NoPartition{256})},
      {"enabled by the master", [](b::ZvdConfig& c) { sd_block(c, 2, {49, 50}, {}); }, std::nullopt, 0, 0, 0},
      {"in both lists: starts", [](b::ZvdConfig& c) { sd_block(c, 2, {50}, {50}); }, std::nullopt, 0, 0, 0},
      {"in neither list: stops, not listed", [](b::ZvdConfig& c) { sd_block(c, 2, {}, {}); }, std::nullopt, 0, 1, 0},
      {"disabled by backup 3",
       [](b::ZvdConfig& c) {
         sd_block(c, 2, {}, {});
         sd_block(c, 3, {}, {50}, 3);
       },
       std::nullopt, 3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    b::ZvdConfig config = zc::log_config();
    c.make(config);
    // The trigger is added after the SD interfaces that already list it. It has no condition block
    // and still loads, with the default source.
    zc::trigger(config, 50);
    Project p = loading_project();
    auto r = load_triggers(config, p);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(p.triggers.size(), 1u);
    const auto& t = p.triggers[0];
    EXPECT_EQ(t.partition_id, c.partition);
    EXPECT_EQ(t.action, c.action);
    EXPECT_EQ(t.listed_to_stop, c.listed_to_stop);
    EXPECT_EQ(t.enabled, 1);
    EXPECT_EQ(t.source, haldora_model::project::TriggerSource{});
  }
}

// The master's state belongs to the project's storage settings, a backup's to the trigger that
// uses that partition. The two blocks carry opposite values and the storage setting starts at 1,
// so a mix-up or a skipped write would show.
TEST(TriggerLoad, BackupPartitionTakesItsInitialEnableState) {
  b::ZvdConfig c = zc::log_config();
  zc::set(sd_block(c, 2, {}, {}), "InitialEnableState", PropValue::boolean(false));
  zc::set(sd_block(c, 3, {50}, {}, 2), "InitialEnableState", PropValue::boolean(true));
  zc::trigger(c, 50);
  Project p = loading_project();
  p.storage.initial_enable_state = 1;
  ASSERT_TRUE(load_triggers(c, p));
  EXPECT_EQ(p.triggers[0].partition_id, 2);
  EXPECT_EQ(p.triggers[0].initial_enable, 1);
  EXPECT_EQ(p.storage.initial_enable_state, 0);
}

TEST(TriggerLoad, FieldsOperatorsAndLeds) {
  b::ZvdConfig c = zc::log_config();
  // Log times and flags sit on the SD interface and are checked below on a trigger it lists. One
  // flag is inverted on the way: IsPostTimeFromEnableStart false arrives as post_time_from_trigger
  // 1.
  auto& sd = sd_block(c, 2, {50, 51}, {52});
  zc::set(sd, "PostLogTime", PropValue::u32(30));
  zc::set(sd, "PreLogTime", PropValue::u32(5));
  zc::set(sd, "IsPostTimeFromEnableStart", PropValue::boolean(false));
  zc::set(sd, "IsEnableCreateNewLog", PropValue::boolean(true));
  auto& t50 = zc::trigger(c, 50);
  zc::set(t50, "Name", PropValue::text("Hot"));
  // Operator 15 is not kept and loads as 0, while 14 on the next trigger passes through.
  zc::set(t50, "OperatorCondition", PropValue::u8(15));
  zc::set(t50, "DoNotActivateTimeout", PropValue::u32(1234));
  zc::set(zc::trigger(c, 51), "OperatorCondition", PropValue::u8(14));
  zc::trigger(c, 52);
  auto& led1 = zc::add(c, 31, 60);
  zc::set(led1, "InputUIDActive", PropValue::u16(50));
  zc::set(led1, "ActiveTimeout", PropValue::u32(2500));
  zc::set(led1, "PhysicalNumber", PropValue::u8(1));
  // This block names trigger 50 as its inactive input, the one before as its active input. Both
  // match, and the later replaces the earlier whole: 9999 ms give 9 s, 1000 ms give 1 s, and no
  // active UID is left over from the first.
  auto& led2 = zc::add(c, 31, 61);
  zc::set(led2, "InputUIDDeactive", PropValue::u16(50));
  zc::set(led2, "ActiveTimeout", PropValue::u32(9999));
  zc::set(led2, "DeactiveTimeout", PropValue::u32(1000));
  zc::set(led2, "PhysicalNumber", PropValue::u8(2));
  zc::set(led2, "WhenNotActive", PropValue::u8(4));
  // Every trigger needs a condition block for its LED to be read.
  for (const std::uint16_t uid : {50, 51, 52}) {
    zc::set(*c.find_block(uid), "InputUID1", PropValue::u16(70));
  }
  zc::add(c, 6, 70);  // a Counter: no condition the project can hold
  Project p = loading_project();
  // An old entry that load_leds has to replace, not extend.
  p.aux_entries = {haldora_model::project::LedSettings{}};
  load::load_leds(c.blocks(), p);
  ASSERT_TRUE(load_triggers(c, p));
  ASSERT_EQ(p.triggers.size(), 3u);
  const auto& hot = p.triggers[0];
  EXPECT_EQ(hot.name, std::optional<std::string>("Hot"));
  EXPECT_EQ(hot.operator_, 0);
  EXPECT_EQ(hot.hold_off, 1234u);
  EXPECT_EQ(hot.post_log_time, 30u);
  EXPECT_EQ(hot.pre_log_time, 5u);
  EXPECT_EQ(hot.post_time_from_trigger, 1);
  EXPECT_EQ(hot.new_log, 1);
  EXPECT_EQ(hot.source, haldora_model::project::TriggerSource{});
  // The later LED block stands.
  EXPECT_EQ(hot.led, (haldora_model::project::LedSettings{9, 1, 0, 50, 2, 0, 0, 0, 4, 1}));
  EXPECT_EQ(p.triggers[1].operator_, 14);
  // A trigger whose name was not set here gives an empty name, not an absent one.
  EXPECT_EQ(p.triggers[1].name, std::optional<std::string>(""));
  // Without an LED block: three seconds, nothing else.
  EXPECT_EQ(p.triggers[1].led, (haldora_model::project::LedSettings{3000, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p.triggers[2].action, 1);
  EXPECT_EQ(p.triggers[2].listed_to_stop, 1);
  // The LED list holds both blocks, unlinked, in place of what was there.
  ASSERT_EQ(p.aux_entries.size(), 2u);
  EXPECT_EQ(p.aux_entries[0].on_time, 2u);  // 2500 ms
  EXPECT_EQ(p.aux_entries[0].linked, 0);
  EXPECT_EQ(p.aux_entries[1].off_time, 1u);
}

// The input blocks come first, and the triggers then name them as InputUID1. Operator 12 goes on
// all the triggers so that its place in each source can be checked; a CAN message condition has no
// such place and drops it. Block 4 serves the message, the signal and the DM1 condition alike.
TEST(TriggerLoad, ConditionsByInputBlock) {
  b::ZvdConfig c = zc::log_config();
  sd_block(c, 2, {}, {});
  zc::can_interface(c, 3, 1);
  auto& m = zc::can_message(c, 4, 3);
  // The block says 0x123, while the tables further down give 0x200 for the same UID. The message
  // condition has to take the first and the signal condition the second, which shows where each
  // gets its identifier.
  zc::set(m, "MessageIdentStart", PropValue::u32(0x123));
  zc::set(m, "MessageIdentEnd", PropValue::u32(0x123));
  // 2.5 and 7.5 pass through a 32-bit float unchanged, so the loaded limits can be compared
  // exactly.
  zc::set(zc::add(c, 5, 5), "Value", PropValue::f32(2.5f));
  zc::set(zc::add(c, 5, 6), "Value", PropValue::f32(7.5f));
  auto& s = zc::add(c, 4, 7);
  zc::set(s, "MessageUID", PropValue::u16(4));
  zc::set(zc::add(c, 21, 8), "PhysicalNumber", PropValue::u8(3));
  zc::set(zc::add(c, 10, 9), "PhysicalNumber", PropValue::u8(2));
  auto& dm = zc::add(c, 23, 10);
  zc::set(dm, "InputUID", PropValue::u16(4));
  zc::set(dm, "Source", PropValue::u8(0x17));
  zc::set(zc::add(c, 24, 11), "Axis", PropValue::u8(3));
  zc::set(zc::add(c, 25, 12), "Axis", PropValue::u8(1));
  zc::set(zc::add(c, 27, 13), "Type", PropValue::u8(6));
  zc::set(zc::add(c, 43, 14), "Angle", PropValue::u8(2));
  zc::add(c, 26, 15);

  struct Case {
    std::uint16_t input;
    std::uint16_t limit2, limit3;
    haldora_model::project::TriggerSource want;
  };
  const TriggerBus can1{0, 1}, channels{5, 0};
  const std::vector<Case> cases = {
      {4, 0, 0, src::CanMessage{can1, 0x123, 0, std::nullopt, std::nullopt}},
      {7, 5, 6, src::CanSignal{can1, "Engine", 0x200, 1, "Rpm", 12, 2.5, 7.5}},
      {8, 0, 0, src::Digital{channels, 3, 12}},
      {9, 5, 0, src::Internal{channels, 0, 2, 12, 2.5, 0.0}},
      {10, 0, 0, src::Dm1{can1, 0x17, 12}},
      {11, 6, 0, src::Internal{channels, 2, 3, 12, 7.5, 0.0}},
      {12, 0, 0, src::Internal{channels, 3, 1, 12, 0.0, 0.0}},
      {13, 0, 0, src::Internal{channels, 4, 6, 12, 0.0, 0.0}},
      {14, 0, 0, src::Internal{channels, 1, 2, 12, 0.0, 0.0}},
      // Limits that name no Constant read 0.0.
      {9, 8, 4, src::Internal{channels, 0, 2, 12, 0.0, 0.0}},
  };
  // Triggers get ascending UIDs in the order of the cases, from 100 on, so loaded trigger i
  // belongs to case i.
  std::uint16_t uid = 100;
  for (const auto& k : cases) {
    auto& t = zc::trigger(c, uid++);
    zc::set(t, "InputUID1", PropValue::u16(k.input));
    zc::set(t, "InputUID2", PropValue::u16(k.limit2));
    zc::set(t, "InputUID3", PropValue::u16(k.limit3));
    zc::set(t, "OperatorCondition", PropValue::u8(12));
  }
  // The tables of the bus-database step: block 4 made message 0x200 of
  // type 1, block 7 its signal "Rpm".
  dbc::model::DbcMessage message;
  message.CANID = 0x200;
  message.MsgType = dbc::model::DbcMsgType::Extended;
  dbc::model::DbcSignal signal;
  signal.Name = "Rpm";
  load::BusContents contents;
  // The lookups return pointers to the two locals, which live to the end of the test; any other
  // UID gives null.
  contents.message = [&](std::uint16_t u) { return u == 4 ? &message : nullptr; };
  contents.signal = [&](std::uint16_t u) { return u == 7 ? &signal : nullptr; };
  contents.database_name = "Engine";

  Project p = loading_project();
  ASSERT_TRUE(load_triggers(c, p, false, false, contents));
  ASSERT_EQ(p.triggers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.triggers[i].source, cases[i].want);
    // The name is expected on every trigger here, also on those whose condition has nothing to do
    // with CAN.
    EXPECT_EQ(p.triggers[i].database_name, std::optional<std::string>("Engine"));
  }

  // Without the database: the signal has no reference and needs no tables.
  Project skipped = loading_project();
  ASSERT_TRUE(load_triggers(c, skipped, false, true));
  // Bus, operator and limits are kept; the raw form has no place for the database, message and
  // signal.
  EXPECT_EQ(skipped.triggers[1].source, haldora_model::project::TriggerSource(src::RawSignal{can1, 12, 2.5, 7.5}));
  EXPECT_EQ(skipped.triggers[1].database_name, std::nullopt);

  // The tables must know the signal and its message.
  Project missing = loading_project();
  auto r = load_triggers(c, missing);
  ASSERT_FALSE(r);
  // Block 7 is the input of the second trigger. The first one, on message 4, gets by without the
  // tables, so the signal is the first to fail.
  EXPECT_EQ(r.error(), ConfigBuildError(MissingBlock{7}));
}

TEST(TriggerLoad, CanMessageCopiesTheProjectDatabaseMessage) {
  b::ZvdConfig c = zc::log_config();
  sd_block(c, 2, {}, {});
  zc::can_interface(c, 3, 0);
  // The identifier of the condition follows MessageIdentEnd. It is then looked up in the project
  // database named by the contents, whose message supplies type 1 and the name "Msg"; the message
  // and signal lookups of the contents stay empty.
  zc::set(zc::can_message(c, 4, 3), "MessageIdentEnd", PropValue::u32(0x200));
  zc::set(zc::trigger(c, 50), "InputUID1", PropValue::u16(4));
  load::BusContents contents;
  contents.database_name = "Engine";
  Project p = loading_project();
  p.dbc_databases.push_back({database("Engine", {"Rpm"}), std::nullopt});
  ASSERT_TRUE(load_triggers(c, p, false, false, contents));
  EXPECT_EQ(p.triggers[0].source,
            haldora_model::project::TriggerSource(src::CanMessage{kCan0, 0x200, 1, "Engine", "Msg"}));
}

// The error names the UID that could not be found, not the block that refers to it: block 4 exists
// in these cases, 97 to 99 do not.
TEST(TriggerLoad, UnresolvedBlocksAreMissing) {
  struct Case {
    const char* what;
    std::function<void(b::ZvdConfig&)> make;
    std::uint16_t missing;
  };
  const Case cases[] = {
      {"message on no interface", [](b::ZvdConfig& c) { zc::can_message(c, 4, 99); }, 99},
      {"signal without its message", [](b::ZvdConfig& c) { zc::set(zc::add(c, 4, 4), "MessageUID", PropValue::u16(98)); },
       98},
      {"DM1 without its message", [](b::ZvdConfig& c) { zc::set(zc::add(c, 23, 4), "InputUID", PropValue::u16(97)); },
       97},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    b::ZvdConfig c = zc::log_config();
    sd_block(c, 2, {}, {});
    k.make(c);
    zc::set(zc::trigger(c, 50), "InputUID1", PropValue::u16(4));
    Project p = loading_project();
    // With skip_database set the tables play no part, so the failure comes from the blocks alone.
    auto r = load_triggers(c, p, false, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ConfigBuildError(MissingBlock{k.missing}));
  }
}

TEST(TriggerLoad, OlderModeUsesTheDriversSdInterfaceAndBusPositions) {
  b::ZvdConfig c = zc::log_config();
  // The two SD interfaces contradict each other: by the first, trigger 50 stops partition 0, by
  // the second it starts partition 2. Outside the older mode this would be refused as a shared
  // trigger.
  sd_block(c, 2, {}, {50});
  sd_block(c, 3, {50}, {}, 2);  // ignored: no partitions in the older mode
  // loading_project has no CAN bus 2. The older mode takes the number as a position in the
  // interface list, and position 2 holds the channel bus, {5, 0}.
  zc::can_interface(c, 4, 2);
  zc::set(zc::can_message(c, 5, 4), "MessageIdentEnd", PropValue::u32(9));
  zc::set(zc::trigger(c, 50), "InputUID1", PropValue::u16(5));
  Project p = loading_project();
  ASSERT_TRUE(load_triggers(c, p, true));
  EXPECT_EQ(p.triggers[0].partition_id, 0);
  EXPECT_EQ(p.triggers[0].action, 1);
  EXPECT_EQ(p.triggers[0].listed_to_stop, 1);
  // Bus 2 is the third interface, whatever its kind.
  EXPECT_EQ(p.triggers[0].source, haldora_model::project::TriggerSource(src::CanMessage{{5, 0}, 9, 0, std::nullopt, std::nullopt}));
}

// ---------------------------------------------------------------------------
// Both ways

// What the bus-database step would make of a built configuration: each
// CANMessage block becomes the project database's message of its
// identifier (or a message of its own), each CANSignal block the signal of
// its name in the database (or a signal of its own); the rebuilt database
// joins under the name a build looks it up by.
struct BuiltContents {
  // Neither pointer is owned: the configuration and the database have to outlive this object and
  // the lookups it hands out.
  const b::ZvdConfig* config;
  const dbc::model::DbcDatabase* db;
  // Mutable because the lookups work through a const object and may add entries. A deque keeps its
  // elements in place when it grows at the end, so pointers already handed out stay valid; a
  // vector could move them.
  mutable std::deque<dbc::model::DbcMessage> own_messages;
  mutable std::deque<dbc::model::DbcSignal> own_signals;
  // The lookups capture this, so the returned contents must not be used after the object is gone.
  load::BusContents contents() const {
    load::BusContents out;
    out.message = [this](std::uint16_t uid) -> const dbc::model::DbcMessage* {
      const auto* block = config->find_block(uid);
      if (!block || block->kind != 3) return nullptr;
      const auto id = b::get_u64(block->props, "MessageIdentStart");
      for (const auto& m : db->Messages) {
        if (m.CANID == id) return &m;
      }
      // A repeated lookup of an identifier outside the database adds a new entry, so two pointers
      // for one block can differ.
      own_messages.emplace_back().CANID = static_cast<std::uint32_t>(id);
      return &own_messages.back();
    };
    out.signal = [this](std::uint16_t uid) -> const dbc::model::DbcSignal* {
      const auto* block = config->find_block(uid);
      if (!block || block->kind != 4) return nullptr;
      const auto name = b::get_bytes(block->props, "Name").value_or("");
      // Signals are matched by name across the whole database, without regard to the message the
      // block belongs to; if a name occurs twice, the first one is taken.
      for (const auto& m : db->Messages) {
        for (const auto& s : m.Items) {
          if (s.Name == name) return &s;
        }
      }
      own_signals.emplace_back().Name = std::string(name);
      return &own_signals.back();
    };
    out.database_name = db->FileNameSerialized;
    return out;
  }
};

TEST(TriggerRoundTrip, EveryConditionKindBuildsLoadsAndBuildsTheSame) {
  const Project original = testkit::config_build::every_trigger_kind();
  Project first = original;
  auto built = assemble(first);
  ASSERT_TRUE(built) << built.error().text();

  // Load into the same project without its triggers, LEDs and inputs.
  Project loaded = original;
  loaded.triggers.clear();
  auto& channels = std::get<InputSettings>(loaded.interfaces[1].settings);
  // The channel bus stays but its inputs go, so the inputs for the second build have to come from
  // the loaded blocks.
  channels = InputSettings{};
  load::LoadRun run;
  run.config = &*built;
  run.bus_table = zvd::reader::build_uid_bus_table(*built);
  load::apply_sd_interfaces(run, loaded);
  ASSERT_TRUE(load::load_imu_settings(run, loaded));
  ASSERT_TRUE(load::load_gnss_settings(run, loaded));
  load::load_leds(built->blocks(), loaded);
  // The tables point at the original's database. loaded still holds its own copy under the same
  // name, which is where the second build finds the signal.
  const BuiltContents tables{&*built, &original.dbc_databases[0].record, {}, {}};
  auto r = load::load_triggers_and_inputs(run, loaded, run.master_sd, tables.contents());
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(loaded.triggers.size(), original.triggers.size());
  for (std::size_t i = 0; i < original.triggers.size(); ++i) {
    SCOPED_TRACE(i);
    // A signal without database reference comes back as a signal of the
    // rebuilt database; it builds the same blocks.
    const bool raw = std::holds_alternative<src::RawSignal>(original.triggers[i].source);
    // index() compares the kind of condition and not its values; differing values would show in
    // the dumps compared below.
    EXPECT_EQ(loaded.triggers[i].source.index(),
              raw ? haldora_model::project::TriggerSource(src::CanSignal{}).index() : original.triggers[i].source.index());
    EXPECT_EQ(loaded.triggers[i].name, original.triggers[i].name);
    EXPECT_EQ(loaded.triggers[i].partition_id, original.triggers[i].partition_id);
    EXPECT_EQ(loaded.triggers[i].action, original.triggers[i].action);
    EXPECT_EQ(loaded.triggers[i].hold_off, original.triggers[i].hold_off);
  }
  // The signal trigger names its database by the name the build looks for.
  EXPECT_EQ(std::get<src::CanSignal>(loaded.triggers[1].source).database_name, "Engine");
  EXPECT_EQ(std::get<src::CanSignal>(loaded.triggers[1].source).signal_name, "Rpm");

  auto again = assemble(loaded);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(testkit::config_build::dump(*again), testkit::config_build::dump(*built));
  // The signal was found again: its block is the database's, not the default.
  const auto* signal = by_uid(*again, u64(of_kind(*again, 18)[1], "InputUID1"));
  EXPECT_EQ(text(*signal, "Name"), "Rpm");
}

// The same through the whole load: the driver hands the trigger step the
// rebuilt database, and a build of the loaded project finds the signal in it.
TEST(TriggerRoundTrip, ThroughTheLoadDriver) {
  const Project original = testkit::config_build::every_trigger_kind();
  const testkit::config_build::FixedRandom random;
  auto zvc = build::build_zvc_bytes(original, false, {}, random.source());
  ASSERT_TRUE(zvc) << zvc.error().text();
  // Into the same interfaces (the load needs the channel bus), without the
  // triggers or the original database.
  Project loaded = original;
  // The loaded database takes the project's name. "Fleet" differs from the original "Engine", so a
  // reference left over from the original would show.
  loaded.name = "Fleet";
  loaded.triggers.clear();
  // With the old databases gone, the second build can find the signal in the rebuilt one alone.
  loaded.dbc_databases.clear();
  auto summary = load::load_project(block_checks::schema(), false, loaded, *zvc, false);
  ASSERT_TRUE(summary) << summary.error().text();
  ASSERT_EQ(loaded.triggers.size(), original.triggers.size());
  // Trigger 1 is the one on the signal "Rpm"; std::get throws if it came back as another kind of
  // condition.
  const auto& signal = std::get<src::CanSignal>(loaded.triggers[1].source);
  EXPECT_EQ(signal.database_name, "Fleet");
  EXPECT_EQ(signal.signal_name, "Rpm");
  ASSERT_FALSE(loaded.dbc_databases.empty());
  EXPECT_EQ(loaded.dbc_databases.back().record.FileNameSerialized, "Fleet");

  auto again = assemble(loaded);
  ASSERT_TRUE(again) << again.error().text();
  const auto* rebuilt = by_uid(*again, u64(of_kind(*again, 18)[1], "InputUID1"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(text(*rebuilt, "Name"), "Rpm");
  Project copy = original;
  auto built = assemble(copy);
  ASSERT_TRUE(built);
  const auto* first = by_uid(*built, u64(of_kind(*built, 18)[1], "InputUID1"));
  ASSERT_NE(first, nullptr);
  // The name shows that the signal was found; equal start bit and length show that its layout also
  // survived the rebuilt database.
  EXPECT_EQ(u64(rebuilt, "StartBit"), u64(first, "StartBit"));
  EXPECT_EQ(u64(rebuilt, "BitCount"), u64(first, "BitCount"));
}

}  // namespace

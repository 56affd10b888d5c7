/*
 * Checks path comparison, entry name clean-up, the link between triggers and CAN databases, the
 * pruning of triggers whose input is gone, and the GNSS defaults and names. Most tests walk a
 * table of cases and print the failing case's label or input. The trigger tests share small
 * builders: trigger wraps a source, on adds partition, action and name, and project_with_inputs
 * supplies the inputs that sources refer to. Pruning edits the project in place, so each case
 * builds a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "haldora_model/project.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace ts = hp::trigger_source;

TEST(SamePath, FullLowerCaseComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"C:/Projects/Truck.ZPF", "c:/projects/truck.zpf", true},
      {"/home/ANNA/trip.zpf", "/home/anna/trip.zpf ", false},  // a trailing space counts
      {"\u0130zmir.zpf", "i\u0307zmir.zpf", true},             // dotted capital I lowers to two characters
      {"\u0130zmir.zpf", "izmir.zpf", false},
      {"\u039F\u0394\u039F\u03A3/a", "\u03BF\u03B4\u03BF\u03C2/a", true},  // final sigma
      {"\u041F\u0420\u041E\u0415\u041A\u0422", "\u043F\u0440\u043E\u0435\u043A\u0442", true},
      {"a/b", "a\\b", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hp::same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(NormalizeEntryName, SlashesAndLeadingSeparators) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"\\\\Modules\\zezaridad_can1.xml", "Modules/zezaridad_can1.xml"},
      {"///", ""},
      {"", ""},
      {"/\\/a//b\\", "a//b/"},
      {"Config.xml", "Config.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(hp::normalize_entry_name(c.in), c.out) << c.in;
}

dbc::model::DbcDatabase database(std::string name) {
  dbc::model::DbcDatabase d;
  // Copied here because the next line moves from name; swapped, FileName would take a moved-from
  // string.
  d.FileName = name;
  d.FileNameSerialized = std::move(name);
  dbc::model::DbcMessage m;
  m.CANID = 0x123;
  m.MsgType = dbc::model::DbcMsgType::Extended;
  d.Messages.push_back(m);
  return d;
}

hp::ProjectTrigger trigger(hp::TriggerSource source) {
  hp::ProjectTrigger t;
  t.source = std::move(source);
  return t;
}

TEST(DatabaseUsedByTriggers, MatchesByNameIdentifierAndType) {
  const auto db = database("car.dbc");
  // Type bytes as a trigger stores them: 1 has to match the Extended message built by database, 0
  // must not.
  constexpr std::uint8_t kExt = 1, kStd = 0;
  struct Case {
    const char* what;
    hp::TriggerSource source;
    bool used;
  };
  // Identifier, type byte and name must all agree. An empty name works as a wildcard while an
  // absent one matches nothing, so the two must not be merged.
  const std::vector<Case> cases = {
      {"message of this database", ts::CanMessage{{}, 0x123, kExt, "car.dbc", {}}, true},
      {"empty name: any database", ts::CanMessage{{}, 0x123, kExt, "", {}}, true},
      {"absent name", ts::CanMessage{{}, 0x123, kExt, std::nullopt, {}}, false},
      {"other database", ts::CanMessage{{}, 0x123, kExt, "truck.dbc", {}}, false},
      {"name compared byte for byte", ts::CanMessage{{}, 0x123, kExt, "Car.dbc", {}}, false},
      {"other type byte", ts::CanMessage{{}, 0x123, kStd, "car.dbc", {}}, false},
      {"other identifier", ts::CanMessage{{}, 0x124, kExt, "car.dbc", {}}, false},
      {"signal of this database", ts::CanSignal{{}, "car.dbc", 0x123, kExt, "Speed", 0, 0, 1}, true},
      {"signal, empty name", ts::CanSignal{{}, "", 0x123, kExt, "Speed", 0, 0, 1}, true},
      {"signal of another database", ts::CanSignal{{}, "x.dbc", 0x123, kExt, "Speed", 0, 0, 1}, false},
      {"digital input", ts::Digital{{}, 0x23, 0}, false},
      {"internal channel", ts::Internal{}, false},
      {"no source", ts::None{}, false},
  };
  for (const auto& c : cases) {
    // The leading Digital trigger never matches, so a true result needs a search that goes on past
    // the first entry.
    const std::vector<hp::ProjectTrigger> triggers = {trigger(ts::Digital{}), trigger(c.source)};
    EXPECT_EQ(hp::database_used_by_triggers(triggers, db), c.used) << c.what;
  }
  EXPECT_FALSE(hp::database_used_by_triggers({}, db));
}

hp::ProjectTrigger on(hp::TriggerSource source, std::uint8_t partition, std::uint8_t action, const char* name) {
  hp::ProjectTrigger t = trigger(std::move(source));
  t.partition_id = partition;
  t.action = action;
  t.name = name;
  return t;
}

// A project whose Channels interface has analog input 1, digital input 2,
// GNSS item 4 and, as asked, the orientation, accelerometer and gyroscope.
hp::Project project_with_inputs(bool orientation, bool accelerometer, bool gyroscope) {
  hp::Project p;
  hp::add_standard_interfaces(p);
  // Relies on add_standard_interfaces having put the input settings at index 4; std::get throws if
  // another alternative is held there. The reference makes the edits below land in p itself.
  auto& in = std::get<hb::InputSettings>(p.interfaces[4].settings);
  in.analog.push_back({1.0f, 0.0f, 10, 1, 0});
  in.digital.push_back({10, 1, 0, 2, 0});
  in.gnss_items.push_back({0, 4, 0});
  if (orientation) in.orientation = hb::OrientationSettings{};
  if (accelerometer) in.accelerometer = hb::AccelerometerSettings{.impact = 1};
  if (gyroscope) in.gyroscope = hb::GyroscopeSettings{};
  return p;
}

std::vector<std::string> names(const hp::Project& p) {
  std::vector<std::string> out;
  for (const auto& t : p.triggers) out.push_back(t.name.value_or("?"));
  return out;
}

TEST(PruneOrphanTriggers, KeepsOnlyTriggersWhoseInputExists) {
  struct Case {
    const char* what;
    hp::TriggerSource source;
    bool with_parts;  // orientation, accelerometer and gyroscope present
    bool stays;
  };
  // In Internal the first number picks the channel kind and the second the item within it. Kinds 0
  // and 4 are looked up in the analog and GNSS lists, so GNSS item 4 stays and 5 goes. Kinds 1 to
  // 3 need their part to be present, and for orientation and accelerometer index 3 is already out
  // of range.
  const std::vector<Case> cases = {
      {"digital input present", ts::Digital{{}, 2, 0}, true, true},
      {"digital input missing", ts::Digital{{}, 3, 0}, true, false},
      {"analog input present", ts::Internal{{}, 0, 1, 0, 0, 0}, true, true},
      {"analog input missing", ts::Internal{{}, 0, 2, 0, 0, 0}, true, false},
      {"orientation angle 2", ts::Internal{{}, 1, 2, 0, 0, 0}, true, true},
      {"orientation angle 3", ts::Internal{{}, 1, 3, 0, 0, 0}, true, false},
      {"orientation absent", ts::Internal{{}, 1, 0, 0, 0, 0}, false, false},
      {"accelerometer axis 0", ts::Internal{{}, 2, 0, 0, 0, 0}, true, true},
      {"accelerometer impact axis 3", ts::Internal{{}, 2, 3, 0, 0, 0}, true, false},
      {"gyroscope axis 2", ts::Internal{{}, 3, 2, 0, 0, 0}, true, true},
      {"gyroscope absent", ts::Internal{{}, 3, 2, 0, 0, 0}, false, false},
      {"GNSS item listed", ts::Internal{{}, 4, 4, 0, 0, 0}, true, true},
      {"GNSS item not listed", ts::Internal{{}, 4, 5, 0, 0, 0}, true, false},
      {"unknown channel kind", ts::Internal{{}, 9, 0, 0, 0, 0}, true, false},
      {"CAN message", ts::CanMessage{{}, 1, 0, "x.dbc", {}}, false, true},
      {"DM1", ts::Dm1{}, false, true},
      {"no source", ts::None{}, false, true},
  };
  for (const auto& c : cases) {
    hp::Project p = project_with_inputs(c.with_parts, c.with_parts, c.with_parts);
    // The probe sits between two triggers without a source, which pruning keeps, so the result
    // also shows that neighbours and order survive a removal in the middle.
    p.triggers = {on(ts::None{}, 1, 0, "first"), on(c.source, 1, 0, "probe"), on(ts::None{}, 1, 0, "last")};
    hp::prune_orphan_triggers(p);
    const std::vector<std::string> expected =
        c.stays ? std::vector<std::string>{"first", "probe", "last"} : std::vector<std::string>{"first", "last"};
    EXPECT_EQ(names(p), expected) << c.what;
  }
}

TEST(PruneOrphanTriggers, WithoutChannelsEveryInputTriggerGoes) {
  hp::Project p;
  // With no input settings to look in, even index 0 counts as missing.
  hp::push_interface(p, hp::InterfaceKind::Can, 0);
  p.triggers = {on(ts::Digital{{}, 0, 0}, 1, 0, "d"), on(ts::Internal{{}, 0, 0, 0, 0, 0}, 1, 0, "a"),
                on(ts::Internal{{}, 4, 0, 0, 0, 0}, 1, 0, "g"), on(ts::CanMessage{}, 1, 0, "can")};
  hp::prune_orphan_triggers(p);
  EXPECT_EQ(names(p), std::vector<std::string>{"can"});
}

// The state is worked out again only when a partition 0 trigger is removed. The first partition 0
// trigger left then decides: Start Logging gives 0, Stop Logging gives 1, and none left gives 1.
TEST(PruneOrphanTriggers, InitialEnableStateFollowsPartitionZero) {
  // project_with_inputs has digital input 2 alone, so a trigger on 9 is pruned and one on 2 stays.
  const ts::Digital gone{{}, 9, 0};
  const ts::Digital kept{{}, 2, 0};
  struct Case {
    const char* what;
    std::vector<hp::ProjectTrigger> triggers;
    std::uint8_t state_before;
    std::uint8_t state_after;
  };
  // In the first case a needless recalculation would show: the remaining Start Logging trigger
  // would give 0, yet 1 must stay. In the fourth, the partition 2 Stop Logging trigger comes first
  // and would give 1; passing over it gives the expected 0.
  const std::vector<Case> cases = {
      {"nothing of partition 0 removed: unchanged",
       {on(gone, 1, hp::kStartLogging, "x"), on(kept, 0, hp::kStartLogging, "y")}, 1, 1},
      {"nothing of partition 0 removed, state 0 kept",
       {on(kept, 0, hp::kStopLogging, "y")}, 0, 0},
      {"the only partition 0 trigger removed: enabled",
       {on(gone, 0, hp::kStartLogging, "x"), on(kept, 1, hp::kStartLogging, "y")}, 0, 1},
      {"first removed, next is Start Logging: disabled",
       {on(gone, 0, hp::kStopLogging, "x"), on(kept, 2, hp::kStopLogging, "p2"), on(kept, 0, hp::kStartLogging, "y")},
       1, 0},
      {"first removed, next is Stop Logging: enabled",
       {on(gone, 0, hp::kStartLogging, "x"), on(kept, 0, hp::kStopLogging, "y")}, 0, 1},
  };
  for (const auto& c : cases) {
    hp::Project p = project_with_inputs(false, false, false);
    p.triggers = c.triggers;
    p.storage.initial_enable_state = c.state_before;
    hp::prune_orphan_triggers(p);
    EXPECT_EQ(p.storage.initial_enable_state, c.state_after) << c.what;
  }
}

TEST(DefaultGnssItems, FillsAnEmptySetOnly) {
  hb::InputSettings in;
  hp::default_gnss_items(in);
  std::vector<std::uint8_t> items;
  for (const auto& g : in.gnss_items) {
    items.push_back(g.item);
    EXPECT_EQ(g.flag_a, 0);
    EXPECT_EQ(g.flag_b, 0);
  }
  EXPECT_EQ(items, (std::vector<std::uint8_t>{29, 3, 1, 0, 2, 4, 6, 9, 8, 7, 5}));
  EXPECT_EQ(in.gnss_sampling_rate, 100u);
  EXPECT_EQ(in.imu_enabled, 0);
  EXPECT_EQ(in.gnss_platform, 4);
  EXPECT_EQ(in.gnss_systems, (std::vector<std::uint8_t>{0, 6, 1, 5}));

  // A single listed item is enough for the call to leave the settings alone. 250 and 1 differ from
  // the defaults 100 and 0 checked above, so an overwrite would break the equality with the copy.
  hb::InputSettings listed;
  listed.gnss_items.push_back({1, 7, 1});
  listed.gnss_sampling_rate = 250;
  listed.imu_enabled = 1;
  const hb::InputSettings before = listed;
  hp::default_gnss_items(listed);
  EXPECT_EQ(listed, before);
}

TEST(GnssItemName, TableAndDecimalBeyondIt) {
  struct Case {
    std::uint8_t index;
    const char* name;
  };
  const std::vector<Case> cases = {
      {0, "Latitude"},          {3, "Date/Time"},         {9, "Quality"},        {15, "Vehicle Heading"},
      {18, "Vehicle Heading Accuracy"}, {24, "Angular Rate Z"}, {28, "Geofence 4"}, {29, "GNSS Timestamp"},
      {30, "30"},               {255, "255"},
  };
  // The cast keeps the failure message readable, because a std::uint8_t streams as a character.
  for (const auto& c : cases) EXPECT_EQ(hp::gnss_item_name(c.index), c.name) << int(c.index);
}

}  // namespace

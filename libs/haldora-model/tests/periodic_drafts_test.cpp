/*
 * Checks how unassigned periodic messages survive saving and opening a project as a JSON member. A
 * test fills the tables of custom interfaces, periodic_drafts_json turns them into text with a
 * digest of the configuration, and apply_periodic_drafts puts them back into a newly built
 * project. The digest ties the two calls together: the text given to the first must equal the
 * configuration entry held by the second project. The refusal tests expect a single warning in
 * open_warnings and interfaces left as they were. The last tests cover the helpers that build
 * links, parameter groups and signal layouts.
 */
#include "haldora_model/project/periodic_drafts.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace pd = haldora_model::project::periodic_drafts;
namespace cs = haldora_model::project::channel_source;
using nlohmann::json;

// Serves both as the project's entry and as the text passed to periodic_drafts_json. If the two
// differed, the digest would not match and the round trip would be refused.
const std::string kConfig = "<?xml version=\"1.0\"?><KOLVENCONFIG><Name>Truck</Name></KOLVENCONFIG>";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Two projects built here start out alike, so a saved one can be applied to another that stands
// for the reopened file.
hp::Project project_with_config() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  hp::ProjectEntry config;
  config.name = "Truck.xml";
  config.content = bytes(kConfig);
  p.entries.push_back(config);
  return p;
}

// The reference points into p.interfaces and holds only while that list is not resized. An index
// without a custom interface throws, which ends the test instead of editing some other bus.
hb::CustomSettings& custom(hp::Project& p, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == hb::InterfaceKind::Custom && i.index == index) return std::get<hb::CustomSettings>(i.settings);
  }
  throw std::logic_error("no custom interface");
}
hp::ProjectInterface& custom_interface(hp::Project& p, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == hb::InterfaceKind::Custom && i.index == index) return i;
  }
  throw std::logic_error("no custom interface");
}

// Assignment is expressed through can1 alone; the other bus flags keep their defaults. The value
// 255 in the data covers the top of the byte range.
hp::PeriodicMessage message(std::uint16_t uid, bool assigned, bool child = false) {
  hp::PeriodicMessage m;
  m.name = "M" + std::to_string(uid);
  m.uid = uid;
  m.can_id = 0x100u + uid;
  m.can1 = assigned;
  m.is_child = child;
  m.data = {1, 2, 255};
  m.period = 100;
  m.dlc = 8;
  return m;
}

// A table of one unassigned message and its child, with a link holding
// every kind of source, a parameter group and a gateway.
void fill_table(hb::CustomSettings& table) {
  // Message 2 is a child, so message 1 alone makes this table worth writing. Several cases in
  // UnreadableMembers rely on that and spoil the table by changing message 1 only.
  table.messages = {message(1, false), message(2, false, true)};
  hp::MessageLink link;
  link.message_uid = 1;
  pd::push_parameter_group(link.params, "RTC", 4, 11);
  // An absent parameter name has to survive as well, as something different from an empty one.
  link.params.back().parameters.back().name.reset();
  hp::CanSignalSource signal;
  signal.bus = 2;
  signal.ident = 0x18FEF100;
  signal.extended = true;
  signal.name = "Speed";
  signal.start_bit = 8;
  signal.bit_count = 16;
  // This is 1/256, which a double holds exactly.
  signal.factor = 0.00390625;
  signal.offset = -40.5;
  // The order is relied on elsewhere: tests reach the analog source as channels[1] and the axis
  // source as channels[4].
  const hp::ChannelSource sources[] = {cs::Internal{13}, cs::Analog{2},     cs::Digital{1}, cs::Thermocouple{3},
                                       cs::Axis{2, 1},   cs::Gnss{4},       signal};
  // The step of 8 merely gives the channels different start bits. It is not their width, since an
  // analog value takes 16 bits.
  std::uint16_t bit = 0;
  for (const auto& s : sources) {
    link.channels.push_back(pd::input_signal_layout(s, "ch", bit));
    bit += 8;
  }
  // A negative offset sets the sign bit, so its pattern is 2^63 or more and needs an unsigned
  // 64-bit number in the JSON.
  link.channels[1].offset = -273.15;
  link.gateway = hp::GatewayRange{1, 0x100, 0x1FF, false};
  // The second link has no gateway, so both the filled and the absent form are written.
  table.links = {link, hp::MessageLink{2, {}, {}, std::nullopt}};
}

// If nothing was written, the failure is recorded here and the empty text then makes json::parse
// throw in the tests that parse it.
std::string member_of(const hp::Project& p) {
  auto text = pd::periodic_drafts_json(p, kConfig);
  EXPECT_TRUE(text);
  return text.value_or("");
}

TEST(PeriodicDrafts, OnlyTablesWithAnUnassignedTopLevelMessageAreWritten) {
  hp::Project p = project_with_config();
  EXPECT_FALSE(pd::periodic_drafts_json(p, kConfig));
  custom(p, 0).messages = {message(1, true), message(2, false, true)};  // the unassigned one is a child
  EXPECT_FALSE(pd::periodic_drafts_json(p, kConfig));

  // Ten assigned messages and one unassigned: a single draft is enough for the whole table to be
  // written, hence 11 messages and not 1.
  for (std::uint16_t uid = 1; uid <= 10; ++uid) custom(p, 2).messages.push_back(message(uid, true));
  custom(p, 2).messages.push_back(message(11, false));
  custom(p, 2).links = {hp::MessageLink{3, {}, {}, std::nullopt}};
  const json member = json::parse(member_of(p));
  EXPECT_EQ(member["version"], 1);
  // Custom 0 still holds its assigned message and child, yet only the table at index 2 appears.
  ASSERT_EQ(member["buses"].size(), 1u);
  EXPECT_EQ(member["buses"][0]["index"], 2);
  EXPECT_EQ(member["buses"][0]["messages"].size(), 11u);
  EXPECT_EQ(member["buses"][0]["links"].size(), 1u);
}

TEST(PeriodicDrafts, FactorsAndOffsetsTravelAsTheirBits) {
  hp::Project p = project_with_config();
  fill_table(custom(p, 1));
  const std::string text = member_of(p);
  // Written as an integer, the pattern cannot be altered by a decimal conversion on the way.
  EXPECT_NE(text.find("\"factor\":4576918229304087675"), std::string::npos);  // the analog channel's 0.01
  const json member = json::parse(text);
  const json& analog = member["buses"][0]["links"][0]["channels"][1];
  EXPECT_GE(analog["offset"].get<std::uint64_t>(), std::uint64_t{1} << 63);
  EXPECT_EQ(analog["offset"].get<std::uint64_t>(), std::bit_cast<std::uint64_t>(-273.15));
  // None of the names in fill_table contains a blank, so any space found would come from the
  // formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(PeriodicDrafts, RoundTripRestoresTablesAndAddsOneSlot) {
  hp::Project saved = project_with_config();
  fill_table(custom(saved, 1));
  // This is a copy, taken before saving, so later changes to the project cannot affect the
  // comparison.
  const auto expected = custom(saved, 1);
  const std::string text = member_of(saved);

  hp::Project opened = project_with_config();
  // Message 9 must be gone afterwards: applying replaces the table and does not merge into it.
  custom(opened, 1).messages = {message(9, true)};  // what the configuration produced
  pd::apply_periodic_drafts(opened, bytes(text));
  EXPECT_TRUE(opened.open_warnings.empty());
  EXPECT_EQ(custom(opened, 1).messages, expected.messages);
  EXPECT_EQ(custom(opened, 1).links, expected.links);  // doubles compared bit for bit by ==
  const auto& channels = custom(opened, 1).links[0].channels;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(channels[1].offset), std::bit_cast<std::uint64_t>(-273.15));

  // Applying a second time must not add a second slot, which is why exactly one is expected below.
  pd::apply_periodic_drafts(opened, bytes(text));
  const auto& slots = custom_interface(opened, 1).databases;
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0], (hb::BusDatabase{std::nullopt, std::nullopt, pd::kPeriodicSlotFlag}));
}

TEST(PeriodicDrafts, ReadByPythonAsCanonicalJson) {
  hp::Project p = project_with_config();
  fill_table(custom(p, 1));
  // A name outside ASCII brings the text encoding into what the Python side reads.
  custom(p, 1).messages[0].name = "Vitesse é";
  testkit::TempDir dir;
  const auto member = dir.write("member.json", member_of(p));
  const auto config = dir.write("config.xml", kConfig);
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/archive_reference.py",
                                       {"drafts", member.string(), config.string()});
  // The script's output is attached to the failure, since the status alone would not tell which
  // check stopped it.
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ok\n");
}

TEST(PeriodicDrafts, DigestMustMatchTheConfigurationExactly) {
  hp::Project saved = project_with_config();
  fill_table(custom(saved, 1));
  json member = json::parse(member_of(saved));
  std::string digest = member["configuration_sha256"];
  // The cast to unsigned char is needed because toupper is undefined for negative values. Only the
  // letters a to f change, so the digest still names the same number, and the comparison must be
  // by exact text.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  member["configuration_sha256"] = digest;

  hp::Project opened = project_with_config();
  const auto before = opened.interfaces;
  pd::apply_periodic_drafts(opened, bytes(member.dump()));
  EXPECT_EQ(opened.open_warnings, std::vector<std::string>{std::string(pd::kMismatch)});
  EXPECT_EQ(opened.interfaces, before);

  hp::Project without_config = project_with_config();
  // With no configuration entry there is nothing to compare the digest with, and this counts as a
  // mismatch too.
  without_config.entries.clear();
  pd::apply_periodic_drafts(without_config, bytes(member_of(saved)));
  EXPECT_EQ(without_config.open_warnings, std::vector<std::string>{std::string(pd::kMismatch)});
}

TEST(PeriodicDrafts, UnreadableMembers) {
  hp::Project saved = project_with_config();
  fill_table(custom(saved, 1));
  // A second table, valid in itself, shows that one bad table causes the entire member to be
  // refused. It also gives the duplicate index case a second bus to change, and makes five buses
  // out of three additions.
  custom(saved, 3).messages = {message(1, false)};
  const json good = json::parse(member_of(saved));
  // The cases reach into links and channels through this, so the first bus written has to be
  // Custom 1, the one set up by fill_table.
  auto bus0 = [](json& m) -> json& { return m["buses"][0]; };
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // A case should break one rule only, or it could pass for another reason. That is why the case
  // without messages empties the links too: a leftover link would point at no message, which is
  // refused on its own account. Values such as 1.0 test the JSON type, as they equal a valid
  // integer.
  const std::vector<Case> cases = {
      {"no buses", [](json& m) { m["buses"] = json::array(); }},
      {"five buses", [](json& m) { for (int i = 0; i < 3; ++i) m["buses"].push_back(m["buses"][0]); }},
      {"index 4", [&](json& m) { bus0(m)["index"] = 4; }},
      {"same index twice", [](json& m) { m["buses"][1]["index"] = m["buses"][0]["index"]; }},
      {"version 2", [](json& m) { m["version"] = 2; }},
      {"version 1.0", [](json& m) { m["version"] = 1.0; }},
      {"digest a number", [](json& m) { m["configuration_sha256"] = 5; }},
      {"message without log_tx", [&](json& m) { bus0(m)["messages"][0].erase("log_tx"); }},
      {"can_msg_type 8", [&](json& m) { bus0(m)["messages"][0]["can_msg_type"] = 8; }},
      {"protocol_type 3", [&](json& m) { bus0(m)["messages"][0]["protocol_type"] = 3; }},
      {"uid 65536", [&](json& m) { bus0(m)["messages"][0]["uid"] = 65536; }},
      {"period -1", [&](json& m) { bus0(m)["messages"][0]["period"] = -1; }},
      {"dlc 1.0", [&](json& m) { bus0(m)["messages"][0]["dlc"] = 1.0; }},
      {"data byte 256", [&](json& m) { bus0(m)["messages"][0]["data"][0] = 256; }},
      {"Axis with one number", [&](json& m) { bus0(m)["links"][0]["channels"][4]["source"] = json::array({"Axis", 1}); }},
      {"Axis group 3", [&](json& m) { bus0(m)["links"][0]["channels"][4]["source"] = json::array({"Axis", 3, 0}); }},
      {"Analog with two numbers",
       [&](json& m) { bus0(m)["links"][0]["channels"][1]["source"] = json::array({"Analog", 1, 2}); }},
      {"unknown tag", [&](json& m) { bus0(m)["links"][0]["channels"][1]["source"] = json::array({"Pressure", 1}); }},
      {"factor as a float", [&](json& m) { bus0(m)["links"][0]["channels"][1]["factor"] = 0.01; }},
      {"parameter without a name key", [&](json& m) { bus0(m)["links"][0]["params"][0]["parameters"][0].erase("name"); }},
      {"gateway key missing", [&](json& m) { bus0(m)["links"][0].erase("gateway"); }},
      {"link to no message", [&](json& m) { bus0(m)["links"][1]["message_uid"] = 77; }},
      {"first message a child", [&](json& m) { bus0(m)["messages"][0]["is_child"] = true; }},
      {"every message assigned", [&](json& m) { bus0(m)["messages"][0]["can0"] = true; }},
      {"no messages", [&](json& m) { bus0(m)["messages"] = json::array(); bus0(m)["links"] = json::array(); }},
  };
  for (const Case& c : cases) {
    // Working on a fresh copy keeps one case's damage out of the next.
    json member = good;
    c.change(member);
    hp::Project opened = project_with_config();
    const auto before = opened.interfaces;
    // The configuration is unchanged, so apart from the case that alters the digest itself, the
    // digest still fits and the warning must come from the member's structure.
    pd::apply_periodic_drafts(opened, bytes(member.dump()));
    EXPECT_EQ(opened.open_warnings, std::vector<std::string>{std::string(pd::kUnreadable)}) << c.what;
    EXPECT_EQ(opened.interfaces, before) << c.what;
  }
  // Not JSON, not an object, and nesting deeper than 16 levels.
  for (const std::string& raw : {std::string("{\"version\":1,"), std::string("[1]"),
                                std::string(17, '[') + std::string(17, ']'),
                                std::string(100000, '[') + std::string(100000, ']')}) {
    // 17 brackets are one level over the limit. With 100000, a reader that recursed once per
    // bracket without a limit could run out of stack, so the depth has to be checked while
    // reading.
    hp::Project opened = project_with_config();
    pd::apply_periodic_drafts(opened, bytes(raw));
    // The text is cut to 20 characters to keep the longest input out of the failure message.
    EXPECT_EQ(opened.open_warnings, std::vector<std::string>{std::string(pd::kUnreadable)}) << raw.substr(0, 20);
  }
}

TEST(PeriodicDrafts, MissingOutputBusAppliesNothing) {
  hp::Project saved = project_with_config();
  fill_table(custom(saved, 1));
  custom(saved, 3).messages = {message(1, false)};
  const std::string text = member_of(saved);

  hp::Project opened = project_with_config();
  // Custom 3 is removed and Custom 1 stays, so the first table could be applied and the second
  // could not. The buses must therefore be checked before any table is changed.
  std::erase_if(opened.interfaces, [](const hp::ProjectInterface& i) {
    return i.kind == hb::InterfaceKind::Custom && i.index == 3;
  });
  const auto before = opened.interfaces;
  pd::apply_periodic_drafts(opened, bytes(text));
  EXPECT_EQ(opened.open_warnings, std::vector<std::string>{std::string(pd::kUnavailableBus)});
  EXPECT_EQ(opened.interfaces, before);  // Custom1 was not applied either
}

TEST(PeriodicDrafts, LinkForMessageFindsOrAppends) {
  hb::CustomSettings s;
  s.links = {hp::MessageLink{5, {}, {}, hp::GatewayRange{}}};
  // Comparing addresses proves that the stored link itself is returned; an edit through a copy
  // would be lost.
  EXPECT_EQ(&pd::link_for_message(s, 5), &s.links[0]);
  // The result refers to an element of s.links, so it should be used before another link is
  // appended.
  hp::MessageLink& added = pd::link_for_message(s, 6);
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(&added, &s.links[1]);
  EXPECT_EQ(added, (hp::MessageLink{6, {}, {}, std::nullopt}));
}

TEST(PeriodicDrafts, PushParameterGroup) {
  // Starting with one group shows that the call appends and leaves the existing entry in place.
  std::vector<hp::ParameterGroup> groups(1);
  pd::push_parameter_group(groups, "IMU_Temperature", 6, 15);
  ASSERT_EQ(groups.size(), 2u);
  hp::ParameterGroup want;
  want.name = "IMU_Temperature";
  // The group's name is repeated in its one parameter, and the two numbers passed in become the
  // first two fields.
  want.parameters = {hp::MessageParameter{6, 15, 0, 32, "IMU_Temperature", 0, 1000}};
  EXPECT_EQ(groups[1], want);
}

TEST(PeriodicValues, InputSignalLayout) {
  // One row gives a source and the width, data type and factor its channel must get. For Axis and
  // Gnss sources these depend on the numbers inside the source and not just on its kind.
  struct Case {
    hp::ChannelSource source;
    std::uint16_t bits;
    std::uint8_t type;
    double factor;
  };
  const Case cases[] = {
      {cs::Analog{1}, 16, 1, 0.01},     {cs::Digital{1}, 8, 0, 1.0},    {cs::Thermocouple{0}, 16, 1, 0.1},
      {cs::Axis{0, 2}, 16, 1, 0.001},   {cs::Axis{1, 0}, 16, 1, 0.01},  {cs::Axis{2, 0}, 16, 1, 0.01},
      {cs::Gnss{0}, 32, 2, 0.01},       {cs::Gnss{2}, 32, 1, 0.01},     {cs::Gnss{3}, 32, 2, 1.0},
      {cs::Gnss{4}, 16, 0, 0.01},       {cs::Gnss{5}, 32, 0, 0.01},     {cs::Gnss{9}, 32, 2, 0.01},
      {cs::Gnss{10}, 32, 2, 1.0},       {cs::Internal{15}, 32, 2, 1.0}, {cs::Internal{16}, 32, 2, 1.0},
      {cs::Internal{11}, 32, 0, 1.0},
  };
  for (const Case& c : cases) {
    // Start bit 12 is not on a byte boundary, which shows that the position is passed through
    // without alignment.
    const hp::MessageChannel v = pd::input_signal_layout(c.source, "x", 12);
    // On failure index() names only the kind of source, so the Gnss rows have to be told apart by
    // the values printed.
    EXPECT_EQ(v.bit_count, c.bits) << c.source.index();
    EXPECT_EQ(v.data_type, c.type) << c.source.index();
    EXPECT_EQ(v.factor, c.factor) << c.source.index();
    EXPECT_EQ(v.offset, 0.0);
    EXPECT_TRUE(v.intel);
    EXPECT_EQ(v.start_bit, 12);
    EXPECT_EQ(v.name, "x");
    EXPECT_EQ(v.source, c.source);
  }
  // A CAN signal brings its own layout, so width, type, factor, offset and byte order are copied
  // from it instead of following from the kind. The values here differ from the defaults the other
  // sources get.
  hp::CanSignalSource s;
  s.bit_count = 12;
  s.data_type = 1;
  s.factor = 0.5;
  s.offset = -3;
  s.intel = false;
  const hp::MessageChannel v = pd::input_signal_layout(s, "sig", 0);
  EXPECT_EQ(std::tie(v.bit_count, v.data_type, v.factor, v.offset, v.intel),
            std::make_tuple(std::uint16_t{12}, std::uint8_t{1}, 0.5, -3.0, false));
}

TEST(PeriodicValues, SignalBitPositions) {
  // Builds a channel with just the three fields that decide the positions.
  auto value = [](std::uint16_t start, std::uint16_t count, bool intel) {
    hp::MessageChannel c;
    c.start_bit = start;
    c.bit_count = count;
    c.intel = intel;
    return c;
  };
  using Positions = std::vector<std::uint16_t>;
  EXPECT_EQ(pd::signal_bit_positions(value(60, 8, true), 8), std::nullopt);  // bit 64 is outside
  // The second argument is the data length in bytes: 56 + 8 = 64 just fits into 8 bytes.
  EXPECT_EQ(pd::signal_bit_positions(value(56, 8, true), 8), (Positions{56, 57, 58, 59, 60, 61, 62, 63}));
  // With intel false the positions fall to bit 0 of the byte and go on at bit 7 of the next, so 0
  // is followed by 15.
  EXPECT_EQ(pd::signal_bit_positions(value(7, 16, false), 8),
            (Positions{7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8}));
  // 3, 2, 1, 0 stays inside the single byte; a fifth bit would be 15, which needs a second byte.
  EXPECT_EQ(pd::signal_bit_positions(value(3, 4, false), 1), (Positions{3, 2, 1, 0}));
  EXPECT_EQ(pd::signal_bit_positions(value(3, 5, false), 1), std::nullopt);  // wraps into byte 1
  // No bits or no data gives no result, not an empty list.
  EXPECT_EQ(pd::signal_bit_positions(value(0, 0, true), 8), std::nullopt);
  EXPECT_EQ(pd::signal_bit_positions(value(0, 1, true), 0), std::nullopt);
}

}  // namespace

// The bus database assignment's operations (picks that fit or not, the
// identifier rule, path equality, removal, expansion kept by key, the
// project's bus rows) and the decoding set made from an assignment.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sstream>

#include "haldora/file_picker.hpp"
#include "library/entry.hpp"
#include "library/imports.hpp"
#include "live/log_tab_job.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/bus_common.hpp"
#include "scope/bus_config.hpp"
#include "testkit/python.hpp"
#include "zvd_view/decoding.hpp"

namespace scope_bus_config_test {

namespace bc = haldora::scope::bus_config;
namespace m = dbc::model;
namespace ex = fenwyr_files::export_;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
using haldora::logs::AssignedDatabase;
using haldora::logs::BusDatabaseMap;
using haldora::logs::BusTreeNode;
using haldora::logs::MessageSelection;

constexpr std::uint32_t kExt = 0x80000000u;

m::DbcSignal sig(std::string name, m::DbcSignalType type = m::DbcSignalType::Standard, std::uint64_t mode = 0) {
  m::DbcSignal s;
  s.Name = std::move(name);
  s.Type = type;
  s.Mode = mode;
  return s;
}

m::DbcMessage msg(std::string name, std::uint32_t id, m::DbcMsgType type, std::vector<m::DbcSignal> signals) {
  m::DbcMessage message;
  message.Name = std::move(name);
  message.CANID = id;
  message.MsgType = type;
  message.Items = std::move(signals);
  return message;
}

// A CAN database with a standard and an extended message of the same
// number 0x123, a message of two signals and a multiplexed one.
LibraryEntry car_dbc(std::string path = "/lib/car.dbc") {
  m::DbcDatabase db;
  db.Messages = {msg("Engine", 0x100, m::DbcMsgType::Standard, {sig("Rpm"), sig("Torque")}),
                 msg("Plain", 0x123, m::DbcMsgType::Standard, {sig("Std")}),
                 msg("Ext", 0x123, m::DbcMsgType::Extended, {sig("Wide")}),
                 msg("Muxed", 0x300, m::DbcMsgType::Standard,
                     {sig("Always"), sig("Selector", m::DbcSignalType::Mode),
                      sig("ValueA", m::DbcSignalType::ModeDependent, 0),
                      sig("ValueB", m::DbcSignalType::ModeDependent, 1)})};
  return {LibraryDatabase::dbc(std::move(db)), std::move(path), {}};
}

LibraryEntry body_ldf() {
  m::LdfFile ldf;
  m::LdfMessage frame;
  frame.Name = "Lamps";
  frame.ID = 0x21;
  for (const char* name : {"Left", "Right"}) {
    m::LdfSignal s;
    s.Name = name;
    frame.Items.push_back(s);
  }
  ldf.Messages.push_back(frame);
  return {LibraryDatabase::ldf(std::move(ldf)), "/lib/body.ldf", {}};
}

LibraryEntry ecu_a2l() { return {LibraryDatabase::a2l({}), "/lib/ecu.a2l", {}}; }

std::vector<LibraryEntry> library() { return {car_dbc(), body_ldf(), ecu_a2l()}; }

bc::LibraryPick database(std::string path) { return bc::DragDatabase{std::move(path)}; }
bc::LibraryPick message(std::string path, std::uint32_t id) { return bc::DragMessage{std::move(path), id}; }
bc::LibraryPick signal(std::string path, std::uint32_t id, std::string name) {
  return bc::DragSignal{std::move(name), std::move(path), id};
}

AssignedDatabase assigned(std::string path, std::vector<MessageSelection> messages) {
  return {std::move(path), 0, std::move(messages)};
}

// The whole car database as a Database pick takes it.
AssignedDatabase whole_car() {
  return assigned("/lib/car.dbc", {{{"Rpm", "Torque"}, 0x100},
                                   {{"Std"}, 0x123},
                                   {{"Wide"}, 0x123 | kExt},
                                   {{"Always", "Selector", "ValueA", "ValueB"}, 0x300}});
}

TEST(BusConfigPicks, FitIdentifierAndPathRules) {
  struct Case {
    const char* what;
    std::vector<AssignedDatabase> before;  // on CAN 0 (bus 0); bus 4 is LIN 0
    std::size_t bus;
    std::vector<bc::LibraryPick> picks;
    bool changed;
    std::vector<AssignedDatabase> after;
  };
  const std::vector<Case> cases = {
      {"a database added whole", {}, 0, {database("/lib/car.dbc")}, true, {whole_car()}},
      {"the same database again", {whole_car()}, 0, {database("/lib/car.dbc")}, false, {whole_car()}},
      {"an LDF and a DBC message on CAN: nothing", {}, 0,
       {database("/lib/body.ldf"), message("/lib/car.dbc", 0x100)}, false, {}},
      {"A2L on CAN", {}, 0, {database("/lib/ecu.a2l")}, false, {}},
      {"A2L on LIN", {}, 4, {database("/lib/ecu.a2l")}, false, {}},
      {"DBC on LIN", {}, 4, {database("/lib/car.dbc")}, false, {}},
      {"LDF on LIN", {}, 4, {database("/lib/body.ldf")}, true, {assigned("/lib/body.ldf", {{{"Left", "Right"}, 0x21}})}},
      {"a file not in the library", {}, 0, {database("/lib/gone.dbc")}, false, {}},
      {"a message the database lacks: an empty entry", {}, 0, {message("/lib/car.dbc", 0x555)}, true,
       {assigned("/lib/car.dbc", {})}},
      {"the same, the database already there", {assigned("/lib/car.dbc", {})}, 0, {message("/lib/car.dbc", 0x555)},
       false, {assigned("/lib/car.dbc", {})}},
      {"a signal pick takes only its signal, a second appends", {}, 0,
       {signal("/lib/car.dbc", 0x100, "Torque"), signal("/lib/car.dbc", 0x100, "Rpm"),
        signal("/lib/car.dbc", 0x100, "Torque")},
       true, {assigned("/lib/car.dbc", {{{"Torque", "Rpm"}, 0x100}})}},
      {"extended 0x123 is taken with bit 31", {}, 0, {message("/lib/car.dbc", 0x123 | kExt)}, true,
       {assigned("/lib/car.dbc", {{{"Wide"}, 0x123 | kExt}})}},
      {"plain 0x123 is the standard message", {}, 0, {message("/lib/car.dbc", 0x123)}, true,
       {assigned("/lib/car.dbc", {{{"Std"}, 0x123}})}},
      {"backslashes and a trailing separator name the same file", {assigned("/lib/car.dbc", {})}, 0,
       {message("\\lib\\car.dbc\\", 0x100)}, true, {assigned("/lib/car.dbc", {{{"Rpm", "Torque"}, 0x100}})}},
      {"a bus past the end", {}, 6, {database("/lib/car.dbc")}, false, {}},
      {"no picks", {}, 0, {}, false, {}},
  };
  const auto lib = library();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
    map.entries[c.bus < 6 ? c.bus : 0].databases = c.before;
    EXPECT_EQ(bc::add_picks(map.entries, c.bus, c.picks, lib), c.changed);
    EXPECT_EQ(map.entries[c.bus < 6 ? c.bus : 0].databases, c.after);
  }
}

TEST(BusConfigPaths, ComponentEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"/lib/car.dbc", "/lib/car.dbc", true},    {"/lib/car.dbc", "\\lib\\car.dbc", true},
      {"/lib/car.dbc", "/lib/car.dbc/", true},   {"/lib//car.dbc", "/lib/car.dbc", true},
      {"/lib/car.dbc", "lib/car.dbc", false},    {"/lib/Car.dbc", "/lib/car.dbc", false},
      {"/lib/car.dbc", "/lib/car.dbc2", false},  {"", "", true},
      {"/lib/car.dbc", "/lib", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(haldora::common::database_paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(haldora::common::database_paths_equal(c.b, c.a), c.equal) << c.b << " | " << c.a;
  }
}

TEST(BusConfigNodes, RemovalSelectionAndExpansionByKey) {
  const auto lib = library();
  BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  ASSERT_TRUE(bc::add_picks(map.entries, 1, std::vector{signal("/lib/car.dbc", 0x100, "Rpm")}, lib));

  // Defaults: bus and database rows open, message and signal rows closed.
  EXPECT_TRUE(bc::is_expanded(map, {1, {}, {}, {}}));
  EXPECT_TRUE(bc::is_expanded(map, {1, 0, {}, {}}));
  EXPECT_FALSE(bc::is_expanded(map, {1, 0, 0, {}}));
  EXPECT_FALSE(bc::is_expanded(map, {1, 0, 0, 0}));
  // Out of range falls back to the default of the row's kind.
  EXPECT_TRUE(bc::is_expanded(map, {1, 7, {}, {}}));

  // A bus row removes nothing and keeps the selection.
  map.selected_node = BusTreeNode{1, {}, {}, {}};
  EXPECT_FALSE(bc::remove_node(map, {1, {}, {}, {}}));
  EXPECT_EQ(map.selected_node, (BusTreeNode{1, {}, {}, {}}));
  EXPECT_FALSE(bc::remove_node(map, {1, 0, 0, 5}));
  EXPECT_FALSE(bc::remove_node(map, {9, 0, {}, {}}));
  // The only signal goes; its message stays with no signals.
  EXPECT_TRUE(bc::remove_node(map, {1, 0, 0, 0}));
  EXPECT_FALSE(map.selected_node);
  ASSERT_EQ(map.entries[1].databases[0].messages.size(), 1u);
  EXPECT_TRUE(map.entries[1].databases[0].messages[0].signal_names.empty());
  EXPECT_TRUE(bc::remove_node(map, {1, 0, 0, {}}));
  EXPECT_TRUE(map.entries[1].databases[0].messages.empty());

  // Collapsed, removed and added again: still collapsed.
  bc::toggle_expanded(map, {1, 0, {}, {}});
  EXPECT_FALSE(bc::is_expanded(map, {1, 0, {}, {}}));
  EXPECT_TRUE(bc::remove_node(map, {1, 0, {}, {}}));
  EXPECT_TRUE(map.entries[1].databases.empty());
  ASSERT_TRUE(bc::add_picks(map.entries, 1, std::vector{database("/lib/car.dbc")}, lib));
  EXPECT_FALSE(bc::is_expanded(map, {1, 0, {}, {}}));
  // On another bus the same database has its own key.
  ASSERT_TRUE(bc::add_picks(map.entries, 2, std::vector{database("/lib/car.dbc")}, lib));
  EXPECT_TRUE(bc::is_expanded(map, {2, 0, {}, {}}));
  // A message row's key is its identifier, a signal row has its message's.
  bc::toggle_expanded(map, {2, 0, 2, {}});
  EXPECT_TRUE(bc::is_expanded(map, {2, 0, 2, {}}));
  EXPECT_EQ(bc::node_key(map, {2, 0, 2, 0}), bc::node_key(map, {2, 0, 2, {}}));
  EXPECT_EQ(bc::node_key(map, {2, 0, 2, {}}).identifier, 0x123 | kExt);
}

TEST(BusConfigProjectRows, ReferencesOnTheDefaultBuses) {
  const std::vector<LibraryEntry> loaded = library();
  const std::vector<bc::ProjectDatabaseName> names = {
      {"car", haldora::library::DatabaseKind::Dbc},
      {"body", haldora::library::DatabaseKind::Ldf},
      {"ecu", haldora::library::DatabaseKind::A2l}};
  const bc::ProjectLibrary project{names, loaded};
  const auto empty = bc::database_bus_rows({}, project);
  ASSERT_EQ(empty.size(), 6u);
  for (std::size_t b = 0; b < 6; ++b) {
    EXPECT_EQ(empty[b].is_lin, b >= 4);
    EXPECT_EQ(empty[b].bus_number, b >= 4 ? b - 4 : b);
    EXPECT_TRUE(empty[b].databases.empty());
  }
  const std::vector<bc::ProjectSignalRef> refs = {
      {0, 1, 0, 0x123 | kExt, "car", "Wide"},
      {0, 1, 0, 0x100, "car", "Torque"},
      {0, 1, 0, 0x100, "car", "Torque"},   // twice: once
      {1, 2, 0x21, 0, "body", "Left"},     // LIN 2 is not a default bus
      {1, 0, 0x21, 0, "body", "Right"},
      {0, 5, 0, 0x100, "car", "Rpm"},      // CAN 5 neither
      {0, 0, 0, 0x100, "car", "Nothing"},  // no such signal
      {1, 0, 0x21, 0, "car", "Left"},      // a LIN reference needs an LDF
      {2, 0, 0, 0x100, "car", "Rpm"},      // neither CAN nor LIN
      {0, 0, 0, 0x100, "ecu", "Rpm"},
  };
  const auto rows = bc::database_bus_rows(refs, project);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].databases, (std::vector{assigned("/lib/car.dbc", {{{"Wide"}, 0x123 | kExt}, {{"Torque"}, 0x100}})}));
  EXPECT_EQ(rows[4].databases, (std::vector{assigned("/lib/body.ldf", {{{"Right"}, 0x21}})}));
  for (std::size_t b : {0u, 2u, 3u, 5u}) EXPECT_TRUE(rows[b].databases.empty()) << b;
}

// --- The decoding set ---------------------------------------------------

std::vector<std::string> selected_names(const ex::MessageEntry& entry) {
  std::vector<std::string> names;
  for (const auto& s : entry.selected) names.push_back(s.Name);
  return names;
}

TEST(DecodingSet, MessagesOfTheAssignedDatabases) {
  const auto lib = library();
  auto buses = haldora::logs::new_bus_database_map({}, {}).entries;
  buses[0].databases = {assigned("/lib/car.dbc", {{{"Wide"}, 0x123 | kExt},
                                                  {{"ValueB"}, 0x300},
                                                  {{"Rpm", "Rpm", "Missing"}, 0x100},
                                                  {{"Missing"}, 0x123},
                                                  {{"Std"}, 0x999}}),
                        assigned("/lib/gone.dbc", {{{"Rpm"}, 0x100}})};
  buses[1].databases = {assigned("\\lib\\car.dbc\\", {{{"Always"}, 0x300}, {{"Rpm"}, 0x100}}),
                        assigned("/lib/body.ldf", {{{"Left"}, 0x21}})};
  buses[4].databases = {assigned("/lib/body.ldf", {{{"Right", "Left"}, 0x21}, {{"Left"}, 0x22}}),
                        assigned("/lib/car.dbc", {{{"Rpm"}, 0x100}})};

  const ex::ExportSelection set = haldora::zvd_view::build_export_selection(buses, lib);
  ASSERT_EQ(set.messages.size(), 5u);
  // CAN 0: the extended message, not the standard one of the same number.
  EXPECT_EQ(set.messages[0].bus, 0);
  EXPECT_EQ(set.messages[0].message.MsgType, m::DbcMsgType::Extended);
  EXPECT_EQ(selected_names(set.messages[0]), (std::vector<std::string>{"Wide"}));
  // A multiplexed signal brings its multiplexor, in the message's order.
  EXPECT_EQ(selected_names(set.messages[1]), (std::vector<std::string>{"Selector", "ValueB"}));
  // A name taken twice is decoded once; a name the message lacks is skipped.
  EXPECT_EQ(selected_names(set.messages[2]), (std::vector<std::string>{"Rpm"}));
  // CAN 1 through another spelling of the path: plain signals alone; the
  // same message on a second bus is a second entry.
  EXPECT_EQ(set.messages[3].bus, 1);
  EXPECT_EQ(selected_names(set.messages[3]), (std::vector<std::string>{"Always"}));
  EXPECT_EQ(set.messages[4].bus, 1);
  EXPECT_EQ(set.messages[4].message.CANID, 0x100u);
  // LIN 0: the frame's signals in frame order; the LDF on CAN 1 and the
  // DBC on LIN 0 give nothing.
  ASSERT_EQ(set.frames.size(), 1u);
  EXPECT_EQ(set.frames[0].bus, 0);
  ASSERT_EQ(set.frames[0].selected.size(), 2u);
  EXPECT_EQ(set.frames[0].selected[0].Name, "Left");
  EXPECT_EQ(set.frames[0].selected[1].Name, "Right");

  EXPECT_TRUE(haldora::zvd_view::build_export_selection(buses, {}).messages.empty());
  EXPECT_TRUE(haldora::zvd_view::build_export_selection({}, lib).messages.empty());
}

// The DBC fixture as canmatrix reads it: its frames (standard, extended of
// the same number, CAN FD extended, J1939, multiplexed) are found by the
// identifier rule, and a multiplexed signal taken alone brings canmatrix's
// multiplexor into the decoding set, a plain one nothing more.
TEST(DecodingSet, CanmatrixAgreesOnIdentifiersAndMultiplexors) {
  const std::filesystem::path fixture = std::filesystem::path(HALDORA_TEST_DIR) / "data" / "bus_config.dbc";
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "scope_bus_canmatrix.py",
                                       {fixture.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  struct Frame {
    std::uint32_t id = 0;
    bool extended = false, fd = false, j1939 = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> signals;  // name, role
  };
  std::vector<Frame> frames;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "F") {
      Frame f;
      int ext = 0, fd = 0, j1939 = 0;
      words >> f.id >> ext >> fd >> j1939 >> f.name;
      f.extended = ext == 1;
      f.fd = fd == 1;
      f.j1939 = j1939 == 1;
      frames.push_back(f);
    } else if (tag == "S" && !frames.empty()) {
      std::string name, role;
      words >> name >> role;
      frames.back().signals.emplace_back(name, role);
    }
  }
  ASSERT_EQ(frames.size(), 6u) << run.output;

  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::library::LibraryImportAnswer>();
  haldora::library::import_job(std::move(sender), fixture);
  auto answer = receiver.try_recv();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error().english() : std::string("no answer"));
  const std::vector<LibraryEntry> lib{std::move(**answer)};
  const m::DbcDatabase& db = *lib[0].database.can();

  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    const std::uint32_t key = f.extended ? f.id | kExt : f.id;
    const auto at = bc::find_message(lib[0], key);
    ASSERT_TRUE(at);
    const m::DbcMessage& ours = db.Messages[*at];
    EXPECT_EQ(ours.Name, f.name);
    if (f.fd) {
      EXPECT_EQ(ours.MsgType, m::DbcMsgType::CanFDExtended);
    }
    if (f.j1939) {
      EXPECT_EQ(ours.MsgType, m::DbcMsgType::J1939PG);
    }
    // The other flag of the identifier never matches this frame.
    if (const auto other = bc::find_message(lib[0], key ^ kExt)) {
      EXPECT_NE(db.Messages[*other].Name, f.name);
    }

    std::string multiplexor;
    for (const auto& [name, role] : f.signals) {
      if (role == "M") multiplexor = name;
    }
    for (const auto& [name, role] : f.signals) {
      SCOPED_TRACE(name);
      auto buses = haldora::logs::new_bus_database_map({}, {}).entries;
      buses[0].databases = {assigned(lib[0].path.native(), {{{name}, key}})};
      const ex::ExportSelection set = haldora::zvd_view::build_export_selection(buses, lib);
      ASSERT_EQ(set.messages.size(), 1u);
      const std::vector<std::string> expected =
          role == "m" ? std::vector<std::string>{multiplexor, name} : std::vector<std::string>{name};
      EXPECT_EQ(selected_names(set.messages[0]), expected);
    }
  }
}

// The decoding job of a tab: one per tab at a time; a thread the system
// refuses fails the tab on its next poll.
TEST(StartDecoding, OneJobAtATimeAndARefusedThreadFails) {
  const auto lib = library();
  haldora::zvd_view::ZvdLogTab tab;
  haldora::zvd_view::start_decoding(tab, lib);
  EXPECT_FALSE(tab.job) << "no log, no job";

  namespace fp = haldora::file_picker;
  // Held threads: the started bodies wait until the test lets them go.
  std::vector<std::move_only_function<void()>> held;
  fp::detail::set_thread_starter([&held](std::move_only_function<void()> body) { held.push_back(std::move(body)); });
  tab.log = std::make_shared<const zvd::reader::ZvdReader>();
  tab.channels_stale = true;
  tab.status_is_error = true;
  haldora::zvd_view::start_decoding(tab, lib);
  haldora::zvd_view::start_decoding(tab, lib);
  EXPECT_EQ(held.size(), 1u) << "the second call finds the job";
  ASSERT_TRUE(tab.job);
  EXPECT_TRUE(tab.job->cancellable);
  EXPECT_FALSE(tab.channels_stale);
  EXPECT_FALSE(tab.status_is_error);
  EXPECT_EQ(tab.status, "Decoding channels…");
  held.clear();  // the bodies never run: their senders go, and the job ends unheard
  haldora::live::poll_log_tab_job(tab);
  EXPECT_FALSE(tab.job);
  EXPECT_TRUE(tab.status_is_error);

  fp::detail::set_thread_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  tab.status_is_error = false;
  haldora::zvd_view::start_decoding(tab, lib);
  fp::detail::set_thread_starter({});
  ASSERT_TRUE(tab.job);
  haldora::live::poll_log_tab_job(tab);
  EXPECT_FALSE(tab.job);
  EXPECT_TRUE(tab.status_is_error);
  EXPECT_NE(tab.status.find(" failed: "), std::string::npos) << tab.status;
}

}  // namespace scope_bus_config_test

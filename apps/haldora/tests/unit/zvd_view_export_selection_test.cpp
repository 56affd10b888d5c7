// The decoding set of a bus assignment: which library database a path
// names, which message a taken identifier names, the multiplexor that a
// multiplexed signal brings along, and databases that do not fit the bus.

#include "zvd_view/export_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace haldora::zvd_view {
namespace zvd_view_export_selection_test {

namespace dm = dbc::model;

dm::DbcSignal signal(std::string name, dm::DbcSignalType type = dm::DbcSignalType::Standard) {
  dm::DbcSignal s;
  s.Name = std::move(name);
  s.Type = type;
  s.BitCount = 8;
  return s;
}

// Both messages carry the number 0x100 and differ in MsgType, so a lookup by number alone could
// not tell them apart. X is mode dependent and M is the switch of the same message, which gives
// the multiplexor case something to bring along.
std::vector<library::LibraryEntry> library_of() {
  dm::DbcDatabase dbc;
  dm::DbcMessage standard;
  standard.Name = "Std";
  standard.CANID = 0x100;
  standard.Items = {signal("A"), signal("M", dm::DbcSignalType::Mode), signal("X", dm::DbcSignalType::ModeDependent)};
  dm::DbcMessage extended;
  extended.Name = "Ext";
  extended.CANID = 0x100;
  extended.MsgType = dm::DbcMsgType::Extended;
  extended.Items = {signal("E")};
  dbc.Messages = {standard, extended};
  dm::LdfFile ldf;
  dm::LdfMessage frame;
  frame.ID = 5;
  dm::LdfSignal lin;
  lin.Name = "L";
  frame.Items = {lin};
  ldf.Messages = {frame};
  return {{library::LibraryDatabase::dbc(dbc), "/db/a.dbc", {}}, {library::LibraryDatabase::ldf(ldf), "/db/b.ldf", {}}};
}

struct Picked {
  std::uint8_t bus;
  std::string message;
  std::vector<std::string> signals;
};

// Messages come first and frames after them, whatever order they were taken in. A frame gets the
// prefix "frame " and its identifier, so identifier 5 reads "frame 5" and cannot be mistaken for a
// message name.
std::vector<Picked> picked(const fenwyr_files::export_::ExportSelection& selection) {
  std::vector<Picked> out;
  for (const auto& m : selection.messages) {
    Picked p{m.bus, m.message.Name, {}};
    for (const auto& s : m.selected) p.signals.push_back(s.Name);
    out.push_back(p);
  }
  for (const auto& f : selection.frames) {
    Picked p{f.bus, "frame " + std::to_string(f.identifier()), {}};
    for (const auto& s : f.selected) p.signals.push_back(s.Name);
    out.push_back(p);
  }
  return out;
}

TEST(BuildExportSelection, Table) {
  struct Case {
    const char* what;
    bool lin;
    std::string path;
    logs::MessageSelection taken;
    std::vector<Picked> expected;
  };
  // The taken identifier 0x80000100 is 0x100 with bit 31 set, which leads to Ext and not to Std.
  // Signals are compared as an ordered list: taking X alone has to give M first and X second. An
  // empty expectation means that the entry adds nothing at all.
  const std::vector<Case> cases = {
      {"plain signal", false, "/db/a.dbc", {{"A"}, 0x100}, {{3, "Std", {"A"}}}},
      {"bit 31 names the extended message", false, "/db/a.dbc", {{"E"}, 0x80000100u}, {{3, "Ext", {"E"}}}},
      {"a multiplexed signal brings its switch", false, "/db/a.dbc", {{"X"}, 0x100}, {{3, "Std", {"M", "X"}}}},
      {"other slashes and a trailing one", false, "\\db\\a.dbc\\", {{"A"}, 0x100}, {{3, "Std", {"A"}}}},
      {"a name the message lacks", false, "/db/a.dbc", {{"Q"}, 0x100}, {}},
      {"a LIN description on a CAN bus", false, "/db/b.ldf", {{"L"}, 5}, {}},
      {"a CAN database on a LIN bus", true, "/db/a.dbc", {{"A"}, 0x100}, {}},
      {"a LIN frame", true, "/db/b.ldf", {{"L"}, 5}, {{3, "frame 5", {"L"}}}},
      {"not in the library", false, "/db/gone.dbc", {{"A"}, 0x100}, {}},
  };
  const auto library = library_of();
  for (const Case& c : cases) {
    logs::BusDatabaseEntry bus;
    bus.is_lin = c.lin;
    // Bus number 3 occurs nowhere in the library, so finding it in the result shows that it came
    // from the assignment.
    bus.bus_number = 3;
    bus.databases = {{c.path, 0, {c.taken}}};
    const std::vector<logs::BusDatabaseEntry> buses{bus};
    const auto got = picked(build_export_selection(buses, library));
    // This has to be an ASSERT, because the loop below uses the index of got on c.expected as
    // well. When both are empty the loop does not run and the size check is the whole test.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bus, c.expected[i].bus) << c.what;
      EXPECT_EQ(got[i].message, c.expected[i].message) << c.what;
      EXPECT_EQ(got[i].signals, c.expected[i].signals) << c.what;
    }
  }
}

}  // namespace zvd_view_export_selection_test
}  // namespace haldora::zvd_view

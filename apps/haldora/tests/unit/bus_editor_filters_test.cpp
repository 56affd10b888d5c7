// The CAN filters page: identifier texts, the hardware filter limits, the
// common range checks, the library list and panel, and the page itself.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/filters/check.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/widgets/library.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "editors/storage/jobs.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora_model/project.hpp"

namespace bus_editor_filters_test {

namespace be = haldora::bus_editor;
namespace fl = haldora::bus_editor::filters;
namespace w = haldora::bus_editor::widgets;
using be::HardwareFilter;
using haldora::editors::winforms::rgb;
using haldora::gui::DrawArea;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using dbc::model::DbcMsgType;

// Builds an enabled, accepting row whose name, number and last_flag keep their defaults. The
// bounds go in unchecked, so filter(0x900, 0x900) is marked standard unless the caller asks for
// extended; the limit test for bus 2 relies on that mismatch.
HardwareFilter filter(std::uint32_t from, std::uint32_t to, bool extended = false) {
  HardwareFilter f;
  f.from_id = from;
  f.to_id = to;
  f.extended = extended ? 1 : 0;
  f.enabled = 1;
  f.accept = 1;
  return f;
}

// Folds both outcomes into one text, so a case table can expect either an error message or the
// word "filter" for an accepted entry.
std::string message_of(const std::variant<HardwareFilter, std::string>& result) {
  if (const auto* text = std::get_if<std::string>(&result)) return *text;
  return "filter";
}

TEST(ParseCanId, TextsAndTheirIdentifiers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  // After an optional 0x at most eight characters are read, and a plus sign takes one of them:
  // +1234567 passes, +12345678 does not, though FFFFFFFF does. Outer blanks are trimmed, U+3000
  // and U+00A0 included, but a blank between digits refuses the text. FFFFFFFF also shows that the
  // parser does not enforce the 29-bit limit; the filter checks do.
  const Case cases[] = {
      {"+7FF", 0x7FF},       {" 1a ", 0x1A},       {"-1", std::nullopt},     {"+12345678", std::nullopt},
      {"+1234567", 0x1234567}, {"0x1FFFFFFF", 0x1FFFFFFF}, {"0X10", 0x10},   {"0x0x5", std::nullopt},
      {"0x123456789", std::nullopt}, {"0x", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
      {"\u3000ff\u00a0", 0xFF}, {"FFFFFFFF", 0xFFFFFFFFu}, {"1 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(be::parse_can_id(c.text), c.id) << '"' << c.text << '"';
}

TEST(HardwareFilterCheck, MessagesOfTheTextSteps) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The order of the steps decides the message. Blanks and lower-case 0x prefixes with nothing
  // behind them count as an empty entry, while upper-case 0X fails as a number. A text has to
  // parse before its size is judged, so 0x123456789 is refused as text and 0x20000000 as too
  // large.
  const Case cases[] = {
      {"0x", "Add Filter CAN Id"},
      {" 0x0x ", "Add Filter CAN Id"},
      {"", "Add Filter CAN Id"},
      {"0X", "Enter the CAN ID in hexadecimal"},
      {"0x0x5", "Enter the CAN ID in hexadecimal"},
      {"0x123456789", "Enter the CAN ID in hexadecimal"},
      {"0x20000000", "A CAN ID has at most 29 bits (0x1FFFFFFF)"},
      {"0x1FFFFFFF", "filter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(be::check_hardware_filter({}, c.text, false, std::nullopt, 0)), c.message) << c.text;
  }
}

TEST(HardwareFilterCheck, HighIdentifierIsExtendedAndCountsSo) {
  // 0x800 is one past 0x7FF, the highest 11-bit identifier, so the check sets extended although
  // the argument for the box is false.
  auto result = be::check_hardware_filter({}, "0x800", false, std::nullopt, 2);
  ASSERT_TRUE(std::holds_alternative<HardwareFilter>(result));
  const HardwareFilter& made = std::get<HardwareFilter>(result);
  EXPECT_EQ(made.extended, 1);
  EXPECT_EQ(made.from_id, 0x800u);
  EXPECT_EQ(made.to_id, 0x800u);
  EXPECT_EQ(made.enabled, 1);
  EXPECT_EQ(made.accept, 1);
  // Sixteen extended filters fill bus 2, whatever their boxes said.
  std::vector<HardwareFilter> list;
  // These rows carry extended 0, yet their identifiers lie above 0x7FF, so the limit has to look
  // at the identifier and not just the flag. The message calls bus index 2 "CAN 3", one higher
  // than the index.
  for (std::uint32_t i = 0; i < 16; ++i) list.push_back(filter(0x900 + i, 0x900 + i));
  EXPECT_EQ(message_of(be::check_hardware_filter(list, "0x800", false, std::nullopt, 2)),
            "CAN 3 takes at most 16 extended HW filters");
  EXPECT_EQ(message_of(be::check_hardware_filter(list, "0x100", false, std::nullopt, 2)), "filter");
}

TEST(HardwareFilterCheck, PerBusAndOverallLimits) {
  std::vector<HardwareFilter> standard;
  for (std::uint32_t i = 0; i < 32; ++i) standard.push_back(filter(i, i));
  EXPECT_EQ(message_of(be::check_hardware_filter(standard, "0x7F0", false, std::nullopt, 2)),
            "CAN 3 takes at most 32 standard HW filters");
  EXPECT_EQ(message_of(be::check_hardware_filter(standard, "0x7F0", true, std::nullopt, 2)), "filter");
  // Bus 0 takes 128 standard ones.
  EXPECT_EQ(message_of(be::check_hardware_filter(standard, "0x7F0", false, std::nullopt, 0)), "filter");

  std::vector<HardwareFilter> full;
  // Sixty-five rows are well below bus 0's own limit of 128 standard filters, so it is the overall
  // limit that refuses one more.
  for (std::uint32_t i = 0; i < 65; ++i) full.push_back(filter(i, i));
  EXPECT_EQ(message_of(be::check_hardware_filter(full, "0x7F0", false, std::nullopt, 0)),
            "Maximum 65 HW filters allowed");
  full[10].name = "kept";
  full[10].number = 10;
  full[10].accept = 0;
  full[10].last_flag = 7;
  // Giving row 10 as the edited index replaces a row instead of adding one, so a full list does
  // not refuse it. The result starts from the old row: name, number, accept and last_flag survive,
  // and the identifier goes from 10 to 0x7F0.
  const auto edited = be::check_hardware_filter(full, "0x7F0", false, 10, 0);
  ASSERT_TRUE(std::holds_alternative<HardwareFilter>(edited));
  const HardwareFilter& made = std::get<HardwareFilter>(edited);
  EXPECT_EQ(made.name, "kept");
  EXPECT_EQ(made.number, 10u);
  EXPECT_EQ(made.accept, 0);
  EXPECT_EQ(made.last_flag, 7);
  EXPECT_EQ(made.from_id, 0x7F0u);
}

TEST(HardwareFilterCheck, DuplicatesAreOfOneKind) {
  const std::vector<HardwareFilter> list{filter(0x100, 0x100)};
  EXPECT_EQ(message_of(be::check_hardware_filter(list, "0x100", false, std::nullopt, 0)),
            "A filter with this ID was already added");
  // The extended flag is part of the identity: standard 0x100 and extended 0x100 are different
  // identifiers on the bus, so both may be listed.
  EXPECT_EQ(message_of(be::check_hardware_filter(list, "0x100", true, std::nullopt, 0)), "filter");
  // The edited row is no duplicate of itself.
  EXPECT_EQ(message_of(be::check_hardware_filter(list, "0x100", false, 0, 0)), "filter");
}

haldora_model::project::LibraryDbc database(std::string file, std::vector<dbc::model::DbcMessage> messages) {
  haldora_model::project::LibraryDbc library;
  library.record.FileName = std::move(file);
  library.record.Messages = std::move(messages);
  return library;
}

dbc::model::DbcMessage message(std::uint32_t id, std::string name, DbcMsgType type) {
  dbc::model::DbcMessage m;
  m.CANID = id;
  m.Name = std::move(name);
  m.MsgType = type;
  return m;
}

TEST(LibraryMessages, LabelsStemsAndKinds) {
  EXPECT_TRUE(w::library_messages({}).empty());
  const std::vector<haldora_model::project::LibraryDbc> dbs{
      database("/data/cars/Engine.Body.dbc",
               {message(0x7F, "Speed", DbcMsgType::Standard), message(0x100, "Test", DbcMsgType::Extended),
                message(0x18FEF100, "EEC1", DbcMsgType::J1939PG)}),
      database("C:\\dbc\\lin.dbc",
               {message(0x12, "Fd", DbcMsgType::CanFDStandard), message(0x3C, "Frame", DbcMsgType::Lin),
                message(0x1234, "FdExt", DbcMsgType::CanFDExtended)}),
  };
  // The kind of message, not the size of its number, chooses the width: standard, CAN FD standard
  // and LIN get three digits, the extended kinds and J1939 get eight, so extended 0x100 becomes
  // 0x00000100. Databases and messages keep the order they were given in.
  const std::vector<w::LibraryMessage> want{
      {"Engine.Body", "[0x07F] Speed", 0x7F, false},
      {"Engine.Body", "[0x00000100] Test", 0x100, true},
      {"Engine.Body", "[0x18FEF100] EEC1", 0x18FEF100, true},
      {"lin", "[0x012] Fd", 0x12, false},
      {"lin", "[0x03C] Frame", 0x3C, false},
      {"lin", "[0x00001234] FdExt", 0x1234, true},
  };
  EXPECT_EQ(w::library_messages(dbs), want);
}

// canmatrix writes a message of each kind; read by our parser, the library
// list gives the identifiers and extended flags canmatrix itself lists.
TEST(LibraryMessages, AgreeWithCanmatrixOnItsOwnFile) {
  testkit::TempDir dir;
  const auto path = dir / "kinds.dbc";
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "bus_editor_library_canmatrix.py",
                                       {"write", path.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::set<std::string> listed;
  std::istringstream lines(run.output);
  // Words are read three at a time, so a message name must hold no blanks and other output must
  // not shift the triples. Triples whose second word is not a 0x number are skipped; the count of
  // four then shows that the listing was really read.
  for (std::string name, id, extended; lines >> name >> id >> extended;) {
    if (id.starts_with("0x")) listed.insert(name + " " + id + " " + extended);
  }
  ASSERT_EQ(listed.size(), 4u) << run.output;
  const auto opened = haldora::editors::storage::jobs::open_dbc_file(path);
  ASSERT_TRUE(opened) << opened.error();
  haldora_model::project::LibraryDbc library;
  library.record = opened->database;
  library.record.FileName = path.string();
  std::set<std::string> ours;
  for (const w::LibraryMessage& m : w::library_messages(std::span(&library, 1))) {
    EXPECT_EQ(m.database, "kinds");
    // The name is what follows the bracketed identifier: "[0x07F] Speed" gives "Speed". The
    // identifier is then written anew without padding, as in 0x7f, and the two sets are compared,
    // so the order of the messages does not matter.
    const std::string name = m.label.substr(m.label.find("] ") + 2);
    ours.insert(fmt::format("{} {:#x} {}", name, m.identifier, m.extended ? 1 : 0));
  }
  EXPECT_EQ(ours, listed);
}

TEST(LibraryMessages, DatabaseStems) {
  // Just the last extension goes, a leading dot begins a name and not an extension, and slash and
  // backslash both separate directories. The byte 0xFF is not valid UTF-8 and becomes the
  // replacement character U+FFFD, which takes three bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"Engine.Body.dbc", "Engine.Body"}, {".hidden", ".hidden"}, {"", ""},       {"dir/..", ""},
      {"a/b/plain", "plain"},             {"x\\y.dbc", "y"},       {"bad\xff.dbc", "bad\xef\xbf\xbd"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(w::database_stem(name), stem) << name;
}

// The list is kept while the databases stay the same, and made anew by
// each change that tells another list.
TEST(LibraryCache, ListIsKeptUntilTheDatabasesChange) {
  // Gives the same one-database project at each call. Room for four databases is reserved, so
  // adding a second one does not move the first in memory, and the cache has to notice that change
  // by more than the address of the databases.
  const auto fresh = [] {
    Project project;
    project.dbc_databases.reserve(4);
    project.dbc_databases.push_back(database("a/Engine.dbc", {message(0x7F, "Speed", DbcMsgType::Standard)}));
    return project;
  };
  {
    Project project = fresh();
    w::LibraryCache cache;
    const auto first = w::library_messages(cache, project);
    const std::uint64_t made = cache.list_made;
    const auto again = w::library_messages(cache, project);
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(cache.list_made, made);
    // A copy does not share the list its rows would point into.
    const w::LibraryCache copy = cache;
    EXPECT_TRUE(copy.messages.empty());
    EXPECT_FALSE(copy.revision);
  }
  struct Change {
    const char* what;
    std::function<void(Project&)> apply;
  };
  // Each entry changes the project in one way that a kept list must not survive. All but the first
  // leave database_revision alone, so comparing the revision by itself would serve a stale list.
  const Change changes[] = {
      {"replaced under its name", [](Project& p) {
         p.dbc_databases[0].record.Messages[0].Name = "Velocity";
         ++p.database_revision;
       }},
      {"imported again under its name, the revision untouched", [](Project& p) {
         // File name, message count and revision stay the same; the sole difference is identifier
         // 0x7E in place of 0x7F.
         p.dbc_databases[0].record = database("a/Engine.dbc", {message(0x7E, "Speed", DbcMsgType::Standard)}).record;
       }},
      {"renamed", [](Project& p) { p.dbc_databases[0].record.FileName = "a/Body.dbc"; }},
      {"a message more", [](Project& p) {
         p.dbc_databases[0].record.Messages.push_back(message(0x100, "Doors", DbcMsgType::Extended));
       }},
      {"a database more", [](Project& p) {
         p.dbc_databases.push_back(database("Chassis.dbc", {message(0x20, "Yaw", DbcMsgType::Standard)}));
       }},
      {"another project", [](Project& p) {
         p.uuid[0] ^= 1;
         p.dbc_databases[0].record.Messages[0].CANID = 0x7E;
       }},
  };
  for (const Change& change : changes) {
    Project project = fresh();
    w::LibraryCache cache;
    w::library_messages(cache, project);
    const std::uint64_t made = cache.list_made;
    change.apply(project);
    const auto list = w::library_messages(cache, project);
    EXPECT_GT(cache.list_made, made) << change.what;
    EXPECT_EQ(std::vector(list.begin(), list.end()), w::library_messages(project.dbc_databases)) << change.what;
  }
}

std::vector<std::string> row_texts(std::span<const w::LibraryRow> rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.message ? "  " + row.message->label : std::string(row.database));
  return out;
}

// Body stands between Engine's messages, so the rows show the grouping: SPEED2 joins the first
// Engine group instead of starting a second one. Its capitals serve the search that ignores case.
const std::vector<w::LibraryMessage> kMessages{
    {"Engine", "[0x07F] Speed", 0x7F, false},
    {"Engine", "[0x080] Torque", 0x80, false},
    {"Body", "[0x100] Doors", 0x100, false},
    {"Engine", "[0x081] SPEED2", 0x81, false},
};

TEST(LibraryPanelRows, SearchAndCollapse) {
  struct Case {
    const char* search;
    std::vector<std::string> collapsed;
    std::vector<std::string> rows;
  };
  // A database without a hit loses its header too, while a collapsed one keeps its header when
  // something in it matches: "torque" with Engine collapsed gives the Engine row alone, and
  // "doors" drops Engine although it is in the collapsed list.
  const Case cases[] = {
      {"   ",
       {},
       {"Engine", "  [0x07F] Speed", "  [0x080] Torque", "  [0x081] SPEED2", "Body", "  [0x100] Doors"}},
      {" speed ", {}, {"Engine", "  [0x07F] Speed", "  [0x081] SPEED2"}},
      {"nothing", {}, {}},
      {"", {"Engine"}, {"Engine", "Body", "  [0x100] Doors"}},
      {"torque", {"Engine"}, {"Engine"}},
      {"doors", {"Engine"}, {"Body", "  [0x100] Doors"}},
  };
  // The kept rows follow each change of search or collapsed list, and give
  // the same rows as a fresh search.
  w::LibraryCache cache = w::library_cache_of(kMessages);
  for (const Case& c : cases) {
    EXPECT_EQ(row_texts(w::library_rows(kMessages, c.search, c.collapsed)), c.rows) << c.search;
    EXPECT_EQ(row_texts(w::library_rows(cache, c.search, c.collapsed)), c.rows) << c.search;
  }
  // The same trimmed, lower-cased search keeps the rows it made.
  const auto made = w::library_rows(cache, "speed", {});
  EXPECT_EQ(w::library_rows(cache, "  SPEED ", {}).data(), made.data());
  EXPECT_NE(w::library_rows(cache, "speed2", {}).data(), made.data());
}

// The panel drawn at (10, 10), 265 × 260; the tree's rows start 32 points
// below its top.
struct Panel : ui_test::FormTest {
  std::string search;
  // Gets one entry for each time the panel is drawn, empty when that frame brought no pick. Tests
  // clear it before the click they watch.
  std::vector<std::optional<w::LibraryMessage>> picks;
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    picks.push_back(w::library_panel(area, {{10, 10}, {275, 270}}, rgb(0x1DA099), "test-lib", search, kMessages));
  };
  // The middle of a row on screen: 42 is the panel's top at 10 plus 32, and rows are 20 high. Row
  // 2 gives 42 + 40 + 10 = 92.
  float row_y(int row) const { return 42.0f + 20.0f * static_cast<float>(row) + 10.0f; }
  // The selection lives in the UI context's memory, not in the fixture. The id text must be the
  // one handed to library_panel, or the lookup finds nothing.
  std::optional<std::string> selected() {
    return ui.context().memory().read<std::string>(w::library_selected_id("test-lib"));
  }
  std::vector<std::string> collapsed() {
    return ui.context().memory().read<std::vector<std::string>>(w::library_collapsed_id("test-lib")).value_or(
        std::vector<std::string>{});
  }
};

TEST_F(Panel, ExpanderTogglesWithoutSelectingAndPickComesOnce) {
  frame(draw);
  // x comes to 19: the panel's left edge, one point of frame and eight into the expander. That is
  // left of the name, so the click toggles the row without selecting it.
  ui.click({10 + 1 + 8, row_y(0)}, draw);
  EXPECT_EQ(collapsed(), std::vector<std::string>{"Engine"});
  EXPECT_EQ(selected().value_or(""), "");
  // Collapsed: Body is row 1, its message row 2.
  picks.clear();
  ui.click({120, row_y(2)}, draw);
  frame(draw);
  int returned = 0;
  for (const auto& pick : picks) {
    if (!pick) continue;
    ++returned;
    EXPECT_EQ(pick->label, "[0x100] Doors");
  }
  EXPECT_EQ(returned, 1);
  // A message is remembered as database and label joined by a bar, so equal labels in two
  // databases stay distinct; a database row is remembered by its bare name.
  EXPECT_EQ(selected().value_or(""), "Body|[0x100] Doors");
  // A database's name selects it and picks nothing; it stays collapsed.
  picks.clear();
  ui.click({80, row_y(0)}, draw);
  EXPECT_EQ(selected().value_or(""), "Engine");
  EXPECT_EQ(collapsed(), std::vector<std::string>{"Engine"});
  for (const auto& pick : picks) EXPECT_FALSE(pick.has_value());
  // The accent frame is drawn.
  EXPECT_GT(testkit::gui::vertices_of(frame(draw), rgb(0x1DA099)).count, 0);
}

// ---------------------------------------------------------------------------
// Editor logic

TEST(RangeEditor, ChecksInOrder) {
  const std::vector<HardwareFilter> list{filter(0x100, 0x1FF)};
  struct Case {
    const char* first;
    const char* second;
    const char* message;
  };
  // The starting box is asked for before the limit. The duplicate test compares both ends: 0x100
  // to 0x1FF is refused, while 0x100 to 0x100 is accepted although it lies inside the listed
  // range. Equal ends make a range of one identifier.
  const Case cases[] = {
      {"0x", "0x", "Add Starting Range"},
      {"0x10", " 0x ", "Add Range Limit"},
      {"0xZ", "0x10", "Enter the CAN IDs in hexadecimal"},
      {"0x10", "0X", "Enter the CAN IDs in hexadecimal"},
      {"0x200", "0x100", "To CAN ID has to be bigger"},
      {"0x100", "0x20000000", "A CAN ID has at most 29 bits (0x1FFFFFFF)"},
      {"0x100", "0x1FF", "A filter with this ID was already added"},
      {"0x100", "0x100", "filter"},
  };
  for (const Case& c : cases) {
    fl::CanFilterEditor editor = fl::new_editor();
    editor.first_text = c.first;
    editor.second_text = c.second;
    EXPECT_EQ(message_of(fl::check_range_filter(list, editor)), c.message) << c.first << " " << c.second;
  }
}

TEST(RangeEditor, AddKeepsTheEditorEditClosesIt) {
  std::vector<HardwareFilter> list;
  fl::CanFilterEditor editor = fl::new_editor();
  editor.first_text = "0x100";
  editor.second_text = "0x1FF";
  // The third argument chooses the hardware check, false here for a common range, and the fourth
  // is the bus index. The editor stays open with its texts, so the next press meets the row just
  // stored.
  fl::PressOutcome outcome = fl::press_add(list, editor, false, 0);
  EXPECT_TRUE(outcome.changed);
  EXPECT_FALSE(outcome.close_editor);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].from_id, 0x100u);
  EXPECT_EQ(list[0].to_id, 0x1FFu);
  EXPECT_EQ(list[0].enabled, 1);
  EXPECT_EQ(list[0].accept, 1);
  EXPECT_EQ(list[0].extended, 0);
  EXPECT_EQ(editor.first_text, "0x100");
  // Add again at once: refused, only the message changes.
  outcome = fl::press_add(list, editor, false, 0);
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(editor.message, "A filter with this ID was already added");
  EXPECT_EQ(list.size(), 1u);

  // An unchanged edit of an inactive row is accepted and makes it active.
  list[0].enabled = 0;
  list[0].name = "mine";
  // The editor is filled from the row and remembers its index. The index exempts that row from the
  // duplicate test; without it an unchanged edit would be refused as a duplicate of itself.
  fl::CanFilterEditor edit = fl::edit_editor(list[0], 0);
  EXPECT_EQ(edit.first_text, "0x100");
  EXPECT_EQ(edit.second_text, "0x1FF");
  outcome = fl::press_add(list, edit, false, 0);
  EXPECT_TRUE(outcome.changed);
  EXPECT_TRUE(outcome.close_editor);
  EXPECT_EQ(list[0].enabled, 1);
  EXPECT_EQ(list[0].name, "mine");
}

TEST(RangeEditor, EditOfAVanishedRowStoresNothing) {
  std::vector<HardwareFilter> list{filter(1, 2), filter(3, 4)};
  // The editor keeps index 1, not the row itself. Once the last row is popped that index is past
  // the end, and press_add has to close the editor without storing anything.
  fl::CanFilterEditor edit = fl::edit_editor(list[1], 1);
  edit.first_text = "0x50";
  edit.second_text = "0x60";
  list.pop_back();
  for (const bool hardware : {false, true}) {
    fl::CanFilterEditor copy = edit;
    const fl::PressOutcome outcome = fl::press_add(list, copy, hardware, 0);
    EXPECT_FALSE(outcome.changed);
    EXPECT_TRUE(outcome.close_editor);
    EXPECT_EQ(list, (std::vector<HardwareFilter>{filter(1, 2)}));
  }
}

TEST(HardwareEditor, AcceptBoxAndRenumbering) {
  std::vector<HardwareFilter> list{filter(5, 5), filter(6, 6)};
  fl::CanFilterEditor editor = fl::new_editor();
  editor.first_text = "0x7";
  editor.accept = false;
  // The hardware check reads one identifier, so the second box may keep its initial 0x. Rows are
  // numbered by position after the insert, which gives the new one number 2.
  EXPECT_TRUE(fl::press_add(list, editor, true, 0).changed);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].accept, 0);
  EXPECT_EQ(list[2].number, 2u);
  // Deleting the middle row renumbers 0 and 1.
  EXPECT_TRUE(fl::delete_selected(list, 1));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 0u);
  EXPECT_EQ(list[1].number, 1u);
  EXPECT_EQ(list[1].from_id, 7u);
  EXPECT_FALSE(fl::delete_selected(list, std::nullopt));
  EXPECT_FALSE(fl::delete_selected(list, 5));
}

TEST(FilterEditor, LibraryPickFillsTheBoxes) {
  fl::CanFilterEditor editor = fl::new_editor();
  editor.message = "Add Range Limit";
  // The texts come from the identifier, not from the label, as the later picks labelled "x" show.
  // One message fills both boxes, which makes a range of one identifier, and a message left from
  // an earlier refusal is cleared.
  fl::take_library_pick(editor, {"db", "[0x07F] Speed", 0x7F, false}, false);
  EXPECT_EQ(editor.first_text, "0x07F");
  EXPECT_EQ(editor.second_text, "0x07F");
  EXPECT_FALSE(editor.message);
  editor.extended = true;
  fl::take_library_pick(editor, {"db", "x", 0x7F, true}, false);
  EXPECT_TRUE(editor.extended);  // common mode leaves the flags alone
  fl::take_library_pick(editor, {"db", "x", 0x18FEF100, true}, true);
  EXPECT_EQ(editor.first_text, "0x18FEF100");
  EXPECT_TRUE(editor.extended);
  fl::take_library_pick(editor, {"db", "x", 0x7F, false}, true);
  EXPECT_FALSE(editor.extended);
}

TEST(FilterEditor, PageWidths) {
  // The grid is 265 wide and its tool strip 36, which makes 301. An open editor of 284 takes the
  // strip's place: 265 + 284 = 549. The library panel adds another 265: 814.
  EXPECT_EQ(fl::page_width(false, false), 301.0f);
  EXPECT_EQ(fl::page_width(true, false), 549.0f);
  EXPECT_EQ(fl::page_width(true, true), 814.0f);
}

// ---------------------------------------------------------------------------
// The page, headless

struct Page : ui_test::FormTest {
  Page() : ui_test::FormTest({1000.0f, 600.0f}) {
    project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(project);
  }
  Project project;
  fl::CanFiltersPageState state;
  // Known only after a frame has been drawn, since draw copies the area's cursor here. Click
  // points are offsets from it, so tests call frame(draw) before they compute one.
  ImVec2 origin;
  bool changed = false;
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    origin = area.cursor();
    // The page call stands left of the ||, so the page is drawn even when changed is already true;
    // once set, the flag stays set over later frames.
    changed = fl::filters_page(area, state, project, 0) || changed;
  };
  BusSettings& can0() {
    for (auto& i : project.interfaces) {
      if (i.kind == InterfaceKind::Can && i.index == 0) return std::get<BusSettings>(i.settings);
    }
    throw std::runtime_error("no Can0");
  }
  // A point of the editor panel, from its inner top-left corner.
  ImVec2 in_panel(float x, float y) const { return {origin.x + 549.0f - 284.0f + 1.0f + x, origin.y + 1.0f + y}; }
};

TEST_F(Page, FirstVisitOfAnEmptyListOpensAdd) {
  frame(draw);
  ASSERT_TRUE(state.editor);
  EXPECT_TRUE(std::holds_alternative<fl::AddMode>(state.editor->mode));
  EXPECT_EQ(state.editor->first_text, "0x");
  EXPECT_EQ(state.editor->second_text, "0x");
  // "Add": a starting range is wanted first; then the limit's message
  // stands under the To box.
  ui.click(in_panel(153 + 29, 285 - 2 - 37 + 6 + 11), draw);
  EXPECT_EQ(state.editor->message, "Add Starting Range");
  state.editor->first_text = "0x10";
  ui.click(in_panel(153 + 29, 285 - 2 - 37 + 6 + 11), draw);
  ASSERT_EQ(state.editor->message, "Add Range Limit");
  const auto sign = testkit::gui::vertices_of(frame(draw), rgb(0xFCE100));
  ASSERT_GT(sign.count, 0);
  EXPECT_NEAR(sign.min.x, in_panel(134, 0).x, 2.0f);
  EXPECT_FALSE(changed);
  // Close drops the editor; the grid alone is left, with its tool strip.
  ui.click(in_panel(217 + 27, 285 - 2 - 37 + 6 + 11), draw);
  EXPECT_FALSE(state.editor);
  EXPECT_TRUE(can0().hardware_filters.empty());
}

// The page reserves its own size from where it starts, whatever its
// widgets did with the area's cursor: the auto-sized window fits it.
TEST_F(Page, ReservesItsOwnSizeOnly) {
  ImVec2 reach;
  // Draws the page, then reads ImGui's CursorMaxPos, the far corner that layout has reached, from
  // which an auto-sized window takes its size. It is read inside the callback, while the page's
  // window is still the current one.
  const std::function<void(DrawArea&)> measured = [&](DrawArea& area) {
    draw(area);
    reach = ImGui::GetCurrentWindow()->DC.CursorMaxPos;
  };
  frame(measured);
  ASSERT_TRUE(state.editor);
  frame(measured);
  EXPECT_NEAR(reach.x, origin.x + 549.0f, 1.0f);
  EXPECT_NEAR(reach.y, origin.y + 285.0f, 1.0f);
  // The presence of a search text, not its content, opens the library panel. The width then grows
  // by 265 and the height stays at 285.
  state.editor->library_search = std::string{};
  frame(measured);
  EXPECT_NEAR(reach.x, origin.x + 814.0f, 1.0f);
  EXPECT_NEAR(reach.y, origin.y + 285.0f, 1.0f);
}

TEST_F(Page, ActiveGlyphTogglesAndReports) {
  can0().hardware_filters = {filter(0x10, 0x20), filter(0x30, 0x40)};
  frame(draw);
  EXPECT_FALSE(state.editor);  // a list with filters opens no editor
  EXPECT_EQ(state.selected_row, 0u);
  // Row 1's Active glyph: 1 point in, under the 21-point header.
  ui.click({origin.x + 1 + 22.5f, origin.y + 1 + 21 + 22 + 11}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(can0().hardware_filters[1].enabled, 0);
  EXPECT_EQ(can0().hardware_filters[0].enabled, 1);
  EXPECT_EQ(state.selected_row, 1u);
}

TEST_F(Page, DeletingTheLastHardwareFilterKeepsTheFlag) {
  can0().hardware_filtering = 1;
  can0().hardware_filters = {filter(0x10, 0x10)};
  frame(draw);
  // Delete: the third button of the strip, right of the grid.
  ui.click({origin.x + 301 - 36 + 3 + 15, origin.y + 84 + 15}, draw);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(can0().hardware_filters.empty());
  // On this page an emptied list stays in hardware mode, so the next filter added is a hardware
  // one again. The HW Filters tab of the bus form clears the flag with the last row instead.
  EXPECT_EQ(can0().hardware_filtering, 1);
  // New opens the hardware editor; the glyphs of the hardware grid only show.
  ui.click({origin.x + 301 - 36 + 3 + 15, origin.y + 8 + 15}, draw);
  ASSERT_TRUE(state.editor);
  state.editor->first_text = "0x123";
  ui.click(in_panel(153 + 29, 285 - 2 - 37 + 6 + 11), draw);
  ASSERT_EQ(can0().hardware_filters.size(), 1u);
  EXPECT_EQ(can0().hardware_filters[0].from_id, 0x123u);
  EXPECT_TRUE(state.editor);  // Add stays open
}

// Edit opens the editor on the selected row; OK stores the change in place
// and closes it.
TEST_F(Page, EditButtonEditsTheSelectedRowInPlace) {
  can0().hardware_filters = {filter(0x10, 0x20), filter(0x30, 0x40)};
  frame(draw);
  // Row 1, in its From column (clear of the Active glyph).
  ui.click({origin.x + 1 + 45 + 20 + 50, origin.y + 1 + 21 + 22 + 11}, draw);
  ASSERT_EQ(state.selected_row, 1u);
  EXPECT_FALSE(changed);
  // Edit: the second button of the strip right of the grid.
  ui.click({origin.x + 301 - 36 + 3 + 15, origin.y + 47 + 15}, draw);
  ASSERT_TRUE(state.editor);
  EXPECT_EQ(state.editor->mode, fl::EditorMode(fl::EditAt{1}));
  EXPECT_EQ(state.editor->first_text, "0x030");
  EXPECT_EQ(state.editor->second_text, "0x040");
  state.editor->second_text = "0x50";
  ui.click(in_panel(153 + 29, 285 - 2 - 37 + 6 + 11), draw);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(state.editor);
  ASSERT_EQ(can0().hardware_filters.size(), 2u);
  EXPECT_EQ(can0().hardware_filters[1].from_id, 0x30u);
  EXPECT_EQ(can0().hardware_filters[1].to_id, 0x50u);
  EXPECT_EQ(can0().hardware_filters[0].to_id, 0x20u);
}

// A refused Add's message stands under the boxes for 3.5 seconds of the
// input clock, then the editor drops it by itself.
TEST_F(Page, RefusalMessageGoesAfterThreeAndAHalfSeconds) {
  // Sets the time step of the next frame, draws it and counts the corners in the message's
  // crimson, so zero means that no message was drawn.
  const auto after = [&](float seconds) {
    ui.headless().io().DeltaTime = seconds;
    return testkit::gui::vertices_of(frame(draw), rgb(0xDC143C)).count;
  };
  frame(draw);
  ASSERT_TRUE(state.editor);
  ui.click(in_panel(153 + 29, 285 - 2 - 37 + 6 + 11), draw);
  ASSERT_EQ(state.editor->message, "Add Starting Range");
  EXPECT_GT(after(1.0f / 60.0f), 0);  // its first frame starts the time
  // The page asks for a repaint in 3500 ms, so the message can go even when no input brings a new
  // frame.
  EXPECT_EQ(ui.repainter().last_delay_ms(), 3500);
  // The message has now stood for 3.45 seconds, still short of 3.5; the next step of 0.06 takes it
  // to 3.51 and past the limit.
  EXPECT_GT(after(3.45f), 0);
  EXPECT_EQ(state.editor->message, "Add Starting Range");
  EXPECT_EQ(after(0.06f), 0);
  EXPECT_FALSE(state.editor->message);
  EXPECT_TRUE(state.editor);
}

TEST_F(Page, LibraryButtonOpensThePanelAndAPickFillsTheBox) {
  project.dbc_databases.push_back(database("x/Engine.dbc", {message(0x18FEF100, "EEC1", DbcMsgType::J1939PG)}));
  // Hardware mode is needed for the last check, because a pick in common mode leaves the extended
  // flag alone.
  can0().hardware_filtering = 1;
  frame(draw);
  ASSERT_TRUE(state.editor);
  ui.click(in_panel(134 + 15, 99 + 11), draw);
  ASSERT_TRUE(state.editor->library_search);
  frame(draw);
  // The panel stands left of the editor panel, 265 wide; its message row is
  // the second row of the tree.
  const float lib_left = origin.x + 814 - 284 - 265;
  ui.click({lib_left + 120, origin.y + 1 + 32 + 20 + 10}, draw);
  EXPECT_EQ(state.editor->first_text, "0x18FEF100");
  EXPECT_TRUE(state.editor->extended);
}

}  // namespace bus_editor_filters_test

// The LIN bus page (its number check, the settings its values make, OK in
// the editor window) and the LIN schedule page (choices from hand-written
// LDF files read by the LDF parser, the active-table box, slot moves and
// the load button).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "app/app.hpp"
#include "bus_editor/can_bus/window.hpp"
#include "bus_editor/lin_page.hpp"
#include "bus_editor/schedule/schedule.hpp"
#include "bus_editor/window.hpp"
#include "dbc/ldf.hpp"
#include "dbc/ldf_database.hpp"
#include "haldora_model/project.hpp"
#include "testkit/configuration_codec.hpp"

namespace bus_editor_lin_test {

namespace be = haldora::bus_editor;
namespace sc = haldora::bus_editor::schedule;
using haldora::gui::DrawArea;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::LinScheduleDraft;
using haldora_model::project::LinScheduleSlot;
using haldora_model::project::Project;

// Each row goes through the parser and its answer is compared with the last column. Blanks around
// the digits, one leading plus and leading zeros are taken; an empty or blank text, a lone or
// doubled plus, a minus, inner blanks and letters are refused.
TEST(LinPage, ParseU16InRange) {
  struct Row {
    const char* text;
    const char* field;
    std::uint16_t low, high;
    std::optional<std::uint16_t> value;  // none: refused
  };
  // 70000 is the telling row: cut down to 16 bits it would be 70000 - 65536 = 4464, which lies
  // inside 1000 to 20000, so a parser that narrows before it checks the range would accept it.
  // Both ends of a range are valid, as 1000, 65535 and 0 show, and the neighbours 999 and 65536
  // are not.
  const Row rows[] = {
      {"999", "Baudrate", 1000, 20000, {}},
      {"+19200", "Baudrate", 1000, 20000, 19200},
      {"70000", "Baudrate", 1000, 20000, {}},  // past 16 bits, though the digits fit five
      {"20001", "Baudrate", 1000, 20000, {}},
      {" \t1000 ", "Baudrate", 1000, 20000, 1000},
      {"", "Time Base", 1, 65535, {}},
      {"   ", "Time Base", 1, 65535, {}},
      {"0", "Time Base", 1, 65535, {}},
      {"65535", "Time Base", 1, 65535, 65535},
      {"65536", "Time Base", 1, 65535, {}},
      {"0", "Time Jitter", 0, 65535, 0},
      {"000042", "Time Jitter", 0, 65535, 42},
      {"+", "Time Jitter", 0, 65535, {}},
      {"++5", "Time Jitter", 0, 65535, {}},
      {"-5", "Time Jitter", 0, 65535, {}},
      {"1 2", "Time Jitter", 0, 65535, {}},
      {"12a", "Time Jitter", 0, 65535, {}},
      {"99999999999999999999", "Time Jitter", 0, 65535, {}},
  };
  for (const Row& row : rows) {
    const auto parsed = be::parse_u16_in_range(row.text, row.field, row.low, row.high);
    // This asks whether a value is expected, not whether it is nonzero: the jitter row "0" holds
    // the number 0 and still takes the accepting branch.
    if (row.value) {
      // ASSERT leaves the test when there is no value, so the dereference below never touches a
      // refused result.
      ASSERT_TRUE(parsed) << row.text;
      EXPECT_EQ(*parsed, *row.value) << row.text;
    } else {
      ASSERT_FALSE(parsed) << row.text;
      EXPECT_EQ(parsed.error(), fmt::format("{}: enter a number from {} to {}", row.field, row.low, row.high));
    }
  }
  // The loop builds its expected message with a format string; this line pins the finished wording
  // as plain text, because the window tests compare with the same sentence.
  EXPECT_EQ(be::parse_u16_in_range("999", "Baudrate", 1000, 20000).error(),
            "Baudrate: enter a number from 1000 to 20000");
}

// Covers the trip from stored settings to page state and back. Stored values that the page can't
// show exactly must survive it, and only what the user changed may be written.
TEST(LinPage, SettingsFromThePage) {
  LinSettings stored;
  // The frames, in_use and log_all have no control on the page. Giving them values that differ
  // from a fresh LinSettings lets the comparison below notice if the conversion drops them.
  stored.frames.resize(2);
  stored.frames[1].name = "kept";
  stored.in_use = 7;
  stored.log_all = 1;
  stored.protocol_version = 5;
  stored.master_mode = 2;

  // Untouched, a protocol of 5 shows "2.0" and stays 5; master mode 2
  // shows unticked and stays 2; what the page does not show is kept.
  be::LinPageState page = be::lin_page_state(stored);
  EXPECT_EQ(page.protocol_index, 1u);
  EXPECT_FALSE(page.master_mode);
  EXPECT_EQ(page.baud_rate, "9600");
  EXPECT_EQ(page.time_base, "5");
  EXPECT_EQ(page.time_jitter, "1");
  auto same = be::lin_settings_from_page(page, stored);
  ASSERT_TRUE(same);
  // The whole structure is compared, so a field lost or normalised on the way, such as protocol 5
  // turned into 1, fails here.
  EXPECT_EQ(*same, stored);

  // One edit of the page with the protocol and master mode that must come out of it, against a
  // stored 5 and 2.
  struct Case {
    const char* name;
    void (*edit)(be::LinPageState&);
    std::uint8_t protocol, master;
  };
  // The protocol is rewritten when its box was touched or when the shown index no longer fits the
  // stored value. Touching it with index 1 still shown turns 5 into 1, and index 0 gives 0 even
  // without the touched mark. Ticking master mode gives 1 and leaves the protocol at 5.
  const Case cases[] = {
      {"ticked", [](be::LinPageState& p) { p.master_mode = true; }, 5, 1},
      {"2.0 chosen again", [](be::LinPageState& p) { p.protocol_touched = true; }, 1, 2},
      {"1.3 shown", [](be::LinPageState& p) { p.protocol_index = 0; }, 0, 2},
  };
  for (const Case& c : cases) {
    // Every case starts from a copy of the untouched page, so an edit doesn't leak into the next
    // case.
    be::LinPageState edited = page;
    c.edit(edited);
    const auto next = be::lin_settings_from_page(edited, stored);
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->protocol_version, c.protocol) << c.name;
    EXPECT_EQ(next->master_mode, c.master) << c.name;
  }
  // A stored master mode 1 unticked becomes 0.
  LinSettings master = stored;
  // With 1 stored the box starts ticked, so clearing it is a real change and must write 0. The 2
  // used above starts unticked and therefore stays 2.
  master.master_mode = 1;
  be::LinPageState unticked = be::lin_page_state(master);
  EXPECT_TRUE(unticked.master_mode);
  unticked.master_mode = false;
  EXPECT_EQ(be::lin_settings_from_page(unticked, master)->master_mode, 0);

  // Values in their order; the first refusal is the message.
  be::LinPageState values = page;
  // These are the accepted extremes: the largest time base and a jitter of zero, together with a
  // baud rate that has a plus sign.
  values.baud_rate = "+19200";
  values.time_base = "65535";
  values.time_jitter = "0";
  const auto next = be::lin_settings_from_page(values, stored);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->lin_bit_rate, 19200);
  EXPECT_EQ(next->time_base, 65535);
  EXPECT_EQ(next->time_jitter, 0);
  EXPECT_EQ(next->frames, stored.frames);
  // Two values are wrong at once here, and only the baud rate is reported, because it is checked
  // before the time base.
  values.baud_rate = "999";
  values.time_base = "";
  EXPECT_EQ(be::lin_settings_from_page(values, stored).error(), "Baudrate: enter a number from 1000 to 20000");
  values.baud_rate = "70000";
  EXPECT_EQ(be::lin_settings_from_page(values, stored).error(), "Baudrate: enter a number from 1000 to 20000");
  // With the baud rate mended to its lower limit, the empty time base from before comes to light.
  // The next step mends that one too and leaves the jitter, one past its upper limit, as the last
  // refusal.
  values.baud_rate = "1000";
  EXPECT_EQ(be::lin_settings_from_page(values, stored).error(), "Time Base: enter a number from 1 to 65535");
  values.time_base = "1";
  values.time_jitter = "65536";
  EXPECT_EQ(be::lin_settings_from_page(values, stored).error(), "Time Jitter: enter a number from 0 to 65535");
}

// The editor window over an App whose project has the standard interfaces.
struct LinWindow : ui_test::FormTest {
  haldora::app::App app;
  // Screen position of the window's corner, used for both x and y. Clicks and the bounds of
  // painted text are worked out from it.
  static constexpr float kAt = 100.0f;

  LinWindow() {
    // The shared pointer is built on an empty owner, so it points at the fixture's context without
    // owning it. Dropping it doesn't delete the context, which the fixture goes on using.
    app.context = std::shared_ptr<haldora::gui::GuiContext>(std::shared_ptr<void>{}, &ui.context());
    app.project_window.project = haldora_model::project::new_project();
    // The standard interfaces bring the LIN buses that lin() looks up; without them it would
    // throw.
    haldora_model::project::add_standard_interfaces(app.project_window.project);
    app.project_window.codec = std::make_shared<testkit::ScriptedCodec>();
    app.project_window.configuration_loaded = true;
  }
  // Hands out a reference into the live project, so a test can prepare the stored values before
  // opening the window and read what OK wrote afterwards. Take a copy to keep the earlier state.
  LinSettings& lin(std::uint8_t index) {
    for (auto& i : app.project_window.project.interfaces)
      if (i.kind == InterfaceKind::Lin && i.index == index) return std::get<LinSettings>(i.settings);
    // A missing bus ends the test with an exception, as there is no settings object that a
    // reference could name.
    throw std::logic_error("no LIN bus");
  }
  void draw(DrawArea& area) { be::can_bus::show_editor_window(app, area); }
  // Opens the window for a selection and draws two frames, so that it has been laid out before a
  // test clicks in it or reads its page state.
  void open(const be::BusEditorSelection& selection) {
    app.scheme.window.selection = selection;
    be::open_editor_window(app, selection, {kAt, kAt});
    pass();
    pass();
  }
  // Draws one frame and returns its draw data, in which the colour checks look for painted
  // vertices.
  ImDrawData& pass() {
    return frame([&](DrawArea& area) { draw(area); });
  }
  // Positions count from one pixel inside the window's corner. The OK button at 207, 154 is
  // therefore clicked at screen position 308, 255.
  void click(float x, float y) { ui.click({kAt + 1 + x, kAt + 1 + y}, [&](DrawArea& area) { draw(area); }); }
  void click_ok() { click(207, 154); }
  bool shown() const { return be::editor_shown(app); }
};

TEST_F(LinWindow, OkWithARefusedValueKeepsTheWindowOpen) {
  // A protocol of 5 and a master mode of 2 are values the page shows only approximately. They are
  // set before opening, to prove that OK doesn't rewrite them.
  lin(0).protocol_version = 5;
  lin(0).master_mode = 2;
  // This must be a copy: a reference would follow the project and always compare equal.
  const LinSettings before = lin(0);
  open({be::kBusSelection, 0, 8, 0});
  ASSERT_TRUE(shown());
  // The page state is there only while a LIN page is open, so it is checked before the lines below
  // reach through it.
  ASSERT_TRUE(app.bus_editor.state.lin_page);
  // The text is cleared in the page state directly, which leaves the keyboard out of this test.
  app.bus_editor.state.lin_page->time_base.clear();
  click_ok();
  pass();
  EXPECT_TRUE(shown());
  EXPECT_EQ(app.bus_editor.state.lin_page->message, "Time Base: enter a number from 1 to 65535");
  // Nothing at all may be written when one value is refused, not even the values that were fine.
  EXPECT_EQ(lin(0), before);
  EXPECT_FALSE(app.project_window.project_modified);
  // The message is painted in crimson inside the page.
  const auto crimson = testkit::gui::vertices_of(pass(), haldora::editors::winforms::rgb(0xDC143C));
  // A glyph is drawn as a quad of four vertices, so more than 20 means at least six glyphs: a real
  // text and not a stray line. The bounds below keep it inside the page.
  EXPECT_GT(crimson.count, 20);
  EXPECT_GE(crimson.min.x, kAt);
  EXPECT_LE(crimson.max.x, kAt + 170);
  EXPECT_LE(crimson.max.y, kAt + be::kLinPageHeight + 1);

  // Mended values pass: written, reported, and the window closes.
  app.bus_editor.state.lin_page->time_base = "10";
  // Typing could not enter this plus sign, as the box drops everything but digits; set in the
  // state, it reaches the parser on OK.
  app.bus_editor.state.lin_page->baud_rate = "+19200";
  click_ok();
  EXPECT_FALSE(shown());
  EXPECT_TRUE(app.project_window.project_modified);
  EXPECT_EQ(lin(0).time_base, 10);
  EXPECT_EQ(lin(0).lin_bit_rate, 19200);
  // The accepted OK still leaves 5 and 2 as they were, because neither control was used.
  EXPECT_EQ(lin(0).protocol_version, 5);
  EXPECT_EQ(lin(0).master_mode, 2);
}

TEST_F(LinWindow, OkReportsAChangeOnlyWhenAFieldDiffers) {
  // Master mode 2 shows as an unticked box. If OK wrote the box back as 0, the setting would
  // differ and the project would count as modified.
  lin(1).master_mode = 2;
  open({be::kBusSelection, 1, 8, 0});
  click_ok();
  EXPECT_FALSE(shown());
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_EQ(lin(1).master_mode, 2);

  // Ticking the box makes it master.
  open({be::kBusSelection, 1, 8, 0});
  // The window was closed in between, so this page state is built afresh from the stored 2.
  EXPECT_FALSE(app.bus_editor.state.lin_page->master_mode);
  click(30, 128);
  EXPECT_TRUE(app.bus_editor.state.lin_page->master_mode);
  EXPECT_TRUE(shown());
  EXPECT_EQ(lin(1).master_mode, 2);  // nothing is written before OK
  // Ticked now disagrees with the stored 2, so OK writes 1 and reports the change.
  click_ok();
  EXPECT_FALSE(shown());
  EXPECT_TRUE(app.project_window.project_modified);
  EXPECT_EQ(lin(1).master_mode, 1);
}

// Runs the value check from the keyboard: the message comes and goes with each edit, while the
// project keeps its value until OK.
TEST_F(LinWindow, TypingChecksTheValueAtOnce) {
  open({be::kBusSelection, 0, 8, 0});
  // The baud rate box: focus it, clear it, type.
  click(130 + 50, 40 + 10);
  // Four presses remove the four characters of "9600". Each press is released and drawn before the
  // next, so that it counts as a new key press and not as one held key.
  for (int i = 0; i < 4; ++i) {
    ui.headless().press_key(ImGuiKey_Backspace);
    pass();
    ui.headless().release_key(ImGuiKey_Backspace);
    pass();
  }
  // Of these five keys the x and the plus are dropped, which leaves "999", one below the lower
  // limit.
  for (const char* c : {"9", "x", "9", "+", "9"}) {  // only digits go in
    ui.headless().type(c);
    pass();
  }
  pass();
  EXPECT_EQ(app.bus_editor.state.lin_page->baud_rate, "999");
  EXPECT_EQ(app.bus_editor.state.lin_page->message, "Baudrate: enter a number from 1000 to 20000");
  // A fourth digit makes 9999, which lies between 1000 and 20000, so the message must vanish
  // without any click.
  ui.headless().type("9");
  pass();
  pass();
  EXPECT_EQ(app.bus_editor.state.lin_page->baud_rate, "9999");
  EXPECT_FALSE(app.bus_editor.state.lin_page->message);
  EXPECT_EQ(lin(0).lin_bit_rate, 9600);  // still nothing written
}

// ---------------------------------------------------------------------------
// Schedule tables

// A hand-written LDF with two frames and the given schedule tables.
constexpr const char* kLdfHead =
    "LIN_description_file;\n"
    "LIN_protocol_version = \"2.1\";\n"
    "LIN_language_version = \"2.1\";\n"
    "LIN_speed = 19.2 kbps;\n"
    "Nodes { Master: Gateway, 5 ms, 0.1 ms; Slaves: Door; }\n"
    "Signals { Lock: 8, 0, Gateway, Door; Status: 8, 0, Door, Gateway; Window: 8, 0, Door, Gateway; }\n"
    "Frames {\n"
    "  LockCommand: 0x10, Gateway, 1 { Lock, 0; }\n"
    "  DoorStatus: 0x11, Door, 1 { Status, 0; }\n"
    "  WindowStatus: 0x12, Door, 1 { Window, 0; }\n"
    "}\n";

// Puts the given tables behind the common head, parses the text and appends the result to the
// project. The order of calls is the order in which the choices are later listed. A failed ASSERT
// leaves only this function, not the test that called it.
void add_ldf(Project& project, const std::string& path, const std::string& tables) {
  const std::string text = std::string(kLdfHead) + "Schedule_tables {\n" + tables + "}\n";
  const auto parsed = dbc::ldf::tokens::parse_ldf(text);
  ASSERT_TRUE(parsed) << path;
  haldora_model::project::LibraryLdf ldf;
  ldf.record = fenwyr_files::dbc_modes::ldf_to_database(*parsed);
  // The text never came from a file, so the path is set by hand; the name in brackets in each
  // choice is made from it.
  ldf.record.FileName = path;
  project.ldf_files.push_back(std::move(ldf));
}

// Reduces a table to its frame names, so that a test can compare the order of slots without their
// delays and identifiers.
std::vector<std::string> frames_of(const LinScheduleDraft& table) {
  std::vector<std::string> out;
  for (const auto& slot : table.slots) out.push_back(slot.frame);
  return out;
}

TEST(LinSchedules, FileStems) {
  // Both slash kinds end a directory, and only the last dot of the file name cuts. A dot in front,
  // as in ".hidden", doesn't start an extension, and ".." stays whole, while "..." loses its last
  // dot and becomes "..". The dot in "d.ir\file" belongs to the directory and is ignored.
  const std::pair<const char*, const char*> rows[] = {
      {"engine.ldf", "engine"}, {"C:\\Data\\body.LDF", "body"}, {"/home/x/a.b.c", "a.b"}, {".hidden", ".hidden"},
      {"noext", "noext"},       {"..", ".."},                   {"x/..", ".."},          {"dir/", ""},
      {"", ""},                 {"name.", "name"},              {"d.ir\\file", "file"},  {"...", ".."}};
  for (const auto& [name, stem] : rows) EXPECT_EQ(sc::file_stem(name), stem) << name;
}

TEST(LinSchedules, ChoicesFromTheProjectsLdfs) {
  Project project;
  EXPECT_TRUE(sc::schedule_choices(project).empty());
  // Only "(none)" is offered, and it is marked.
  EXPECT_TRUE(sc::choice_marked(0, {}, std::nullopt));
  // Row 0 is "(none)", so row n stands for choices[n - 1]. With no choices, row 1 is already out
  // of range and must answer false.
  EXPECT_FALSE(sc::choice_marked(1, {}, std::nullopt));

  add_ldf(project, "C:\\ldf\\engine.ldf", "Normal { LockCommand delay 10 ms; DoorStatus delay 20 ms; }\n");
  add_ldf(project, "/data/body.ldf",
          "Normal { DoorStatus delay 15 ms; }\nDiag { WindowStatus delay 50 ms; LockCommand delay 5 ms; }\n");
  const auto choices = sc::schedule_choices(project);
  // One table from the first LDF and two from the second, in the order of the files and then of
  // the tables.
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].display_text, "Normal (engine)");
  EXPECT_EQ(choices[1].display_text, "Normal (body)");
  EXPECT_EQ(choices[2].display_text, "Diag (body)");
  // A slot takes its delay from the schedule table, but its identifier and length from the frame's
  // own entry: WindowStatus is 0x12 with 1 byte in the LDF head.
  EXPECT_EQ(choices[2].table,
            (LinScheduleDraft{"Diag", {LinScheduleSlot{"WindowStatus", 50, 0x12, 1}, {"LockCommand", 5, 0x10, 1}}}));
  // Either Normal active marks both.
  const std::optional<std::string> normal = "Normal";
  // Marking compares the bare table name, not the text with the file name, so "Normal" marks rows
  // 1 and 2. Row 4 lies past the three choices and is answered without reading the list.
  EXPECT_FALSE(sc::choice_marked(0, choices, normal));
  EXPECT_TRUE(sc::choice_marked(1, choices, normal));
  EXPECT_TRUE(sc::choice_marked(2, choices, normal));
  EXPECT_FALSE(sc::choice_marked(3, choices, normal));
  EXPECT_FALSE(sc::choice_marked(4, choices, normal));
}

TEST(LinSchedules, DelaysAndIdentifiersAsUnsigned16Bits) {
  // The LDF model holds these as signed 16-bit numbers. Read as unsigned, -25536 is 65536 - 25536
  // = 40000 and -1 is 0xFFFF; a plain widening would give negative values.
  dbc::model::LdfScheduleTable table{"T", {{"F", static_cast<std::int16_t>(-25536), static_cast<std::int16_t>(-1), 8}}};
  const LinScheduleDraft draft = sc::table_from_ldf(table);
  ASSERT_EQ(draft.slots.size(), 1u);
  EXPECT_EQ(draft.slots[0].delay, 40000);
  EXPECT_EQ(draft.slots[0].id, 0xFFFF);
  EXPECT_EQ(draft.slots[0].dlc, 8);
}

// Moves and deletions act on the table and the selection together. Bringing a selection back into
// range is a separate step, corrected_selection, and is tested separately below.
TEST(LinSchedules, SlotMovesAndTheSelection) {
  const LinScheduleDraft three{"T", {{"A", 1, 1, 1}, {"B", 2, 2, 2}, {"C", 3, 3, 3}}};
  struct Case {
    std::optional<std::size_t> selected;
    sc::SlotAction action;
    bool changed;
    std::vector<std::string> frames;
    std::optional<std::size_t> after;
  };
  using A = sc::SlotAction;
  // A moved slot takes the selection with it, whereas Delete leaves the index alone, so the
  // following slot slides under it. Deleting row 2 of three leaves index 2 with only two rows.
  // Without a selection nothing happens and false is returned.
  const Case cases[] = {
      {0, A::Up, false, {"A", "B", "C"}, 0},  // the top row stays
      {2, A::Down, false, {"A", "B", "C"}, 2},  // so does the last
      {1, A::Up, true, {"B", "A", "C"}, 0},
      {1, A::Down, true, {"A", "C", "B"}, 2},
      {2, A::Delete, true, {"A", "B"}, 2},  // corrected on the next frame
      {0, A::Delete, true, {"B", "C"}, 0},
      {std::nullopt, A::Delete, false, {"A", "B", "C"}, std::nullopt},
      {std::nullopt, A::Down, false, {"A", "B", "C"}, std::nullopt},
  };
  for (const Case& c : cases) {
    LinScheduleDraft table = three;
    std::optional<std::size_t> selected = c.selected;
    EXPECT_EQ(sc::apply_slot_action(table, selected, c.action), c.changed);
    EXPECT_EQ(frames_of(table), c.frames);
    EXPECT_EQ(selected, c.after);
  }
  // With no rows there is nothing to select, whatever the index was.
  const std::pair<std::optional<std::size_t>, std::size_t> none_rows[] = {{std::nullopt, 0}, {3, 0}};
  for (const auto& [selected, rows] : none_rows) EXPECT_EQ(sc::corrected_selection(selected, rows), std::nullopt);
  // With rows present, no selection becomes the first row, and an index past the end becomes the
  // last: 5 of 2 rows gives 1.
  EXPECT_EQ(sc::corrected_selection(std::nullopt, 2), 0u);
  EXPECT_EQ(sc::corrected_selection(5, 2), 1u);
  EXPECT_EQ(sc::corrected_selection(1, 2), 1u);

  // Deleting every slot keeps the named table.
  LinScheduleDraft table = three;
  std::optional<std::size_t> selected = 0;
  // The correction runs after each deletion, as the form needs it. The selection stays at 0 while
  // two rows and then one remain, and becomes none with the last.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sc::apply_slot_action(table, selected, sc::SlotAction::Delete));
    selected = sc::corrected_selection(selected, table.slots.size());
  }
  EXPECT_EQ(table, (LinScheduleDraft{"T", {}}));
  EXPECT_EQ(selected, std::nullopt);
  EXPECT_FALSE(sc::apply_slot_action(table, selected, sc::SlotAction::Up));
}

// The form drawn headless at a fixed place, the bus's table chosen and
// edited by clicks.
struct ScheduleForm : ui_test::FormTest {
  Project project;
  sc::SchedulePageState state;
  std::uint8_t bus = 0;
  // One entry is added per drawn frame. A click spans several frames, so the counts below also
  // reveal an action that is reported more than once.
  std::vector<sc::ScheduleOutcome> outcomes;
  const ImVec2 kOrigin{20.0f, 20.0f};

  ScheduleForm() {
    // The order matters for choose(): row 1 is the engine table and row 2 the body table, both
    // called "Normal".
    add_ldf(project, "engine.ldf", "Normal { LockCommand delay 10 ms; DoorStatus delay 20 ms; }\n");
    add_ldf(project, "body.ldf", "Normal { DoorStatus delay 15 ms; WindowStatus delay 30 ms; LockCommand delay 5 ms; }\n");
  }
  void draw(DrawArea& area) {
    // The cursor is put back on every frame, otherwise the fixed click positions would miss the
    // controls.
    area.set_cursor(kOrigin);
    outcomes.push_back(sc::show_schedule_form(area, state, project, bus));
  }
  ImDrawData& pass() {
    return frame([&](DrawArea& area) { draw(area); });
  }
  void click(float x, float y) {
    ui.click({kOrigin.x + x, kOrigin.y + y}, [&](DrawArea& area) { draw(area); });
  }
  // Opens the active-table box and picks row `row` of its list.
  void choose(std::size_t row) {
    // The box starts at 7, 23 and the click lands 60 right and 10 down inside it. The extra frame
    // lets the list appear before a row is clicked.
    click(7 + 60, 23 + 10);
    pass();
    // A row is 13 pixels high and the list begins below the 21-pixel box and one more pixel. Row 2
    // is thus hit in its middle at 23 + 21 + 1 + 26 + 6.5 = 77.5.
    const float row_height = 11.0f + 2.0f;
    click(7 + 60, 23 + 21 + 1 + row_height * static_cast<float>(row) + row_height / 2);
    pass();
  }
  int changes() const {
    int n = 0;
    for (const auto& o : outcomes) n += o.changed;
    return n;
  }
  int loads() const {
    int n = 0;
    for (const auto& o : outcomes) n += o.load_ldf;
    return n;
  }
};

TEST_F(ScheduleForm, ChoosingCopiesTheTableAndSelectsItsFirstRow) {
  pass();
  EXPECT_FALSE(project.lin_schedule_draft_1);
  EXPECT_EQ(state.selected_row, std::nullopt);
  choose(2);  // Normal (body)
  ASSERT_TRUE(project.lin_schedule_draft_1);
  EXPECT_EQ(frames_of(*project.lin_schedule_draft_1),
            (std::vector<std::string>{"DoorStatus", "WindowStatus", "LockCommand"}));
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(state.selected_row, 0u);
  EXPECT_FALSE(project.lin_schedule_draft_2);

  // A click on a row selects it; down moves it and the selection follows.
  click(100, 58 + 23 + 22 + 11);
  // The click at y 114 passes 58 pixels above the grid, 23 of header and 22 of the first row, and
  // lands 11 pixels into the second.
  EXPECT_EQ(state.selected_row, 1u);
  click(363 + 15, 93 + 15);
  EXPECT_EQ(frames_of(*project.lin_schedule_draft_1),
            (std::vector<std::string>{"DoorStatus", "LockCommand", "WindowStatus"}));
  EXPECT_EQ(state.selected_row, 2u);
  // Down on the last row does nothing; up moves it back.
  const int before = changes();
  // The selected slot is already last, so the count of changes has to stand still although the
  // button was clicked.
  click(363 + 15, 93 + 15);
  EXPECT_EQ(changes(), before);
  click(363 + 15, 57 + 15);
  EXPECT_EQ(state.selected_row, 1u);
  EXPECT_EQ(changes(), before + 1);

  // Choosing again copies the LDF's table afresh; the other Normal of the
  // same name is another table.
  choose(1);  // Normal (engine)
  // The slot order edited above is gone: the box copies from the LDF and does not go back to an
  // earlier draft.
  EXPECT_EQ(frames_of(*project.lin_schedule_draft_1), (std::vector<std::string>{"LockCommand", "DoorStatus"}));
  EXPECT_EQ(project.lin_schedule_draft_1->slots[1].delay, 20);
  EXPECT_EQ(state.selected_row, 0u);

  // Deleting every slot keeps the table, named in the box.
  for (int i = 0; i < 3; ++i) click(363 + 15, 140 + 15);
  ASSERT_TRUE(project.lin_schedule_draft_1);
  // Three clicks were made on two slots; the last finds nothing selected and is harmless. A table
  // without slots is still an active table, unlike "(none)", which removes the draft itself.
  EXPECT_EQ(*project.lin_schedule_draft_1, (LinScheduleDraft{"Normal", {}}));
  EXPECT_EQ(state.selected_row, std::nullopt);

  // "(none)" clears it.
  choose(0);
  EXPECT_FALSE(project.lin_schedule_draft_1);
}

TEST_F(ScheduleForm, TheSelectedRowIsPaleTurquoise) {
  // The draft is set directly, without using the box. It goes into the second draft because bus
  // index 1 is drawn here.
  project.lin_schedule_draft_2 = sc::table_from_ldf(project.ldf_files[1].record.Tables[0]);
  bus = 1;
  // The first frame settles the selection on row 0; the colours are then read from the second.
  pass();
  const auto band = testkit::gui::vertices_of(pass(), haldora::editors::winforms::rgb(0xAFEEEE));
  ASSERT_GT(band.count, 0);
  // Row 0 under the header, across the grid.
  EXPECT_NEAR(band.min.y, kOrigin.y + 58 + 1 + 23, 1.5);
  // The band runs from 20 + 58 + 1 + 23 = 102 down to 124, one row height of 22, with 1.5 pixels
  // allowed for edge smoothing.
  EXPECT_NEAR(band.max.y, kOrigin.y + 58 + 1 + 23 + 22, 1.5);
  EXPECT_LT(band.min.x, kOrigin.x + 10);
  EXPECT_EQ(state.selected_row, 0u);
}

TEST_F(ScheduleForm, BusTwoHasNoActiveTable) {
  // Drafts exist for bus 0 and bus 1 only. This one is filled to show that bus 2 neither displays
  // nor alters the draft of another bus.
  project.lin_schedule_draft_1 = LinScheduleDraft{"Normal", {{"A", 1, 1, 1}}};
  bus = 2;
  EXPECT_EQ(sc::active_table(project, 2), nullptr);
  pass();
  EXPECT_EQ(state.selected_row, std::nullopt);
  // Nothing to mark, nothing to change.
  const auto band = testkit::gui::vertices_of(pass(), haldora::editors::winforms::rgb(0xAFEEEE));
  EXPECT_EQ(band.count, 0);
  // Picking a table must have no effect here, as there is no draft to copy it into.
  choose(1);
  EXPECT_EQ(changes(), 0);
  EXPECT_EQ(project.lin_schedule_draft_1, (LinScheduleDraft{"Normal", {{"A", 1, 1, 1}}}));
  EXPECT_FALSE(project.lin_schedule_draft_2);
}

TEST_F(ScheduleForm, TheLoadButtonReportsOnce) {
  pass();
  // Drops the entry of the first frame, so that only the click and the frame after it are counted.
  outcomes.clear();
  click(196 + 16, 22 + 12);
  // One more frame after the click would show a report that repeats itself.
  pass();
  EXPECT_EQ(loads(), 1);
  EXPECT_EQ(changes(), 0);
  // In a window that may not be edited it reports nothing.
  outcomes.clear();
  // The area is disabled before the form is drawn in each frame, so the same click position now
  // meets a disabled button.
  ui.click({kOrigin.x + 196 + 16, kOrigin.y + 22 + 12}, [&](DrawArea& area) {
    area.disable();
    draw(area);
  });
  EXPECT_EQ(loads(), 0);
}

// The window hands the LIN schedule page its bus and opens the picker.
TEST_F(LinWindow, TheSchedulePageOfLinOneAsksForAnLdf) {
  auto& interfaces = app.project_window.project.interfaces;
  for (auto& i : interfaces)
    if (i.kind == InterfaceKind::Lin && i.index == 1) haldora_model::buses::push_bus_database(i.databases, 30);
  int picker = 0;
  // A counter stands in for the real picker, which shows that the window calls the hook exactly
  // once.
  app.bus_editor.pages.open_lin_database_picker = [&](haldora::app::App&) { ++picker; };
  add_ldf(app.project_window.project, "engine.ldf", "Normal { LockCommand delay 10 ms; }\n");
  // The second draft belongs to LIN bus index 1. Even without slots it is an active table.
  app.project_window.project.lin_schedule_draft_2 = LinScheduleDraft{"Normal", {}};
  open({be::kModuleSelection, 1, 8, 0});
  ASSERT_TRUE(shown());
  ASSERT_TRUE(app.scheme.window.popup_rect);
  EXPECT_GE(app.scheme.window.popup_rect->GetWidth(), sc::kFormWidth);
  // The same offset as in the form test, now counted from the window, so this also checks where
  // the page is placed.
  click(196 + 16, 22 + 12);
  EXPECT_EQ(picker, 1);
  EXPECT_TRUE(shown());
  // Asking for a file is not an edit, so the project must stay unmodified and the window open.
  EXPECT_FALSE(app.project_window.project_modified);
}

}  // namespace bus_editor_lin_test

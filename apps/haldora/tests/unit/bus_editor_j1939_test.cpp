// The J1939 page: row descriptions, the reading of the three criteria, the
// PGN of a library message, the accept rules and the page itself.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/j1939/page.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora_model/project.hpp"
#include "testkit/python.hpp"

namespace bus_editor_j1939_test {

namespace j = haldora::bus_editor::j1939;
using haldora::editors::winforms::rgb;
using haldora::gui::DrawArea;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::J1939Filter;
using haldora_model::project::Project;

// Exercises the J1939 filter rules first as plain calls, then through the page drawn frame by
// frame with simulated clicks. An editor opened from a filter holds text and tick marks, accepting
// it parses those texts into a stored filter, and the description turns a stored filter back into
// words. The page tests share one fixture that keeps the project, the page state and the page's
// origin. Click positions are worked out from that origin, so a frame has to be drawn before the
// first click.
J1939Filter filter(std::uint32_t pgn, std::uint8_t source, std::uint8_t destination, std::uint8_t enabled = 1) {
  return {.pgn = pgn, .source = source, .destination = destination, .enabled = enabled};
}

TEST(J1939Description, CriteriaInOrder) {
  // A criterion holding its wildcard (0xFFFF for the PGN, 0xFF for an address) is left out of the
  // text, and with all three wild the text falls back to "Any J1939 message". Zero is a real
  // value, so source 0x00 and PGN 0x00 are written out. The order is source, destination, PGN,
  // with at least two hex digits.
  const std::pair<J1939Filter, const char*> cases[] = {
      {filter(0xFFFF, 0xFF, 0xFF), "Any J1939 message"},
      {filter(0xF004, 0x05, 0xFF), "Source Address = 0x05 and PGN = 0xF004"},
      {filter(0xFECA, 0x00, 0x21), "Source Address = 0x00 and Dest Address = 0x21 and PGN = 0xFECA"},
      {filter(0x3FFFF, 0xFF, 0x0A), "Dest Address = 0x0A and PGN = 0x3FFFF"},
      {filter(0x00, 0xFF, 0xFF), "PGN = 0x00"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(j::filter_description(f), text);
}

TEST(J1939Field, Readings) {
  // One reading: the text (nullopt for an unticked box), the label that starts each error, the
  // highest value allowed and the value that stands for "any".
  struct Case {
    std::optional<std::string_view> text;
    const char* label;
    std::uint32_t maximum;
    std::uint32_t wildcard;
    // The alternative held picks the check: a number means the reading must succeed with it, a
    // string means it must fail with exactly that message.
    std::variant<std::uint32_t, const char*> want;
  };
  // A box with no digits at all ("", "0x", even "0x0x") fails with the bare label, while wrong
  // content fails with the label and the range. Length counts as well as value: "0x0003FFFF" has
  // eight digits and passes, "0x000000001" has nine and is refused although it equals 1. One
  // leading plus and outer spaces are accepted; a second sign, a minus or an inner space is not.
  const Case cases[] = {
      {std::nullopt, "PGN", 0x3FFFF, 0xFFFF, 0xFFFFu},
      {std::nullopt, "Source address", 0xFF, 0xFF, 0xFFu},
      {"0x", "Source address", 0xFF, 0xFF, "Source address"},
      {" 0x0x ", "Destination address", 0xFF, 0xFF, "Destination address"},
      {"", "PGN", 0x3FFFF, 0xFFFF, "PGN"},
      {"0x40000", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"0x3FFFF", "PGN", 0x3FFFF, 0xFFFF, 0x3FFFFu},
      {" +1F ", "PGN", 0x3FFFF, 0xFFFF, 0x1Fu},
      {"0X1f", "Source address", 0xFF, 0xFF, 0x1Fu},
      {"0x0003FFFF", "PGN", 0x3FFFF, 0xFFFF, 0x3FFFFu},
      {"+00000001", "PGN", 0x3FFFF, 0xFFFF, 1u},
      {"0x000000001", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"0x0x5", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"0x+", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"++1", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"-1", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"1 2", "PGN", 0x3FFFF, 0xFFFF, "PGN: enter hex 0x0 to 0x3FFFF"},
      {"0x100", "Source address", 0xFF, 0xFF, "Source address: enter hex 0x0 to 0xFF"},
      {"0xG", "Destination address", 0xFF, 0xFF, "Destination address: enter hex 0x0 to 0xFF"},
  };
  for (const Case& c : cases) {
    const auto got = j::parse_hex_field(c.text, c.label, c.maximum, c.wildcard);
    const std::string shown = c.text ? std::string(*c.text) : "(unticked)";
    if (const auto* value = std::get_if<std::uint32_t>(&c.want)) {
      // The error is streamed only when the assertion fails, which is the one case where the
      // result holds an error to read.
      ASSERT_TRUE(got.has_value()) << shown << ": " << got.error();
      EXPECT_EQ(*got, *value) << shown;
    } else {
      ASSERT_FALSE(got.has_value()) << shown;
      EXPECT_EQ(got.error(), std::get<const char*>(c.want)) << shown;
    }
  }
}

TEST(J1939Pgn, OfIdentifiers) {
  // In 0x18FECA00 the format byte 0xFE is at least 0xF0, so the next byte belongs to the PGN:
  // 0xFECA. In 0x18EF1200 the format byte 0xEF is below 0xF0, so 0x12 is a destination address and
  // drops out: 0xEF00. Bit 24 adds 0x10000, as in 0x19EF1200, while the priority bits and bit 31
  // (0x9CEFFF00) have no effect.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x18FECA00, 0xFECA}, {0x18EF1200, 0xEF00}, {0x0CF00400, 0xF004}, {0x19EF1200, 0x1EF00},
      {0x1DFF12AB, 0x1FF12}, {0x18F0FF00, 0xF0FF}, {0x00000000, 0x0},   {0x9CEFFF00, 0xEF00},
  };
  for (const auto& [id, pgn] : cases) EXPECT_EQ(j::pgn_of_identifier(id), pgn) << std::hex << id;
}

// canmatrix's reading of the same identifiers (bit 25 clear: PDU1 and PDU2,
// data page set and clear) gives the same numbers.
TEST(J1939Pgn, AgreesWithCanmatrix) {
  const std::vector<std::uint32_t> ids{0x18FECA00, 0x18EF1200, 0x0CF00400, 0x19EF1200, 0x1DFF12AB,
                                       0x18F0FF00, 0x00000000, 0x18EAFF21, 0x1CEBFF00, 0x19FEF100,
                                       0x0C00290B, 0x18EFFF3C, 0x01EE0000, 0x10F10000};
  std::vector<std::string> args;
  // The identifiers go to the script in decimal, in list order; the answers are matched back by
  // position alone.
  for (const std::uint32_t id : ids) args.push_back(std::to_string(id));
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "bus_editor_j1939_pgn.py", args);
  // A failed script stops the test here and shows its output, before any answer is parsed.
  ASSERT_EQ(run.status, 0) << run.output;
  // The library may print notices of its own; only the answer lines count.
  std::vector<std::uint32_t> theirs;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // Skips the four characters of "PGN " and reads the rest as a decimal number.
    if (line.starts_with("PGN ")) theirs.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(4))));
  }
  // The loop below indexes both lists together, so a missing answer must stop the test first.
  ASSERT_EQ(theirs.size(), ids.size()) << run.output;
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(j::pgn_of_identifier(ids[i]), theirs[i]) << std::hex << ids[i];
}

TEST(J1939Editor, OpensFromAFilter) {
  // With no filter to start from, each criterion begins unticked with the bare prefix "0x".
  const j::J1939FilterEditor none = j::open_editor(j::AddMode{}, std::nullopt);
  EXPECT_EQ(none.source, (j::CriterionField{false, "0x"}));
  EXPECT_EQ(none.destination, (j::CriterionField{false, "0x"}));
  EXPECT_EQ(none.pgn, (j::CriterionField{false, "0x"}));
  EXPECT_FALSE(none.library_search);
  EXPECT_FALSE(none.message);

  // A wildcard in the stored filter comes back as an unticked box: destination 0xFF gives {false,
  // "0x"}, while source 0x05 and PGN 0xFECA come back ticked with their hex text.
  const j::J1939FilterEditor edit = j::open_editor(j::EditAt{3}, filter(0xFECA, 0x05, 0xFF));
  EXPECT_EQ(edit.mode, j::EditorMode(j::EditAt{3}));
  EXPECT_EQ(edit.source, (j::CriterionField{true, "0x05"}));
  EXPECT_EQ(edit.destination, (j::CriterionField{false, "0x"}));
  EXPECT_EQ(edit.pgn, (j::CriterionField{true, "0xFECA"}));
}

TEST(J1939Accept, FirstFailureWins) {
  struct Case {
    j::CriterionField pgn, source, destination;
    const char* message;
  };
  // The fields are read in the order PGN, source, destination, and the first failure supplies the
  // message. In the second row both PGN and source are wrong and the PGN is reported; in the third
  // the PGN is unticked, so its bad text is not read and the source is reported. A typed 0xFFFF is
  // within range but refused, since stored it would equal the wildcard.
  const Case cases[] = {
      {{true, "0xFFFF"}, {}, {}, "The logger reads PGN 0xFFFF as any PGN. Untick PGN, or use an ID filter."},
      {{true, "0x40000"}, {true, "0x"}, {}, "PGN: enter hex 0x0 to 0x3FFFF"},
      {{false, "0x40000"}, {true, "0x"}, {true, "0x"}, "Source address"},
      {{true, "0xF004"}, {true, "0x05"}, {true, "0x"}, "Destination address"},
  };
  for (const Case& c : cases) {
    // Starts with one filter already in the list, so that a refused accept can be seen to leave
    // existing entries alone as well as adding nothing.
    std::vector<J1939Filter> list{filter(1, 2, 3)};
    j::J1939FilterEditor editor = j::open_editor(j::AddMode{}, std::nullopt);
    editor.pgn = c.pgn;
    editor.source = c.source;
    editor.destination = c.destination;
    const j::AcceptOutcome outcome = j::press_accept(list, editor);
    EXPECT_FALSE(outcome.changed) << c.message;
    EXPECT_EQ(editor.message, c.message);
    EXPECT_EQ(list, (std::vector<J1939Filter>{filter(1, 2, 3)}));
  }
}

TEST(J1939Accept, AddKeepsTheEditorOkClosesItAndKeepsActive) {
  std::vector<J1939Filter> list;
  j::J1939FilterEditor editor = j::open_editor(j::AddMode{}, std::nullopt);
  // Nothing ticked: any J1939 message, stored as the three wildcards, even
  // with texts left in the unticked boxes.
  editor.pgn.text = "0x40000";
  // Plants an old error to show that a successful accept clears it.
  editor.message = "PGN";
  j::AcceptOutcome outcome = j::press_accept(list, editor);
  EXPECT_TRUE(outcome.changed);
  EXPECT_FALSE(outcome.close_editor);
  EXPECT_FALSE(editor.message);
  ASSERT_EQ(list, (std::vector<J1939Filter>{filter(0xFFFF, 0xFF, 0xFF, 1)}));
  EXPECT_EQ(j::filter_description(list[0]), "Any J1939 message");
  EXPECT_EQ(editor.pgn, (j::CriterionField{false, "0x40000"}));

  editor.pgn = {true, "0xF004"};
  editor.source = {true, "0x5"};
  outcome = j::press_accept(list, editor);
  EXPECT_TRUE(outcome.changed);
  EXPECT_FALSE(outcome.close_editor);
  ASSERT_EQ(list.size(), 2u);
  // The new filter goes to the end of the list: "0x5" is stored as 0x05, the unticked destination
  // as 0xFF, and an added filter starts enabled.
  EXPECT_EQ(list[1], filter(0xF004, 0x05, 0xFF, 1));
  EXPECT_EQ(editor.source.text, "0x5");  // the texts stay for the next filter

  // Editing an inactive row keeps it inactive.
  list[1].enabled = 0;
  j::J1939FilterEditor edit = j::open_editor(j::EditAt{1}, list[1]);
  // Only the tick is removed. The text "0x05" stays in the field, yet the source is stored as the
  // wildcard 0xFF.
  edit.source.ticked = false;
  edit.destination = {true, "0x21"};
  outcome = j::press_accept(list, edit);
  EXPECT_TRUE(outcome.changed);
  EXPECT_TRUE(outcome.close_editor);
  // The edit replaces row 1 in place and takes the enabled flag from the row, 0 here, where adding
  // stores 1.
  EXPECT_EQ(list[1], filter(0xF004, 0xFF, 0x21, 0));
  EXPECT_EQ(list.size(), 2u);
}

TEST(J1939Library, PickSetsThePgnTextOnly) {
  for (const bool ticked : {true, false}) {
    j::J1939FilterEditor editor = j::open_editor(j::AddMode{}, std::nullopt);
    editor.pgn.ticked = ticked;
    editor.message = "PGN";
    // Picking a message writes its PGN in hex, 0x18FECA00 giving 0xFECA, and clears the old error.
    // The tick stays as it was, whether set or not.
    j::take_library_pick(editor, {"db", "[0x18FECA00] DM1", 0x18FECA00, true});
    EXPECT_EQ(editor.pgn, (j::CriterionField{ticked, "0xFECA"}));
    EXPECT_FALSE(editor.message);
    // The byte 0x12 is a destination address in this identifier, so the second pick replaces the
    // text with 0xEF00, and the source criterion stays untouched.
    j::take_library_pick(editor, {"db", "[0x18EF1200] Prop", 0x18EF1200, true});
    EXPECT_EQ(editor.pgn.text, "0xEF00");
    EXPECT_EQ(editor.source, (j::CriterionField{false, "0x"}));
  }
}

// ---------------------------------------------------------------------------
// The page, headless

struct J1939Page : ui_test::FormTest {
  J1939Page() : ui_test::FormTest({900.0f, 500.0f}) {
    project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(project);
  }
  Project project;
  j::J1939PageState state;
  // Written by each drawn frame; the position helpers below give useless points until then.
  ImVec2 origin;
  // Gathers the page's result over several frames, so it stays true until a test resets it.
  bool changed = false;
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    origin = area.cursor();
    // The page call stands left of the "or", so the page is still drawn once the flag is set; the
    // other way round, short-circuiting would skip it.
    changed = j::j1939_page(area, state, project, 0) || changed;
  };
  // Returns a reference into the project, so tests can set and read the filters the page works on.
  // It is invalid once the interface list is cleared, and the lookup throws if Can0 is absent.
  BusSettings& can0() {
    for (auto& i : project.interfaces) {
      if (i.kind == InterfaceKind::Can && i.index == 0) return std::get<BusSettings>(i.settings);
    }
    throw std::runtime_error("no Can0");
  }
  // A point of the editor panel, from the foot of its title band.
  // The editor panel stands right of the narrowed grid.
  static constexpr float kPanel = haldora::bus_editor::j1939::kOpenGridWidth;
  ImVec2 below_band(float x, float y) const { return {origin.x + kPanel + 1 + x, origin.y + 1 + 28 + y}; }
  // Counted up from the foot of the 308-point page: 308 - 1 - 37 + 6 + 11 puts the centre 287
  // points below the origin. The same button reads as OK when a row is being edited.
  ImVec2 add_button() const { return {origin.x + kPanel + 1 + 137 + 29, origin.y + 308 - 1 - 37 + 6 + 11}; }
  ImVec2 close_button() const { return {origin.x + kPanel + 1 + 201 + 27, origin.y + 308 - 1 - 37 + 6 + 11}; }
  // The button strip is the rightmost 36 points of the 542-point page. The argument is a button's
  // top edge: 9 for Add, 45 for Edit, 80 for Delete.
  ImVec2 strip_button(float top) const { return {origin.x + 542 - 36 + 3 + 15, origin.y + top + 15}; }
  // The middle of a grid row: a 1-point border, a 23-point header, 22 points a row and half a row
  // more, so row 1 lies 57 points down.
  float row_y(int row) const { return origin.y + 1 + 23 + 22.0f * static_cast<float>(row) + 11; }
};

TEST_F(J1939Page, NoCanBusDrawsNothing) {
  project.interfaces.clear();
  const ImDrawData& data = frame(draw);
  EXPECT_FALSE(changed);
  // The page must leave before it marks itself visited when the project has no CAN bus.
  EXPECT_FALSE(state.visited);
  EXPECT_EQ(testkit::gui::vertices_of(data, rgb(0xAFEEEE)).count, 0);
}

// The page reserves 542 × 308 from where it starts, whatever its widgets did
// with the area's cursor.
TEST_F(J1939Page, ReservesItsOwnSizeOnly) {
  ImVec2 reach;
  const std::function<void(DrawArea&)> measured = [&](DrawArea& area) {
    draw(area);
    // Has to be read inside the callback, while the page's window is still ImGui's current one.
    reach = ImGui::GetCurrentWindow()->DC.CursorMaxPos;
  };
  frame(measured);
  ASSERT_TRUE(state.editor);
  // Opens the library panel too, so the second measurement covers the page with its extra widgets
  // showing.
  state.editor->pgn.ticked = true;
  state.editor->library_search = std::string{};
  frame(measured);
  EXPECT_NEAR(reach.x, origin.x + 542.0f, 1.0f);
  EXPECT_NEAR(reach.y, origin.y + 308.0f, 1.0f);
}

TEST_F(J1939Page, BareLabelStandsUnderItsField) {
  frame(draw);
  ASSERT_TRUE(state.editor);  // an empty list opens Add by itself
  // Tick Source and Destination; their entries show with "0x".
  ui.click(below_band(16 + 8, 76 + 8), draw);
  ui.click(below_band(16 + 8, 116 + 8), draw);
  ASSERT_TRUE(state.editor->source.ticked);
  ASSERT_TRUE(state.editor->destination.ticked);
  // The first pass leaves the source as a bare "0x", so the source is reported. The second gives
  // it a valid value, and the check moves on to the destination, 40 points lower.
  for (const auto& [source, message, entry_y] :
       {std::tuple{"0x", "Source address", 73.0f}, std::tuple{"0x05", "Destination address", 113.0f}}) {
    state.editor->source.text = source;
    ui.click(add_button(), draw);
    ASSERT_EQ(state.editor->message, message);
    // Finds the error sign by its colour; its top left corner should stand 20 points below the top
    // of the entry at fault.
    const auto sign = testkit::gui::vertices_of(frame(draw), rgb(0xFCE100));
    ASSERT_GT(sign.count, 0) << message;
    EXPECT_NEAR(sign.min.x, below_band(142, 0).x, 2.0f) << message;
    EXPECT_NEAR(sign.min.y, below_band(0, entry_y + 20).y, 3.0f) << message;
  }
  // Both accepts were refused, so the project is untouched and the page has reported no change.
  EXPECT_TRUE(can0().j1939_filters.empty());
  EXPECT_FALSE(changed);
}

TEST_F(J1939Page, UntickingPgnHidesTheLibraryPanel) {
  frame(draw);
  ASSERT_TRUE(state.editor);
  ui.click(below_band(16 + 8, 156 + 8), draw);  // tick PGN
  ASSERT_TRUE(state.editor->pgn.ticked);
  ui.click(below_band(225 + 15, 155 + 11), draw);  // the library button
  ASSERT_TRUE(state.editor->library_search);
  frame(draw);
  EXPECT_GT(testkit::gui::vertices_of(frame(draw), rgb(0x1DA099)).count, 0);
  ui.click(below_band(16 + 8, 156 + 8), draw);  // untick
  EXPECT_FALSE(state.editor->pgn.ticked);
  // Unticking drops the search itself and doesn't just hide it, which is why ticking again brings
  // back the button without the panel.
  EXPECT_FALSE(state.editor->library_search);
  ui.click(below_band(16 + 8, 156 + 8), draw);  // tick again: the button, no panel
  EXPECT_TRUE(state.editor->pgn.ticked);
  EXPECT_FALSE(state.editor->library_search);
  EXPECT_EQ(testkit::gui::vertices_of(frame(draw), rgb(0x1DA099)).count, 0);
}

TEST_F(J1939Page, LibraryPickFillsThePgn) {
  haldora_model::project::LibraryDbc library;
  library.record.FileName = "x/Truck.dbc";
  dbc::model::DbcMessage dm1;
  dm1.CANID = 0x18FECA00;
  dm1.Name = "DM1";
  dm1.MsgType = dbc::model::DbcMsgType::J1939PG;
  library.record.Messages = {dm1};
  project.dbc_databases.push_back(library);
  frame(draw);
  state.editor->pgn.ticked = true;
  // The tick was set directly in the state, so a frame must pass before the library button is
  // there to be clicked.
  frame(draw);
  ui.click(below_band(225 + 15, 155 + 11), draw);
  ASSERT_TRUE(state.editor->library_search);
  frame(draw);
  // The panel lies over the grid, 2 points in; its message row is the
  // second row of the tree.
  ui.click({origin.x + 2 + 120, origin.y + 1 + 32 + 20 + 10}, draw);
  EXPECT_EQ(state.editor->pgn.text, "0xFECA");
  // The panel stays open after a pick, so another message can be chosen straight away.
  EXPECT_TRUE(state.editor->library_search);
}

TEST_F(J1939Page, GlyphEditAndDelete) {
  // Filled before the first frame, because that is when an empty list would open the Add editor.
  can0().j1939_filters = {filter(0xFECA, 0x00, 0xFF, 1), filter(0xF004, 0x17, 0xFF, 1)};
  frame(draw);
  EXPECT_FALSE(state.editor);  // a list with filters opens no editor
  EXPECT_EQ(state.selected_row, 0u);
  // Row 1's Active glyph flips it and selects the row.
  ui.click({origin.x + 1 + 22.5f, row_y(1)}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(can0().j1939_filters[1].enabled, 0);
  EXPECT_EQ(can0().j1939_filters[0].enabled, 1);
  EXPECT_EQ(state.selected_row, 1u);
  // The selected row shows in pale turquoise.
  const auto band = testkit::gui::vertices_of(frame(draw), rgb(0xAFEEEE));
  ASSERT_GT(band.count, 0);
  // The band starts at the row's top edge, half of the 22-point row above its middle.
  EXPECT_NEAR(band.min.y, row_y(1) - 11, 1.0f);

  // Edit opens on the row; OK closes and keeps it inactive.
  ui.click(strip_button(45), draw);
  ASSERT_TRUE(state.editor);
  EXPECT_EQ(state.editor->source, (j::CriterionField{true, "0x17"}));
  ui.click(add_button(), draw);
  EXPECT_FALSE(state.editor);
  EXPECT_EQ(can0().j1939_filters[1], filter(0xF004, 0x17, 0xFF, 0));

  // Delete both: the selection follows the list and is gone with it.
  changed = false;
  // The first click removes the selected row 1 and the selection moves to the row that is left, so
  // the second click has a row to delete.
  ui.click(strip_button(80), draw);
  ui.click(strip_button(80), draw);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(can0().j1939_filters.empty());
  frame(draw);
  EXPECT_FALSE(state.selected_row);
  // The next Add starts unticked with "0x" everywhere.
  ui.click(strip_button(9), draw);
  ASSERT_TRUE(state.editor);
  EXPECT_TRUE(std::holds_alternative<j::AddMode>(state.editor->mode));
  for (const j::CriterionField* f : {&state.editor->source, &state.editor->destination, &state.editor->pgn}) {
    EXPECT_EQ(*f, (j::CriterionField{false, "0x"}));
  }
  // Add with nothing ticked keeps the editor open; Close closes it.
  ui.click(add_button(), draw);
  EXPECT_TRUE(state.editor);
  // With nothing ticked the accept still succeeds and stores the three wildcards, which match any
  // message.
  ASSERT_EQ(can0().j1939_filters, (std::vector<J1939Filter>{filter(0xFFFF, 0xFF, 0xFF, 1)}));
  ui.click(close_button(), draw);
  EXPECT_FALSE(state.editor);
}

}  // namespace bus_editor_j1939_test

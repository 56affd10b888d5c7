// The trigger condition page headless: picks in the database tree, the find
// strip, the painted units and the geofence choices, driven by injected
// clicks and typing over the stored trigger form.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "editors/triggers/condition_page.hpp"
#include "library/labels.hpp"
#include "library/tree/library_tree.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"

namespace trigger_condition_page_test {

namespace tr = haldora::editors::triggers;
namespace ds = haldora::editors::designer;
namespace wf = haldora::editors::winforms;
using dbc::model::DbcDatabase;
using haldora::gui::DrawArea;
using haldora_model::buses::InputSettings;

// Used both to aim at list rows and to measure how much a list grows by one entry, so it must
// match the font the harness draws with.
constexpr float kComboRow = 13.0f;  // a list row in the stand-in form font

dbc::model::DbcSignal signal(const char* name, const char* units) {
  dbc::model::DbcSignal s;
  s.Name = name;
  s.Units = units;
  return s;
}

// One database whose positions the tests rely on: message 0 is Small (identifier 5) with the
// signals Speed and Flag, message 1 is the extended EEC1 with EngineSpeed.
DbcDatabase engine_database() {
  DbcDatabase db;
  db.FileName = "engine.dbc";
  db.FileNameSerialized = "lib/engine.dbc";
  dbc::model::DbcMessage small;
  small.Name = "Small";
  small.CANID = 5;
  small.Items.push_back(signal("Speed", "km/h"));
  // A signal with an empty unit, for the case where nothing may be painted beside the value box.
  small.Items.push_back(signal("Flag", ""));
  dbc::model::DbcMessage eec1;
  eec1.Name = "EEC1";
  eec1.CANID = 0x18FEF100;
  eec1.MsgType = dbc::model::DbcMsgType::Extended;
  eec1.Items.push_back(signal("EngineSpeed", "rpm"));
  db.Messages = {small, eec1};
  return db;
}

struct ConditionPage : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 700.0f)};
  std::vector<DbcDatabase> databases{engine_database()};
  tr::ConditionFields fields;
  tr::LibraryView library;
  // Empty unless a test fills it; the page then gets a null pointer in place of the input
  // settings.
  std::optional<InputSettings> inputs;
  tr::ConditionPageDrawn drawn;

  // The form is laid out at its stored size from (0, 0), so nothing is scaled and a control's
  // rectangle can be used directly as a place to click.
  ds::FormView view() const {
    const auto [w, h] = haldora::common::stored_form_size(tr::kTriggerForm);
    return ds::form(tr::kTriggerForm, ImRect({0.0f, 0.0f}, {w, h}), {w, h});
  }
  ImRect rect(std::string_view control) const { return ds::control_rect(view(), control); }

  void draw(DrawArea& area) {
    // Cleared on every pass, so a warning or unit rectangle found later was painted in this frame
    // and is not left from an earlier one.
    drawn = {};
    tr::show_condition_page(area, view(), fields, library, databases, inputs ? &*inputs : nullptr, &drawn);
  }
  // The returned draw data belongs to ImGui and holds only until the next frame, clicks included;
  // read what is needed before drawing again.
  ImDrawData& frame() {
    return ui.frame([&](DrawArea& area) { draw(area); });
  }
  void click(ImVec2 at) {
    ui.click(at, [&](DrawArea& area) { draw(area); });
  }
  // A point on the label of tree row `row` at `depth`, as laid out now.
  ImVec2 on_tree_row(std::size_t row, int depth) const {
    // A label starts one indent to the right of its row's box, hence depth + 1 here and plain
    // depth in on_tree_box. The y position takes the current scroll into account, so call this
    // after setting it.
    const float x = drawn.tree_area.Min.x + 2.0f + static_cast<float>(depth + 1) * tr::kTreeIndent;
    return {x + 20.0f, tr::tree_row_top(drawn.tree_area.Min.y - library.scroll, row) + 9.0f};
  }
  ImVec2 on_tree_box(std::size_t row, int depth) const {
    const float x = drawn.tree_area.Min.x + 2.0f + static_cast<float>(depth) * tr::kTreeIndent;
    return {x + 8.0f, tr::tree_row_top(drawn.tree_area.Min.y - library.scroll, row) + 9.0f};
  }
  // Counts the rows of the opened and filtered tree, whether or not they fit into the visible
  // area.
  std::size_t shown_rows() const { return haldora::library::tree::visible_rows(library.tree, library.entries).size(); }
  // The centre of row `i` of the list open under the combo `control`.
  ImVec2 on_list_row(std::string_view control, int i) const {
    const ImRect box = rect(control);
    // The list starts one pixel below the combo. Row 1, for example, is centred 1 + 13 + 6.5 =
    // 20.5 pixels below the combo's lower edge.
    return {box.Min.x + 30.0f, box.Max.y + 1.0f + kComboRow * static_cast<float>(i) + kComboRow / 2};
  }
  // Parks the mouse in the bottom right corner of the 1000 by 700 window, away from the controls
  // the tests use.
  void away() { ui.headless().move_mouse({990.0f, 690.0f}); }
};

TEST_F(ConditionPage, TreePicksCountOnlyForTheirType) {
  fields.trigger_type = tr::TriggerType::ByCANId;
  // The first frame fills drawn.tree_area, from which the click positions are worked out; without
  // it they would start from an empty rectangle.
  frame();
  click(on_tree_box(0, 0));  // the database opens: engine.dbc, Small, EEC1
  // One database row and its two messages. Opening Small below adds its two signals, which makes
  // five.
  EXPECT_EQ(shown_rows(), 3u);
  click(on_tree_box(1, 1));  // Small opens: its signals follow it
  EXPECT_EQ(shown_rows(), 5u);
  // Only two rows fit under the band of the message panel; scroll one row.
  library.scroll = tr::kTreeRowHeight;
  frame();
  const tr::ConditionFields before = fields;
  // The tree marks the row as selected even when the trigger type has no use for it; only the
  // fields must stay untouched.
  click(on_tree_row(2, 2));  // the signal Speed: not counted for a message trigger
  ASSERT_EQ(library.tree.selected.size(), 1u);
  EXPECT_TRUE(library.tree.selected.begin()->signal.has_value());
  EXPECT_EQ(fields, before);

  click(on_tree_row(1, 1));  // the message Small, identifier 5
  // A standard identifier is written with at least two hex digits, so 5 becomes 0x05.
  EXPECT_EQ(fields.can_id_text, "0x05");
  EXPECT_EQ(fields.picked_message, (tr::MessageRef{"lib/engine.dbc", 5, 0}));
  EXPECT_EQ(fields.picked_file_name, "engine.dbc");
  EXPECT_EQ(fields.picked_file_name_serialized, "lib/engine.dbc");

  // The same tree under a parameter trigger: a message is not a parameter.
  fields = {};
  // Only the fields were cleared. The opened nodes live in library, so row 1 is still Small and
  // row 2 still Speed.
  fields.trigger_type = tr::TriggerType::ByParameter;
  library.scroll = 0.0f;
  frame();
  const tr::ConditionFields parameter_before = fields;
  click(on_tree_row(1, 1));
  EXPECT_EQ(fields, parameter_before);
  click(on_tree_row(2, 2));
  // A signal is stored by file, identifier, message type and name, not by its position in the
  // tree.
  EXPECT_EQ(fields.parameter, (tr::ParameterPick(tr::SignalRef{"lib/engine.dbc", 5, 0, "Speed"})));
  EXPECT_EQ(fields.picked_file_name, "engine.dbc");
}

TEST_F(ConditionPage, ExtendedMessageWritesItsWholeIdentifier) {
  fields.trigger_type = tr::TriggerType::ByParameter;  // a message is no parameter
  // A pick holds the positions of database, message and signal; no signal means the message
  // itself. So {0, 1} is EEC1.
  tr::apply_pick(fields, databases, {0, 1, std::nullopt});
  EXPECT_EQ(fields.can_id_text, "");
  fields.trigger_type = tr::TriggerType::ByCANId;
  tr::apply_pick(fields, databases, {0, 1, std::nullopt});
  EXPECT_EQ(fields.can_id_text, "0x18FEF100");
  // The last field is the message type: 1 for this extended message, where the standard message
  // Small gives 0.
  EXPECT_EQ(fields.picked_message, (tr::MessageRef{"lib/engine.dbc", 0x18FEF100, 1}));
  // Nodes outside a message of an existing database are ignored.
  const tr::ConditionFields before = fields;
  // In turn: the database node without a message, a second database where only one exists, and
  // message 7 of a database with two.
  tr::apply_pick(fields, databases, {0, std::nullopt, std::nullopt});
  tr::apply_pick(fields, databases, {1, 0, std::nullopt});
  tr::apply_pick(fields, databases, {0, 7, std::nullopt});
  EXPECT_EQ(fields, before);
}

TEST_F(ConditionPage, FindTrimsLowerCasesAndTheButtonToggles) {
  fields.trigger_type = tr::TriggerType::ByParameter;
  frame();
  // Gives the find box the keyboard focus, without which the typed text would go nowhere.
  click(drawn.find_box.GetCenter());
  ui.headless().type("  EnGine ");
  frame();
  // The text is kept as typed, blanks and capitals included; only the filter made from it is
  // trimmed and lower-cased.
  EXPECT_EQ(library.tree.filter_text, "  EnGine ");
  EXPECT_EQ(library.tree.filter, std::optional<std::string>("engine"));
  // The filter narrows the tree: the database, EEC1 (no match of its own)
  // and its matching signal.
  EXPECT_EQ(shown_rows(), 3u);

  away();
  // With a filter in force the button removes it and keeps the text, so the next press can build
  // the same filter again.
  click(drawn.find_button.GetCenter());
  EXPECT_FALSE(library.tree.filter.has_value());
  EXPECT_EQ(library.tree.filter_text, "  EnGine ");
  click(drawn.find_button.GetCenter());
  EXPECT_EQ(library.tree.filter, std::optional<std::string>("engine"));

  library.tree.filter_text = "   ";
  // The filter has to be off before the click. Otherwise the button would merely switch it off,
  // and the check would say nothing about a text of blanks.
  library.tree.filter.reset();
  click(drawn.find_button.GetCenter());
  EXPECT_FALSE(library.tree.filter.has_value());
}

TEST_F(ConditionPage, UnitBesideEachVisibleValueBox) {
  fields.trigger_type = tr::TriggerType::ByParameter;
  fields.parameter = tr::SignalRef{"lib/engine.dbc", 5, 0, "Speed"};
  // An operator and the value boxes it shows, from left to right.
  struct Case {
    tr::TriggerOperator op;
    std::vector<std::string_view> boxes;
  };
  // Operator 0 compares with one value, operator 12 with two, so the unit is painted once or
  // twice.
  const Case cases[] = {{0, {"tbValue1"}}, {12, {"tbValue1", "tbValue2"}}};
  for (const auto& c : cases) {
    fields.parameter_operator = c.op;
    auto& data = frame();
    ASSERT_EQ(drawn.units.size(), c.boxes.size()) << int(c.op);
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      const ImRect box = rect(c.boxes[i]);
      // The unit starts 4 pixels right of its box and 3 below the box's top edge.
      EXPECT_EQ(drawn.units[i].Min.x, box.Max.x + 4.0f);
      EXPECT_EQ(drawn.units[i].Min.y, box.Min.y + 3.0f);
    }
    // Black glyphs lie right of the last box, where the unit was painted.
    const float right = rect(c.boxes.back()).Max.x;
    bool found = false;
    for (int l = 0; l < data.CmdListsCount; ++l) {
      // The rectangle is only what the page reports. This looks for black vertices in a strip from
      // 4 to 60 pixels right of the last box, to show that the text was really painted there.
      for (const auto& v : data.CmdLists[l]->VtxBuffer) {
        found |= v.col == wf::rgb(0x000000) && v.pos.x >= right + 4.0f && v.pos.x < right + 60.0f &&
                 v.pos.y >= rect(c.boxes.back()).Min.y + 3.0f && v.pos.y < rect(c.boxes.back()).Max.y + 6.0f;
      }
    }
    EXPECT_TRUE(found) << int(c.op);
  }
  // No unit for a signal without one or one no longer in the library.
  for (const char* name : {"Flag", "Gone"}) {
    // Flag is in the library with an empty unit; Gone is in no message at all. Both must leave the
    // list of units empty.
    fields.parameter = tr::SignalRef{"lib/engine.dbc", 5, 0, name};
    frame();
    EXPECT_TRUE(drawn.units.empty()) << name;
  }
}

TEST_F(ConditionPage, GnssTypeOnAGeofenceSelectsInsideTheZone) {
  inputs.emplace();
  // Stored with 27 before 26, while the channel list offers 26 first: the type pick below lands on
  // 26, and row 1 of the list is 27.
  inputs->gnss_items = {{.item = 27}, {.item = 26}};
  fields.trigger_type = tr::TriggerType::ByInternalChannel;
  // An operator and value left from some earlier choice, which picking a geofence must replace.
  fields.internal_operator = 3;
  fields.internal_value1_text = "7";
  frame();
  // Until a type is chosen there are no channels to offer, so the channel combo is disabled.
  EXPECT_TRUE(drawn.channel_combo_disabled);
  click(rect("cbInternalType").GetCenter());
  // Row 4 is GNSS. This one pick also sets the first geofence as channel and the condition equal
  // to 1, which is Inside the zone.
  click(on_list_row("cbInternalType", 4));
  EXPECT_EQ(fields.internal_type, tr::InternalChannelType::GNSS);
  EXPECT_EQ(fields.internal_channel, 26);
  EXPECT_EQ(fields.internal_operator, tr::kEqual);
  EXPECT_EQ(fields.internal_value1_text, "1");
  EXPECT_FALSE(drawn.channel_combo_disabled);

  // Outside the zone from the combo, and the zone kept on the next zone.
  click(rect("cbConditionInternal").GetCenter());
  click(on_list_row("cbConditionInternal", 1));
  // Outside the zone is stored as the same comparison with the value 2.
  EXPECT_EQ(fields.internal_value1_text, "2");
  click(rect("cbInternalChannel").GetCenter());
  // Going from one geofence to another must not put the condition back to Inside the zone, so the
  // value stays 2.
  click(on_list_row("cbInternalChannel", 1));
  EXPECT_EQ(fields.internal_channel, 27);
  EXPECT_EQ(fields.internal_value1_text, "2");
}

TEST_F(ConditionPage, CustomGeofenceConditionListsOtherAndWarns) {
  inputs.emplace();
  inputs->gnss_items = {{.item = 25}};
  fields.trigger_type = tr::TriggerType::ByInternalChannel;
  fields.internal_type = tr::InternalChannelType::GNSS;
  fields.internal_channel = 25;
  // Opens the condition list, measures it by the vertices in its border colour and closes it with
  // Escape, so the next call finds it closed. Only the difference between two results is used.
  const auto list_height = [&] {
    click(rect("cbConditionInternal").GetCenter());
    auto& data = frame();
    // Measured before the frames below, which overwrite the draw data.
    const auto frame_vertices = testkit::gui::vertices_of(data, wf::rgb(0x7A7A7A));
    away();
    ui.headless().press_key(ImGuiKey_Escape);
    frame();
    ui.headless().release_key(ImGuiKey_Escape);
    frame();
    return frame_vertices.max.y - frame_vertices.min.y;
  };

  struct Case {
    tr::TriggerOperator op;
    const char* v1;
    const char* v2;
    bool warns;
  };
  // The rows vary one thing at a time: operator 1 warns for 2 but not for 1.5, and the pair 1 and
  // 2 warns under operator 11 but not under 13. A value that is no number gives no warning either.
  const Case cases[] = {{1, "1.5", "", false}, {1, "2", "", true}, {5, "7", "", false},
                        {11, "1", "2", true},  {13, "1", "2", false}, {0, "x", "", false}};
  for (const auto& c : cases) {
    fields.internal_operator = c.op;
    fields.internal_value1_text = c.v1;
    fields.internal_value2_text = c.v2;
    auto& data = frame();
    EXPECT_EQ(drawn.warning.has_value(), c.warns) << int(c.op) << " " << c.v1;
    // Crimson vertices prove that the warning was painted, and their absence that it was not,
    // apart from what the page reports.
    const auto crimson = testkit::gui::vertices_of(data, wf::rgb(0xDC143C));
    EXPECT_EQ(crimson.count > 0, c.warns) << int(c.op) << " " << c.v1;
    if (c.warns) {
      const ImRect combo = rect("cbConditionInternal");
      EXPECT_EQ(drawn.warning->Min.x, combo.Min.x);
      EXPECT_EQ(drawn.warning->Min.y, combo.Max.y + 4.0f);
      EXPECT_GE(crimson.min.y, combo.Max.y + 4.0f);
      // The first line starts 4 pixels below the combo and the second 14 lower, at 18. Crimson
      // further down than that means both lines were drawn.
      EXPECT_GT(crimson.max.y, combo.Max.y + 18.0f);  // the second line, 14 lower
    }
  }

  // A custom condition adds a third entry; choosing it changes nothing,
  // choosing Inside the zone replaces the condition.
  fields.internal_operator = 1;
  fields.internal_value1_text = "2";
  // Operator 1 with 2 is neither Inside nor Outside the zone, so the list has three entries here
  // and two for the standard condition after it.
  const float custom_height = list_height();
  fields.internal_operator = tr::kEqual;
  fields.internal_value1_text = "1";
  const float standard_height = list_height();
  EXPECT_FLOAT_EQ(custom_height - standard_height, kComboRow);

  // The measurement above ended on Inside the zone, so the custom condition is set again before
  // its own entry is clicked.
  fields.internal_operator = 1;
  fields.internal_value1_text = "2";
  const tr::ConditionFields before = fields;
  click(rect("cbConditionInternal").GetCenter());
  click(on_list_row("cbConditionInternal", 2));
  EXPECT_EQ(fields, before);
  click(rect("cbConditionInternal").GetCenter());
  // Row 0 rewrites both operator and value, which also ends the warning.
  click(on_list_row("cbConditionInternal", 0));
  EXPECT_EQ(fields.internal_operator, tr::kEqual);
  EXPECT_EQ(fields.internal_value1_text, "1");
  EXPECT_FALSE(drawn.warning.has_value());
}

TEST_F(ConditionPage, OperatorComboWritesTheChosenCode) {
  fields.trigger_type = tr::TriggerType::ByParameter;
  frame();
  click(rect("cbCondition").GetCenter());
  // The rows do not carry their own number as code: row 7 stands for 12. Reading the row index as
  // the operator would store 7.
  click(on_list_row("cbCondition", 7));  // the eighth offered code: 12
  EXPECT_EQ(fields.parameter_operator, 12);
  // Operator 0 has no second value box, yet the text must survive, so that going back to a range
  // finds it again.
  fields.value2_text = "kept";
  click(rect("cbCondition").GetCenter());
  click(on_list_row("cbCondition", 0));
  EXPECT_EQ(fields.parameter_operator, 0);
  EXPECT_EQ(fields.value2_text, "kept");
}

TEST_F(ConditionPage, DigitalChannelsInStoredOrder) {
  inputs.emplace();
  // The list keeps the stored order, 4 then 1. A sorted list would offer 4 on row 1 and fail the
  // check below.
  inputs->digital = {{.input_number = 4}, {.input_number = 1}};
  fields.trigger_type = tr::TriggerType::ByDigital;
  fields.digital_channel = 4;
  frame();
  click(rect("cbDigitalChannel").GetCenter());
  click(on_list_row("cbDigitalChannel", 1));
  EXPECT_EQ(fields.digital_channel, 1);
  click(rect("cbConditionDigital").GetCenter());
  // Row 1 of the digital condition is the falling one.
  click(on_list_row("cbConditionDigital", 1));
  EXPECT_EQ(fields.digital_condition, tr::kDecreases);
}

TEST_F(ConditionPage, SourceAddressBoxOnlyWhileTicked) {
  fields.trigger_type = tr::TriggerType::ByDM1;
  // The text is there from the start while the tick is not, so the box must depend on the tick and
  // not on having content.
  fields.source_address_text = "1F";
  const ImRect box = rect("tbSourceAddress");
  // True when the frame's white vertices reach from the left to the right edge of the box, within
  // one pixel.
  const auto white_in_box = [&](ImDrawData& data) {
    const auto white = testkit::gui::vertices_of(data, wf::rgb(0xFFFFFF));
    return white.count > 0 && white.min.x <= box.Min.x + 1.0f && white.max.x >= box.Max.x - 1.0f;
  };
  EXPECT_FALSE(white_in_box(frame()));
  click(rect("chbSourceAddress").GetCenter());
  EXPECT_TRUE(fields.source_address_enabled);
  EXPECT_TRUE(white_in_box(frame()));
  // At most four characters fit: a fifth is refused.
  click(box.GetCenter());
  // Two characters added to the stored 1F fill the box to its limit of four.
  ui.headless().type("AB");
  frame();
  EXPECT_EQ(fields.source_address_text.size(), 4u);
  ui.headless().type("C");
  frame();
  EXPECT_EQ(fields.source_address_text.size(), 4u);
}

}  // namespace trigger_condition_page_test

namespace trigger_condition_page_test {

namespace tr = haldora::editors::triggers;
using dbc::model::DbcDatabase;

// The tree and the painted unit against an independent reader of the same
// DBC file: identifiers with their extended flag, signal names and units.
TEST(ConditionPageLibrary, TreeAgreesWithCanmatrix) {
  const std::filesystem::path fixture = std::filesystem::path(HALDORA_TEST_DIR) / "data" / "trigger_library.dbc";
  std::ifstream in(fixture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The page's side of the comparison: the project's own parser and conversion, on the same bytes
  // that the script reads from disk.
  const auto parsed = dbc::parser::parse_bytes(std::string_view(bytes));
  ASSERT_TRUE(parsed);
  std::vector<DbcDatabase> databases{fenwyr_files::dbc_modes::from_dbc(*parsed)};
  // The names are set by hand here, and the serialized one is what signal_unit is given further
  // down to find the database.
  databases[0].FileName = "trigger_library.dbc";
  databases[0].FileNameSerialized = "lib/trigger_library.dbc";

  // Runs the independent reader as a separate process. If it fails, its output is shown, since
  // there is then nothing to compare.
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "trigger_library_canmatrix.py",
                                       {fixture.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  tr::LibraryView view;
  const auto& entries = tr::tree_entries(view, databases);
  ASSERT_EQ(entries.size(), 1u);
  const DbcDatabase& db = databases[0];
  std::optional<std::size_t> message;
  std::size_t signal = 0;
  std::size_t frames = 0;
  // The script prints one line per item: F with identifier, extended flag and name for a message,
  // then S with name, tab and unit for each of its signals.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("F ")) {
      std::istringstream fields(line.substr(2));
      std::uint32_t id = 0;
      int extended = 0;
      std::string name;
      fields >> id >> extended >> name;
      // Messages are matched by position and not looked up by identifier, so both readers must
      // list them in the same order. The signal count starts again with each message.
      message = frames++;
      signal = 0;
      // Stops before the index is used when the script lists more messages than the database has.
      ASSERT_LT(*message, db.Messages.size()) << line;
      const auto& m = db.Messages[*message];
      EXPECT_EQ(m.CANID, id) << line;
      EXPECT_EQ(m.MsgType == dbc::model::DbcMsgType::Extended, extended == 1) << line;
      const auto label = haldora::library::message_label(entries[0].kind(), entries[0].database, *message);
      ASSERT_TRUE(label) << line;
      // Standard identifiers are padded to three hex digits and extended ones to eight, so 5 would
      // read [0x005] as standard and [0x00000005] as extended.
      EXPECT_EQ(label->second, fmt::format(fmt::runtime(extended == 1 ? "[0x{:08X}] {}" : "[0x{:03X}] {}"), id, name));
      // The number that goes with the label marks an extended identifier in its top bit:
      // 0x18FEF100 would become 0x98FEF100. This keeps equal numbers of the two types apart.
      EXPECT_EQ(label->first, extended == 1 ? (id | 0x80000000u) : id);
    } else if (line.starts_with("S ") && message) {
      // The tab parts name and unit, so a unit may hold spaces or be empty. The name starts after
      // the two characters of the prefix.
      const auto tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      const std::string name = line.substr(2, tab - 2);
      const std::string unit = line.substr(tab + 1);
      const auto names = haldora::library::message_signal_names(entries[0].kind(), entries[0].database, *message);
      ASSERT_LT(signal, names.size()) << line;
      EXPECT_EQ(names[signal], name);
      const auto& m = db.Messages[*message];
      const auto painted =
          tr::signal_unit(databases, {db.FileNameSerialized, m.CANID, static_cast<std::uint8_t>(m.MsgType), name});
      EXPECT_EQ(painted.value_or(""), unit) << name;
      // A signal without a unit must give no value at all, not an empty string; the line above
      // alone could not tell the two apart.
      EXPECT_EQ(painted.has_value(), !unit.empty()) << name;
      ++signal;
    }
  }
  // Catches messages that only the project's parser found, which the loop would never visit.
  EXPECT_EQ(frames, db.Messages.size());
  // The fixed number keeps the test from passing when both sides come out equally short or empty.
  EXPECT_EQ(frames, 3u);
}

}  // namespace trigger_condition_page_test
